// The disassembler's entry points (disassemble, the status and memory dumps, the style setters) and the
// per-model availability and extension-word validity rules its notes and refusals are built from.
#include <stdexcept>

#include "cpu/kestrel/dasm_operands.h"

namespace kestrel {

// Turns guest memory and register values into text lines, and answers which models have an
// instruction and whether its extension words are well formed. disassemble reads the opcode, hands
// a DasmWriter to the handler found in the dasm table and returns the length in bytes; the dumps
// use the same writer with dataStyle instead. Availability is built in layers, from the
// instruction alone to mode, size and extension word, and a later layer can only remove models.
// The validity checks are separate tests on mode, opcode and extension bits.
int Kestrel::disassemble(char* buffer, std::size_t capacity, u32 address) {
  u32 running = address;
  const u16 opcode = read16Dasm(address);
  DasmWriter out(buffer, capacity, instrStyle);
  (this->*dasm[opcode])(out, running, opcode);
  out.finish();
  if (instrStyle.letterCase == 1 || instrStyle.letterCase == 2) {
    const bool upper = instrStyle.letterCase == 2;
    // Folding waits for finish so that the appended comment is changed too. Number prefixes are
    // folded along with the rest; digits and punctuation stay.
    for (char* c = out.start; c < out.cur; ++c) {
      if (upper && *c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
      if (!upper && *c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
    }
  }
  // running started at the opcode and holds only what the handler added: an advance of 2 for one
  // extension word gives 4 with the opcode's own 2 bytes.
  return static_cast<int>(running - address + 2);
}

void Kestrel::disassembleSR(const StatusRegister& sr, char* buffer, std::size_t capacity) const {
  DasmWriter out(buffer, capacity, dataStyle);
  // The case of each letter is the value of its bit, so letterCase must not be applied here.
  // Supervisor mode at level 7 with all else clear reads ttSm-111---xnzvc, one character for each
  // of the 16 bits.
  out << (sr.t1 ? 'T' : 't') << (sr.t0 ? 'T' : 't') << (sr.s ? 'S' : 's') << (sr.m ? 'M' : 'm') << '-';
  for (int bit = 2; bit >= 0; --bit) out << ((sr.ipl >> bit & 1) ? '1' : '0');
  out << "---" << (sr.x ? 'X' : 'x') << (sr.n ? 'N' : 'n') << (sr.z ? 'Z' : 'z') << (sr.v ? 'V' : 'v')
      << (sr.c ? 'C' : 'c');
  out.finish();
}

namespace {

void separate(DasmWriter& out, int spaces) {
  for (int s = 0; s < spaces; ++s) out << ' ';
}

}  // namespace

template <int Bits>
void Kestrel::dump(u32 value, char* buffer, std::size_t capacity) const {
  DasmWriter out(buffer, capacity, dataStyle);
  out.writeImm<Bits>(value).finish();
}

// The template's body is in this source file, so a width used from another one needs its
// instantiation here.
template void Kestrel::dump<8>(u32, char*, std::size_t) const;
template void Kestrel::dump<16>(u32, char*, std::size_t) const;
template void Kestrel::dump<24>(u32, char*, std::size_t) const;
template void Kestrel::dump<32>(u32, char*, std::size_t) const;

void Kestrel::dumpWords(char* buffer, std::size_t capacity, const u16* words, int count) const {
  DasmWriter out(buffer, capacity, dataStyle);
  // A count of 0 or less skips the loop and still gives a terminated, empty line.
  for (int i = 0; i < count; ++i) {
    if (i > 0) separate(out, dataStyle.tab);
    out.writeImm<16>(words[i]);
  }
  out.finish();
}

void Kestrel::dumpMemory(char* buffer, std::size_t capacity, u32 address, int count) {
  // The buffer is not written in this case, not even a terminator, so the caller must not read it
  // as text.
  if (count <= 0) return;
  DasmWriter out(buffer, capacity, dataStyle);
  for (int i = 0; i < count; ++i) {
    if (i > 0) separate(out, dataStyle.tab);
    out.writeImm<16>(read16Dasm(address + 2 * static_cast<u32>(i)));
  }
  out.finish();
}

void Kestrel::setNumberFormat(DasmStyle& style, const DasmNumberStyle& numberStyle) {
  // Both checks come before the assignment, so a rejected format leaves the style as it was. The
  // style keeps the prefix pointer, not a copy of the text, so the string must outlive it.
  if (numberStyle.prefix == nullptr) throw std::runtime_error("prefix must not be NULL");
  if (numberStyle.radix != 10 && numberStyle.radix != 16) throw std::runtime_error("radix must be 10 or 16");
  style.numberStyle = numberStyle;
}

namespace {

// Bit n stands for the model whose enum value is n: 0x1FC has bits 2 to 8 set, 0x1A0 bits 5, 7 and
// 8.
constexpr u16 allModels = 0x1FF;
constexpr u16 from68010 = 0x1FE;
constexpr u16 from68020 = 0x1FC;
constexpr u16 models2To5 = 0x03C;
constexpr u16 only020 = 0x00C;
constexpr u16 family040 = 0x1C0;
constexpr u16 mmuModels = 0x1A0;
constexpr u16 only68040 = 0x100;

// The rules below use the numeric values of Instr, so inserting or reordering enumerators means
// renumbering them.
constexpr int id(Instr i) { return static_cast<int>(i); }
constexpr bool in(int v, int lo, int hi) { return v >= lo && v <= hi; }

}  // namespace

u16 Kestrel::availabilityMask(Instr instr) {
  const int i = id(instr);
  // The tests climb through the numbers and each relies on the earlier ones having returned: 142
  // fails this one, enters the next block and gets only020, while 220 to 248 end at 0, available
  // on no model.
  if (i <= 133) return i == 73 || in(i, 130, 133) ? from68010 : allModels;
  if (i <= 175) {
    if (in(i, 149, 153)) return models2To5;
    if (i == 142 || i == 158) return only020;
    if (i == 147 || i == 148) return allModels;
    return from68020;
  }
  if (i <= 178) return family040;
  if (i <= 185) return mmuModels;
  if (i <= 219) return only68040;
  if (i <= 248) return 0;
  return allModels;
}

u16 Kestrel::availabilityMask(Instr instr, Mode mode, Size size) {
  u16 mask = availabilityMask(instr);
  const int i = id(instr);
  const int m = static_cast<int>(mode);
  if (size == Size::Long && (in(i, 12, 25) || i == 28 || i == 30 || i == 32 || i == 68)) mask &= from68020;
  if (i == 36 && (mode == Mode::PcDisp || mode == Mode::PcIndex)) mask &= from68010;
  if (i == 128 && (mode == Mode::An || m > 8)) mask &= from68020;
  return mask;
}

u16 Kestrel::availabilityMask(Instr instr, Mode mode, Size size, u16 ext) {
  u16 mask = availabilityMask(instr, mode, size);
  if (instr == Instr::MOVES && (ext & 0x07FF)) return 0;
  if (instr == Instr::MOVEC) {
    // The low 12 bits select the control register, which narrows the mask further: 0x802 keeps at
    // most models 2 to 5.
    const unsigned c = ext & 0xFFF;
    if (c <= 0x001 || c == 0x800 || c == 0x801) mask &= from68010;
    else if (c == 0x002 || c == 0x803 || c == 0x804) mask &= from68020;
    else if (c == 0x802) mask &= models2To5;
    else if (in(static_cast<int>(c), 0x003, 0x007) || in(static_cast<int>(c), 0x805, 0x807)) mask &= family040;
  }
  return mask;
}

// The model's enum value is the shift count: for model 2, 0x1FC >> 2 is 0x7F, whose bit 0 says
// yes; for model 1 it is 0xFE, which says no.
bool Kestrel::isAvailable(Model model, Instr instr) { return availabilityMask(instr) >> static_cast<int>(model) & 1; }

bool Kestrel::isAvailable(Model model, Instr instr, Mode mode, Size size) {
  return availabilityMask(instr, mode, size) >> static_cast<int>(model) & 1;
}

bool Kestrel::isAvailable(Model model, Instr instr, Mode mode, Size size, u16 ext) {
  return availabilityMask(instr, mode, size, ext) >> static_cast<int>(model) & 1;
}

const char* Kestrel::availabilityString(Instr instr, Mode mode, Size size, u16 ext) {
  // Masks are compared whole, so 0, all models or a combination not listed here comes out as (?).
  switch (availabilityMask(instr, mode, size, ext)) {
    case family040: return "(4+)";
    case from68020: return "(2+)";
    case from68010: return "(1+)";
    case only020: return "(2)";
    case models2To5: return "(2-3)";
    default: return "(?)";
  }
}

// Each mask holds the bits that must be 0. An instruction without a test of its own falls through
// to the last mask.
bool Kestrel::isValidExt(Instr instr, u32 ext) {
  const int i = id(instr);
  if (i == 134 || i == 135 || i == 140 || i == 141) return !(ext & 0xF000);
  if (in(i, 136, 139)) return !(ext & 0x8000);
  if (i == 143) return !(ext & 0xFE38);
  // Here ext carries two extension words, and the same mask 0x0E38 applies to both halves.
  if (i == 144) return !(ext & 0x0E380E38);
  if (i == 145) return !(ext & 0x07FF);
  if (i == 146) return !(ext & 0x0FFF);
  return !(ext & 0x83F8);
}

namespace {

// (An) or one of (d16,An), (d8,An,Xn), abs.w, abs.l.
bool controlMode(int m) { return m == 2 || in(m, 5, 8); }

// Of the low five bits, the values 0, 1 and 8 to 31 pass and 2 to 7 fail: 0x10 passes by the
// second test, 0x02 fails both.
bool functionCodeValid(u16 ext) { return !(ext & 0x1E) || (ext & 0x18); }

}  // namespace

bool Kestrel::isValidExtMMU(Instr instr, Mode mode, u16 opcode, u16 ext) {
  const int m = static_cast<int>(mode);
  const unsigned f = ext >> 10 & 7;
  switch (id(instr)) {
    case 180: return !(opcode & 0xFF) && !(ext & 0x01FF);
    case 179:
      if (f != 4 && f != 6) return false;
      if (f == 6 && !controlMode(m)) return false;
      return functionCodeValid(ext);
    case 183: return controlMode(m) && functionCodeValid(ext);
    case 184: {
      if (((ext & 0x200) && in(m, 9, 11)) || m == 12) return false;
      const bool b8 = ext & 0x100, b9 = ext & 0x200;
      switch (ext >> 13) {
        case 3: return true;
        case 0: return (f == 2 || f == 3) && !(b8 && b9);
        case 2:
          if (b8 && b9) return false;
          if (b8) return true;
          // For example 0x4800, with f = 2 and bits 8 and 9 clear, passes in mode 2 but fails in
          // modes 0, 1, 3, 4 and 11.
          if (!b9 && f != 0 && (m == 3 || m == 4 || m == 11)) return false;
          return !(f != 0 && (m == 0 || m == 1));
        default: return false;
      }
    }
    case 181:
    case 182:
    case 185:
      if (!(ext & 0x100) && (ext & 0xE0)) return false;
      // The same rule as functionCodeValid, written as a refusal.
      if (!(ext & 0x18) && (ext & 0x06)) return false;
      return controlMode(m);
    default: return false;
  }
}

namespace {

// The register-move classes 4-7 shared by FMOVE and FMOVEM.
bool fpuControlMove(int c, int m, u16 ext) {
  const unsigned f = ext >> 10 & 7;
  const unsigned lm = ext >> 11 & 3;
  switch (c) {
    case 4: return !(ext & 0x03FF) && m != 12;
    case 5:
      if (ext & 0x03FF) return false;
      // The accepted values of f have at most one of its three bits set, so modes 0 and 1 take no
      // combination.
      if ((m == 0 || m == 1) && !(f == 0 || f == 1 || f == 2 || f == 4)) return false;
      return !in(m, 9, 12);
    case 6:
    case 7: {
      if (ext & 0x0700) return false;
      // With lm 3 the low byte may use only bits 4 to 6, and the -(An) case asks the same of lm 1:
      // there 0xE830 passes and 0xE831 fails.
      if (lm == 3 && (ext & 0x8F)) return false;
      if (m == 0 || m == 1 || in(m, 9, 12)) return false;
      const bool b12 = ext & 0x1000;
      // Bit 12 is the upper bit of lm. These modes and mode 3 need it set, while -(An) needs it
      // clear, as lm 0 and 1 are the values without it.
      if (m == 2 || in(m, 5, 8)) return b12;
      if (m == 3) return b12 && c == 6;
      // -(An)
      return c == 7 && (lm == 0 || lm == 1) && !(lm == 1 && (ext & 0x8F));
    }
    default: return false;
  }
}

}  // namespace

bool Kestrel::isValidExtFPU(Instr instr, Mode mode, u16 opcode, u16 ext) {
  const int i = id(instr);
  const int m = static_cast<int>(mode);
  const int c = ext >> 13;
  const unsigned f = ext >> 10 & 7;
  if (i == 190 || i == 199 || i == 202) return !(ext & 0xFFE0);
  if (i == 192) {
    switch (c) {
      // If the low seven bits are all zero, the opcode's low six bits must be zero too.
      case 0: return (ext & 0x7F) || !(opcode & 0x3F);
      case 1: return false;
      case 2: return m != 12;
      case 3:
        // Only f = 3 and f = 7, where bits 10 and 11 are both set, may use the low seven bits. For
        // f = 7 the last test of this case also wants the low four clear: in mode 2, 0x7C10 passes
        // and 0x7C11 fails.
        if ((ext & 0x0C00) != 0x0C00 && (ext & 0x7F)) return false;
        if (m == 0 && (f == 2 || f == 3 || f == 5 || f == 7)) return false;
        if (m == 1) return (ext & 0x0C00) != 0x0C00;
        if (in(m, 9, 12)) return false;
        return f != 7 || !(ext & 0x0F);
      default: return fpuControlMove(c, m, ext);
    }
  }
  if (i == 193) return c >= 4 && fpuControlMove(c, m, ext);
  // Numbers from 190 up that were not handled above are judged by the opcode alone; ext is not
  // looked at.
  if (i >= 190) return !(opcode & 0x3F);
  return false;
}

}  // namespace kestrel
