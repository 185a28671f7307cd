/*
 * Mixes sixteen channels of signed 8-bit samples into one signal, written alike to both outputs.
 * Register and bank writes choose where a channel reads; render counts each channel down and
 * fetches its next sample when the count runs out. With no memory set the fetched samples are 0.
 */
#include "boards/system16b/system16b_pcm.h"

#include <algorithm>

void system16b_pcm::reset()
{
    regs.fill(0);
    bank.fill(0);
}

void system16b_pcm::write(uint32_t address, uint8_t value)
{
    if (address < 0x1000)
        regs[address] = value;
    else if (address < 0x1200)
        bank[(address >> 5) - 0x80] = value;
}

uint8_t system16b_pcm::read(uint32_t address) const
{
    if (address < 0x1000)
        return regs[address];
    if (address < 0x1200)
        return bank[(address >> 5) - 0x80];
    return 0;
}

void system16b_pcm::set_rom(const uint8_t* memory, uint64_t count)
{
    samples = memory;
    sample_count = count;
}

void system16b_pcm::set_bank(uint32_t value)
{
    bank_shift = static_cast<int32_t>(value & 0xF);
    bank_mask = static_cast<int32_t>(((value >> 16) & 0x8C) | 0x70);
}

void system16b_pcm::render(int16_t* left, int16_t* right, int count, uint32_t rate)
{
    if (!left || !right || count < 1 || rate == 0)
        return;
    // Whole ticks per output sample, the fraction carried so the tick rate stays clock / 32.
    const double step = static_cast<double>(clock) / (static_cast<double>(rate) * 32.0);
    for (int i = 0; i < count; ++i) {
        // At 4 MHz and a 48000 Hz output a step is about 2.6 ticks, so a sample takes 2 or 3.
        tick_phase_ += step;
        const auto ticks = static_cast<int32_t>(tick_phase_);
        tick_phase_ -= ticks;
        int sum = 0;
        for (std::size_t channel = 0; channel < 16; ++channel) {
            countdown[channel] -= ticks;
            if (countdown[channel] <= 0) {
                countdown[channel] += 0xFFFF;
                if (samples) {
                    const uint32_t position = (uint32_t(regs[channel]) << 8) | bank[channel];
                    uint64_t address = ((position >> (std::max(bank_shift, 8) - 8)) & 0xFF) | uint32_t(bank[channel]) << 8;
                    if (address >= sample_count)
                        address = 0;
                    current[channel] = samples[address];
                } else {
                    current[channel] = 0;
                }
            }
            sum += static_cast<int8_t>(current[channel]);
        }
        // Sixteen channels sum to between -2048 and 2032, so the shifted value lies within -256 to
        // 254 and needs no clamping.
        const auto value = static_cast<int16_t>(sum >> 3);
        left[i] = value;
        right[i] = value;
    }
}
