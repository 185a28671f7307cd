// Two processes in one private network namespace play lockstep over real lobbies.
#include "tests/input/input_test_env.h"
#include "tests/net/lockstep_kit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace lockstep_kit;
using testing::HasSubstr;
using testing::Not;

// The host after its frames: until the guest's goodbye (true) or the bound, still the one to send again what the
// guest lost.
bool await_goodbye(input_controller& c, int bound_ms)
{
    return eventually(
        [&] {
            c.receive_netplay_packets();
            return netplay_peer_lost();
        },
        bound_ms);
}

// The hash of every merged record, frame by frame, when both machines played their scripts throughout.
std::vector<uint64_t> scripted_hashes(uint32_t frames)
{
    const auto bytes = [](const cabinet_input_state& record) {
        netplay_record r;
        std::memcpy(r.data(), &record, r.size());
        return r;
    };
    std::vector<uint64_t> hashes;
    for (uint32_t f = 0; f < frames; ++f) {
        const cabinet_input_state own = f < 3 ? cabinet_input_state{} : scripted(1, f - 3);
        const cabinet_input_state peer = f < 3 ? cabinet_input_state{} : scripted(2, f - 3);
        const netplay_record merged = netplay_merge(bytes(own), bytes(peer), true);
        hashes.push_back(games_hash(merged.data(), merged.size()));
    }
    return hashes;
}

struct played_games {
    std::vector<side_result> hosts, guests;
    std::string host_err, guest_err;
};

// Node 1 here and node 2 in a child play the games in turn. Each guest says goodbye once its host has
// merged its frames, and the host waits for that goodbye.
played_games play_games(std::vector<side_script> hosts, std::vector<side_script> guests,
                        const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    for (std::size_t game = 0; game < hosts.size(); ++game) {
        hosts[game].node = 1;
        hosts[game].merged_mark = folder / ("node1-merged-" + std::to_string(game));
        guests[game].node = 2;
        guests[game].say_goodbye = true;
        guests[game].partner_merged_mark = hosts[game].merged_mark;
    }
    played_games played;
    const pid_t child = start_node2(guests, folder);
    if (child <= 0) {
        played.host_err = "no child";
        return played;
    }
    testing::internal::CaptureStderr();
    for (std::size_t game = 0; game < hosts.size(); ++game) {
        if (game > 0 && !between_games(1, game - 1, folder)) break;
        played.hosts.push_back(run_side(hosts[game], [](input_controller& c) {
            await_goodbye(c, a_minute_ms);
        }));
    }
    played.host_err = testing::internal::GetCapturedStderr();
    played.guests = finish_node2_games(child, folder, guests.size());
    played.guest_err = slurp(folder / "stderr");
    return played;
}

// Both sides ran as children, one game each, in folder/node1 and folder/node2.
played_games finish_both_sides(pid_t host, pid_t guest, const std::filesystem::path& folder)
{
    played_games played;
    played.hosts = finish_node2_games(host, folder / "node1", 1);
    played.guests = finish_node2_games(guest, folder / "node2", 1);
    played.host_err = slurp(folder / "node1" / "stderr");
    played.guest_err = slurp(folder / "node2" / "stderr");
    return played;
}

// Every game played all its frames on both machines, merged the scripted records alike and
// neither lost its partner before the goodbye nor declared a desync.
void expect_played_to_the_end(const played_games& played, const std::vector<std::string>& names, uint32_t frames)
{
    ASSERT_EQ(played.hosts.size(), names.size()) << played.host_err;
    const std::vector<uint64_t> expected = scripted_hashes(frames);
    for (std::size_t game = 0; game < names.size(); ++game) {
        SCOPED_TRACE(names[game]);
        const side_result& host = played.hosts[game];
        const side_result& guest = played.guests[game];
        ASSERT_EQ(host.failure, "") << played.host_err;
        ASSERT_EQ(guest.failure, "") << played.guest_err;
        EXPECT_EQ(host.frames, frames);
        EXPECT_EQ(guest.frames, frames);
        EXPECT_EQ(host.hashes, expected);
        EXPECT_EQ(guest.hashes, expected);
        EXPECT_FALSE(guest.lost);
        EXPECT_FALSE(host.left_game);
        EXPECT_FALSE(guest.left_game);
        EXPECT_EQ(host.desync, 0u);
        EXPECT_EQ(guest.desync, 0u);
    }
    EXPECT_THAT(played.host_err + played.guest_err, Not(HasSubstr("Netplay desync")));
    EXPECT_THAT(played.host_err + played.guest_err, Not(HasSubstr("Netplay: no input for frame")));
    EXPECT_THAT(played.host_err + played.guest_err, Not(HasSubstr("the partner sent nothing")));
}

TEST(NetplayLockstep, SixHundredFramesOverTheLobbyAgreeWhileNode2LosesFocusForAWhile)
{
    isolated_input_env env;
    ENTER_PRIVATE_NETWORK();
    const std::filesystem::path folder = env.folder();
    const std::filesystem::path merged = folder / "node1-merged";
    side_script guest{
        .node = 2, .unfocused_from = 240, .unfocused_to = 360, .say_goodbye = true, .partner_merged_mark = merged};
    const pid_t child = start_node2(guest, folder);
    ASSERT_GT(child, 0);

    testing::internal::CaptureStderr();
    bool lost_on_goodbye = false;
    const side_result host = run_side({.node = 1, .goodbyes_awaited = 3, .merged_mark = merged}, [&](input_controller& c) {
        // The guest says goodbye once it has merged its frames too.
        lost_on_goodbye = await_goodbye(c, 3000);
    });
    const std::string host_err = testing::internal::GetCapturedStderr();
    const side_result other = finish_node2(child, folder);
    const std::string guest_err = slurp(folder / "stderr");

    ASSERT_EQ(host.failure, "");
    ASSERT_EQ(other.failure, "");
    EXPECT_THAT(host_err, HasSubstr("Netplay link: ON (node 1)"));
    EXPECT_THAT(host_err, HasSubstr("VELK player 1 input link over the lobby channel"));
    EXPECT_THAT(guest_err, HasSubstr("Netplay link: ON (node 2)"));
    EXPECT_THAT(guest_err, HasSubstr("VELK player 2 input link over the lobby channel"));
    EXPECT_THAT(host_err + guest_err, Not(HasSubstr("Netplay desync")));
    EXPECT_EQ(host.frames, 600u);
    EXPECT_EQ(other.frames, 600u);
    ASSERT_EQ(host.hashes.size(), 600u);
    EXPECT_EQ(host.hashes, other.hashes);
    EXPECT_EQ(host.desync, 0u);
    EXPECT_EQ(other.desync, 0u);
    EXPECT_FALSE(other.lost);

    // Frame f merges the records both sent at frame f - 3, neutral ones before frame 3; while
    // unfocused, node 2 sent neutral controls.
    const auto bytes = [](const cabinet_input_state& record) {
        netplay_record r;
        std::memcpy(r.data(), &record, r.size());
        return r;
    };
    for (uint32_t f = 0; f < 600; ++f) {
        const bool early = f < 3;
        const bool unfocused = f >= guest.unfocused_from + 3 && f < guest.unfocused_to + 3;
        const cabinet_input_state own = early ? cabinet_input_state{} : scripted(1, f - 3);
        const cabinet_input_state peer = early || unfocused ? cabinet_input_state{} : scripted(2, f - 3);
        const netplay_record merged = netplay_merge(bytes(own), bytes(peer), true);
        EXPECT_EQ(host.hashes[f], games_hash(merged.data(), merged.size())) << f;
    }

    // The goodbye: three leaving packets, the partner lost at once.
    EXPECT_TRUE(lost_on_goodbye);
    EXPECT_EQ(host.leaving_packets, 3);
}

TEST(NetplayLockstep, TwoGamesInOneProcessEachPlayToTheEnd)
{
    // Nothing is emptied between the games but what the link itself does: the first game's goodbyes
    // may still come in after the host has stopped reading, and the second game plays on all the same.
    isolated_input_env env;
    ENTER_PRIVATE_NETWORK();
    const std::filesystem::path folder = env.folder();
    const auto merged = [&](std::size_t game) { return folder / ("node1-merged-" + std::to_string(game)); };
    const side_script guest{.node = 2, .frames = 120, .say_goodbye = true};
    std::vector<side_script> scripts{guest, guest};
    for (std::size_t game = 0; game < 2; ++game) scripts[game].partner_merged_mark = merged(game);
    const pid_t child = start_node2(scripts, folder);
    ASSERT_GT(child, 0);

    testing::internal::CaptureStderr();
    std::vector<side_result> hosts;
    std::vector<bool> lost_on_goodbye;
    for (std::size_t game = 0; game < 2; ++game) {
        if (game > 0 && !between_games(1, game - 1, folder)) break;
        hosts.push_back(run_side({.node = 1, .frames = 120, .merged_mark = merged(game)}, [&](input_controller& c) {
            lost_on_goodbye.push_back(await_goodbye(c, a_minute_ms));
        }));
    }
    const std::string host_err = testing::internal::GetCapturedStderr();
    const std::vector<side_result> guests = finish_node2_games(child, folder, 2);
    const std::string guest_err = slurp(folder / "stderr");

    ASSERT_EQ(hosts.size(), 2u) << host_err;
    for (std::size_t game = 0; game < 2; ++game) {
        SCOPED_TRACE("game " + std::to_string(game + 1));
        ASSERT_EQ(hosts[game].failure, "") << host_err;
        ASSERT_EQ(guests[game].failure, "") << guest_err;
        EXPECT_EQ(hosts[game].frames, 120u);
        EXPECT_EQ(guests[game].frames, 120u);
        EXPECT_EQ(hosts[game].hashes, guests[game].hashes);
        EXPECT_FALSE(guests[game].lost);
        EXPECT_TRUE(lost_on_goodbye[game]);
    }
    EXPECT_THAT(host_err + guest_err, Not(HasSubstr("Netplay desync")));
}

TEST(NetplayLockstep, HostGivesUpAboutASecondAfterItsPartnerIsKilled)
{
    isolated_input_env env;
    ENTER_PRIVATE_NETWORK();
    const std::filesystem::path folder = env.folder();
    const pid_t child = start_node2({.node = 2, .frames = 100000}, folder);
    ASSERT_GT(child, 0);

    double waited = 0;
    double told_waiting = 0;  // what the lockstep says it waited for the partner meanwhile
    int32_t silence_ms = 0;
    testing::internal::CaptureStderr();
    const side_result host = run_side({.node = 1, .frames = 30}, [&](input_controller& c) {
        ::kill(child, SIGKILL);
        const auto killed = clock_type::now();
        const int64_t waiting_before = netplay_partner_wait_ns();
        for (int i = 0; i < 400 && !netplay_peer_lost(); ++i) {
            cabinet_input_state record;
            input_controller::exchange_netplay_inputs(c, record);
        }
        waited = std::chrono::duration<double>(clock_type::now() - killed).count();
        told_waiting = static_cast<double>(netplay_partner_wait_ns() - waiting_before) / 1e9;
        silence_ms = netplay_peer_lost_silence_ms();
    });
    testing::internal::GetCapturedStderr();
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(host.failure, "");
    EXPECT_EQ(host.frames, 30u);
    EXPECT_TRUE(host.lost);
    EXPECT_GT(waited, 0.9);
    EXPECT_LT(waited, 1.6);
    // What the launcher then says of it: silent since its last packet, no goodbye.
    EXPECT_GE(silence_ms, 900);
    EXPECT_LE(silence_ms, waited * 1000 + 500);
    // That second is the lockstep's wait for the partner, which the launcher tells as no stand-still of its own.
    EXPECT_GT(told_waiting, 0.9);
    EXPECT_LE(told_waiting, waited + 0.01);
}

// Whether `child` has ended; it is reaped then.
bool ended(pid_t child)
{
    int status = 0;
    return ::waitpid(child, &status, WNOHANG) == child;
}

TEST(NetplayLockstep, BothMachinesStoppedTogetherForTwoSecondsWhileOneWaitsPlayTheGameToItsEnd)
{
    isolated_input_env env;
    ENTER_PRIVATE_NETWORK();
    const std::filesystem::path folder = env.folder();
    constexpr uint32_t frames = 400;
    const std::filesystem::path merged = folder / "node1-merged";
    const std::filesystem::path reached = folder / "node2-reached";
    const pid_t host = start_side({{.node = 1, .frames = frames, .merged_mark = merged}}, folder / "node1",
                                  [](input_controller& c) {
                                      // Until the guest's goodbye, still the one to send again what it lost.
                                      await_goodbye(c, a_minute_ms);
                                  });
    ASSERT_GT(host, 0);
    const pid_t guest = start_side({{.node = 2,
                                     .frames = frames,
                                     .say_goodbye = true,
                                     .partner_merged_mark = merged,
                                     .mark_frame = 150,
                                     .frame_mark = reached,
                                     .pause_at_mark = std::chrono::milliseconds(600)}},
                                   folder / "node2");
    ASSERT_GT(guest, 0);

    // Node 2 stands still at its mark; node 1 has used up its records 4 frames later and waits for it
    // when both are stopped. (The 150 ms are the scenario, not a wait for a condition.)
    const bool at_mark = eventually([&] { return std::filesystem::exists(reached); }, 2 * a_minute_ms);
    if (at_mark) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        ::kill(host, SIGSTOP);
        ::kill(guest, SIGSTOP);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        // Node 1 goes on first and finds node 2 still stopped: no time of the stop counts as its silence.
        ::kill(host, SIGCONT);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::kill(guest, SIGCONT);
    }
    const played_games played = finish_both_sides(host, guest, folder);
    ASSERT_TRUE(at_mark) << played.guest_err;
    expect_played_to_the_end(played, {"stopped together"}, frames);
    EXPECT_TRUE(played.hosts[0].lost);  // by the goodbye only
}

TEST(NetplayLockstep, AHostStoppedForThreeSecondsWhileItsGameStartsIsNoCabinetThatLeft)
{
    // The lobby chooses the game and both sides watch it for a cabinet that left, as the shell does. The guest
    // has taken the game and waits for the host, whose whole process stands still while it starts its game.
    isolated_input_env env;
    ENTER_PRIVATE_NETWORK();
    const std::filesystem::path folder = env.folder();
    constexpr uint32_t frames = 240;
    const std::filesystem::path merged = folder / "node1-merged";
    const std::filesystem::path guest_started = folder / "node2-started";
    const std::filesystem::path host_starting = folder / "node1-starting";
    const pid_t host = start_side({{.node = 1,
                                    .frames = frames,
                                    .merged_mark = merged,
                                    .lobby_game = true,
                                    .start_mark = host_starting,
                                    .start_after = guest_started,
                                    .start_hold = std::chrono::milliseconds(500)}},
                                  folder / "node1", [](input_controller& c) {
                                      await_goodbye(c, a_minute_ms);
                                  });
    ASSERT_GT(host, 0);
    const pid_t guest = start_side({{.node = 2,
                                     .frames = frames,
                                     .say_goodbye = true,
                                     .partner_merged_mark = merged,
                                     .lobby_game = true,
                                     .start_mark = guest_started}},
                                   folder / "node2");
    ASSERT_GT(guest, 0);

    const bool starting = eventually([&] { return std::filesystem::exists(host_starting); }, 2 * a_minute_ms);
    if (starting) {
        ::kill(host, SIGSTOP);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        ::kill(host, SIGCONT);
    }
    const played_games played = finish_both_sides(host, guest, folder);
    ASSERT_TRUE(starting) << played.host_err;
    expect_played_to_the_end(played, {"a host slow to start"}, frames);
}

TEST(NetplayLockstep, APartnerStoppedForThreeSecondsIsGivenUpAfterAboutASecondAndTheGameSaysWhy)
{
    isolated_input_env env;
    ENTER_PRIVATE_NETWORK();
    const std::filesystem::path folder = env.folder();
    const std::filesystem::path reached = folder / "node2-reached";
    // The steady clock is the machine's: the child's moment of loss compares with this process's stop.
    const std::filesystem::path lost_at = folder / "node1-lost-at";
    const pid_t host = start_side({{.node = 1, .frames = 600, .cabinet_log = true}}, folder / "node1",
                                  [&](input_controller&) {
                                      std::ofstream(lost_at) << clock_type::now().time_since_epoch().count();
                                  });
    ASSERT_GT(host, 0);
    const pid_t guest = start_side({{.node = 2, .frames = 600, .mark_frame = 150, .frame_mark = reached}}, folder / "node2");
    ASSERT_GT(guest, 0);

    const bool at_mark = eventually([&] { return std::filesystem::exists(reached); }, 2 * a_minute_ms);
    clock_type::time_point stopped{};
    bool host_ended = false;
    if (at_mark) {
        ::kill(guest, SIGSTOP);
        stopped = clock_type::now();
        host_ended = eventually([&] { return ended(host); }, 3000);
        std::this_thread::sleep_until(stopped + std::chrono::seconds(3));
        ::kill(guest, SIGCONT);
    }
    const side_result host_result = finish_node2_games(host, folder / "node1", 1)[0];
    finish_node2_games(guest, folder / "node2", 1);
    const std::string host_err = slurp(folder / "node1" / "stderr");
    ASSERT_TRUE(at_mark) << slurp(folder / "node2" / "stderr");
    ASSERT_EQ(host_result.failure, "") << host_err;
    EXPECT_TRUE(host_ended);
    EXPECT_TRUE(host_result.lost);
    EXPECT_GE(host_result.frames, 150u);
    EXPECT_LT(host_result.frames, 600u);
    long long lost_ns = 0;
    std::istringstream(slurp(lost_at)) >> lost_ns;
    const double waited = std::chrono::duration<double>(clock_type::duration(lost_ns) - stopped.time_since_epoch()).count();
    EXPECT_GT(waited, 0.9);
    EXPECT_LT(waited, 2.0);
    const std::string said = "Netplay: the partner sent nothing for frame " + std::to_string(host_result.frames) + " in ";
    EXPECT_THAT(host_err, HasSubstr(said));
    EXPECT_THAT(slurp(cabinet_log_path(1)), HasSubstr(said));
    // And what the wait saw of the partner and of the lobby thread's reads.
    EXPECT_THAT(slurp(cabinet_log_path(1)),
                HasSubstr("Netplay wait for frame " + std::to_string(host_result.frames) + ": "));
}

TEST(NetplayLockstep, OneLostDatagramInEitherDirectionEarlyOrLateLeavesTheGamePlaying)
{
    // The first packet that carries the frame's record is lost; the other side waits for that record.
    struct lost_case {
        const char* name;
        int losing_node;
        uint32_t frame;
    };
    const lost_case cases[] = {
        {"node 1 loses its record of frame 10", 1, 10},
        {"node 2 loses its record of frame 10", 2, 10},
        {"node 1 loses its record of frame 100", 1, 100},
        {"node 2 loses its record of frame 100", 2, 100},
    };
    isolated_input_env env;
    ENTER_PRIVATE_NETWORK();
    constexpr uint32_t frames = 120;
    std::vector<side_script> hosts, guests;
    std::vector<std::string> names;
    for (const lost_case& each : cases) {
        hosts.push_back({.frames = frames});
        guests.push_back({.frames = frames});
        (each.losing_node == 1 ? hosts : guests).back().network = lose_first_record_of(each.frame);
        names.push_back(each.name);
    }
    expect_played_to_the_end(play_games(hosts, guests, env.folder()), names, frames);
}

TEST(NetplayLockstep, SixHundredFramesOverANetworkThatLosesRepeatsAndDelaysDatagramsAgree)
{
    // 2 % of the packets each side sends are lost, 1 % arrive twice and 1 % after the next one.
    isolated_input_env env;
    ENTER_PRIVATE_NETWORK();
    constexpr uint32_t frames = 600;
    const played_games played = play_games({{.frames = frames, .network = unreliable(11, 2, 1, 1)}},
                                           {{.frames = frames, .network = unreliable(29, 2, 1, 1)}}, env.folder());
    expect_played_to_the_end(played, {"2 % lost"}, frames);
    ASSERT_FALSE(played.hosts.empty());
    EXPECT_TRUE(played.hosts[0].lost);  // by the goodbye only
}

TEST(NetplayLockstep, AfterAGameWhosePartnerWasKilledTheNextGamePlaysToItsEnd)
{
    isolated_input_env env;
    ENTER_PRIVATE_NETWORK();
    const std::filesystem::path first_folder = env.folder() / "first";
    std::filesystem::create_directories(first_folder);
    const pid_t killed = start_node2({.node = 2, .frames = 100000}, first_folder);
    ASSERT_GT(killed, 0);
    testing::internal::CaptureStderr();
    const side_result first = run_side({.node = 1, .frames = 30}, [&](input_controller& c) {
        ::kill(killed, SIGKILL);
        for (int i = 0; i < 400 && !netplay_peer_lost(); ++i) {
            cabinet_input_state record;
            input_controller::exchange_netplay_inputs(c, record);
        }
    });
    const std::string first_err = testing::internal::GetCapturedStderr();
    int status = 0;
    ::waitpid(killed, &status, 0);
    ASSERT_EQ(first.failure, "") << first_err;
    ASSERT_TRUE(first.lost);

    // The next game's partner is another process, in the same place.
    constexpr uint32_t frames = 120;
    expect_played_to_the_end(play_games({{.frames = frames}}, {{.frames = frames}}, env.folder() / "second"),
                             {"the game after the lost partner"}, frames);
}

} // namespace
