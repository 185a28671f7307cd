// Two processes in one private network namespace play lockstep over real lobbies.
#include "tests/input/input_test_env.h"
#include "tests/net/lockstep_kit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace lockstep_kit;
using testing::HasSubstr;
using testing::Not;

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
        lost_on_goodbye = eventually(
            [&] {
                c.receive_netplay_packets();
                return netplay_peer_lost();
            },
            3000);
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
            lost_on_goodbye.push_back(eventually(
                [&] {
                    c.receive_netplay_packets();
                    return netplay_peer_lost();
                },
                a_minute_ms));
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
    testing::internal::CaptureStderr();
    const side_result host = run_side({.node = 1, .frames = 30}, [&](input_controller& c) {
        ::kill(child, SIGKILL);
        const auto killed = clock_type::now();
        for (int i = 0; i < 400 && !netplay_peer_lost(); ++i) {
            cabinet_input_state record;
            input_controller::exchange_netplay_inputs(c, record);
        }
        waited = std::chrono::duration<double>(clock_type::now() - killed).count();
    });
    testing::internal::GetCapturedStderr();
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(host.failure, "");
    EXPECT_EQ(host.frames, 30u);
    EXPECT_TRUE(host.lost);
    EXPECT_GT(waited, 0.9);
    EXPECT_LT(waited, 1.6);
}

} // namespace
