// The two contents the save-writer child alternates between, shared with the test that checks them.
#pragma once

#include "config/settings.h"
#include "input/input_bindings.h"

#include <cstdint>
#include <vector>

namespace save_writer_contents {

inline constexpr const char* eeprom_set = "ridgerac";
inline constexpr const char* score_set = "phoenix";
inline constexpr const char* play_set = "galaxian";

inline emulator_settings settings(bool second)
{
    emulator_settings value;
    // The values also differ in length when written as text, so a leftover tail of the longer file
    // would show.
    value.master_volume = second ? 37 : 150;
    value.rom_directory = second ? "/roms/second" : "/roms/first/with a longer name";
    return value;
}

inline input_mapping mapping(bool second)
{
    input_mapping value = make_default_mapping();
    if (second)
        value.game_overrides("daytona").keyboard[input_action::coin1] = input_binding{binding_kind::key, 30, 0};
    return value;
}

inline std::vector<uint8_t> eeprom_bytes(bool second)
{
    // Both images have the full 8192 bytes the loader demands, and one repeated byte makes any
    // mixture of the two visible.
    return std::vector<uint8_t>(8192, second ? 0x55 : 0xAA);
}

inline std::vector<uint8_t> score_bytes(bool second)
{
    std::vector<uint8_t> bytes(second ? 96 : 64);
    // The two contents differ at every shared index, since i and 255 - i are never equal; byte 0
    // is 0 or 255.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(second ? 255 - i : i);
    return bytes;
}

}  // namespace save_writer_contents
