// Registration rows of the single-bit, shift and rotate, exchange, multiply and divide families, shared by
// the three builders, and the blocks that hold them. Shifts come in pairs by form: register count, opcode
// count, then the memory word (with its loop entries).
#pragma once

#include "cpu/kestrel/rows_flow.h"

namespace kestrel::rows {

inline constexpr SizeCode byteSize[1] = {{Size::Byte, 0}};
inline constexpr SizeCode wordSize[1] = {{Size::Word, 0}};

// dir: bit 8 (1 left); kind: the two kind bits (00 arithmetic, 01 logical, 10 through X, 11 rotate), split
// across the register forms' fields; the memory form holds them in bits 10-9.
#define KESTREL_SHIFT_REGISTER(INSTR, dir, k1, k0, Op)                                                          \
  {"1110 xxx" dir " ss1" k1 " " k0 "yyy", {sizesBWL[0], sizesBWL[1], sizesBWL[2]}, 3, dataReg, Instr::INSTR,    \
   &execShiftRg##Op, &dasmShiftRg##Op}
#define KESTREL_SHIFT_IMMEDIATE(INSTR, dir, k1, k0, Op)                                                         \
  {"1110 ddd" dir " ss0" k1 " " k0 "yyy", {sizesBWL[0], sizesBWL[1], sizesBWL[2]}, 3, immediate, Instr::INSTR,  \
   &execShiftIm##Op, &dasmShiftIm##Op}
#define KESTREL_SHIFT_MEMORY(INSTR, dir, k1, k0, Op)                                                            \
  {"1110 0" k1 k0 dir " 11mm mrrr", {wordSize[0]}, 1, alterable, Instr::INSTR, &execShiftEa##Op,               \
   &dasmShiftEa##Op, &loopShiftEa##Op, looped}

inline constexpr RegGroup aslAsr[] = {
    KESTREL_SHIFT_REGISTER(ASL, "1", "0", "0", Asl),  KESTREL_SHIFT_REGISTER(ASR, "0", "0", "0", Asr),
    KESTREL_SHIFT_IMMEDIATE(ASL, "1", "0", "0", Asl), KESTREL_SHIFT_IMMEDIATE(ASR, "0", "0", "0", Asr),
    KESTREL_SHIFT_MEMORY(ASL, "1", "0", "0", Asl),    KESTREL_SHIFT_MEMORY(ASR, "0", "0", "0", Asr),
};

inline constexpr RegGroup lslLsr[] = {
    KESTREL_SHIFT_REGISTER(LSL, "1", "0", "1", Lsl),  KESTREL_SHIFT_REGISTER(LSR, "0", "0", "1", Lsr),
    KESTREL_SHIFT_IMMEDIATE(LSL, "1", "0", "1", Lsl), KESTREL_SHIFT_IMMEDIATE(LSR, "0", "0", "1", Lsr),
    KESTREL_SHIFT_MEMORY(LSL, "1", "0", "1", Lsl),    KESTREL_SHIFT_MEMORY(LSR, "0", "0", "1", Lsr),
};

inline constexpr RegGroup rotates[] = {
    KESTREL_SHIFT_REGISTER(ROL, "1", "1", "1", Rol),   KESTREL_SHIFT_REGISTER(ROR, "0", "1", "1", Ror),
    KESTREL_SHIFT_REGISTER(ROXL, "1", "1", "0", Roxl), KESTREL_SHIFT_REGISTER(ROXR, "0", "1", "0", Roxr),
    KESTREL_SHIFT_IMMEDIATE(ROL, "1", "1", "1", Rol),  KESTREL_SHIFT_IMMEDIATE(ROR, "0", "1", "1", Ror),
    KESTREL_SHIFT_IMMEDIATE(ROXL, "1", "1", "0", Roxl), KESTREL_SHIFT_IMMEDIATE(ROXR, "0", "1", "0", Roxr),
    KESTREL_SHIFT_MEMORY(ROL, "1", "1", "1", Rol),     KESTREL_SHIFT_MEMORY(ROR, "0", "1", "1", Ror),
    KESTREL_SHIFT_MEMORY(ROXL, "1", "1", "0", Roxl),   KESTREL_SHIFT_MEMORY(ROXR, "0", "1", "0", Roxr),
};
#undef KESTREL_SHIFT_REGISTER
#undef KESTREL_SHIFT_IMMEDIATE
#undef KESTREL_SHIFT_MEMORY

// tt (bits 7-6): 00 BTST, 01 BCHG, 10 BCLR, 11 BSET. The Dx forms' mode 1 slot is MOVEP's.
#define KESTREL_BIT_DX(INSTR, tt, Op)                                                                           \
  {"0000 xxx1 " tt "00 0yyy", {byteSize[0]}, 1, dataReg, Instr::INSTR, &execBitDxDy##Op, &dasmBitDxDy##Op},     \
      {"0000 xxx1 " tt "mm mrrr", {byteSize[0]}, 1, alterable, Instr::INSTR, &execBitDxEa##Op, &dasmBitDxEa##Op}
#define KESTREL_BIT_IM(INSTR, tt, Op)                                                                           \
  {"0000 1000 " tt "00 0yyy", {byteSize[0]}, 1, dataReg, Instr::INSTR, &execBitImDy##Op, &dasmBitImDy##Op},     \
      {"0000 1000 " tt "mm mrrr", {byteSize[0]}, 1, alterable, Instr::INSTR, &execBitImEa##Op, &dasmBitImEa##Op}

inline constexpr RegGroup bchgBclr[] = {
    KESTREL_BIT_DX(BCHG, "01", Bchg),
    KESTREL_BIT_DX(BCLR, "10", Bclr),
    KESTREL_BIT_IM(BCHG, "01", Bchg),
    KESTREL_BIT_IM(BCLR, "10", Bclr),
};

inline constexpr RegGroup bset[] = {
    KESTREL_BIT_DX(BSET, "11", Bset),
    KESTREL_BIT_IM(BSET, "11", Bset),
};
#undef KESTREL_BIT_DX
#undef KESTREL_BIT_IM

// BTST also reads PC-relative bytes, and with a register bit number the immediate byte.
inline constexpr RegGroup btst[] = {
    {"0000 xxx1 0000 0yyy", {byteSize[0]}, 1, dataReg, Instr::BTST, &execBitDxDyBtst, &dasmBitDxDyBtst},
    {"0000 xxx1 00mm mrrr", {byteSize[0]}, 1, static_cast<u16>(alterable | pcRelative | immediate), Instr::BTST,
     &execBitDxEaBtst, &dasmBitDxEaBtst},
    {"0000 1000 0000 0yyy", {byteSize[0]}, 1, dataReg, Instr::BTST, &execBitImDyBtst, &dasmBitImDyBtst},
    {"0000 1000 00mm mrrr", {byteSize[0]}, 1, static_cast<u16>(alterable | pcRelative), Instr::BTST,
     &execBitImEaBtst, &dasmBitImEaBtst},
};

// The register slots of AND Dx,<ea>: 01 000 Dx,Dy, 10 001 Dx,Ay, 01 001 Ax,Ay.
inline constexpr RegGroup exg[] = {
    {"1100 xxx1 0100 0yyy", {{Size::Long, 0}}, 1, implied, Instr::EXG, &execExgDxDyFamily, &dasmExgDxDyFamily},
    {"1100 xxx1 1000 1yyy", {{Size::Long, 0}}, 1, implied, Instr::EXG, &execExgDxAyFamily, &dasmExgDxAyFamily},
    {"1100 xxx1 0100 1yyy", {{Size::Long, 0}}, 1, implied, Instr::EXG, &execExgAxAyFamily, &dasmExgAxAyFamily},
};

// The word forms only; no An source. They are the size field 11 of OR and AND.
inline constexpr RegGroup divsDivu[] = {
    {"1000 xxx1 11mm mrrr", {wordSize[0]}, 1, byteSources, Instr::DIVS, &execDivsFamily, &dasmDivsFamily},
    {"1000 xxx0 11mm mrrr", {wordSize[0]}, 1, byteSources, Instr::DIVU, &execDivuFamily, &dasmDivuFamily},
};

inline constexpr RegGroup mulsMulu[] = {
    {"1100 xxx1 11mm mrrr", {wordSize[0]}, 1, byteSources, Instr::MULS, &execMulsFamily, &dasmMulsFamily},
    {"1100 xxx0 11mm mrrr", {wordSize[0]}, 1, byteSources, Instr::MULU, &execMuluFamily, &dasmMuluFamily},
};

// The blocks these rows land in: the 68000/68010 list's, then the 68020's steps.
inline constexpr auto divsToLea = concat(divsDivu, eor, exg, ext, link, jmp, jsr, lea);
inline constexpr auto exgToLink020 = concat(exg, ext, extb, link, linkLong);

}  // namespace kestrel::rows
