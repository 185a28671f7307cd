// Kestrel's disassembler text writer: number styles, the five syntaxes, register and number writers and the
// effective-address operand writers. A writer appends one line into a caller's buffer and never passes its
// capacity: every append stops one short of it and the line is always terminated, since the text comes from
// guest memory and caller style (a tab column, a prefix). It belongs to the thread of its core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kestrel {

enum class DasmSyntax : std::int32_t { motorola, motorola_mit, gnu, gnu_mit, plain };

struct DasmNumberStyle {
  const char* prefix = "$";  // never null
  std::uint8_t radix = 16;   // 10 or 16
  bool upperCase = false;    // hexadecimal letter digits
  bool plainZero = false;    // 0 without the prefix
};

struct DasmStyle {
  DasmSyntax syntax = DasmSyntax::motorola;
  int letterCase = 0;  // 0 as written, 1 lower, 2 upper
  DasmNumberStyle numberStyle{};
  int tab = 8;  // the operand column; in dumps the spaces between words
};

// One effective-address operand as a handler gathered it.
struct DasmEa {
  std::uint32_t pc = 0;  // the running address before the operand's own words
  std::uint16_t reg = 0;
  std::uint8_t baseWords = 0;
  std::uint8_t outerWords = 0;
  std::uint32_t extValue = 0;
  std::int32_t baseDisp = 0;
  std::int32_t outerDisp = 0;
};

enum class Instr : std::int32_t;
enum class Mode : std::int32_t;
enum class Size : std::int32_t;

class DasmWriter {
 public:
  static constexpr std::size_t commentSize = 32;

  // capacity counts the terminator; a capacity of 0 writes nothing at all.
  DasmWriter(char* buffer, std::size_t capacity, const DasmStyle& style);

  char comment[commentSize] = {};
  char* start;
  char* cur;
  const DasmStyle* style;

  DasmSyntax syntax() const;  // values outside 0-4 read as motorola
  bool gnu() const { return syntax() == DasmSyntax::gnu || syntax() == DasmSyntax::gnu_mit; }
  bool mit() const { return syntax() == DasmSyntax::motorola_mit || syntax() == DasmSyntax::gnu_mit; }
  bool plain() const { return syntax() == DasmSyntax::plain; }

  DasmWriter& operator<<(char c);
  DasmWriter& operator<<(const char* text);
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, char> && !std::is_same_v<T, bool>)
  DasmWriter& operator<<(T value) {
    if constexpr (std::is_signed_v<T>) return writeSignedDec(value);
    else return writeUnsignedDec(value);
  }

  // Number writers.
  DasmWriter& writeDecDigits(std::uint64_t value, int n);
  DasmWriter& writeHexDigits(std::uint64_t value, const DasmNumberStyle& ns, int n);
  DasmWriter& writeSignedDec(std::int64_t value);
  DasmWriter& writeUnsignedDec(std::uint64_t value);
  DasmWriter& writeSigned(std::int64_t value);
  DasmWriter& writeUnsigned(std::uint32_t value);
  template <int Bits>
  DasmWriter& writeImm(std::uint32_t value) {
    static_assert(Bits == 8 || Bits == 16 || Bits == 24 || Bits == 32);
    return writeFixed(value, Bits);
  }
  DasmWriter& writeQuick(std::uint32_t value);

  // Names.
  DasmWriter& writeCond(unsigned cond);
  DasmWriter& writeFpuCond(unsigned cond);
  DasmWriter& writeFpuCondOf(std::uint16_t ext) { return writeFpuCond(ext & 0x1F); }
  DasmWriter& writeMmuCond(unsigned cond);
  DasmWriter& writeDn(unsigned n);
  DasmWriter& writeAn(unsigned n);
  DasmWriter& writeRn(unsigned n) { return n < 8 ? writeDn(n) : writeAn(n - 8); }
  DasmWriter& writeCcr() { return writeName("CCR"); }
  DasmWriter& writePc() { return writeName("PC"); }
  DasmWriter& writeZpc() { return writeName("ZPC"); }
  DasmWriter& writeSr() { return writeName("SR"); }
  DasmWriter& writeUsp() { return writeName("USP"); }
  DasmWriter& writeSfc() { return writeName("SFC"); }
  DasmWriter& writeDfc() { return writeName("DFC"); }
  DasmWriter& writeFpn(unsigned n);
  DasmWriter& writeControlReg(std::uint16_t field);
  DasmWriter& writeRegList(std::uint16_t mask);
  DasmWriter& writeMovemList(std::uint16_t mask);
  DasmWriter& writeFpRegList(std::uint8_t mask);
  DasmWriter& writeScale(unsigned scale);
  DasmWriter& writeFpuFormat(unsigned format);
  DasmWriter& writeFpuControlRegs(unsigned mask);
  DasmWriter& writeFc(unsigned field);
  DasmWriter& writeTab() { return writeTab(style->tab); }
  DasmWriter& writeTab(int column);
  DasmWriter& writeSep();
  // Appends the comment and terminates the line.
  DasmWriter& finish();

  // Suffixes, immediates, notes and mnemonics.
  template <Size S> DasmWriter& writeSizeSuffix();
  template <Size S> DasmWriter& writeBranchSizeSuffix();
  template <Size S> DasmWriter& writeImmediateSigned(std::uint32_t value);
  template <Size S> DasmWriter& writeImmediateUnsigned(std::uint32_t value);
  template <Instr I, Mode M, Size S> DasmWriter& writeAvailability(std::uint32_t ignored = 0);
  DasmWriter& writeControlRegisterAvailability(std::uint16_t ext);
  DasmWriter& writePflushaMnemonic() { return *this << "pflusha"; }
  template <Instr I> DasmWriter& writeMulDivMnemonic();

  // Effective-address operands; the handler picks the writer of its mode (writeEa does so by template).
  DasmWriter& writeEaDn(const DasmEa& ea) { return writeDn(ea.reg); }
  DasmWriter& writeEaAn(const DasmEa& ea) { return writeAn(ea.reg); }
  DasmWriter& writeEaIndirect(const DasmEa& ea);
  DasmWriter& writeEaPostIncrement(const DasmEa& ea);
  DasmWriter& writeEaPreDecrement(const DasmEa& ea);
  DasmWriter& writeEaDisplacement(const DasmEa& ea);
  DasmWriter& writeEaIndex(const DasmEa& ea);
  DasmWriter& writeEaIndexMotorola(const DasmEa& ea) { return indexMotorola(ea, false); }
  DasmWriter& writeEaIndexMit(const DasmEa& ea) { return indexMit(ea, false); }
  DasmWriter& writeEaIndexPlain(const DasmEa& ea) { return indexPlain(ea, false); }
  DasmWriter& writeEaAbsoluteShort(const DasmEa& ea);
  DasmWriter& writeEaAbsoluteLong(const DasmEa& ea);
  DasmWriter& writeEaPcDisplacement(const DasmEa& ea);
  DasmWriter& writeEaPcIndex(const DasmEa& ea);
  DasmWriter& writeEaPcIndexMotorola(const DasmEa& ea) { return indexMotorola(ea, true); }
  DasmWriter& writeEaPcIndexMit(const DasmEa& ea) { return indexMit(ea, true); }
  DasmWriter& writeEaPcIndexPlain(const DasmEa& ea) { return indexPlain(ea, true); }
  template <Size S> DasmWriter& writeEaImmediate(const DasmEa& ea);
  template <Mode M, Size S> DasmWriter& writeEa(const DasmEa& ea);

 private:
  DasmWriter& writeName(const char* upper);  // case and "%" by syntax
  DasmWriter& writeFixed(std::uint32_t value, int bits);
  DasmWriter& writeHexMinimal(std::uint64_t magnitude);
  DasmWriter& writeIndexRegister(std::uint32_t ext);
  DasmWriter& writeIndexBase(const DasmEa& ea, bool pc, bool suppressed);
  DasmWriter& indexMotorola(const DasmEa& ea, bool pc);
  DasmWriter& indexMit(const DasmEa& ea, bool pc);
  DasmWriter& indexPlain(const DasmEa& ea, bool pc);

  char* limit;  // the terminator's slot: appends stop here
  bool terminates;
};

}  // namespace kestrel
