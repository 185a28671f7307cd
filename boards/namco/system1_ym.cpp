/*
 * Bridges two clocks to one shared FM chip. The sound CPU's writes and cycle counts drive the
 * registers and timers, while rendering pulls samples; each side has its own accumulator that
 * carries the remainder of an integer division, so neither rate drifts. The chip calls back into
 * the interface while the mutex is already held, so those callbacks must not take it.
 */
#include "boards/namco/system1_ym.h"

#include <algorithm>

namespace {

constexpr uint64_t chip_clock = 3'579'545;
constexpr uint64_t sound_cpu_rate = 1'536'000;
constexpr uint64_t chip_sample_cost = 3'072'000;  // 64 clocks a sample, in 48 kHz output units

struct ym_objects {
    system1_ym_interface interface;
    fm::ym2151 chip{interface, 0};
    std::mutex mutex;
    uint64_t advance_accumulator = 0;
    uint64_t render_accumulator = 0;
};

// Members are built in declaration order and destroyed in reverse: interface, chip, mutex.
ym_objects& objects()
{
    static ym_objects made;
    return made;
}

// The caller holds the lock.
int32_t render_sample(ym_objects& ym)
{
    // An output sample needs about 1.165 chip samples: after a reset the first six calls use one
    // each, and the seventh uses two and averages them.
    ym.render_accumulator += chip_clock;
    uint64_t n = ym.render_accumulator / chip_sample_cost;
    ym.render_accumulator %= chip_sample_cost;
    // With these rates n is already 1 or 2; the guard keeps the division below from meeting zero.
    if (n == 0)
        n = 1;
    int32_t sum = 0;
    for (uint64_t i = 0; i < n; ++i) {
        fm::ym2151::output_data frame;
        ym.chip.generate(&frame, 1);
        sum += (frame.data[0] + frame.data[1]) / 2;  // the mono average, truncated toward zero
    }
    return sum / static_cast<int32_t>(n);
}

}  // namespace

void system1_ym_interface::set_timer(uint32_t which, int32_t duration)
{
    if (which > 1)
        return;
    // Any negative duration is folded to -1, the stopped mark that system1_ym_advance passes over.
    timer[which] = duration < 0 ? -1 : duration;
}

void system1_ym_interface::update_irq(bool asserted) { irq.store(asserted ? 1 : 0); }

system1_ym_interface& system1_ym_interface_object() { return objects().interface; }
fm::ym2151& system1_ym_chip() { return objects().chip; }
std::mutex& system1_ym_mutex() { return objects().mutex; }

void system1_ym_reset()
{
    ym_objects& ym = objects();
    std::lock_guard lock(ym.mutex);
    ym.interface.timer[0] = ym.interface.timer[1] = -1;
    ym.interface.irq.store(0);
    ym.chip.reset();
    ym.advance_accumulator = ym.render_accumulator = 0;
}

void system1_ym_write_address(uint8_t address)
{
    ym_objects& ym = objects();
    std::lock_guard lock(ym.mutex);
    ym.chip.write_address(address);
}

void system1_ym_write_data(uint8_t data)
{
    ym_objects& ym = objects();
    std::lock_guard lock(ym.mutex);
    ym.chip.write_data(data);
}

uint8_t system1_ym_read_status()
{
    ym_objects& ym = objects();
    std::lock_guard lock(ym.mutex);
    return ym.chip.read_status();
}

bool system1_ym_irq() { return objects().interface.irq.load() != 0; }

void system1_ym_advance(uint32_t cycles)
{
    if (cycles == 0)
        return;
    ym_objects& ym = objects();
    std::lock_guard lock(ym.mutex);
    // One cycle yields 2 ticks, with 507,545 carried to the next call.
    ym.advance_accumulator += static_cast<uint64_t>(cycles) * chip_clock;
    const auto ticks = static_cast<uint32_t>(ym.advance_accumulator / sound_cpu_rate);
    ym.advance_accumulator %= sound_cpu_rate;
    if (ticks == 0)
        return;
    for (uint32_t which = 0; which < 2; ++which) {
        int64_t& left = ym.interface.timer[which];
        if (left < 0)
            continue;
        left -= ticks;
        if (left > 0)
            continue;
        // The overshoot is dropped; the engine re-arms the timer through set_timer.
        left = -1;
        // The timer is marked stopped first because the callback may set a new duration, which a
        // later -1 would erase.
        if (fm::fm_engine_callbacks* engine = ym.interface.engine())
            engine->timer_expired(which);
    }
}

void system1_ym_render(int16_t* out, int count, int level)
{
    if (!out || count <= 0)
        return;
    level = std::clamp(level, 0, 100);
    ym_objects& ym = objects();
    std::lock_guard lock(ym.mutex);
    for (int i = 0; i < count; ++i) {
        // The division truncates toward zero, so -3,276,899 still gives -32768 and anything lower
        // is clamped. Level 50 turns 1000 into 500; level 0 gives silence but still advances the
        // chip.
        const int64_t v = static_cast<int64_t>(level) * render_sample(ym);
        out[i] = v < -3'276'899 ? int16_t(-32768) : static_cast<int16_t>(std::min<int64_t>(v / 100, 32767));
    }
}

int system1_mix_level(int music_level, int effects_level)
{
    // Music 80 and effects 40 give 280 / 4 = 70. Sums from -3 to -1 truncate to 0 by themselves.
    const int sum = 3 * music_level + effects_level;
    if (sum < -3)
        return 0;
    return std::min(sum / 4, 100);
}

void system1_sound_synth::render(int16_t* samples, int count, int music_level, int effects_level)
{
    system1_ym_render(samples, count, system1_mix_level(music_level, effects_level));
}

std::unique_ptr<galaxian_sound_synth> make_system1_sound_synth() { return std::make_unique<system1_sound_synth>(); }
