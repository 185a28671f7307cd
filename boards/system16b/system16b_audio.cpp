/*
 * Mixes the chips into stereo blocks on a worker thread that feeds OpenAL, while callers write
 * registers and advance timers. mutex_ guards the chips; volumes and run flags are atomics, so
 * changing them does not wait for a block. The order is initialize, start, stop: start does
 * nothing without a successful initialize, and stop closes the stream, so initialize must come
 * again before a restart.
 */
#include "boards/system16b/system16b_audio.h"

#include "session/openal_stream.h"

#include <AL/al.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double ym_rate = 62500.0;
// At 48 kHz this is about 1.302 chip samples per output frame.
constexpr double ratio = ym_rate / system16b_audio_system::sample_rate;

int16_t clamp16(int64_t value)
{
    return static_cast<int16_t>(std::clamp<int64_t>(value, -32768, 32767));
}

}  // namespace

opm_bus::opm_bus()
{
    pcm.reset();
}

void opm_bus::set_timer(uint32_t timer, int32_t duration)
{
    // -1 marks a stopped timer, which advance_timers passes over.
    if (timer < 2)
        timers[timer] = duration < 0 ? -1 : duration;
}

system16b_audio_system::system16b_audio_system(std::unique_ptr<system16b_chips> chips) : chips_(std::move(chips))
{
    level_.reset();
}

system16b_audio_system::~system16b_audio_system()
{
    stop();
}

bool system16b_audio_system::initialize()
{
    if (initialized_.load())
        return true;
    level_.reset();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (chips_) {
            chips_->bus.ym.reset();
            chips_->bus.pcm.reset();
        }
    }
    if (output_.open() != openal_open::opened)
        return false;
    queue_ = output_.stream_queue(buffers_, sample_rate, block_frames, buffer_count);
    if (!output_.make_stream(source_, queue_)) {
        std::fprintf(stderr, "Shinobi OpenAL: buffer allocation failed\n");
        output_.close_stream(source_, queue_);
        return false;
    }
    // Set last, so a failed open or stream leaves start disabled.
    initialized_.store(true);
    std::printf("Shinobi audio: YM2151 at 48 kHz via OpenAL worker\n");
    std::fflush(stdout);
    return true;
}

void system16b_audio_system::start()
{
    if (!initialized_.load() || running_.exchange(true))
        return;
    // Assigning to a std::thread that is still joinable terminates the program, hence the join.
    if (thread_.joinable())
        thread_.join();  // a worker that ended on its own
    thread_ = std::thread([this] { worker(); });
}

void system16b_audio_system::stop()
{
    running_.store(false);
    // The worker uses the source and its buffers, so it must end before close_stream runs.
    if (thread_.joinable())
        thread_.join();
    if (!initialized_.load())
        return;
    output_.close_stream(source_, queue_);
    initialized_.store(false);
}

void system16b_audio_system::set_volumes(int master, int music, int effects)
{
    master_.store(std::clamp(master, 0, 200));
    music_.store(std::clamp(music, 0, 100));
    effects_.store(std::clamp(effects, 0, 100));
}

void system16b_audio_system::write_chip(uint32_t port, uint8_t value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!chips_ || port > 255)
        return;
    // Ports 0 and 1 are the YM2151's address and data; 2 to 255 reach the PCM chip with their
    // number unchanged.
    if (port == 0)
        chips_->bus.ym.write_address(value);
    else if (port == 1)
        chips_->bus.ym.write_data(value);
    else
        chips_->bus.pcm.write(port, value);
}

uint8_t system16b_audio_system::read_status()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return chips_ ? chips_->bus.ym.read_status() : 0;
}

void system16b_audio_system::advance_timers(uint32_t clocks)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!chips_ || clocks == 0)
        return;
    opm_bus& bus = chips_->bus;
    for (uint32_t timer = 0; timer < 2; ++timer) {
        if (bus.timers[timer] < 0)
            continue;
        bus.timers[timer] -= clocks;
        if (bus.timers[timer] <= 0) {
            // Stopped before the callback, so a duration set from inside it survives. mutex_ is
            // held here, so set_timer must not lock it.
            bus.timers[timer] = -1;
            bus.engine()->timer_expired(timer);  // may start it again
        }
    }
}

void system16b_audio_system::render_block(int frames)
{
    std::lock_guard<std::mutex> lock(mutex_);
    frames = std::clamp(frames, 0, block_frames);
    if (!chips_ || frames == 0)
        return;
    opm_bus& bus = chips_->bus;
    const auto count = static_cast<uint32_t>(frames * ratio + bus.position);
    bus.ym.generate(ym_samples_.data(), count + 2);
    bus.pcm.render(pcm_left_.data(), pcm_right_.data(), frames, sample_rate);
    for (int i = 0; i < frames; ++i) {
        // p is a place in chip samples: its whole part picks two neighbours and its fraction
        // blends them. 100 and 200 at f = 0.25 give 125; half the PCM sample is then added in 64
        // bits before clamping.
        const double p = bus.position + i * ratio;
        const auto k = static_cast<std::size_t>(p);
        const double f = p - static_cast<double>(k);
        for (int side = 0; side < 2; ++side) {
            const int32_t a = ym_samples_[k].data[side], b = ym_samples_[k + 1].data[side];
            const int16_t pcm = side == 0 ? pcm_left_[static_cast<std::size_t>(i)] : pcm_right_[static_cast<std::size_t>(i)];
            block_[static_cast<std::size_t>(2 * i + side)] =
                clamp16(int64_t{a} + static_cast<int64_t>((b - a) * f) + (pcm >> 1));
        }
    }
    bus.position = (bus.position + frames * ratio) - count;
}

void system16b_audio_system::fill_block()
{
    // The lock is released when this returns, so scaling and metering do not hold up register
    // writes.
    render_block(block_frames);
    // The chips are already summed, so music and effects act as one average level: 80 and 40 give
    // 60, and a sample of 1000 becomes 600. set_volumes keeps both within 0-100, so scaling cannot
    // overflow the sample.
    const int mix = (music_.load() + effects_.load()) / 2;
    for (int16_t& sample : block_)
        sample = static_cast<int16_t>(sample * mix / 100);
    stats_ = {};
    process_audio_block(stats_, level_, block_.data(), block_.size(), 2, sample_rate, master_.load(), mix);
    last_level_.store(stats_.peak);
    blocks_.fetch_add(1);
}

void system16b_audio_system::worker()
{
    // On failure running_ is cleared so that a later start can try again; the ended thread stays
    // joinable until start or stop joins it.
    if (!output_.make_current()) {
        std::fprintf(stderr, "Shinobi OpenAL: worker context failed\n");
        running_.store(false);
        return;
    }
    stream_openal_source(
        source_, queue_, [this] { return running_.load(); }, [this] { return paused_.load(); },
        [this](unsigned int buffer) {
            // alBufferData copies the block, so block_ can be refilled for the next buffer at
            // once.
            fill_block();
            alBufferData(buffer, AL_FORMAT_STEREO16, block_.data(), static_cast<ALsizei>(block_.size() * sizeof(int16_t)),
                         sample_rate);
        });
}
