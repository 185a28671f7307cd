// Every board on the shared streaming loop in steady play, heard through OpenAL Soft's wave writer at its
// default mixing period and at the wall clock's pace: the source's queue outlasts the mixes, so alSourcePlay is
// called for the start and (the machine allowing) never again. Plays are counted through a wrap of alSourcePlay,
// and the blocks uploaded before the first one (a wrap of alBufferData) are the queue a player hears behind; each
// board prints both. Each board runs in a child of its own (OpenAL reads its driver list once).
// VELK_STEADY_PLAY_SECONDS sets the length of the play (2 s by default), VELK_STEADY_PLAY_PERIOD the mixing period.
#include "boards/galaxian/galaxian_audio.h"
#include "boards/gng/gng_audio.h"
#include "boards/model1/sound/model1_audio.h"
#include "boards/model2/model2_audio_system.h"
#include "boards/system16b/system16b_audio.h"
#include "boards/system22/system22_audio.h"
#include "boards/taitoz/taitoz_audio.h"
#include "tests/boards/gng/gng_fixture.h"
#include "tests/boards/model1/sound_programs.h"
#include "tests/boards/model2/model2_audio_kit.h"
#include "tests/boards/system22/square_tone.h"
#include "tests/boards/wave_output.h"

#include <AL/al.h>

#include <algorithm>
#include <atomic>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

struct play_tally {
    std::mutex mutex;
    std::vector<clock_type::time_point> plays;
    double queued_ms = 0;  // uploaded before the first play
    int queued_blocks = 0;
};
play_tally tally;

}  // namespace

extern "C" void __real_alSourcePlay(ALuint source);
extern "C" void __wrap_alSourcePlay(ALuint source)
{
    {
        std::lock_guard lock(tally.mutex);
        tally.plays.push_back(clock_type::now());
    }
    __real_alSourcePlay(source);
}

extern "C" void __real_alBufferData(ALuint buffer, ALenum format, const ALvoid* data, ALsizei size, ALsizei rate);
extern "C" void __wrap_alBufferData(ALuint buffer, ALenum format, const ALvoid* data, ALsizei size, ALsizei rate)
{
    {
        std::lock_guard lock(tally.mutex);
        if (tally.plays.empty() && rate > 0) {
            const int frame_bytes = format == AL_FORMAT_STEREO16 ? 4 : format == AL_FORMAT_MONO16 ? 2 : 1;
            tally.queued_ms += 1000.0 * size / frame_bytes / rate;
            ++tally.queued_blocks;
        }
    }
    __real_alBufferData(buffer, format, data, size, rate);
}

namespace {

// A board's sound output as its session drives it: started, handed a frame at 60 a second, stopped.
struct board {
    virtual ~board() = default;
    virtual bool start() = 0;
    virtual void frame() {}
    virtual void stop() = 0;
};

struct system22_board : board {
    bool start() override
    {
        if (!audio.initialize())
            return false;
        key_on_square_wave(audio);
        audio.start();
        return true;
    }
    void stop() override { audio.shutdown(); }
    audio_system audio;
};

struct model1_board : board {
    bool start() override
    {
        model1_rom_images images;
        images.kind = 1;
        images.regions[1] = model1_sound_programs::key_on_program();
        images.regions[2] = model1_sound_programs::tone_samples();
        images.regions[3] = board_kit::bytes(0x1000, 0);
        if (!audio.initialize(images))
            return false;
        audio.write_uart(0x01, 0);
        audio.start();
        return true;
    }
    void frame() override { audio.end_frame(true); }
    void stop() override { audio.stop(); }
    model1_audio_system audio;
};

struct model2_board : board {
    bool start() override
    {
        if (!audio.initialize(model2_kit::square_on_command_rom(), model2_kit::square_sample_rom()))
            return false;
        audio.start();
        audio.midi_in(0x01);
        return true;
    }
    void stop() override { audio.stop(); }
    model2_audio_system audio;
};

struct square_synth : galaxian_sound_synth {
    void reset() override {}
    void write(unsigned int, unsigned int) override {}
    void render(int16_t* samples, int count, int, int) override
    {
        for (int i = 0; i < count; ++i, ++phase)
            samples[i] = static_cast<int16_t>(phase / 24 % 2 ? 8000 : -8000);
    }
    int activity() override { return 1; }
    unsigned phase = 0;
};

struct galaxian_board : board {
    bool start() override
    {
        if (!audio.initialize())
            return false;
        audio.start();
        return true;
    }
    void stop() override { audio.stop(); }
    galaxian_audio_system audio{std::make_unique<square_synth>()};
};

struct gng_board : board {
    bool start() override
    {
        static const gng_rom_set set = gng_fixture::loaded_set();
        if (!audio.initialize(set))
            return false;
        audio.set_sound_latch(75);
        audio.set_sound_reset(false);
        audio.start();
        return true;
    }
    void stop() override { audio.stop(); }
    gng::audio_system audio;
};

struct system16b_board : board {
    bool start() override
    {
        if (!audio.initialize())
            return false;
        audio.start();
        return true;
    }
    void stop() override { audio.stop(); }
    system16b_audio_system audio{std::make_unique<system16b_chips>()};
};

struct taitoz_board : board {
    bool start() override
    {
        if (!audio.initialize())
            return false;
        audio.start();
        return true;
    }
    void stop() override { audio.shutdown(); }
    taitoz_audio_system audio{taitoz_audio_system::create_sound_board()};
};

struct board_case {
    const char* name;
    std::unique_ptr<board> (*make)();
};

void PrintTo(const board_case& c, std::ostream* out)
{
    *out << c.name;
}

template <class B>
std::unique_ptr<board> make()
{
    return std::make_unique<B>();
}

double play_seconds()
{
    const char* text = std::getenv("VELK_STEADY_PLAY_SECONDS");
    const double seconds = text ? std::atof(text) : 0.0;
    return seconds > 0 ? seconds : 2.0;
}

class SteadyPlay : public ::testing::TestWithParam<board_case> {};

TEST_P(SteadyPlay, TheQueueOutlastsTheMixes)
{
    test_env::temp_dir folder;
    const std::filesystem::path conf = folder.path() / "alsoft.conf";
    // Nothing is kept of the mix: a writer that waits for a busy disk would catch up a run of periods at once.
    board_kit::write_wave_writer_config(conf, "/dev/null");
    // VELK_STEADY_PLAY_PERIOD sets the device's mixing period in frames (OpenAL Soft's default otherwise).
    if (const char* period = std::getenv("VELK_STEADY_PLAY_PERIOD"))
        test_env::write_file(conf, "period_size = " + std::string(period) + "\n" + test_env::read_file(conf));
    const double seconds = play_seconds();
    const auto child = board_kit::in_openal_child("wave", conf.c_str(), [&] {
        const std::unique_ptr<board> b = GetParam().make();
        ASSERT_TRUE(b->start());
        // Frames at 60 a second on the wall clock, as the session's pacer makes them.
        const auto begin = clock_type::now();
        auto next = begin;
        while (clock_type::now() - begin < std::chrono::duration<double>(seconds)) {
            b->frame();
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
        }
        // Counted before the stop: a board whose frames have ended may run dry while it stops.
        std::vector<clock_type::time_point> plays;
        {
            std::lock_guard lock(tally.mutex);
            plays = tally.plays;
        }
        b->stop();
        std::string restarts;
        for (std::size_t i = 1; i < plays.size(); ++i)
            restarts += " " + std::to_string(std::lround(std::chrono::duration<double, std::milli>(plays[i] - plays[0]).count()));
        const std::size_t restart_count = plays.empty() ? 0 : plays.size() - 1;
        std::lock_guard lock(tally.mutex);
        std::fprintf(stderr, "steady play: %s %.0f s: %zu restarts, queue %d blocks = %.1f ms%s%s\n", GetParam().name,
                     seconds, restart_count, tally.queued_blocks, tally.queued_ms,
                     restarts.empty() ? "" : "; restarts at ms:", restarts.c_str());
        ASSERT_FALSE(plays.empty()) << "the source never played";
        // A queue too short for the mixing period runs dry at every other mix or so; one long enough runs dry only
        // when the machine holds the worker or the mixer back (a busy one does, now and then, for 100 ms and more,
        // and the mixer then catches up a run of periods at once): the bound is a tenth of the mixes.
        const double mixes = seconds * 48000 / 1024;
        EXPECT_LE(static_cast<double>(restart_count), mixes / 10) << "the source ran dry " << restart_count << " times";
    });
    std::printf("%s", child.err.c_str());
    EXPECT_EQ(child.status, 0) << child.err;
}

INSTANTIATE_TEST_SUITE_P(Boards, SteadyPlay,
                         ::testing::Values(board_case{"System22", make<system22_board>},
                                           board_case{"Model1", make<model1_board>},
                                           board_case{"Model2", make<model2_board>},
                                           board_case{"Galaxian", make<galaxian_board>},
                                           board_case{"GhostsNGoblins", make<gng_board>},
                                           board_case{"System16B", make<system16b_board>},
                                           board_case{"TaitoZ", make<taitoz_board>}),
                         [](const ::testing::TestParamInfo<board_case>& info) { return std::string(info.param.name); });

}  // namespace
