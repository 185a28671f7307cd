// The aliensyn set the whole-program runs play: a red cell at the top left of the text layer, a green one
// beside it once a coin is in, and the YM2151 tone.
#pragma once

#include "tests/boards/system16b/system16b_fixture.h"
#include "tests/boards/system16b/system16b_tone.h"

#include <algorithm>

namespace system16b_fixture {

inline board_kit::rom_set coin_set()
{
    board_kit::m68k_code main(main_origin);
    main.move_w_imm_abs(0x100F, 0x840002)  // palette entry 1: red
        .move_w_imm_abs(0x20F0, 0x840012)  // palette entry 9: green
        .move_w_imm_abs(0x0001, 0x410030)  // text row 0, columns 0-7: tile 1, colour 0
        .label("wait")
        .word(0x0839).word(0).long_word(0xC41001)  // BTST #0,(0xC41001).L: coin 1, active low
        .bcc_s(board_kit::m68k_code::ne, "wait")
        .move_w_imm_abs(0x0201, 0x410032)  // columns 8-15: tile 1, colour 1
        .bra_self();
    board_kit::z80_program z80;
    z80.ld_sp(0x0000).bytes({0xF3});
    for (const auto& [reg, value] : tone_writes())
        z80.ld_a(reg).bytes({0xD3, 0x00}).ld_a(value).bytes({0xD3, 0x01});
    z80.label("idle").jr(0x18, "idle");
    auto set = aliensyn(program_image(0x30000, main, 0xFFFF00), z80.build(0x8000));
    // Tile 1 of plane 0 is 0xFF in every row; one byte far off keeps planes 1 and 2 from being blank.
    bytes plane0(0x10000, 0), other(0x10000, 0);
    std::fill(plane0.begin() + 8, plane0.begin() + 16, uint8_t{0xFF});
    plane0.back() = other.back() = 0x01;
    set.at("epr-10702.b9") = plane0;
    set.at("epr-10703.b10") = other;
    set.at("epr-10704.b11") = other;
    return set;
}

}  // namespace system16b_fixture
