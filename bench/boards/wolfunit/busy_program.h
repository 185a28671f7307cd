#pragma once
// The Wolf unit's busy frame, shared by the session benchmark and the frames tool: ALU, loads and
// stores across both RAMs with a MULT in every 16 instructions, from the boot ROM; the
// vertical-blank handler (BEV vector) reads 8 sectors from the disc into work RAM.
#include <cstdint>
#include <random>
#include <vector>

#include "tests/boards/wolfunit/wolfunit_kit.h"

namespace wolfunit_busy {

inline std::vector<uint32_t> program()
{
    using namespace mips_code;
    wolfunit_kit::program p(0xBFC00000);
    p.load_immediate(16, 0x80010000).load_immediate(17, 0x88000000).load_immediate(15, 0x00400401);
    p(mtc0(15, 12));
    p.label("outer")(addiu(18, 0, 256));
    p.label("inner")(lw(8, 16, 0))(addu(8, 8, 18))(sw(8, 16, 4))(lw(9, 17, 0))(xor_(9, 9, 8))(sw(9, 17, 4));
    p(sll(10, 9, 3))(mult(9, 10))(mflo(11))(sh(11, 16, 8))(lbu(12, 17, 9))(or_(13, 12, 11))(slt(14, 13, 18));
    p(addiu(18, 18, -1)).branch(bne(18, 0, 0), "inner");
    // The line unmasked again once the next frame has dropped it.
    p(mfc0(24, 13))(andi(24, 24, 0x400)).branch(bne(24, 0, 0), "outer");
    p(mtc0(15, 12))(j(p.address_of("outer")))(nop());
    p.at(0xBFC00380);
    p(mfc0(26, 12)).load_immediate(27, 0xFFFFFBFF)(and_(26, 26, 27))(mtc0(26, 12));
    p.load_immediate(26, wolfunit_kit::ide_base);
    p(addiu(27, 0, 8))(sw(27, 26, 0x10))(sw(0, 26, 0x18))(sw(0, 26, 0x20))(sw(0, 26, 0x28));
    p(addiu(27, 0, 0xE0))(sw(27, 26, 0x30))(addiu(27, 0, 0x20))(sw(27, 26, 0x38));
    p.load_immediate(2, 0x88100000)(addiu(3, 0, 2048));
    p.label("copy")(lhu(4, 26, 0))(sh(4, 2, 0))(addiu(2, 2, 2))(addiu(3, 3, -1)).branch(bne(3, 0, 0), "copy");
    p(lw(4, 26, 0x38))(eret());
    return p.build();
}

// A disc hunk of code-like words with repeats.
inline board_kit::bytes disc_hunk()
{
    std::mt19937 rng(7);
    board_kit::bytes hunk(4096);
    for (std::size_t i = 0; i < hunk.size(); i += 4) {
        const uint32_t w = (rng() % 4 == 0) ? uint32_t(rng()) : 0x24420000u | (rng() % 64) << 16 | (rng() % 256);
        for (int b = 0; b < 4; ++b)
            hunk[i + std::size_t(b)] = uint8_t(w >> (8 * b));
    }
    return hunk;
}

}  // namespace wolfunit_busy
