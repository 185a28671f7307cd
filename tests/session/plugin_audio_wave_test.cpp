// OpenAL Soft's wave-file output captures the mix: a cue panned hard left lands on the left channel.
// Alone in its program, since OpenAL reads its configuration once per process.
#include "session/plugin_audio.h"

#include "tests/app/test_env.h"
#include "tests/session/wav_fixture.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

using namespace wav_fixture;

TEST(plugin_audio_wave, pan_minus_one_carries_its_energy_on_the_left)
{
    test_env::temp_dir folder;
    test_env::scoped_env env{"ALSOFT_CONF", "ALSOFT_DRIVERS"};
    const auto capture = folder.path() / "mix.wav";
    // The forced stereo and int16 format is what lets the loop at the end read the capture as
    // four-byte frames.
    test_env::write_file(folder.path() / "alsoft.conf", "drivers = wave\nchannels = stereo\nsample-type = int16\n"
                                                        "[wave]\nfile = " + capture.string() + "\n");
    setenv("ALSOFT_CONF", (folder.path() / "alsoft.conf").c_str(), 1);
    // The variable would override the drivers line of the configuration file, and no capture would
    // be written.
    unsetenv("ALSOFT_DRIVERS");

    // A quarter of a second, 5512 samples, of a 440 Hz tone.
    std::vector<std::int16_t> tone(22050 / 4);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<std::int16_t>(12000 * std::sin(2 * 3.14159265 * 440 * i / 22050.0));
    test_env::write_file(folder.path() / "bundle" / "sfx" / "tone.wav", pcm16(1, 22050, tone));
    {
        plugin_audio audio;
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(build_plugin_audio_cues(audio, {"tone"}, (folder.path() / "bundle").string(), 100, 100));
        ::testing::internal::GetCapturedStdout();
        audio.play_event(0, 1.0f, -1.0f);
        // Waits for the cue to end, but for no more than about 300 * 10 ms = 3 s, so a source that
        // never stops cannot hang the test.
        for (int i = 0; i < 300; ++i) {
            ALint state = AL_STOPPED;
            alGetSourcei(audio.sources[0], AL_SOURCE_STATE, &state);
            if (state != AL_PLAYING)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }  // closing the device finishes the file

    const std::string mix = test_env::read_file(capture);
    ASSERT_GT(mix.size(), 44u);
    // The first chunk follows the 12 bytes of "RIFF", the size and "WAVE".
    std::size_t at = 12, data = 0, size = 0;
    std::uint16_t channels = 0, bits = 0;
    while (at + 8 <= mix.size()) {
        std::uint32_t length = 0;
        std::memcpy(&length, mix.data() + at + 4, 4);
        if (mix.compare(at, 4, "fmt ") == 0) {
            // Offsets count from the chunk header: 8 bytes of id and length, then the channel
            // count 2 bytes into the body and the bits per sample 14 bytes in.
            std::memcpy(&channels, mix.data() + at + 10, 2);
            std::memcpy(&bits, mix.data() + at + 22, 2);
        } else if (mix.compare(at, 4, "data") == 0) {
            data = at + 8;
            // A length field larger than the file is cut to the bytes present, which keeps the
            // reads below in bounds.
            size = std::min<std::size_t>(length, mix.size() - data);
            break;
        }
        at += 8 + length + (length & 1);
    }
    ASSERT_EQ(channels, 2);
    ASSERT_EQ(bits, 16);
    ASSERT_GT(size, 0u);
    double left = 0, right = 0;
    for (std::size_t frame = 0; frame + 4 <= size; frame += 4) {
        std::int16_t l, r;
        std::memcpy(&l, mix.data() + data + frame, 2);
        std::memcpy(&r, mix.data() + data + frame + 2, 2);
        // Squares are summed as doubles; a few full-scale squares would already overflow a 32-bit
        // integer.
        left += double(l) * l;
        right += double(r) * r;
    }
    EXPECT_GT(left, 0.0);
    // The factor of 20 in energy is about 13 dB, which leaves room for slight leakage to the
    // right.
    EXPECT_GT(left, 20 * right) << "left " << left << " right " << right;
}
