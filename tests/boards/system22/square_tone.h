#pragma once
// The System 22 sound output's test tone, shared by its own tests and the steady play of every board.
#include "boards/system22/c352_core.h"
#include "boards/system22/system22_audio.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// Voice 0 looping over a linear square wave at sample ROM 0 (32 x 0x40, then 32 x 0xC0) at frequency 0x8000:
// 666.7 Hz at 85333 Hz. Before the sound thread starts (the ROM cannot change while it runs).
inline void key_on_square_wave(audio_system& audio)
{
    std::vector<uint8_t> rom(64, 0x40);
    std::fill(rom.begin() + 32, rom.end(), 0xC0);
    audio.set_sample_rom(rom.data(), rom.size());
    uint16_t r = 0;
    for (uint16_t value : {0xFFFF, 0, 0x8000, 0x4002, 0, 0, 0x3F, 0})
        audio.write_c352(r++, value);
    audio.write_c352(c352_core::key_command, 0);
}
