#pragma once
// The Namco System 1 board's YM2151. One chip serves the whole process, so one System 1 machine at a
// time makes music: the machine's sound CPU writes it, reads its status and advances its timers on
// the emulation thread, and the audio worker pulls samples from it on the sound thread. One mutex
// serialises both; only the IRQ line is read without it.
#include <cstdint>

#include "sound/fm/fm_interface.h"
#include "sound/fm/ym2151.h"

#include <atomic>
#include <mutex>

class system1_ym_interface : public fm::fm_interface {
public:
    void set_timer(uint32_t timer, int32_t duration) override;
    void update_irq(bool asserted) override;

    // Written under the lock (from inside the chip), read without it.
    std::atomic<uint8_t> irq{0};
    int64_t timer[2] = {-1, -1};  // chip clocks left on timers A and B; -1 when stopped
};

// The process-wide objects, made on first use in this order and destroyed in reverse.
system1_ym_interface& system1_ym_interface_object();
fm::ym2151& system1_ym_chip();
std::mutex& system1_ym_mutex();

// Each takes the mutex (a failure to lock raises std::system_error), except system1_ym_irq.
void system1_ym_reset();
void system1_ym_write_address(uint8_t address);
void system1_ym_write_data(uint8_t data);
uint8_t system1_ym_read_status();
bool system1_ym_irq();
// Runs the chip's timers by the sound CPU's cycles (1,536,000 a second); samples are not made here.
void system1_ym_advance(uint32_t sound_cpu_cycles);
// count mono 48 kHz samples at level 0-100.
void system1_ym_render(int16_t* out, int count, int level);

#include "boards/galaxian/galaxian_audio.h"

#include <memory>

// (3 x music + effects) / 4, clamped to 0-100: the level the board's one chip plays at.
int system1_mix_level(int music_level, int effects_level);

// The board's sound on the Galaxian-family output: it plays the process-wide chip, which the machine
// drives directly, so the queued-write path is unused.
class system1_sound_synth : public galaxian_sound_synth {
public:
    void reset() override {}
    void write(unsigned int, unsigned int) override {}
    void render(int16_t* samples, int count, int music_level, int effects_level) override;
    int activity() override { return 0; }
};

std::unique_ptr<galaxian_sound_synth> make_system1_sound_synth();
