// The shared OpenAL output: open, the stream's source and buffers, the worker's context and close, on OpenAL
// Soft's null output and with no driver at all (each in a child, since OpenAL reads its driver list once).
#include "session/openal_device.h"

#include "tests/boards/wave_output.h"

#include <AL/al.h>

#include <array>
#include <thread>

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

}  // namespace
