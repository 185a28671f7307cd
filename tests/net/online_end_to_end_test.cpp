// Two machines meet through an online lobby: each with its own online client and LAN lobby
// (network play off), in a private network namespace where a loopback STUN responder tells each
// lobby socket its own address. Nothing but the lobby's seeded addresses lets them find each other.
#include "net/multiplayer_lobby.h"
#include "net/online_identity.h"
#include "net/online_link.h"

#include "lobby_test_kit.h"
#include "online_test_kit.h"

#include <gtest/gtest.h>

namespace {

using online_kit::eventually;
using online_kit::memory_secret_store;

std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

bool lists(const multiplayer_lobby& lobby, uint64_t id)
{
    for (const lobby_peer& each : lobby.peers())
        if (each.id == id) return true;
    return false;
}

struct machine {
    std::unique_ptr<multiplayer_lobby> lobby;
    std::shared_ptr<memory_secret_store::contents> secrets = std::make_shared<memory_secret_store::contents>();
    std::unique_ptr<online_link> client;
};

TEST(online_end_to_end, a_hosted_lobby_links_the_joining_machine)
{
    ENTER_PRIVATE_NETWORK();
    test_env::scoped_env saved{"VELK_ONLINE_BASE_URL", "VELK_LOBBY_URL", "VELK_FIREBASE_KEY", "VELK_FIREBASE_PROJECT",
                               "VELK_MACHINE_NAME",    "XDG_CONFIG_HOME", "VELK_REMOTE_PEER", "VELK_STUN_SERVERS"};
    test_env::temp_dir home;
    lobby_kit::stun_responder stun(0);
    fake_cloud::service cloud;
    setenv("VELK_ONLINE_BASE_URL", cloud.origin().c_str(), 1);
    setenv("VELK_LOBBY_URL", cloud.origin().c_str(), 1);
    setenv("VELK_FIREBASE_KEY", "test-key", 1);
    setenv("VELK_STUN_SERVERS", stun.entry().c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    unsetenv("VELK_FIREBASE_PROJECT");
    unsetenv("VELK_REMOTE_PEER");

    testing::internal::CaptureStdout();
    machine a, b;
    // Each machine starts from its own saved account; the file is read when the worker starts.
    auto start = [&](machine& m, const char* name, const char* uid, const char* machine_id) {
        setenv("VELK_MACHINE_NAME", name, 1);
        test_env::write_file(cloud_ini_path(), std::string("machine_id=") + machine_id + "\nuid=" + uid +
                                                   "\nemail=" + name + "@b.c\nrefresh_token=\n");
        m.secrets->token = std::string("rt-") + uid;
        cloud.accept_refresh_token(*m.secrets->token, uid);
        m.lobby = std::make_unique<multiplayer_lobby>();
        m.client = std::make_unique<online_link>(*m.lobby, system_clock_seconds,
                                                 std::make_unique<memory_secret_store>(m.secrets));
        return eventually([&] { return m.client->lobby_session_open() && m.client->turns() > 0; }, 5000);
    };
    ASSERT_TRUE(start(a, "A", "ua", "MACHINEA000000000000"));
    ASSERT_TRUE(start(b, "B", "ub", "MACHINEB000000000000"));

    a.client->host_lobby(false, "ridgerac", "Ridge Racer", 2, "");
    ASSERT_TRUE(eventually([&] { return !a.client->lobby_code().empty(); }));
    const std::string id = a.client->lobby_code();
    EXPECT_TRUE(eventually([&] { return a.client->state() == 5; }));  // set just after the lobby
    EXPECT_TRUE(a.client->is_lobby_host());
    const auto created = cloud.requests("POST", "/api/lobby/create");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].body, R"({"game":"ridgerac","gameName":"Ridge Racer","mode":"simultaneous","places":2,)"
                               R"("readers":[],"visibility":"friends"})");

    b.client->join_lobby(id);
    const bool linked = eventually([&] { return lists(*a.lobby, b.lobby->peer_id()) && lists(*b.lobby, a.lobby->peer_id()); },
                                   5000);
    EXPECT_TRUE(eventually([&] { return b.client->status_text() == "In a lobby. Connecting to 1 address(es)."; }));
    EXPECT_TRUE(eventually([&] { return a.client->lobby_members().size() == 2; }));
    EXPECT_FALSE(b.client->is_lobby_host());
    EXPECT_EQ(b.client->peer_address(), "127.0.0.1");
    EXPECT_EQ(b.client->lobby_port_base(), a.client->lobby_port_base());

    b.client->start_lobby_game();
    EXPECT_TRUE(eventually([&] { return a.client->lobby_starting() && b.client->lobby_starting(); }));
    b.client.reset();
    a.client.reset();
    const std::string out = testing::internal::GetCapturedStdout();
    if (HasFailure()) std::fprintf(stderr, "%s", out.c_str());  // the failures went into the capture too
    ASSERT_TRUE(linked) << out;
    EXPECT_EQ(count_of(out, "VELK online: hosting lobby " + id + "\n"), 1u) << out;
    // Once on each machine: an answer that left the service before the other machine joined is older
    // than the event about the join, and is not applied after it.
    EXPECT_EQ(count_of(out, "VELK online: lobby " + id + " has 2 machine(s) of 2\n"), 2u) << out;
    // The go event is logged unless an answer showing the lobby "starting" came in before it, which
    // timing decides; both machines starting is checked above.
    EXPECT_LE(count_of(out, "VELK online: the service says go - 2 machine(s)\n"), 2u) << out;
    EXPECT_EQ(count_of(out, "Lobby socket is seen from the internet as 127.0.0.1:"), 2u) << out;
}

} // namespace
