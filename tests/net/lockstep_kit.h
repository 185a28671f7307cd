// Two machines playing lockstep over real lobbies, for the lockstep tests and the benchmark:
// each process makes its lobby, they shake hands, each installs the lobby as the netplay channel
// and the exchange as the lobby's receiver (as the shell does), and a harness drives an input
// controller's link every 16.7 ms with scripted controls, holding frames the way the frame loop
// does. Node 2 runs in a child process of the same private network namespace.
#pragma once

#include "input/input_controller.h"
#include "net/games_hash.h"
#include "net/multiplayer_lobby.h"
#include "config/paths.h"
#include "net/netplay_link.h"

#include "tests/net/lobby_test_kit.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace lockstep_kit {

using namespace lobby_kit;
using clock_type = std::chrono::steady_clock;

// What the network does to one packet a side sends.
enum class fate {
    arrives,
    lost,
    repeated,  // arrives twice
    late,      // arrives after the next packet this side sends
};
using network_model = std::function<fate(const netplay_packet&)>;

// Loses the first packet that carries `frame`'s record.
inline network_model lose_first_record_of(uint32_t frame)
{
    auto lost = std::make_shared<bool>(false);
    return [frame, lost](const netplay_packet& packet) {
        if (*lost || packet.leaving || packet.frame != frame) return fate::arrives;
        *lost = true;
        return fate::lost;
    };
}

// Each packet but a goodbye is lost, repeated or late with the given chances (in percent), from `seed`.
inline network_model unreliable(uint32_t seed, int lost_percent, int repeated_percent, int late_percent)
{
    auto random = std::make_shared<std::mt19937>(seed);
    return [=](const netplay_packet& packet) {
        const int roll = static_cast<int>((*random)() % 100);
        if (packet.leaving) return fate::arrives;
        if (roll < lost_percent) return fate::lost;
        if (roll < lost_percent + repeated_percent) return fate::repeated;
        if (roll < lost_percent + repeated_percent + late_percent) return fate::late;
        return fate::arrives;
    };
}

struct side_script {
    int node = 1;
    uint32_t frames = 600;
    // Frames merged through update() with no window focused (the machine's own input blocked).
    uint32_t unfocused_from = 0, unfocused_to = 0;
    bool say_goodbye = false;
    // Leaving packets to wait for once the frames are done: the first already loses the peer, and the
    // lobby thread may hand over the others later.
    int goodbyes_awaited = 0;
    // Made once this side's frames are merged (or its peer is lost); when not empty.
    std::filesystem::path merged_mark{};
    // The partner's merged_mark: the goodbye waits for it (up to a minute), since a goodbye that comes
    // while the partner is still frames behind, starved on a loaded machine, ends its game early.
    std::filesystem::path partner_merged_mark{};
    // Between this side's link and its lobby; empty: every packet arrives.
    network_model network{};
    // Made once this side has merged `mark_frame` frames, when not empty; then this side stands still
    // for `pause_at_mark` (a machine that falls behind for a moment), and its partner waits for it.
    uint32_t mark_frame = 0;
    std::filesystem::path frame_mark{};
    std::chrono::milliseconds pause_at_mark{0};
    // In a child: this side's log lines go to its cabinet log.
    bool cabinet_log = false;
    // The game is the lobby's, as in the shell: node 1 chooses it after the handshake, node 2 takes it; each
    // side ends its game when the lobby says a cabinet left, polled every frame.
    bool lobby_game = false;
    // Made once this side's game is chosen or taken, before its link opens (after `start_after` exists, when
    // that is given); then this side stands still for `start_hold`, a machine slow to load its game.
    std::filesystem::path start_mark{};
    std::filesystem::path start_after{};
    std::chrono::milliseconds start_hold{0};
};

struct side_result {
    std::vector<uint64_t> hashes;
    double exchange_seconds = 0;  // inside the exchange, waits included
    double playing_seconds = 0;   // from the first merged frame to the last
    uint32_t frames = 0;
    bool lost = false;
    uint32_t desync = 0;
    int leaving_packets = 0;
    bool left_game = false;  // the lobby said a cabinet left
    std::string failure;
};

// A different scripted record on each node and frame.
inline cabinet_input_state scripted(int node, uint32_t frame)
{
    cabinet_input_state record;
    record.p1_x = static_cast<uint8_t>(71 + (frame * 7 + node * 13) % 113);
    record.p1_buttons[frame % 8] = (frame / 8 + node) % 3 == 0;
    record.coin1 = node == 2 && frame % 97 == 5;
    record.start1 = node == 1 && frame % 150 == 20;
    record.steering = static_cast<uint16_t>(2048 + (node == 1 ? frame : 0));
    return record;
}

inline std::unique_ptr<multiplayer_lobby> side_lobby(int node)
{
    scoped_env env("VELK_MACHINE_NAME", node == 1 ? "A" : "B");
    auto lobby = std::make_unique<multiplayer_lobby>();
    lobby->set_network_play(true);
    return lobby;
}

// Whether a socket of this network namespace is bound to UDP `port`.
inline bool udp_port_taken(uint16_t port)
{
    std::ifstream table("/proc/self/net/udp");
    std::string line;
    std::getline(table, line);  // the heading
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", unsigned(port));
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local;
        if (fields >> slot >> local && local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0)
            return true;
    }
    return false;
}

// Empty once the two lobbies have found each other and numbered their players, else which step did
// not happen within `timeout_ms` in all.
inline std::string shake_hands(multiplayer_lobby& lobby, int node, int timeout_ms = a_minute_ms)
{
    const auto end = clock_type::now() + std::chrono::milliseconds(timeout_ms);
    const auto left = [&] {
        return static_cast<int>(
            std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(end - clock_type::now()).count()));
    };
    const std::string within = " within " + std::to_string(timeout_ms / 1000) + " s";
    if (node == 1) {
        if (!eventually([&] { return !lobby.peers().empty(); }, left())) return "node 1 heard no lobby" + within;
        lobby.invite_all();
        if (!eventually(
                [&] {
                    const auto peers = lobby.peers();
                    return lobby.player_number() == 1 && !peers.empty() && peers[0].player_number == 2;
                },
                left()))
            return "node 1 and its guest were not numbered 1 and 2" + within;
        return {};
    }
    if (!eventually([&] { return lobby.invitation().has_value(); }, left())) return "node 2 had no invitation" + within;
    lobby.answer_invitation(true);
    if (!eventually([&] { return lobby.player_number() == 2; }, left())) return "node 2 was not numbered 2" + within;
    return {};
}

// One machine: the lobby, the handshake, the link and the frames. `after_frames` runs once the
// scripted frames are merged (or the peer is lost), with the controller still open.
inline side_result run_side(const side_script& script, const std::function<void(input_controller&)>& after_frames = {})
{
    side_result result;
    // Node 1's lobby is the one on the discovery port: node 2 makes its own once that is taken.
    if (script.node == 2 && !eventually([] { return udp_port_taken(lobby_port); }, a_minute_ms)) {
        result.failure = "no lobby took UDP " + std::to_string(lobby_port) + " within 60 s";
        return result;
    }
    auto lobby = side_lobby(script.node);
    if (const std::string why = shake_hands(*lobby, script.node); !why.empty()) {
        result.failure = "no handshake: " + why;
        return result;
    }
    if (script.lobby_game) {
        if (script.node == 1) {
            lobby->choose_game("galaga", 2);
        } else if (!eventually([&] { return lobby->take_launch_game().has_value(); }, a_minute_ms)) {
            result.failure = "node 2 was given no game within 60 s";
            return result;
        }
    }
    if (!script.start_mark.empty()) {
        if (!script.start_after.empty() && !eventually([&] { return std::filesystem::exists(script.start_after); }, a_minute_ms)) {
            result.failure = "the partner did not start within 60 s";
            return result;
        }
        std::ofstream(script.start_mark) << "starting\n";
        std::this_thread::sleep_for(script.start_hold);
    }
    std::atomic<int> leaving{0};
    lobby->set_message_handler([&leaving](const void* bytes, std::size_t length) {
        const auto* b = static_cast<const uint8_t*>(bytes);
        if (length == netplay_packet_size && std::memcmp(b, "WAI2", 4) == 0 && b[18] == 1) ++leaving;
        netplay_queue_packet(bytes, length);
    });
    multiplayer_lobby* channel = lobby.get();
    if (!script.network) {
        netplay_set_channel([channel](const void* bytes, std::size_t length) { return channel->send_data(bytes, length); });
    } else {
        // Only the main thread sends, so the packet held back needs no lock.
        auto held_back = std::make_shared<std::vector<uint8_t>>();
        netplay_set_channel([channel, held_back, &script](const void* bytes, std::size_t length) {
            const auto packet = decode_netplay_packet(static_cast<const uint8_t*>(bytes), length);
            const fate what = packet ? script.network(*packet) : fate::arrives;
            if (what == fate::lost) return 0;
            if (what == fate::late && held_back->empty()) {
                held_back->assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
                return 0;
            }
            const int sent = channel->send_data(bytes, length);
            if (what == fate::repeated) channel->send_data(bytes, length);
            if (!held_back->empty()) {
                channel->send_data(held_back->data(), held_back->size());
                held_back->clear();
            }
            return sent;
        });
    }

    setenv("VELK_INPUT_LINK", "1", 1);
    setenv("VELK_NETPLAY", "1", 1);
    setenv("VELK_CABINET_NODE", std::to_string(script.node).c_str(), 1);
    input_controller controller;
    const bool through_update = script.unfocused_to > script.unfocused_from;
    if (through_update ? !controller.open("galaga") : !controller.open_netplay_link()) {
        result.failure = "link did not open";
        return result;
    }
    netplay_record_frame_hash(0, 0x5EED);  // the same operator data on both machines

    const auto period = std::chrono::nanoseconds(16'700'000);
    auto deadline = clock_type::now();
    const auto give_up = deadline + std::chrono::seconds(30) + std::chrono::milliseconds(17 * script.frames);
    clock_type::time_point first_merge{}, last_merge{};
    while (netplay_frame() < script.frames && !netplay_peer_lost() && clock_type::now() < give_up) {
        if (script.lobby_game && lobby->cabinet_left_game()) {
            result.left_game = true;
            break;
        }
        if (netplay_stalled() || !netplay_peer_connected()) {
            netplay_end_frame();
        } else {
            const uint32_t frame = netplay_frame();
            const auto exchange_start = clock_type::now();
            if (frame >= script.unfocused_from && frame < script.unfocused_to) {
                controller.update();
            } else {
                cabinet_input_state record = scripted(script.node, frame);
                input_controller::exchange_netplay_inputs(controller, record);
            }
            const auto exchange_end = clock_type::now();
            result.exchange_seconds += std::chrono::duration<double>(exchange_end - exchange_start).count();
            if (netplay_frame() > frame) {
                if (result.hashes.empty()) first_merge = exchange_start;
                last_merge = exchange_end;
                const uint64_t hash = games_hash(&controller.state, netplay_record_size);
                result.hashes.push_back(hash);
                // Stands in for the video worker's picture hash of every 60th frame.
                if (netplay_frame() % 60 == 0) netplay_record_frame_hash(netplay_frame(), hash);
                if (!script.frame_mark.empty() && netplay_frame() == script.mark_frame) {
                    std::ofstream(script.frame_mark) << "reached\n";
                    std::this_thread::sleep_for(script.pause_at_mark);
                }
            }
        }
        deadline += period;
        std::this_thread::sleep_until(deadline);
    }
    result.frames = netplay_frame();
    if (!script.merged_mark.empty()) std::ofstream(script.merged_mark) << "merged\n";
    result.playing_seconds = std::chrono::duration<double>(last_merge - first_merge).count();
    result.desync = netplay_desync_frame();
    if (after_frames) after_frames(controller);
    if (script.goodbyes_awaited > 0) eventually([&] { return leaving >= script.goodbyes_awaited; }, 3000);
    if (script.say_goodbye) {
        // A game the lobby ended waits for no partner.
        if (!script.partner_merged_mark.empty() && !result.left_game)
            eventually(
                [&] {
                    // Done here, yet still the one to send again a record the partner waits for.
                    controller.receive_netplay_packets();
                    return std::filesystem::exists(script.partner_merged_mark);
                },
                a_minute_ms);
        netplay_say_goodbye();
    }
    result.lost = netplay_peer_lost();
    result.leaving_packets = leaving;
    controller.close();
    netplay_set_channel({});
    lobby->set_message_handler({});
    return result;
}

// Between two games of one pair: each side marks that it has ended game `game` and waits for the other's
// mark, so that neither meets the other's old lobby; then node 1 makes its new lobby first (run_side).
inline bool between_games(int node, std::size_t game, const std::filesystem::path& folder)
{
    const auto mark = [&](int of) { return folder / ("node" + std::to_string(of) + "-ended-" + std::to_string(game)); };
    std::ofstream(mark(node)) << "ended\n";
    return eventually([&] { return std::filesystem::exists(mark(3 - node)); }, a_minute_ms);
}

inline std::string write_result(const side_result& r)
{
    std::ostringstream out;
    // The failure, which has spaces, on a line of its own.
    out << (r.failure.empty() ? "-" : r.failure) << '\n' << r.frames << ' ' << r.lost << ' ' << r.desync << ' '
        << r.leaving_packets << ' ' << r.left_game << ' ' << r.exchange_seconds << ' ' << r.playing_seconds << ' ' << r.hashes.size();
    for (uint64_t h : r.hashes) out << ' ' << h;
    return out.str();
}

inline side_result read_result(const std::string& text)
{
    side_result r;
    std::istringstream in(text);
    std::size_t count = 0;
    std::getline(in, r.failure);
    in >> r.frames >> r.lost >> r.desync >> r.leaving_packets >> r.left_game >> r.exchange_seconds >> r.playing_seconds >>
        count;
    if (r.failure == "-") r.failure.clear();
    r.hashes.resize(count);
    for (uint64_t& h : r.hashes) in >> h;
    return r;
}

inline std::string slurp(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One side in a child process of this namespace, playing the games in turn; its stderr and the result
// of each game in files of `folder`.
inline pid_t start_side(const std::vector<side_script>& games, const std::filesystem::path& folder,
                        const std::function<void(input_controller&)>& after_frames = {})
{
    std::filesystem::create_directories(folder);
    const pid_t child = ::fork();
    if (child != 0) return child;
    std::freopen((folder / "stderr").c_str(), "w", stderr);
    if (!games.empty() && games[0].cabinet_log) open_cabinet_log(static_cast<uint32_t>(games[0].node));
    for (std::size_t game = 0; game < games.size(); ++game) {
        if (game > 0 && !between_games(games[game].node, game - 1, folder)) break;
        const side_result r = run_side(games[game], after_frames);
        std::ofstream(folder / ("result" + std::to_string(game))) << write_result(r);
    }
    std::fflush(stderr);
    ::_exit(0);
}

inline pid_t start_node2(const std::vector<side_script>& games, const std::filesystem::path& folder)
{
    return start_side(games, folder);
}

inline pid_t start_node2(const side_script& script, const std::filesystem::path& folder)
{
    return start_node2(std::vector<side_script>{script}, folder);
}

// Waits for the child; then the results of its games, in order.
inline std::vector<side_result> finish_node2_games(pid_t child, const std::filesystem::path& folder, std::size_t games)
{
    int status = 0;
    ::waitpid(child, &status, 0);
    std::vector<side_result> results;
    for (std::size_t game = 0; game < games; ++game) {
        const std::string text = slurp(folder / ("result" + std::to_string(game)));
        side_result r = read_result(text);
        if (text.empty()) r.failure = "no result";
        results.push_back(std::move(r));
    }
    return results;
}

inline side_result finish_node2(pid_t child, const std::filesystem::path& folder)
{
    return finish_node2_games(child, folder, 1)[0];
}

} // namespace lockstep_kit
