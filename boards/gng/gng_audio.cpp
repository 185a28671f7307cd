/*
 * Emulates a sound CPU with two FM chips and streams the result through OpenAL. A worker thread
 * asks for blocks; each sample in a block runs the Z80 for its share of clocks, which also steps
 * the chip timers, and then takes the chip samples that are due. Other threads touch only atomics,
 * which the worker reads as it renders. initialize() has to succeed before start() does anything,
 * and stop() undoes it, so a restart needs initialize() again.
 */
#include "boards/gng/gng_audio.h"

#include "session/openal_stream.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace gng {

namespace {

constexpr uint32_t z80_clock = 3000000;
constexpr uint32_t chip_sample_rate = 62500;  // 1.5 MHz at the low output fidelity


}  // namespace

// A negative duration stops the countdown, since step() skips values below 0. Durations 0 and 1
// both expire on the next step.
void ym_bus::set_timer(uint32_t timer, int32_t duration)
{
    if (timer < 2)
        timers[timer] = duration;
}

// The clock and the busy end are cleared together; an old busy end against a clock of 0 would
// report the chip busy for a long time.
void ym_bus::stop()
{
    clock = 0;
    busy_end = 0;
    timers = {-1, -1};
}

void ym_bus::step()
{
    ++clock;
    for (uint32_t n = 0; n < 2; ++n) {
        if (timers[n] < 0)
            continue;
        if (timers[n] > 0)
            --timers[n];
        if (timers[n] == 0) {
            // Marked stopped before the engine is told, so a set_timer() made during that call is
            // kept.
            timers[n] = -1;
            engine()->timer_expired(n);
        }
    }
}

sound_board::sound_board()
{
    chip_1.set_output_fidelity(fm::fidelity_low);
    chip_2.set_output_fidelity(fm::fidelity_low);
}

void sound_board::reset()
{
    ram.fill(0);
    z80_core::init(z80);
    pins = z80_core::reset(z80);
    bus_1.stop();
    bus_2.stop();
    chip_1.reset();
    chip_2.reset();
    irq_counter = 0;
    irq_pending = 0;
    ym_divider = 0;
    z80_phase = 0;
    ym_phase = 0;
    last_mix = 0;
    ticks = 0;
    irq_requests = 0;
    chip_samples = 0;
    // Lets render_block() reset the board once per hold of the reset line instead of on each
    // block.
    reset_done = 1;
}

void sound_board::clock(uint8_t latch)
{
    // Wraps on the 12,500th tick. The request stays up until the Z80 acknowledges it, so a second
    // one arriving earlier merges with it, though irq_requests counts both.
    if (++irq_counter > irq_period - 1) {
        irq_counter -= irq_period;
        irq_pending = 1;
        ++irq_requests;
    }
    // The interrupt pin is driven anew from irq_pending on each tick, before the CPU samples it.
    uint64_t p = irq_pending ? pins | z80_int : pins & ~z80_int;
    p = z80_core::tick(z80, p);
    ++ticks;
    const uint16_t address = z80_get_address(p);
    // Memory cycles with neither read nor write, such as refresh, fall through untouched. Unmapped
    // reads, the chip addresses included, return 0xFF.
    if (p & z80_mreq) {
        if (p & z80_rd) {
            uint8_t value = 0xFF;
            if (address < 0x8000)
                value = rom[address];
            else if (address >= 0xC000 && address < 0xC800)
                value = ram[address - 0xC000];
            else if (address == 0xC800)
                value = latch;
            p = z80_set_data(p, value);
        } else if (p & z80_wr) {
            const uint8_t value = z80_get_data(p);
            if (address >= 0xC000 && address < 0xC800)
                ram[address - 0xC000] = value;
            else if (address >= 0xE000 && address <= 0xE003)
                (address & 2 ? chip_2 : chip_1).write(address & 1, value);
        }
    } else if ((p & z80_iorq) && (p & z80_m1)) {
        // The acknowledge clears the request; the board drives no vector byte.
        p &= ~z80_int;
        irq_pending = 0;
    } else if ((p & z80_iorq) && (p & z80_rd)) {
        p = z80_set_data(p, 0xFF);  // nothing answers an I/O read
    }
    pins = p;
    // One chip clock for every two Z80 ticks, 1.5 MHz from 3 MHz.
    if (++ym_divider == 2) {
        ym_divider = 0;
        bus_1.step();
        bus_2.step();
    }
}

int16_t sound_board::render_sample(uint8_t latch)
{
    // The remainder carries over, so the 62.5 ticks per sample come out as 62, 63, 62, 63 without
    // drift.
    z80_phase += z80_clock;
    const uint32_t run = z80_phase / audio_system::sample_rate;
    z80_phase %= audio_system::sample_rate;
    for (uint32_t t = 0; t < run; ++t)
        clock(latch);
    ym_phase += chip_sample_rate;
    // Runs once or twice per output sample, as 62500 / 48000 is about 1.3. When two fall due, the
    // later one is kept.
    while (ym_phase >= static_cast<uint32_t>(audio_system::sample_rate)) {
        ym_phase -= audio_system::sample_rate;
        fm::ym2203::output_data one{}, two{};
        chip_1.generate(&one, 1);
        chip_2.generate(&two, 1);
        ++chip_samples;
        const int64_t fm = int64_t(one.data[0]) + two.data[0];
        const int64_t ssg = int64_t(one.data[1]) + one.data[2] + one.data[3] + two.data[1] + two.data[2] + two.data[3];
        // Works out as FM / 14 plus SSG / 7: an FM sum of 14000 alone gives 1000. The 64-bit sums
        // keep the products from overflowing.
        last_mix = static_cast<int32_t>((fm * 20 + ssg * 40) / 280);
    }
    return static_cast<int16_t>(std::clamp<int32_t>(last_mix, -32768, 32767));
}

audio_system::audio_system() : board_(std::make_unique<sound_board>())
{
    level_.reset();
}

audio_system::~audio_system()
{
    stop();
}

bool audio_system::initialize(const gng_rom_set& set)
{
    // The size check also guards the copy below, which takes a fixed range of the image.
    if (set.complete == 0 || set.image.size() != rom_image_size)
        return false;
    std::memcpy(board_->rom.data(), set.image.data() + image_sound, board_->rom.size());
    board_->reset();
    if (output_.open() != openal_open::opened)
        return false;
    queue_ = output_.stream_queue(buffers_, sample_rate, block_samples, buffer_count);
    if (!output_.make_stream(source_, queue_)) {
        stop();
        return false;
    }
    level_.reset();
    initialized_.store(1);
    std::printf("Ghosts'n Goblins audio: Z80 + dual YM2203 enabled\n");
    return true;
}

void audio_system::start()
{
    // The exchange lets only one caller through, so a second start() while running changes
    // nothing.
    if (!initialized_.load() || running_.exchange(1))
        return;
    // Assigning to a std::thread that is still joinable would terminate the program.
    if (thread_.joinable())
        thread_.join();  // a worker that ended on its own
    thread_ = std::thread([this] { worker(); });
}

void audio_system::stop()
{
    // The worker must be joined before the stream closes, because it uses the source and buffers
    // until it ends.
    running_.store(0);
    if (thread_.joinable())
        thread_.join();
    output_.close_stream(source_, queue_);
    initialized_.store(0);
}

void audio_system::set_volumes(int master, int level_1, int level_2)
{
    master_volume_.store(std::clamp(master, 0, 200));
    level_1_.store(std::clamp(level_1, 0, 100));
    level_2_.store(std::clamp(level_2, 0, 100));
}

void audio_system::render_block()
{
    sound_board& board = *board_;
    // Read once per block, so a reset begins or ends on an 800-sample edge, about 16.7 ms apart.
    // The line starts out held, giving silence until it is released.
    if (sound_reset_.load()) {
        if (!board.reset_done)
            board.reset();
        samples_.fill(0);
    } else {
        board.reset_done = 0;
        for (int16_t& sample : samples_)
            sample = board.render_sample(sound_latch_.load(std::memory_order_relaxed));
    }
    // The board yields a single mix, so the two levels are averaged: 100 and 50 scale it to 75
    // percent.
    const int level = (level_1_.load() + level_2_.load()) / 2;
    for (int16_t& sample : samples_)
        sample = static_cast<int16_t>(sample * level / 100);
    audio_block_stats stats;
    process_audio_block(stats, level_, samples_.data(), samples_.size(), 1, sample_rate, master_volume_.load(), level);
    peak_.store(stats.peak);
    blocks_.fetch_add(1);
}

void audio_system::fill_buffer(unsigned int buffer)
{
    render_block();
    // OpenAL copies the data, so samples_ is free for the next block.
    alBufferData(buffer, AL_FORMAT_MONO16, samples_.data(), static_cast<ALsizei>(samples_.size() * sizeof(int16_t)),
                 sample_rate);
}

void audio_system::worker()
{
    // On failure running_ is cleared but the thread stays joinable; the next start() joins it.
    if (!output_.make_current()) {
        running_.store(0);
        return;
    }
    stream_openal_source(
        source_, queue_, [this] { return running_.load() != 0; }, [this] { return paused.load() != 0; },
        [this](unsigned int buffer) { fill_buffer(buffer); });
}

}  // namespace gng
