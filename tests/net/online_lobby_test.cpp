/*
 * Drives the online client against a scripted cloud and checks what it sends, what it prints and
 * what state it shows. The first tests need no client and only feed odd JSON to the decoders. Some
 * later ones use an idle client, whose lobby methods the test calls itself. The rest save an
 * account and let the client sign in and work in its own turns. There a test scripts answers or
 * queues events first, posts a request or moves the fixture's clock so that timed work falls due,
 * and then waits with eventually or run_turns before it looks. Answers scripted for one path are
 * used up in order.
 */
#include "net/account_service.h"
#include "net/firestore_values.h"
#include "net/friends.h"
#include "net/online_link.h"
#include "net/online_lobby.h"
#include "online_test_kit.h"

#include <algorithm>
#include <limits>

namespace {

using fake_cloud::recorded_request;
using fake_cloud::scripted_answer;
using nlohmann::json;
using online_kit::eventually;
using online_kit::online_fixture;
using test_env::write_file;

// VELK_TEST_SHOW_OUTPUT leaves the output uncaptured (so a failing check inside a capture shows).
void CaptureStdout()
{
    // Reads the same variable as GetCapturedStdout below, so that a capture is ended only if one
    // was begun.
    if (!std::getenv("VELK_TEST_SHOW_OUTPUT")) testing::internal::CaptureStdout();
}
std::string GetCapturedStdout()
{
    // With the variable set there is no text to hand back. A check that expects a printed line
    // then fails, so that mode is for reading the output, not for judging the result.
    if (std::getenv("VELK_TEST_SHOW_OUTPUT")) return std::string();
    // This ends the capture. GoogleTest prints failed checks to stdout, so they sit in this text
    // and would go unseen unless written to stderr below.
    std::string out = testing::internal::GetCapturedStdout();
    // Failures inside the capture were written into it.
    if (testing::Test::HasFailure()) std::fprintf(stderr, "%s", out.c_str());
    return out;
}

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa". The tests use it to show that a line was printed an exact number of times, which
// a plain find could not.
std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

// --- decoding, without a client ---

TEST(online_lobby_values, summaries_numbers_and_bodies_never_fail)
{
    // An empty gameName counts as none, so the title falls back to the game id "rr". A fractional
    // count loses its fraction: 4.7 places read as 4.
    const lobby_summary full = decode_lobby_summary(
        json{{"id", "L1"}, {"host", "Ann"}, {"gameName", ""}, {"game", "rr"}, {"members", 3}, {"places", 4.7},
             {"open", false}});
    EXPECT_EQ(full.id, "L1");
    EXPECT_EQ(full.host, "Ann");
    EXPECT_EQ(full.game_title, "rr");
    EXPECT_EQ(full.members, 3);
    EXPECT_EQ(full.places, 4);
    EXPECT_FALSE(full.open);
    // A member of the wrong type reads as its default and is not converted: the number 5 does not
    // become the id "5". The default of open is true, so the text "no" still leaves the lobby
    // open, and so does an answer that is no object.
    const lobby_summary odd = decode_lobby_summary(json{{"id", 5}, {"members", json::array()}, {"open", "no"}});
    EXPECT_EQ(odd.id, "");
    EXPECT_EQ(odd.members, 0);
    EXPECT_TRUE(odd.open);
    EXPECT_TRUE(decode_lobby_summary(json::array()).open);

    // A fraction is cut off (5.9 gives 5), text is not parsed ("5" gives 0), and what exceeds
    // int64_t stops at its maximum. Both 1e300 and the largest unsigned 64-bit value are above
    // that limit; a plain cast would be undefined for the first and give -1 for the second.
    const json numbers = {{"i", -7}, {"f", 5.9}, {"s", "5"}, {"huge", 1e300}, {"u", 18446744073709551615ull}};
    EXPECT_EQ(json_number_member(numbers, "i"), -7);
    EXPECT_EQ(json_number_member(numbers, "f"), 5);
    EXPECT_EQ(json_number_member(numbers, "s"), 0);
    EXPECT_EQ(json_number_member(numbers, "missing"), 0);
    EXPECT_EQ(json_number_member(numbers, "huge"), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(json_number_member(numbers, "u"), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(json_number_member(json::array(), "i"), 0);

    // Text that does not parse becomes an empty object, but valid JSON of another kind passes
    // through as it is. Code that takes the result must therefore cope with an array, as the
    // decoders above do.
    EXPECT_EQ(parse_json_body("not json"), json::object());
    EXPECT_EQ(parse_json_body("[1]"), json::array({1}));

    // Member ports outside 1..65535 are no ports, never wrapped.
    const lobby_member member = decode_lobby_member(json{{"publicPort", 70000}, {"lanPort", 35109}, {"hasGame", 1}});
    // Cut to 16 bits, 70000 would become 4464, a port that looks real. The bad public port does
    // not spoil the good LAN port beside it.
    EXPECT_EQ(member.public_port, 0);
    EXPECT_EQ(member.lan_port, 35109);
    EXPECT_TRUE(member.has_game);
    // The JSON above has no link state, so this is the default a member starts with.
    EXPECT_EQ(member.link_state, "connected");
    EXPECT_EQ(decode_lobby_member(json("text")).uid, "");
}

TEST(online_lobby_values, friends_sort_requests_then_online_then_by_name_and_uids_are_checked)
{
    // The three flags are accepted, asked_me and online, in that order. Each record is there for
    // one rule: u4 for a request, u3 for being online, the others for the order of names.
    std::vector<friend_record> list = {
        {"u1", "bob", true, false, false}, {"u2", "", true, false, false},   {"u3", "ann", true, false, true},
        {"u4", "zed", false, true, false}, {"u5", "bo", false, false, false},
    };
    std::sort(list.begin(), list.end(), friend_display_order);
    std::vector<std::string> order;
    for (const friend_record& record : list) order.push_back(record.uid);
    // The request comes first although its name is last in the alphabet, then the friend who is
    // online. Among the rest the empty name leads and "bo" stands before "bob", whether or not the
    // friendship is accepted.
    EXPECT_EQ(order, (std::vector<std::string>{"u4", "u3", "u2", "u5", "u1"}));

    // Letters, digits, "-" and "_" pass, up to 128 characters. The rejected ones below would
    // change the meaning of a document path or need escaping in it, and 129 characters is one too
    // many.
    EXPECT_TRUE(usable_uid("Ab-9_z"));
    EXPECT_TRUE(usable_uid(std::string(128, 'a')));
    for (const std::string bad : {"", "a/b", "a b", "a%2F", "ü"}) EXPECT_FALSE(usable_uid(bad)) << bad;
    EXPECT_FALSE(usable_uid(std::string(129, 'a')));
}

// --- the client ---

class online_lobby_test : public online_fixture {
protected:
    // The environment belongs to the whole process, so the address of the fake cloud is set here,
    // before a test makes its client.
    online_lobby_test() { setenv("VELK_LOBBY_URL", cloud.origin().c_str(), 1); }

    // Yields a client that does nothing by itself, so that a test can call its lobby methods
    // directly and know that the requests seen are its own. The key is absent only while the
    // client is made and is put back at once, for clients made later.
    std::unique_ptr<online_link> make_idle_client()
    {
        unsetenv("VELK_FIREBASE_KEY");
        auto client = make_client();
        setenv("VELK_FIREBASE_KEY", "test-key", 1);
        return client;
    }

    // An idle client with a lobby session in which this account is "me".
    std::unique_ptr<online_link> idle_client_in_session()
    {
        // The session is opened by a direct call, and the scripted answer gives the uid. Lobby
        // members listed as "me" are therefore this account.
        auto client = make_idle_client();
        cloud.script("/api/session", scripted_answer{200, R"({"session":"s1","uid":"me"})"});
        EXPECT_TRUE(client->open_lobby_session("token", "Ann"));
        return client;
    }

    // Saved to the ini file before the client starts, so that tests know the path of the machine's
    // document beforehand and can script or read it.
    static constexpr const char* machine_id = "MACHINE0000000000000";

    // Has to run before make_client. The ini file names the account but leaves its token blank;
    // the token goes into the secret store, and the cloud is told to accept that same token for
    // this uid. The three must agree: for "u1" the token is "rt-u1" in both places.
    void save_account(const std::string& uid)
    {
        write_file(cloud_ini_path(),
                   std::string("machine_id=") + machine_id + "\nuid=" + uid + "\nemail=a@b.c\nrefresh_token=\n");
        secrets->token = "rt-" + uid;
        cloud.accept_refresh_token("rt-" + uid, uid);
    }

    // Signed in through the saved token, registered, with a lobby session, first turn done.
    std::unique_ptr<online_link> signed_in(const std::string& uid = "u1")
    {
        // The order matters: the account is saved, then the client is made, then the open session
        // is awaited. The turns after that let work begun with the session finish, so that a test
        // starts from a settled state.
        save_account(uid);
        auto client = make_client();
        EXPECT_TRUE(eventually([&] { return client->lobby_session_open(); }, 5000));
        run_turns(*client);
        return client;
    }

    // Whole turns on the current clock (the first may be one that began before; an empty join
    // request is the one that does nothing).
    void run_turns(online_link& client, int turns = 2)
    {
        // Two turns by default, because the first one counted may have begun before the caller
        // posted its request or moved the clock. The second has begun after that and so has seen
        // both.
        for (int i = 0; i < turns; ++i) {
            // Read before the wake-up below, so that a turn that ends at once is still counted.
            const uint64_t start = client.turns();
            bool moved = false;
            for (int tries = 0; tries < 250 && !moved; ++tries) {
                // Asked again every 20 ms in case the client was busy or already asleep. After 250
                // tries, about five seconds, the turn counts as stuck.
                client.join_lobby("");
                moved = eventually([&] { return client.turns() > start; }, 20);
            }
            // A failed ASSERT leaves only this function, and the calling test goes on. The
            // function returns void because ASSERT requires that.
            ASSERT_TRUE(moved);
        }
    }

    std::vector<recorded_request> sent_except_polls() const
    {
        // Event polls go out at their own pace, whenever the one before is answered. Counting them
        // would make "nothing more was sent" depend on timing.
        std::vector<recorded_request> kept;
        for (const recorded_request& request : cloud.requests())
            if (request.path != "/api/events") kept.push_back(request);
        return kept;
    }

    // The full path, as needed to script an answer for this document. The fixture's document and
    // put_document calls take the short "machines/..." form instead.
    std::string machine_document() const { return documents() + "machines/" + machine_id; }
};

// Uses an idle client, so apply_lobby runs on the test's own thread and each result can be read
// straight after the call, without waiting.
TEST_F(online_lobby_test, a_lobby_seeds_the_other_members_addresses_and_keeps_its_numbers_in_range)
{
    auto client = idle_client_in_session();
    CaptureStdout();
    const json members = json::array({
        {{"uid", "me"}, {"publicIp", "1.2.3.4"}, {"publicPort", 5000}},
        {{"uid", "b"}, {"publicIp", "5.6.7.8"}, {"publicPort", 6000}, {"lanIp", "10.0.0.2"}, {"lanPort", 35109}},
        {{"uid", "c"}, {"publicIp", "5.6.7.8"}, {"publicPort", 6000}, {"lanIp", "10.0.0.3"}, {"lanPort", 35109}},
        {{"uid", "d"}, {"publicIp", "0.0.0.0"}, {"publicPort", 1}, {"lanIp", "10.0.0.4"}, {"lanPort", 70000}},
        "not a member",
    });
    // This local name hides the fixture's lobby, which holds the remote peers. That is why the
    // checks below write this->lobby.
    json lobby = {{"id", "L1"}, {"game", "rr"}, {"hostUid", "me"}, {"places", 12}, {"portBase", 36000},
                  {"seed", 7},  {"members", members}};
    client->apply_lobby(lobby, false);
    client->apply_lobby(lobby, false);  // same count: no second line
    EXPECT_EQ(client->lobby_code(), "L1");
    // No gameName was sent, so the game id stands in for it.
    EXPECT_EQ(client->lobby_game_name(), "rr");
    // 12 places were sent; the client keeps at most 8, although the printed line checked below
    // still says 12.
    EXPECT_EQ(client->lobby_places(), 8);
    EXPECT_TRUE(client->is_lobby_host());
    EXPECT_FALSE(client->lobby_starting());
    EXPECT_EQ(client->lobby_port_base(), 36000);
    // The entry that is no object still counts as a member, with default values; only the list of
    // addresses passes it over.
    EXPECT_EQ(client->lobby_members().size(), 5u);
    // The LAN address of the first other member, not its public one.
    EXPECT_EQ(client->peer_address(), "10.0.0.2");
    EXPECT_EQ(this->lobby.remote_peer_count(), 3u);
    EXPECT_EQ(client->state(), 5);
    EXPECT_EQ(client->status_text(), "In a lobby. Connecting to 3 address(es).");

    // Port bases that would not fit a linked session read as none.
    for (const auto& [sent, kept] : std::vector<std::pair<json, int>>{{70000, 0}, {500, 0}, {65528, 65528}, {"x", 0}}) {
        // 65528 is still kept because eight ports from there end exactly at 65535. Too high, too
        // low and not a number all give 0.
        lobby["portBase"] = sent;
        client->apply_lobby(lobby, false);
        EXPECT_EQ(client->lobby_port_base(), kept) << sent;
    }

    // Mistyped members read as their defaults; only this account left: nobody to connect to.
    client->apply_lobby(json{{"id", "L2"}, {"game", 5}, {"gameName", 7}, {"hostUid", 3}, {"state", 1},
                             {"delayFrames", "x"}, {"places", 0}, {"members", json::array({{{"uid", "me"}}})}},
                        false);
    // The numbers 5 and 7 are not turned into text. With neither a game id nor a title, the name
    // stays empty too.
    EXPECT_EQ(client->lobby_game(), "");
    EXPECT_EQ(client->lobby_game_name(), "");
    EXPECT_FALSE(client->is_lobby_host());
    // Zero places are raised to 2, the lower end of the range whose upper end is 8.
    EXPECT_EQ(client->lobby_places(), 2);
    EXPECT_EQ(client->status_text(), "In a lobby. Waiting for another machine.");
    // A new lobby replaces the peers of the one before; the three addresses of L1 are gone
    // although L1 was never left.
    EXPECT_EQ(this->lobby.remote_peer_count(), 0u);
    EXPECT_EQ(client->peer_address(), "");

    const json two = {{"id", "L3"}, {"places", 2}, {"members", json::array({{{"uid", "me"}}, {{"uid", "b"}}})}};
    // The second argument is the service's "go". Given twice it must print its line once, as the
    // count below shows.
    client->apply_lobby(two, true);
    client->apply_lobby(two, true);
    EXPECT_TRUE(client->lobby_starting());
    // The start is not remembered from one call to the next: the same lobby applied without "go"
    // is no longer starting. A state of "running" sets it again and prints no second "go" line.
    client->apply_lobby(two, false);
    EXPECT_FALSE(client->lobby_starting());
    json running = two;
    running["state"] = "running";
    client->apply_lobby(running, false);
    EXPECT_TRUE(client->lobby_starting());
    const std::string out = GetCapturedStdout();
    // L1 was applied six times by then, with five members each time, yet the line appears once: it
    // is printed when the count changes, not at each update.
    EXPECT_EQ(count_of(out, "VELK online: lobby L1 has 5 machine(s) of 12\n"), 1u) << out;
    EXPECT_EQ(count_of(out, "VELK online: the service says go - 2 machine(s)\n"), 1u) << out;

    // "ended" keeps the numbers of the lobby, leaving drops the port base too.
    lobby["portBase"] = 36000;
    // L1 is applied again, since the lobby now held is L3 and its numbers would prove nothing
    // here.
    client->apply_lobby(lobby, false);
    client->end_current_lobby();
    // After the end the empty code and the empty member list show that there is no lobby. Places
    // and port base do not, as they still hold the old values.
    EXPECT_EQ(client->lobby_code(), "");
    EXPECT_TRUE(client->lobby_members().empty());
    EXPECT_EQ(client->lobby_places(), 8);
    EXPECT_EQ(client->lobby_port_base(), 36000);
    client->leave_current_lobby();
    EXPECT_EQ(client->lobby_port_base(), 0);
}

TEST_F(online_lobby_test, lobby_calls_need_a_session_and_show_the_services_reason)
{
    auto client = make_idle_client();
    // Without a session the call gives an empty object and sends nothing, which the empty request
    // list proves. Callers can read members from the result without asking first whether it
    // worked.
    EXPECT_EQ(client->call_lobby_service("/api/lobby/start", json::object(), true), json::object());
    EXPECT_TRUE(cloud.requests().empty());

    // A 200 is not enough: without a session id in the body the attempt counts as failed.
    cloud.script("/api/session", scripted_answer{200, R"({"uid":"me"})"});
    EXPECT_FALSE(client->open_lobby_session("token", "Ann"));
    cloud.script("/api/session", scripted_answer{503, R"({"error":"Closed for the night."})"});
    EXPECT_FALSE(client->open_lobby_session("token", "Ann"));
    EXPECT_EQ(client->status_text(), "Closed for the night.");
    // A uid that is not text opens the session as nobody in particular.
    cloud.script("/api/session", scripted_answer{200, R"({"session":"s1","uid":5})"});
    EXPECT_TRUE(client->open_lobby_session("token", "Ann"));
    EXPECT_EQ(client->lobby_uid(), "");
    const auto opened = cloud.requests("POST", "/api/session");
    // Each of the three attempts reached the service, the failed ones too, so a failure does not
    // keep the next call from trying.
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0].body, R"({"idToken":"token","name":"Ann"})");
    EXPECT_EQ(opened[0].header("content-type"), "application/json");

    // The body is no JSON and carries no reason, so the general sentence is shown. The 409 further
    // down brings an "error" text, and that text is shown word for word.
    cloud.script("/api/lobby/start", scripted_answer{500, "<html>"});
    EXPECT_EQ(client->call_lobby_service("/api/lobby/start", json::object(), true), json::object());
    EXPECT_EQ(client->status_text(), "The lobby service is not answering.");
    const auto started = cloud.requests("POST", "/api/lobby/start");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].header("x-velk-session"), "s1");
    EXPECT_EQ(started[0].body, "{}");
    cloud.script("/api/lobby/start", scripted_answer{409, R"({"error":"Not yet."})"});
    client->call_lobby_service("/api/lobby/start", json::object(), true);
    EXPECT_EQ(client->status_text(), "Not yet.");
    // A 401 closes the session, whichever call receives it. With false as the last argument the
    // call is a GET, and the object passed along is not sent: no body and no content type.
    cloud.script("/api/lobbies", scripted_answer{401, "{}"});
    EXPECT_EQ(client->call_lobby_service("/api/lobbies?friends=", json::object(), false), json::object());
    EXPECT_FALSE(client->lobby_session_open());
    EXPECT_EQ(cloud.requests("GET", "/api/lobbies")[0].body, "");
    EXPECT_FALSE(cloud.requests("GET", "/api/lobbies")[0].header("content-type"));
    EXPECT_EQ(started[0].header("content-type"), "application/json");
}

// Follows one client through three lobbies. The first checks the whole request, the other two the
// limits on places and the choice of mode.
TEST_F(online_lobby_test, hosting_posts_the_request_and_makes_this_machine_the_host)
{
    CaptureStdout();
    auto client = signed_in();
    // An empty mode is sent as "simultaneous" here because no mode was chosen before, and false as
    // the first argument gives the visibility "friends".
    client->host_lobby(false, "ridgerac", "Ridge Racer", 2, "");
    ASSERT_TRUE(eventually([&] { return !client->lobby_code().empty(); }));
    const std::string id = client->lobby_code();
    const auto created = cloud.requests("POST", "/api/lobby/create");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].body, R"({"game":"ridgerac","gameName":"Ridge Racer","mode":"simultaneous","places":2,)"
                               R"("readers":[],"visibility":"friends"})");
    EXPECT_TRUE(eventually([&] { return client->state() == 5; }));  // set just after the lobby
    EXPECT_TRUE(client->is_lobby_host());
    EXPECT_EQ(client->lobby_port_base(), 36000);

    // "ended" keeps the port base; leaving does not.
    cloud.queue_event("u1", json{{"type", "ended"}});
    // The event is handled on the client's side, so the empty code must be awaited before the port
    // base is read; read too early, it would prove nothing about the end of the lobby.
    ASSERT_TRUE(eventually([&] { return client->lobby_code().empty(); }));
    EXPECT_EQ(client->lobby_port_base(), 36000);
    client->leave_lobby();
    ASSERT_TRUE(eventually([&] { return client->status_text() == "Left the lobby."; }));
    EXPECT_EQ(client->lobby_port_base(), 0);
    EXPECT_EQ(client->state(), 4);

    client->host_lobby(true, "a", "A", 12, "coop");
    // Lets the lobby be created before it is left again; the leave and the next request are then
    // posted one after the other and are taken in that order.
    run_turns(*client);
    client->leave_lobby();
    client->host_lobby(false, "a", "A", 0, "");
    run_turns(*client);
    const auto all = cloud.requests("POST", "/api/lobby/create");
    ASSERT_EQ(all.size(), 3u);
    // 12 places are sent as 8 and 0 places as 2, so the limits already hold in the request and not
    // just in the lobby that comes back.
    EXPECT_EQ(json::parse(all[1].body)["places"], 8);
    EXPECT_EQ(json::parse(all[1].body)["visibility"], "public");
    EXPECT_EQ(json::parse(all[2].body)["places"], 2);
    // The third request was posted with an empty mode, yet "coop" is sent: the mode of the lobby
    // before is kept. Only the first request, with none before it, fell back to "simultaneous".
    EXPECT_EQ(json::parse(all[2].body)["mode"], "coop");
    // The client is ended before the capture is taken, so that it can print nothing more
    // afterwards and its last lines are included.
    client.reset();
    const std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("VELK online: hosting lobby " + id + "\n"), std::string::npos) << out;
}

TEST_F(online_lobby_test, the_services_lobby_ids_reach_the_output_without_control_characters)
{
    CaptureStdout();
    auto client = signed_in();
    const std::string id = "L\x1b[2J\r\n9";
    const json members = json::array({{{"uid", "u1"}}});
    cloud.script("/api/lobby/create",
                 scripted_answer(200, json{{"lobby", {{"id", id}, {"places", 2}, {"members", members}}}}.dump()));
    client->host_lobby(false, "a", "A", 2, "");
    // The stored id stays exactly as the service sent it, since later calls have to name the lobby
    // by it. Only the printed form is changed.
    ASSERT_TRUE(eventually([&] { return client->lobby_code() == id; }));
    run_turns(*client);
    client.reset();
    const std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("VELK online: hosting lobby L?[2J??9\n"), std::string::npos) << out;
    EXPECT_NE(out.find("VELK online: lobby L?[2J??9 has 1 machine(s) of 2\n"), std::string::npos) << out;
    // Line feeds are not searched for, because each printed line ends with one. The exact lines
    // above already show that the one inside the id was replaced.
    EXPECT_EQ(out.find_first_of("\x1b\r"), std::string::npos) << out;
}

TEST_F(online_lobby_test, events_move_the_cursor_start_end_and_back_off)
{
    CaptureStdout();
    auto client = signed_in();
    client->host_lobby(false, "rr", "RR", 2, "");
    ASSERT_TRUE(eventually([&] { return !client->lobby_code().empty(); }));
    // A copy of the lobby as the cloud knows it, so that the events below carry the same id and
    // members as the client's own lobby.
    const json lobby = *cloud.lobby(client->lobby_code());

    // The higher number comes first on purpose. The cursor must stay at 7 and not fall back to 5,
    // or the next poll would ask for events already taken. The second "go" must also print no
    // second line.
    cloud.queue_event("u1", json::array({{{"seq", 7}, {"type", "go"}, {"lobby", lobby}},
                                         {{"seq", 5}, {"type", "go"}, {"lobby", lobby}}}));
    ASSERT_TRUE(eventually([&] { return client->lobby_starting(); }));
    ASSERT_TRUE(eventually([&] { return client->events_cursor() == 7; }));
    // The cursor in memory is not enough: the next poll has to carry it to the service.
    ASSERT_TRUE(cloud.wait_for([&] {
        const auto polls = cloud.requests("GET", "/api/events");
        return !polls.empty() && polls.back().query == "since=7";
    }, 3000));

    // "ended" and then a lobby in one answer: the second lobby holds.
    json other = lobby;
    // A different id tells the two apart. If "ended" were applied last, or stopped the handling of
    // the answer, the code would be empty instead of L99.
    other["id"] = "L99";
    cloud.queue_event("u1", json::array({{{"seq", 8}, {"type", "ended"}, {"lobby", lobby}},
                                         {{"seq", 9}, {"type", "update"}, {"lobby", other}}}));
    ASSERT_TRUE(eventually([&] { return client->lobby_code() == "L99"; }));

    // 503: nothing more until five seconds have passed on the client's clock.
    cloud.script("/api/events", scripted_answer{503, "{}"});
    cloud.release_holds();
    auto polls = [&] { return cloud.requests("GET", "/api/events").size(); };
    ASSERT_TRUE(eventually([&] { return cloud.requests().back().path == "/api/events" && polls() > 0; }));
    const std::size_t before = polls();
    // Real time passes here while the client's clock stands still, so the wait after the 503
    // cannot run out however slow the machine is.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // The answer to the held poll came at once, then the 503: one more at most, then quiet.
    const std::size_t settled = polls();
    EXPECT_LE(settled, before + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(polls(), settled);
    // Exactly the five seconds of the wait; polling must begin again at that moment and not later.
    clock += 5;
    ASSERT_TRUE(eventually([&] { return polls() > settled; }));

    client.reset();
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(count_of(out, "VELK online: the service says go - 1 machine(s)\n"), 1u) << out;
}

TEST_F(online_lobby_test, an_answer_older_than_an_event_that_came_in_meanwhile_leaves_the_event_standing)
{
    // The service answers an address update before another machine joins; its event about the join
    // is taken while that answer is still on its way. The answer is the older news.
    CaptureStdout();
    auto client = signed_in();
    client->host_lobby(false, "rr", "RR", 2, "");
    ASSERT_TRUE(eventually([&] { return !client->lobby_code().empty(); }));
    // Work that follows hosting has to be finished first, so that the answer scripted below goes
    // to a new address update and not to one already under way.
    run_turns(*client);
    const std::string code = client->lobby_code();
    const json alone = *cloud.lobby(code);
    // The last value holds the answer back until release_holds. The body is the lobby with one
    // member, as it was before Bob joined.
    cloud.script("/api/lobby/address", scripted_answer{200, json{{"lobby", alone}}.dump(), {}, 60'000});
    // Counted before the clock moves. Two seconds make the next address update due, and the higher
    // count proves that it has reached the service before the event is queued.
    const std::size_t updates = cloud.requests("POST", "/api/lobby/address").size();
    clock += 2;
    ASSERT_TRUE(cloud.wait_for([&] { return cloud.requests("POST", "/api/lobby/address").size() > updates; }, 5000));

    json joined = alone;
    joined["members"].push_back({{"uid", "u2"}, {"name", "Bob"}, {"publicIp", "5.6.7.8"}, {"publicPort", 6000}});
    cloud.queue_event("u1", json{{"type", "update"}, {"lobby", joined}});
    ASSERT_TRUE(eventually([&] { return client->lobby_members().size() == 2; }));
    // The late answer arrives now and lists one member. Were it applied, Bob would vanish, so the
    // member count must still be 2 after the turns.
    cloud.release_holds();
    run_turns(*client);
    EXPECT_EQ(client->lobby_members().size(), 2u);
    // One address: Bob's public one. He sent no LAN address, and this account's own entry is not
    // counted.
    EXPECT_EQ(client->status(), (online_status{5, "In a lobby. Connecting to 1 address(es)."}));

    // An answer asked for after the last event is applied as ever (the service never heard of Bob).
    clock += 2;
    run_turns(*client);
    EXPECT_EQ(client->lobby_members().size(), 1u);
    client.reset();
    const std::string out = GetCapturedStdout();
    // The line for two machines appears once. The line for one appears twice, after hosting and
    // after the last answer; a third would mean that the late answer was applied.
    EXPECT_EQ(count_of(out, "VELK online: lobby " + code + " has 2 machine(s) of 2\n"), 1u) << out;
    EXPECT_EQ(count_of(out, "VELK online: lobby " + code + " has 1 machine(s) of 2\n"), 2u) << out;
}

TEST_F(online_lobby_test, a_dropped_answer_still_brings_the_callers_own_entry)
{
    // A joiner without the lobby's game says so in its first address update. The host's own update,
    // made just before, reaches the joiner as an event while that answer is on its way, and still
    // lists the joiner as it joined. The service sends the joiner no event about its own change:
    // the dropped answer is the only news of its own entry.
    auto client = signed_in("u2");
    const auto member = [](const std::string& uid, const std::string& name, bool has_game, int rtt) {
        return json{{"uid", uid},  {"name", name}, {"publicIp", uid == "u1" ? "5.6.7.8" : "9.9.9.9"},
                    {"publicPort", 6000}, {"hasGame", has_game}, {"rttMs", rtt}};
    };
    const auto lobby_with = [&](const json& host, const json& joiner) {
        return json{{"id", "L9"},      {"host", "Ann"},   {"hostUid", "u1"}, {"game", "rr"},
                    {"gameName", "RR"}, {"state", "open"}, {"places", 2},     {"portBase", 36000},
                    {"members", json::array({host, joiner})}};
    };
    // In the answer to the join the joiner still has the game. The client learns otherwise only
    // from the answer to its own address update.
    cloud.script("/api/lobby/join",
                 scripted_answer{200, json{{"lobby", lobby_with(member("u1", "Ann", true, 0),
                                                                 member("u2", "Bob", true, 0))}}
                                          .dump()});
    // The answer to the address update: the host as it was before its update, the joiner as it is now.
    cloud.script("/api/lobby/address",
                 scripted_answer{200,
                                 json{{"lobby", lobby_with(member("u1", "Ann", true, 0), member("u2", "Bob", false, 0))}}
                                     .dump(),
                                 {}, 60'000});
    client->join_lobby("L9");
    ASSERT_TRUE(cloud.wait_for([&] { return !cloud.requests("POST", "/api/lobby/address").empty(); }, 5000));
    // No games are installed on this client, so its update says that it does not have "rr".
    EXPECT_EQ(json::parse(cloud.requests("POST", "/api/lobby/address")[0].body)["hasGame"], false);

    const auto polls = [&] { return cloud.requests("GET", "/api/events").size(); };
    // Taken before the event is queued, so that a higher count below means a poll sent after the
    // event was taken.
    const std::size_t polled = polls();
    // The event differs from the held answer in both entries: the host has 40 ms instead of 0, and
    // the joiner still has the game. That shows afterwards which source each entry came from.
    cloud.queue_event("u2", json{{"type", "update"},
                                 {"lobby", lobby_with(member("u1", "Ann", true, 40), member("u2", "Bob", true, 0))}});
    // Gives a copy of the member, or nothing if the uid is not listed, so the checks hold no
    // reference into a list that the client may replace.
    const auto entry = [&](const std::string& uid) {
        for (const lobby_member& each : client->lobby_members())
            if (each.uid == uid) return std::optional<lobby_member>(each);
        return std::optional<lobby_member>();
    };
    ASSERT_TRUE(eventually([&] { return entry("u1") && entry("u1")->rtt_ms == 40; }));
    // The next poll goes out once the event is applied and counted; it is held until the end.
    ASSERT_TRUE(eventually([&] { return polls() > polled; }));
    // The lobby screen redraws when the revision moves: the stored entry moves it.
    const uint64_t revision = client->revision();
    // Lets go only the held answer. The event poll stays held, so no event can bring the joiner's
    // entry in its place.
    cloud.release_answer_holds();
    ASSERT_TRUE(eventually([&] { return client->revision() > revision; }));
    ASSERT_TRUE(entry("u2"));
    EXPECT_FALSE(entry("u2")->has_game);
    run_turns(*client);

    ASSERT_EQ(client->lobby_members().size(), 2u);
    // The host still comes first: taking over the joiner's entry does not reorder the list.
    EXPECT_EQ(client->lobby_members()[0].uid, "u1");
    ASSERT_TRUE(entry("u2"));
    EXPECT_FALSE(entry("u2")->has_game);  // the joiner's own tile: "Does not have this game"
    EXPECT_EQ(entry("u1")->rtt_ms, 40);   // the rest of the answer is older than the event
    EXPECT_EQ(client->lobby_code(), "L9");
}

TEST_F(online_lobby_test, a_401_poll_drops_the_session_and_stopping_ends_a_held_poll_at_once)
{
    auto client = signed_in();
    // The event carries no lobby; its number moves the cursor all the same.
    cloud.queue_event("u1", json{{"seq", 4}, {"type", "update"}});
    ASSERT_TRUE(eventually([&] { return client->events_cursor() == 4; }));
    // Meant for the next poll, since the present one is already held. The event with number 5 ends
    // that one, and the client then asks again and gets the 401.
    cloud.script("/api/events", scripted_answer{401, "{}"});
    cloud.queue_event("u1", json{{"seq", 5}, {"type", "update"}});  // ends the held poll
    ASSERT_TRUE(eventually([&] { return !client->lobby_session_open(); }));
    // The cursor belongs to the session. It goes back to 0 with it, and the first poll of the new
    // session asks from the start, as checked below.
    EXPECT_EQ(client->events_cursor(), 0);
    // Makes the next attempt to open a session due; without moving the clock the client would stay
    // without one.
    clock += 10;
    ASSERT_TRUE(eventually([&] { return client->lobby_session_open(); }));
    ASSERT_TRUE(cloud.wait_for([&] { return cloud.requests("GET", "/api/events").back().query == "since=0"; }, 3000));

    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the poll is held
    const auto start = std::chrono::steady_clock::now();
    // Ending the client has to break off the poll that the service is still holding. Waiting for
    // its answer would exceed the half second allowed here.
    client.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

TEST_F(online_lobby_test, the_friend_list_names_64_of_70_and_sorts_requests_first)
{
    // The fixture's clock, not the system's, because the age of lastSeen is measured against the
    // client's clock.
    const int64_t now = clock.load();
    // These 69 friendships are accepted. The declined one and the one with the bad uid below must
    // not be counted, which the printed "70" at the end confirms.
    for (int i = 0; i < 69; ++i) {  // with the request below: 70 that count
        char other[8];
        std::snprintf(other, sizeof other, "f%02d", i);
        cloud.put_document("friendships/" + friendship_id("u1", other),
                           json{{"members", firestore_string_array({other, "u1"})},
                                {"requesterUid", firestore_string("u1")},
                                {"state", firestore_string("accepted")}});
        cloud.put_document(std::string("profiles/") + other,
                           json{{"displayName", firestore_string(std::string("Friend ") + other)}});
    }
    // Both friends claim to be online, but f00 was last seen 299 seconds ago and f01 300. The
    // claim holds only below 300 seconds, so Zoe is shown online and Yan is not.
    cloud.put_document("profiles/f00", json{{"displayName", firestore_string("Zoe")},
                                            {"online", firestore_boolean(true)},
                                            {"lastSeen", firestore_timestamp(now - 299)}});
    cloud.put_document("profiles/f01", json{{"displayName", firestore_string("Yan")},
                                            {"online", firestore_boolean(true)},
                                            {"lastSeen", firestore_timestamp(now - 300)}});
    // Sorted first in the answer, so inside the 64: a request to answer, a declined one, a bad uid.
    cloud.put_document("friendships/a0_u1", json{{"members", firestore_string_array({"a0", "u1"})},
                                                 {"requesterUid", firestore_string("a0")},
                                                 {"state", firestore_string("pending")}});
    cloud.put_document("friendships/a1_u1", json{{"members", firestore_string_array({"a1", "u1"})},
                                                 {"state", firestore_string("declined")}});
    cloud.put_document("friendships/a2_u1", json{{"members", firestore_string_array({"a/b", "u1"})},
                                                 {"state", firestore_string("accepted")}});
    CaptureStdout();
    auto client = signed_in();
    ASSERT_TRUE(eventually([&] { return client->friends().size() == 64; }));
    const std::vector<friend_record> list = client->friends();
    EXPECT_EQ(list[0].uid, "a0");
    EXPECT_TRUE(list[0].asked_me);
    EXPECT_FALSE(list[0].accepted);
    // Zoe stands before "Friend f02" despite her name, because she is online. Yan falls back among
    // the offline names and so comes after the ones that begin with "Friend".
    EXPECT_EQ(list[1].display_name, "Zoe");
    EXPECT_TRUE(list[1].online);
    EXPECT_EQ(list[2].display_name, "Friend f02");
    EXPECT_FALSE(std::any_of(list.begin(), list.end(), [](const friend_record& r) { return r.display_name == "Yan" && r.online; }));
    // One profile read for each friend shown, so the six beyond the limit cost none. This
    // account's own profile is left out of the count.
    std::size_t profile_reads = 0;
    for (const recorded_request& request : cloud.requests("GET", ""))
        if (request.path.find("/profiles/") != std::string::npos && request.path.find("/profiles/u1") == std::string::npos)
            ++profile_reads;
    EXPECT_EQ(profile_reads, 64u);
    const auto queries = cloud.requests("POST", "documents:runQuery");
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].body,
              R"({"structuredQuery":{"from":[{"collectionId":"friendships"}],"limit":100,"where":{"fieldFilter":)"
              R"({"field":{"fieldPath":"members"},"op":"ARRAY_CONTAINS","value":{"stringValue":"u1"}}}}})");
    // A uid with a slash would point to another document, so it must not turn up in the target of
    // a request.
    for (const recorded_request& request : cloud.requests())
        EXPECT_EQ(request.target.find("a/b"), std::string::npos) << request.target;

    // The lobby list names the accepted friends, the separator encoded.
    client->refresh_lobby_list();
    run_turns(*client);
    const auto lists = cloud.requests("GET", "/api/lobbies");
    ASSERT_FALSE(lists.empty());
    // The uids follow the order of the shown list: f00 first because Zoe is online, then f02. f01
    // is not between them since it sorts as Yan, and a0 is absent because that request is not
    // accepted yet.
    EXPECT_EQ(lists.back().query.rfind("friends=f00%2Cf02%2Cf03%2C", 0), 0u) << lists.back().query;

    // documents() ends with a slash, which is cut off here because the query path appends
    // ":runQuery" directly.
    cloud.script(documents().substr(0, documents().size() - 1) + ":runQuery", scripted_answer{500, "{}"});
    const uint64_t revision = client->revision();
    client->refresh_friends_now();
    // A failed query empties the list instead of keeping the old friends. The revision has to move
    // as well, so that a screen showing them is redrawn.
    ASSERT_TRUE(eventually([&] { return client->friends().empty(); }));
    EXPECT_GT(client->revision(), revision);
    client.reset();
    EXPECT_EQ(count_of(GetCapturedStdout(), "VELK online: showing the first 64 of 70 friends.\n"), 1u);
}

TEST_F(online_lobby_test, asking_a_friend_tells_what_stands_in_the_way)
{
    // Handles are stored in plain lower case. Both "Bob" and "B.O.B" lead to the first one, while
    // the messages repeat the name as it was typed.
    cloud.put_document("handles/bob", json{{"uid", firestore_string("ub")}});
    cloud.put_document("handles/ann", json{{"uid", firestore_string("u1")}});
    // This handle exists, but its uid cannot be used in a path. The answer is the same as for a
    // name that nobody has.
    cloud.put_document("handles/slash", json{{"uid", firestore_string("a/b")}});
    auto client = signed_in();
    struct ask_case {
        const char* state;  // of the friendship document before asking; nullptr: none
        const char* name;
        std::string shown;
    };
    const ask_case cases[] = {
        {"accepted", "Bob", "You are already friends with Bob."},
        {"pending", "B.O.B", "B.O.B has already been asked."},
        {"declined", "Bob", "Bob has said no to that already."},
        {nullptr, "Zed", "Nobody online is called \"Zed\"."},
        {nullptr, "Slash", "Nobody online is called \"Slash\"."},
        {nullptr, "Ann", "That is you."},
    };
    // The first three cases share one friendship document, which is written anew with the next
    // state before each question. The others have no state and are settled before a friendship
    // matters.
    for (const ask_case& c : cases) {
        if (c.state) cloud.put_document("friendships/u1_ub", json{{"state", firestore_string(c.state)}});
        client->ask_friend(c.name);
        run_turns(*client);
        EXPECT_EQ(client->status_text(), c.shown) << c.name;
    }
    // Not even in escaped form is a friendship written for the unusable uid.
    EXPECT_TRUE(cloud.requests("PATCH", "friendships/a%2Fb_u1").empty());
}

TEST_F(online_lobby_test, a_new_friendship_is_created_pending_and_answers_are_patched)
{
    cloud.put_document("handles/bob", json{{"uid", firestore_string("ub")}});
    auto client = signed_in();
    client->ask_friend("Bob");
    run_turns(*client);
    EXPECT_EQ(client->status_text(), "Bob has been asked.");
    // The document is named after the two uids, and the one who asked is noted inside it, since
    // the name does not tell who that was.
    const json made = cloud.document("friendships/u1_ub").value_or(json());
    EXPECT_EQ(made["fields"]["members"], firestore_string_array({"u1", "ub"}));
    EXPECT_EQ(made["fields"]["state"], firestore_string("pending"));
    EXPECT_EQ(made["fields"]["requesterUid"], firestore_string("u1"));
    // Signing in and asking have already caused queries, so only the increase after the two
    // answers is checked.
    const std::size_t queries = cloud.requests("POST", "documents:runQuery").size();

    client->answer_friend_request("ub", true);
    client->answer_friend_request("uc", false);
    run_turns(*client);
    const auto patches = cloud.requests("PATCH", "friendships/u1_uc");
    ASSERT_EQ(patches.size(), 1u);
    // The mask limits the write to these two fields. Without it, the members and the asker would
    // be lost from the document.
    EXPECT_EQ(patches[0].query, "updateMask.fieldPaths=state&updateMask.fieldPaths=respondedAt");
    EXPECT_EQ(cloud.document("friendships/u1_ub").value_or(json())["fields"]["state"], firestore_string("accepted"));
    // Answers taken in one turn refresh the list once; two posts may fall into two turns.
    EXPECT_GE(cloud.requests("POST", "documents:runQuery").size(), queries + 1);
    EXPECT_LE(cloud.requests("POST", "documents:runQuery").size(), queries + 2);
}

TEST_F(online_lobby_test, a_remote_join_command_is_acknowledged_once)
{
    auto client = signed_in();
    auto command = [&](int64_t seq, const char* kind, const char* lobby) {
        // Starts from the fields that the client registered and adds the command to them, so that
        // the document still looks like this machine's own.
        json document = cloud.document("machines/" + std::string(machine_id)).value_or(json())["fields"];
        document["command"] = firestore_map(json{{"seq", firestore_integer(seq)},
                                                 {"kind", firestore_string(kind)},
                                                 {"lobbyId", firestore_string(lobby)}});
        cloud.put_document("machines/" + std::string(machine_id), document);
    };
    auto acks = [&] {
        std::vector<recorded_request> found;
        // Picks out the acknowledgements by their mask, as presence updates are written to the
        // same document.
        for (const recorded_request& request : cloud.requests("PATCH", std::string("machines/") + machine_id))
            if (request.query == "updateMask.fieldPaths=commandAck") found.push_back(request);
        return found;
    };
    command(7, "join", "L7");
    // The client looks at its document at intervals, and 30 seconds make the next look due.
    clock += 30;
    run_turns(*client);
    EXPECT_EQ(client->lobby_code(), "L7");
    ASSERT_EQ(acks().size(), 1u);
    EXPECT_EQ(json::parse(acks()[0].body), (json{{"fields", {{"commandAck", firestore_integer(7)}}}}));
    // The command with number 7 still stands in the document. Seeing it again must neither run it
    // nor acknowledge it a second time.
    clock += 30;
    run_turns(*client);
    EXPECT_EQ(acks().size(), 1u);
    // The number 0 is not above the 7 already dealt with, so the command is passed over: no
    // acknowledgement, and the lobby stays.
    command(0, "leave", "");
    clock += 30;
    run_turns(*client);
    EXPECT_EQ(acks().size(), 1u);
    EXPECT_EQ(client->lobby_code(), "L7");
    command(8, "leave", "");
    clock += 30;
    run_turns(*client);
    EXPECT_EQ(acks().size(), 2u);
    EXPECT_EQ(client->lobby_code(), "");
    EXPECT_EQ(client->registered_machine_name(), "test cabinet");
}

TEST_F(online_lobby_test, registration_backs_off_and_a_used_up_quota_idles_300_seconds)
{
    // Four failures in a row, one for each of the first four attempts; the fifth gets through to
    // the fake document.
    for (int i = 0; i < 4; ++i) cloud.script(machine_document(), scripted_answer{500, "{}"});
    save_account("u1");
    const int64_t start = clock.load();
    CaptureStdout();
    auto client = make_client();
    // A registration writes the whole document and so has no mask. Presence updates go to the same
    // path with one, which tells the two apart.
    auto registrations = [&] {
        std::size_t found = 0;
        for (const recorded_request& request : cloud.requests("PATCH", std::string("machines/") + machine_id))
            if (request.query.empty()) ++found;
        return found;
    };
    ASSERT_TRUE(eventually([&] { return registrations() == 1; }));
    ASSERT_TRUE(eventually([&] {
        return client->status() == online_status{6, "Could not finish registering this machine: HTTP 500"};
    }));
    // The wait doubles from 5 seconds: attempts fall due at 5, then 5 + 10 = 15, 15 + 20 = 35 and
    // 35 + 40 = 75. Each is checked one second early, when the count must not have moved, and
    // again on time.
    const std::pair<int64_t, std::size_t> steps[] = {{4, 1},  {5, 2},  {14, 2}, {15, 3},
                                                     {34, 3}, {35, 4}, {74, 4}, {75, 5}};
    for (const auto& [at, expected] : steps) {
        // Set from the start time and not added up, so that each step stands for a fixed moment.
        clock = start + at;
        run_turns(*client, 2);
        EXPECT_EQ(registrations(), expected) << "at +" << at;
    }
    EXPECT_TRUE(eventually([&] { return client->status_text() == "Signed in."; }));
    const json machine = cloud.document("machines/" + std::string(machine_id)).value_or(json())["fields"];
    EXPECT_EQ(machine["platform"], firestore_string("linux"));
    EXPECT_EQ(machine["readerUids"], firestore_string_array({"u1"}));
    EXPECT_EQ(machine["ownerUid"], firestore_string("u1"));

    const auto presence = cloud.requests("PATCH", std::string("machines/") + machine_id).back();
    // ownerUid, readerUids and commandAck are not in the mask, so a presence update leaves those
    // fields of the registered document alone.
    EXPECT_EQ(presence.query,
              "updateMask.fieldPaths=buildHash&updateMask.fieldPaths=currentLobbyId&updateMask.fieldPaths=games&"
              "updateMask.fieldPaths=gamesHash&updateMask.fieldPaths=hostName&updateMask.fieldPaths=lanIp&"
              "updateMask.fieldPaths=lanPort&updateMask.fieldPaths=lastSeen&updateMask.fieldPaths=natKind&"
              "updateMask.fieldPaths=platform&updateMask.fieldPaths=presence&updateMask.fieldPaths=publicIp&"
              "updateMask.fieldPaths=publicPort&updateMask.fieldPaths=stunAt");

    // A changed games list is due at once; the quota answer silences everything for 300 s. The
    // turn that registered also polls the document: let it end before scripting that path.
    run_turns(*client);
    cloud.script(machine_document(), scripted_answer{429, "{}"});
    const int64_t quota_at = clock.load();
    client->set_installed_games({"rr"});
    ASSERT_TRUE(eventually([&] { return client->status_text() == "VELK online has used up today's free quota."; }));
    // Counted once the quota message is shown, so the request that got the 429 is included and any
    // later one would raise the number.
    const std::size_t sent = sent_except_polls().size();
    for (const int64_t later : {1, 100, 299}) {
        clock = quota_at + later;
        run_turns(*client, 2);
    }
    EXPECT_EQ(sent_except_polls().size(), sent);
    // Silence still held at 299 seconds; at 300 the client sends again. The games list refused
    // with the 429 is not lost and reaches the document now.
    clock = quota_at + 300;
    run_turns(*client, 2);
    EXPECT_GT(sent_except_polls().size(), sent);
    EXPECT_EQ(cloud.document("machines/" + std::string(machine_id)).value_or(json())["fields"]["games"],
              firestore_string_array({"rr"}));
    client.reset();
    EXPECT_NE(GetCapturedStdout().find(std::string("VELK online: this machine is registered as ") + machine_id + "\n"),
              std::string::npos);
}

TEST_F(online_lobby_test, a_lobby_that_appears_in_a_later_list_is_offered_once)
{
    auto list = [](std::vector<std::string> ids) {
        json lobbies = json::array();
        for (const std::string& id : ids) lobbies.push_back(json{{"id", id}, {"host", "Bob"}, {"gameName", "RR"}});
        return scripted_answer{200, json{{"lobbies", lobbies}}.dump()};
    };
    // Signing in uses up the first list and each refresh below takes the next. X1 is there from
    // the beginning and serves as the starting point, so it is not offered.
    cloud.script("/api/lobbies", list({"X1"}));
    cloud.script("/api/lobbies", list({"X1", "X2"}));
    cloud.script("/api/lobbies", list({"X1", "X2"}));
    auto client = signed_in();
    EXPECT_EQ(client->lobby_list().size(), 1u);
    EXPECT_FALSE(client->take_lobby_invitation());
    client->refresh_lobby_list();
    run_turns(*client);
    // Taking the invitation also removes it, so the second call finds nothing.
    const auto invitation = client->take_lobby_invitation();
    ASSERT_TRUE(invitation);
    EXPECT_EQ(invitation->id, "X2");
    EXPECT_EQ(invitation->host, "Bob");
    EXPECT_FALSE(client->take_lobby_invitation());
    client->refresh_lobby_list();
    run_turns(*client);
    // The third list is the same as the second. X2 is known by now and is not offered again.
    EXPECT_FALSE(client->take_lobby_invitation());

    client->host_lobby(false, "rr", "RR", 2, "");
    ASSERT_TRUE(eventually([&] { return !client->lobby_code().empty(); }));
    // X3 is new, but this machine is in a lobby of its own, so nothing is offered. Of the four
    // lobbies sent the client's own is dropped, which leaves three.
    cloud.script("/api/lobbies", list({"X1", "X2", "X3", client->lobby_code()}));
    client->refresh_lobby_list();
    run_turns(*client);
    EXPECT_FALSE(client->take_lobby_invitation());
    EXPECT_EQ(client->lobby_list().size(), 3u);
}

TEST_F(online_lobby_test, signing_out_leaves_the_lobby_quietly_and_forgetting_keeps_it)
{
    auto client = signed_in();
    client->host_lobby(false, "rr", "RR", 2, "");
    ASSERT_TRUE(eventually([&] { return !client->lobby_code().empty(); }));
    run_turns(*client);
    // Gives the sign-out a peer to clear, so that the count of 0 below means something.
    lobby.set_remote_peers({{0x0100007F, 4000}});
    // Counts only calls to the lobby service, as signing out may well write documents elsewhere.
    const auto lobby_calls = [&] {
        std::size_t found = 0;
        for (const recorded_request& request : sent_except_polls()) found += request.path.rfind("/api/", 0) == 0;
        return found;
    };
    const std::size_t before = lobby_calls();
    client->sign_out();
    ASSERT_TRUE(eventually([&] { return client->status_text() == "Signed out."; }));
    // "Quietly" means that no leave call is sent: the lobby is dropped on this side alone. The
    // port base goes too, as it does when leaving.
    EXPECT_EQ(lobby_calls(), before);
    EXPECT_EQ(client->lobby_code(), "");
    EXPECT_EQ(lobby.remote_peer_count(), 0u);
    EXPECT_EQ(client->lobby_port_base(), 0);
}

TEST_F(online_lobby_test, forgetting_keeps_the_lobby_and_a_refused_address_update_drops_it)
{
    auto client = signed_in();
    client->host_lobby(false, "rr", "RR", 2, "");
    ASSERT_TRUE(eventually([&] { return !client->lobby_code().empty(); }));
    // The first address update goes out after hosting without moving the clock; later ones need
    // the two seconds added below.
    ASSERT_TRUE(cloud.wait_for([&] { return !cloud.requests("POST", "/api/lobby/address").empty(); }, 3000));
    const json address = json::parse(cloud.requests("POST", "/api/lobby/address")[0].body);
    EXPECT_EQ(address["hasGame"], false);  // "rr" is not installed
    EXPECT_EQ(address["lanIp"].is_string(), true);
    EXPECT_EQ(address["publicPort"].is_number_integer(), true);

    // A 401 to an address update ends the session just as one to a poll does.
    cloud.script("/api/lobby/address", scripted_answer{401, "{}"});
    clock += 2;
    run_turns(*client);
    EXPECT_FALSE(client->lobby_session_open());
    // Includes the refused update. The new session must not bring further ones, even 100 seconds
    // later, although the client still holds the lobby's code.
    const std::size_t posted = cloud.requests("POST", "/api/lobby/address").size();
    clock += 20;
    ASSERT_TRUE(eventually([&] { return client->lobby_session_open(); }));
    clock += 100;
    run_turns(*client, 2);
    EXPECT_EQ(cloud.requests("POST", "/api/lobby/address").size(), posted);

    client->forget_machine();
    ASSERT_TRUE(eventually([&] { return client->status_text() == "This machine has forgotten everything."; }));
    // Unlike signing out, which clears both the code and the port base, forgetting the machine
    // leaves them as they are.
    EXPECT_FALSE(client->lobby_code().empty());
    EXPECT_EQ(client->lobby_port_base(), 36000);
}

} // namespace
