// The shared OpenAL output: open, the stream's source and buffers, the worker's context and close, on OpenAL
// Soft's null output and with no driver at all, and the streaming loop heard through its wave writer (each in a
// child, since OpenAL reads its driver list once).
#include "session/openal_device.h"
#include "session/openal_stream.h"

#include "tests/boards/wave_output.h"

#include <AL/al.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using board_kit::in_openal_child;

TEST(OpenalDevice, OpensOnceStreamsFromAWorkerAndClosesToNothing)
{
    const auto child = in_openal_child("null", nullptr, [] {
        openal_device output;
        EXPECT_FALSE(output.make_current());
        ASSERT_EQ(output.open(), openal_open::opened);
        ALCdevice* device = output.device();
        EXPECT_EQ(alcGetCurrentContext(), output.context());
        EXPECT_EQ(output.open(), openal_open::opened);
        EXPECT_EQ(output.device(), device);

        unsigned int source = 0;
        std::array<unsigned int, 3> buffers{};
        ASSERT_TRUE(output.make_stream(source, buffers));
        EXPECT_NE(source, 0u);
        for (unsigned int buffer : buffers)
            EXPECT_NE(buffer, 0u);
        EXPECT_EQ(alcGetCurrentContext(), nullptr);

        bool worker_current = false;
        std::thread worker([&] {
            worker_current = output.make_current() && alIsSource(source) == AL_TRUE;
            alcMakeContextCurrent(nullptr);
        });
        worker.join();
        EXPECT_TRUE(worker_current);

        output.close_stream(source, buffers);
        EXPECT_FALSE(output.is_open());
        EXPECT_EQ(output.device(), nullptr);
        EXPECT_EQ(source, 0u);
        EXPECT_EQ(buffers, (std::array<unsigned int, 3>{}));
        EXPECT_EQ(alcGetCurrentContext(), nullptr);
        output.close();  // closed twice: nothing
        EXPECT_FALSE(output.make_current());
        ASSERT_EQ(output.open(), openal_open::opened);  // and it opens again
    });
    EXPECT_EQ(child.status, 0) << child.err;
}

TEST(OpenalDevice, WithNoDriverNothingIsHeld)
{
    const auto child = in_openal_child("no-such-driver", nullptr, [] {
        openal_device output;
        EXPECT_EQ(output.open(), openal_open::no_device);
        EXPECT_FALSE(output.is_open());
        EXPECT_EQ(output.device(), nullptr);
        EXPECT_FALSE(output.make_current());
        output.close();
    });
    EXPECT_EQ(child.status, 0) << child.err;
}

// The levels a capture holds steady for at least min_run samples, in the order heard; the ramps and
// dither between them are left out.
std::vector<int> held_levels(const std::vector<int16_t>& samples, std::size_t min_run)
{
    std::vector<int> levels;
    for (std::size_t start = 0; start < samples.size();) {
        std::size_t end = start + 1;
        while (end < samples.size() && std::abs(samples[end] - samples[start]) <= 2)
            ++end;
        if (end - start >= min_run && std::abs(samples[start]) > 64)
            levels.push_back(samples[start]);
        start = end;
    }
    return levels;
}

// A fill that takes longer than the queue lasts (the emulation fell behind real time) runs the source
// dry: the listener hears a gap, and then each new block once. None already played comes back.
TEST(OpenalStream, AfterAnUnderrunNoBlockIsHeardTwice)
{
    test_env::temp_dir folder;
    const std::filesystem::path conf = folder.path() / "alsoft.conf", wav = folder.path() / "capture.wav";
    board_kit::write_wave_writer_config(conf, wav);
    const auto child = in_openal_child("wave", conf.c_str(), [] {
        openal_device device;
        ASSERT_EQ(device.open(), openal_open::opened);
        unsigned int source = 0;
        std::array<unsigned int, 4> buffers{};
        ASSERT_TRUE(device.make_stream(source, buffers));
        ASSERT_TRUE(device.make_current());
        int filled = 0;
        std::array<int16_t, 480> block{};  // 10 ms: the queue holds 40 ms
        stream_openal_source(
            source, buffers, [&] { return filled < 24; }, [] { return false; },
            [&](unsigned int buffer) {
                if (++filled == 12)
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                block.fill(static_cast<int16_t>(filled * 1000));
                alBufferData(buffer, AL_FORMAT_MONO16, block.data(), static_cast<ALsizei>(sizeof block), 48000);
            });
        device.close_stream(source, buffers);
    });
    ASSERT_EQ(child.status, 0) << child.err;
    const board_kit::wav_capture capture = board_kit::read_wav(wav);
    const std::vector<int> levels = held_levels(capture.samples, 200);
    ASSERT_GE(levels.size(), 12u) << "blocks heard";
    for (std::size_t i = 1; i < levels.size(); ++i)
        EXPECT_GT(levels[i], levels[i - 1]) << "block " << i << " of " << levels.size();
}

}  // namespace
