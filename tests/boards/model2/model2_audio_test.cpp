// The Model 2 sound board on OpenAL's null output: initialize, the ring and volumes, the 68000's
// memory map, cycle accounting per block, command bytes in and reply bytes out, and the wave capture.
#include "boards/model2/model2_audio_system.h"
#include "tests/app/test_env.h"
#include "tests/boards/model2/model2_audio_kit.h"
#include "tests/boards/wave_output.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace model2_kit;

struct board_fixture {
    std::unique_ptr<model2_audio_system> board = std::make_unique<model2_audio_system>();
    std::array<int32_t, 2 * model2_audio_system::block_frames> mix{};
    std::array<int16_t, 2 * model2_audio_system::block_frames> out{};

    explicit board_fixture(const bytes& program = program_rom(idle), const bytes& samples = square_sample_rom())
    {
        use_null_output();
        testing::internal::CaptureStdout();
        const bool ready = board->initialize(program, samples);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ready);
    }
    void block() { board->render_block(mix.data(), out.data()); }
    bool silent() const
    {
        return std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; });
    }
};

TEST(Model2Audio, VolumesClampAndTheRingHolds1023Bytes)
{
    model2_audio_system board;
    board.set_volumes(250, -5, 100);
    EXPECT_EQ(board.master_volume(), 200);
    EXPECT_EQ(board.level1(), 0);
    EXPECT_EQ(board.level2(), 100);
    for (int i = 0; i < 1023; ++i)
        ASSERT_TRUE(board.midi_in(static_cast<uint8_t>(i))) << i;
    EXPECT_FALSE(board.midi_in(0xAA));
    EXPECT_EQ(board.commands_queued(), 1023u);
}

TEST(Model2Audio, InitializeAnnouncesItselfOnceAndRefusesAnEmptyRom)
{
    use_null_output();
    model2_audio_system board;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(board.initialize({}, square_sample_rom()));
    EXPECT_FALSE(board.initialize(program_rom(idle), {}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(board.initialized());

    testing::internal::CaptureStdout();
    model2_rom_images images;
    images.sound_program_rom = program_rom(idle);
    images.scsp_sample_rom = square_sample_rom();
    EXPECT_TRUE(board.initialize(images));
    const ALCdevice* device = board.device().device();
    EXPECT_TRUE(board.initialize(program_rom(busy), square_sample_rom()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Model 2 audio initialized: 68000 11.2896 MHz, SCSP 22.5792 MHz\n");
    EXPECT_NE(device, nullptr);
    EXPECT_EQ(board.device().device(), device) << "one device";
    board.stop();
    EXPECT_FALSE(board.initialized());
    EXPECT_FALSE(board.device().is_open());
}

TEST(Model2Audio, MemoryMapWindows)
{
    bytes program = program_rom(idle);
    program[0x1234] = 0x5C;
    bytes samples(0x1000000, 0);
    samples[0x800000] = 0x80;
    samples[0x200000] = 0x20;
    samples[0x600000] = 0x60;
    samples[0xA00000] = 0xA0;
    board_fixture f(program, samples);
    model2_audio_system& b = *f.board;

    // 16 MiB: bank bit 5 chooses the window; the board starts with it set.
    b.write16(0x400000, 0x0000);
    EXPECT_EQ(b.read8(0xA00000), 0x80u);
    EXPECT_EQ(b.read8(0xE00000), 0xA0u);
    b.write8(0x400001, 0x20);
    EXPECT_EQ(b.sample_bank(), 0x20);
    EXPECT_EQ(b.read8(0xA00000), 0x20u);
    EXPECT_EQ(b.read8(0xE00000), 0x60u);

    // Program ROM and its end; nothing mapped reads 0xFF; the upper address byte is ignored.
    EXPECT_EQ(b.read8(0x601234), 0x5Cu);
    EXPECT_EQ(b.read8(0x67FFFF), 0xFFu);
    EXPECT_EQ(b.read8(0x200000), 0xFFu);
    b.write32(0xFF001000, 0x11223344);
    EXPECT_EQ(b.read32(0x001000), 0x11223344u);
    EXPECT_EQ(b.read16(0x001001), 0x2233u);

    // MIDI output from the word's low byte; 0x100404 is register byte 0x404 over the popped input.
    b.write16(0x100406, 0x12AB);
    ASSERT_EQ(b.chip().midi_output_count(), 1u);
    EXPECT_EQ(b.chip().pop_midi_output(), 0xAB);
    b.write8(0x100404, 0x7E);
    ASSERT_TRUE(b.chip().push_midi_input(0x42));
    EXPECT_EQ(b.read16(0x100404), 0x7E42u);
    EXPECT_EQ(b.read8(0x100405), 0xFFu) << "empty";
    EXPECT_EQ(b.register_writes(), 2u);
    EXPECT_EQ(b.read8(0x100F00), 0u) << "past the DSP's read-back registers";

    bytes eight = square_sample_rom(0x800000);
    eight[0x200000] = 0x22;
    board_fixture small(program, eight);
    small.board->write16(0x400000, 0);
    EXPECT_EQ(small.board->read8(0xA00000), 0x22u) << "8 MiB maps directly with bit 5 clear";
    board_fixture one_mib(program);
    EXPECT_EQ(one_mib.board->read8(0x900000), 0xFFu) << "beyond the ROM";
}

TEST(Model2Audio, ABlockRunsItsCyclesAndPausedBlocksAreSilent)
{
    board_fixture f;
    f.block();
    EXPECT_EQ(f.board->cpu_cycles(), 188160u);
    EXPECT_EQ(f.board->program_counter(), entry + 4) << "stopped after its first instruction";
    f.board->paused.store(true);
    f.out.fill(1);
    f.block();
    EXPECT_TRUE(f.silent());
    EXPECT_EQ(f.board->cpu_cycles(), 188160u);

    // A busy loop overruns a chunk by part of an instruction at most, and the next block pays it back.
    board_fixture busy_board(program_rom(busy));
    for (int i = 0; i < 5; ++i)
        busy_board.block();
    EXPECT_GE(busy_board.board->cpu_cycles(), 5u * 188160u);
    EXPECT_LT(busy_board.board->cpu_cycles(), 5u * 188160u + 12u);
}

TEST(Model2Audio, ACommandByteIsPendingBeforeTheNextSlice)
{
    // The first instructions read the pending bits, then pop.
    board_fixture f(program_rom([](m68k_code& c) {
        c.move_b_abs_abs(scipd_low, command_seen + 1).move_b_abs_abs(midi_pop, command_seen);
        idle(c);
    }));
    ASSERT_TRUE(f.board->midi_in(0x5A));
    f.block();
    EXPECT_EQ(f.board->read8(command_seen + 1) & 0x08u, 0x08u);
    EXPECT_EQ(f.board->read8(command_seen), 0x5Au);
    EXPECT_EQ(f.board->chip().reg(0x420) & 0x08, 0) << "the pop took the last byte";

    // A full input FIFO leaves the rest in the ring, in order, until there is room.
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(f.board->midi_in(static_cast<uint8_t>(i)));
    f.block();
    ASSERT_EQ(f.board->chip().midi_input_count(), 32u);
    for (uint32_t i = 0; i < 32; ++i)
        ASSERT_EQ(f.board->read8(midi_pop), i);
    f.block();
    ASSERT_EQ(f.board->chip().midi_input_count(), 8u);
    EXPECT_EQ(f.board->read8(midi_pop), 32u);
}

TEST(Model2Audio, TimerARequestsTheLevelOfItsLevelBits)
{
    // The vectors live in sound RAM: the program points every autovector at a handler of its own.
    // The handler of level n adds 1 to the byte at 0x1000 + n, re-arms timer A and clears its request.
    struct { uint16_t lv0, lv1, lv2; int level; } cases[] = {{0, 0, 0, 1}, {0x40, 0, 0x40, 5}, {0, 0x40, 0, 2}};
    for (const auto& c : cases) {
        constexpr uint32_t handlers = entry + 0x400;
        bytes rom = program_rom([&](m68k_code& m) {
            for (int level = 1; level <= 7; ++level)
                m.move_l_imm_abs(handlers + 0x40 * static_cast<uint32_t>(level), 0x60 + 4 * static_cast<uint32_t>(level));
            m.move_w_imm_abs(c.lv0, scsp_base + 0x424).move_w_imm_abs(c.lv1, scsp_base + 0x426).move_w_imm_abs(c.lv2, scsp_base + 0x428);
            m.move_w_imm_abs(0x40, scsp_base + 0x41E).move_w_imm_abs(0x00F0, scsp_base + 0x418).move_sr(0x2000);
            m.label("wait").stop(0x2000).bra_s("wait");
        });
        for (uint32_t level = 1; level <= 7; ++level) {
            m68k_code h(handlers + 0x40 * level);
            h.addq_b_abs(1, 0x1000 + level).move_w_imm_abs(0x00F0, scsp_base + 0x418).move_w_imm_abs(0x40, scsp_base + 0x422).rte();
            place(rom, h, handlers + 0x40 * level);
        }
        board_fixture f(rom);
        f.block();
        for (uint32_t level = 1; level <= 7; ++level) {
            // One expiry per 32-frame chunk: the timers run once a chunk, 29 or 30 ticks at a time.
            const uint32_t expected = static_cast<int>(level) == c.level ? 24u : 0u;
            EXPECT_NEAR(f.board->read8(0x1000 + level), expected, 1u) << "level " << level << " of " << c.level;
        }
    }
}

TEST(Model2Audio, RepliesLeaveAt3125BytesASecondOfTickTime)
{
    board_fixture f;
    std::vector<uint64_t> at;  // the 68000 cycle total as each byte leaves
    f.board->reply = [&](uint8_t) { at.push_back(f.board->cpu_cycles()); };
    for (int i = 0; i < 32; ++i)
        f.board->write16(0x100406, static_cast<uint32_t>(i));
    f.block();
    ASSERT_EQ(at.size(), 32u);
    // Chunk k ends after k x 32 x 188,160 / 800 cycles; its ticks add 0.0709 bytes of credit each.
    EXPECT_EQ(std::count(at.begin(), at.end(), 7526u), 2) << "two in the first 32-frame chunk";
    EXPECT_EQ(at[2], 15052u);
    EXPECT_EQ(at.back(), 120422u) << "the last in chunk 16";

    // An empty FIFO keeps no credit: a new batch starts from nothing again.
    f.block();
    at.clear();
    for (int i = 0; i < 32; ++i)
        f.board->write16(0x100406, static_cast<uint32_t>(i));
    f.block();
    EXPECT_EQ(std::count(at.begin(), at.end(), 2u * 188160 + 7526u), 2);

    // Without a callback the bytes are dropped all the same.
    f.board->reply = nullptr;
    f.board->write16(0x100406, 1);
    f.block();
    EXPECT_EQ(f.board->chip().midi_output_count(), 0u);
}

TEST(Model2Audio, ASquareLoopPlaysOnceACommandArrives)
{
    board_fixture f(square_on_command_rom());
    for (int i = 0; i < 3; ++i) {
        f.block();
        EXPECT_TRUE(f.silent());
    }
    ASSERT_TRUE(f.board->midi_in(0x01));
    f.block();
    EXPECT_EQ(f.board->read8(command_seen), 0x01u);
    std::vector<int16_t> left;
    for (int i = 0; i < 60; ++i) {
        f.block();
        for (std::size_t s = 0; s < f.out.size(); s += 2)
            left.push_back(f.out[s]);
    }
    EXPECT_EQ(f.board->voices(), 1);
    EXPECT_GT(f.board->peak(), 1000);
    // 64 samples at 0.91875 a frame: 689.06 Hz, 1,378.1 sign changes a second.
    EXPECT_NEAR(board_kit::zero_crossing_rate(left, 48000), 1378.1, 13.8);
}

TEST(Model2Audio, TracesNameTheCommandTheSampleReadsAndTheSoundingSlots)
{
    test_env::scoped_env env({"MODEL2_AUDIO_TRACE", "MODEL2_SAMPLE_TRACE", "MODEL2_VOICE_TRACE"});
    setenv("MODEL2_SAMPLE_TRACE", "1", 1);
    setenv("MODEL2_VOICE_TRACE", "1", 1);
    setenv("MODEL2_AUDIO_TRACE", "1", 1);
    testing::internal::CaptureStderr();
    board_fixture f(square_on_command_rom());
    testing::internal::CaptureStdout();  // the chip's own trace lines
    f.board->midi_in(0x7F);
    for (int i = 0; i < 61; ++i)
        f.block();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Model 2 SCSP key-on slot=0"), std::string::npos);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Model 2 MIDI enqueue 7f\n"), std::string::npos);
    EXPECT_NE(err.find("Model 2 sample read #0 bus=800000 rom=000000 value=40 bank=0020\n"), std::string::npos);
    // Block 0 and block 60, each with slot 0 over the square (largest byte 0x40 at its start).
    std::size_t lines = 0;
    for (std::size_t at = err.find("Model 2 PCM hash="); at != std::string::npos; at = err.find("Model 2 PCM hash=", at + 1)) {
        ++lines;
        const std::string line = err.substr(at, err.find('\n', at) - at);
        EXPECT_NE(line.find(" voices: 0{src64} 0[ctl=0820 src=0 lp=1 sa=02000 0000-0040 pos="), std::string::npos) << line;
        EXPECT_NE(line.find("+ pitch=0000 step=eb333333 eg=0/"), std::string::npos) << line;
        EXPECT_NE(line.find(" tl=00 mix=e000]"), std::string::npos) << line;
    }
    EXPECT_EQ(lines, 2u);
}

TEST(Model2Audio, WaveCaptureHoldsEveryRenderedBlock)
{
    test_env::temp_dir folder;
    const std::filesystem::path wav = folder.path() / "m2.wav";
    test_env::scoped_env env({"MODEL2_WAVE_CAPTURE"});
    setenv("MODEL2_WAVE_CAPTURE", wav.c_str(), 1);
    {
        board_fixture f(square_on_command_rom());
        f.board->midi_in(1);
        for (int i = 0; i < 60; ++i)
            f.block();
        f.board->stop();
    }
    const std::string image = test_env::read_file(wav);
    ASSERT_EQ(image.size(), 44u + 192000u);
    uint32_t riff = 0, data = 0;
    std::memcpy(&riff, image.data() + 4, 4);
    std::memcpy(&data, image.data() + 40, 4);
    EXPECT_EQ(riff, 192036u);
    EXPECT_EQ(data, 192000u);
    EXPECT_EQ(image.compare(0, 4, "RIFF"), 0);
    EXPECT_EQ(image.compare(36, 4, "data"), 0);
    const board_kit::wav_capture capture = board_kit::read_wav(wav);
    EXPECT_EQ(capture.channels, 2);
    EXPECT_EQ(capture.rate, 48000u);
    EXPECT_EQ(capture.bits, 16);
}

}  // namespace
