/*
 * Turns YM2610 output into a stereo stream while the emulated CPU drives the same chip. Register
 * writes, status reads and timer steps take the chip mutex, and so does the worker while it
 * renders a block, so neither side meets the chip half changed. The finished block is scaled and
 * levelled outside that lock, then handed to OpenAL. A successful initialize must come before
 * start, and shutdown stops the worker before it closes the stream.
 */
#include "boards/taitoz/taitoz_audio.h"

#include "session/openal_stream.h"

#include <AL/al.h>

#include <algorithm>

void taitoz_fm_interface::set_timer(uint32_t timer, int32_t duration)
{
    // The bus keeps countdowns for timers 0 and 1; a larger index would run past both arrays.
    if (timer > 1)
        return;
    // A negative duration switches the timer off and leaves its old countdown unused.
    timer_enabled[timer] = duration >= 0;
    if (duration >= 0)
        remaining[timer] = duration;
}

// A read past the end of a region, or with no region set, gives 0.
uint8_t taitoz_fm_interface::external_read(fm::external_space space, uint32_t offset)
{
    if (space == fm::external_space::adpcm_a_rom)
        return adpcm_a && offset < adpcm_a_size ? adpcm_a[offset] : 0;
    if (space == fm::external_space::adpcm_b_rom)
        return adpcm_b && offset < adpcm_b_size ? adpcm_b[offset] : 0;
    return 0;
}

taitoz_sound_board::taitoz_sound_board()
{
    chip.set_output_fidelity(fm::fidelity_low);
}

void taitoz_sound_board::set_adpcm_a_rom(const uint8_t* data, std::size_t size)
{
    bus.adpcm_a = data;
    bus.adpcm_a_size = size;
}

void taitoz_sound_board::set_adpcm_b_rom(const uint8_t* data, std::size_t size)
{
    bus.adpcm_b = data;
    bus.adpcm_b_size = size;
}

void taitoz_sound_board::render(int16_t* frames, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        // The accumulator carries the fraction between the two rates. The first frame adds 55555,
        // takes one chip sample and leaves 7555; the remainder grows by 7555 a frame until the
        // seventh reaches 100885 and takes two samples, leaving 4885. It persists across calls, so
        // blocks join without a jump in phase.
        accumulator += chip_rate;
        while (accumulator > output_rate - 1) {
            accumulator -= output_rate;
            fm::ym2610::output_data out{};
            chip.generate(&out, 1);
            ++chip_samples;
            last_left = out.data[0];
            last_right = out.data[1];
            last_ssg = out.data[2];
        }
        // SSG is mono and goes to both sides. The sum is clamped, so 30000 + 5000 saturates at
        // 32767 instead of wrapping.
        frames[2 * i] = static_cast<int16_t>(std::clamp<int64_t>(int64_t(last_left) + last_ssg, -32768, 32767));
        frames[2 * i + 1] = static_cast<int16_t>(std::clamp<int64_t>(int64_t(last_right) + last_ssg, -32768, 32767));
    }
}

std::unique_ptr<taitoz_sound_board> taitoz_audio_system::create_sound_board()
{
    auto board = std::make_unique<taitoz_sound_board>();
    board->chip.reset();
    return board;
}

taitoz_audio_system::taitoz_audio_system(std::unique_ptr<taitoz_sound_board> board) : board_(std::move(board))
{
    level_.reset();
}

taitoz_audio_system::~taitoz_audio_system()
{
    shutdown();
}

bool taitoz_audio_system::initialize()
{
    if (ready_.load())
        return true;
    if (output_.open() != openal_open::opened)
        return false;
    queue_ = output_.stream_queue(buffers_, static_cast<int>(taitoz_sound_board::output_rate), block_frames,
                                  buffer_count);
    if (!output_.make_stream(source_, queue_)) {
        output_.close_stream(source_, queue_);
        return false;
    }
    level_.reset();
    ready_.store(true);
    return true;
}

void taitoz_audio_system::start()
{
    // The flag goes up before the thread exists, so the worker's first check finds it set, and a
    // second start does nothing.
    if (!ready_.load() || running_.exchange(true))
        return;
    worker_ = std::thread([this] { run(); });
}

void taitoz_audio_system::stop()
{
    if (!running_.exchange(false))
        return;
    if (worker_.joinable())
        worker_.join();
    // The worker stopped the source on its way out.
}

void taitoz_audio_system::shutdown()
{
    // The worker uses the source and its queue, so it has to be stopped before they are closed.
    stop();
    if (ready_.exchange(false))
        output_.close_stream(source_, queue_);
}

void taitoz_audio_system::set_volumes(int master, int level_1, int level_2)
{
    master_.store(std::clamp(master, 0, 200));
    level_1_.store(std::clamp(level_1, 0, 100));
    level_2_.store(std::clamp(level_2, 0, 100));
}

void taitoz_audio_system::write_ym(unsigned offset, uint8_t data)
{
    std::lock_guard<std::mutex> lock(chip_mutex_);
    board_->chip.write(offset & 3, data);
}

uint8_t taitoz_audio_system::read_ym_status(unsigned offset)
{
    std::lock_guard<std::mutex> lock(chip_mutex_);
    return board_->chip.read(offset & 3);
}

void taitoz_audio_system::advance_timers(unsigned clocks)
{
    std::lock_guard<std::mutex> lock(chip_mutex_);
    taitoz_fm_interface& bus = board_->bus;
    bus.busy = std::max<int64_t>(0, bus.busy - clocks);
    for (uint32_t n = 0; n < 2; ++n) {
        if (!bus.timer_enabled[n])
            continue;
        // A countdown ends when the batch reaches or passes it: with 128 clocks, a timer at 128 or
        // at 40 expires now, while one at 129 keeps 1.
        if (int64_t(clocks) < bus.remaining[n]) {
            bus.remaining[n] -= clocks;
        } else {
            // Cleared before the chip is told, so that a set_timer made during the call is not
            // undone afterwards.
            bus.timer_enabled[n] = false;
            bus.engine()->timer_expired(n);
        }
    }
}

bool taitoz_audio_system::read_irq_line_locked()
{
    std::lock_guard<std::mutex> lock(chip_mutex_);
    return board_->bus.irq;
}

void taitoz_audio_system::render_buffer()
{
    {
        // The lock covers the chip work alone. A paused block is silence and does not clock the
        // chip's output.
        std::lock_guard<std::mutex> lock(chip_mutex_);
        if (paused_.load())
            block_.fill(0);
        else
            board_->render(block_.data(), block_frames);
    }
    // The shared level stage does not scale by its level argument, so level 1 is applied here.
    const int level = level_1_.load();
    for (int16_t& sample : block_)
        sample = static_cast<int16_t>(sample * level / 100);
    audio_block_stats stats;
    process_audio_block(stats, level_, block_.data(), block_.size(), 2, taitoz_sound_board::output_rate,
                        master_.load(), level);
    peak_.store(stats.peak);
}

void taitoz_audio_system::run()
{
    if (!output_.make_current()) {
        running_.store(false);
        return;
    }
    stream_openal_source(
        source_, queue_, [this] { return running_.load(); }, [] { return false; },
        [this](unsigned int buffer) {
            render_buffer();
            // The size is in bytes: 1600 samples of two bytes make 3200.
            alBufferData(buffer, AL_FORMAT_STEREO16, block_.data(), static_cast<ALsizei>(block_.size() * 2),
                         static_cast<ALsizei>(taitoz_sound_board::output_rate));
        });
}
