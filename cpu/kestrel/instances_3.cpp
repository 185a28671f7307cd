// Instance tables of ADDI, SUBI, ADDQ, SUBQ, ADDX, SUBX, ABCD, SBCD and NBCD.
#include "cpu/kestrel/instances_arith.h"

namespace kestrel {

using namespace arith_sets;

// Register and memory destinations have separate families, since only the latter need a read and a
// write on the bus. The destination therefore has to be known before a table is chosen.
constinit const ExecFamily execAddiRgAdd = execFamily<AddiRgFamily, Instr::ADDI>(AllCores{}, DataReg{}, AllSizes{});
constinit const ExecFamily execAddiRgSub = execFamily<AddiRgFamily, Instr::SUBI>(AllCores{}, DataReg{}, AllSizes{});
constinit const ExecFamily execAddiEaAdd = execFamily<AddiEaFamily, Instr::ADDI>(AllCores{}, Alterable{}, AllSizes{});
constinit const ExecFamily execAddiEaSub = execFamily<AddiEaFamily, Instr::SUBI>(AllCores{}, Alterable{}, AllSizes{});

// ADDQ and SUBQ need three tables each, because an address register as destination behaves unlike
// a data register.
constinit const ExecFamily execAddqDnAdd = execFamily<AddqDnFamily, Instr::ADDQ>(AllCores{}, DataReg{}, AllSizes{});
constinit const ExecFamily execAddqDnSub = execFamily<AddqDnFamily, Instr::SUBQ>(AllCores{}, DataReg{}, AllSizes{});
// There is no byte form on An. The word form still changes all 32 bits, and the flags stay as they
// were: ADDQ.W #1 on $0000FFFF gives $00010000.
constinit const ExecFamily execAddqAnAdd = execFamily<AddqAnFamily, Instr::ADDQ>(AllCores{}, AddrReg{}, WordLong{});
constinit const ExecFamily execAddqAnSub = execFamily<AddqAnFamily, Instr::SUBQ>(AllCores{}, AddrReg{}, WordLong{});
constinit const ExecFamily execAddqEaAdd = execFamily<AddqEaFamily, Instr::ADDQ>(AllCores{}, Alterable{}, AllSizes{});
constinit const ExecFamily execAddqEaSub = execFamily<AddqEaFamily, Instr::SUBQ>(AllCores{}, Alterable{}, AllSizes{});

// Both operands use the same mode, Dn with Dn or -(An) with -(An), so a single mode index is
// enough.
constinit const ExecFamily execAddxRgAdd = execFamily<AddxRgFamily, Instr::ADDX>(AllCores{}, DataReg{}, AllSizes{});
constinit const ExecFamily execAddxRgSub = execFamily<AddxRgFamily, Instr::SUBX>(AllCores{}, DataReg{}, AllSizes{});
constinit const ExecFamily execAddxEaAdd = execFamily<AddxEaFamily, Instr::ADDX>(AllCores{}, PreDec{}, AllSizes{});
constinit const ExecFamily execAddxEaSub = execFamily<AddxEaFamily, Instr::SUBX>(AllCores{}, PreDec{}, AllSizes{});
// Loop tables take no core list, as loop mode belongs to the 68010. Of the two ADDX forms only the
// memory one is given a loop table.
constinit const LoopFamily loopAddxEaAdd = loopFamily<AddxEaFamily, Instr::ADDX>(PreDec{}, AllSizes{});
constinit const LoopFamily loopAddxEaSub = loopFamily<AddxEaFamily, Instr::SUBX>(PreDec{}, AllSizes{});

// Decimal arithmetic works on two digits at a time, so the byte slot is the only one filled: $19
// plus $01 with X clear gives $20.
constinit const ExecFamily execAbcdRgAbcd = execFamily<AbcdRgFamily, Instr::ABCD>(AllCores{}, DataReg{}, ByteOnly{});
constinit const ExecFamily execAbcdRgSbcd = execFamily<AbcdRgFamily, Instr::SBCD>(AllCores{}, DataReg{}, ByteOnly{});
constinit const ExecFamily execAbcdEaAbcd = execFamily<AbcdEaFamily, Instr::ABCD>(AllCores{}, PreDec{}, ByteOnly{});
constinit const ExecFamily execAbcdEaSbcd = execFamily<AbcdEaFamily, Instr::SBCD>(AllCores{}, PreDec{}, ByteOnly{});
constinit const LoopFamily loopAbcdEaAbcd = loopFamily<AbcdEaFamily, Instr::ABCD>(PreDec{}, ByteOnly{});
constinit const LoopFamily loopAbcdEaSbcd = loopFamily<AbcdEaFamily, Instr::SBCD>(PreDec{}, ByteOnly{});
constinit const ExecFamily execNbcdRgFamily = execFamily<NbcdRgFamily, Instr::NBCD>(AllCores{}, DataReg{}, ByteOnly{});
// NBCD has a single operand, so its memory form is not tied to -(An) as ABCD and SBCD are.
constinit const ExecFamily execNbcdEaFamily = execFamily<NbcdEaFamily, Instr::NBCD>(AllCores{}, Alterable{}, ByteOnly{});
constinit const LoopFamily loopNbcdEaFamily = loopFamily<NbcdEaFamily, Instr::NBCD>(Looped{}, ByteOnly{});

}  // namespace kestrel
