// The text writer's untemplated operations: appends, numbers, names, lists and the operand forms.
#include "cpu/kestrel/dasm_writer.h"

namespace kestrel {

namespace {

// Indexed by the 4-bit condition field of the instruction, so the order is fixed by the encoding:
// 6 is ne, 7 is eq.
constexpr const char* conditions[16] = {"t", "f", "hi", "ls", "cc", "cs", "ne", "eq",
                                        "vc", "vs", "pl", "mi", "ge", "lt", "gt", "le"};
constexpr const char* fpuConditions[32] = {
    "f",  "eq",  "ogt", "oge", "olt", "ole", "ogl",  "or",  "un",  "ueq", "ugt", "uge", "ult", "ule", "ne", "t",
    "sf", "seq", "gt",  "ge",  "lt",  "le",  "gl",   "gle", "ngle", "ngl", "nle", "nlt", "nge", "ngt", "sne", "st"};
// Conditions come in pairs, the even index for a status bit set and the odd one for it clear: 0 is
// bs, 1 is bc.
constexpr const char* mmuConditions[16] = {"bs", "bc", "ls", "lc", "ss", "sc", "as", "ac",
                                           "ws", "wc", "is", "ic", "gs", "gc", "cs", "cc"};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// limit stops one byte short of the buffer's end to keep room for the terminator: a capacity of 8
// takes 7 characters. With capacity 0, limit equals the start, so nothing is ever stored. The
// style is kept by pointer and must outlive the writer.
DasmWriter::DasmWriter(char* buffer, std::size_t capacity, const DasmStyle& s)
    : start(buffer), cur(buffer), style(&s), limit(capacity ? buffer + capacity - 1 : buffer),
      terminates(capacity != 0) {}

// A style value outside the range 0 to 4 is treated as motorola.
DasmSyntax DasmWriter::syntax() const {
  const auto value = static_cast<std::uint32_t>(style->syntax);
  return value > 4 ? DasmSyntax::motorola : style->syntax;
}

// Characters past limit are dropped silently, so long text is cut off rather than reported.
DasmWriter& DasmWriter::operator<<(char c) {
  if (cur < limit) *cur++ = c;
  return *this;
}

DasmWriter& DasmWriter::operator<<(const char* text) {
  while (*text && cur < limit) *cur++ = *text++;
  return *this;
}

// Writes exactly n digits, filling from the right: 42 with n = 5 gives 00042, and an n too small
// loses the high digits. n must not exceed 20, the size of the array and the length of the largest
// 64-bit value.
DasmWriter& DasmWriter::writeDecDigits(std::uint64_t value, int n) {
  char digits[20];
  for (int i = n - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  for (int i = 0; i < n; ++i) *this << digits[i];
  return *this;
}

// The plainZero setting drops only the prefix of a zero; its n digits are still written. n may be
// at most 16, as the shift has to stay below 64.
DasmWriter& DasmWriter::writeHexDigits(std::uint64_t value, const DasmNumberStyle& ns, int n) {
  if (value != 0 || !ns.plainZero) *this << ns.prefix;
  const char* alphabet = ns.upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  for (int i = n - 1; i >= 0; --i) *this << alphabet[(value >> (4 * i)) & 0xF];
  return *this;
}

DasmWriter& DasmWriter::writeUnsignedDec(std::uint64_t value) {
  int n = 1;
  for (std::uint64_t v = value; v >= 10; v /= 10) ++n;
  return writeDecDigits(value, n);
}

DasmWriter& DasmWriter::writeSignedDec(std::int64_t value) {
  if (value < 0) *this << '-';
  // Negating as unsigned keeps the most negative value defined, where a signed minus would
  // overflow.
  return writeUnsignedDec(value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value));
}

DasmWriter& DasmWriter::writeHexMinimal(std::uint64_t magnitude) {
  int n = 1;
  for (std::uint64_t v = magnitude; v >= 16; v >>= 4) ++n;
  return writeHexDigits(magnitude, style->numberStyle, n);
}

// Negative values print as a minus and a magnitude in hex too: -16 becomes a minus, the prefix and
// 10, not a two's complement pattern.
DasmWriter& DasmWriter::writeSigned(std::int64_t value) {
  if (style->numberStyle.radix == 10) return writeSignedDec(value);
  if (value < 0) *this << '-';
  return writeHexMinimal(value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value));
}

DasmWriter& DasmWriter::writeUnsigned(std::uint32_t value) {
  if (style->numberStyle.radix == 10) return writeUnsignedDec(value);
  return writeHexMinimal(value);
}

DasmWriter& DasmWriter::writeFixed(std::uint32_t value, int bits) {
  // The 32-bit case is split off because shifting 1u by 32 is undefined. For 8 bits, 0x1234 is cut
  // to 0x34.
  const std::uint64_t v = bits == 32 ? value : value & ((1u << bits) - 1);
  if (style->numberStyle.radix == 16) return writeHexDigits(v, style->numberStyle, bits / 4);
  // Decimal widths fit the largest value of each size, such as 255, 65535 and 16777215, so 0x34 as
  // a byte prints as 052.
  const int digits = bits == 8 ? 3 : bits == 16 ? 5 : bits == 24 ? 8 : 10;
  return writeDecDigits(v, digits);
}

DasmWriter& DasmWriter::writeQuick(std::uint32_t value) { return *this << '#' << value; }

DasmWriter& DasmWriter::writeCond(unsigned cond) { return cond < 16 ? *this << conditions[cond] : *this; }

DasmWriter& DasmWriter::writeFpuCond(unsigned cond) { return *this << (cond < 32 ? fpuConditions[cond] : "?"); }

DasmWriter& DasmWriter::writeMmuCond(unsigned cond) { return *this << (cond < 16 ? mmuConditions[cond] : "?"); }

// Expects an upper-case name. The percent sign and the lower-casing are separate tests: with both
// in force, D3 comes out as %d3.
DasmWriter& DasmWriter::writeName(const char* upper) {
  if (mit()) *this << '%';
  for (const char* c = upper; *c; ++c) *this << (gnu() ? lower(*c) : *c);
  return *this;
}

DasmWriter& DasmWriter::writeDn(unsigned n) {
  const char name[3] = {'D', static_cast<char>('0' + (n & 7)), 0};
  return writeName(name);
}

// The aliases depend on the syntax: A7 becomes SP wherever gnu() holds, but A6 becomes FP only in
// gnu_mit. The other registers keep their number.
DasmWriter& DasmWriter::writeAn(unsigned n) {
  n &= 7;
  if (n == 7 && gnu()) return writeName("SP");
  if (n == 6 && syntax() == DasmSyntax::gnu_mit) return writeName("FP");
  const char name[3] = {'A', static_cast<char>('0' + n), 0};
  return writeName(name);
}

DasmWriter& DasmWriter::writeFpn(unsigned n) {
  const char name[4] = {'F', 'P', static_cast<char>('0' + (n & 7)), 0};
  return writeName(name);
}

DasmWriter& DasmWriter::writeControlReg(std::uint16_t field) {
  // The mask leaves only bit 11 and bits 0 to 2 free, so 0x000 to 0x007 and 0x800 to 0x807 pass.
  // Bit 11 then picks the table and the low bits the entry: 0x801 is high[1], VBR.
  if (field & 0xF7F8) {
    if (syntax() == DasmSyntax::motorola || syntax() == DasmSyntax::motorola_mit) return *this << "INVALID";
    return writeUnsigned(field);
  }
  static constexpr const char* low[8] = {"SFC", "DFC", "CACR", "TC", "ITT0", "ITT1", "DTT0", "DTT1"};
  static constexpr const char* high[8] = {"USP", "VBR", "CAAR", "MSP", "ISP", "MMUSR", "URP", "SRP"};
  return writeName(field & 0x800 ? high[field & 7] : low[field & 7]);
}

// Walks the mask from bit 0 and joins neighbouring bits into ranges: 0x0307 gives D0-D2/A0-A1. A
// run may cross from data to address registers, so 0x0180 becomes D7-A0; an empty mask writes
// nothing.
DasmWriter& DasmWriter::writeRegList(std::uint16_t mask) {
  bool first = true;
  for (unsigned r = 0; r < 16;) {
    if (!(mask >> r & 1)) {
      ++r;
      continue;
    }
    unsigned last = r;
    while (last + 1 < 16 && (mask >> (last + 1) & 1)) ++last;
    if (!first) *this << '/';
    first = false;
    writeRn(r);
    if (last > r) *this << '-', writeRn(last);
    r = last + 1;
  }
  return *this;
}

DasmWriter& DasmWriter::writeMovemList(std::uint16_t mask) {
  if (gnu()) return mask ? writeRegList(mask) : *this << "#0";
  // Listing each half by itself keeps a range from crossing from D7 to A0: 0x0180 prints as D7/A0
  // here. The slash between the halves is needed only when both have registers, since writeRegList
  // restarts its own separators.
  writeRegList(mask & 0x00FF);
  if ((mask & 0x00FF) && (mask & 0xFF00)) *this << '/';
  return writeRegList(mask & 0xFF00);
}

// Same run search as writeRegList over eight registers, bit 0 being FP0: 0x8B gives
// FP0-FP1/FP3/FP7.
DasmWriter& DasmWriter::writeFpRegList(std::uint8_t mask) {
  bool first = true;
  for (unsigned r = 0; r < 8;) {
    if (!(mask >> r & 1)) {
      ++r;
      continue;
    }
    unsigned last = r;
    while (last + 1 < 8 && (mask >> (last + 1) & 1)) ++last;
    if (!first) *this << '/';
    first = false;
    writeFpn(r);
    if (last > r) *this << '-', writeFpn(last);
    r = last + 1;
  }
  return *this;
}

// The field is a power of two: 2 prints as a factor of 4. A factor of 1 is left out.
DasmWriter& DasmWriter::writeScale(unsigned scale) {
  scale &= 3;
  if (scale == 0) return *this;
  return *this << (mit() ? ':' : '*') << static_cast<char>('0' + (1 << scale));
}

DasmWriter& DasmWriter::writeFpuFormat(unsigned format) {
  if (!gnu()) *this << '.';
  return *this << (format < 7 ? "lsxpwdb"[format] : '?');
}

// Bit 0 stands for fpiar, bit 1 for fpsr and bit 2 for fpcr, so mask 5 gives fpiar/fpcr. The names
// bypass writeName, hence the percent sign added per name.
DasmWriter& DasmWriter::writeFpuControlRegs(unsigned mask) {
  mask &= 7;
  if (mask == 0) return syntax() == DasmSyntax::gnu ? *this : *this << "{}";
  static constexpr const char* names[3] = {"fpiar", "fpsr", "fpcr"};
  bool first = true;
  for (unsigned i = 0; i < 3; ++i) {
    if (!(mask >> i & 1)) continue;
    if (!first) *this << '/';
    first = false;
    if (mit()) *this << '%';
    *this << names[i];
  }
  return *this;
}

DasmWriter& DasmWriter::writeFc(unsigned field) {
  // Bits 3 and 4 choose the form: 0x0A is D2, 0x15 is #5 and 0x1B is #11. With both clear, 0 and 1
  // name SFC and DFC and the rest print as numbers.
  switch (field >> 3 & 3) {
    case 1: return writeDn(field & 7);
    case 2: return *this << '#', writeUnsigned(field & 7);
    case 3: return *this << '#', writeUnsigned(field & 0xF);
    default:
      if ((field & 0x1F) == 0) return writeSfc();
      if ((field & 0x1F) == 1) return writeDfc();
      return *this << '#', writeUnsigned(field & 0xF);
  }
}

// The column counts from the start of the buffer. One space is written before any padding, so a
// mnemonic already past the column stays apart from its operands.
DasmWriter& DasmWriter::writeTab(int column) {
  if (gnu()) return *this << ' ';
  *this << ' ';
  // Compare by distance so a huge column never forms a pointer past the buffer.
  while (cur < limit && cur - start < column) *cur++ = ' ';
  return *this;
}

DasmWriter& DasmWriter::writeSep() { return gnu() ? *this << ',' : *this << ", "; }

DasmWriter& DasmWriter::finish() {
  *this << comment;
  // cur never passes limit, so the terminator fits even after cut-off text. cur is not advanced
  // and the comment is not cleared, so a second call would append the comment again.
  if (terminates) *cur = 0;
  return *this;
}

DasmWriter& DasmWriter::writeControlRegisterAvailability(std::uint16_t ext) {
  if (gnu()) return *this;
  // Drops the register number in the top four bits: 0x8801 is looked up as 0x801 and gets the (1+)
  // note.
  const unsigned c = ext & 0xFFF;
  if (c <= 0x001 || c == 0x800 || c == 0x801) return *this << "; (1+)";
  if (c == 0x002 || c == 0x803 || c == 0x804) return *this << "; (2+)";
  if (c == 0x802) return *this << "; (2,3)";
  if ((c >= 0x003 && c <= 0x007) || (c >= 0x805 && c <= 0x807)) return *this << "; (4+)";
  return *this << "; (?)";
}

DasmWriter& DasmWriter::writeEaIndirect(const DasmEa& ea) {
  if (mit()) return writeAn(ea.reg) << '@';
  // The comma operator runs its left side first and returns the right side, so the parenthesis is
  // in the buffer before the register is written. The operand forms below rely on the same order.
  return *this << '(', writeAn(ea.reg) << ')';
}

DasmWriter& DasmWriter::writeEaPostIncrement(const DasmEa& ea) {
  if (mit()) return writeAn(ea.reg) << "@+";
  return *this << '(', writeAn(ea.reg) << ")+";
}

DasmWriter& DasmWriter::writeEaPreDecrement(const DasmEa& ea) {
  if (mit()) return writeAn(ea.reg) << "@-";
  return *this << "-(", writeAn(ea.reg) << ')';
}

DasmWriter& DasmWriter::writeEaDisplacement(const DasmEa& ea) {
  // The low 16 bits are signed: 0xFFFE prints as -2.
  const auto d = static_cast<std::int16_t>(ea.extValue);
  if (mit()) return writeAn(ea.reg) << "@(", writeSigned(d) << ')';
  if (syntax() == DasmSyntax::gnu) return writeSigned(d) << '(', writeAn(ea.reg) << ')';
  return *this << '(', writeSigned(d) << ',', writeAn(ea.reg) << ')';
}

DasmWriter& DasmWriter::writeEaAbsoluteShort(const DasmEa& ea) {
  // Shows the word as encoded, not the sign-extended address it reaches: 0x8000 stays 8000 in hex.
  writeUnsigned(ea.extValue & 0xFFFF);
  if (gnu()) return *this;
  return *this << (syntax() == DasmSyntax::motorola_mit ? "w" : ".w");
}

DasmWriter& DasmWriter::writeEaAbsoluteLong(const DasmEa& ea) {
  writeUnsigned(ea.extValue);
  if (gnu()) return *this;
  return *this << (syntax() == DasmSyntax::motorola_mit ? "l" : ".l");
}

DasmWriter& DasmWriter::writeEaPcDisplacement(const DasmEa& ea) {
  const auto d = static_cast<std::int16_t>(ea.extValue);
  // The sum is unsigned 32-bit and wraps: with pc 0x1000 and d = -4 the target is 0xFFE.
  const std::uint32_t target = ea.pc + 2 + static_cast<std::uint32_t>(static_cast<std::int32_t>(d));
  if (mit()) return writePc() << "@(", writeUnsigned(target) << ')';
  if (syntax() == DasmSyntax::gnu) return writeUnsigned(target) << '(', writePc() << ')';
  *this << '(', writeSigned(d) << ",PC)";
  // The target goes to the comment, which finish appends behind any note.
  DasmWriter note(comment, commentSize, *style);
  note << "; (", note.writeUnsigned(target) << ')';
  // Terminates the comment buffer, which the outer finish reads as a string.
  note.finish();
  return *this;
}

DasmWriter& DasmWriter::writeEaIndex(const DasmEa& ea) {
  if (mit()) return writeEaIndexMit(ea);
  if (plain()) return writeEaIndexPlain(ea);
  return writeEaIndexMotorola(ea);
}

DasmWriter& DasmWriter::writeEaPcIndex(const DasmEa& ea) {
  if (mit()) return writeEaPcIndexMit(ea);
  if (plain()) return writeEaPcIndexPlain(ea);
  return writeEaPcIndexMotorola(ea);
}

// Bits 12 to 15 hold the register, bit 11 the size and bits 9 and 10 the scale: 0x1A00 is D1.l*2,
// written D1:l:2 where mit() holds.
DasmWriter& DasmWriter::writeIndexRegister(std::uint32_t ext) {
  writeRn(ext >> 12 & 0xF);
  *this << (mit() ? ':' : '.') << (ext & 0x800 ? 'l' : 'w');
  return writeScale(ext >> 9 & 3);
}

// The base of an indexed operand: An, or for the PC forms PC (ZPC when suppressed).
DasmWriter& DasmWriter::writeIndexBase(const DasmEa& ea, bool pc, bool suppressed) {
  // The suppressed flag counts only for the PC forms; for a suppressed An the callers leave the
  // call out.
  if (!pc) return writeAn(ea.reg);
  return suppressed ? writeZpc() : writePc();
}

namespace {

std::int32_t baseDisplacement(const DasmEa& ea) {
  // Size field 3 means a long displacement; otherwise the low 16 bits are sign-extended.
  return (ea.extValue >> 4 & 3) == 3 ? ea.baseDisp : static_cast<std::int16_t>(ea.baseDisp);
}

}  // namespace

// Bit 8 of the extension word separates the brief form, with its signed 8-bit displacement, from
// the full one. In the full form bit 7 suppresses the base, bit 6 the index, and a nonzero low
// field adds a memory indirection. Displacements are printed even when zero.
DasmWriter& DasmWriter::indexMotorola(const DasmEa& ea, bool pc) {
  const std::uint32_t e = ea.extValue;
  if (!(e & 0x100)) {
    *this << '(', writeSigned(static_cast<std::int8_t>(e)) << ',';
    return writeIndexBase(ea, pc, false) << ',', writeIndexRegister(e) << ')';
  }
  const bool bs = e & 0x80, is = e & 0x40;
  const unsigned iis = e & 7;
  *this << (iis == 0 ? "(" : "([");
  writeSigned(baseDisplacement(ea));
  if (pc) writeSep(), writeIndexBase(ea, true, bs);
  else if (!bs) writeSep(), writeAn(ea.reg);
  if (iis == 0) {
    if (!is) writeSep(), writeIndexRegister(e);
    return *this << ')';
  }
  // Bit 2 decides whether the index goes inside the brackets. With A0, base displacement 4 and
  // outer 8, 0x1122 gives ([4, A0, D1.w], 8) and 0x1126 gives ([4, A0], D1.w, 8).
  if (!(e & 4)) {
    if (!is) writeSep(), writeIndexRegister(e);
    *this << ']';
  } else {
    *this << ']';
    if (!is) writeSep(), writeIndexRegister(e);
  }
  return writeSep(), writeSigned(ea.outerDisp) << ')';
}

DasmWriter& DasmWriter::indexMit(const DasmEa& ea, bool pc) {
  const std::uint32_t e = ea.extValue;
  if (!(e & 0x100)) {
    writeIndexBase(ea, pc, false) << "@(", writeSigned(static_cast<std::int8_t>(e)) << ',';
    return writeIndexRegister(e) << ')';
  }
  const bool bs = e & 0x80, is = e & 0x40;
  const unsigned iis = e & 7;
  // A suppressed An leaves nothing before the @, while a suppressed PC is still named, as ZPC.
  if (pc || !bs) writeIndexBase(ea, pc, bs);
  *this << "@(", writeSigned(baseDisplacement(ea));
  if (iis == 0) {
    if (!is) writeSep(), writeIndexRegister(e);
    return *this << ')';
  }
  // Pre-indexed puts the index in the first parentheses, post-indexed in the second, behind the
  // outer displacement.
  if (!(e & 4)) {
    if (!is) writeSep(), writeIndexRegister(e);
    return *this << ")@(", writeSigned(ea.outerDisp) << ')';
  }
  *this << ")@(", writeSigned(ea.outerDisp);
  if (!is) writeSep(), writeIndexRegister(e);
  return *this << ')';
}

// Unlike the other two index forms, this one leaves out zero displacements and never names a
// suppressed base.
DasmWriter& DasmWriter::indexPlain(const DasmEa& ea, bool pc) {
  const std::uint32_t e = ea.extValue;
  if (!(e & 0x100)) {
    *this << '(';
    if (static_cast<std::int8_t>(e) != 0) writeSigned(static_cast<std::int8_t>(e)) << ',';
    return writeIndexBase(ea, pc, false) << ',', writeIndexRegister(e) << ')';
  }
  // Base and index are both suppressed and bit 5 rules out a word or long base displacement, so
  // the operand shrinks to a bare 0 without parentheses. 0x01D1 is such a case: 0xD1 & 0xE2 is
  // 0xC0.
  if ((e & 0xE4) == 0xC4 || (e & 0xE2) == 0xC0) return *this << '0';
  const bool bs = e & 0x80, is = e & 0x40;
  const unsigned iis = e & 7;
  const bool preIndexed = iis >= 1 && iis <= 3, postIndexed = iis >= 5;
  *this << '(';
  if (preIndexed || postIndexed) *this << '[';
  // Records whether something precedes the next part, since the base, the displacement or both may
  // be missing and a comma must not come first.
  bool written = false;
  const std::int32_t bd = baseDisplacement(ea);
  if (bd != 0) {
    writeSigned(bd);
    if (!bs) *this << ',', writeIndexBase(ea, pc, false);
    written = true;
  } else if (!bs) {
    writeIndexBase(ea, pc, false);
    written = true;
  }
  // The bracket closes before a post-index but after a pre-index. With A0, no base displacement
  // and outer 8, 0x1126 gives ([A0],D1.w,8).
  if (postIndexed) {
    *this << ']';
    if (!is) *this << ',', writeIndexRegister(e);
    written = true;
  } else if (!is) {
    if (written) *this << ',';
    writeIndexRegister(e);
    written = true;
  }
  if (preIndexed) {
    *this << ']';
    if (ea.outerDisp != 0) *this << ',', writeSigned(ea.outerDisp);
  } else if (ea.outerDisp != 0) {
    if (written) *this << ',';
    writeSigned(ea.outerDisp);
  }
  return *this << ')';
}

}  // namespace kestrel
