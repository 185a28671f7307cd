// The shared OpenAL output: open, the stream's source and buffers, the worker's context and close, on OpenAL
// Soft's null output and with no driver at all, and the streaming loop heard through its wave writer (each in a
// child, since OpenAL reads its driver list once). This program links with a wrapper round alGetSourcei that can
// hold the loop right after a state read.
#include "session/openal_device.h"
#include "session/openal_stream.h"

#include "tests/boards/wave_output.h"

#include <AL/al.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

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

// A stream's queue: two of the device's mixing periods in the stream's own frames, in whole blocks, never fewer
// than the board's least nor more than its buffers.
TEST(OpenalDevice, AStreamQueuesTwoMixingPeriodsInWholeBlocks)
{
    struct queue_case {
        int refresh, rate, block_frames;
        std::size_t least, most, blocks;
    };
    const queue_case cases[] = {
        {46, 85333, 512, 4, 16, 8},   // 1024 frames at 48 kHz: 3,711 frames, 7.25 blocks
        {23, 85333, 512, 4, 16, 15},  // 2048 frames at 48 kHz
        {46, 48000, 800, 4, 8, 4},    // 2,087 frames fit in the least
        {46, 48000, 800, 2, 8, 3},
        {48, 48000, 500, 1, 8, 4},    // exactly two periods: no block more
        {187, 85333, 512, 4, 16, 4},  // 256 frames at 48 kHz
        {5, 85333, 512, 4, 16, 16},   // a long period is held to the buffers there are
        {0, 85333, 512, 4, 16, 4},    // the device does not say
        {-1, 85333, 512, 4, 16, 4},
    };
    for (const queue_case& c : cases)
        EXPECT_EQ(stream_blocks(c.refresh, c.rate, c.block_frames, c.least, c.most), c.blocks)
            << c.refresh << " Hz, " << c.block_frames << " frames at " << c.rate;
}

// The queue follows the period the device is configured with.
TEST(OpenalDevice, AStreamsQueueFollowsTheDevicesPeriod)
{
    struct period_case {
        const char* config;
        std::size_t blocks;
    };
    const period_case cases[] = {{"", 8}, {"period_size = 2048\n", 15}, {"period_size = 256\n", 4}};
    for (const period_case& c : cases) {
        test_env::temp_dir folder;
        const std::filesystem::path conf = folder.path() / "alsoft.conf";
        test_env::write_file(conf, std::string("frequency = 48000\n") + c.config);
        const auto child = in_openal_child("null", conf.c_str(), [&] {
            openal_device output;
            std::array<unsigned int, 16> buffers{};
            EXPECT_EQ(output.stream_queue(buffers, 85333, 512, 4).size(), 4u);  // not open: the least
            ASSERT_EQ(output.open(), openal_open::opened);
            const std::span<unsigned int> queue = output.stream_queue(buffers, 85333, 512, 4);
            EXPECT_EQ(queue.data(), buffers.data());
            EXPECT_EQ(queue.size(), c.blocks) << "with \"" << c.config << "\"";
            unsigned int source = 0;
            ASSERT_TRUE(output.make_stream(source, queue));
            output.close_stream(source, queue);
        });
        EXPECT_EQ(child.status, 0) << child.err;
    }
}

// A race of ours on an uploaded block: one thread writes the block while another uploads it. Run only by the test
// below, in a thread-sanitized child, which expects the sanitizer to report it through the suppressions.
TEST(OpenalDevice, DISABLED_OurThreadWritesABlockWhileAnotherUploadsIt)
{
    openal_device output;
    ASSERT_EQ(output.open(), openal_open::opened);
    unsigned int source = 0;
    std::array<unsigned int, 1> buffers{};
    ASSERT_TRUE(output.make_stream(source, buffers));
    ASSERT_TRUE(output.make_current());
    std::vector<int16_t> block(4096);
    std::thread writer([&] {
        for (int round = 0; round < 200; ++round)
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = static_cast<int16_t>(round + i);
    });
    for (int round = 0; round < 200; ++round)
        alBufferData(buffers[0], AL_FORMAT_STEREO16, block.data(), static_cast<ALsizei>(block.size() * 2), 48000);
    writer.join();
    output.close_stream(source, buffers);
}

// The suppressions hide the races wholly inside the sound library, not one of ours that reaches into it.
TEST(OpenalDevice, TheSuppressionsStillReportARaceOfOursOnAnUploadedBlock)
{
#if !defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "needs a thread-sanitized build";
#else
    test_env::temp_dir folder;
    const std::string report = (folder.path() / "report").string();
    const std::string options = "suppressions=" VELK_TSAN_SUPPRESSIONS " halt_on_error=1 exitcode=66 log_path=" + report;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("TSAN_OPTIONS", options.c_str(), 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        unsetenv("ALSOFT_CONF");
        execl("/proc/self/exe", "openal_device_test", "--gtest_also_run_disabled_tests",
              "--gtest_filter=OpenalDevice.DISABLED_OurThreadWritesABlockWhileAnotherUploadsIt",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::string reports;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        reports += test_env::read_file(entry.path());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 66) << "status " << status << "\n" << reports;
    EXPECT_NE(reports.find("data race"), std::string::npos) << reports;
#endif
}

// Runs of samples a capture holds steady (within dither) for at least min_run samples, in the order heard;
// the ramps and silence between them are left out.
struct held_run {
    int level;
    std::size_t length;
};
std::vector<held_run> held_runs(const std::vector<int16_t>& samples, std::size_t min_run)
{
    std::vector<held_run> runs;
    for (std::size_t start = 0; start < samples.size();) {
        std::size_t end = start + 1;
        while (end < samples.size() && std::abs(samples[end] - samples[start]) <= 2)
            ++end;
        if (end - start >= min_run && std::abs(samples[start]) > 64)
            runs.push_back({samples[start], end - start});
        start = end;
    }
    return runs;
}

// Where a stream meets its source run dry: inside a fill (the emulation fell behind real time), just before a
// pause, or between a fill and its queueing (the worker was preempted there).
enum class dry_at { a_fill, a_pause, the_queueing };

struct dry_case {
    const char* name;
    dry_at where;
};

void PrintTo(const dry_case& c, std::ostream* out)
{
    *out << c.name;
}

constexpr int blocks = 24;
constexpr int dry_block = 12;
constexpr std::size_t block_samples = 480;  // 10 ms: the queue holds 40 ms

// Polls until the source has played out its queue; false (and a failure) against a source that never stops.
bool wait_until_stopped(unsigned int source);

}  // namespace

// The loop's own state reads pass through here (this program links with the wrapper); when armed, the next one
// returns OpenAL's answer and then holds the worker until the source has run dry, as a preemption right after
// the read would.
extern "C" void __real_alGetSourcei(ALuint source, ALenum param, ALint* value);
static bool hold_after_next_state_read = false;
extern "C" void __wrap_alGetSourcei(ALuint source, ALenum param, ALint* value)
{
    __real_alGetSourcei(source, param, value);
    if (param == AL_SOURCE_STATE && hold_after_next_state_read) {
        hold_after_next_state_read = false;
        wait_until_stopped(source);
    }
}

namespace {

bool wait_until_stopped(unsigned int source)
{
    // Only a guard against a source that never stops: playing out the queue takes 40 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        ALint state = AL_PLAYING;
        __real_alGetSourcei(source, AL_SOURCE_STATE, &state);
        if (state == AL_STOPPED)
            return true;
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the source never ran dry";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Blocks 1 to 24 at levels 1,000 to 24,000, the source run dry once on the way, then silence until the last
// block has surely been heard: each block is heard exactly once, in order, and none is lost.
void expect_each_block_heard_once(dry_at where)
{
    test_env::temp_dir folder;
    const std::filesystem::path conf = folder.path() / "alsoft.conf", wav = folder.path() / "capture.wav";
    board_kit::write_wave_writer_config(conf, wav);
    const auto child = in_openal_child("wave", conf.c_str(), [&] {
        openal_device device;
        ASSERT_EQ(device.open(), openal_open::opened);
        unsigned int source = 0;
        std::array<unsigned int, 4> buffers{};
        ASSERT_TRUE(device.make_stream(source, buffers));
        ASSERT_TRUE(device.make_current());
        int filled = 0;
        int pause_turns = -1;  // the pause comes once, after the source ran dry
        std::array<int16_t, block_samples> block{};
        // Each fill after the last block frees a buffer that held an earlier one, so by the 24 + 8th every
        // block has been played out.
        const auto running = [&] { return filled < blocks + 8; };
        const auto paused = [&] {
            if (where == dry_at::a_pause && pause_turns < 0 && filled >= 16) {
                wait_until_stopped(source);
                pause_turns = 3;
            }
            if (pause_turns > 0) {
                --pause_turns;
                return true;
            }
            return false;
        };
        stream_openal_source(source, buffers, running, paused, [&](unsigned int buffer) {
            if (++filled == dry_block && where == dry_at::a_fill)
                wait_until_stopped(source);
            if (filled == dry_block && where == dry_at::the_queueing)
                hold_after_next_state_read = true;
            block.fill(static_cast<int16_t>(filled <= blocks ? filled * 1000 : 0));
            alBufferData(buffer, AL_FORMAT_MONO16, block.data(), static_cast<ALsizei>(sizeof block), 48000);
        });
        device.close_stream(source, buffers);
    });
    ASSERT_EQ(child.status, 0) << child.err;
    const std::vector<held_run> runs = held_runs(board_kit::read_wav(wav).samples, 200);
    std::string heard;
    for (const held_run& run : runs)
        heard += " " + std::to_string(run.level) + "x" + std::to_string(run.length);
    ASSERT_EQ(runs.size(), std::size_t{blocks}) << "heard:" << heard;
    const double unit = runs[0].level;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(std::lround(runs[i].level / unit), static_cast<long>(i + 1)) << "heard:" << heard;
        EXPECT_LT(runs[i].length, block_samples * 3 / 2) << "block " << i + 1 << " heard twice; heard:" << heard;
    }
}

// After an underrun the listener hears a gap and then each new block; none already played comes back.
class OpenalStream : public ::testing::TestWithParam<dry_case> {};

TEST_P(OpenalStream, AfterAnUnderrunNoBlockIsHeardTwice)
{
    expect_each_block_heard_once(GetParam().where);
}

INSTANTIATE_TEST_SUITE_P(DryAt, OpenalStream,
                         ::testing::Values(dry_case{"InsideAFill", dry_at::a_fill},
                                           dry_case{"BeforeAPause", dry_at::a_pause},
                                           dry_case{"BetweenAFillAndItsQueueing", dry_at::the_queueing}),
                         [](const ::testing::TestParamInfo<dry_case>& info) { return std::string(info.param.name); });

}  // namespace
