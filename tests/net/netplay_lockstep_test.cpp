// Two processes in one private network namespace play lockstep over real lobbies: each makes its
// lobby, they shake hands, each installs the lobby as the netplay channel and the exchange as the
// lobby's receiver (as the shell does), and a harness drives an input controller's link every
// 16.7 ms with scripted controls, holding frames the way the frame loop does.
#include "input/input_controller.h"
#include "net/games_hash.h"
#include "net/multiplayer_lobby.h"
#include "net/netplay_link.h"
#include "tests/input/input_test_env.h"

#include "lobby_test_kit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace lobby_kit;
using testing::HasSubstr;
using testing::Not;
using clock_type = std::chrono::steady_clock;

struct side_script {
    int node = 1;
    uint32_t frames = 600;
    // Frames merged through update() with no window focused (the machine's own input blocked).
    uint32_t unfocused_from = 0, unfocused_to = 0;
    bool say_goodbye = false;
};

struct side_result {
    std::vector<uint64_t> hashes;
    uint32_t frames = 0;
    bool lost = false;
    uint32_t desync = 0;
    int leaving_packets = 0;
    std::string failure;
};

// A different scripted record on each node and frame.
cabinet_input_state scripted(int node, uint32_t frame)
{
    cabinet_input_state record;
    record.p1_x = static_cast<uint8_t>(71 + (frame * 7 + node * 13) % 113);
    record.p1_buttons[frame % 8] = (frame / 8 + node) % 3 == 0;
    record.coin1 = node == 2 && frame % 97 == 5;
    record.start1 = node == 1 && frame % 150 == 20;
    record.steering = static_cast<uint16_t>(2048 + (node == 1 ? frame : 0));
    return record;
}

std::unique_ptr<multiplayer_lobby> side_lobby(int node)
{
    scoped_env env("VELK_MACHINE_NAME", node == 1 ? "A" : "B");
    auto lobby = std::make_unique<multiplayer_lobby>();
    lobby->set_network_play(true);
    return lobby;
}

bool shake_hands(multiplayer_lobby& lobby, int node)
{
    if (node == 1) {
        if (!eventually([&] { return !lobby.peers().empty(); }, 3000)) return false;
        lobby.invite_all();
        return eventually(
            [&] {
                const auto peers = lobby.peers();
                return lobby.player_number() == 1 && !peers.empty() && peers[0].player_number == 2;
            },
            3000);
    }
    if (!eventually([&] { return lobby.invitation().has_value(); }, 3000)) return false;
    lobby.answer_invitation(true);
    return eventually([&] { return lobby.player_number() == 2; }, 3000);
}

// One machine: the lobby, the handshake, the link and the frames. `after_frames` runs once the
// scripted frames are merged (or the peer is lost), with the controller still open.
side_result run_side(const side_script& script, const std::function<void(input_controller&)>& after_frames = {})
{
    side_result result;
    auto lobby = side_lobby(script.node);
    if (!shake_hands(*lobby, script.node)) {
        result.failure = "no handshake";
        return result;
    }
    std::atomic<int> leaving{0};
    lobby->set_message_handler([&leaving](const void* bytes, std::size_t length) {
        const auto* b = static_cast<const uint8_t*>(bytes);
        if (length == netplay_packet_size && std::memcmp(b, "WAI2", 4) == 0 && b[18] == 1) ++leaving;
        netplay_queue_packet(bytes, length);
    });
    multiplayer_lobby* channel = lobby.get();
    netplay_set_channel([channel](const void* bytes, std::size_t length) { return channel->send_data(bytes, length); });

    setenv("VELK_INPUT_LINK", "1", 1);
    setenv("VELK_NETPLAY", "1", 1);
    setenv("VELK_CABINET_NODE", std::to_string(script.node).c_str(), 1);
    input_controller controller;
    const bool through_update = script.unfocused_to > script.unfocused_from;
    if (through_update ? !controller.open("galaga") : !controller.open_netplay_link()) {
        result.failure = "link did not open";
        return result;
    }

    const auto period = std::chrono::nanoseconds(16'700'000);
    auto deadline = clock_type::now();
    const auto give_up = deadline + std::chrono::seconds(30);
    while (netplay_frame() < script.frames && !netplay_peer_lost() && clock_type::now() < give_up) {
        if (netplay_stalled() || !netplay_peer_connected()) {
            netplay_end_frame();
        } else {
            const uint32_t frame = netplay_frame();
            if (frame >= script.unfocused_from && frame < script.unfocused_to) {
                controller.update();
            } else {
                cabinet_input_state record = scripted(script.node, frame);
                input_controller::exchange_netplay_inputs(controller, record);
            }
            if (netplay_frame() > frame)
                result.hashes.push_back(games_hash(&controller.state, netplay_record_size));
        }
        deadline += period;
        std::this_thread::sleep_until(deadline);
    }
    result.frames = netplay_frame();
    result.desync = netplay_desync_frame();
    if (after_frames) after_frames(controller);
    if (script.say_goodbye) netplay_say_goodbye();
    result.lost = netplay_peer_lost();
    result.leaving_packets = leaving;
    controller.close();
    netplay_set_channel({});
    lobby->set_message_handler({});
    return result;
}

std::string write_result(const side_result& r)
{
    std::ostringstream out;
    out << (r.failure.empty() ? "-" : r.failure) << ' ' << r.frames << ' ' << r.lost << ' ' << r.desync << ' '
        << r.leaving_packets << ' ' << r.hashes.size();
    for (uint64_t h : r.hashes) out << ' ' << h;
    return out.str();
}

side_result read_result(const std::string& text)
{
    side_result r;
    std::istringstream in(text);
    std::size_t count = 0;
    in >> r.failure >> r.frames >> r.lost >> r.desync >> r.leaving_packets >> count;
    if (r.failure == "-") r.failure.clear();
    r.hashes.resize(count);
    for (uint64_t& h : r.hashes) in >> h;
    return r;
}

std::string slurp(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Node 2 in a child process of this namespace, its stderr and result in files of `folder`.
pid_t start_node2(const side_script& script, const std::filesystem::path& folder)
{
    const pid_t child = ::fork();
    if (child != 0) return child;
    std::freopen((folder / "stderr").c_str(), "w", stderr);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // node 1's lobby binds 35109 first
    const side_result r = run_side(script);
    std::ofstream(folder / "result") << write_result(r);
    std::fflush(stderr);
    ::_exit(0);
}

side_result finish_node2(pid_t child, const std::filesystem::path& folder)
{
    int status = 0;
    ::waitpid(child, &status, 0);
    return read_result(slurp(folder / "result"));
}

TEST(NetplayLockstep, SixHundredFramesOverTheLobbyAgreeWhileNode2LosesFocusForAWhile)
{
    isolated_input_env env;
    ENTER_PRIVATE_NETWORK();
    const std::filesystem::path folder = env.folder();
    side_script guest{.node = 2, .unfocused_from = 240, .unfocused_to = 360, .say_goodbye = true};
    const pid_t child = start_node2(guest, folder);
    ASSERT_GT(child, 0);

    testing::internal::CaptureStderr();
    bool lost_on_goodbye = false;
    const side_result host = run_side({.node = 1}, [&](input_controller& c) {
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

    // Frames 0 to 2 merge two neutral records; the unfocused frames carry node 2's neutral stick.
    const netplay_record neutral_merge = netplay_merge(
        [] { netplay_record r; std::memcpy(r.data(), &neutral_cabinet_input_state, r.size()); return r; }(),
        [] { netplay_record r; std::memcpy(r.data(), &neutral_cabinet_input_state, r.size()); return r; }(), true);
    const uint64_t neutral_hash = games_hash(neutral_merge.data(), neutral_merge.size());
    for (int f = 0; f < 3; ++f) EXPECT_EQ(host.hashes[f], neutral_hash) << f;
    EXPECT_NE(host.hashes[3], neutral_hash);

    // The goodbye: three leaving packets, the partner lost at once.
    EXPECT_TRUE(lost_on_goodbye);
    EXPECT_EQ(host.leaving_packets, 3);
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
