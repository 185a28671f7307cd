/*
 * Mixes three wavetable voices from a register file that write fills and render decodes afresh on
 * each call. The phases carry over from one render to the next, so a held tone runs on without a
 * jump between buffers; reset clears them along with the volumes, which silences the output.
 */
#include "boards/namco/galaga_wsg.h"

#include <algorithm>
#include <cstring>

galaga_wsg_synth::galaga_wsg_synth(const uint8_t* wave_prom)
{
    std::memcpy(wave_prom_.data(), wave_prom, wave_prom_.size());
}

std::unique_ptr<galaga_wsg_synth> make_galaga_wsg_synth(const uint8_t* wave_prom)
{
    return std::make_unique<galaga_wsg_synth>(wave_prom);
}

void galaga_wsg_synth::reset()
{
    registers_.fill(0);
    phase_.fill(0);
}

void galaga_wsg_synth::write(unsigned int address, unsigned int value)
{
    registers_[address & 0x1F] = static_cast<uint8_t>(value & 0x0F);
}

void galaga_wsg_synth::render(int16_t* samples, int count, int music_level, int effects_level)
{
    if (!samples || count <= 0)
        return;
    const auto& r = registers_;
    // Voice 0 has all 20 frequency bits; voices 1 and 2 have bits 4-19.
    const auto nibbles = [&r](int first, int count_of, int shift) {
        // The lowest nibble comes first: registers 1, 2, 0, 0 at shift 4 give 0x210.
        uint32_t f = 0;
        for (int i = 0; i < count_of; ++i)
            f |= static_cast<uint32_t>(r[static_cast<std::size_t>(first + i)]) << (shift + 4 * i);
        return f;
    };
    const std::array<uint32_t, 3> frequency{nibbles(0x10, 5, 0), nibbles(0x16, 4, 4), nibbles(0x1B, 4, 4)};
    const std::array<int, 3> wave{(r[0x05] & 7) * 32, (r[0x0A] & 7) * 32, (r[0x0F] & 7) * 32};
    const std::array<int, 3> volume{r[0x15], r[0x1A], r[0x1F]};
    const int level = std::clamp((music_level + effects_level) / 2, 0, 100);
    for (int i = 0; i < count; ++i) {
        int mix = 0;
        for (std::size_t v = 0; v < 3; ++v) {
            // The top five bits of the 20-bit phase pick the wave step. Frequency 4,806 moves it
            // 9,612 per sample, about 440 Hz at 48 kHz.
            phase_[v] = (phase_[v] + 2 * frequency[v]) & 0xFFFFF;
            const int s = (wave_prom_[static_cast<std::size_t>(wave[v]) + (phase_[v] >> 15)] & 0x0F) - 8;
            mix += s * volume[v];
        }
        // Three voices at full volume reach -360, so level 100 gives -23,040, inside the 16-bit
        // range.
        const int value = mix * level * 64 / 100;
        samples[i] = static_cast<int16_t>(std::clamp(value, -32768, 32767));
    }
}
