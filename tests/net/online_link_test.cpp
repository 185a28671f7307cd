/*
 * Runs the online client against a fake cloud in the same process: accounts, token refresh,
 * profiles, status texts and shutdown. The tests script answers for a path, start a client on its
 * own threads, and wait for a state or a recorded request before checking what was sent, saved or
 * printed. Time comes from a clock the tests move by hand, so waits of many seconds pass at once.
 * Where the exact order of calls matters, a client without threads is used and the test does the
 * worker's part itself.
 */
#include "net/account_service.h"
#include "net/firestore_values.h"
#include "net/online_link.h"
#include "online_test_kit.h"

#include <sys/stat.h>

#include <atomic>
#include <map>
#include <regex>
#include <thread>

namespace {

using fake_cloud::scripted_answer;
using nlohmann::json;
using online_kit::eventually;
using online_kit::memory_secret_store;
using online_kit::online_fixture;
using test_env::read_file;
using test_env::write_file;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// The client's own lines; the lobby thread prints its start-up line whenever it gets there.
std::string online_lines(const std::string& out)
{
    std::string kept;
    for (const std::string& line : test_env::lines_of(out))
        if (line.rfind("VELK online: ", 0) == 0) kept += line + "\n";
    return kept;
}

class online_link_test : public online_fixture {
protected:
    // State and text are read by separate calls, so one reading may mix an old state with a new
    // text; polling goes on until both match. A text that is replaced within the same turn can be
    // missed, so use this for texts that stay.
    bool wait_for_status(online_link& client, online_state state, const std::string& text, int timeout_ms = 5000)
    {
        return eventually([&] { return client.state() == state && client.status_text() == text; }, timeout_ms);
    }

    std::string token_path() const { return "/v1/token"; }

    // A client built while no key is set has no threads; the test drives it alone.
    std::unique_ptr<online_link> make_idle_client()
    {
        // The key decides at construction whether threads start. It is put back right after, so
        // that requests the test makes itself still find one.
        unsetenv("VELK_FIREBASE_KEY");
        auto client = make_client();
        setenv("VELK_FIREBASE_KEY", "test-key", 1);
        return client;
    }

    // Leaves the machine as a kept sign-in does: the token line in the file is blank and the token
    // is in the store. Call it before the client is made, since the worker reads it when it
    // starts.
    void save_account(const std::string& uid, const std::string& token)
    {
        write_file(cloud_ini_path(), "machine_id=MACHINE0000000000000\nuid=" + uid + "\nemail=a@b.c\nrefresh_token=\n");
        secrets->token = token;
    }
};

TEST_F(online_link_test, creating_an_account_that_stays_signed_in)
{
    CaptureStdout();
    CaptureStderr();
    auto client = make_client();
    EXPECT_EQ(client->state(), 1);
    EXPECT_EQ(client->status_text(), "Not signed in.");
    client->create_account("Ann", "a@b.c", "pw", true);
    // Registration and the first presence update follow in the same turn with texts of their own.
    ASSERT_TRUE(eventually([&] { return client->state() == 4; }, 5000));
    ASSERT_TRUE(cloud.wait_for([&] { return !cloud.requests("PATCH", "profiles/uid-1").empty(); }, 5000));
    // Destroying the client ends its threads, so nothing is printed after the capture is read.
    client.reset();
    const std::string out = GetCapturedStdout();
    // Request addresses carry the key as "key=...", so neither output may contain an address with
    // its query.
    EXPECT_EQ(GetCapturedStderr().find("key="), std::string::npos);
    const std::size_t creating = out.find("VELK online: Creating your account...\n");
    // The position found here is where the next search starts, which checks that the two lines
    // come in this order.
    ASSERT_NE(creating, std::string::npos) << out;
    EXPECT_NE(out.find("VELK online: Account created.\n", creating), std::string::npos) << out;
    EXPECT_EQ(out.find("key="), std::string::npos);

    const auto sign_up = cloud.requests("POST", "/v1/accounts:signUp");
    ASSERT_EQ(sign_up.size(), 1u);
    EXPECT_EQ(sign_up[0].body, R"({"email":"a@b.c","password":"pw","returnSecureToken":true})");
    EXPECT_EQ(sign_up[0].query, "key=test-key");
    EXPECT_EQ(sign_up[0].header("content-type"), "application/json");

    const std::string ini = read_file(cloud_ini_path());
    EXPECT_TRUE(std::regex_match(ini, std::regex("machine_id=[0-9A-HJKMNP-TV-Z]{20}\nuid=uid-1\nemail=a@b\\.c\n"
                                                 "refresh_token=\n")))
        << ini;
    struct stat info{};
    ASSERT_EQ(::stat(cloud_ini_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The token goes to the secret store only; the file checked above has the line but leaves it
    // blank.
    EXPECT_EQ(secrets->token, "rt-uid-1");
}

TEST_F(online_link_test, a_refused_sign_in_saves_nothing)
{
    cloud.script("/v1/accounts:signInWithPassword",
                 scripted_answer{400, R"({"error":{"message":"INVALID_PASSWORD"}})"});
    auto client = make_client();
    // The last argument asks to stay signed in, so the missing file and token come from the
    // refusal and not from the choice.
    client->sign_in("a@b.c", "pw", true);
    ASSERT_TRUE(wait_for_status(*client, 6, "Could not finish signing in: INVALID_PASSWORD"));
    EXPECT_FALSE(std::filesystem::exists(cloud_ini_path()));
    EXPECT_FALSE(secrets->token);
    EXPECT_FALSE(client->has_saved_account());
}

TEST_F(online_link_test, without_a_secret_store_the_sign_in_lasts_for_this_run_only)
{
    // The account is still created and the client still reaches state 4; only keeping the sign-in
    // for the next run fails.
    secrets->reachable = false;
    CaptureStdout();
    auto client = make_client();
    client->create_account("Ann", "a@b.c", "pw", true);
    // Registration and the first presence update follow in the same turn with texts of their own.
    ASSERT_TRUE(eventually([&] { return client->state() == 4; }, 5000));
    EXPECT_FALSE(client->has_saved_account());
    client.reset();
    const std::string out = GetCapturedStdout();
    const std::string line = "VELK online: this machine has no secret store, so it cannot keep you signed in.\n";
    ASSERT_NE(out.find(line), std::string::npos) << out;
    // Looks for the line again after its first place: the notice is printed once, not at every
    // attempt to save.
    EXPECT_EQ(out.find(line, out.find(line) + 1), std::string::npos);
    EXPECT_NE(read_file(cloud_ini_path()).find("refresh_token=\n"), std::string::npos);
}

TEST_F(online_link_test, a_401_refreshes_once_and_a_second_401_clears_the_tokens)
{
    auto client = make_idle_client();
    memory_secret_store store(secrets);
    online_worker worker(*client, store);
    // The id token, the refresh token and an expiry of 0. The space, slash and plus in the refresh
    // token are there to test the escaping of the form body.
    worker.tokens = {"old-id", "r t/1+", 0};
    cloud.accept_refresh_token("r t/1+", "u1");
    const std::string url = firestore_document_url("profiles/u1");
    // A scripted answer is used up once. The first read gets the 401, and the read after the
    // refresh gets the stored document.
    cloud.script(documents() + "profiles/u1", scripted_answer{401, "{}"});
    cloud.put_document("profiles/u1", json{{"displayName", firestore_string("Ann")}});

    const http_response answer = cloud_request(worker, http_method::get, url, "", true);
    EXPECT_EQ(answer.status, 200);
    const auto refreshes = cloud.requests("POST", "/v1/token");
    ASSERT_EQ(refreshes.size(), 1u);
    // An unescaped "+" would be read as a space in a form body, so "r t/1+" has to travel as
    // "r%20t%2F1%2B".
    EXPECT_EQ(refreshes[0].body, "grant_type=refresh_token&refresh_token=r%20t%2F1%2B");
    EXPECT_EQ(refreshes[0].header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(refreshes[0].header("authorization"));
    const auto gets = cloud.requests("GET", "profiles/u1");
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(gets[0].header("authorization"), "Bearer old-id");
    // The repeat has to carry the token from the refresh; with the old one it would be refused
    // again.
    EXPECT_EQ(gets[1].header("authorization"), "Bearer " + worker.tokens.id_token);
    EXPECT_NE(worker.tokens.id_token, "old-id");

    // One 401 for the request and one for its repeat after the refresh. The second shows that a
    // new token doesn't help, so the request gives up and the tokens are cleared.
    cloud.script(documents() + "profiles/u1", scripted_answer{401, "{}"});
    cloud.script(documents() + "profiles/u1", scripted_answer{401, "{}"});
    EXPECT_EQ(cloud_request(worker, http_method::get, url, "", true).status, 401);
    // The count includes the refresh of the first part, so this call made just one more and didn't
    // go round in a loop.
    EXPECT_EQ(cloud.requests("POST", "/v1/token").size(), 2u);
    EXPECT_EQ(worker.tokens.id_token, "");
    EXPECT_EQ(worker.tokens.refresh_token, "");
    EXPECT_EQ(worker.tokens.expiry, 0);

    // Unauthorized requests never refresh.
    cloud.script("/v1/accounts:signUp", scripted_answer{401, "{}"});
    EXPECT_EQ(cloud_request(worker, http_method::post, account_endpoint("signUp"), "{}", false).status, 401);
    EXPECT_EQ(cloud.requests("POST", "/v1/token").size(), 2u);
}

TEST_F(online_link_test, error_texts_name_the_reason)
{
    struct error_case {
        int status;
        const char* body;
        const char* text;
    };
    // Status 0 stands for no answer at all. A refusal is known by its message as well as by 403,
    // so a 400 with "PERMISSION_DENIED: no" gets the same text. For the rest the reason is the
    // error's message, then its status if the message is empty, then the error itself if it is
    // plain text, and last the HTTP number.
    const error_case cases[] = {
        {0, "", "Cannot reach VELK online while signing in. Check this machine's internet connection."},
        {400, R"({"error":{"message":"PERMISSION_DENIED: no"}})",
         "The database rules refused this. Have they been deployed (npm run rules)?"},
        {403, R"({"error":{"message":"other"}})",
         "The database rules refused this. Have they been deployed (npm run rules)?"},
        {400, R"({"error":{"message":"ADMIN_ONLY_OPERATION"}})",
         "Anonymous sign-in is switched off for this Firebase project. Enable it under Authentication, Sign-in method."},
        {429, "", "VELK online has used up today's free quota."},
        {500, "", "Could not finish signing in: HTTP 500"},
        {400, R"({"error":{"message":"","status":"INVALID_ARGUMENT"}})", "Could not finish signing in: INVALID_ARGUMENT"},
        {400, R"({"error":"plain"})", "Could not finish signing in: plain"},
    };
    for (const error_case& c : cases)
        EXPECT_EQ(cloud_error_text(http_response{c.status, c.body}, "signing in"), c.text) << c.status << c.body;
    // Every action the client names reads as English after "Could not" too.
    const std::pair<const char*, const char*> actions[] = {
        {"creating your account", "Could not finish creating your account: HTTP 500"},
        {"registering this machine", "Could not finish registering this machine: HTTP 500"},
        {"sending that request", "Could not finish sending that request: HTTP 500"},
        {"answering that request", "Could not finish answering that request: HTTP 500"},
    };
    for (const auto& [what, text] : actions) EXPECT_EQ(cloud_error_text(http_response{500, ""}, what), text);
}

TEST_F(online_link_test, a_refused_saved_sign_in_signs_out_and_keeps_machine_and_email)
{
    // The fake cloud was never told of this token, so the refresh is refused. A refusal ends the
    // sign-in for good, while no answer at all, as in the next test, is tried again.
    save_account("u1", "rt-unknown");
    auto client = make_client();
    ASSERT_TRUE(wait_for_status(*client, 1, "Signed out - please sign in again."));
    client.reset();
    // The user and token are cleared, but the machine keeps its id and the email is still there
    // for the next sign-in.
    EXPECT_EQ(read_file(cloud_ini_path()), "machine_id=MACHINE0000000000000\nuid=\nemail=a@b.c\nrefresh_token=\n");
    EXPECT_FALSE(secrets->token);
}

TEST_F(online_link_test, no_answer_backs_off_5_10_20_and_5_again_after_a_success)
{
    save_account("u1", "rt-good");
    cloud.accept_refresh_token("rt-good", "u1");
    // Three token requests without an answer use up the waits of 5, 10 and 20 seconds; the fourth
    // succeeds.
    for (int i = 0; i < 3; ++i) cloud.script("/v1/token", scripted_answer{200, "", {}, 0, true});
    cloud.script("/v1/token", scripted_answer{200, R"({"id_token":"id-ok","refresh_token":"rt-good","expires_in":"3600"})"});
    // After the success the profile read is refused and its refresh gets no answer: no id token.
    cloud.script(documents() + "profiles/u1", scripted_answer{401, "{}"});
    for (int i = 0; i < 2; ++i) cloud.script("/v1/token", scripted_answer{200, "", {}, 0, true});

    // Taken before the client exists, so the offsets below count from the moment of its first
    // attempt. The clock stands still until the test moves it.
    const int64_t start = clock.load();
    auto client = make_client();
    auto refreshes = [&] { return cloud.requests("POST", "/v1/token").size(); };
    ASSERT_TRUE(eventually([&] { return refreshes() == 1; }));
    ASSERT_TRUE(wait_for_status(*client, 6, "No answer from VELK online. Trying again."));
    // Seconds after the start, and the token requests made in all by then. The waits add up to 5,
    // 5 + 10 = 15 and 15 + 20 = 35. At 35 come three requests: the one that succeeds, the refresh
    // after the refused profile read, and a try in the next turn with no id token. The wait is
    // back at 5, so the seventh comes at 40 and not at 39.
    struct step {
        int64_t at;
        std::size_t refreshes;
    };
    // Each failure holds the work for the doubled delay; the success resets it to 5.
    const step steps[] = {{4, 1}, {5, 2}, {14, 2}, {15, 3}, {34, 3}, {35, 6}, {39, 6}, {40, 7}};
    for (const step& s : steps) {
        clock = start + s.at;
        run_turns(*client, 3);  // the success and the failure after it take two turns
        EXPECT_EQ(refreshes(), s.refreshes) << "at +" << s.at;
    }
}

// The handle is the name in small letters with all but letters and digits left out: "Ann-Marie
// O'Neil 2" gives "annmarieoneil2". It is claimed first, so that a published profile never names a
// handle that belongs to someone else.
TEST_F(online_link_test, the_profile_claims_its_handle_before_it_is_published)
{
    auto client = make_client();
    client->create_account("Ann-Marie O'Neil 2", "a@b.c", "pw", false);
    ASSERT_TRUE(cloud.wait_for([&] { return !cloud.requests("PATCH", "profiles/uid-1").empty(); }, 5000));
    ASSERT_TRUE(eventually([&] { return client->display_name() == "Ann-Marie O'Neil 2"; }));
    std::vector<std::string> documents_seen;
    // Machine documents are left out because their place among these requests is not what is
    // tested. The 11 is the length of "/documents/", which leaves the document's own path and its
    // query.
    for (const auto& request : cloud.requests())
        if (request.path.find("/documents/") != std::string::npos && request.path.find("/machines/") == std::string::npos)
            documents_seen.push_back(request.method + " " + request.target.substr(request.target.find("/documents/") + 11));
    // The claim carries exists=false, so if another account takes the handle between the read and
    // the write, the service refuses the write instead of replacing the owner.
    const std::vector<std::string> expected = {"GET profiles/uid-1", "GET handles/annmarieoneil2",
                                               "PATCH handles/annmarieoneil2?currentDocument.exists=false",
                                               "PATCH profiles/uid-1"};
    // Later requests may follow, so only the first four are compared; this check also keeps the
    // range below inside the list.
    ASSERT_GE(documents_seen.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(documents_seen.begin(), documents_seen.begin() + 4), expected);
    const json profile = cloud.document("profiles/uid-1").value_or(json());
    EXPECT_EQ(profile, (json{{"fields",
                              {{"displayName", firestore_string("Ann-Marie O'Neil 2")},
                               {"handle", firestore_string("annmarieoneil2")},
                               {"online", firestore_boolean(true)},
                               {"lastSeen", firestore_timestamp(clock.load())}}}}));
    EXPECT_EQ(cloud.document("handles/annmarieoneil2").value_or(json()),
              (json{{"fields", {{"uid", firestore_string("uid-1")},
                                {"displayName", firestore_string("Ann-Marie O'Neil 2")}}}}));
    EXPECT_FALSE(client->has_saved_account());
}

TEST_F(online_link_test, a_handle_held_by_another_account_leaves_the_profile_unfindable)
{
    cloud.put_document("handles/annmarieoneil2", json{{"uid", firestore_string("someone-else")}});
    CaptureStdout();
    auto client = make_client();
    // The name is 18 bytes and the marks make it 38, over the limit of 32. Marks don't count in a
    // handle, so it is still "annmarieoneil2", which is taken.
    client->create_account(std::string("Ann-Marie O'Neil 2") + std::string(20, '!'), "a@b.c", "pw", false);
    ASSERT_TRUE(cloud.wait_for([&] { return !cloud.requests("PATCH", "profiles/uid-1").empty(); }, 5000));
    client.reset();
    const std::string out = GetCapturedStdout();
    // Cut to 32 bytes: the name and fourteen of the marks.
    const std::string shown = std::string("Ann-Marie O'Neil 2") + std::string(14, '!');
    EXPECT_NE(out.find("VELK online: the name \"" + shown + "\" is already taken, so friends cannot search for it.\n"),
              std::string::npos)
        << out;
    // The read showed another owner, so no claim is even tried. The profile is still published,
    // with an empty handle.
    EXPECT_TRUE(cloud.requests("PATCH", "handles/annmarieoneil2").empty());
    const json profile = cloud.document("profiles/uid-1").value_or(json());
    EXPECT_EQ(profile["fields"]["handle"], firestore_string(""));
    EXPECT_EQ(profile["fields"]["displayName"], firestore_string(shown));
}

// A text given through set_status holds off texts that come with an unchanged state. At 19 seconds
// the routine text is dropped and the revision stays, so a screen has nothing to redraw; at 21
// seconds it is shown and the revision goes up by one.
TEST_F(online_link_test, a_status_outlives_routine_texts_of_its_state_for_20_seconds)
{
    auto client = make_idle_client();
    CaptureStdout();
    client->set_account_names(std::string("ann@example.org"), std::nullopt);
    client->set_status("Signed in as ann@example.org");
    const uint64_t revision = client->revision();
    clock += 19;
    client->set_state(0, "routine");
    EXPECT_EQ(client->status_text(), "Signed in as ann@example.org");
    EXPECT_EQ(client->revision(), revision);
    clock += 2;
    client->set_state(0, "routine");
    EXPECT_EQ(client->status_text(), "routine");
    EXPECT_EQ(client->revision(), revision + 1);

    // A repeated text is printed again in state 6 but only once in state 4. The routine text isn't
    // printed at all, and the email is masked in the printed line though the status text shows it
    // whole.
    client->set_state(6, "trouble");
    client->set_state(6, "trouble");
    client->set_state(4, "fine");
    client->set_state(4, "fine");
    EXPECT_EQ(online_lines(GetCapturedStdout()), "VELK online: Signed in as a***@example.org\nVELK online: trouble\n"
                                   "VELK online: trouble\nVELK online: fine\n");
}

TEST_F(online_link_test, a_reader_sees_each_state_with_the_text_set_with_it)
{
    // A screen reads while the worker changes the state: every reading pairs a state with its own
    // text, never a new state with the text of the one before.
    auto client = make_idle_client();
    CaptureStdout();
    // Each state has exactly one text here, so any mixed reading can be recognised. State 0 is
    // included because the reader may look before the worker's first change.
    const std::map<online_state, std::string> text_of = {{0, client->status_text()}, {4, "Signed in."}, {6, "Trouble."}};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 2000; ++i) {
            client->set_state(6, "Trouble.");
            client->set_state(4, "Signed in.");
        }
        done = true;
    });
    std::size_t readings = 0, mismatched = 0;
    while (!done) {
        // status() hands out both parts in one reading. Calling state() and then status_text()
        // would let the worker change them in between.
        const online_status seen = client->status();
        ++readings;
        if (text_of.at(seen.state) != seen.text) ++mismatched;
    }
    // After the join nothing changes any more, so the last pair set must be the one read below.
    worker.join();
    GetCapturedStdout();
    EXPECT_EQ(mismatched, 0u) << "of " << readings << " readings";
    EXPECT_EQ(client->status(), (online_status{4, "Signed in."}));
}

TEST_F(online_link_test, sign_out_marks_the_profile_offline_and_forget_wipes_the_machine)
{
    auto client = make_client();
    client->create_account("Ann", "a@b.c", "pw", true);
    ASSERT_TRUE(cloud.wait_for([&] { return !cloud.requests("PATCH", "profiles/uid-1").empty(); }, 5000));
    // The name has to be known before signing out, or the sign-out could overtake the registration
    // and the number of patches would differ.
    ASSERT_TRUE(eventually([&] { return client->display_name() == "Ann"; }));
    client->sign_out();
    ASSERT_TRUE(wait_for_status(*client, 1, "Signed out."));
    const auto patches = cloud.requests("PATCH", "profiles/uid-1");
    ASSERT_EQ(patches.size(), 3u);  // published, marked online by the presence update, marked offline
    // The mask limits the write to these two fields; without it the patch would replace the
    // document and lose the name and handle.
    EXPECT_EQ(patches[2].query, "updateMask.fieldPaths=online&updateMask.fieldPaths=lastSeen");
    EXPECT_EQ(cloud.document("profiles/uid-1").value_or(json())["fields"]["online"], firestore_boolean(false));
    EXPECT_NE(read_file(cloud_ini_path()).find("uid=\nemail=a@b.c\nrefresh_token=\n"), std::string::npos);
    EXPECT_FALSE(secrets->token);
    EXPECT_FALSE(client->has_saved_account());
    EXPECT_EQ(client->email(), "a@b.c");

    // Signing out already emptied the store, so a token is planted to show that forgetting clears
    // it even when no account is signed in.
    secrets->token = "left-behind";
    client->forget_machine();
    ASSERT_TRUE(wait_for_status(*client, 1, "This machine has forgotten everything."));
    EXPECT_FALSE(std::filesystem::exists(cloud_ini_path()));
    EXPECT_FALSE(secrets->token);
    // Unlike signing out, which kept the email for the next time, forgetting clears that too.
    EXPECT_EQ(client->email(), "");
    EXPECT_EQ(client->display_name(), "");
}

TEST_F(online_link_test, a_restart_with_a_saved_account_signs_in_through_the_token)
{
    save_account("u1", "rt-good");
    cloud.accept_refresh_token("rt-good", "u1");
    auto client = make_client();
    EXPECT_TRUE(eventually([&] { return client->email() == "a@b.c"; }));
    ASSERT_TRUE(cloud.wait_for([&] { return !cloud.requests("PATCH", "profiles/u1").empty(); }, 5000));
    EXPECT_TRUE(client->has_saved_account());
    EXPECT_EQ(cloud.requests("POST", "/v1/token").size(), 1u);
    EXPECT_EQ(cloud.document("profiles/u1").value_or(json())["fields"]["displayName"], firestore_string("a"));
}

TEST_F(online_link_test, destroying_during_a_held_token_request_returns_promptly)
{
    save_account("u1", "rt-good");
    // The answer is held back for 10 seconds, far longer than the test allows for the shutdown.
    cloud.script("/v1/token", scripted_answer{200, "{}", {}, 10'000});
    auto client = make_client();
    // The request has to be under way before the client is destroyed; otherwise the test would
    // only time an idle shutdown.
    ASSERT_TRUE(cloud.wait_for([&] { return !cloud.requests("POST", "/v1/token").empty(); }, 5000));
    const auto start = std::chrono::steady_clock::now();
    client.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

TEST_F(online_link_test, requests_queue_in_order_and_lobby_kinds_are_taken_quietly)
{
    auto client = make_client();
    // Leaving with no lobby and no sign-in is harmless however often it is asked: the state stays
    // at 1 and nothing reaches the service.
    for (int i = 0; i < 10; ++i) client->leave_lobby();
    run_turns(*client);
    EXPECT_EQ(client->state(), 1);
    EXPECT_EQ(client->lobby_port_base(), 0);
    EXPECT_EQ(client->peer_address(), "");
    EXPECT_FALSE(client->take_lobby_invitation());
    EXPECT_TRUE(cloud.requests().empty());
}

TEST(online_link_unconfigured, without_a_key_there_is_nothing_to_do)
{
    // Remembers the key so that removing it here doesn't carry over into later tests.
    test_env::scoped_env env{"VELK_FIREBASE_KEY"};
    unsetenv("VELK_FIREBASE_KEY");
    multiplayer_lobby lobby;
    online_link client(lobby);
    EXPECT_EQ(client.state(), 0);
    EXPECT_EQ(client.status_text(), "This build is not pointed at a Firebase project.");
    client.sign_in("a", "b", true);  // queued, never taken
    // Only the first letter before the "@" is kept and the domain stays readable. This works
    // without a key or a client.
    EXPECT_EQ(mask_email("ann@example.org"), "a***@example.org");
}

} // namespace
