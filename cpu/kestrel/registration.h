// Kestrel's table-builder scheme. A family's template instances are gathered into constant tables by core,
// mode and size (made in instances_<n>.cpp, so the builders never compile handler bodies); a registration row
// (RegGroup) is data naming the pattern as written, its sizes, modes, Instr, families and gate; registerGroup
// is the only writer of the four tables.
//
// A family lands in four places: its templates and trait struct (exec, loop, dasm variable templates) in an
// exec_<group>.h; its instance tables in an instances_<n>.cpp, declared below; its rows (shared by the
// builders, in a rows_<group>.h) in the blocks of jump_table_68000.cpp and jump_table_68020.cpp; and the
// census totals of the table tests.
#pragma once

#include <span>
#include <string_view>

#include "cpu/kestrel/kestrel.h"

namespace kestrel {

inline constexpr int coreCount = 3;
inline constexpr int modeCount = 13;
inline constexpr int sizeSlots = 5;  // indexed by the Size value: 0, 1, 2, 4

struct ExecFamily {
  Kestrel::ExecHandler at[coreCount][modeCount][sizeSlots]{};
  constexpr Kestrel::ExecHandler get(Core c, Mode m, Size s) const {
    return at[static_cast<int>(c)][static_cast<int>(m)][static_cast<int>(s)];
  }
};

// Loop-mode instances exist for the 68010 only; every builder stores the same ones.
struct LoopFamily {
  Kestrel::ExecHandler at[modeCount][sizeSlots]{};
  constexpr Kestrel::ExecHandler get(Mode m, Size s) const { return at[static_cast<int>(m)][static_cast<int>(s)]; }
};

struct DasmFamily {
  Kestrel::DasmHandler at[modeCount][sizeSlots]{};
  constexpr Kestrel::DasmHandler get(Mode m, Size s) const { return at[static_cast<int>(m)][static_cast<int>(s)]; }
};

template <Core... Cs> struct Cores {};
template <Mode... Ms> struct Modes {};
template <Size... Ss> struct Sizes {};

using AllCores = Cores<Core::C68000, Core::C68010, Core::C68020>;

namespace detail {

template <class F, Instr I, Core C, Mode M, Size... Ss>
constexpr void fillExec(ExecFamily& f, Sizes<Ss...>) {
  ((f.at[static_cast<int>(C)][static_cast<int>(M)][static_cast<int>(Ss)] = F::template exec<C, I, M, Ss>), ...);
}

template <class F, Instr I, Core C, Mode... Ms, class S>
constexpr void fillExecModes(ExecFamily& f, Modes<Ms...>, S sizes) {
  (fillExec<F, I, C, Ms>(f, sizes), ...);
}

template <class F, Instr I, Mode M, Size... Ss>
constexpr void fillLoop(LoopFamily& f, Sizes<Ss...>) {
  ((f.at[static_cast<int>(M)][static_cast<int>(Ss)] = F::template loop<I, M, Ss>), ...);
}

template <class F, Instr I, Mode M, Size... Ss>
constexpr void fillDasm(DasmFamily& f, Sizes<Ss...>) {
  ((f.at[static_cast<int>(M)][static_cast<int>(Ss)] = F::template dasm<I, M, Ss>), ...);
}

}  // namespace detail

// The instances of family F for one Instr over a cross product of cores, modes and sizes. A family whose
// forms are no full cross product adds further products into the same table with addExec.
template <class F, Instr I, Core... Cs, Mode... Ms, Size... Ss>
constexpr ExecFamily& addExec(ExecFamily& f, Cores<Cs...>, Modes<Ms...> modes, Sizes<Ss...> sizes) {
  (detail::fillExecModes<F, I, Cs>(f, modes, sizes), ...);
  return f;
}

template <class F, Instr I, class CS, class MS, class SS>
constexpr ExecFamily execFamily(CS cores, MS modes, SS sizes) {
  ExecFamily f{};
  addExec<F, I>(f, cores, modes, sizes);
  return f;
}

template <class F, Instr I, Mode... Ms, class SS>
constexpr LoopFamily loopFamily(Modes<Ms...>, SS sizes) {
  LoopFamily f{};
  (detail::fillLoop<F, I, Ms>(f, sizes), ...);
  return f;
}

// Printers likewise; addDasm adds a further product into the same table.
template <class F, Instr I, Mode... Ms, class SS>
constexpr DasmFamily& addDasm(DasmFamily& f, Modes<Ms...>, SS sizes) {
  (detail::fillDasm<F, I, Ms>(f, sizes), ...);
  return f;
}

template <class F, Instr I, class MS, class SS>
constexpr DasmFamily dasmFamily(MS modes, SS sizes) {
  DasmFamily f{};
  addDasm<F, I>(f, modes, sizes);
  return f;
}

// The three defaults (instances_0.cpp).
extern const ExecFamily execIllegalFamily;
extern const ExecFamily execLineAFamily;
extern const ExecFamily execLineFFamily;
extern const DasmFamily dasmIllegalFamily;
extern const DasmFamily dasmLineAFamily;
extern const DasmFamily dasmLineFFamily;

// Add, subtract and decimal families (instances_1.cpp to instances_3.cpp), one table per family and Instr.
extern const ExecFamily execAddEaRgAdd, execAddEaRgSub, execAddRgEaAdd, execAddRgEaSub;
extern const LoopFamily loopAddEaRgAdd, loopAddEaRgSub, loopAddRgEaAdd, loopAddRgEaSub;
extern const ExecFamily execAddaAdd, execAddaSub, execAddiRgAdd, execAddiRgSub, execAddiEaAdd, execAddiEaSub;
extern const LoopFamily loopAddaAdd, loopAddaSub;
extern const ExecFamily execAddqDnAdd, execAddqDnSub, execAddqAnAdd, execAddqAnSub, execAddqEaAdd, execAddqEaSub;
extern const ExecFamily execAddxRgAdd, execAddxRgSub, execAddxEaAdd, execAddxEaSub;
extern const LoopFamily loopAddxEaAdd, loopAddxEaSub;
extern const ExecFamily execAbcdRgAbcd, execAbcdRgSbcd, execAbcdEaAbcd, execAbcdEaSbcd, execNbcdRgFamily, execNbcdEaFamily;
extern const LoopFamily loopAbcdEaAbcd, loopAbcdEaSbcd, loopNbcdEaFamily;
// Printers (instances_dasm_0.cpp), one table per row form and Instr; ADDA and SUBA in
// instances_dasm_unary.cpp, NBCD in instances_dasm_bits.cpp.
extern const DasmFamily dasmAddaAdd, dasmAddaSub, dasmNbcdFamily;
extern const DasmFamily dasmAbcdSbcdAbcd, dasmAbcdSbcdSbcd, dasmAddxSubxAdd, dasmAddxSubxSub, dasmAddiSubiAdd,
    dasmAddiSubiSub, dasmAddqSubqAdd, dasmAddqSubqSub, dasmAddEaRgAdd, dasmAddEaRgSub, dasmAddRgEaAdd,
    dasmAddRgEaSub;

// Logic, compare, clear, test and negate families (instances_4.cpp to instances_6.cpp).
extern const ExecFamily execAndEaRgAnd, execAndEaRgOr, execAndRgEaAnd, execAndRgEaOr, execAndRgEaEor;
extern const LoopFamily loopAndEaRgAnd, loopAndEaRgOr, loopAndRgEaAnd, loopAndRgEaOr, loopAndRgEaEor;
extern const ExecFamily execAndiRgAnd, execAndiRgOr, execAndiRgEor, execAndiEaAnd, execAndiEaOr, execAndiEaEor;
extern const ExecFamily execAndiCcrAnd, execAndiCcrOr, execAndiCcrEor, execAndiSrAnd, execAndiSrOr, execAndiSrEor;
extern const ExecFamily execCmpFamily, execCmpaFamily, execCmpmFamily, execCmpiRgFamily, execCmpiEaFamily;
extern const LoopFamily loopCmpFamily, loopCmpaFamily, loopCmpmFamily;
extern const ExecFamily execClrFamily, execTstFamily;
extern const LoopFamily loopClrFamily, loopTstFamily;
extern const ExecFamily execNegRgNeg, execNegRgNegx, execNegRgNot, execNegEaNeg, execNegEaNegx, execNegEaNot;
extern const LoopFamily loopNegEaNeg, loopNegEaNegx, loopNegEaNot;
// Printers (instances_dasm_unary.cpp).
extern const DasmFamily dasmCmpFamily, dasmCmpaFamily, dasmCmpmFamily, dasmClrFamily, dasmTstFamily, dasmNegRgNeg,
    dasmNegRgNegx, dasmNegRgNot, dasmNegEaNeg, dasmNegEaNegx, dasmNegEaNot;
// Printers (instances_dasm_1.cpp).
extern const DasmFamily dasmLogicImmediateAndi, dasmLogicImmediateOri, dasmLogicImmediateEori,
    dasmLogicImmediateAndiCcr, dasmLogicImmediateOriCcr, dasmLogicImmediateEoriCcr, dasmLogicImmediateAndiSr,
    dasmLogicImmediateOriSr, dasmLogicImmediateEoriSr, dasmCmpiFamily, dasmAndEaRgAnd, dasmAndEaRgOr,
    dasmAndRgEaAnd, dasmAndRgEaOr, dasmAndRgEaEor;

// MOVE (instances_7.cpp): one execution table per destination mode, loop tables for (An), (An)+ and -(An);
// MOVEA and MOVEQ.
extern const ExecFamily execMoveDn, execMoveAddrInd, execMovePostInc, execMovePreDec, execMoveDisp, execMoveIndex,
    execMoveAbsShort, execMoveAbsLong;
extern const LoopFamily loopMoveAddrInd, loopMovePostInc, loopMovePreDec;
extern const ExecFamily execMoveaFamily, execMoveqFamily, execMovemEaRgFamily, execMovemRgEaFamily,
    execMovepDxEaFamily, execMovepEaDxFamily;
// Printers: MOVEM and MOVEP (instances_dasm_system.cpp); MOVE by destination mode, MOVEA and MOVEQ
// (instances_dasm_2.cpp).
extern const DasmFamily dasmMovemEaRgFamily, dasmMovemRgEaFamily, dasmMovepDxEaFamily, dasmMovepEaDxFamily;
extern const DasmFamily dasmMoveDn, dasmMoveAddrInd, dasmMovePostInc, dasmMovePreDec, dasmMoveDisp, dasmMoveIndex,
    dasmMoveAbsShort, dasmMoveAbsLong, dasmMoveaFamily, dasmMoveqFamily;

// Program flow (instances_8.cpp, instances_9.cpp): one table per Instr for the branch, DBcc and Scc
// families; the others one table each.
extern const ExecFamily execBccHI, execBccLS, execBccCC, execBccCS, execBccNE, execBccEQ, execBccVC, execBccVS, execBccPL, execBccMI, execBccGE, execBccLT, execBccGT, execBccLE, execBra, execBsr;
extern const ExecFamily execDbccT, execDbccF, execDbccHI, execDbccLS, execDbccCC, execDbccCS, execDbccNE, execDbccEQ, execDbccVC, execDbccVS, execDbccPL, execDbccMI, execDbccGE, execDbccLT, execDbccGT, execDbccLE;
extern const LoopFamily loopDbccT, loopDbccF, loopDbccHI, loopDbccLS, loopDbccCC, loopDbccCS, loopDbccNE, loopDbccEQ, loopDbccVC, loopDbccVS, loopDbccPL, loopDbccMI, loopDbccGE, loopDbccLT, loopDbccGT, loopDbccLE;
extern const ExecFamily execSccRgT, execSccRgF, execSccRgHI, execSccRgLS, execSccRgCC, execSccRgCS, execSccRgNE, execSccRgEQ, execSccRgVC, execSccRgVS, execSccRgPL, execSccRgMI, execSccRgGE, execSccRgLT, execSccRgGT, execSccRgLE;
extern const ExecFamily execSccEaT, execSccEaF, execSccEaHI, execSccEaLS, execSccEaCC, execSccEaCS, execSccEaNE, execSccEaEQ, execSccEaVC, execSccEaVS, execSccEaPL, execSccEaMI, execSccEaGE, execSccEaLT, execSccEaGT, execSccEaLE;
extern const ExecFamily execJmpFamily, execJsrFamily, execLeaFamily, execPeaFamily, execRtsFamily, execRtrFamily,
    execRtdFamily, execExtFamily, execExtbFamily, execSwapFamily, execLinkFamily, execUnlkFamily, execNopFamily;
extern const DasmFamily dasmSccRgT, dasmSccRgF, dasmSccRgHI, dasmSccRgLS, dasmSccRgCC, dasmSccRgCS, dasmSccRgNE,
    dasmSccRgEQ, dasmSccRgVC, dasmSccRgVS, dasmSccRgPL, dasmSccRgMI, dasmSccRgGE, dasmSccRgLT, dasmSccRgGT, dasmSccRgLE;
extern const DasmFamily dasmSccEaT, dasmSccEaF, dasmSccEaHI, dasmSccEaLS, dasmSccEaCC, dasmSccEaCS, dasmSccEaNE,
    dasmSccEaEQ, dasmSccEaVC, dasmSccEaVS, dasmSccEaPL, dasmSccEaMI, dasmSccEaGE, dasmSccEaLT, dasmSccEaGT, dasmSccEaLE;
extern const DasmFamily dasmLeaFamily, dasmPeaFamily, dasmExtFamily, dasmExtbFamily, dasmSwapFamily, dasmLinkFamily,
    dasmUnlkFamily;
// Printers (instances_dasm_3.cpp): one table per branch Instr.
extern const DasmFamily dasmBccHI, dasmBccLS, dasmBccCC, dasmBccCS, dasmBccNE, dasmBccEQ, dasmBccVC, dasmBccVS,
    dasmBccPL, dasmBccMI, dasmBccGE, dasmBccLT, dasmBccGT, dasmBccLE, dasmBraFamily, dasmBsrFamily;
// DBcc, one per condition; JMP, JSR, NOP and the returns (RTE's table serves the system rows).
extern const DasmFamily dasmDbccT, dasmDbccF, dasmDbccHI, dasmDbccLS, dasmDbccCC, dasmDbccCS, dasmDbccNE, dasmDbccEQ,
    dasmDbccVC, dasmDbccVS, dasmDbccPL, dasmDbccMI, dasmDbccGE, dasmDbccLT, dasmDbccGT, dasmDbccLE;
extern const DasmFamily dasmJmpFamily, dasmJsrFamily, dasmNopFamily, dasmRtdFamily, dasmRteFamily, dasmRtrFamily,
    dasmRtsFamily;

// Shifts and rotates (instances_10.cpp): three forms per Instr, loop tables for the memory form.
#define KESTREL_SHIFT_TABLES(Op) \
  extern const ExecFamily execShiftIm##Op, execShiftRg##Op, execShiftEa##Op; \
  extern const LoopFamily loopShiftEa##Op; \
  extern const DasmFamily dasmShiftIm##Op, dasmShiftRg##Op, dasmShiftEa##Op;
KESTREL_SHIFT_TABLES(Asl)
KESTREL_SHIFT_TABLES(Asr)
KESTREL_SHIFT_TABLES(Lsl)
KESTREL_SHIFT_TABLES(Lsr)
KESTREL_SHIFT_TABLES(Rol)
KESTREL_SHIFT_TABLES(Ror)
KESTREL_SHIFT_TABLES(Roxl)
KESTREL_SHIFT_TABLES(Roxr)
#undef KESTREL_SHIFT_TABLES

// Single bits, EXG, multiply and divide (instances_11.cpp): four bit forms per Instr.
#define KESTREL_BIT_TABLES(Op) \
  extern const ExecFamily execBitDxDy##Op, execBitImDy##Op, execBitDxEa##Op, execBitImEa##Op; \
  extern const DasmFamily dasmBitDxDy##Op, dasmBitImDy##Op, dasmBitDxEa##Op, dasmBitImEa##Op;
KESTREL_BIT_TABLES(Btst)
KESTREL_BIT_TABLES(Bchg)
KESTREL_BIT_TABLES(Bclr)
KESTREL_BIT_TABLES(Bset)
#undef KESTREL_BIT_TABLES
extern const ExecFamily execExgDxDyFamily, execExgDxAyFamily, execExgAxAyFamily, execMuluFamily, execMulsFamily,
    execDivuFamily, execDivsFamily;
extern const DasmFamily dasmExgDxDyFamily, dasmExgDxAyFamily, dasmExgAxAyFamily;
extern const DasmFamily dasmMuluFamily, dasmMulsFamily, dasmDivuFamily, dasmDivsFamily;

// System control (instances_12.cpp): traps, CHK, BKPT, STOP, RTE, RESET, TAS, the SR, CCR and USP moves,
// MOVEC and MOVES, one table each; their printers (instances_dasm_system.cpp) one table per form.
extern const ExecFamily execTrapFamily, execTrapvFamily, execChkFamily, execBkptFamily, execStopFamily,
    execRteFamily, execResetFamily, execTasEaFamily, execTasRgFamily;
extern const ExecFamily execMoveFromSrRgFamily, execMoveFromSrEaFamily, execMoveToSrFamily, execMoveFromCcrRgFamily,
    execMoveFromCcrEaFamily, execMoveToCcrFamily, execMoveAnUspFamily, execMoveUspAnFamily, execMovecRcRxFamily,
    execMovecRxRcFamily, execMovesFamily;
extern const DasmFamily dasmTrapFamily, dasmTrapvFamily, dasmChkFamily, dasmBkptFamily, dasmStopFamily,
    dasmResetFamily, dasmTasEaFamily, dasmTasRgFamily;
extern const DasmFamily dasmMoveFromSrRgFamily, dasmMoveFromSrEaFamily, dasmMoveToSrFamily, dasmMoveFromCcrRgFamily,
    dasmMoveFromCcrEaFamily, dasmMoveToCcrFamily, dasmMoveAnUspFamily, dasmMoveUspAnFamily, dasmMovecRcRxFamily,
    dasmMovecRxRcFamily, dasmMovesFamily;

// The 68020 family (instances_13.cpp, instances_14.cpp): one table per bit-field and TRAPcc Instr, one per
// other family or form; their printers are in instances_dasm_10.cpp and instances_dasm_11.cpp.
#define KESTREL_BIT_FIELD_TABLE(Op) extern const ExecFamily execBitField##Op;
KESTREL_BIT_FIELD_TABLE(Bfchg)
KESTREL_BIT_FIELD_TABLE(Bfclr)
KESTREL_BIT_FIELD_TABLE(Bfexts)
KESTREL_BIT_FIELD_TABLE(Bfextu)
KESTREL_BIT_FIELD_TABLE(Bfffo)
KESTREL_BIT_FIELD_TABLE(Bfins)
KESTREL_BIT_FIELD_TABLE(Bfset)
KESTREL_BIT_FIELD_TABLE(Bftst)
#undef KESTREL_BIT_FIELD_TABLE
extern const ExecFamily execTrapccT, execTrapccF, execTrapccHI, execTrapccLS, execTrapccCC, execTrapccCS,
    execTrapccNE, execTrapccEQ, execTrapccVC, execTrapccVS, execTrapccPL, execTrapccMI, execTrapccGE, execTrapccLT,
    execTrapccGT, execTrapccLE;
extern const ExecFamily execCasFamily, execCas2Family, execChkCmp2Family, execMullFamily, execDivlFamily,
    execPackFamily, execUnpkFamily, execCallmFamily, execRtmFamily;
extern const ExecFamily execCpBccFamily, execCpGenFamily, execCpRestoreFamily, execCpSaveFamily,
    execCpTrapccFamily, execCpSccFamily, execCpDbccFamily, execPGenFamily;
extern const ExecFamily execPflush40Family, execPtest40Family, execCinvFamily, execCpushFamily, execMove16PostInc,
    execMove16ToAbs, execMove16FromAbs, execMove16IndToAbs, execMove16AbsToInd;
extern const ExecFamily execFBccFamily, execFGenFamily, execFRestoreFamily, execFSaveFamily, execFTrapccFamily,
    execFSccFamily, execFDbccFamily;
// FPU printers (instances_dasm_fpu.cpp).
extern const DasmFamily dasmFGenFamily, dasmFTrapccFamily, dasmFBccFamily, dasmFSccFamily, dasmFDbccFamily,
    dasmFSaveFamily, dasmFRestoreFamily;
// Their printers (instances_dasm_10.cpp, instances_dasm_11.cpp): one table per bit-field and TRAPcc Instr,
// per MOVE16 form and per other row.
extern const DasmFamily dasmBitFieldBfchg, dasmBitFieldBfclr, dasmBitFieldBfexts, dasmBitFieldBfextu,
    dasmBitFieldBfffo, dasmBitFieldBfins, dasmBitFieldBfset, dasmBitFieldBftst;
extern const DasmFamily dasmTrapccT, dasmTrapccF, dasmTrapccHI, dasmTrapccLS, dasmTrapccCC, dasmTrapccCS,
    dasmTrapccNE, dasmTrapccEQ, dasmTrapccVC, dasmTrapccVS, dasmTrapccPL, dasmTrapccMI, dasmTrapccGE, dasmTrapccLT,
    dasmTrapccGT, dasmTrapccLE;
extern const DasmFamily dasmCasFamily, dasmCas2Family, dasmChkCmp2Family, dasmDivlFamily, dasmMullFamily,
    dasmPackFamily, dasmUnpkFamily, dasmCallmFamily, dasmRtmFamily;
extern const DasmFamily dasmCinvFamily, dasmCpushFamily, dasmMove16ToAbs, dasmMove16FromAbs, dasmMove16IndToAbs,
    dasmMove16AbsToInd, dasmMove16PostInc;
extern const DasmFamily dasmCpBccFamily, dasmCpGenFamily, dasmCpRestoreFamily, dasmCpSaveFamily,
    dasmCpTrapccFamily, dasmCpSccFamily, dasmCpDbccFamily, dasmPGenFamily, dasmPflush40Family, dasmPtest40Family;

enum class Gate : u8 {
  Always,
  Only68010,     // skipped by the 68000 builder; the 68010 and 68020 builders register it like any row
  Models2And3,   // 68020 builder: CALLM and RTM
};

// One size of a row and the value its size field ('s' bits of the pattern) holds for it.
struct SizeCode {
  Size size;
  u16 code;
};

constexpr u16 modeBit(Mode m) { return static_cast<u16>(1u << static_cast<int>(m)); }
template <class... M>
constexpr u16 modeSet(M... modes) {
  return static_cast<u16>((modeBit(modes) | ... | 0));
}

// One registration row. The pattern is written as in the opcode maps, bit 15 first: '0'/'1' fixed bits;
// 's' the size field; 'm' (mode) and 'r' (register) the effective-address field; any other letter or '-'
// a free field that takes all its values. A row without an 'm' field stores its one mode as given.
struct RegGroup {
  std::string_view pattern;
  SizeCode sizes[3];
  int sizeCount;
  u16 modes;  // modeSet(...)
  Instr instr;
  const ExecFamily* exec;
  const DasmFamily* dasm;
  const LoopFamily* loop = nullptr;
  u16 loopModes = 0;
  Gate gate = Gate::Always;
};

// A block of rows in a builder's order.
struct RegBlock {
  std::string_view name;
  std::span<const RegGroup> rows;
};

// Expands a row into the tables: exec and info always, dasm only with registerDasm, loop where the row has
// a loop family for the mode. Later rows overwrite earlier ones.
void registerGroup(Kestrel& core, const RegGroup& row, Core instances, bool registerDasm);

// Defaults, null loop entries, line A and line F: the first four steps of every build.
void registerDefaults(Kestrel& core, Core instances, bool registerDasm);

}  // namespace kestrel
