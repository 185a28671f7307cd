/*
 * Streams pictures from one machine to another over TCP, as zlib-compressed frames that are either
 * whole or XORed with the last one sent. The environment picks role and port, and one background
 * thread then serves the stream (role 1) or receives it (role 2). submit_frame and take_frame
 * exchange pictures with that thread through single slots under a mutex, so a slow side skips
 * pictures instead of building up a backlog. Both ends keep a reference picture that has to stay
 * identical; a failed send or decode therefore closes the connection, and the next one begins with
 * a whole picture.
 */
#include "net/network_video_link.h"

#include "net/netplay_link.h"
#include "net/tcp_socket.h"
#include "net/udp_socket.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

// Gives 0 for a variable that is missing, empty or does not start with a number; text after the
// digits is ignored, so "12ab" gives 12.
long env_number(const char* name)
{
    const char* text = std::getenv(name);
    if (!text || !*text)
        return 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end != text ? value : 0;
}

void put_u32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t get_u32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Eight bytes at a time: a picture is a megabyte or more.
void xor_into(uint8_t* bytes, const uint8_t* other, std::size_t size)
{
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t a, b;
        // memcpy keeps the eight-byte access valid at any alignment.
        std::memcpy(&a, bytes + i, 8);
        std::memcpy(&b, other + i, 8);
        a ^= b;
        std::memcpy(bytes + i, &a, 8);
    }
    // The last size % 8 bytes: 20 bytes take two rounds above and four here.
    for (; i < size; ++i) bytes[i] ^= other[i];
}

// Inflates the whole stream into `raw` bytes: a delta a slice at a time, each slice XORed into
// `reference` while it is still in the cache, a whole picture straight into `reference`.
bool inflate_into_reference(const std::vector<uint8_t>& payload, std::size_t raw, bool delta,
                            std::vector<uint8_t>& reference)
{
    // The caller must have sized `reference` to at least `raw` bytes. A failure can leave it
    // partly changed.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    stream.next_in = const_cast<Bytef*>(payload.data());
    stream.avail_in = static_cast<uInt>(payload.size());
    std::array<uint8_t, 32 * 1024> slice;
    std::size_t at = 0;
    int result = Z_OK;
    while (result == Z_OK) {
        // With raw = 100000, a delta that fills each slice gets room for 32768, 32768, 32768 and
        // then 1696 bytes.
        const std::size_t room = delta ? std::min(slice.size(), raw - at) : raw - at;
        uint8_t* target = delta ? slice.data() : reference.data() + at;
        stream.next_out = target;
        stream.avail_out = static_cast<uInt>(room);
        // With no room left, only the end of the stream may follow; more data is a Z_BUF_ERROR.
        result = inflate(&stream, Z_NO_FLUSH);
        const std::size_t made = room - stream.avail_out;
        if (delta)
            xor_into(reference.data() + at, slice.data(), made);
        at += made;
    }
    inflateEnd(&stream);
    // Both tests are needed: a stream can end with too few bytes, or fill the picture without its
    // own end arriving.
    return result == Z_STREAM_END && at == raw;
}

bool side_ok(uint64_t side) { return side >= 1 && side <= video_link_max_side; }

// What the receiver would refuse is not worth sending.
bool sendable(const video_link_frame& frame)
{
    if (frame.width < 1 || frame.height < 1 || !side_ok(uint64_t(frame.width)) || !side_ok(uint64_t(frame.height)))
        return false;
    // The 64-bit factors keep the product from overflowing; 640 x 480 needs exactly 1228800 bytes.
    return frame.rgba.size() == uint64_t(frame.width) * uint64_t(frame.height) * 4;
}

struct video_frame_header {
    uint32_t magic = 0, sequence = 0, width = 0, height = 0, display_width = 0, display_height = 0, flags = 0,
             raw_size = 0, compressed_size = 0;
};

void write_header(uint8_t* out, const video_frame_header& h)
{
    // This is the order on the wire, 9 x 4 = 36 bytes. read_header lists the same fields in the
    // same order, and the two must change together.
    const uint32_t fields[] = {h.magic, h.sequence, h.width, h.height, h.display_width, h.display_height,
                               h.flags, h.raw_size, h.compressed_size};
    for (int i = 0; i < 9; ++i) put_u32(out + 4 * i, fields[i]);
}

video_frame_header read_header(const uint8_t* in)
{
    video_frame_header h;
    uint32_t* fields[] = {&h.magic, &h.sequence, &h.width, &h.height, &h.display_width, &h.display_height,
                          &h.flags, &h.raw_size, &h.compressed_size};
    for (int i = 0; i < 9; ++i) *fields[i] = get_u32(in + 4 * i);
    return h;
}

// raw_size has to agree with the sides: 320 x 240 allows only 307200. The limit on compressed_size
// bounds what receive allocates for the payload.
bool header_ok(const video_frame_header& h)
{
    const uint64_t raw = h.raw_size;
    return h.magic == video_frame_magic && side_ok(h.width) && side_ok(h.height) && raw >= 1 &&
           raw <= video_link_max_raw && raw == uint64_t(h.width) * uint64_t(h.height) * 4 && h.compressed_size >= 1 &&
           h.compressed_size <= video_link_max_payload;
}

// A display side outside 1..16384 falls back to the picture's own side, so a 0, or a negative
// number sent as unsigned, does not reach the caller.
int32_t display_side(uint32_t wire, uint32_t own)
{
    return static_cast<int32_t>(wire >= 1 && wire <= 16384 ? wire : own);
}

} // namespace

bool encode_video_frame(const video_link_frame& frame, const std::vector<uint8_t>& reference, bool delta,
                        std::vector<uint8_t>& wire)
{
    const uint64_t raw_size = frame.rgba.size();
    // XOR runs byte for byte over both pictures, so a delta needs a reference of the same size.
    if (delta && reference.size() != raw_size)
        return false;
    // Worked on as a copy, because serve keeps frame.rgba as the next reference, and that must be
    // the plain picture. In a delta, unchanged bytes become 0, which compresses well.
    std::vector<uint8_t> pixels = frame.rgba;
    if (delta)
        xor_into(pixels.data(), reference.data(), pixels.size());
    // An upper bound to size the buffer; compress2 replaces it with the real size, and the buffer
    // is then cut to that.
    uLongf packed_size = compressBound(static_cast<uLong>(raw_size));
    wire.resize(video_frame_header_size + packed_size);
    if (compress2(wire.data() + video_frame_header_size, &packed_size, pixels.data(), static_cast<uLong>(raw_size), 1) !=
        Z_OK)
        return false;
    wire.resize(video_frame_header_size + packed_size);
    video_frame_header header;
    header.magic = video_frame_magic;
    header.sequence = frame.sequence;
    header.width = static_cast<uint32_t>(frame.width);
    header.height = static_cast<uint32_t>(frame.height);
    header.display_width = static_cast<uint32_t>(frame.display_width);
    header.display_height = static_cast<uint32_t>(frame.display_height);
    header.flags = (frame.flip_y ? video_flag_flip_y : 0) | (frame.apply_board_color ? video_flag_board_color : 0) |
                   (delta ? video_flag_delta : 0);
    header.raw_size = static_cast<uint32_t>(raw_size);
    header.compressed_size = static_cast<uint32_t>(packed_size);
    write_header(wire.data(), header);
    return true;
}

bool decode_video_frame(const uint8_t* header, const std::vector<uint8_t>& payload, std::vector<uint8_t>& reference,
                        video_link_frame& out)
{
    const video_frame_header h = read_header(header);
    const bool delta = h.flags & video_flag_delta;
    // The picture is built in the reference itself; after a refusal no delta may apply to what is left.
    const bool fits = header_ok(h) && payload.size() == h.compressed_size && (!delta || reference.size() == h.raw_size);
    if (fits && !delta)
        reference.resize(h.raw_size);
    // Once cleared, the reference fails the size test above for a delta until a whole picture has
    // been decoded, since raw_size is at least 1.
    if (!fits || !inflate_into_reference(payload, h.raw_size, delta, reference)) {
        reference.clear();
        return false;
    }
    // A copy, because the reference must remain for the next delta; assign reuses memory `out`
    // already holds if it is large enough.
    out.rgba.assign(reference.begin(), reference.end());
    out.width = static_cast<int32_t>(h.width);
    out.height = static_cast<int32_t>(h.height);
    out.display_width = display_side(h.display_width, h.width);
    out.display_height = display_side(h.display_height, h.height);
    out.flip_y = h.flags & video_flag_flip_y;
    out.apply_board_color = h.flags & video_flag_board_color;
    out.sequence = h.sequence;
    return true;
}

bool winsock_startup()
{
    // Runs once per process; a failure is remembered and not tried again.
    static const bool started = net::start_socket_library();
    return started;
}

network_video_link::network_video_link()
{
    const long role = env_number("VELK_VIDEO_ROLE");
    const long port = env_number("VELK_VIDEO_PORT");
    link_role = role == 1 || role == 2 ? static_cast<int32_t>(role) : 0;
    link_port = port >= 1025 && port <= 65535 ? static_cast<uint16_t>(port) : 0;
    // Both values must be in range or no thread starts: role 1 with port 80 gives link_port 0 and
    // turns the link off.
    if (link_role == 0 || link_port == 0 || !winsock_startup()) {
        link_role = 0;
        return;
    }
    link_thread = std::thread([this, role = link_role] { run(role); });
}

network_video_link::~network_video_link()
{
    {
        std::lock_guard lock(mutex);
        // Set under the mutex, so a waiter cannot find `stop` false and then go to sleep just
        // after the notification.
        stop = true;
    }
    wake.notify_all();
    if (link_thread.joinable())
        link_thread.join();
}

void network_video_link::submit_frame(video_link_frame&& frame)
{
    if (role() != 1 || frame.rgba.empty())
        return;
    // Takes a picture that was still waiting to be sent. Declared outside the locked block, so its
    // memory is freed after the mutex is released.
    video_link_frame replaced;
    {
        std::lock_guard lock(mutex);
        replaced = std::exchange(outgoing, std::move(frame));
        outgoing_pending = true;
    }
    wake.notify_one();
    frame = video_link_frame{};
}

bool network_video_link::take_frame(video_link_frame& frame)
{
    if (role() != 2)
        return false;
    // Receives the old spare. Declared before the lock and so destroyed after it, which keeps the
    // freeing outside the mutex.
    video_link_frame previous;
    std::lock_guard lock(mutex);
    if (!received_ready)
        return false;
    // The caller's last picture goes back to the receiver, whose next picture is decoded into it.
    previous = std::exchange(spare, std::exchange(frame, std::exchange(received, video_link_frame{})));
    received_ready = false;
    return true;
}

void network_video_link::run(int32_t role)
{
    if (role == 1)
        serve();
    else
        receive();
}

bool network_video_link::pause(int milliseconds)
{
    std::unique_lock lock(mutex);
    // wait_for returns the predicate's value, so true means the full time passed and false that
    // the link is stopping. A notification from submit_frame does not cut the pause short.
    return !wake.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return stop.load(); });
}

void network_video_link::serve()
{
    const int listener = net::listen_tcp(link_port, 1);
    if (listener < 0)
        return;
    std::printf("VELK Player 1 video stream listening on TCP %u\n", static_cast<unsigned>(link_port));
    std::fflush(stdout);
    int display = net::invalid_socket;
    std::vector<uint8_t> reference;
    int deltas = 0;
    std::vector<uint8_t> wire;
    // Clearing the reference matters as much as closing the socket: the next display holds no
    // picture, so its first must be whole.
    const auto drop_display = [&] {
        net::close_socket(display);
        display = net::invalid_socket;
        reference.clear();
        deltas = 0;
    };

    while (!stop) {
        // A new display is accepted only while none is connected, and a lost one is noticed when a
        // send to it fails.
        if (display < 0) {
            uint32_t from = 0;
            const int fd = net::accept_tcp(listener, from);
            if (fd < 0) {
                pause(100);
                continue;
            }
            // Once the partner is known, only it may watch.
            const uint32_t partner = netplay_peer_ipv4();
            if (partner != 0 && from != partner) {
                net::close_socket(fd);
                continue;
            }
            display = fd;
            reference.clear();
            deltas = 0;
            std::printf("VELK Player 2 video display connected\n");
            std::fflush(stdout);
        }

        video_link_frame frame;
        {
            std::unique_lock lock(mutex);
            wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop || outgoing_pending; });
            if (stop)
                break;
            if (!outgoing_pending)
                continue;
            frame = std::exchange(outgoing, video_link_frame{});
            outgoing_pending = false;
        }
        const uint64_t raw_size = frame.rgba.size();
        // A picture skipped here or after a failed encode leaves `reference` alone, so it still
        // equals the last one sent.
        if (raw_size > video_link_max_raw || !sendable(frame))
            continue;

        // After a whole picture up to 120 deltas follow, then a whole one again; a change in byte
        // size also forces one.
        const bool delta = !reference.empty() && reference.size() == raw_size && deltas < 120;
        if (!encode_video_frame(frame, reference, delta, wire))
            continue;
        if (net::send_all(display, wire.data(), wire.size(), stop)) {
            deltas = delta ? deltas + 1 : 0;
            // Replaced only after the complete send, to stay in step with the display's reference.
            // A failed send may have stopped in the middle of a picture, so that connection cannot
            // go on.
            reference = std::move(frame.rgba);
            continue;
        }
        if (stop)
            break;
        drop_display();
        std::printf("VELK Player 2 video display disconnected\n");
        std::fflush(stdout);
    }
    net::close_socket(display);
    net::close_socket(listener);
}

void network_video_link::receive()
{
    while (!stop) {
        // Read again for each attempt, so a changed address is used at the next connection.
        const uint32_t address = netplay_peer_ipv4();
        if (address == 0) {
            pause(100);
            continue;
        }
        const int fd = net::open_tcp_socket();
        if (fd < 0)
            return;
        if (!net::set_io_timeouts(fd, net::tcp_timeout_ms) || !net::connect_tcp(fd, address, link_port, stop)) {
            net::close_socket(fd);
            pause(250);
            continue;
        }
        std::printf("VELK Player 2 receiving Player 1 video\n");
        std::fflush(stdout);
        // New for each connection, to match the one serve clears: a delta arriving first would be
        // refused against an empty reference.
        std::vector<uint8_t> reference;
        for (;;) {
            uint8_t head[video_frame_header_size];
            if (!net::recv_all(fd, head, sizeof head, stop))
                break;
            // Checked before anything is allocated: the sizes come from the other machine.
            const video_frame_header header = read_header(head);
            if (!header_ok(header))
                break;
            std::vector<uint8_t> packed(header.compressed_size);
            if (!net::recv_all(fd, packed.data(), packed.size(), stop))
                break;
            // A picture the renderer handed back: filling memory already touched costs a fraction of
            // faulting in a fresh megabyte for every frame.
            video_link_frame frame;
            {
                std::lock_guard lock(mutex);
                frame = std::exchange(spare, video_link_frame{});
            }
            // Runs without the lock, so decoding does not hold up take_frame. A refusal ends the
            // connection, because later deltas would have no base to apply to.
            if (!decode_video_frame(head, packed, reference, frame))
                break;
            // Declared before the lock, so a picture that is not kept as the spare is freed after
            // the unlock.
            video_link_frame replaced;
            std::lock_guard lock(mutex);
            replaced = std::exchange(received, std::move(frame));
            received_ready = true;
            // A spare handed back in the meantime takes precedence over the untaken picture.
            if (spare.rgba.empty())
                spare = std::move(replaced);  // a picture nobody took
        }
        net::close_socket(fd);
        // Without this wait, a peer that accepts and drops at once would be tried again in a tight
        // loop.
        if (!stop)
            pause(250);
    }
}
