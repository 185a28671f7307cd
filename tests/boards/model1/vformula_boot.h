// The Virtua Formula boot set the session tests, the end-to-end run and the benchmark share: a V60
// program that draws one green tile on a red screen, writes "SEGA" to the NVRAM, sends the sound
// command 0x01, and in its end-of-frame handler counts frames and sets NVRAM byte 4 to 1 while coin 1
// is in (in its counting form it also keeps the frame count's low byte in NVRAM byte 5, as a game with a
// running counter in its settings does); a sound program that keys a 697.5 Hz tone on that command; the tone's sample. Every other
// file is zeros, each forged to its CRC.
#pragma once

#include "tests/boards/model1/model1_kit.h"
#include "tests/boards/model1/sound_programs.h"
#include "tests/cpu/v60/v60_cases.h"

#include <cstdint>
#include <vector>

namespace vformula_boot {

using bytes = std::vector<uint8_t>;
constexpr model1_set_kind kind = 1;
constexpr uint32_t main_at = 0xFE1000;
constexpr uint32_t handler_at = 0xFE1400;
constexpr uint32_t frame_counter = 0x500200;  // work RAM
constexpr uint32_t coin_mark = 0xC00208;      // NVRAM byte 4
constexpr uint32_t frame_mark = 0xC0020A;     // NVRAM byte 5, in the counting form

inline model1_kit::boot_program program(bool counting = false)
{
    using namespace v60_test;
    const auto store_word = [](uint32_t value, uint32_t address) {
        return two(0x2D, immediate(value, 4), direct(address));
    };
    const auto store_byte = [](uint8_t value, uint32_t address) {
        return two(0x09, immediate(value, 1), direct(address));
    };
    std::vector<bytes> main = {
        two(0x12, immediate(0x53FF00, 4), quick(0)),  // ldpr isp
        two(0x12, immediate(0xFE0000, 4), quick(5)),  // ldpr sbr: vector 65 at 0xFE0104
        two(0x2D, immediate(0x53FF00, 4), rf(31)),    // sp
        store_word(0x001F, 0x900000),                 // palette 0 red
        store_word(0x03E0, 0x900022),                 // palette 17 green
    };
    for (uint32_t a = 0x781000; a < 0x781020; a += 4)
        main.push_back(store_word(0x11111111, a));  // pattern 0x80: colour 1 everywhere
    main.push_back(store_word(0x0080, 0x704C3E));   // layer 1 page 2, row 24, column 31
    const char sega[] = "SEGA";
    for (uint32_t i = 0; i < 4; ++i)
        main.push_back(store_byte(static_cast<uint8_t>(sega[i]), 0xC00200 + 2 * i));
    main.push_back(store_byte(0x01, 0xC40000));                                 // sound command
    main.push_back(store_byte(0xFD, 0xE00002));                                 // only the frame request
    main.push_back(two(0x13, immediate(0x40000, 4), immediate(0x40000, 4)));  // interrupts on
    main.push_back({0x6A, 0x00});                                                // br to itself

    model1_kit::boot_program p;
    p.code[0xFFFFF0] = one(0xD6, direct(main_at));
    bytes joined;
    for (const bytes& part : main)
        joined.insert(joined.end(), part.begin(), part.end());
    p.code[main_at] = joined;
    p.code[0xFE0104] = {handler_at & 0xFF, (handler_at >> 8) & 0xFF, (handler_at >> 16) & 0xFF, handler_at >> 24};
    const bytes mark_coin = store_byte(0x01, coin_mark);
    const bytes keep_count = counting ? cat({two(0x09, direct(frame_counter), rf(0)),  // its low byte
                                             two(0x09, rf(0), direct(frame_mark))})
                                      : bytes{};
    p.code[handler_at] = cat({one(0xDC, direct(frame_counter)),                        // count the frame
                              keep_count,
                              two(0x09, direct(0xC00010), rf(0)),                      // input byte 8
                              two(0xA0, immediate(0x01, 1), rf(0)),                    // coin 1, low when in
                              {0x65, static_cast<uint8_t>(2 + mark_coin.size())},      // bne past the mark
                              mark_coin,
                              two(0x09, immediate(0x20, 1), direct(0xE00000)),         // acknowledge
                              one(0xFA, quick(0))});                                   // retis
    // The host-code TGP; without its defaults file the NVRAM starts as zeros.
    p.omit = {"vr-tgp.bin", "vr_defaults.nv"};
    p.files["epr-14870a.7"] = model1_sound_programs::swap_words(model1_sound_programs::key_on_program(0x1000));
    p.files["mpr-14873.32"] = model1_sound_programs::tone_samples(0x200);
    return p;
}

inline board_kit::rom_set set(bool counting = false)
{
    return model1_kit::boot_set(kind, program(counting));
}

}  // namespace vformula_boot
