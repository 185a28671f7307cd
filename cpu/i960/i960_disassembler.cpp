// The i960 disassembler: the main table by top byte, the REG table by (top byte << 4 | bits 7-10), and the
// operand text of the four formats. Invalid encodings print the whole word and still count as supported.
#include "cpu/i960/i960_disassembler.h"

#include <array>
#include <cstdio>
#include <string>

#include "cpu/format_to_stream.h"

namespace {

// The none value is zero on purpose: a value-initialised main_entry gets it, so each top byte that
// no table row fills is printed as an invalid word.
enum format : uint8_t { none, ctrl, cobr, mem, reg };

// The meaning of type depends on kind. For ctrl, 1 prints a target and 0 nothing; for cobr, 1
// prints one register and 3 two operands and a target; for mem, 1 prints the address alone, 2 the
// address then the register (loads) and -2 the register then the address (stores). A reg entry
// holds no name or shape here, because one top byte covers several instructions.
struct main_entry {
  const char* mnemonic = nullptr;
  format kind = none;
  int8_t type = 0;
};

// A main_entry with its table index attached, so the source list can skip unused top bytes and
// stand in any order.
struct listed_entry {
  uint8_t top;
  const char* mnemonic;
  format kind;
  int8_t type;
};

// The type picks the operand list: the digit counts operands and a minus sign means the last one
// is the destination. Values 10, 20, -20 and -30 are the real-number forms of 1, 2, -2 and -3, and
// 33 is a three-operand form whose third field must be a register.
struct reg_entry {
  uint16_t key;
  const char* mnemonic;
  int8_t type;
};

// A new row also needs a type that its format's printing code knows; with another value the word
// is shown as invalid.
constexpr listed_entry listed[] = {
    {0x08, "b", ctrl, 1}, {0x09, "call", ctrl, 1}, {0x0A, "ret", ctrl, 0}, {0x0B, "bal", ctrl, 1},
    {0x10, "bno", ctrl, 1}, {0x11, "bg", ctrl, 1}, {0x12, "be", ctrl, 1}, {0x13, "bge", ctrl, 1},
    {0x14, "bl", ctrl, 1}, {0x15, "bne", ctrl, 1}, {0x16, "ble", ctrl, 1}, {0x17, "bo", ctrl, 1},
    {0x18, "faultno", ctrl, 0}, {0x19, "faultg", ctrl, 0}, {0x1A, "faulte", ctrl, 0}, {0x1B, "faultge", ctrl, 0},
    {0x1C, "faultl", ctrl, 0}, {0x1D, "faultne", ctrl, 0}, {0x1E, "faultle", ctrl, 0}, {0x1F, "faulto", ctrl, 0},
    {0x20, "testno", cobr, 1}, {0x21, "testg", cobr, 1}, {0x22, "teste", cobr, 1}, {0x23, "testge", cobr, 1},
    {0x24, "testl", cobr, 1}, {0x25, "testne", cobr, 1}, {0x26, "testle", cobr, 1}, {0x27, "testo", cobr, 1},
    {0x30, "bbc", cobr, 3}, {0x31, "cmpobg", cobr, 3}, {0x32, "cmpobe", cobr, 3}, {0x33, "cmpobge", cobr, 3},
    {0x34, "cmpobl", cobr, 3}, {0x35, "cmpobne", cobr, 3}, {0x36, "cmpoble", cobr, 3}, {0x37, "bbs", cobr, 3},
    {0x38, "cmpibno", cobr, 3}, {0x39, "cmpibg", cobr, 3}, {0x3A, "cmpibe", cobr, 3}, {0x3B, "cmpibge", cobr, 3},
    {0x3C, "cmpibl", cobr, 3}, {0x3D, "cmpibne", cobr, 3}, {0x3E, "cmpible", cobr, 3}, {0x3F, "cmpibo", cobr, 3},
    {0x80, "ldob", mem, 2}, {0x82, "stob", mem, -2}, {0x84, "bx", mem, 1}, {0x85, "balx", mem, 2},
    {0x86, "callx", mem, 1}, {0x88, "ldos", mem, 2}, {0x8A, "stos", mem, -2}, {0x8C, "lda", mem, 2},
    {0x90, "ld", mem, 2}, {0x92, "st", mem, -2}, {0x98, "ldl", mem, 2}, {0x9A, "stl", mem, -2},
    {0xA0, "ldt", mem, 2}, {0xA2, "stt", mem, -2}, {0xAD, "dcinva", mem, 1}, {0xB0, "ldq", mem, 2},
    {0xB2, "stq", mem, -2}, {0xC0, "ldib", mem, 2}, {0xC2, "stib", mem, -2}, {0xC8, "ldis", mem, 2},
    {0xCA, "stis", mem, -2},
};

// Top bytes that lead to reg_table. A row added there under a new top byte is unreachable until
// that byte is added here too.
constexpr uint8_t reg_groups[] = {0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x61, 0x63, 0x64, 0x65,
                                  0x66, 0x67, 0x68, 0x69, 0x6C, 0x6D, 0x6E, 0x70, 0x74, 0x78, 0x79, 0x7A, 0x7B,
                                  0x7C, 0x7D, 0x7E, 0x7F};

// Searched in order; the first matching key wins (0x671 is listed twice).
constexpr reg_entry reg_table[] = {
    {0x580, "notbit", -3}, {0x581, "and", -3}, {0x582, "andnot", -3}, {0x583, "setbit", -3},
    {0x584, "notand", -3}, {0x586, "xor", -3}, {0x587, "or", -3}, {0x588, "nor", -3}, {0x589, "xnor", -3},
    {0x58A, "not", -2}, {0x58B, "ornot", -3}, {0x58C, "clrbit", -3}, {0x58D, "notor", -3}, {0x58E, "nand", -3},
    {0x58F, "alterbit", -3}, {0x590, "addo", -3}, {0x591, "addi", -3}, {0x592, "subo", -3},
    {0x593, "subi", -3}, {0x594, "cmpob", 2}, {0x595, "cmpib", 2}, {0x596, "cmpos", 2}, {0x597, "cmpis", 2},
    {0x598, "shro", -3}, {0x59A, "shrdi", -3}, {0x59B, "shri", -3}, {0x59C, "shlo", -3}, {0x59D, "rotate", -3},
    {0x59E, "shli", -3}, {0x5A0, "cmpo", 2}, {0x5A1, "cmpi", 2}, {0x5A2, "concmpo", 2}, {0x5A3, "concmpi", 2},
    {0x5A4, "cmpinco", -3}, {0x5A5, "cmpinci", -3}, {0x5A6, "cmpdeco", -3}, {0x5A7, "cmpdeci", -3},
    {0x5AC, "scanbyte", 2}, {0x5AD, "bswap", -2}, {0x5AE, "chkbit", 2}, {0x5B0, "addc", -3},
    {0x5B2, "subc", -3}, {0x5B4, "intdis", 0}, {0x5B5, "inten", 0}, {0x5CC, "mov", -2}, {0x5D8, "eshro", -3},
    {0x5DC, "movl", -2}, {0x5EC, "movt", -2}, {0x5FC, "movq", -2}, {0x600, "synmov", 2}, {0x601, "synmovl", 2},
    {0x602, "synmovq", 2}, {0x603, "cmpstr", 3}, {0x604, "movqstr", -3}, {0x605, "movstr", -3},
    {0x610, "atmod", 33}, {0x612, "atadd", 33}, {0x613, "inspacc", -2}, {0x614, "ldphy", -2},
    {0x615, "synld", -2}, {0x617, "fill", 3}, {0x630, "sdma", 3}, {0x631, "udma", 0}, {0x640, "spanbit", -2},
    {0x641, "scanbit", -2}, {0x642, "daddc", -3}, {0x643, "dsubc", -3}, {0x644, "dmovt", -2},
    {0x645, "modac", 3}, {0x650, "modify", 33}, {0x651, "extract", 33}, {0x654, "modtc", 33},
    {0x655, "modpc", 33}, {0x656, "receive", -2}, {0x658, "intctl", -2}, {0x659, "sysctl", 33},
    {0x65B, "icctl", 33}, {0x65C, "dcctl", 33}, {0x65D, "halt", 0}, {0x660, "calls", 1}, {0x662, "send", -3},
    {0x663, "sendserv", 1}, {0x664, "resumprcs", 1}, {0x665, "schedprcs", 1}, {0x666, "saveprcs", 0},
    {0x668, "condwait", 1}, {0x669, "wait", 1}, {0x66A, "signal", 1}, {0x66B, "mark", 0}, {0x66C, "fmark", 0},
    {0x66D, "flushreg", 0}, {0x66F, "syncf", 0}, {0x670, "emul", -3}, {0x671, "ediv", -3},
    {0x671, "ldtime", -1}, {0x674, "cvtir", -20}, {0x675, "cvtilr", -20}, {0x676, "scalerl", -30},
    {0x677, "scaler", -30}, {0x680, "atanr", -30}, {0x681, "logepr", -30}, {0x682, "logr", -30},
    {0x683, "remr", -30}, {0x684, "cmpor", 20}, {0x685, "cmpr", 20}, {0x688, "sqrtr", -20},
    {0x689, "expr", -20}, {0x68A, "logbnr", -20}, {0x68B, "roundr", -20}, {0x68C, "sinr", -20},
    {0x68D, "cosr", -20}, {0x68E, "tanr", -20}, {0x68F, "classr", 10}, {0x690, "atanrl", -30},
    {0x691, "logeprl", -30}, {0x692, "logrl", -30}, {0x693, "remrl", -30}, {0x694, "cmporl", 20},
    {0x695, "cmprl", 20}, {0x698, "sqrtrl", -20}, {0x699, "exprl", -20}, {0x69A, "logbnrl", -20},
    {0x69B, "roundrl", -20}, {0x69C, "sinrl", -20}, {0x69D, "cosrl", -20}, {0x69E, "tanrl", -20},
    {0x69F, "classrl", 10}, {0x6C0, "cvtri", -20}, {0x6C1, "cvtril", -20}, {0x6C2, "cvtzri", -20},
    {0x6C3, "cvtzril", -20}, {0x6C9, "movr", -20}, {0x6D9, "movrl", -20}, {0x6E1, "movre", -20},
    {0x6E2, "cpysre", -30}, {0x6E3, "cpyrsre", -30}, {0x6E9, "movre", -20}, {0x701, "mulo", -3},
    {0x708, "remo", -3}, {0x70B, "divo", -3}, {0x741, "muli", -3}, {0x748, "remi", -3}, {0x749, "modi", -3},
    {0x74B, "divi", -3}, {0x780, "addono", -3}, {0x781, "addino", -3}, {0x782, "subono", -3},
    {0x783, "subino", -3}, {0x784, "selno", -3}, {0x78B, "divr", -30}, {0x78C, "mulr", -30},
    {0x78D, "subr", -30}, {0x78F, "addr", -30}, {0x790, "addog", -3}, {0x791, "addig", -3},
    {0x792, "subog", -3}, {0x793, "subig", -3}, {0x794, "selg", -3}, {0x79B, "divrl", -30},
    {0x79C, "mulrl", -30}, {0x79D, "subrl", -30}, {0x79F, "addrl", -30}, {0x7A0, "addoe", -3},
    {0x7A1, "addie", -3}, {0x7A2, "suboe", -3}, {0x7A3, "subie", -3}, {0x7A4, "sele", -3},
    {0x7B0, "addoge", -3}, {0x7B1, "addige", -3}, {0x7B2, "suboge", -3}, {0x7B3, "subige", -3},
    {0x7B4, "selge", -3}, {0x7C0, "addol", -3}, {0x7C1, "addil", -3}, {0x7C2, "subol", -3},
    {0x7C3, "subil", -3}, {0x7C4, "sell", -3}, {0x7D0, "addone", -3}, {0x7D1, "addine", -3},
    {0x7D2, "subone", -3}, {0x7D3, "subine", -3}, {0x7D4, "selne", -3}, {0x7E0, "addole", -3},
    {0x7E1, "addile", -3}, {0x7E2, "subole", -3}, {0x7E3, "subile", -3}, {0x7E4, "selle", -3},
    {0x7F0, "addoo", -3}, {0x7F1, "addio", -3}, {0x7F2, "suboo", -3}, {0x7F3, "subio", -3},
    {0x7F4, "selo", -3}
};
// Pins the number of rows, so a row lost or doubled in an edit stops the build; adding one on
// purpose means changing this number as well.
static_assert(std::size(reg_table) == 192);

// Groups are written after the listed rows and would replace a row with the same top byte, so the
// two lists must stay disjoint.
constexpr std::array<main_entry, 256> build_main_table() {
  std::array<main_entry, 256> table{};
  for (const listed_entry& e : listed) table[e.top] = {e.mnemonic, e.kind, e.type};
  for (uint8_t top : reg_groups) table[top] = {nullptr, reg, 0};
  return table;
}
constexpr std::array<main_entry, 256> main_table = build_main_table();

// Indexed by five-bit instruction fields, which cannot exceed 31, so the users do no range check.
// The order matches the core's regs array: 0-15 are the frame's local registers and 16-31 the
// global ones, with 31 shown as fp.
constexpr const char* register_names[32] = {
    "pfp", "sp",  "rip", "r3",  "r4",  "r5",  "r6",  "r7",  "r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15",
    "g0",  "g1",  "g2",  "g3",  "g4",  "g5",  "g6",  "g7",  "g8",  "g9",  "g10", "g11", "g12", "g13", "g14", "fp"};

// Names a five-bit field that does not stand for an integer register. Numbers 0-3 are the
// floating-point registers, and 16 and 22 are the two constants the encoding offers. Any other
// number gives a question mark inside otherwise normal text; the instruction still counts as
// valid.
const char* real_name(uint32_t n) {
  static constexpr const char* fp[4] = {"fp0", "fp1", "fp2", "fp3"};
  if (n < 4) return fp[n];
  if (n == 16) return "+0.0";
  if (n == 22) return "+1.0";
  return "?";
}

// Looks at the top byte alone, so a word keeps its flow flag even when the rest of its encoding
// turns out to be invalid.
uint32_t flow_flags(uint32_t top) {
  if (top == 0x0A) return util::disasm_interface::flow_return;
  if (top == 0x09 || top == 0x0B || top == 0x66 || top == 0x85 || top == 0x86)
    return util::disasm_interface::flow_call;
  // The first range is the conditional branches, the other two are compare-and-branch. 0x38 and
  // 0x3F lie outside the ranges and get no flag.
  if ((top >= 0x10 && top <= 0x17) || (top >= 0x30 && top <= 0x37) || (top >= 0x39 && top <= 0x3E))
    return util::disasm_interface::flow_conditional;
  return 0;
}

// The result is cut at 127 characters, far above the longest operand built here. The arguments go
// through C varargs unconverted, so each caller must pass exactly the type its format names, hence
// the casts to int at the call sites.
std::string text_of(const char* format, auto... args) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// A REG source: "%d" under its M bit (a real operand name in the real types), "sf%d" under its S bit,
// else the register; false when both bits are set.
bool reg_source(uint32_t n, bool m, bool s, bool real, std::string& out) {
  if (m && s) return false;
  // The real names apply only under M. Without it a real operand sits in ordinary registers, so
  // field value 2 reads fp2 with the bit set and rip with it clear.
  if (m)
    out = real ? real_name(n) : text_of("%d", static_cast<int>(n));
  else if (s)
    out = text_of("sf%d", static_cast<int>(n));
  else
    out = register_names[n];
  return true;
}

// Each failing return comes before the first write to the stream, so the caller can still print
// the word as invalid without leaving half a line behind.
bool disassemble_reg(std::ostream& stream, uint32_t w) {
  // For 0x59314104 the top byte is 0x59 and bits 7-10 hold 2, giving key 0x592; the fields 4, 5
  // and 6 then print as "subo    r4,r5,r6".
  const uint32_t key = (w >> 24) << 4 | ((w >> 7) & 0xF);
  const reg_entry* entry = nullptr;
  for (const reg_entry& e : reg_table) {
    if (e.key == key) {
      entry = &e;
      break;
    }
  }
  if (!entry) return false;
  const int type = entry->type;
  const bool real = type == 10 || type == 20 || type == -20 || type == -30;
  std::string s1, s2;
  // Both sources are checked even when the type prints neither, so an operand-free instruction
  // with both mode bits of one source set is still rejected.
  if (!reg_source(w & 0x1F, w & 0x800, w & 0x20, real, s1)) return false;
  if (!reg_source((w >> 14) & 0x1F, w & 0x1000, w & 0x40, real, s2)) return false;
  const uint32_t d = (w >> 19) & 0x1F;
  const bool m3 = w & 0x2000;
  std::string dst = register_names[d];
  // This bit changes the third field according to its role. With d = 2, type 3 only reads the
  // field and shows the literal 2, the real types with a destination show fp2, and the others get
  // sf2. Type 33 admits no such form and fails.
  if (m3) {
    if (type == 3) dst = text_of("%d", static_cast<int>(d));
    else if (type == 33) return false;
    else if (type == -20 || type == -30) dst = real_name(d);
    else dst = text_of("sf%d", static_cast<int>(d));
  }
  const char* m = entry->mnemonic;
  switch (type) {
    case 0: util::format_to_stream(stream, "%-8s", m); break;
    case 1: case 10: util::format_to_stream(stream, "%-8s%s", m, s1.c_str()); break;
    case 2: case 20: util::format_to_stream(stream, "%-8s%s,%s", m, s1.c_str(), s2.c_str()); break;
    case -1: util::format_to_stream(stream, "%-8s%s", m, dst.c_str()); break;
    case -2: case -20: util::format_to_stream(stream, "%-8s%s,%s", m, s1.c_str(), dst.c_str()); break;
    // Takes the four types with three operands: 3, -3, 33 and -30.
    default: util::format_to_stream(stream, "%-8s%s,%s,%s", m, s1.c_str(), s2.c_str(), dst.c_str()); break;
  }
  return true;
}

// Returns the length, 0 for an invalid encoding.
uint32_t disassemble_mem(std::ostream& stream, uint32_t pc, uint32_t w, const main_entry& entry,
                         const util::disasm_interface::data_reader& opcodes) {
  const char* m = entry.mnemonic;
  const char* reg = register_names[(w >> 19) & 0x1F];
  const char* abase = register_names[(w >> 14) & 0x1F];
  const int type = entry.type;
  // With bit 12 clear the address is a 12-bit unsigned offset, 0 to 4095, plus the base register
  // if bit 13 is set. For example 0x90242010 prints "ld      0x10(g0),r4".
  if (!(w & 0x1000)) {
    const auto offset = static_cast<unsigned long>(w & 0xFFF);
    if (w & 0x2000) {
      if (type == 1) util::format_to_stream(stream, "%-8s0x%lx(%s)", m, offset, abase);
      else if (type == 2) util::format_to_stream(stream, "%-8s0x%lx(%s),%s", m, offset, abase, reg);
      else if (type == -2) util::format_to_stream(stream, "%-8s%s,0x%lx(%s)", m, reg, offset, abase);
      else return 0;
    } else {
      if (type == 1) util::format_to_stream(stream, "%-8s0x%lx", m, offset);
      else if (type == 2) util::format_to_stream(stream, "%-8s0x%lx,%s", m, offset, reg);
      else if (type == -2) util::format_to_stream(stream, "%-8s%s,0x%lx", m, reg, offset);
      else return 0;
    }
    return 4;
  }
  const uint32_t scale_code = (w >> 7) & 7;
  // Scale codes 0-4 stand for factors 1, 2, 4, 8 and 16. The test applies in each mode, including
  // those that use no index, and comes before the displacement is fetched.
  if ((w & 0x60) || scale_code > 4) return 0;
  // Bit 12 is part of this field and is known to be set here, so only 4-7 and 12-15 can occur; 6
  // is the one value left for the default case below.
  const uint32_t mode = (w >> 10) & 0xF;
  const bool has_word = mode == 5 || mode >= 12;
  uint32_t d = 0;
  // The second word is read only in modes that have one, so a four-byte instruction never touches
  // the bytes after it. The lowest address holds the lowest byte, and each byte is widened to
  // unsigned before it is shifted.
  if (has_word)
    for (uint32_t i = 0; i < 4; ++i) d |= uint32_t{opcodes(pc + 4 + i)} << (8 * i);
  const char* index = register_names[w & 0x1F];
  const long scale = 1L << scale_code;
  // The address text is completed before anything is streamed, so a return of 0 leaves the output
  // untouched.
  std::string address;
  switch (mode) {
    case 4: address = text_of("(%s)", abase); break;
    // Relative to the end of this eight-byte instruction. Unsigned wraparound handles backward
    // references: pc 0x1000 with d 0xFFFFFFF0 gives 0xFF8.
    case 5: address = text_of("0x%x", pc + d + 8); break;
    case 7:
      address = scale_code ? text_of("(%s)[%s*%ld]", abase, index, scale) : text_of("(%s)[%s]", abase, index);
      break;
    case 12: address = text_of("0x%x", d); break;
    case 13: address = text_of("0x%x(%s)", d, abase); break;
    case 14: address = scale_code ? text_of("0x%x[%s*%ld]", d, index, scale) : text_of("0x%x[%s]", d, index); break;
    case 15:
      address = scale_code ? text_of("0x%x(%s)[%s*%ld]", d, abase, index, scale)
                           : text_of("0x%x(%s)[%s]", d, abase, index);
      break;
    default: return 0;
  }
  if (type == 1) util::format_to_stream(stream, "%-8s%s", m, address.c_str());
  else if (type == 2) util::format_to_stream(stream, "%-8s%s,%s", m, address.c_str(), reg);
  else if (type == -2) util::format_to_stream(stream, "%-8s%s,%s", m, reg, address.c_str());
  else return 0;
  return has_word ? 8 : 4;
}

}  // namespace

// Writes one line of text for any input word and returns the flags combined with the length in
// bytes, 4 or 8, by which a caller moves to the next instruction.
uint32_t i960_disassembler::disassemble(std::ostream& stream, uint32_t pc, const data_reader& opcodes) {
  uint32_t w = 0;
  for (uint32_t i = 0; i < 4; ++i) w |= uint32_t{opcodes(pc + i)} << (8 * i);
  const uint32_t top = w >> 24;
  const main_entry& entry = main_table[top];
  const uint32_t result = supported | flow_flags(top);
  uint32_t length = 4;
  bool valid = true;
  switch (entry.kind) {
    case none: valid = false; break;
    case ctrl:
      if (w & 1) valid = false;
      else if (entry.type == 0) util::format_to_stream(stream, "%s", entry.mnemonic);
      else if (entry.type == 1) {
        // Shifting left by 8 brings bit 23 into the sign position and shifting back extends it.
        // The target counts from this instruction, not the next: 0x08FFFFF8 at 0x1000 has
        // displacement -8 and branches to 0xFF8.
        const uint32_t displacement = static_cast<uint32_t>(static_cast<int32_t>((w & 0xFFFFFC) << 8) >> 8);
        util::format_to_stream(stream, "%-8s0x%08x", entry.mnemonic, pc + displacement);
      } else valid = false;
      break;
    case cobr: {
      const uint32_t f1 = (w >> 19) & 0x1F, f2 = (w >> 14) & 0x1F;
      if (entry.type == 1) {
        util::format_to_stream(stream, "%-8s%s", entry.mnemonic, register_names[f1]);
      } else if (entry.type == 3) {
        // Bit 13 turns the first field into a literal from 0 to 31. The second field has no
        // literal form; bit 0 switches it to the sf names instead.
        const std::string s1 = (w & 0x2000) ? text_of("%d", static_cast<int>(f1)) : register_names[f1];
        const std::string s2 = (w & 1) ? text_of("sf%d", static_cast<int>(f2)) : register_names[f2];
        // The same sign extension for a 13-bit field, whose sign is bit 12, giving a reach of
        // -4096 to +4092 bytes from this instruction. The sum wraps at 32 bits before it is
        // widened for the format.
        const uint32_t displacement = static_cast<uint32_t>(static_cast<int32_t>((w & 0x1FFC) << 19) >> 19);
        util::format_to_stream(stream, "%-8s%s,%s,0x%lx", entry.mnemonic, s1.c_str(), s2.c_str(),
                               static_cast<unsigned long>(pc + displacement));
      } else {
        valid = false;
      }
      break;
    }
    case mem:
      length = disassemble_mem(stream, pc, w, entry, opcodes);
      valid = length != 0;
      // Shown as invalid or not, a MEMB word of a mode with a displacement is 8 bytes to the core.
      if (!valid && (w & 0x1000) && (((w >> 10) & 0xF) == 5 || ((w >> 10) & 0xF) >= 12)) {
        // Returning here skips the common invalid path, which would print the word a second time
        // and report 4 bytes; the displacement word would then be decoded as an instruction of its
        // own.
        util::format_to_stream(stream, "? %08x", w);
        return result | 8;
      }
      break;
    case reg: valid = disassemble_reg(stream, w); break;
  }
  if (!valid) {
    util::format_to_stream(stream, "? %08x", w);
    // Needed because disassemble_mem signals failure with length 0, and a caller stepping by that
    // would never advance.
    length = 4;
  }
  return result | length;
}
