/*
 * Checks model1_dsb from the outside: small Z80 programs run on the board, command bytes go in
 * through its UART, and the results are read from the mixed samples, the counters, the parked
 * program counter or the trace on stderr. In the playback tests, send queues bytes, and chunks
 * feeds them in, runs the Z80 and appends 800 mixed frames to out. The frequency and silent
 * helpers then judge ranges of out by frame number, so each window in a test follows from how many
 * chunks have run. A board has to be started before it is given bytes.
 */
#include "boards/model1/sound/model1_dsb.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/boards/model1/dsb_programs.h"

namespace {

using bytes = std::vector<uint8_t>;

using dsb_programs::get_byte;
using dsb_programs::poke_program;
using dsb_programs::program_size;
constexpr uint32_t chunk_cycles = 69536;
// At 48 kHz, 800 frames are 1/60 s, so each chunk stands for a sixtieth of a second of sound.
constexpr uint32_t chunk_frames = 800;

// A file that can't be opened gives an empty vector instead of an error, so a wrong path shows up
// only in later checks.
bytes fixture(const std::string& name)
{
    std::ifstream in(std::string(MODEL1_FIXTURE_DIR) + "/" + name, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

// The sound program of the playback checks: pan from the first byte of a pair, start 0, end len,
// full volume, trigger with the second byte; forever.
bytes pair_program(uint32_t len)
{
    board_kit::z80_program p;
    p.bytes({0xF3}).ld_sp(0xFFF0).label("loop");
    get_byte(p, "pan");
    // OUT (E9),A sets the pan, then XOR A clears A for the three start bytes at ports E2 to E4.
    p.bytes({0xD3, 0xE9, 0xAF, 0xD3, 0xE2, 0xD3, 0xE3, 0xD3, 0xE4});
    // The end goes out high byte first: 8,064 is 0x001F80, so E5, E6 and E7 get 00, 1F and 80.
    p.ld_a(static_cast<uint8_t>(len >> 16)).bytes({0xD3, 0xE5});
    p.ld_a(static_cast<uint8_t>(len >> 8)).bytes({0xD3, 0xE6});
    p.ld_a(static_cast<uint8_t>(len)).bytes({0xD3, 0xE7});
    p.bytes({0xAF, 0xD3, 0xE8});
    // The trigger comes last, so pan, region and volume are in place when playback starts. A later
    // pair repeats these writes, with the same region, even while the stream plays.
    get_byte(p, "mode");
    p.bytes({0xD3, 0xE0}).jr(0x18, "loop");
    return p.build(program_size);
}

// Optionally writes one port, then reads port and parks at page (value + 0x20), where z80_pc shows it.
bytes report_program(uint8_t port, int out_port = -1, uint8_t out_value = 0)
{
    board_kit::z80_program p;
    p.bytes({0xF3}).ld_sp(0xFFF0);
    if (out_port >= 0)
        p.ld_a(out_value).bytes({0xD3, static_cast<uint8_t>(out_port)});
    // A port value of 0x17 makes H 0x37, so the Z80 ends up at 0x3700. The offset keeps the
    // landing pages clear of the code at the bottom of the ROM; values up to 0x5F land on a filled
    // page.
    p.bytes({0xDB, port, 0xC6, 0x20, 0x67, 0x2E, 0x00, 0xE9});  // ADD A,20; LD H,A; LD L,0; JP (HL)
    bytes rom = p.build(program_size);
    for (int page = 0x20; page < 0x80; ++page) {
        rom[page << 8] = 0x18;  // JR $
        rom[(page << 8) + 1] = 0xFE;
    }
    return rom;
}

// Interrupt mode 1 with an idle main loop; the handler counts itself through the trigger port.
bytes interrupt_program(bool reads_uart)
{
    board_kit::z80_program p;
    p.bytes({0xF3}).ld_sp(0xFFF0).bytes({0xED, 0x56, 0xFB}).label("idle").jr(0x18, "idle");
    // Interrupt mode 1 calls address 0x38, so the handler has to sit exactly there.
    p.fill_to(0x38);
    if (reads_uart)
        p.bytes({0xDB, 0xF0});
    // EI takes effect only after the instruction that follows it, so RETI has popped its return
    // address before an INT that is still asserted can be taken, and the stack doesn't grow. A
    // needs no saving, as the idle loop keeps nothing in it.
    p.bytes({0xAF, 0xD3, 0xE0, 0xFB, 0xED, 0x4D});  // XOR A; OUT (E0),A; EI; RETI
    return p.build(program_size);
}

// A sound board with its queue of unsent bytes and its recorded output. Since out is only appended
// to, frame numbers count from the board's creation.
struct board {
    std::unique_ptr<model1_dsb> dsb = model1_dsb::create();
    std::deque<uint8_t> pending;
    std::vector<int32_t> out;  // interleaved left, right

    bool start(const bytes& program, const bytes& mpeg) { return dsb->initialize(program, mpeg); }
    void send(std::initializer_list<uint8_t> values) { pending.insert(pending.end(), values); }
    // One sound-board chunk: the queued bytes (at most a FIFO's worth), the Z80, then 800 frames mixed.
    void chunks(int count)
    {
        for (int i = 0; i < count; ++i) {
            // The FIFO takes 32 bytes, so 30 a chunk can't overrun it as long as the program
            // emptied it in the chunk before. Longer queues spill into later chunks.
            for (int n = 0; n < 30 && !pending.empty(); ++n) {
                dsb->write_uart(pending.front());
                pending.pop_front();
            }
            dsb->run(chunk_cycles);
            std::vector<int32_t> acc(2 * chunk_frames, 0);
            dsb->mix(acc.data(), chunk_frames, 48000, 100);
            out.insert(out.end(), acc.begin(), acc.end());
        }
    }
    std::size_t frames() const { return out.size() / 2; }
};

// Frequency from zero crossings of one channel over frames [from, to) at 48 kHz.
double frequency(const board& b, int channel, std::size_t from, std::size_t to)
{
    int crossings = 0, last = 0;
    for (std::size_t f = from; f < to; ++f) {
        const int32_t v = b.out[2 * f + channel];
        const int sign = v > 0 ? 1 : v < 0 ? -1 : 0;
        // Zero samples leave last alone, so a crossing that passes through an exact 0 still counts
        // once: 5, 0, -5 is one crossing.
        if (sign && last && sign != last)
            ++crossings;
        if (sign)
            last = sign;
    }
    // Two crossings make one cycle. Over 22,192 frames (0.4623 s) a 1,000 Hz tone gives about 924
    // crossings, or 999.3 Hz. A silent range gives 0, and to has to be above from.
    return crossings / 2.0 / ((to - from) / 48000.0);
}

// Asks for exact zeros, not just a low level. An empty range counts as silent, so callers need
// windows that lie inside the recorded frames.
bool silent(const board& b, int channel, std::size_t from, std::size_t to)
{
    for (std::size_t f = from; f < to; ++f)
        if (b.out[2 * f + channel] != 0)
            return false;
    return true;
}

// 0.504 s of 32 kHz stream is 24,192 frames at 48 kHz.
constexpr std::size_t stream_frames = 24192;

// Turns the trace on for one scope, and off again even if an assertion leaves the test early. The
// variable is removed at the end, not put back to an earlier value.
class scoped_trace {
public:
    scoped_trace() { setenv("MODEL1_DSB_TRACE", "1", 1); }
    ~scoped_trace() { unsetenv("MODEL1_DSB_TRACE"); }
};

TEST(Model1Dsb, InitializeNeedsAFullProgramAndSomeMpegData)
{
    const bytes mpeg = fixture("tone_1000hz.mp2");
    // Catches a missing fixture here, before its empty contents could make the refusals below pass
    // for the wrong reason.
    ASSERT_EQ(mpeg.size(), 8064u);
    EXPECT_FALSE(model1_dsb::create()->initialize(bytes(0x1FFFF, 0), mpeg));
    EXPECT_FALSE(model1_dsb::create()->initialize(bytes(program_size, 0), bytes{}));
    auto dsb = model1_dsb::create();
    EXPECT_FALSE(dsb->ready());
    EXPECT_TRUE(dsb->initialize(bytes(program_size, 0), mpeg));
    EXPECT_TRUE(dsb->ready());
}

// The expected values show the status bits: bit 1 is a waiting byte (0x05 becomes 0x07) and bit 4
// an overrun (0x17). Of 33 bytes the FIFO keeps 32, and the one too many sets bit 4. Writing 0x10
// to the status port clears it, while 0xEF, with each bit set but that one, doesn't.
TEST(Model1Dsb, UartPortsReadDataAndStatusWithOverrun)
{
    struct port_case {
        const char* what;
        uint8_t port;
        int out_port;
        uint8_t out_value;
        int sent;
        int reported;
    };
    const port_case cases[] = {
        {"data, empty FIFO", 0xF0, -1, 0, 0, 0x00},
        {"data, a byte waiting", 0xF0, -1, 0, 1, 0x11},
        {"status, empty", 0xF1, -1, 0, 0, 0x05},
        {"status, a byte waiting", 0xF1, -1, 0, 1, 0x07},
        {"status, 33 bytes sent", 0xF1, -1, 0, 33, 0x17},
        {"status after clearing the overrun", 0xF1, 0xF1, 0x10, 33, 0x07},
        {"status, clear without bit 4", 0xF1, 0xF1, 0xEF, 33, 0x17},
    };
    for (const port_case& c : cases) {
        board b;
        // The 16 zero bytes are there because initialize refuses empty MPEG data; nothing is
        // played.
        ASSERT_TRUE(b.start(report_program(c.port, c.out_port, c.out_value), bytes(16, 0)));
        // The bytes go in before the Z80 first runs, so the FIFO can't drain in between and the
        // 33rd has no room.
        for (int i = 0; i < c.sent; ++i)
            b.dsb->write_uart(static_cast<uint8_t>(0x11 + i));
        b.dsb->run(2000);
        EXPECT_EQ(b.dsb->z80_pc() >> 8, c.reported + 0x20) << c.what;
        EXPECT_EQ(b.dsb->uart_bytes(), static_cast<uint64_t>(std::min(c.sent, 32))) << c.what;
        EXPECT_EQ(b.dsb->cycles(), 2000u);
    }
}

TEST(Model1Dsb, InterruptIsHeldWhileTheFifoHoldsAByte)
{
    board reader;
    ASSERT_TRUE(reader.start(interrupt_program(true), bytes(16, 0)));
    reader.dsb->run(1000);
    EXPECT_EQ(reader.dsb->trigger_count(), 0u);
    reader.dsb->write_uart(0x42);
    reader.dsb->run(5000);
    EXPECT_EQ(reader.dsb->trigger_count(), 1u) << "reading the last byte drops INT";
    reader.dsb->write_uart(1);
    reader.dsb->write_uart(2);
    reader.dsb->run(5000);
    // Each of the two bytes costs one pass of the handler: INT is still asserted after the first
    // read and drops after the second.
    EXPECT_EQ(reader.dsb->trigger_count(), 3u);

    board ignorer;
    ASSERT_TRUE(ignorer.start(interrupt_program(false), bytes(16, 0)));
    ignorer.dsb->write_uart(0x42);
    ignorer.dsb->run(5000);
    // By the usual Z80 timings a pass takes about 46 cycles, 13 to accept the interrupt and 33 in
    // the handler, so 5,000 cycles hold around 100 passes and the limit of 10 leaves wide room.
    EXPECT_GT(ignorer.dsb->trigger_count(), 10u) << "an unread byte keeps INT asserted";
}

TEST(Model1Dsb, PairZeroOnePlaysTheStreamOnceThenFallsSilent)
{
    const bytes mpeg = fixture("tone_1000hz.mp2");
    board b;
    ASSERT_TRUE(b.start(pair_program(static_cast<uint32_t>(mpeg.size())), mpeg));
    b.send({0, 1});
    b.chunks(1);
    EXPECT_TRUE(b.dsb->playing());
    // Now 36 chunks, or 28,800 frames, have been mixed, which leaves 4,608 frames past the end of
    // the stream. The windows below keep 1,000 frames away from its start and end.
    b.chunks(35);
    for (int channel : {0, 1}) {
        EXPECT_NEAR(frequency(b, channel, 1000, stream_frames - 1000), 1000.0, 10.0) << channel;
        EXPECT_TRUE(silent(b, channel, stream_frames + 1000, b.frames())) << channel;
    }
    EXPECT_FALSE(b.dsb->playing());
    EXPECT_EQ(b.dsb->trigger_count(), 1u);
    EXPECT_EQ(b.dsb->uart_bytes(), 2u);
}

TEST(Model1Dsb, PairZeroTwoLoopsPastTheEndUntilPairZeroThree)
{
    const bytes mpeg = fixture("tone_1000hz.mp2");
    board b;
    ASSERT_TRUE(b.start(pair_program(static_cast<uint32_t>(mpeg.size())), mpeg));
    b.send({0, 2});
    b.chunks(75);  // two and a half times the stream
    EXPECT_TRUE(b.dsb->playing());
    const std::size_t played = b.frames();
    // This window opens after the first pass has ended, so a stream played just once would fail
    // here.
    EXPECT_NEAR(frequency(b, 0, stream_frames + 1000, played), 1000.0, 10.0);
    EXPECT_FALSE(silent(b, 0, played - chunk_frames, played));

    b.send({0, 3});
    b.chunks(3);
    EXPECT_FALSE(b.dsb->playing()) << "mode 3 stops like 0";
    // Only the last of the three chunks is checked, which gives the stop two chunks to reach the
    // output.
    EXPECT_TRUE(silent(b, 0, played + 2 * chunk_frames, b.frames()));
}

TEST(Model1Dsb, PanThreeMutesAndPanTwoPutsTheRightChannelOnBothSides)
{
    const bytes mpeg = fixture("tone_440hz_right.mp2");
    struct pan_case {
        uint8_t pan;
        bool left_tone, right_tone;
    };
    // The tone is on the right channel only, so pan 0 leaves the left side silent and pan 2 brings
    // the tone to both.
    for (const pan_case c : {pan_case{0, false, true}, pan_case{1, false, false}, pan_case{2, true, true},
                             pan_case{3, false, false}}) {
        board b;
        ASSERT_TRUE(b.start(pair_program(static_cast<uint32_t>(mpeg.size())), mpeg));
        b.send({c.pan, 1});
        // These 16,000 frames end before the stream's 24,192, so playing() has to be true even for
        // the pans that give silence.
        b.chunks(20);
        EXPECT_TRUE(b.dsb->playing());
        for (int channel : {0, 1}) {
            const bool tone = channel == 0 ? c.left_tone : c.right_tone;
            if (tone)
                EXPECT_NEAR(frequency(b, channel, 1000, 15000), 440.0, 4.4) << int(c.pan) << " " << channel;
            else
                EXPECT_TRUE(silent(b, channel, 0, b.frames())) << int(c.pan) << " " << channel;
        }
    }
}

// MPEG data with the 1 kHz stream at 0 and the right-channel 440 Hz stream at 0x4000.
bytes two_streams()
{
    // Each stream has to fit in 0x4000 bytes, as std::copy checks no bounds. One of 8,064 bytes
    // (0x1F80) ends at 0x1F80 or 0x5F80.
    bytes mpeg(0x8000, 0);
    const bytes first = fixture("tone_1000hz.mp2"), second = fixture("tone_440hz_right.mp2");
    std::copy(first.begin(), first.end(), mpeg.begin());
    std::copy(second.begin(), second.end(), mpeg.begin() + 0x4000);
    return mpeg;
}

void set_region(board& b, uint32_t start, uint32_t end)
{
    // Port and value alternate, as the poke program reads them. An end of 0x5F80 is sent as E5 00,
    // E6 5F, E7 80. The 12 bytes only wait in the queue until chunks runs.
    b.send({0xE2, static_cast<uint8_t>(start >> 16), 0xE3, static_cast<uint8_t>(start >> 8), 0xE4,
            static_cast<uint8_t>(start)});
    b.send({0xE5, static_cast<uint8_t>(end >> 16), 0xE6, static_cast<uint8_t>(end >> 8), 0xE7,
            static_cast<uint8_t>(end)});
}

TEST(Model1Dsb, RegionWritesGoToTheNextStartWhileStoppedAndToTheLoopWhilePlaying)
{
    board b;
    ASSERT_TRUE(b.start(poke_program(), two_streams()));
    set_region(b, 0x4000, 0x4000 + 8064);
    b.send({0xE0, 1});
    b.chunks(20);
    EXPECT_TRUE(silent(b, 0, 0, b.frames())) << "the second stream is silent on the left";
    EXPECT_NEAR(frequency(b, 1, 1000, 15000), 440.0, 4.4);
    // With 32,000 frames mixed the stream has run out, so the next region is written to a stopped
    // board.
    b.chunks(20);
    EXPECT_FALSE(b.dsb->playing());

    // Loop the first stream, then name the second one while it plays: the loop goes there.
    set_region(b, 0, 8064);
    b.send({0xE0, 2});
    b.chunks(10);
    set_region(b, 0x4000, 0x4000 + 8064);
    b.chunks(40);
    // The new region was sent here, 8,000 frames after the trigger. The window below ends at
    // 23,000, before the first stream's end at 24,192, so the old tone has to go on until then.
    const std::size_t from = b.frames() - 40 * chunk_frames;
    EXPECT_NEAR(frequency(b, 0, from + 1000, from + 15000), 1000.0, 10.0);
    // The last 15 of the 50 chunks begin 28,000 frames after the trigger, when the loop has moved
    // on to the second stream.
    const std::size_t looped = b.frames() - 15 * chunk_frames;
    EXPECT_TRUE(silent(b, 0, looped, b.frames()));
    EXPECT_NEAR(frequency(b, 1, looped, b.frames()), 440.0, 4.4);
    EXPECT_TRUE(b.dsb->playing());

    // Stop and trigger again: start and end still name the first stream.
    b.send({0xE0, 0, 0xE0, 1});
    b.chunks(20);
    // Leaves out the first of the 20 chunks, in which the stop and the restart happen.
    const std::size_t again = b.frames() - 19 * chunk_frames;
    EXPECT_NEAR(frequency(b, 0, again, b.frames()), 1000.0, 10.0);
    // Stopping counts too: modes 1, 2, 0 and 1 make four triggers.
    EXPECT_EQ(b.dsb->trigger_count(), 4u);
}

TEST(Model1Dsb, VolumeZeroIsFullAndSevenFIsSilent)
{
    const bytes mpeg = fixture("tone_1000hz.mp2");
    int32_t peaks[2] = {0, 0};
    const uint8_t volumes[2] = {0x00, 0x3F};
    for (int i = 0; i < 2; ++i) {
        board b;
        ASSERT_TRUE(b.start(poke_program(), mpeg));
        set_region(b, 0, 8064);
        b.send({0xE8, volumes[i], 0xE0, 1});
        b.chunks(10);
        for (int32_t v : b.out)
            peaks[i] = std::max(peaks[i], std::abs(v));
    }
    // Without this floor, two silent runs would satisfy the ratio below.
    EXPECT_GT(peaks[0], 8000);
    // With a full peak of 10,000 the expected value is 5,039, give or take 200.
    EXPECT_NEAR(peaks[1], peaks[0] * 64 / 127, peaks[0] / 50);  // 0x3F gives volume 0x40

    board muted;
    ASSERT_TRUE(muted.start(poke_program(), mpeg));
    set_region(muted, 0, 8064);
    muted.send({0xE8, 0x7F, 0xE0, 1});
    muted.chunks(10);
    // Silence through the volume doesn't end the stream.
    EXPECT_TRUE(muted.dsb->playing());
    EXPECT_TRUE(silent(muted, 0, 0, muted.frames()));
}

TEST(Model1Dsb, SyncWordOffTheByteGridIsFoundAndRealigned)
{
    const bytes stream = fixture("tone_1000hz.mp2");
    bytes mpeg(0x3000, 0);
    const int shift = 3;  // the sync starts at bit 3 of byte 0x100
    for (std::size_t i = 0; i < stream.size(); ++i) {
        // Each stream byte is split over two bytes, its top five bits in the first and its low
        // three in the next. Neighbours share a byte, hence the OR: a leading 0xFF becomes 0x1F,
        // then 0xE0.
        mpeg[0x100 + i] |= static_cast<uint8_t>(stream[i] >> shift);
        mpeg[0x101 + i] |= static_cast<uint8_t>(stream[i] << (8 - shift));
    }
    board b;
    ASSERT_TRUE(b.start(poke_program(), mpeg));
    set_region(b, 0, 0x3000);
    b.send({0xE0, 1});
    b.chunks(20);
    EXPECT_TRUE(b.dsb->playing());
    EXPECT_NEAR(frequency(b, 0, 1000, 15000), 1000.0, 10.0);
}

// The poke program, but port byte 0xFF reads the middle byte of the play position (port 0xE3) and
// parks at page (value + 0x20).
bytes position_program()
{
    board_kit::z80_program p;
    p.bytes({0xF3}).ld_sp(0xFFF0).label("loop");
    get_byte(p, "port");
    // 0xFF is taken as a request and not as a port, and the Z80 stays parked afterwards, so it has
    // to be the last byte sent.
    p.bytes({0x4F, 0xFE, 0xFF}).jr(0x28, "report");  // LD C,A; CP FF; JR Z
    get_byte(p, "value");
    p.bytes({0xED, 0x79}).jr(0x18, "loop");
    p.label("report").bytes({0xDB, 0xE3, 0xC6, 0x20, 0x67, 0x2E, 0x00, 0xE9});
    bytes rom = p.build(program_size);
    for (int page = 0x20; page < 0x80; ++page) {
        rom[page << 8] = 0x18;
        rom[(page << 8) + 1] = 0xFE;
    }
    return rom;
}

TEST(Model1Dsb, PlayPositionCountsFromTheSyncByteWhilePlayingAndShowsTheRegionStartWhenStopped)
{
    const bytes stream = fixture("tone_1000hz.mp2");
    bytes mpeg(0x4000, 0);
    for (std::size_t i = 0; i < stream.size(); ++i) {  // sync at bit 5 of byte 0x1000
        mpeg[0x1000 + i] |= static_cast<uint8_t>(stream[i] >> 5);
        mpeg[0x1001 + i] |= static_cast<uint8_t>(stream[i] << 3);
    }
    for (bool stop_first : {false, true}) {
        board b;
        ASSERT_TRUE(b.start(position_program(), mpeg));
        set_region(b, 0x0E00, 0x4000);
        b.send({0xE0, 1});
        b.chunks(3);
        ASSERT_TRUE(b.dsb->playing());
        if (stop_first)
            b.send({0xE0, 0});
        b.send({0xFF});
        b.chunks(1);
        const int page = b.dsb->z80_pc() >> 8;
        if (stop_first) {
            // Once stopped, the middle byte is that of the region start 0x0E00, although the sync
            // lies at 0x1000.
            EXPECT_EQ(page, 0x0E + 0x20);
        } else {
            // While playing, the position lies between the sync byte at 0x1000 and the end of the
            // shifted stream near 0x2F80, so its middle byte is 0x10 to 0x2F.
            EXPECT_GE(page, 0x10 + 0x20);
            EXPECT_LE(page, 0x2F + 0x20);
        }
    }
}

TEST(Model1Dsb, RegionWithoutSyncStopsTheTriggerAndTracesIt)
{
    board b;
    ASSERT_TRUE(b.start(poke_program(), bytes(0x2000, 0)));
    set_region(b, 0, 0x1000);
    // Sends the region bytes through before the capture, so that the trace begins with the
    // trigger's two bytes. The board was started with tracing off, so the variable has to be
    // noticed after initialize.
    b.chunks(1);
    scoped_trace trace;
    testing::internal::CaptureStderr();
    b.send({0xE0, 1});
    b.chunks(1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(b.dsb->playing());
    EXPECT_NE(err.find("Model 1 DSB UART: e0\nModel 1 DSB UART: 01\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Model 1 DSB trigger=1 start=000000 end=001000 loop=000000-000000 vol=127 pan=0\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Model 1 DSB found no Layer-II sync in 000000-001000\n"), std::string::npos) << err;

    testing::internal::CaptureStderr();
    set_region(b, 0x3000, 0x4000);  // past the data: clamped to an empty region
    b.send({0xE0, 2});
    b.chunks(2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Model 1 DSB rejected stream 002000-002000\n"),
              std::string::npos);
    EXPECT_FALSE(b.dsb->playing());
    EXPECT_TRUE(silent(b, 0, 0, b.frames()));
}

TEST(Model1Dsb, CountersTakeEveryTriggerButOnlyAcceptedBytes)
{
    board b;
    ASSERT_TRUE(b.start(poke_program(), bytes(16, 0)));
    // These bytes bypass the queue, whose 30 a chunk would never fill the FIFO. With the Z80 not
    // yet running, 8 of the 40 are refused.
    for (int i = 0; i < 40; ++i)
        b.dsb->write_uart(0xE0);
    EXPECT_EQ(b.dsb->uart_bytes(), 32u);
    b.dsb->run(chunk_cycles);  // 16 pairs: 16 writes of 0xE0 to port 0xE0
    EXPECT_EQ(b.dsb->trigger_count(), 16u);
    EXPECT_EQ(b.dsb->cycles(), chunk_cycles);

    b.dsb->reset();
    EXPECT_EQ(b.dsb->trigger_count(), 0u);
    EXPECT_EQ(b.dsb->cycles(), 0u);
    EXPECT_EQ(b.dsb->uart_bytes(), 32u) << "reset keeps the byte count";
}

}  // namespace
