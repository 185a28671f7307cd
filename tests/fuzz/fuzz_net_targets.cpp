// The parsers of what other hosts send: the LAN lobby's datagrams, STUN answers, netplay packets,
// the video link's frames, the System 22 cabinet link's frames, the online services' answers and the
// link-settings index and files.
// Each goes in where the receiver takes it; sockets, when there are any, are on 127.0.0.x only.
#include "tests/fuzz/fuzz_targets.h"

#include "boards/system22/c139_link.h"
#include "boards/system22/system22_bus.h"
#include "input/input_controller.h"
#include "launcher/link_settings.h"
#include "net/firestore_values.h"
#include "net/multiplayer_lobby.h"
#include "net/netplay_link.h"
#include "net/network_video_link.h"
#include "net/online_link.h"
#include "net/online_lobby.h"
#include "net/secret_store.h"
#include "net/stun.h"
#include "net/udp_socket.h"
#include "tests/fuzz/fuzz_sets.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

using fuzz_sets::bytes;
using fuzz_sets::input;
using nlohmann::json;

namespace {

uint32_t address_of(const char* text) { return *net::parse_ipv4(text); }

// The fuzzer's bytes after a tag and version, so the input spends them past the kind check.
bytes tagged_datagram(const char* tag, uint8_t version, std::size_t size, input& in)
{
    bytes out = in.take(size);
    out.resize(size, 0);
    if (size >= 5) {
        std::memcpy(out.data(), tag, 4);
        out[4] = version;
    }
    return out;
}

}  // namespace

int fuzz_lan_lobby_datagram(const uint8_t* data, std::size_t size)
{
    // Where datagrams come from: the two seeded remote peers, another port of the first one's
    // address, and a machine on the LAN that nobody seeded.
    static const uint32_t remote_a = net::loopback_address();
    static const uint32_t remote_b = address_of("10.1.2.3");
    static const uint32_t stranger = address_of("192.168.7.9");
    const std::pair<uint32_t, uint16_t> sources[4] = {
        {remote_a, 40001}, {remote_b, 40002}, {remote_a, 40003}, {stranger, lobby_port}};

    input in(data, size);
    const uint8_t setup = in.byte();
    lobby_console console;
    console.line_count = [] { return uint32_t(100); };
    multiplayer_lobby lobby(multiplayer_lobby::without_thread, console);
    lobby.set_remote_peers({sources[0], sources[1]});
    lobby.set_network_play(setup & 1);
    lobby.set_ready(static_cast<uint8_t>((setup >> 1) % 3));
    if (setup & 8)
        lobby.answer_invitation(setup & 16);
    if (setup & 32)
        lobby.invite(in.number(4));  // hosting, with one invited id
    // The netplay queue is the handler while a game runs.
    lobby.set_message_handler([](const void* payload, std::size_t length) { netplay_queue_packet(payload, length); });

    static constexpr std::size_t sizes[] = {116, 800, 536, 32, 288};
    static constexpr uint8_t versions[] = {5, 2, 3, 2, 3};
    static constexpr const char* tags[] = {"WAL1", "WAL2", "WAL3", "WAL4", "WAL5"};
    static constexpr std::size_t token_at[] = {108, 24, 16, 24, 24};
    for (int datagrams = 0; datagrams < 32 && !in.empty(); ++datagrams) {
        // Bits 0-1 the source, 2-4 the kind, 5 an announce made for this lobby (its id, which no input can know,
        // written in; with bit 7 a probe), 6 the lobby's token for the sender at that source carried back (which no
        // input can know either), so that the proof, invitation, place and token rules are reached.
        const uint8_t how = in.byte();
        const auto& [address, port] = sources[how & 3];
        const int kind = (how >> 2) & 7;
        // Between datagrams, what the screens and the shell do: allow or deny what is shown, leave, a game that
        // could not start, a choice.
        if (kind == 7) {
            switch (in.byte() % 5) {
            case 0: lobby.answer_invitation(true); break;
            case 1: lobby.answer_invitation(false, in.number(4)); break;
            case 2: lobby.reset_session(); break;
            case 3:
                lobby.report_start_failure(
                    std::string(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 300)));
                break;
            default: lobby.choose_game("ridgerac", 2); break;
            }
            continue;
        }
        bytes datagram = kind < 5 ? tagged_datagram(tags[kind], versions[kind], sizes[kind], in)
                                  : in.take(in.number(2) % 800);
        if (kind == 0 && (how & 0x20)) {
            datagram[30] = how & 0x80 ? 2 : 1;
            for (int i = 0; i < 8; ++i) datagram[92 + i] = static_cast<uint8_t>(lobby.peer_id() >> (8 * i));
        }
        if (kind < 5 && (how & 0x40)) {
            uint64_t sender = 0;
            for (int i = 0; i < 8; ++i) sender |= uint64_t(datagram[8 + i]) << (8 * i);
            const uint64_t token = lobby.token_for(sender, address, port);
            for (int i = 0; i < 8; ++i) datagram[token_at[kind] + i] = static_cast<uint8_t>(token >> (8 * i));
        }
        lobby.receive(datagram.data(), datagram.size(), address, port);
    }
    // What the shell and the screens read back.
    for (const lobby_peer& peer : lobby.peers())
        (void)lobby.peer_log_lines(peer.id);
    (void)lobby.invitation();
    (void)lobby.take_launch_game();
    (void)lobby.take_left_out();
    (void)lobby.game_start_failure();
    (void)lobby.cabinet_left_game();
    (void)lobby.session_port_base();
    netplay_take_packets();
    return 0;
}

int fuzz_stun_response(const uint8_t* data, std::size_t size)
{
    // The lobby's pending request; the seeds answer it.
    static constexpr stun_transaction_id id = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                                               0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C};
    if (is_stun_message(data, size))
        (void)parse_stun_binding_response(data, size, id);
    return 0;
}

int fuzz_netplay_packet(const uint8_t* data, std::size_t size)
{
    input in(data, size);
    const uint8_t setup = in.byte();
    setenv("VELK_INPUT_LINK", "1", 1);
    setenv("VELK_CABINET_NODE", setup & 1 ? "2" : "1", 1);
    setenv("VELK_NETPLAY", setup & 2 ? "1" : "0", 1);
    setenv("VELK_TWO_PLAYER", setup & 4 ? "1" : "0", 1);
    netplay_take_packets();
    netplay_set_channel([](const void*, std::size_t) { return 1; });
    {
        input_controller controller;
        if (controller.open_netplay_link()) {
            for (int packets = 0; packets < 32 && !in.empty(); ++packets) {
                const uint8_t how = in.byte();
                bytes packet;
                if (how & 1) {
                    packet = tagged_datagram("WAI2", 1, netplay_packet_size, in);
                    packet[6] = static_cast<uint8_t>(netplay_record_size);
                    packet[7] = 0;
                } else {
                    packet = in.take(in.number(1));
                }
                // What the lobby's handler does with a data datagram's payload.
                netplay_queue_packet(packet.data(), packet.size());
                if (how & 2)
                    controller.receive_netplay_packets();
            }
            controller.receive_netplay_packets();
        }
    }
    netplay_set_channel({});
    netplay_take_packets();
    netplay_set_peer_lost(false);
    netplay_set_active_player(0);
    netplay_set_enabled(false);
    for (const char* name : {"VELK_INPUT_LINK", "VELK_CABINET_NODE", "VELK_NETPLAY", "VELK_TWO_PLAYER"})
        unsetenv(name);
    return 0;
}

int fuzz_video_frame(const uint8_t* data, std::size_t size)
{
    // The bytes are the display's TCP stream: header, payload, header, ... as it reads them.
    std::vector<uint8_t> reference;
    std::size_t at = 0;
    while (size - at >= video_frame_header_size) {
        const uint8_t* head = data + at;
        at += video_frame_header_size;
        const std::size_t payload_size =
            std::size_t(head[32]) | std::size_t(head[33]) << 8 | std::size_t(head[34]) << 16 | std::size_t(head[35]) << 24;
        if (payload_size > size - at)
            break;  // the stream ends before the payload does
        const std::vector<uint8_t> payload(data + at, data + at + payload_size);
        at += payload_size;
        video_link_frame frame;
        if (!decode_video_frame(head, payload, reference, frame))
            break;
    }
    return 0;
}

int fuzz_c139_link_frame(const uint8_t* data, std::size_t size)
{
    // Two scripted cabinets on 127.0.0.1 and 127.0.0.2; the link sends its own frames to the first.
    struct cabinets {
        int fd[2];
        uint16_t link_port = 0;
        std::unique_ptr<system22_bus> bus = std::make_unique<system22_bus>();
        cabinets()
        {
            const uint32_t at[2] = {net::loopback_address(), address_of("127.0.0.2")};
            for (int i = 0; i < 2; ++i) {
                fd[i] = net::open_udp_socket();
                if (fd[i] == net::invalid_socket || !net::set_nonblocking(fd[i]) || !net::bind_ipv4(fd[i], at[i], 0))
                    std::abort();
            }
            // A free port for the link, found once.
            const int probe = net::open_udp_socket();
            if (!net::bind_ipv4(probe, net::loopback_address(), 0))
                std::abort();
            link_port = net::bound_port(probe);
            net::close_socket(probe);
        }
    };
    static const cabinets peers;
    input in(data, size);
    const uint8_t setup = in.byte();
    const std::map<std::string, std::string> variables{
        {"SYSTEM22_C139_LOCAL_PORT", std::to_string(peers.link_port)},
        {"SYSTEM22_C139_PEER_PORT", std::to_string(net::bound_port(peers.fd[0]))}};
    const c139_link::env_lookup lookup = [&variables](const char* name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    system22_bus& bus = *peers.bus;
    {
        c139_link link;
        if (!link.open(bus, lookup, static_cast<uint8_t>(1 + (setup & 1))))
            return 0;
        for (int datagrams = 0; datagrams < 32 && !in.empty(); ++datagrams) {
            const uint8_t how = in.byte();
            bytes frame;
            if (how & 2) {
                // A well-formed header, so the input spends its bytes on the words and the flags.
                const std::size_t count = in.number(2) % (c139_link::max_words + 2);
                frame = tagged_datagram("WAR2", 1, c139_link::header_size + 2 * count, in);
                frame[5] = in.byte() % 3;
                frame[12] = static_cast<uint8_t>(count);
                frame[13] = static_cast<uint8_t>(count >> 8);
                if (how & 4)
                    frame.resize(frame.size() - std::min<std::size_t>(frame.size(), 1 + in.byte() % 4));
            } else {
                frame = in.take(in.number(2) % (c139_link::receive_capacity + 2));
            }
            net::send_datagram(peers.fd[(how >> 3) & 1], frame.data(), frame.size(), net::loopback_address(),
                               peers.link_port);
            if (!(how & 16))
                link.exchange(bus);
        }
        link.exchange(bus);
    }
    // What the link sent to the first cabinet; nothing reads it.
    uint8_t drain[c139_link::receive_capacity];
    uint32_t address = 0;
    uint16_t port = 0;
    while (net::receive_datagram(peers.fd[0], drain, sizeof drain, address, port) >= 0) {
    }
    return 0;
}

int fuzz_lobby_service_answer(const uint8_t* data, std::size_t size)
{
    // Without a project key the client starts no thread and asks nothing of the network.
    static const bool unconfigured = [] {
        unsetenv("VELK_FIREBASE_KEY");
        return true;
    }();
    (void)unconfigured;
    const json reply = parse_json_body(std::string_view(reinterpret_cast<const char*>(data), size));
    multiplayer_lobby lobby(multiplayer_lobby::without_thread);
    online_link client(lobby, [] { return int64_t(1'800'000'000); }, nullptr);
    if (!reply.is_object())
        return 0;
    // The session's answer.
    (void)json_string_member(reply, "session");
    (void)json_string_member(reply, "uid");
    (void)json_string_member(reply, "error");
    // The lobby list.
    if (auto listed = reply.find("lobbies"); listed != reply.end() && listed->is_array()) {
        std::vector<std::string> ids;
        for (const json& entry : *listed)
            ids.push_back(decode_lobby_summary(entry).id);
        std::set<std::string> seen;
        (void)add_new_names(ids, seen, true);
    }
    // A created or joined lobby.
    if (auto created = reply.find("lobby"); created != reply.end() && created->is_object())
        client.apply_lobby(*created, false);
    // The event stream.
    if (auto events = reply.find("events"); events != reply.end() && events->is_array()) {
        for (const json& event : *events) {
            if (!event.is_object())
                continue;
            (void)json_number_member(event, "seq");
            const std::string type = json_string_member(event, "type");
            if (type == "ended") {
                client.end_current_lobby();
                continue;
            }
            if (auto shown = event.find("lobby"); shown != event.end() && shown->is_object())
                client.apply_lobby(*shown, type == "go");
        }
    }
    (void)client.lobby_members();
    (void)client.peer_address();
    (void)client.lobby_port_base();
    return 0;
}

namespace {

// Every reader a document's field goes through somewhere.
void read_fields(const json& document)
{
    auto fields = document.find("fields");
    if (fields == document.end() || !fields->is_object())
        return;
    for (const auto& [name, unused] : fields->items()) {
        (void)unused;
        const json value = document_field(document, name);
        (void)read_firestore_string(value, "");
        (void)read_firestore_number(value, 0);
        (void)read_firestore_timestamp(value, 0);
        (void)read_firestore_string_array(value);
        // A map value holds its fields the way a document does.
        if (value.is_object() && value.contains("mapValue") && value["mapValue"].is_object()) {
            const json& map = value["mapValue"];
            auto inner = map.find("fields");
            if (inner != map.end() && inner->is_object())
                for (const auto& [field, also_unused] : inner->items()) {
                    (void)also_unused;
                    (void)read_firestore_number(document_field(map, field), 0);
                    (void)read_firestore_string(document_field(map, field), "");
                }
        }
    }
}

}  // namespace

int fuzz_firestore_answer(const uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // A document, or the account service's plain answer.
    const json document = parse_json_object(text);
    read_fields(document);
    for (const auto& [member, unused] : document.items()) {
        (void)unused;
        (void)json_string_member(document, member);
    }
    // A query's answer: an array of results, each holding a document.
    const json results = parse_json_body(text);
    if (results.is_array())
        for (const json& element : results) {
            if (!element.is_object())
                continue;
            auto found = element.find("document");
            if (found != element.end() && found->is_object())
                read_fields(*found);
        }
    return 0;
}

// The website's link-settings index and the files it names. The input up to its first zero byte is the
// index; the rest answers the file requests in turn: a status byte, two length bytes, the body (a body
// longer than the input's rest is filled out, so the size bound is reached).
int fuzz_link_settings_index(const uint8_t* data, std::size_t size)
{
    const std::filesystem::path folder = fuzz_scratch::folder() / "link";
    const std::filesystem::path nvram = folder / "nvram";
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(nvram);
    const uint8_t* end = std::find(data, data + size, uint8_t{0});
    const std::string body(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(end));
    input answers(end + (end != data + size), size - static_cast<std::size_t>(end - data) - (end != data + size));
    const link_settings_index index = read_link_settings_index(body);
    if (index.entries.size() > link_settings_entry_bound)
        std::abort();
    const link_settings_counts counts = install_link_settings(index, nvram, [&](const std::string&) {
        http_response answer;
        const uint8_t status = answers.byte();
        answer.status = status % 4 == 0 ? 404 : status % 4 == 1 ? 0 : 200;
        const std::size_t length = answers.number(2) * (status & 0x80 ? 1 : 64);
        const bytes given = answers.take(length);
        answer.body.assign(given.begin(), given.end());
        answer.body.resize(length, 'x');
        answer.cut_off = answer.body.size() > link_settings_file_bound && (status & 0x40);
        return answer;
    });
    // Every entry is counted once; nothing lands outside the folder, nor beyond either bound.
    if (counts.installed + counts.left_alone + counts.not_written != index.entries.size() ||
        counts.not_fetched != index.beyond_bound)
        std::abort();
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(nvram))
        if (entry.is_regular_file() && (++files > link_settings_entry_bound || entry.file_size() > link_settings_file_bound))
            std::abort();
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path() != nvram)
            std::abort();
    return 0;
}
