// Disassembly of the 68040 FPU: the general-instruction dispatcher and its sub-disassemblers (the arithmetic
// members, FMOVE, FMOVEM, FMOVECR), FTRAPcc, FBcc and FNOP, FScc, FDBcc, FSAVE and FRESTORE. The dispatcher
// only peeks at the command word; the sub-disassembler it picks reads it again. Extension words are judged
// in the GNU syntaxes only, by isValidExtFPU.
#pragma once

#include <array>
#include <utility>

#include "cpu/kestrel/dasm_arith.h"

namespace kestrel {

namespace detail {

// The opmodes of the arithmetic members; 0x30 stands for all eight fsincos opmodes, and those above 0x3A
// are the 68040's single- and double-precision forms.
inline constexpr unsigned fpuArithmeticOpModes[] = {
    0x01, 0x02, 0x03, 0x04, 0x06, 0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x14, 0x15,
    0x16, 0x18, 0x19, 0x1A, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28,
    0x30, 0x38, 0x3A, 0x41, 0x45, 0x58, 0x5A, 0x5C, 0x5E, 0x60, 0x62, 0x63, 0x64, 0x66, 0x67, 0x68, 0x6C};

// Every opmode in fpuArithmeticOpModes has a case here, so "?" stays out of the table's members.
// An opmode added to that list without a case would still get a handler and print "?".
constexpr const char* fpuArithmeticMnemonic(unsigned opMode) {
  switch (opMode) {
    case 0x01: return "fint";
    case 0x02: return "fsinh";
    case 0x03: return "fintrz";
    case 0x04: return "fsqrt";
    case 0x06: return "flognp1";
    case 0x08: return "fetoxm1";
    case 0x09: return "ftanh";
    case 0x0A: return "fatan";
    case 0x0C: return "fasin";
    case 0x0D: return "fatanh";
    case 0x0E: return "fsin";
    case 0x0F: return "ftan";
    case 0x10: return "fetox";
    case 0x11: return "ftwotox";
    case 0x12: return "ftentox";
    case 0x14: return "flogn";
    case 0x15: return "flog10";
    case 0x16: return "flog2";
    case 0x18: return "fabs";
    case 0x19: return "fcosh";
    case 0x1A: return "fneg";
    case 0x1C: return "facos";
    case 0x1D: return "fcos";
    case 0x1E: return "fgetexp";
    case 0x1F: return "fgetman";
    case 0x20: return "fdiv";
    case 0x21: return "fmod";
    case 0x22: return "fadd";
    case 0x23: return "fmul";
    case 0x24: return "fsgldiv";
    case 0x25: return "frem";
    case 0x26: return "fscale";
    case 0x27: return "fsglmul";
    case 0x28: return "fsub";
    case 0x30: return "fsincos";
    case 0x38: return "fcmp";
    case 0x3A: return "ftst";
    case 0x41: return "fssqrt";
    case 0x45: return "fdsqrt";
    case 0x58: return "fsabs";
    case 0x5A: return "fsneg";
    case 0x5C: return "fdabs";
    case 0x5E: return "fdneg";
    case 0x60: return "fsdiv";
    case 0x62: return "fsadd";
    case 0x63: return "fsmul";
    case 0x64: return "fddiv";
    case 0x66: return "fdadd";
    case 0x67: return "fdmul";
    case 0x68: return "fssub";
    case 0x6C: return "fdsub";
    default: return "?";
  }
}

// The mode-M member of every opmode that has one, null elsewhere.
template <Mode M>
struct FpuArithmeticTable {
  // 128 entries match the seven opmode bits dasmFGen masks out with 0x7F, so its index cannot
  // leave the table.
  static constexpr std::array<Kestrel::DasmHandler, 128> at = [] {
    std::array<Kestrel::DasmHandler, 128> t{};
    // The opmode is a template argument of the handler and must be a constant expression, which a
    // loop variable is not; the fold over an index sequence instantiates one member per list entry
    // instead.
    [&]<std::size_t... N>(std::index_sequence<N...>) {
      ((t[fpuArithmeticOpModes[N]] = &Kestrel::dasmFpuArithmetic<fpuArithmeticOpModes[N], M>), ...);
    }(std::make_index_sequence<std::size(fpuArithmeticOpModes)>{});
    // The low three bits of an fsincos opmode are a register number, so 0x31 to 0x37 share the
    // member of 0x30, which takes that register from the command word at run time.
    for (unsigned op = 0x31; op <= 0x37; ++op) t[op] = t[0x30];
    return t;
  }();
};

// The operand of mode M behind the words already read; the implied mode names none.
template <Mode M>
void writeFpuEa(const Kestrel& core, DasmWriter& out, u16 opcode, u32& address) {
  // No extension word is read for the implied mode, so the address stays on the last word already
  // read.
  if constexpr (M == Mode::Implied) out << "???";
  else out.template writeEa<M, Size::Long>(dasmOperand<M, Size::Long>(core, opcode & 7, address));
}

// A source in data format `format`. Real-number immediates are passed over, not decoded.
template <Mode M>
void writeFpuSource(const Kestrel& core, DasmWriter& out, u16 opcode, unsigned format, u32& address) {
  // Only an immediate depends on the data format, which sets how many words follow; every other
  // mode goes through writeFpuEa with the format unused.
  if constexpr (M == Mode::Immediate) {
    // The longs are read only to move the address past the constant. Without that the next
    // instruction would be decoded from the middle of it.
    const auto skipLongs = [&](int n) {
      for (int i = 0; i < n; ++i) core.dasmReadLong(address);
      out << "#<fixme>";
    };
    // The lengths follow the format: one long for single (1), three for extended (2) and packed
    // (3), two for double (5). A byte (6) still takes a whole word of the stream, of which the low
    // half is printed.
    switch (format) {
      case 0: out.writeImmediateSigned<Size::Long>(core.dasmReadLong(address)); break;
      case 1: skipLongs(1); break;
      case 2:
      case 3: skipLongs(3); break;
      case 5: skipLongs(2); break;
      case 6: out.writeImmediateSigned<Size::Byte>(core.dasmReadWord<Size::Word>(address)); break;
      // Word format (4) lands here; format 7 does not come by way of dasmFGen, which sends it to
      // dasmFmovecr first. The record is filled by hand, with pc taken before the read, because
      // writeEaImmediate prints from a DasmEa: signed in the GNU syntaxes, unsigned in the others,
      // while the long and byte cases above are signed in all.
      default: {
        DasmEa ea;
        ea.pc = address;
        ea.reg = opcode & 7;
        ea.extValue = core.dasmReadWord<Size::Word>(address);
        out.writeEaImmediate<Size::Word>(ea);
      }
    }
  } else {
    writeFpuEa<M>(core, out, opcode, address);
  }
}

}  // namespace detail

// Sorts by the top three bits of the command word, then by its opmode. The address must be on the
// opcode on entry. Where a data word is printed instead of an instruction, it is still there on
// return, so the command word is not consumed.
template <Instr I, Mode M, Size S>
void Kestrel::dasmFGen(DasmWriter& out, u32& address, u16 opcode) const {
  const u32 command = dasmReadWord<Size::Word>(address);
  // dasmReadWord advances by 2 before it reads, so this puts the address back on the opcode, where
  // each sub-disassembler expects it.
  address -= 2;
  const unsigned opClass = command >> 13;
  constexpr Size L = Size::Long;
  // An address register is accepted only for control register moves (classes 4 and 5) and for
  // class 0, whose operands are both FP registers. Class 0 falls through to the opmode test below
  // in each of the three branches.
  if constexpr (M == Mode::An) {
    if (opClass == 4 || opClass == 5) return dasmFmovem<Instr::FMOVEM, M, L>(out, address, opcode);
    if (opClass != 0) return dasmLineF<Instr::LINE_F, M, Size::Unsized>(out, address, opcode);
  } else if constexpr (M == Mode::Implied) {
    if (opClass == 1 || opClass == 2) return dasmLineF<Instr::LINE_F, M, Size::Unsized>(out, address, opcode);
    if (opClass == 3) return dasmFmove<Instr::FMOVE, M, L>(out, address, opcode);
    if (opClass >= 4) return dasmFmovem<Instr::FMOVEM, M, L>(out, address, opcode);
  } else {
    if (opClass == 3) return dasmFmove<Instr::FMOVE, M, L>(out, address, opcode);
    if (opClass >= 4) return dasmFmovem<Instr::FMOVEM, M, L>(out, address, opcode);
    if (opClass == 1) return dasmDataWord(out, opcode, "; opcode 1111", true);
    // The ROM constants' source specifier wins over whatever the opmode bits hold.
    if ((command & 0xFC00) == 0x5C00) return dasmFmovecr<Instr::FMOVECR, M, L>(out, address, opcode);
  }
  // Only class 0, and class 2 for modes other than An and implied, get this far.
  const unsigned opMode = command & 0x7F;
  // Opmodes 0x00, 0x40 and 0x44 are the moves: fmove, fsmove and fdmove. They have no entry in the
  // table and are taken before the cpuModel test.
  if ((opMode & 0x3F) == 0 || opMode == 0x44) return dasmFmove<Instr::FMOVE, M, L>(out, address, opcode);
  const DasmHandler member = detail::FpuArithmeticTable<M>::at[opMode];
  // The emulated CPU, not the described one, decides on the 68040's rounding forms.
  if (member && (opMode <= 0x3A || cpuModel == Model::M68040)) return (this->*member)(out, address, opcode);
  dasmDataWord(out, opcode, "; opcode 1111", true);
}

// Bit 14 of the command word tells whether bits 10-12 are a data format or an FP register. 0x54A2
// is an fadd (opmode 0x22) from an operand in format 5, double, to fp1; 0x08A2 has bit 14 clear
// and adds fp2 to fp1.
template <unsigned OpMode, Mode M>
void Kestrel::dasmFpuArithmetic(DasmWriter& out, u32& address, u16 opcode) const {
  const u32 command = dasmReadWord<Size::Word>(address);
  const unsigned source = command >> 10 & 7;
  out << detail::fpuArithmeticMnemonic(OpMode);
  if (command & 0x4000) {
    out.writeFpuFormat(source).writeTab();
    detail::writeFpuSource<M>(*this, out, opcode, source, address);
  } else {
    // Between registers the format is always extended, 2.
    out.writeFpuFormat(2).writeTab().writeFpn(source);
  }
  // ftst has no destination, so it ends before the separator.
  if constexpr (OpMode == 0x3A) return;
  out.writeSep();
  // fsincos names two destinations, the cosine's register from bits 0-2 before the sine's from
  // bits 7-9: command 0x00B3 prints fp0, fp3, fp1.
  if constexpr (OpMode == 0x30) out.writeFpn(command & 7).writeSep();
  out.writeFpn(command >> 7 & 7);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmFmove(DasmWriter& out, u32& address, u16 opcode) const {
  const u32 start = address;
  const u16 command = static_cast<u16>(dasmReadWord<Size::Word>(address));
  if (out.gnu() && !isValidExtFPU(Instr::FMOVE, M, opcode, command)) {
    // Going back to the opcode makes the rejected command word the start of the next instruction.
    address = start;
    return dasmIllegal<I, M, S>(out, address, opcode);
  }
  const unsigned opClass = command >> 13;
  const unsigned format = command >> 10 & 7;
  const unsigned reg = command >> 7 & 7;
  if (opClass == 3) {
    // Packed moves out carry a k-factor: static (format 3) or in a data register (format 7).
    out << "fmove";
    // Format 7 is packed like 3 and differs only in where the k-factor comes from, so both get the
    // same format suffix.
    out.writeFpuFormat(format == 7 ? 3 : format).writeTab().writeFpn(reg).writeSep();
    detail::writeFpuEa<M>(*this, out, opcode, address);
    if (format == 3) {
      // Sign-extends the seven-bit field: 0x7F becomes 0x3F - 0x40 = -1, 0x3F stays 63 and 0x40
      // becomes -64. The unsigned wrap does no harm, as the byte writer keeps the low eight bits
      // and reads them as signed.
      const u32 kFactor = ((command & 0x7F) ^ 0x40) - 0x40u;
      out << '{', out.writeImmediateSigned<Size::Byte>(kFactor) << '}';
    } else if (format == 7) {
      out.writeSep().writeDn(command >> 4 & 7);
    }
    return;
  }
  const unsigned opMode = command & 0x7F;
  out << (opMode == 0x40 ? "fsmove" : opMode == 0x44 ? "fdmove" : "fmove");
  if (opClass == 0) {
    // In class 0 the format field holds the source register's number.
    out.writeFpuFormat(2).writeTab().writeFpn(format);
  } else {
    out.writeFpuFormat(format).writeTab();
    detail::writeFpuSource<M>(*this, out, opcode, format, address);
  }
  out.writeSep().writeFpn(reg);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmFmovem(DasmWriter& out, u32& address, u16 opcode) const {
  const u32 start = address;
  const u16 command = static_cast<u16>(dasmReadWord<Size::Word>(address));
  if (out.gnu() && !isValidExtFPU(Instr::FMOVEM, M, opcode, command)) {
    address = start;
    return dasmIllegal<I, M, S>(out, address, opcode);
  }
  const unsigned opClass = command >> 13;
  // Classes 4 and 5 move control registers, one list bit for each; classes 6 and 7 move FP data
  // registers.
  if (opClass == 4 || opClass == 5) {
    const unsigned list = command >> 10 & 7;
    const bool toRegisters = opClass == 4;
    // An empty list leaves the register's place blank in the GNU syntaxes, but the separator and
    // the operand are still written.
    if (out.gnu() && list == 0) {
      if (toRegisters) {
        out << "fmovel";
        out.writeTab();
        detail::writeFpuEa<M>(*this, out, opcode, address);
        out.writeSep();
      } else {
        out << "fmove";
        out.writeFpuFormat(0).writeTab().writeSep();
        detail::writeFpuEa<M>(*this, out, opcode, address);
      }
      return;
    }
    // A list of at most one register is a plain fmove; 3, 5, 6 and 7 name several and make it
    // fmovem.
    out << (list == 0 || list == 1 || list == 2 || list == 4 ? "fmove" : "fmovem");
    out.writeFpuFormat(0).writeTab();
    if (toRegisters) {
      detail::writeFpuEa<M>(*this, out, opcode, address);
      out.writeSep().writeFpuControlRegs(list);
    } else {
      out.writeFpuControlRegs(list).writeSep();
      detail::writeFpuEa<M>(*this, out, opcode, address);
    }
    return;
  }
  const auto writeList = [&] {
    const unsigned listMode = command >> 11 & 3;
    // An odd list mode keeps the mask in a data register, so only that register can be named.
    if (listMode & 1) return void(out.writeDn(command >> 4 & 7));
    u8 mask = static_cast<u8>(command);
    // In postincrement and control order bit 7 is FP0.
    if (listMode == 2) {
      // writeFpRegList is given FP0 in bit 0, as predecrement order already has it. Here 0xC0, FP0
      // and FP1, becomes 0x03.
      u8 reversed = 0;
      for (int b = 0; b < 8; ++b) reversed = static_cast<u8>(reversed | (mask >> b & 1) << (7 - b));
      mask = reversed;
    }
    if (mask == 0) out.writeQuick(0);
    else out.writeFpRegList(mask);
  };
  out << "fmovem";
  out.writeFpuFormat(2).writeTab();
  // Class 6 loads the registers, so the operand comes first; class 7 stores them and starts with
  // the list.
  if (opClass == 6) {
    detail::writeFpuEa<M>(*this, out, opcode, address);
    out.writeSep();
    writeList();
  } else {
    writeList();
    out.writeSep();
    detail::writeFpuEa<M>(*this, out, opcode, address);
  }
}

// The low seven bits are the constant's ROM offset and bits 7-9 the destination: 0x5C80 is offset
// 0 into fp1. The opcode's operand field is not read.
template <Instr I, Mode M, Size S>
void Kestrel::dasmFmovecr(DasmWriter& out, u32& address, u16 opcode) const {
  const u32 start = address;
  const u16 command = static_cast<u16>(dasmReadWord<Size::Word>(address));
  if (out.gnu() && !isValidExtFPU(Instr::FMOVECR, M, opcode, command)) {
    address = start;
    return dasmIllegal<I, M, S>(out, address, opcode);
  }
  out << "fmovecr";
  out.writeFpuFormat(2).writeTab().writeImmediateUnsigned<Size::Long>(command & 0x7F).writeSep().writeFpn(
      command >> 7 & 7);
}

// Unsized: no operand (the condition is followed by one space), Word and Long: an immediate operand.
template <Instr I, Mode M, Size S>
void Kestrel::dasmFTrapcc(DasmWriter& out, u32& address, u16 opcode) const {
  const u32 start = address;
  const u16 command = static_cast<u16>(dasmReadWord<Size::Word>(address));
  if (out.gnu() && !isValidExtFPU(Instr::FTRAPCC, M, opcode, command)) {
    address = start;
    return dasmIllegal<I, M, S>(out, address, opcode);
  }
  out << "ftrap";
  out.writeFpuCondOf(command);
  if constexpr (S == Size::Unsized) {
    out << ' ';
  } else {
    out.writeSizeSuffix<S>().writeTab();
    // The immediate follows the condition word, which has been read by now; only the chosen arm of
    // the conditional reads anything.
    out.writeImmediateSigned<S>(S == Size::Long ? dasmReadLong(address) : dasmReadWord<Size::Word>(address));
  }
}

// FNOP is the word branch on "f" with a zero displacement; bit 6 keeps every long form a branch.
template <Instr I, Mode M, Size S>
void Kestrel::dasmFBcc(DasmWriter& out, u32& address, u16 opcode) const {
  // Taken before any read moves the address. The displacement counts from the word after the
  // opcode in both sizes: at 0x1000 the base is 0x1002, and a word of 0xFFFE branches to 0x1000.
  const u32 base = address + 2;
  i32 displacement;
  if constexpr (S == Size::Long) displacement = static_cast<i32>(dasmReadLong(address));
  else displacement = static_cast<i16>(dasmReadWord<Size::Word>(address));
  if ((opcode & 0x7F) == 0 && displacement == 0) {
    out << "fnop";
    if (out.gnu()) out << ' ';
    return;
  }
  out << "fb";
  out.writeFpuCondOf(opcode);
  if constexpr (S == Size::Long) out.writeSizeSuffix<Size::Long>();
  out.writeTab().writeUnsigned(base + static_cast<u32>(displacement));
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmFScc(DasmWriter& out, u32& address, u16 opcode) const {
  const u32 start = address;
  const u16 condition = static_cast<u16>(dasmReadWord<Size::Word>(address));
  if (out.gnu() && !isValidExtFPU(Instr::FSCC, M, opcode, condition)) {
    address = start;
    return dasmIllegal<I, M, S>(out, address, opcode);
  }
  out << "fs";
  out.writeFpuCondOf(condition).writeTab();
  // The operand's own extension words come behind the condition word, so this has to follow its
  // read.
  detail::writeFpuEa<M>(*this, out, opcode, address);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmFDbcc(DasmWriter& out, u32& address, u16 opcode) const {
  const u32 start = address;
  const u16 condition = static_cast<u16>(dasmReadWord<Size::Word>(address));
  // The check gets the implied mode whatever M is.
  if (out.gnu() && !isValidExtFPU(Instr::FDBCC, Mode::Implied, opcode, condition)) {
    address = start;
    return dasmIllegal<I, M, S>(out, address, opcode);
  }
  // The address is on the condition word now, so the base is the displacement word itself, four
  // bytes past the opcode: at 0x1000 the base is 0x1004, and a displacement of 0xFFFC loops to
  // 0x1000.
  const u32 base = address + 2;
  const u32 target = base + static_cast<u32>(static_cast<i32>(static_cast<i16>(dasmReadWord<Size::Word>(address))));
  out << "fdb";
  out.writeFpuCondOf(condition).writeTab().writeDn(opcode & 7).writeSep().writeUnsigned(target);
}

// There is no command word, so the operand's extension words follow the opcode directly and
// nothing is checked.
template <Instr I, Mode M, Size S>
void Kestrel::dasmFSave(DasmWriter& out, u32& address, u16 opcode) const {
  out << "fsave";
  out.writeTab();
  detail::writeFpuEa<M>(*this, out, opcode, address);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmFRestore(DasmWriter& out, u32& address, u16 opcode) const {
  out << "frestore";
  out.writeTab();
  detail::writeFpuEa<M>(*this, out, opcode, address);
}

// FMOVE, FMOVEM, FMOVECR and the arithmetic members have no line here, as dasmFGen picks them by
// the command word.
KESTREL_DASM_FAMILY(dasmFGen)
KESTREL_DASM_FAMILY(dasmFTrapcc)
KESTREL_DASM_FAMILY(dasmFBcc)
KESTREL_DASM_FAMILY(dasmFScc)
KESTREL_DASM_FAMILY(dasmFDbcc)
KESTREL_DASM_FAMILY(dasmFSave)
KESTREL_DASM_FAMILY(dasmFRestore)

}  // namespace kestrel
