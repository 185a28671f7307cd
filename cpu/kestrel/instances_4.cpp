// Instance tables of AND, OR and EOR in both directions and of their immediate, CCR and SR forms, on the
// three cores and in loop mode.
#include "cpu/kestrel/instances_arith.h"

namespace kestrel {

using namespace arith_sets;

// The logical operations refuse an address register in every size, so the source set that CMP and
// MOVE keep for bytes serves all sizes here. EOR is missing because it has no form that reads
// memory into a register.
constinit const ExecFamily execAndEaRgAnd = execFamily<AndEaRgFamily, Instr::AND>(AllCores{}, ByteSources{}, AllSizes{});
constinit const ExecFamily execAndEaRgOr = execFamily<AndEaRgFamily, Instr::OR>(AllCores{}, ByteSources{}, AllSizes{});
constinit const LoopFamily loopAndEaRgAnd = loopFamily<AndEaRgFamily, Instr::AND>(Looped{}, AllSizes{});
constinit const LoopFamily loopAndEaRgOr = loopFamily<AndEaRgFamily, Instr::OR>(Looped{}, AllSizes{});

// AND and OR take no Dn destination in this direction. A register pair is encoded the other way
// round, and the freed opcodes belong to instructions such as ABCD and SBCD.
constinit const ExecFamily execAndRgEaAnd = execFamily<AndRgEaFamily, Instr::AND>(AllCores{}, Alterable{}, AllSizes{});
constinit const ExecFamily execAndRgEaOr = execFamily<AndRgEaFamily, Instr::OR>(AllCores{}, Alterable{}, AllSizes{});
// EOR exists in this direction only, so EOR Dn,Dn has to be found here and the set includes data
// registers.
constinit const ExecFamily execAndRgEaEor = execFamily<AndRgEaFamily, Instr::EOR>(AllCores{}, DataAlterable{}, AllSizes{});
constinit const LoopFamily loopAndRgEaAnd = loopFamily<AndRgEaFamily, Instr::AND>(Looped{}, AllSizes{});
constinit const LoopFamily loopAndRgEaOr = loopFamily<AndRgEaFamily, Instr::OR>(Looped{}, AllSizes{});
constinit const LoopFamily loopAndRgEaEor = loopFamily<AndRgEaFamily, Instr::EOR>(Looped{}, AllSizes{});

// ANDI, ORI and EORI to a data register stay apart from the memory forms below, which also have to
// write the result back to the bus.
constinit const ExecFamily execAndiRgAnd = execFamily<AndiRgFamily, Instr::ANDI>(AllCores{}, DataReg{}, AllSizes{});
constinit const ExecFamily execAndiRgOr = execFamily<AndiRgFamily, Instr::ORI>(AllCores{}, DataReg{}, AllSizes{});
constinit const ExecFamily execAndiRgEor = execFamily<AndiRgFamily, Instr::EORI>(AllCores{}, DataReg{}, AllSizes{});
constinit const ExecFamily execAndiEaAnd = execFamily<AndiEaFamily, Instr::ANDI>(AllCores{}, Alterable{}, AllSizes{});
constinit const ExecFamily execAndiEaOr = execFamily<AndiEaFamily, Instr::ORI>(AllCores{}, Alterable{}, AllSizes{});
constinit const ExecFamily execAndiEaEor = execFamily<AndiEaFamily, Instr::EORI>(AllCores{}, Alterable{}, AllSizes{});

// The effective-address bits of these opcodes hold the immediate pattern, which is why the table
// is filed under that mode. The byte size confines the change to the condition codes.
constinit const ExecFamily execAndiCcrAnd = execFamily<AndiCcrFamily, Instr::ANDI_CCR>(AllCores{}, ImmediateOnly{}, ByteOnly{});
constinit const ExecFamily execAndiCcrOr = execFamily<AndiCcrFamily, Instr::ORI_CCR>(AllCores{}, ImmediateOnly{}, ByteOnly{});
constinit const ExecFamily execAndiCcrEor = execFamily<AndiCcrFamily, Instr::EORI_CCR>(AllCores{}, ImmediateOnly{}, ByteOnly{});
// The word size reaches the whole status register, including the supervisor bit and the interrupt
// mask, so these forms are privileged and have a family of their own.
constinit const ExecFamily execAndiSrAnd = execFamily<AndiSrFamily, Instr::ANDI_SR>(AllCores{}, ImmediateOnly{}, WordOnly{});
constinit const ExecFamily execAndiSrOr = execFamily<AndiSrFamily, Instr::ORI_SR>(AllCores{}, ImmediateOnly{}, WordOnly{});
constinit const ExecFamily execAndiSrEor = execFamily<AndiSrFamily, Instr::EORI_SR>(AllCores{}, ImmediateOnly{}, WordOnly{});

}  // namespace kestrel
