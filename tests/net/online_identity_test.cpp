/*
 * Checks the settings, names, hashes and saved credentials that the online client is built on,
 * without running a client. Settings are read from the environment at each call, so the tests
 * change a variable and ask again. The saved account is split in two: a small ini file holds the
 * machine, user and email, and the secret store holds the refresh token.
 */
#include "net/online_identity.h"
#include "online_test_kit.h"

#include <arpa/inet.h>
#include <sys/stat.h>

namespace {

using online_kit::memory_secret_store;
using online_kit::online_fixture;
using test_env::read_file;
using test_env::write_file;

class online_identity : public online_fixture {};

TEST_F(online_identity, settings_come_from_the_environment_each_call)
{
    EXPECT_EQ(online_project_id(), "velk-online-network");
    // A variable set to nothing counts as not set, so the built-in project stays.
    setenv("VELK_FIREBASE_PROJECT", "", 1);
    EXPECT_EQ(online_project_id(), "velk-online-network");
    setenv("VELK_FIREBASE_PROJECT", "p2", 1);
    EXPECT_EQ(online_project_id(), "p2");
    EXPECT_TRUE(online_configured());
    unsetenv("VELK_FIREBASE_KEY");
    EXPECT_FALSE(online_configured());

    // Only the scheme, host and port of the base URL are kept; its path and query are dropped.
    setenv("VELK_ONLINE_BASE_URL", "http://127.0.0.1:4321/ignored/path?x", 1);
    EXPECT_EQ(firestore_document_url("profiles/u"),
              "http://127.0.0.1:4321/v1/projects/p2/databases/(default)/documents/profiles/u");
    EXPECT_EQ(token_endpoint(), "http://127.0.0.1:4321/v1/token?key=");
    unsetenv("VELK_ONLINE_BASE_URL");
    EXPECT_EQ(account_endpoint("signUp").rfind("https://", 0), 0u);
    EXPECT_EQ(lobby_service_url(), "http://127.0.0.1:9");
}

TEST_F(online_identity, names_and_hashes)
{
    setenv("VELK_MACHINE_NAME", std::string(80, 'm').c_str(), 1);
    // A name of 80 bytes is cut to 63.
    EXPECT_EQ(online_machine_name(), std::string(63, 'm'));
    EXPECT_EQ(games_list_hash({}), "14650fb0739d0383");
    // The names are hashed as one run with nothing between them, so both lists hash "abc".
    EXPECT_EQ(games_list_hash({"ab", "c"}), games_list_hash({"a", "bc"}));
    EXPECT_EQ(build_hash_of("Dec 15 2026", "12:00:00"), games_list_hash({"Dec 15 2026", "12:00:00"}));
    EXPECT_EQ(build_hash().size(), 16u);
    EXPECT_EQ(ipv4_text(htonl(0xC0000201)), "192.0.2.1");
    const std::string id = new_machine_id();
    ASSERT_EQ(id.size(), 20u);
    // Digits and capitals without I, L, O and U.
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEFGHJKMNPQRSTVWXYZ"), std::string::npos);
}

TEST_F(online_identity, cloud_ini_reads_leniently_and_writes_four_private_lines)
{
    memory_secret_store store(secrets);
    EXPECT_EQ(read_cloud_credentials(store).machine_id, "");
    const auto path = cloud_ini_path();
    EXPECT_EQ(path, home.path() / "VELK" / "cloud.ini");
    // A line without "=" and an unknown key are skipped, the value starts after the first "=" so
    // "a=b" stays whole, and the later of two emails wins.
    write_file(path, "junk\nuid=a=b\nother=1\nemail=e@x\nemail=f@x\nrefresh_token=clear\nmachine_id=M\n");
    cloud_credentials read = read_cloud_credentials(store);
    EXPECT_EQ(read.uid, "a=b");
    EXPECT_EQ(read.email, "f@x");
    EXPECT_EQ(read.machine_id, "M");
    EXPECT_EQ(read.refresh_token, "clear");  // an older file's token in clear still signs in

    // The next write blanks the line and keeps the token in the store.
    EXPECT_TRUE(write_cloud_credentials(read, store));
    EXPECT_EQ(read_file(path), "machine_id=M\nuid=a=b\nemail=f@x\nrefresh_token=\n");
    EXPECT_EQ(secrets->token, "clear");
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(read_cloud_credentials(store).refresh_token, "clear");

    // No store: the write says so, the file still never holds the token.
    secrets->reachable = false;
    EXPECT_FALSE(write_cloud_credentials(read, store));
    EXPECT_EQ(read_file(path), "machine_id=M\nuid=a=b\nemail=f@x\nrefresh_token=\n");
}

TEST_F(online_identity, a_folder_that_cannot_be_made_writes_nothing)
{
    memory_secret_store store(secrets);
    // A plain file stands where the folder belongs, so the folder can't be made; the write must
    // leave that file as it was.
    write_file(home.path() / "VELK", "a file where the folder should be");
    write_cloud_credentials(cloud_credentials{"M", "u", "e", ""}, store);
    EXPECT_EQ(read_file(home.path() / "VELK"), "a file where the folder should be");
}

} // namespace
