// The network video link on 127.0.0.1 inside a private network namespace: two links in one
// process, a raw TCP client reading Player 1's frames, and a raw TCP server feeding Player 2
// crafted headers. Real zlib throughout.
#include "net/netplay_link.h"
#include "net/network_video_link.h"
#include "net/tcp_socket.h"
#include "net/udp_socket.h"

#include "lobby_test_kit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zlib.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <utility>

namespace {

using namespace lobby_kit;
using testing::HasSubstr;
using clock_type = std::chrono::steady_clock;

// The raw clients and listeners use this number while make_link hands the links the same port as
// text, so the two have to be changed together.
constexpr uint16_t test_port = 40123;

// The overrides are scoped to this call, so a link has to take its role and port in its
// constructor. That is what lets a Player 1 and a Player 2 link live side by side in one process.
std::unique_ptr<network_video_link> make_link(const char* role, const char* port = "40123")
{
    scoped_env r("VELK_VIDEO_ROLE", role);
    scoped_env p("VELK_VIDEO_PORT", port);
    return std::make_unique<network_video_link>();
}

// Only the first 256 bytes, 64 pixels, depend on the seed; the rest is the same for every picture.
// Since 31 is odd, seeds 1 to 200 all give different bytes. Odd seeds set flip_y and the display
// size is twice the picture's, so both fields can be told apart from defaults when they arrive.
video_link_frame picture(int width, int height, uint32_t seed)
{
    video_link_frame frame;
    frame.width = width;
    frame.height = height;
    frame.display_width = width * 2;
    frame.display_height = height * 2;
    frame.flip_y = seed % 2;
    frame.rgba.assign(std::size_t(width) * height * 4, 0);
    // Mostly still, a small part changes: as a game's picture does.
    for (std::size_t i = 0; i < frame.rgba.size(); ++i)
        frame.rgba[i] = static_cast<uint8_t>(i < 256 ? seed * 31 + i : (i * 7) >> 3);
    return frame;
}

double milliseconds_since(clock_type::time_point start)
{
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// A plain TCP peer: the test's side of a connection.
struct raw_stream {
    // Owned socket, or -1 when there is none. A move leaves -1 behind, so two objects never close
    // the same descriptor.
    int fd = -1;
    raw_stream() = default;
    raw_stream(raw_stream&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    raw_stream& operator=(raw_stream&& other) noexcept
    {
        // Without this test a self-assignment would close the socket and then keep its dead
        // number.
        if (this != &other) {
            net::close_socket(fd);
            fd = std::exchange(other.fd, -1);
        }
        return *this;
    }
    ~raw_stream() { net::close_socket(fd); }
    // The time limit covers the whole read, not each piece, and is looked at between polls of 50
    // ms, so a failure can come that much late. A count of 0 succeeds without touching the socket.
    // After false the buffer may hold part of the data.
    bool read_exactly(void* buffer, std::size_t count, int timeout_ms = 2000) const
    {
        auto* at = static_cast<uint8_t*>(buffer);
        const auto end = clock_type::now() + std::chrono::milliseconds(timeout_ms);
        while (count > 0) {
            pollfd wait{fd, POLLIN, 0};
            if (clock_type::now() > end || ::poll(&wait, 1, 50) < 0) return false;
            // A poll that timed out has no events and goes round again. POLLHUP goes on to recv,
            // which hands over bytes still queued before it reports the end.
            if (!(wait.revents & (POLLIN | POLLHUP))) continue;
            const ssize_t got = ::recv(fd, at, count, 0);
            // A connection that ends in the middle of a frame is a failure too: 0 is an orderly
            // close, below 0 an error.
            if (got <= 0) return false;
            at += got;
            count -= static_cast<std::size_t>(got);
        }
        return true;
    }
    // True when the other side closed within the time.
    bool closed_by_peer(int timeout_ms) const
    {
        uint8_t byte;
        const auto end = clock_type::now() + std::chrono::milliseconds(timeout_ms);
        while (clock_type::now() < end) {
            pollfd wait{fd, POLLIN, 0};
            // Both 0 and an error count as closed, because a peer that closes with our bytes still
            // unread resets the connection, and recv then gives -1. A byte of data answers false
            // at once, so anything expected has to be read first.
            if (::poll(&wait, 1, 20) > 0) return ::recv(fd, &byte, 1, 0) <= 0;
        }
        return false;
    }
    // The peer may hang up after the header while the payload is still being sent. MSG_NOSIGNAL
    // keeps that from ending the test process with SIGPIPE, and the result is ignored for the same
    // reason.
    void send_bytes(const void* bytes, std::size_t count) const { ::send(fd, bytes, count, MSG_NOSIGNAL); }
};

struct wire_frame {
    // The header words in wire order: magic, sequence, width, height, display width, display
    // height, flags, inflated size, packed size. Nine words of 4 bytes make the 36 bytes read
    // below.
    uint32_t words[9] = {};
    std::vector<uint8_t> pixels;  // inflated payload
    uint32_t flags() const { return words[6]; }
    uint32_t sequence() const { return words[1]; }
};

// Reads the header, then as many payload bytes as word 8 says, and inflates them to the size in
// word 7. A delta's pixels come out still XORed with the picture before; undoing that is left to
// the caller.
bool read_frame(const raw_stream& stream, wire_frame& out)
{
    uint8_t head[36];
    if (!stream.read_exactly(head, sizeof head)) return false;
    // The words are copied as they stand, so this reads correctly on a little-endian host, the
    // byte order the frames are written in.
    std::memcpy(out.words, head, sizeof head);
    std::vector<uint8_t> packed(out.words[8]);
    if (!stream.read_exactly(packed.data(), packed.size())) return false;
    out.pixels.resize(out.words[7]);
    // uncompress takes the room in the buffer here and puts back the bytes written. A payload that
    // inflates to less still gives Z_OK, so the size is compared as well.
    uLongf size = out.pixels.size();
    return uncompress(out.pixels.data(), &size, packed.data(), packed.size()) == Z_OK && size == out.pixels.size();
}

// The link may not be listening yet when its constructor returns, so a refused connection is tried
// again up to 100 times, 10 ms apart. If none gets through the stream comes back with fd -1, which
// the tests assert on.
raw_stream connect_to_player1()
{
    raw_stream stream;
    for (int attempt = 0; attempt < 100 && stream.fd < 0; ++attempt) {
        // Each attempt gets a new socket, since one whose connect failed can't be relied on for
        // another.
        const int fd = net::open_tcp_socket();
        std::atomic<bool> stop{false};
        if (net::connect_tcp(fd, loopback(), test_port, stop)) {
            stream.fd = fd;
            break;
        }
        net::close_socket(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return stream;
}

// The sequence is fixed at 9, which the test of bad frames looks for in the one good frame it
// sends. Raw and packed sizes are given separately from the width and height so that a header can
// contradict itself.
std::vector<uint8_t> header_bytes(uint32_t width, uint32_t height, uint32_t flags, uint32_t raw, uint32_t packed,
                                  uint32_t display_width = 0, uint32_t display_height = 0)
{
    const uint32_t words[9] = {video_frame_magic, 9, width, height, display_width, display_height, flags, raw, packed};
    std::vector<uint8_t> out(36);
    std::memcpy(out.data(), words, 36);
    return out;
}

// compressBound gives the worst-case size for the buffer; compress2 then puts the real length in
// size, and the vector is cut to it so that its size can go into a header.
std::vector<uint8_t> deflate(const std::vector<uint8_t>& bytes)
{
    uLongf size = compressBound(bytes.size());
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, bytes.data(), bytes.size(), 1);
    out.resize(size);
    return out;
}

// The partner's address is shared by the whole process. Loopback serves both roles: Player 2 calls
// it, and Player 1 accepts a caller from it. TearDown clears it so that no later test inherits a
// partner.
class VideoLink : public testing::Test {
protected:
    void SetUp() override
    {
        const std::string why = enter_private_network();
        if (!why.empty()) GTEST_SKIP() << why;
        netplay_set_peer_ipv4(loopback());
    }
    void TearDown() override { netplay_set_peer_ipv4(0); }
};

// Decoding alone: a key frame, deltas on it, and what a refused frame leaves behind.
TEST(VideoFrameDecode, DeltasRebuildThePicturesAndARefusedFrameLeavesNoReference)
{
    // Unlike the function of the same name, nearly every byte here changes with the seed, so a
    // delta applied to the wrong picture can't pass by chance.
    const auto picture = [](uint8_t seed) {
        video_link_frame frame;
        frame.width = frame.display_width = 40;
        frame.height = frame.display_height = 30;
        frame.rgba.resize(40 * 30 * 4);
        for (std::size_t i = 0; i < frame.rgba.size(); ++i) frame.rgba[i] = static_cast<uint8_t>(i * seed / 7);
        return frame;
    };
    // decode_video_frame takes the header and the payload apart, while the encoder writes them as
    // one run of bytes, so the wire bytes are split at the header size.
    const auto decode = [](const std::vector<uint8_t>& wire, std::vector<uint8_t>& reference, video_link_frame& out) {
        const std::vector<uint8_t> payload(wire.begin() + video_frame_header_size, wire.end());
        return decode_video_frame(wire.data(), payload, reference, out);
    };
    const video_link_frame first = picture(3), second = picture(5);
    std::vector<uint8_t> key, delta;
    ASSERT_TRUE(encode_video_frame(first, {}, false, key));
    // The delta is made against the first picture, so it can only be decoded while the reference
    // holds exactly those bytes.
    ASSERT_TRUE(encode_video_frame(second, first.rgba, true, delta));

    std::vector<uint8_t> reference;
    video_link_frame out = picture(9);  // a frame handed back: its bytes are all overwritten
    ASSERT_TRUE(decode(key, reference, out));
    EXPECT_EQ(out.rgba, first.rgba);
    ASSERT_TRUE(decode(delta, reference, out));
    EXPECT_EQ(out.rgba, second.rgba);
    // The reference has to move on to the picture just decoded, because the next delta would be
    // built on that one.
    EXPECT_EQ(reference, second.rgba);

    // A payload cut short, or with a byte changed, is refused and leaves no reference.
    for (const bool cut : {true, false}) {
        SCOPED_TRACE(cut ? "cut short" : "a byte changed");
        // A refused frame empties the reference, so each round begins from the key frame again to
        // give the damaged delta a valid base.
        ASSERT_TRUE(decode(key, reference, out));
        std::vector<uint8_t> bad = delta;
        if (cut) bad.resize(bad.size() - 8);
        else bad[video_frame_header_size + (bad.size() - video_frame_header_size) / 2] ^= 0x5A;
        const uint32_t size = static_cast<uint32_t>(bad.size() - video_frame_header_size);
        // The packed size, word 8 at bytes 32 to 35, is rewritten low byte first to match what is
        // left. The refusal then can't be put down to a length that disagrees with the header.
        for (int i = 0; i < 4; ++i) bad[32 + i] = static_cast<uint8_t>(size >> (8 * i));
        EXPECT_FALSE(decode(bad, reference, out));
        EXPECT_TRUE(reference.empty());
        // The undamaged delta is refused as well: with no reference there is nothing to apply it
        // to, and only a key frame can start the pictures again.
        EXPECT_FALSE(decode(delta, reference, out));
    }
}

TEST(VideoLinkSwitch, RoleAndPortFromTheEnvironment)
{
    // The rows walk the edges: ports 1024 and 65536 are refused, 1025 and 65535 accepted, and text
    // after the digits is ignored, so "40123abc" still gives role 2. A refused port or role leaves
    // the link at role 0.
    struct row {
        const char* role;
        const char* port;
        int32_t expected;
    } rows[] = {
        {"2", "1024", 0}, {"2", "65536", 0}, {"0", "40123", 0}, {"3", "40123", 0}, {nullptr, "40123", 0},
        {"2", nullptr, 0}, {"2", "", 0},     {"2", "1025", 2},  {"2", "65535", 2}, {"2", "40123abc", 2},
    };
    netplay_set_peer_ipv4(0);  // a display with no address never connects
    for (const row& r : rows) {
        auto link = make_link(r.role, r.port);
        EXPECT_EQ(link->role(), r.expected) << (r.role ? r.role : "unset") << " " << (r.port ? r.port : "unset");
        // A link that is switched off, or is a display, has to put up with a submitted picture and
        // must not hand it back as a received one.
        video_link_frame frame = picture(4, 4, 1);
        link->submit_frame(std::move(frame));
        EXPECT_FALSE(link->take_frame(frame));
    }
}

// Each picture gets up to 50 ms to arrive before the next is submitted, so they mostly travel one
// by one. A picture still waiting may be replaced by a newer one, which is why the test asks for
// rising order and more than 150 of the 200 rather than all of them.
TEST_F(VideoLink, TwoHundredPicturesReachPlayer2AsSubmittedInRisingOrder)
{
    testing::internal::CaptureStdout();
    auto sender = make_link("1");
    auto display = make_link("2");
    ASSERT_EQ(sender->role(), 1);
    ASSERT_EQ(display->role(), 2);
    std::vector<video_link_frame> submitted;
    std::vector<video_link_frame> taken;
    for (uint32_t sequence = 1; sequence <= 200; ++sequence) {
        video_link_frame frame = picture(64, 48, sequence);
        frame.sequence = sequence;
        submitted.push_back(frame);
        sender->submit_frame(std::move(frame));
        // submit_frame takes the pixel buffer over, leaving the caller's frame empty. The copy in
        // submitted is therefore made first.
        EXPECT_TRUE(frame.rgba.empty());
        const auto until = clock_type::now() + std::chrono::milliseconds(50);
        video_link_frame got;
        while (clock_type::now() < until && (taken.empty() || taken.back().sequence != sequence))
            if (display->take_frame(got)) taken.push_back(std::move(got));
    }
    // The last picture has no successor to replace it, so it must arrive; it gets another 500 ms.
    const auto until = clock_type::now() + std::chrono::milliseconds(500);
    video_link_frame got;
    while (clock_type::now() < until && (taken.empty() || taken.back().sequence != 200))
        if (display->take_frame(got)) taken.push_back(std::move(got));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("VELK Player 1 video stream listening on TCP 40123\n"));
    EXPECT_THAT(out, HasSubstr("VELK Player 2 receiving Player 1 video\n"));
    EXPECT_THAT(out, HasSubstr("VELK Player 2 video display connected\n"));

    ASSERT_GT(taken.size(), 150u);
    EXPECT_EQ(taken.back().sequence, 200u);
    uint32_t last = 0;
    for (const video_link_frame& frame : taken) {
        // Sequences start at 1, so this also keeps the index below from going under zero.
        ASSERT_GT(frame.sequence, last);
        last = frame.sequence;
        const video_link_frame& sent = submitted[frame.sequence - 1];
        EXPECT_EQ(frame.rgba, sent.rgba) << frame.sequence;
        EXPECT_EQ(frame.width, 64);
        EXPECT_EQ(frame.height, 48);
        EXPECT_EQ(frame.display_width, 128);
        EXPECT_EQ(frame.display_height, 96);
        EXPECT_EQ(frame.flip_y, sent.flip_y);
    }
}

// The test reads each frame before submitting the next, so none is replaced and the count is
// exact: frame 1 is a key frame, 2 to 121 are the 120 deltas, 122 is a key frame again, and 123 is
// one because its size changed to 32 by 16.
TEST_F(VideoLink, EachConnectionStartsWithAKeyFrameAndOneFollowsEvery120Deltas)
{
    // With the default action in place, a write to the closed connection that let SIGPIPE through
    // would end the whole test process.
    std::signal(SIGPIPE, SIG_DFL);
    testing::internal::CaptureStdout();
    auto sender = make_link("1");
    raw_stream client = connect_to_player1();
    ASSERT_GE(client.fd, 0);
    std::vector<uint8_t> last_picture;
    for (uint32_t n = 1; n <= 123; ++n) {
        video_link_frame frame = n == 123 ? picture(32, 16, n) : picture(64, 48, n);
        frame.sequence = n;
        const std::vector<uint8_t> pixels = frame.rgba;
        sender->submit_frame(std::move(frame));
        wire_frame got;
        ASSERT_TRUE(read_frame(client, got)) << n;
        EXPECT_EQ(got.sequence(), n);
        const bool delta = got.flags() & video_flag_delta;
        // Frame 1 and 122 are key frames, and a change of size is one too.
        EXPECT_EQ(delta, n != 1 && n != 122 && n != 123) << n;
        // A delta is the new picture XORed with the one before, so XORing it with the last picture
        // gives the new one back. Both have the same size here, since a change of size brings a
        // key frame.
        if (delta)
            for (std::size_t i = 0; i < got.pixels.size(); ++i) got.pixels[i] ^= last_picture[i];
        EXPECT_EQ(got.pixels, pixels) << n;
        last_picture = pixels;
    }

    // The display goes away mid-stream: Player 1 survives SIGPIPE's default and serves the next.
    ::close(client.fd);
    // The descriptor was closed by hand, so it is forgotten here; otherwise the destructor would
    // close a number that may by then belong to another socket.
    client.fd = -1;
    const auto until = clock_type::now() + std::chrono::seconds(3);
    bool reported = false;
    // Pictures keep coming so that Player 1 has something to send into the closed connection.
    // Captured text can be fetched only once, so each turn takes what there is and starts a new
    // capture.
    for (uint32_t n = 200; clock_type::now() < until && !reported; ++n) {
        video_link_frame frame = picture(64, 48, n);
        frame.sequence = n;
        sender->submit_frame(std::move(frame));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::fflush(stdout);
        reported = testing::internal::GetCapturedStdout().find("VELK Player 2 video display disconnected\n") !=
                   std::string::npos;
        testing::internal::CaptureStdout();
    }
    // Ends the capture that the last turn of the loop started.
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(reported);
    raw_stream next = connect_to_player1();
    ASSERT_GE(next.fd, 0);
    video_link_frame frame = picture(64, 48, 7);
    frame.sequence = 900;
    sender->submit_frame(std::move(frame));
    // The new display starts on a key frame: this one, or, when Player 1 accepts it only after this
    // submit, the newest picture left waiting while no display was there.
    wire_frame got;
    ASSERT_TRUE(read_frame(next, got));
    EXPECT_FALSE(got.flags() & video_flag_delta);
    if (got.sequence() != 900u) {
        // The waiting picture came from the loop above, whose sequences start at 200. Number 900
        // must then be the very next frame.
        EXPECT_GE(got.sequence(), 200u);
        ASSERT_TRUE(read_frame(next, got));
        EXPECT_EQ(got.sequence(), 900u);
    }
}

TEST_F(VideoLink, PicturesTheDisplayWouldRefuseAreNotSent)
{
    auto sender = make_link("1");
    raw_stream client = connect_to_player1();
    ASSERT_GE(client.fd, 0);
    video_link_frame wide = picture(4097, 1, 1);
    video_link_frame short_rows = picture(8, 8, 1);
    short_rows.rgba.resize(8 * 8 * 3);
    uint32_t sequence = 0;
    for (video_link_frame* bad : {&wide, &short_rows}) {
        bad->sequence = ++sequence;
        sender->submit_frame(std::move(*bad));
        // Gives Player 1 time to take up each bad picture on its own. Submitted back to back, it
        // could be replaced by the next one and never be looked at.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    video_link_frame good = picture(8, 8, 2);
    good.sequence = 3;
    sender->submit_frame(std::move(good));
    wire_frame got;
    ASSERT_TRUE(read_frame(client, got));
    EXPECT_EQ(got.sequence(), 3u);
    // The refused pictures must not count as sent: the first good one still opens the connection
    // as a key frame, not as a delta on something the display never got.
    EXPECT_FALSE(got.flags() & video_flag_delta);
}

TEST_F(VideoLink, NewestPictureWaitingForADisplayIsItsFirstKeyFrame)
{
    auto sender = make_link("1");
    // With no display there, each picture replaces the one waiting, so 1 and 2 are dropped and
    // only 3 is left for the client.
    for (uint32_t sequence = 1; sequence <= 3; ++sequence) {
        video_link_frame frame = picture(16, 16, sequence);
        frame.sequence = sequence;
        sender->submit_frame(std::move(frame));
    }
    raw_stream client = connect_to_player1();
    ASSERT_GE(client.fd, 0);
    wire_frame got;
    ASSERT_TRUE(read_frame(client, got));
    EXPECT_EQ(got.sequence(), 3u);
    EXPECT_FALSE(got.flags() & video_flag_delta);
    EXPECT_EQ(got.pixels, picture(16, 16, 3).rgba);
}

TEST_F(VideoLink, Player1ServesOnlyItsPartnerOnceItIsKnown)
{
    auto sender = make_link("1");
    netplay_set_peer_ipv4(net::parse_ipv4("10.1.2.3").value());
    raw_stream client = connect_to_player1();
    ASSERT_GE(client.fd, 0);
    // The connect itself succeeds, since the kernel answers it; the refusal shows only as a close
    // afterwards.
    EXPECT_TRUE(client.closed_by_peer(1000));
}

// Player 2 against a raw server: every crafted header makes it hang up and call again ~250 ms later.
TEST_F(VideoLink, BadFramesMakePlayer2HangUpAndReconnect)
{
    // The listener has to exist before the display, or its first call would be refused and the
    // test would start in the middle of a wait.
    const int listener = net::listen_tcp(test_port, 4);
    ASSERT_GE(listener, 0);
    auto display = make_link("2");
    // accept_tcp gives a negative number when nobody is calling, so it is asked every 2 ms. On a
    // timeout the stream comes back with fd -1.
    const auto accept_one = [&](int timeout_ms) {
        raw_stream stream;
        const auto until = clock_type::now() + std::chrono::milliseconds(timeout_ms);
        uint32_t from = 0;
        while (stream.fd < 0 && clock_type::now() < until) {
            stream.fd = net::accept_tcp(listener, from);
            if (stream.fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return stream;
    };
    const std::vector<uint8_t> pixels = picture(8, 8, 3).rgba;
    const std::vector<uint8_t> packed = deflate(pixels);
    // Each header breaks one rule: a width of 4097 with a raw size that agrees with it, 192 bytes
    // where 8 by 8 needs 256, and a delta with no picture before it.
    struct crafted {
        const char* what;
        std::vector<uint8_t> header;
    } cases[] = {
        {"width 4097", header_bytes(4097, 1, 0, 4097 * 4, 16)},
        {"three bytes a pixel", header_bytes(8, 8, 0, 8 * 8 * 3, uint32_t(packed.size()))},
        {"a delta first", header_bytes(8, 8, video_flag_delta, 256, uint32_t(packed.size()))},
    };
    raw_stream stream = accept_one(2000);
    ASSERT_GE(stream.fd, 0);
    for (const crafted& c : cases) {
        stream.send_bytes(c.header.data(), c.header.size());
        stream.send_bytes(packed.data(), packed.size());
        ASSERT_TRUE(stream.closed_by_peer(1000)) << c.what;
        const auto hung_up = clock_type::now();
        stream = accept_one(2000);
        ASSERT_GE(stream.fd, 0) << c.what;
        // Measured from the hang-up to the next accepted call. The lower limit shows that Player 2
        // waits before calling again, the upper one leaves room for a busy machine.
        const double gap = milliseconds_since(hung_up);
        EXPECT_GT(gap, 200) << c.what;
        EXPECT_LT(gap, 600) << c.what;
    }
    video_link_frame got;
    EXPECT_FALSE(display->take_frame(got));

    // A good key frame with no display size shows at the picture's own size.
    const auto good = header_bytes(8, 8, video_flag_board_color, 256, uint32_t(packed.size()), 0, 20000);
    stream.send_bytes(good.data(), good.size());
    stream.send_bytes(packed.data(), packed.size());
    ASSERT_TRUE(eventually([&] { return display->take_frame(got); }, 1000));
    EXPECT_EQ(got.rgba, pixels);
    EXPECT_EQ(got.sequence, 9u);
    // The header says 0 by 20000. One zero is enough to drop both numbers, so the height falls
    // back to 8 as well.
    EXPECT_EQ(got.display_width, 8);
    EXPECT_EQ(got.display_height, 8);
    EXPECT_TRUE(got.apply_board_color);
    EXPECT_FALSE(got.flip_y);
    net::close_socket(listener);
}

// Four states in which a link's thread may be waiting: for a display to call, with a display
// connected and no picture to send, for a frame header, and inside a connect that gets no answer.
// Each block closes its sockets at its end, leaving the port to the next.
TEST_F(VideoLink, DestroyingALinkConnectedOrConnectingReturnsWithin300ms)
{
    const auto destroy_time = [](std::unique_ptr<network_video_link>& link) {
        const auto start = clock_type::now();
        link.reset();
        return milliseconds_since(start);
    };
    {
        auto waiting = make_link("1");
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // no display yet
        EXPECT_LT(destroy_time(waiting), 300);
    }
    {
        auto sender = make_link("1");
        raw_stream client = connect_to_player1();
        ASSERT_GE(client.fd, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_LT(destroy_time(sender), 300);
    }
    {
        const int listener = net::listen_tcp(test_port, 4);
        auto display = make_link("2");
        uint32_t from = 0;
        raw_stream server;
        // The accepted socket is stored in server, which keeps the connection open; if it closed,
        // the display would no longer be waiting for a header.
        ASSERT_TRUE(eventually([&] { return (server.fd = net::accept_tcp(listener, from)) >= 0; }, 1000));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // waiting for a header
        EXPECT_LT(destroy_time(display), 300);
        net::close_socket(listener);
    }
    {
        // A listener that never accepts and whose queue is full: the connect hangs.
        const int listener = net::listen_tcp(test_port, 0);
        raw_stream filler;
        filler.fd = net::open_tcp_socket();
        std::atomic<bool> stop{false};
        // This connection takes the only place in the queue, so the display's own connect is left
        // without an answer. The limit of 300 ms keeps the test from hanging if this one isn't
        // answered either.
        net::connect_tcp(filler.fd, loopback(), test_port, stop, 300);
        auto display = make_link("2");
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_LT(destroy_time(display), 300);
        net::close_socket(listener);
    }
}

} // namespace
