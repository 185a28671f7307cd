// The System 22 sound output: the write ring, the register shadow and its key-command prediction,
// rumble from key-ons, blocks, and the sound thread on OpenAL's null output and wave writer. The
// OpenAL cases run in child processes, since OpenAL Soft reads its driver choice once per process.
#include "boards/system22/system22_audio.h"

#include "input/rumble.h"
#include "tests/boards/system22/square_tone.h"
#include "tests/boards/wave_output.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using board_kit::child_result;
using board_kit::in_openal_child;

// Each voice owns eight consecutive register words and the fourth holds its flags, so voice 2
// gives 2 * 8 + 3 = 19.
constexpr uint16_t flags_of(int voice)
{
    return static_cast<uint16_t>(voice * 8 + 3);
}

// Writes the list from the voice's first word upward. A short list leaves the later words as they
// were: the rumble cases pass two volumes and then write the flags on their own.
void program_voice(audio_system& audio, int voice, std::initializer_list<uint16_t> registers)
{
    uint16_t r = 0;
    for (uint16_t value : registers)
        audio.write_c352(static_cast<uint16_t>(voice * 8 + r++), value);
}

// Nothing drains the ring during the loop, so write 2048 is the first to be refused. The control
// register then holds 2046, the last accepted value, which shows that 0xBEEF did not reach the
// chip, and the drain makes room for new writes.
TEST(System22Audio, RingHolds2047WritesThenDropsAndCounts)
{
    audio_system audio;
    for (int i = 0; i < 2047; ++i)
        ASSERT_TRUE(audio.write_c352(0x200, static_cast<uint16_t>(i))) << i;
    EXPECT_FALSE(audio.write_c352(0x200, 0xBEEF));
    EXPECT_EQ(audio.dropped_writes(), 1u);
    audio.drain_register_writes();
    EXPECT_EQ(audio.chip().control(), 2046);
    EXPECT_TRUE(audio.write_c352(0x200, 7));
}

// An index past the readable registers is still accepted and is not counted as dropped, but its
// value cannot be read back.
TEST(System22Audio, IndicesFrom2048QueueButReadAsZero)
{
    audio_system audio;
    EXPECT_TRUE(audio.write_c352(2048, 0x1234));
    EXPECT_EQ(audio.read_c352(2048), 0);
    audio.drain_register_writes();
    EXPECT_EQ(audio.dropped_writes(), 0u);
}

TEST(System22Audio, VolumesAreClamped)
{
    audio_system audio;
    audio.set_volumes(300, -5, 50);
    EXPECT_EQ(audio.master_volume(), 200);
    EXPECT_EQ(audio.music_volume(), 0);
    EXPECT_EQ(audio.effects_volume(), 50);
}

// Voice 2 has both key bits set and ends up idle, with only its loop flag left. Voice 3 starts:
// key_on and loop_history go and busy appears.
TEST(System22Audio, ShadowPredictsTheKeyCommandAsTheChipRunsIt)
{
    audio_system audio;
    audio.write_c352(flags_of(2), c352_flag::key_on | c352_flag::key_off | c352_flag::loop);
    audio.write_c352(flags_of(3), c352_flag::key_on | c352_flag::loop_history | c352_flag::loop);
    audio.write_c352(c352_core::key_command, 0);
    // These reads come before the drain, so they show the prediction. The comparison after the
    // drain holds it against what the chip made of the same writes.
    EXPECT_EQ(audio.read_c352(flags_of(2)), c352_flag::loop);
    EXPECT_EQ(audio.read_c352(flags_of(3)), c352_flag::busy | c352_flag::loop);
    audio.drain_register_writes();
    for (int voice : {2, 3})
        EXPECT_EQ(audio.read_c352(flags_of(voice)), audio.chip().voice(voice).flags) << voice;
    EXPECT_EQ(audio.read_c352(c352_core::key_command), 0);
}

// The strength is fed when the key command is written: no case drains the ring or renders a block.
TEST(System22Audio, KeyOnsOfTheRumbleVoicesFeedTheirStrength)
{
    struct rumble_case {
        int voice;
        uint16_t flags;
        uint16_t front, rear;
        bool feedback;
        float strength;
    };
    // Voices 30 and 31 give a fixed strength at zero volume, 27 and 28 depend on their volume
    // words, and 29 gives none even at full volume. A looping sound or disabled feedback also
    // gives zero.
    const rumble_case cases[] = {
        {30, 0, 0, 0, true, 0.88f},     {31, 0, 0, 0, true, 0.88f},
        {30, c352_flag::loop, 0, 0, true, 0.0f},
        {27, 0, 0x4000, 0, true, 0.8f}, {28, 0, 0, 0x0010, true, 0.125f + 0.36f},
        {27, 0, 0x0101, 0x0101, true, 0.0f},
        {29, 0, 0xFFFF, 0xFFFF, true, 0.0f},
        {30, 0, 0, 0, false, 0.0f},
    };
    for (const rumble_case& c : cases) {
        audio_system audio;
        audio.feedback_enabled = c.feedback;
        program_voice(audio, c.voice, {c.front, c.rear});
        audio.write_c352(flags_of(c.voice), static_cast<uint16_t>(c.flags | c352_flag::key_on));
        // The peak is held outside audio_system, so it is taken and discarded here. Otherwise a
        // strength left by an earlier case could pass for this one's.
        rumble_take_audio_peak();
        audio.write_c352(c352_core::key_command, 0);
        EXPECT_NEAR(rumble_take_audio_peak(), c.strength, 1.0 / 65535) << "voice " << c.voice;
    }
}

// The shadow takes a value even when the full ring refuses it. The block's refresh then replaces
// it with the chip's own flags, still 0 because the write did not arrive.
TEST(System22Audio, ADroppedWriteGivesWayToTheChipsValue)
{
    audio_system audio;
    for (int i = 0; i < 2047; ++i)
        audio.write_c352(0x200, 0);
    EXPECT_FALSE(audio.write_c352(flags_of(5), c352_flag::loop));
    EXPECT_EQ(audio.read_c352(flags_of(5)), c352_flag::loop);
    audio.render_block();
    EXPECT_EQ(audio.read_c352(flags_of(5)), 0);
}

TEST(System22Audio, TheAudioTracePrintsTheFirst512WritesAndEveryKeyOn)
{
    test_env::scoped_env env{"DUDUVO_AUDIO_TRACE", "DUDUVO_FEEDBACK_TRACE"};
    setenv("DUDUVO_AUDIO_TRACE", "1", 1);
    unsetenv("DUDUVO_FEEDBACK_TRACE");
    audio_system audio;
    testing::internal::CaptureStdout();
    // This makes nine writes, numbered 0 to 8. The last is the key command at offset 202, which is
    // why the key-on line must follow write 8 directly.
    key_on_square_wave(audio);
    audio.drain_register_writes();
    // With the nine writes before them these make 609, enough to pass the limit of 512 numbered
    // lines, the last of which is 511.
    for (int i = 0; i < 600; ++i)
        audio.write_c352(0x200, 1);
    audio.drain_register_writes();
    const std::string out = testing::internal::GetCapturedStdout();
    // Position 0 means that the captured output begins with this line.
    EXPECT_EQ(out.find("C352 write[0]: offset=000 data=ffff\n"), 0u);
    EXPECT_NE(out.find("C352 write[8]: offset=202 data=0000\n"
                       "C352 keyon voice=0 flags=4002 vol=ffff/0000 freq=8000 bank=0000 start=0000 end=003f "
                       "loop=0000\n"),
              std::string::npos);
    EXPECT_NE(out.find("C352 write[511]: offset=200 data=0001\n"), std::string::npos);
    EXPECT_EQ(out.find("C352 write[512]"), std::string::npos);
}

TEST(System22Audio, RefreshesNeverOverwriteAWriteStillQueued)
{
    // The sound thread refreshes every flag word after each block; the emulation thread must still read
    // back each value it wrote.
    audio_system audio;
    std::atomic<bool> done{false};
    std::thread sound([&] {
        while (!done.load())
            audio.render_block();
    });
    int mismatches = 0;
    for (uint16_t value = 1; value < 20000; ++value) {
        // Bits 13 to 15 and key_off are kept out of the test values, and the low five bits of the
        // counter spread the writes over all 32 voices.
        const uint16_t flags = static_cast<uint16_t>(value & 0x1FFF & ~c352_flag::key_off);
        // A full ring refuses the write, so it is repeated until the sound thread has made room.
        // The read below therefore always follows an accepted write.
        while (!audio.write_c352(flags_of(value & 31), flags))
            std::this_thread::yield();
        // Mismatches are counted instead of asserted on the spot: returning from the test here
        // would destroy a joinable thread and terminate the process.
        if (audio.read_c352(flags_of(value & 31)) != flags)
            ++mismatches;
    }
    // The flag must be set before the join, or the rendering loop would not end.
    done.store(true);
    sound.join();
    EXPECT_EQ(mismatches, 0);
}

TEST(System22Audio, BlocksPlayTheSquareWaveAndTheShadowSeesOneShotsEnd)
{
    audio_system audio;
    key_on_square_wave(audio);
    // A one-shot without the loop flag, ending at sample 10 and stepping at the highest frequency,
    // so it finishes well inside one block.
    program_voice(audio, 1, {0x8080, 0, 0xFFFF, c352_flag::key_on, 0, 0, 10, 0});
    audio.write_c352(c352_core::key_command, 0);
    EXPECT_EQ(audio.read_c352(flags_of(1)), c352_flag::busy);
    audio.render_block();
    EXPECT_EQ(audio.busy_voices(), 1);
    EXPECT_GT(audio.block_peak(), 1000);
    // The end of the one-shot clears busy and leaves key_off. The looping voice 0 stays busy and
    // is the one voice counted above.
    EXPECT_EQ(audio.read_c352(flags_of(1)), c352_flag::key_off);
    EXPECT_EQ(audio.read_c352(flags_of(0)) & c352_flag::busy, c352_flag::busy);
    int positive = 0;
    // Every second sample is one channel of the interleaved block. The tone's period is 85333 /
    // 666.7 = 128 frames, 64 of them positive, so 256 positive samples mean four periods, or 512
    // frames.
    for (std::size_t i = 0; i < audio.output_block().size(); i += 2)
        positive += audio.output_block()[i] > 0;
    EXPECT_NEAR(positive, 256, 8);
}

// A failed initialize leaves start without effect, yet register writes are still accepted and read
// back, so emulation can go on without sound.
TEST(System22Audio, WithoutAnOutputDeviceTheBoardRunsSilent)
{
    const child_result child = in_openal_child(
        "no-such-driver", nullptr,
        [] {
            audio_system audio;
            EXPECT_FALSE(audio.initialize());
            audio.start();
            EXPECT_FALSE(audio.has_thread());
            EXPECT_TRUE(audio.write_c352(0, 0x1234));
            EXPECT_EQ(audio.read_c352(0), 0x1234);
        });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.err, "OpenAL: no output device available\n");
}

TEST(System22Audio, StartTwiceRunsOneThreadOnTheNullOutput)
{
    const child_result child = in_openal_child(
        "null", nullptr,
        [] {
            audio_system audio;
            ASSERT_TRUE(audio.initialize());
            EXPECT_TRUE(audio.initialize());
            key_on_square_wave(audio);
            audio.start();
            audio.start();  // a second thread would terminate on the joinable handle
            EXPECT_TRUE(audio.has_thread());
            const std::vector<uint8_t> rom(16, 0);
            // Refused because the thread is running. The message it prints is looked for in the
            // child's standard error below.
            audio.set_sample_rom(rom.data(), rom.size());
            audio.paused.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            audio.paused.store(false);
            // The key-on was queued before the start and takes effect once the thread drains it,
            // so this polls for up to 200 * 5 ms = 1 second instead of relying on one fixed delay.
            for (int i = 0; i < 200 && audio.busy_voices() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_EQ(audio.busy_voices(), 1);
            audio.shutdown();
            EXPECT_FALSE(audio.running());
            EXPECT_FALSE(audio.openal_ready());
            EXPECT_FALSE(audio.has_thread());
        });
    EXPECT_EQ(child.status, 0);
    EXPECT_NE(child.err.find("C352 sample ROM cannot be changed while audio is running\n"), std::string::npos);
}

TEST(System22Audio, TheSoundThreadStreamsTheToneToTheWaveWriter)
{
    test_env::temp_dir folder;
    const std::filesystem::path conf = folder.path() / "alsoft.conf", wav = folder.path() / "capture.wav";
    // Short device periods: the stream keeps only its fewest blocks queued.
    test_env::write_file(conf, "drivers = wave\nfrequency = 48000\nchannels = mono\nsample-type = int16\n"
                               "period_size = 256\nperiods = 4\n[wave]\nfile = " + wav.string() + "\n");
    const child_result child = in_openal_child("wave", conf.c_str(), [] {
        audio_system audio;
        ASSERT_TRUE(audio.initialize());
        key_on_square_wave(audio);
        audio.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        audio.shutdown();
    });
    ASSERT_EQ(child.status, 0) << child.err;
    // Read after the child has exited, so nothing is still writing the capture.
    const board_kit::wav_capture capture = board_kit::read_wav(wav);
    const std::vector<int16_t>& left = capture.samples;
    // At the configured 48000 Hz this asks for more than 16000 samples, a third of a second out of
    // the 600 ms played.
    ASSERT_GT(left.size(), capture.rate / 3);
    // 666.7 Hz: 1333 sign changes a second.
    const double half_period = board_kit::median_half_period(left, 2000);
    // Guards the division below.
    ASSERT_GT(half_period, 0.0);
    // At 48000 Hz a half period is 36 samples, and 48000 / 36 = 1333.3. The result may be off by
    // 1%.
    EXPECT_NEAR(capture.rate / half_period, 1333.3, 1333.3 * 0.01);
}

}  // namespace
