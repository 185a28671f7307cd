// The V60 disassembler: a 256-entry main table, a 32-entry table per group 58-5F and an 8-entry table
// per loop group C6 and C7, each entry a printer with its mnemonic, operand sizes and flow bits.
// Mnemonics are padded to eight columns and the first operand follows directly.
#include "cpu/v60/v60_disassembler.h"

#include <array>
#include <sstream>

#include "cpu/format_to_stream.h"
#include "cpu/v60/v60_device.h"

namespace {

using reader = util::disasm_interface::data_reader;
using util::format_to_stream;

// These flow bits share one word with the instruction length: a printer ORs them over its byte
// count, and the device's disassemble masks them off again.
constexpr uint32_t conditional = util::disasm_interface::flow_conditional;
constexpr uint32_t call = util::disasm_interface::flow_call;
constexpr uint32_t returns = util::disasm_interface::flow_return;
// ORed into a size code to ask for the bit-address spelling with "@"; decode_am tests it before it
// reduces the size to its low seven bits.
constexpr unsigned bit = v60_disassembler::bit_address_marker;

const char* const register_names[32] = {
    "R0",  "R1",  "R2",  "R3",  "R4",  "R5",  "R6",  "R7",  "R8",  "R9",  "R10",
    "R11", "R12", "R13", "R14", "R15", "R16", "R17", "R18", "R19", "R20", "R21",
    "R22", "R23", "R24", "R25", "R26", "R27", "R28", "AP",  "FP",  "SP",
};

// The mask lets callers pass a whole specifier or format byte: 0x7D gives index 29, AP, and the
// index cannot leave the table.
const char* register_name(uint32_t n) { return register_names[n & 0x1F]; }

// Low byte first. The second byte is widened before the shift so that the result is built in
// unsigned 32-bit arithmetic.
uint32_t read16(const reader& read, uint32_t address) {
  const uint32_t low = read(address);
  return low | uint32_t{read(address + 1)} << 8;
}

uint32_t read32(const reader& read, uint32_t address) {
  const uint32_t low = read16(read, address);
  return low | read16(read, address + 2) << 16;
}

// A displacement of n bytes, sign-extended.
uint32_t displacement(const reader& read, uint32_t address, int n) {
  // The sign extension lets callers add the result to pc with unsigned wraparound: byte FE becomes
  // FFFFFFFE, so pc + displacement is pc - 2.
  if (n == 1) return static_cast<uint32_t>(static_cast<int8_t>(read(address)));
  if (n == 2) return static_cast<uint32_t>(static_cast<int16_t>(read16(read, address)));
  return read32(read, address);
}

// A signed displacement as its sign text and magnitude.
struct signed_text {
  const char* sign;
  uint32_t magnitude;
  // The negation is done unsigned, so 80000000 is well defined and prints as -80000000; FFFFFFF0
  // prints as -10.
  explicit signed_text(uint32_t value)
      : sign(value & 0x80000000 ? "-" : ""), magnitude(value & 0x80000000 ? 0u - value : value) {}
};

// Bytes taken by a displacement code: 0 gives 1, 1 gives 2, and anything else gives 4. Callers
// first mask or test the code so that it is 0 to 2.
constexpr int width_of(uint32_t code) { return code == 0 ? 1 : code == 1 ? 2 : 4; }

// Prints the mark and counts one byte for the specifier, so the operands after it are read from
// the following byte, even when decode_indexed has already looked at a second one.
uint32_t illegal(std::ostream& out, const char* mark) {
  out << mark;
  return 1;
}

// An indexed specifier has two leading bytes: the low bits of the first name the index register,
// and the second chooses the base mode much as an m = 0 specifier does. With a bit address the
// index is written in front as "R1@", otherwise behind as "(R1)".
uint32_t decode_indexed(uint32_t pc, uint32_t address, bool marked, const reader& read, std::ostream& out) {
  const char* rx = register_name(read(address));
  const uint8_t second = read(address + 1);
  const char* rb = register_name(second);
  // Forms 0-2 are a displacement from rb, 3 is rb alone, 4-6 are the same displacements with one
  // more indirection, and 7 turns the low five bits into a PC-relative or absolute code.
  const uint32_t form = second >> 5;
  if (form == 3) {
    if (marked) format_to_stream(out, "%s@[%s]", rx, rb);
    else format_to_stream(out, "[%s](%s)", rb, rx);
    return 2;
  }
  if (form != 7) {
    // Masking with 3 folds the indirect forms 4-6 onto the widths of 0-2: second byte A5 is form
    // 5, so n is 2, the base is R5 and the length is 4.
    const int n = width_of(form & 3);
    const signed_text d(displacement(read, address + 2, n));
    if (form < 3) {
      if (marked) format_to_stream(out, "%s@%s%X[%s]", rx, d.sign, d.magnitude, rb);
      else format_to_stream(out, "%s%X[%s](%s)", d.sign, d.magnitude, rb, rx);
    } else {
      if (marked) format_to_stream(out, "%s@[%s%X[%s]]", rx, d.sign, d.magnitude, rb);
      else format_to_stream(out, "[%s%X[%s]](%s)", d.sign, d.magnitude, rb, rx);
    }
    return 2 + n;
  }
  const uint32_t code = second & 0x1F;
  // What passes is 10-13 and 18-1B. The tests below rely on this: bit 3 then means one more
  // indirection, and the low two bits give the width or mark an absolute address.
  if (code < 0x10 || (code > 0x13 && code < 0x18) || code > 0x1B) return illegal(out, "!ERRAM3");
  const bool deferred = code >= 0x18;
  // Of the codes let through, 13 and 1B match: a full 32-bit address follows, so the length is the
  // two leading bytes plus four.
  if ((code & 7) == 3) {
    const uint32_t a32 = read32(read, address + 2);
    if (deferred) {
      if (marked) format_to_stream(out, "%s@[%X]", rx, a32);
      else format_to_stream(out, "[%X](%s)", a32, rx);
    } else {
      if (marked) format_to_stream(out, "%s@%X", rx, a32);
      else format_to_stream(out, "%X(%s)", a32, rx);
    }
    return 6;
  }
  const int n = width_of(code & 3);
  // The base is the address of the opcode, not of this specifier, so pc has to be handed down
  // unchanged from the printer.
  const uint32_t target = pc + displacement(read, address + 2, n);
  if (deferred) {
    if (marked) format_to_stream(out, "%s@[%X[PC]]", rx, target);
    else format_to_stream(out, "[%X[PC]](%s)", target, rx);
  } else {
    if (marked) format_to_stream(out, "%s@%X[PC]", rx, target);
    else format_to_stream(out, "%X[PC](%s)", target, rx);
  }
  return 2 + n;
}

// Specifiers with m = 0 and 111 in the top bits: the low five bits choose a small immediate, a
// sized immediate, an absolute address or a PC-relative mode. The size arrives with the
// bit-address marker already taken off, which the switch on it needs.
uint32_t decode_extended(uint32_t pc, uint32_t address, unsigned size, const char* marker, const reader& read,
                         std::ostream& out) {
  const uint32_t code = read(address) & 0x1F;
  // The value sits in the specifier itself, so F5 prints #5 and takes no further byte.
  if (code < 0x10) {
    format_to_stream(out, "#%X", code);
    return 1;
  }
  switch (code) {
    case 0x13:
      out << marker;
      format_to_stream(out, "%X", read32(read, address + 1));
      return 5;
    // The one mode whose length depends on the operand size: 2, 3 or 5 bytes with the specifier.
    // This is why the sizes in the tables matter for finding the next operand. Size 3 has no
    // immediate here and is marked illegal.
    case 0x14:
      switch (size) {
        case 0: format_to_stream(out, "#%X", uint32_t{read(address + 1)}); return 2;
        case 1: format_to_stream(out, "#%X", read16(read, address + 1)); return 3;
        case 2: format_to_stream(out, "#%X", read32(read, address + 1)); return 5;
        default: return illegal(out, "!ERRAM6");
      }
    case 0x1B:
      out << marker;
      format_to_stream(out, "[%X]", read32(read, address + 1));
      return 5;
    case 0x15: case 0x16: case 0x17: case 0x1F:
      return illegal(out, "!ERRAM5");
    // What falls through is 10-12, 18-1A and 1C-1E, whose low two bits are a valid displacement
    // width.
    default: break;
  }
  const int n = width_of(code & 3);
  const uint32_t target = pc + displacement(read, address + 1, n);
  if (code < 0x18) {
    format_to_stream(out, "%X%s[PC]", target, marker);
    return 1 + n;
  }
  if (code < 0x1C) {
    format_to_stream(out, "%s[%X[PC]]", marker, target);
    return 1 + n;
  }
  // The second displacement has the same width and follows the first. Code 1D has n = 2, so the
  // first is at address + 1, the second at address + 3, and the length is 5.
  const signed_text d2(displacement(read, address + 1 + n, n));
  format_to_stream(out, "%s%X%s[%X[PC]]", d2.sign, d2.magnitude, marker, target);
  return 1 + 2 * n;
}

// The bytes the core fetches for a specifier, where that differs from what the text shows.
uint32_t operand_length(uint32_t pc, uint32_t address, int m, unsigned size, const reader& read) {
  // decode_am measures and prints in one pass, so the text is sent to a throwaway stream and the
  // length kept.
  std::ostringstream unused;
  return v60_disassembler::decode_am(pc, address, m, size, read, unused);
}

// The length operand after a specifier: a register with bit 7 set, else the byte's own value.
void print_length(uint32_t address, const reader& read, std::ostream& out) {
  const uint8_t value = read(address);
  // register_name drops bit 7 along with the others above bit 4, so 85 prints R5 while 05 prints
  // #5.
  if (value & 0x80) out << register_name(value);
  else format_to_stream(out, "#%X", uint32_t{value});
}

// The size2 of a register-arrangement entry whose length stays the shown one (caxi, which the core lacks).
constexpr unsigned keep_length = 0xFF;

// Declared ahead because the printer type takes an entry while entry itself stores a printer.
struct entry;
using printer = uint32_t (*)(const entry& e, uint32_t pc, uint32_t next, const reader& read, std::ostream& out);

// How the sizes are read depends on the printer: most take them as operand sizes for decode_am,
// but print_group and print_loop_group use size1 as a table index. Flow reaches the result only
// through printers that OR it in.
struct entry {
  printer print = nullptr;
  const char* name = nullptr;
  unsigned size1 = 0, size2 = 0;
  uint32_t flow = 0;
};

uint32_t print_unassigned(const entry&, uint32_t pc, uint32_t, const reader& read, std::ostream& out) {
  format_to_stream(out, "$%02X", uint32_t{read(pc)});
  return 1;
}

// Unassigned group entries print the group's own text, held as the name.
uint32_t print_group_unassigned(const entry& e, uint32_t, uint32_t, const reader&, std::ostream& out) {
  // One byte is counted, so a caller that walks forward by the length goes on at the sub-opcode
  // byte and decodes that as an opcode.
  out << e.name;
  return 1;
}

uint32_t print_plain(const entry& e, uint32_t, uint32_t, const reader&, std::ostream& out) {
  out << e.name;
  return 1 | e.flow;
}

uint32_t print_branch8(const entry& e, uint32_t pc, uint32_t next, const reader& read, std::ostream& out) {
  // The displacement counts from the opcode's own address, not from the next instruction: at 1000
  // the byte FE prints FFE.
  format_to_stream(out, "%-8s%X", e.name, pc + displacement(read, next, 1));
  return 2 | e.flow;
}

uint32_t print_branch16(const entry& e, uint32_t pc, uint32_t next, const reader& read, std::ostream& out) {
  format_to_stream(out, "%-8s%X", e.name, pc + displacement(read, next, 2));
  return 3 | e.flow;
}

// The register arrangement: the register of F bits 4-0 and one specifier, its side chosen by F bit 5.
uint32_t print_register_form(const entry& e, uint32_t pc, uint32_t next, uint8_t f, const reader& read,
                             std::ostream& out) {
  // Assigned in both arms because decode_am prints as it measures: the call has to stand before or
  // after the register text to put the operands in the right order. Bit 6 of the format byte is
  // the specifier's m either way.
  uint32_t length;
  if (f & 0x20) {
    length = v60_disassembler::decode_am(pc, next + 1, f & 0x40, e.size1, read, out);
    out << ", " << register_name(f);
  } else {
    out << register_name(f) << ", ";
    length = v60_disassembler::decode_am(pc, next + 1, f & 0x40, e.size1, read, out);
  }
  // The 2 covers the opcode and the format byte; the register operand takes no bytes of its own.
  return (2 + length) | e.flow;
}

uint32_t print_two(const entry& e, uint32_t pc, uint32_t next, const reader& read, std::ostream& out) {
  const uint8_t f = read(next);
  format_to_stream(out, "%-8s", e.name);
  // With bit 7 clear the instruction has a single specifier; with it set there are two, and bits 6
  // and 5 are their m bits.
  if (!(f & 0x80)) return print_register_form(e, pc, next, f, read, out);
  const uint32_t first = v60_disassembler::decode_am(pc, next + 1, f & 0x40, e.size1, read, out);
  out << ", ";
  // The second specifier starts where the first ends, so the first must be decoded before it. For
  // 2D E0 65 66 both m bits are set and the specifiers name R5 and R6: the text is "mov.w   R5,
  // R6" and the length 4.
  const uint32_t second = v60_disassembler::decode_am(pc, next + 1 + first, f & 0x20, e.size2, read, out);
  return (2 + first + second) | e.flow;
}

// xch and caxi: always shown in the register arrangement, whatever bit 7 of the format byte says. With bit
// 7 set the core fetches two specifiers (xch), and the length follows it.
uint32_t print_register_two(const entry& e, uint32_t pc, uint32_t next, const reader& read, std::ostream& out) {
  const uint8_t f = read(next);
  format_to_stream(out, "%-8s", e.name);
  const uint32_t shown = print_register_form(e, pc, next, f, read, out);
  // The text is already written by now, so from here on just the length is worked out again, from
  // two specifiers instead of one.
  if (!(f & 0x80) || e.size2 == keep_length) return shown;
  const uint32_t first = operand_length(pc, next + 1, f & 0x40, e.size1, read);
  return (2 + first + operand_length(pc, next + 1 + first, f & 0x20, e.size2, read)) | e.flow;
}

uint32_t print_single(const entry& e, uint32_t pc, uint32_t next, const reader& read, std::ostream& out) {
  format_to_stream(out, "%-8s", e.name);
  // These instructions have no format byte: m is the low bit of the opcode, which is why each
  // takes two neighbouring slots in the main table, and the specifier follows the opcode directly.
  return (1 + v60_disassembler::decode_am(pc, next, read(pc) & 1, e.size1, read, out)) | e.flow;
}

// clrtlb: shown with a byte operand, fetched by the core as a word one.
uint32_t print_single_word_fetch(const entry& e, uint32_t pc, uint32_t next, const reader& read, std::ostream& out) {
  print_single(e, pc, next, read, out);
  // The size makes a difference for an immediate: it is shown as one byte, but the length counts
  // four, giving 6 in all with the opcode and the specifier.
  return (1 + operand_length(pc, next, read(pc) & 1, 2, read)) | e.flow;
}

uint32_t print_pair(const entry& e, uint32_t pc, uint32_t next, const reader& read, std::ostream& out) {
  // In the group instructions the sub-opcode byte does two jobs: its low five bits chose this
  // entry, and bits 6 and 5 are the m bits of the two specifiers.
  const uint8_t s = read(next);
  format_to_stream(out, "%-8s", e.name);
  const uint32_t first = v60_disassembler::decode_am(pc, next + 1, s & 0x40, e.size1, read, out);
  out << ", ";
  const uint32_t second = v60_disassembler::decode_am(pc, next + 1 + first, s & 0x20, e.size2, read, out);
  return 2 + first + second;
}

// The order in memory is specifier, length byte, specifier, length byte, so the second specifier
// is one byte further on than in print_pair. The 4 counts the opcode, the sub-opcode and both
// length bytes.
uint32_t print_string(const entry& e, uint32_t pc, uint32_t next, const reader& read, std::ostream& out) {
  const uint8_t s = read(next);
  format_to_stream(out, "%-8s", e.name);
  const uint32_t first = v60_disassembler::decode_am(pc, next + 1, s & 0x40, e.size1, read, out);
  out << ", ";
  print_length(next + 1 + first, read, out);
  out << ", ";
  const uint32_t second = v60_disassembler::decode_am(pc, next + 2 + first, s & 0x20, e.size2, read, out);
  out << ", ";
  print_length(next + 2 + first + second, read, out);
  return 4 + first + second;
}

// The halfword compares: shown with halfword operands, fetched by the core with byte-sized ones.
uint32_t print_string_byte_fetch(const entry& e, uint32_t pc, uint32_t next, const reader& read, std::ostream& out) {
  print_string(e, pc, next, read, out);
  const uint8_t s = read(next);
  // Size 0 shortens an immediate specifier from 3 bytes to 2, which also moves the place where the
  // second specifier is looked for; other modes measure the same as shown.
  const uint32_t first = operand_length(pc, next + 1, s & 0x40, 0, read);
  return 4 + first + operand_length(pc, next + 2 + first, s & 0x20, 0, read);
}

// Like print_string but with no length byte after the second specifier, hence 3 fixed bytes. The
// bit-string moves and the bit-field compares and extracts use this layout too.
uint32_t print_search(const entry& e, uint32_t pc, uint32_t next, const reader& read, std::ostream& out) {
  const uint8_t s = read(next);
  format_to_stream(out, "%-8s", e.name);
  const uint32_t first = v60_disassembler::decode_am(pc, next + 1, s & 0x40, e.size1, read, out);
  out << ", ";
  print_length(next + 1 + first, read, out);
  out << ", ";
  const uint32_t second = v60_disassembler::decode_am(pc, next + 2 + first, s & 0x20, e.size2, read, out);
  return 3 + first + second;
}

// Both specifiers come first and the length byte last, so its address depends on the lengths of
// both.
uint32_t print_insert(const entry& e, uint32_t pc, uint32_t next, const reader& read, std::ostream& out) {
  const uint8_t s = read(next);
  format_to_stream(out, "%-8s", e.name);
  const uint32_t first = v60_disassembler::decode_am(pc, next + 1, s & 0x40, e.size1, read, out);
  out << ", ";
  const uint32_t second = v60_disassembler::decode_am(pc, next + 1 + first, s & 0x20, e.size2, read, out);
  out << ", ";
  print_length(next + 1 + first + second, read, out);
  return 3 + first + second;
}

// insbfr and insbfl: shown as value, field, count; the core fetches value, count, then the field.
uint32_t print_insert_field(const entry& e, uint32_t pc, uint32_t next, const reader& read, std::ostream& out) {
  print_insert(e, pc, next, read, out);
  const uint8_t s = read(next);
  // The offset is next + 2 + first because the count byte lies between the specifiers in fetch
  // order; the text above was read with the count last, so its length cannot be reused.
  const uint32_t first = operand_length(pc, next + 1, s & 0x40, e.size1, read);
  return 3 + first + operand_length(pc, next + 2 + first, s & 0x20, e.size2, read);
}

uint32_t print_loop(const entry& e, uint32_t pc, uint32_t next, const reader& read, std::ostream& out) {
  // The byte after the opcode holds the register in its low five bits, and a 16-bit displacement
  // follows it. The target is already resolved against the opcode's address although "[PC]" is
  // printed after it.
  format_to_stream(out, "%-8s%s, %X[PC]", e.name, register_name(read(next)), pc + displacement(read, next + 1, 2));
  return 4 | e.flow;
}

using group = std::array<entry, 32>;

// Fills all 32 slots so that print_group can call through any sub-opcode without a check. The text
// is kept as a pointer and must outlive the tables; the callers pass string literals.
group group_of(const char* text) {
  group g;
  g.fill(entry{print_group_unassigned, text});
  return g;
}

// Pairs codes and names by position, so there must be at least as many names as codes. It replaces
// the whole entry and leaves flow at zero.
void put(group& g, std::initializer_list<uint8_t> codes, printer p, std::initializer_list<const char*> names,
         unsigned size1, unsigned size2) {
  auto name = names.begin();
  for (uint8_t code : codes) g[code] = entry{p, *name++, size1, size2};
}

// The twelve names go in slot order: three compares, five moves, then four searches, the last with
// a single length byte. Only the pointers are copied out, so the caller's array may be a local
// one.
group string_group(const char* text, const char* suffix_names[12], unsigned size) {
  group g = group_of(text);
  put(g, {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x0B, 0x0C}, print_string,
      {suffix_names[0], suffix_names[1], suffix_names[2], suffix_names[3], suffix_names[4], suffix_names[5],
       suffix_names[6], suffix_names[7]},
      size, size);
  put(g, {0x18, 0x19, 0x1A, 0x1B}, print_search, {suffix_names[8], suffix_names[9], suffix_names[10], suffix_names[11]},
      size, size);
  return g;
}

group float_group(const char* text, bool long_real) {
  group g = group_of(text);
  const char* const s[] = {"cmpf.s", "movf.s", "negf.s", "absf.s", "sclf.s", "addf.s", "subf.s", "mulf.s", "divf.s"};
  const char* const l[] = {"cmpf.l", "movf.l", "negf.l", "absf.l", "sclf.l", "addf.l", "subf.l", "mulf.l", "divf.l"};
  const char* const* names = long_real ? l : s;
  const uint8_t codes[] = {0x00, 0x08, 0x09, 0x0A, 0x10, 0x18, 0x19, 0x1A, 0x1B};
  // The names and codes run in parallel and must be changed together. Slot 10, sclf, takes a
  // halfword first operand where the others take a word.
  for (int i = 0; i < 9; ++i) g[codes[i]] = entry{print_pair, names[i], codes[i] == 0x10 ? 1u : 2u, 2};
  return g;
}

// Slot n serves opcode 58 + n. The tables are built once, during static initialization, and are
// constant afterwards.
const std::array<group, 8> groups = [] {
  std::array<group, 8> t;
  const char* byte_names[12] = {"cmpc.b",   "cmpcf.b", "cmpcs.b", "movcu.b", "movcd.b", "movcfu.b",
                                "movcfd.b", "movcs.b", "schcu.b", "schcd.b", "skpcu.b", "skpcd.b"};
  const char* half_names[12] = {"cmpc.h",   "cmpcf.h", "cmpcs.h", "movcu.h", "movcd.h", "movcfu.h",
                                "movcfd.h", "movcs.h", "schcu.h", "schcd.h", "skpcu.h", "skpcd.h"};
  t[0] = string_group("$58", byte_names, 0);
  t[2] = string_group("$5A", half_names, 1);
  // Done after string_group has filled the slots: just the printer is swapped, and the halfword
  // names and sizes stay for the text.
  for (uint8_t code : {0x00, 0x01, 0x02}) t[2][code].print = print_string_byte_fetch;

  t[1] = group_of("$59");
  put(t[1], {0x00, 0x01, 0x02}, print_insert, {"adddc", "subdc", "subrdc"}, 0, 0);
  put(t[1], {0x10}, print_insert, {"cvtd.pz"}, 0, 1);
  put(t[1], {0x18}, print_insert, {"cvtd.zp"}, 1, 0);

  t[3] = group_of("$5B");
  // The marker alone leaves size 0 once decode_am has masked it, while bit | 2 in the bit-field
  // rows leaves a word; the two differ in how long an immediate is.
  put(t[3], {0x00, 0x01, 0x02, 0x03}, print_search, {"sch0bsu", "sch0bsd", "sch1bsu", "sch1bsd"}, bit, 2);
  put(t[3], {0x08, 0x09, 0x0A, 0x0B, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B},
      print_search,
      {"movbsu", "movbsd", "notbsu", "notbsd", "andbsu", "andbsd", "andnbsu", "andnbsd", "orbsu", "orbsd", "ornbsu",
       "ornbsd", "xorbsu", "xorbsd", "xornbsu", "xornbsd"},
      bit, bit);

  t[4] = float_group("$5C", false);

  t[5] = group_of("$5D");
  put(t[5], {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A}, print_search,
      {"cmpbfs", "cmpbfz", "cmpbfl", "extbfs", "extbfz", "extbfl"}, bit | 2, 2);
  put(t[5], {0x18, 0x19}, print_insert_field, {"insbfr", "insbfl"}, 2, bit | 2);

  t[6] = float_group("$5E", true);

  t[7] = group_of("$5F");
  put(t[7], {0x00}, print_pair, {"cvt.ws"}, 2, 0);
  put(t[7], {0x01}, print_pair, {"cvt.sw"}, 0, 2);
  put(t[7], {0x08}, print_pair, {"cvt.ls"}, 1, 0);
  put(t[7], {0x09}, print_pair, {"cvt.lw"}, 1, 2);
  put(t[7], {0x10}, print_pair, {"cvt.sl"}, 0, 1);
  put(t[7], {0x11}, print_pair, {"cvt.wl"}, 2, 1);
  return t;
}();

const std::array<std::array<entry, 8>, 2> loops = [] {
  std::array<std::array<entry, 8>, 2> t;
  const char* const names[2][8] = {{"dbv", "dbl", "dbe", "dbnh", "dbn", "dbr", "dblt", "dble"},
                                   {"dbnv", "dbnl", "dbne", "dbh", "dbp", "tb", "dbge", "dbgt"}};
  // First index 0 is opcode C6 and 1 is C7; the second is the top three bits of the next byte. All
  // sixteen entries are marked conditional, dbr and tb included.
  for (int g = 0; g < 2; ++g)
    for (int i = 0; i < 8; ++i) t[g][i] = entry{print_loop, names[g][i], 0, 0, conditional};
  return t;
}();

// The group entries select by the sub-opcode's low five bits, the loops by the top three.
uint32_t print_group(const entry& e, uint32_t pc, uint32_t next, const reader& read, std::ostream& out) {
  // For this entry size1 holds the group number. The sub-entry gets the same pc and next, so its
  // printer still finds the opcode at pc and the sub-opcode with the m bits at next.
  const entry& sub = groups[e.size1][read(next) & 0x1F];
  return sub.print(sub, pc, next, read, out);
}

uint32_t print_loop_group(const entry& e, uint32_t pc, uint32_t next, const reader& read, std::ostream& out) {
  // The low five bits of the selector byte are left for the register: A3 selects slot 5 with R3,
  // which is dbr after C6 and tb after C7.
  const entry& sub = loops[e.size1][read(next) >> 5];
  return sub.print(sub, pc, next, read, out);
}

const std::array<entry, 256> main_table = [] {
  std::array<entry, 256> t;
  // Filling first gives every opcode byte a printer, so disassemble can call through the table
  // unchecked; the rows below then overwrite the assigned ones.
  t.fill(entry{print_unassigned});
  struct two_row {
    uint8_t code;
    const char* name;
    unsigned size1, size2;
  };
  // The sizes decide how many bytes an immediate operand takes, so a wrong one shifts the rest of
  // the instruction. The shifts and rotates pair a byte count with the size of the value, as in
  // rot.h with 0 and 1.
  const two_row twos[] = {
      {0x01, "ldtask", 2, 2},   {0x02, "stpr", 2, 2},     {0x03, "getra", 0, 2},    {0x04, "getpte", 0, 2},
      {0x05, "getate", 0, 3},   {0x08, "rvbit", 0, 0},    {0x09, "mov.b", 0, 0},    {0x0A, "movs.bh", 0, 1},
      {0x0B, "movz.bh", 0, 1},  {0x0C, "movs.bw", 0, 2},  {0x0D, "movz.bw", 0, 2},  {0x12, "ldpr", 2, 2},
      {0x13, "updpsw.w", 2, 2}, {0x14, "updpte", 0, 2},   {0x15, "update", 0, 3},   {0x19, "movt.hb", 1, 0},
      {0x1B, "mov.h", 1, 1},    {0x1C, "movs.hw", 1, 2},  {0x1D, "movz.hw", 1, 2},  {0x20, "in.b", 0, 0},
      {0x21, "out.b", 0, 0},    {0x22, "in.h", 1, 1},     {0x23, "out.h", 1, 1},    {0x24, "in.w", 2, 2},
      {0x25, "out.w", 2, 2},    {0x29, "movt.wb", 2, 0},  {0x2B, "movt.wh", 2, 1},  {0x2C, "rvbyt", 2, 2},
      {0x2D, "mov.w", 2, 2},    {0x38, "not.b", 0, 0},    {0x39, "neg.b", 0, 0},    {0x3A, "not.h", 1, 1},
      {0x3B, "neg.h", 1, 1},    {0x3C, "not.w", 2, 2},    {0x3D, "neg.w", 2, 2},    {0x3F, "mov.d", 3, 3},
      {0x40, "movea.b", 0, 2},  {0x42, "movea.h", 1, 2},  {0x44, "movea.w", 2, 2},  {0x47, "setf", 0, 0},
      {0x49, "call", 0, 2},     {0x4A, "updpsw.h", 2, 2}, {0x4B, "chlvl", 0, 0},    {0x4D, "chkar", 0, 0},
      {0x4E, "chkaw", 0, 0},    {0x4F, "chkae", 0, 0},    {0x50, "rem.b", 0, 0},    {0x51, "remu.b", 0, 0},
      {0x52, "rem.h", 1, 1},    {0x53, "remu.h", 1, 1},   {0x54, "rem.w", 2, 2},    {0x55, "remu.w", 2, 2},
      {0x80, "add.b", 0, 0},    {0x81, "mul.b", 0, 0},    {0x82, "add.h", 1, 1},    {0x83, "mul.h", 1, 1},
      {0x84, "add.w", 2, 2},    {0x85, "mul.w", 2, 2},    {0x86, "mulx", 2, 3},     {0x87, "test1", 2, 2},
      {0x88, "or.b", 0, 0},     {0x89, "rot.b", 0, 0},    {0x8A, "or.h", 1, 1},     {0x8B, "rot.h", 0, 1},
      {0x8C, "or.w", 2, 2},     {0x8D, "rot.w", 0, 2},    {0x90, "addc.b", 0, 0},   {0x91, "mulu.b", 0, 0},
      {0x92, "addc.h", 1, 1},   {0x93, "mulu.h", 1, 1},   {0x94, "addc.w", 2, 2},   {0x95, "mulu.w", 2, 2},
      {0x96, "mulux", 2, 3},    {0x97, "set1", 2, 2},     {0x98, "subc.b", 0, 0},   {0x99, "rotc.b", 0, 0},
      {0x9A, "subc.h", 1, 1},   {0x9B, "rotc.h", 0, 1},   {0x9C, "subc.w", 2, 2},   {0x9D, "rotc.w", 0, 2},
      {0xA0, "and.b", 0, 0},    {0xA1, "div.b", 0, 0},    {0xA2, "and.h", 1, 1},    {0xA3, "div.h", 1, 1},
      {0xA4, "and.w", 2, 2},    {0xA5, "div.w", 2, 2},    {0xA6, "divx", 2, 3},     {0xA7, "clr1", 2, 2},
      {0xA8, "sub.b", 0, 0},    {0xA9, "shl.b", 0, 0},    {0xAA, "sub.h", 1, 1},    {0xAB, "shl.h", 0, 1},
      {0xAC, "sub.w", 2, 2},    {0xAD, "shl.w", 0, 2},    {0xB0, "xor.b", 0, 0},    {0xB1, "divu.b", 0, 0},
      {0xB2, "xor.h", 1, 1},    {0xB3, "divu.h", 1, 1},   {0xB4, "xor.w", 2, 2},    {0xB5, "divu.w", 2, 2},
      {0xB6, "divux", 2, 3},    {0xB7, "not1", 2, 2},     {0xB8, "cmp.b", 0, 0},    {0xB9, "sha.b", 0, 0},
      {0xBA, "cmp.h", 1, 1},    {0xBB, "sha.h", 0, 1},    {0xBC, "cmp.w", 2, 2},    {0xBD, "sha.w", 0, 2},
  };
  // call, at 49, is the one row here that carries a flow bit.
  for (const two_row& r : twos) t[r.code] = entry{print_two, r.name, r.size1, r.size2, r.code == 0x49 ? call : 0};
  t[0x41] = entry{print_register_two, "xch.b", 0, 0};
  t[0x43] = entry{print_register_two, "xch.h", 1, 1};
  t[0x45] = entry{print_register_two, "xch.w", 2, 2};
  t[0x4C] = entry{print_register_two, "caxi", 2, keep_length};

  t[0x00] = entry{print_plain, "halt"};
  t[0x10] = entry{print_plain, "clrtlba"};
  t[0xC8] = entry{print_plain, "brk", 0, 0, call};
  t[0xC9] = entry{print_plain, "brkv", 0, 0, conditional | call};
  t[0xCA] = entry{print_plain, "rsr", 0, 0, returns};
  t[0xCB] = entry{print_plain, "trapfl"};
  t[0xCC] = entry{print_plain, "dispose"};
  t[0xCD] = entry{print_plain, "nop"};

  // The index is the condition code and is shared by the short branches at 60 and the long ones at
  // 70. The null at 11 leaves 6B and 7B as unassigned bytes.
  const char* const branches[16] = {"bv", "bnv", "bl",  "bnl", "be",  "bne", "bnh", "bh",
                                    "bn", "bp",  "br",  nullptr, "blt", "bge", "ble", "bgt"};
  for (int c = 0; c < 16; ++c) {
    if (!branches[c]) continue;
    // Code 10 is br, which is taken regardless of the flags and so is not marked conditional.
    const uint32_t flow = c == 10 ? 0 : conditional;
    t[0x60 + c] = entry{print_branch8, branches[c], 0, 0, flow};
    t[0x70 + c] = entry{print_branch16, branches[c], 0, 0, flow};
  }
  t[0x48] = entry{print_branch16, "bsr", 0, 0, call};

  // The third field is the group number that print_group reads from size1. The name may be null
  // because the sub-entry prints its own.
  for (unsigned g = 0; g < 8; ++g) t[0x58 + g] = entry{print_group, nullptr, g};
  t[0xC6] = entry{print_loop_group, nullptr, 0};
  t[0xC7] = entry{print_loop_group, nullptr, 1};

  struct single_row {
    const char* name;
    unsigned size;
    uint32_t flow;
  };
  // The position of a row gives its opcodes, D0 + 2i and the one after it, for m = 0 and m = 1.
  // Row 12, jsr, lands on E8 and E9; inserting or moving a row would renumber the ones behind it.
  const single_row singles[24] = {
      {"dec.b", 0, 0},   {"dec.h", 1, 0},    {"dec.w", 2, 0},   {"jmp", 0, 0},      {"inc.b", 0, 0},
      {"inc.h", 1, 0},   {"inc.w", 2, 0},    {"prepare", 2, 0}, {"tasi", 0, 0},     {"ret", 2, returns},
      {"popm", 2, 0},    {"pop", 2, 0},      {"jsr", 0, call},  {"retiu", 1, returns}, {"pushm", 2, 0},
      {"push", 2, 0},    {"test.b", 0, 0},   {"test.h", 1, 0},  {"test.w", 2, 0},   {"getpsw", 2, 0},
      {"trap", 0, call}, {"retis", 1, returns}, {"sttask", 2, 0}, {"clrtlb", 0, 0},
  };
  for (int i = 0; i < 24; ++i)
    for (int m = 0; m < 2; ++m)
      t[0xD0 + 2 * i + m] = entry{i == 23 ? print_single_word_fetch : print_single, singles[i].name, singles[i].size, 0,
                                  singles[i].flow};
  return t;
}();

}  // namespace

// Prints one operand specifier and returns the bytes it takes, which the printers add up to find
// the next operand. The pc is the opcode's address and serves the PC-relative modes; any nonzero m
// counts as 1, so callers pass masked format bits such as f & 0x40.
uint32_t v60_disassembler::decode_am(uint32_t pc, uint32_t address, int m, unsigned size, const data_reader& read,
                                     std::ostream& out) {
  const char* marker = (size & bit_address_marker) ? "@" : "";
  const bool marked = (size & bit_address_marker) != 0;
  // Has to come after the two marker tests above, which need the bit it removes.
  size &= 0x7F;
  const uint8_t first = read(address);
  const char* rn = register_name(first);
  const uint32_t form = first >> 5;
  if (m == 0) {
    if (form == 7) return decode_extended(pc, address, size, marker, read, out);
    if (form == 3) {
      out << marker;
      format_to_stream(out, "[%s]", rn);
      return 1;
    }
    // Forms 0-2 are a displacement from the register and 4-6 the same with one more indirection.
    // First byte 25 is form 1 with R5: two displacement bytes follow and the length is 3.
    const int n = width_of(form & 3);
    const signed_text d(displacement(read, address + 1, n));
    if (form < 3) format_to_stream(out, "%s%X%s[%s]", d.sign, d.magnitude, marker, rn);
    else format_to_stream(out, "%s[%s%X[%s]]", marker, d.sign, d.magnitude, rn);
    return 1 + n;
  }
  switch (form) {
    // A plain register gets no "@", even for a bit operand.
    case 3: out << rn; return 1;
    case 4:
      out << marker;
      format_to_stream(out, "[%s+]", rn);
      return 1;
    case 5:
      out << marker;
      format_to_stream(out, "[-%s]", rn);
      return 1;
    case 6: return decode_indexed(pc, address, marked, read, out);
    case 7:
      out << "!ERRAM1";
      return 0;  // the core skips the operand without taking a byte
    default: break;
  }
  // Forms 0-2 with m = 1 carry two displacements of equal width: the first is added to the
  // register, the second applies after the indirection and is printed in front. Bytes 03 08 04
  // print 4[8[R3]] and take 3 bytes.
  const int n = width_of(form);
  const signed_text d1(displacement(read, address + 1, n));
  const signed_text d2(displacement(read, address + 1 + n, n));
  format_to_stream(out, "%s%X%s[%s%X[%s]]", d2.sign, d2.magnitude, marker, d1.sign, d1.magnitude, rn);
  return 1 + 2 * n;
}

uint32_t v60_disassembler::disassemble(std::ostream& stream, uint32_t pc, const data_reader& opcodes) {
  const entry& e = main_table[opcodes(pc)];
  // The result packs the length, the flow bits and the supported flag, which is set for unassigned
  // opcodes as well.
  return e.print(e, pc, pc + 1, opcodes, stream) | supported;
}

std::string v60_device::disassemble(uint32_t pc, uint64_t* length) const {
  v60_disassembler disassembler;
  std::ostringstream text;
  const uint32_t result = disassembler.disassemble(text, pc, [this](uint32_t a) { return program.read8(a); });
  // Flow bits and the supported flag are stripped here, so the caller gets a bare byte count.
  if (length) *length = result & util::disasm_interface::length_mask;
  return text.str();
}
