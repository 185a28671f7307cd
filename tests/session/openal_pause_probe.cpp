// Measures what a listener hears after a pause, on OpenAL Soft's wave writer at the wall clock's pace: a board
// plays its tone, is paused as a session pauses it, then runs again for a while at 60 frames a second. Prints
// the restarts (plays after the pause, counted through a wrap of alSourcePlay), the time from the resume to
// the first of them, and the gaps in the tone heard after it (count, longest). Not a test and not built by
// default: `openal_pause_probe model1|model2|model2-multipcm [pause s] [after s]`.
#include "boards/model1/sound/model1_audio.h"
#include "boards/model2/model2_audio_system.h"
#include "tests/boards/board_test_kit.h"
#include "tests/boards/model1/sound_programs.h"
#include "tests/boards/model2/model2_audio_kit.h"

#include <AL/al.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

std::mutex plays_mutex;
std::vector<clock_type::time_point> plays;

}  // namespace

extern "C" void __real_alSourcePlay(ALuint source);
extern "C" void __wrap_alSourcePlay(ALuint source)
{
    {
        std::lock_guard lock(plays_mutex);
        plays.push_back(clock_type::now());
    }
    __real_alSourcePlay(source);
}

namespace {

// A frame pacer as the session's: 60 a second on the wall clock, starting again when far behind.
class pacer {
public:
    void wait()
    {
        next_ += std::chrono::microseconds(16667);
        const auto now = clock_type::now();
        if (next_ < now - std::chrono::milliseconds(100))
            next_ = now;
        std::this_thread::sleep_until(next_);
    }
    void restart() { next_ = clock_type::now(); }

private:
    clock_type::time_point next_ = clock_type::now();
};

// The board as its session drives it: frames (or none) at the frame rate, the pause flag, and the tone.
struct board {
    virtual ~board() = default;
    virtual bool start() = 0;
    virtual void frame() = 0;
    virtual void set_paused(bool paused) = 0;
    virtual void stop() = 0;
};

struct model1_board : board {
    explicit model1_board(bool wait_for_frames) : waits(wait_for_frames) {}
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
    void frame() override { audio.end_frame(waits); }
    // The session runs no frames while paused.
    void set_paused(bool paused) override { audio.paused.store(paused); }
    void stop() override { audio.stop(); }
    model1_audio_system audio;
    bool waits;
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
    void frame() override {}
    void set_paused(bool paused) override { audio.paused = paused; }
    void stop() override { audio.stop(); }
    model2_audio_system audio;
};

}  // namespace

int main(int argc, char** argv)
{
    const std::string which = argc > 1 ? argv[1] : "model1";
    const double pause_s = argc > 2 ? std::atof(argv[2]) : 30.0;
    const double after_s = argc > 3 ? std::atof(argv[3]) : 10.0;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("openal_pause_probe_" + which + "_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path conf = folder / "alsoft.conf", wav = folder / "capture.wav";
    board_kit::write_wave_writer_config(conf, wav);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    setenv("ALSOFT_CONF", conf.c_str(), 1);

    std::unique_ptr<board> b;
    if (which == "model1")
        b = std::make_unique<model1_board>(true);
    else if (which == "model2-multipcm")
        b = std::make_unique<model1_board>(false);
    else if (which == "model2")
        b = std::make_unique<model2_board>();
    else
        return 2;
    if (!b->start())
        return 1;
    const auto opened = clock_type::now();
    pacer frames;
    const auto run = [&](double seconds) {
        frames.restart();
        const auto end = clock_type::now() + std::chrono::duration<double>(seconds);
        while (clock_type::now() < end) {
            b->frame();
            frames.wait();
        }
    };
    run(2.0);
    b->set_paused(true);
    std::this_thread::sleep_for(std::chrono::duration<double>(pause_s));
    b->set_paused(false);
    const auto resumed = clock_type::now();
    run(after_s);
    b->stop();

    std::size_t restarts = 0;
    double first_restart_ms = -1;
    std::string restart_times;
    {
        std::lock_guard lock(plays_mutex);
        for (const auto& at : plays)
            if (at >= resumed) {
                const double ms = std::chrono::duration<double, std::milli>(at - resumed).count();
                if (restarts++ == 0)
                    first_restart_ms = ms;
                restart_times += " " + std::to_string(static_cast<long>(ms));
            }
    }
    // The capture runs from the device's opening at the wall clock's pace: the window after the resume starts
    // at the first sound heard after the pause's silence.
    const board_kit::wav_capture capture = board_kit::read_wav(wav);
    const std::vector<int16_t>& s = capture.samples;
    const double rate = capture.rate ? capture.rate : 48000.0;
    std::size_t from = static_cast<std::size_t>(
        std::chrono::duration<double>(resumed - opened).count() * rate * 0.98);
    constexpr int quiet = 200;
    while (from < s.size() && std::abs(int{s[from]}) < quiet)
        ++from;
    const std::size_t to =
        std::min(s.size(), from + static_cast<std::size_t>(after_s * rate) - static_cast<std::size_t>(0.2 * rate));
    // A gap: 2 ms or more of silence inside the tone.
    std::size_t gaps = 0, longest = 0, run_length = 0;
    for (std::size_t i = from; i < to; ++i) {
        if (std::abs(int{s[i]}) < quiet) {
            ++run_length;
            continue;
        }
        if (run_length >= static_cast<std::size_t>(rate / 500)) {
            ++gaps;
            longest = std::max(longest, run_length);
        }
        run_length = 0;
    }
    std::printf("%s pause=%.0fs after=%.0fs restarts=%zu first_restart_after_resume=%.1fms gaps=%zu "
                "longest_gap=%.1fms heard=%.2fs restarts_at_ms:%s\n",
                which.c_str(), pause_s, after_s, restarts, first_restart_ms, gaps, longest * 1000.0 / rate,
                (to > from ? to - from : 0) / rate, restart_times.c_str());
    std::filesystem::remove_all(folder);
    return 0;
}
