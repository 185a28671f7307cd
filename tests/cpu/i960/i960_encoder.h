// Encoders for hand-assembled i960 words in the four formats (a MEMB address with a displacement takes a
// second word). Register numbers are the 5-bit fields: r0-r15 are 0-15, g0-g15 are 16-31.
#pragma once

#include <cstdint>
#include <vector>

namespace i960_test {

constexpr uint32_t pfp = 0, sp = 1, rip = 2, fp = 31;
constexpr uint32_t r(uint32_t n) { return n; }
constexpr uint32_t g(uint32_t n) { return 16 + n; }

// REG mode bits: src1, src2 or the destination is a literal (for reals: an fp register or a constant).
constexpr uint32_t lit1 = 0x800, lit2 = 0x1000, lit3 = 0x2000;

// CTRL: the 24-bit displacement includes its two low bits.
constexpr uint32_t ctrl(uint32_t opcode, int32_t displacement) {
  return opcode << 24 | (static_cast<uint32_t>(displacement) & 0xFFFFFF);
}

// COBR: src1 is a register, or the literal 0-31 when src1_literal is set; src2 is always a register.
constexpr uint32_t cobr(uint32_t opcode, uint32_t src1, uint32_t src2, int32_t displacement,
                        bool src1_literal = false) {
  return opcode << 24 | (src1 & 0x1F) << 19 | (src2 & 0x1F) << 14 | (src1_literal ? 0x2000u : 0u) |
         (static_cast<uint32_t>(displacement) & 0x1FFF);
}

// REG: key is the top byte and the sub-opcode as three hex digits (0x590 = addo).
constexpr uint32_t reg(uint32_t key, uint32_t dst, uint32_t src1, uint32_t src2, uint32_t modes = 0) {
  return (key >> 4) << 24 | (dst & 0x1F) << 19 | (src2 & 0x1F) << 14 | modes | (key & 0xF) << 7 | (src1 & 0x1F);
}

// MEMA: offset 0-4095, plus abase when one is given.
constexpr int no_abase = -1;
constexpr uint32_t mema(uint32_t opcode, uint32_t reg_field, uint32_t offset, int abase = no_abase) {
  uint32_t w = opcode << 24 | (reg_field & 0x1F) << 19 | (offset & 0xFFF);
  if (abase != no_abase) w |= static_cast<uint32_t>(abase & 0x1F) << 14 | 0x2000;
  return w;
}

// MEMB: mode 4-7 or 12-15; modes 5 and 12-15 carry the displacement word.
inline std::vector<uint32_t> memb(uint32_t opcode, uint32_t reg_field, uint32_t mode, uint32_t abase = 0,
                                  uint32_t index = 0, uint32_t scale = 0, uint32_t displacement = 0) {
  const uint32_t w = opcode << 24 | (reg_field & 0x1F) << 19 | (abase & 0x1F) << 14 | (mode & 0xF) << 10 |
                     (scale & 7) << 7 | (index & 0x1F);
  if (mode == 5 || mode >= 12) return {w, displacement};
  return {w};
}

}  // namespace i960_test
