// The Model 1 sound board on hand-assembled 68000 programs: its bus and UART, the command ring's
// timing, the YM3438's host-kept timers, whole chunks rendered on the test's thread, and the worker on
// OpenAL's null output, heard through its wave writer and on a source played by the test's clock. Each case that opens OpenAL runs in a child process: OpenAL Soft reads its
// driver choice once per process, and the 680x0 interpreter keeps one context per process.
#include "boards/model1/sound/model1_audio.h"

#include "tests/boards/model1/sound_programs.h"
#include "tests/boards/wave_output.h"
#include "tests/session/stepped_openal_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <cstdio>
#include <string>
#include <vector>

namespace {

namespace programs = model1_sound_programs;
using board_kit::child_result;
using board_kit::in_openal_child;

model1_rom_images images_with(const board_kit::bytes& program)
{
    model1_rom_images images;
    images.kind = 1;
    images.regions[1] = program;
    images.regions[2] = programs::tone_samples();
    images.regions[3] = board_kit::bytes(0x1000, 0);
    return images;
}

// Initialized on the null output, standard output captured.
bool initialize_quietly(model1_audio_system& audio, const board_kit::bytes& program)
{
    ::testing::internal::CaptureStdout();
    const bool ok = audio.initialize(images_with(program));
    ::testing::internal::GetCapturedStdout();
    return ok;
}

template <class Body>
void on_null_output(Body body)
{
    const child_result child = in_openal_child("null", nullptr, body);
    EXPECT_EQ(child.status, 0) << child.err;
}

struct chunk {
    std::vector<int16_t> samples = std::vector<int16_t>(model1_audio_system::chunk_samples);
    bool silent() const
    {
        return std::all_of(samples.begin(), samples.end(), [](int16_t s) { return s == 0; });
    }
};

chunk render(model1_audio_system& audio)
{
    chunk c;
    audio.render_chunk(c.samples.data());
    return c;
}

class recording_engine : public fm::fm_engine_callbacks {
public:
    void timer_expired(uint32_t timer) override { expired.push_back(timer); }
    void check_interrupts() override {}
    void mode_write(uint8_t) override {}
    std::vector<uint32_t> expired;
};

TEST(Model1YmBus, ATimerExpiresOnceAfterItsClocksThenStaysStopped)
{
    model1_ym_bus bus;
    recording_engine engine;
    bus.bind_engine(&engine);
    bus.set_timer(0, 1000);  // 1,000 YM clocks are 1,250 68000 cycles
    bus.advance_cpu_cycles(1249);
    EXPECT_TRUE(engine.expired.empty());
    bus.advance_cpu_cycles(1);
    EXPECT_EQ(engine.expired, std::vector<uint32_t>{0});
    bus.advance_cpu_cycles(10000);
    EXPECT_EQ(engine.expired, std::vector<uint32_t>{0});
    EXPECT_EQ(bus.timer[0], -1);

    bus.set_timer(1, 4);
    bus.set_timer(1, -1);  // stopped before it ran out
    bus.advance_cpu_cycles(100);
    EXPECT_EQ(engine.expired.size(), 1u);
}

TEST(Model1YmBus, BusyLastsTheGivenClocksCarryingFifths)
{
    model1_ym_bus bus;
    bus.set_busy_end(32);
    bus.advance_cpu_cycles(39);  // 31.2 clocks
    EXPECT_TRUE(bus.is_busy());
    bus.advance_cpu_cycles(1);  // 32
    EXPECT_FALSE(bus.is_busy());
    EXPECT_EQ(bus.clock, 32u);
}

TEST(Model1Audio, UartDataStatusAndOverrun)
{
    on_null_output([] {
        model1_audio_system audio;
        ASSERT_TRUE(initialize_quietly(audio, programs::deaf_program()));
        EXPECT_EQ(audio.read8(0xC20001), 0xFFu);
        EXPECT_EQ(audio.interrupt_level(), 0);
        EXPECT_EQ(audio.read8(0xC20003), 0x05u);

        for (int i = 0; i < 66; ++i)
            ASSERT_TRUE(audio.write_uart(static_cast<uint8_t>(i), 0));
        render(audio);
        EXPECT_EQ(audio.interrupt_level(), 2);
        EXPECT_EQ(audio.read8(0xC20003), 0x17u);
        EXPECT_EQ(audio.read8(0xC20003), 0x07u);  // the read cleared the overrun
        for (uint32_t i = 0; i < 64; ++i)
            ASSERT_EQ(audio.read16(0xC20000), i);
        EXPECT_EQ(audio.interrupt_level(), 0);
        EXPECT_EQ(audio.read16(0xC20002), 0x05u);
        render(audio);  // the two left in the ring follow
        EXPECT_EQ(audio.read8(0xC20001), 64u);
        EXPECT_EQ(audio.read8(0xC20001), 65u);
    });
}

TEST(Model1Audio, TheRingKeepsOneEntryFree)
{
    on_null_output([] {
        model1_audio_system audio;
        ASSERT_TRUE(initialize_quietly(audio, programs::deaf_program()));
        for (int i = 0; i < 1023; ++i)
            ASSERT_TRUE(audio.write_uart(0x11, 0)) << i;
        EXPECT_FALSE(audio.write_uart(0x11, 0));
        EXPECT_EQ(audio.uart_dropped(), 1u);
        EXPECT_EQ(audio.uart_queued(), 1023u);
    });
}

TEST(Model1Audio, TheMemoryMap)
{
    on_null_output([] {
        board_kit::bytes program = programs::deaf_program();
        program[0x30000] = 0x5A;
        program[0x30001] = 0xA5;
        model1_audio_system audio;
        ASSERT_TRUE(initialize_quietly(audio, program));
        EXPECT_EQ(audio.read8(0x090000), audio.read8(0x030000));
        EXPECT_EQ(audio.read16(0x090000), 0x5AA5u);
        EXPECT_EQ(audio.read16(0xC40000), 0x0000u);
        EXPECT_EQ(audio.read8(0xC50001), 0xFFu);
        EXPECT_EQ(audio.read8(0xA00000), 0xFFu);
        EXPECT_EQ(audio.read16(0xD00000), 0xFF00u);
        audio.write8(0xD00001, 0x22);  // a register write leaves the chip busy
        audio.write8(0xD00003, 0x00);
        EXPECT_EQ(audio.read16(0xD00000), 0xFF80u);
        EXPECT_EQ(audio.ym_writes(), 2u);
        audio.write32(0xF01234, 0x01020304);
        EXPECT_EQ(audio.read32(0xF01234), 0x01020304u);
        EXPECT_EQ(audio.read32(0x1F01234), 0x01020304u);  // decoded on 24 bits
        std::vector<uint8_t> sent;
        audio.uart_transmit = [&](uint8_t v) { sent.push_back(v); };
        audio.write16(0xC20000, 0x1234);
        EXPECT_EQ(sent, std::vector<uint8_t>{0x34});
    });
}

// The echo program sends a received byte out in the slice that took it; the slice's start time
// is recorded then. A stopped 68000 runs slices of exactly 64 cycles, 102.4 main-board cycles.
TEST(Model1Audio, AByteStampedTLandsInTheFirstSliceStartingAtOrAfterT)
{
    on_null_output([] {
        model1_audio_system audio;
        ASSERT_TRUE(initialize_quietly(audio, programs::echo_program()));
        std::vector<uint64_t> at;
        audio.uart_transmit = [&](uint8_t) { at.push_back(audio.slice_time()); };
        render(audio);  // past the reset
        struct timing_case {
            uint64_t stamp;  // from the chunk's start
            uint64_t landed;
        };
        constexpr uint64_t chunk_cycles = model1_audio_system::main_cycles_per_chunk;
        uint64_t base = chunk_cycles;  // the time base of the next chunk
        for (const timing_case c : {timing_case{0, 0}, {1, 102}, {102, 102}, {103, 204}, {278000, 278016},
                                    {chunk_cycles, chunk_cycles}}) {
            at.clear();
            const uint64_t chunk_start = base;
            audio.write_uart(0x42, chunk_start + c.stamp);
            render(audio);
            base += chunk_cycles;
            if (at.empty()) {  // stamped at the chunk's end: delivered with it, taken in the next one's first slice
                render(audio);
                base += chunk_cycles;
            }
            ASSERT_EQ(at.size(), 1u) << c.stamp;
            EXPECT_EQ(at[0], chunk_start + c.landed) << c.stamp;
        }
    });
}

TEST(Model1Audio, ChunksAreSilentUntilTheCommandThenPlayTheTone)
{
    on_null_output([] {
        model1_audio_system audio;
        ASSERT_TRUE(initialize_quietly(audio, programs::key_on_program()));
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(render(audio).silent());
        audio.write_uart(0x02, 0);  // not the key command
        EXPECT_TRUE(render(audio).silent());
        EXPECT_EQ(audio.active_voices(), 0);

        audio.write_uart(0x01, 5 * model1_audio_system::main_cycles_per_chunk);
        std::vector<int16_t> left;
        for (int i = 0; i < 60; ++i) {
            const chunk c = render(audio);
            for (std::size_t s = 0; s < c.samples.size(); s += 2)
                left.push_back(c.samples[s]);
        }
        EXPECT_EQ(audio.active_voices(), 1);
        EXPECT_GT(audio.last_peak(), 0);
        EXPECT_EQ(audio.pcm_writes(), 18u);
        const double crossings = board_kit::steady_zero_crossing_rate(left, 48000, 1000);
        EXPECT_NEAR(crossings / 2, 697.5, 6.975);
    });
}

TEST(Model1Audio, MasterZeroAndPauseAreSilentButOnlyPauseStopsThe68000)
{
    on_null_output([] {
        model1_audio_system audio;
        ASSERT_TRUE(initialize_quietly(audio, programs::key_on_program()));
        audio.write_uart(0x01, 0);
        render(audio);
        audio.set_volumes(0, 100, 100);
        for (int i = 0; i < 3; ++i) {
            const uint64_t before = audio.sound_cpu_cycles();
            EXPECT_TRUE(render(audio).silent());
            EXPECT_GE(audio.sound_cpu_cycles() - before, 173840u);
        }
        EXPECT_EQ(audio.active_voices(), 1);

        audio.set_volumes(100, 100, 100);
        audio.paused.store(true);
        audio.write_uart(0x07, 0);
        const uint64_t before = audio.sound_cpu_cycles();
        EXPECT_TRUE(render(audio).silent());
        EXPECT_EQ(audio.sound_cpu_cycles(), before);
        EXPECT_EQ(audio.last_peak(), 0);
        EXPECT_EQ(audio.read8(0xC20003), 0x07u);  // delivered though the 68000 did not run
        audio.paused.store(false);
        EXPECT_FALSE(render(audio).silent());
    });
}

TEST(Model1Audio, VolumesAreClamped)
{
    model1_audio_system audio;
    EXPECT_EQ(audio.master_volume(), 100);
    audio.set_volumes(300, -5, 50);
    EXPECT_EQ(audio.master_volume(), 200);
    EXPECT_EQ(audio.music_volume(), 0);
    EXPECT_EQ(audio.effects_volume(), 50);
}

TEST(Model1Audio, WithoutAnOutputDeviceInitializeFailsAndStartDoesNothing)
{
    const child_result child = in_openal_child("no-such-driver", nullptr, [] {
        model1_audio_system audio;
        EXPECT_FALSE(audio.initialize(images_with(programs::key_on_program())));
        EXPECT_FALSE(audio.is_initialized());
        audio.start();
        EXPECT_FALSE(audio.is_running());
        audio.end_frame(true);  // no worker: returns at once
    });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.err, "Model 1 OpenAL: no output device available\n");
}

TEST(Model1Audio, TheWorkerPacesWaitingFramesToTheOutputAndNeverBlocksTheOthers)
{
    on_null_output([] {
        model1_audio_system audio;
        ASSERT_TRUE(initialize_quietly(audio, programs::key_on_program()));
        audio.start();
        ASSERT_TRUE(audio.is_running());
        const auto begin = std::chrono::steady_clock::now();
        for (int i = 0; i < 120; ++i)
            audio.end_frame(true);
        const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - begin;
        EXPECT_GE(waited.count(), 1.5);

        // 1,000 frames would take over 16 s if these waited.
        const auto again = std::chrono::steady_clock::now();
        for (int i = 0; i < 1000; ++i)
            audio.end_frame(false);
        const std::chrono::duration<double> quick = std::chrono::steady_clock::now() - again;
        EXPECT_LT(quick.count(), 5.0);
        EXPECT_GE(audio.sound_cpu_cycles(), 100u * 173840u);
        audio.stop();
        EXPECT_FALSE(audio.is_running());
        EXPECT_FALSE(audio.is_initialized());
        audio.end_frame(true);
    });
}

TEST(Model1Audio, TheTraceNamesEachCommandAndEverySixtiethChunksPeaks)
{
    const child_result child = in_openal_child("null", nullptr, [] {
        setenv("MODEL1_AUDIO_TRACE", "1", 1);
        model1_audio_system audio;
        ASSERT_TRUE(initialize_quietly(audio, programs::key_on_program()));
        audio.write_uart(0x01, 5);
        for (int i = 0; i < 120; ++i)
            render(audio);
    });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.err.rfind("Model 1 sound UART @5: 01\nModel 1 raw audio peak: pcm1=", 0), 0u) << child.err;
    std::size_t lines = 0;
    for (std::size_t at = child.err.find("raw audio peak"); at != std::string::npos;
         at = child.err.find("raw audio peak", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u);
    EXPECT_NE(child.err.find(" ym=0 mixed="), std::string::npos) << child.err;
    EXPECT_NE(child.err.find(" voices=1/0\n"), std::string::npos) << child.err;
}

// Half periods of a tone: sign changes past a quarter of its peak, so the silence of a gap counts nothing.
std::size_t tone_crossings(const std::vector<int16_t>& samples)
{
    int peak = 0;
    for (int16_t s : samples)
        peak = std::max(peak, std::abs(int{s}));
    return board_kit::hysteresis_crossings(samples, peak / 4).size();
}

// Left and right averaged, as the mono wave writer mixes them.
void append_mono(std::vector<int16_t>& into, const chunk& c)
{
    for (std::size_t s = 0; s < c.samples.size(); s += 2)
        into.push_back(static_cast<int16_t>((c.samples[s] + c.samples[s + 1]) / 2));
}

// The machine stops handing the sound board frames until its source has played out, then goes on: the
// listener hears a gap, and then each new chunk once; none already played comes back. The capture holds as
// many half periods of the tone as the same chunks rendered on the test's thread.
TEST(Model1Audio, AfterAnUnderrunTheWorkerPlaysEachChunkOnce)
{
    test_env::temp_dir folder;
    const std::filesystem::path conf = folder.path() / "alsoft.conf", wav = folder.path() / "capture.wav";
    board_kit::write_wave_writer_config(conf, wav);
    const child_result child = in_openal_child("wave", conf.c_str(), [&] {
        constexpr int before = 20, after = 20;
        std::vector<int16_t> heard;
        {
            model1_audio_system audio;
            ASSERT_TRUE(initialize_quietly(audio, programs::key_on_program()));
            audio.write_uart(0x01, 0);
            audio.start();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);  // against a stall
            const auto frames = [&](int count, uint64_t chunks_rendered) {
                for (int i = 0; i < count; ++i)
                    audio.end_frame(true);
                while (audio.sound_cpu_cycles() < chunks_rendered * model1_audio_system::cpu_cycles_per_chunk &&
                       std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            };
            frames(before, before);
            // The source has run dry once the capture holds 100 ms of silence after the tone.
            for (;;) {
                const std::vector<int16_t> so_far = board_kit::read_wav(wav).samples;
                const auto loud =
                    std::find_if(so_far.rbegin(), so_far.rend(), [](int16_t s) { return std::abs(s) > 1000; });
                if (loud != so_far.rend() && loud - so_far.rbegin() >= 4800)
                    break;
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the source never ran dry";
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            frames(after, before + after);
            ASSERT_GE(audio.sound_cpu_cycles(), uint64_t{before + after} * model1_audio_system::cpu_cycles_per_chunk);
            // Silent chunks after the last: once the worker has taken 8 of them, every chunk before has played.
            audio.paused.store(true);
            for (int i = 0; i < 16; ++i)
                audio.end_frame(true);
            audio.stop();
            heard = board_kit::read_wav(wav).samples;
        }
        model1_audio_system reference;
        ASSERT_TRUE(initialize_quietly(reference, programs::key_on_program()));
        reference.write_uart(0x01, 0);
        std::vector<int16_t> made;
        for (int i = 0; i < before + after; ++i)
            append_mono(made, render(reference));
        const std::size_t expected = tone_crossings(made);
        ASSERT_GT(expected, 800u);
        EXPECT_NEAR(static_cast<double>(tone_crossings(heard)), static_cast<double>(expected), 2.0);
    });
    EXPECT_EQ(child.status, 0) << child.err;
}

// The session pauses for 30 s (no frames, the source plays out its queue and stops), then runs frames at the
// rate they play, on a source played by the test's clock: the worker fills its queue again before it plays,
// so the one restart is the last, and the queue never runs out again.
TEST(Model1Audio, APauseAndTenSecondsOfSteadyFramesGiveOneRestart)
{
    on_null_output([] {
        model1_audio_system audio;
        ASSERT_TRUE(initialize_quietly(audio, programs::key_on_program()));
        audio.write_uart(0x01, 0);
        const stepped_source::stepped_play play;
        audio.start();
        // A frame ahead, so the worker waits for its upload, where the test sees it, not for a frame.
        audio.end_frame(true);
        const auto frame = [&] { audio.end_frame(true); };
        uint64_t blocks = 0;
        ASSERT_TRUE(stepped_source::hand_over_steadily(blocks, 60, frame)) << "the worker stalled";
        audio.paused.store(true);
        for (int i = 0; i < 30 * 60; ++i)
            stepped_source::step();
        audio.paused.store(false);
        const stepped_source::tally paused = stepped_source::read();
        EXPECT_EQ(paused.dry, 1u);
        ASSERT_TRUE(stepped_source::hand_over_steadily(blocks, 10 * 60, frame)) << "the worker stalled";
        const stepped_source::tally after = stepped_source::read();
        EXPECT_EQ(after.plays - paused.plays, 1u);
        EXPECT_EQ(after.dry - paused.dry, 0u);
    });
}

// Whatever ends the worker, end_frame stops waiting for it.
TEST(Model1Audio, AWorkerThatFailsSaysSoOnceAndReleasesTheMachine)
{
    const child_result child = in_openal_child("null", nullptr, [] {
        model1_audio_system audio;
        ASSERT_TRUE(initialize_quietly(audio, programs::echo_program()));
        audio.uart_transmit = [](uint8_t) { throw std::runtime_error("no link"); };
        audio.start();
        audio.write_uart(0x42, 0);
        for (int i = 0; i < 40; ++i)
            audio.end_frame(true);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (audio.is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(audio.is_running());
        audio.end_frame(true);
        audio.stop();
    });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.err, "Model 1 audio worker stopped: no link\n");
}

}  // namespace
