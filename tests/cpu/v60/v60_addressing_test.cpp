// Operand specifiers under AM1 (value), AM2 (address) and AM3 (store), entered directly with the
// specifier at 0x1002 and PC at 0x1000; then the decoders of the instruction shapes.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/cpu/v60/v60_harness.h"

namespace {

using namespace v60_test;

// The order matters: illegal_forms_stop_with_their_kind_and_class uses the enumerator's value as
// an index into its three expected texts.
enum class kind { am1, am2, am3 };
const char* name_of(kind k) { return k == kind::am1 ? "AM1" : k == kind::am2 ? "AM2" : "AM3"; }

constexpr uint32_t spec_at = 0x1002;

// Sets the state that an instruction decoder would have prepared, then calls the entry of the
// given kind directly. The return value is the number of bytes the specifier takes, which the
// tests compare with its encoded length. The value to store, for AM3, has to be in the device
// before the call.
uint32_t enter(v60_device& cpu, kind k, uint8_t m, uint8_t size) {
  cpu.operand_address = spec_at;
  cpu.mode_m = m ? 0x40 : 0;  // as a format bit: the entry normalises it
  cpu.operand_size = size;
  switch (k) {
    case kind::am1: return cpu.read_am();
    case kind::am2: return cpu.read_am_address();
    default: return cpu.write_am();
  }
}

struct form_row {
  const char* name;
  specifier spec;
  uint32_t length;
  uint32_t address;          // effective address with R3 = 0x2000 as Rn or Rb, R5 = 3 as Rx, PC = 0x1000
  // 0 also marks a form without a pointer, so no row can place its pointer word at address 0.
  uint32_t pointer_at = 0;   // where the pointer word is read, if the form has one
  uint32_t pointer = 0;
};

// Every memory form, each word-sized (index scale 4, so Rx = 3 adds 12).
const form_row memory_forms[] = {
    {"disp8", disp8(3, 0x10), 2, 0x2010},
    {"disp8 0x80 is -128", disp8(3, -128), 2, 0x1F80},
    {"disp16", disp16(3, 0x1234), 3, 0x3234},
    {"disp16 0x8000 is -32768", disp16(3, -32768), 3, 0xFFFFA000},
    {"disp32", disp32(3, 0x10000), 5, 0x12000},
    {"register indirect", reg_indirect(3), 1, 0x2000},
    {"disp indirect8 0x80", disp_indirect8(3, -128), 2, 0x5000, 0x1F80, 0x5000},
    {"disp indirect16", disp_indirect16(3, 0x100), 3, 0x5100, 0x2100, 0x5100},
    {"disp indirect32", disp_indirect32(3, 0x200), 5, 0x5200, 0x2200, 0x5200},
    {"pc disp8", pc_disp8(0x40), 2, 0x1040},
    {"pc disp8 back", pc_disp8(-16), 2, 0x0FF0},
    {"pc disp16", pc_disp16(0x800), 3, 0x1800},
    {"pc disp32", pc_disp32(0x100000), 5, 0x101000},
    {"direct", direct(0x345678), 5, 0x345678},
    {"pc disp indirect8", pc_disp_indirect8(0x40), 2, 0x6000, 0x1040, 0x6000},
    {"pc disp indirect16", pc_disp_indirect16(0x800), 3, 0x6100, 0x1800, 0x6100},
    {"pc disp indirect32", pc_disp_indirect32(0x10000), 5, 0x6200, 0x11000, 0x6200},
    {"direct deferred", direct_deferred(0x347000), 5, 0x6300, 0x347000, 0x6300},
    {"pc double8", pc_double8(0x40, 0x10), 3, 0x6010, 0x1040, 0x6000},
    {"pc double16", pc_double16(0x800, -2), 5, 0x60FE, 0x1800, 0x6100},
    {"pc double32", pc_double32(0x10000, 0x20), 9, 0x6220, 0x11000, 0x6200},
    {"double8", double8(3, 0x10, 4), 3, 0x7004, 0x2010, 0x7000},
    {"double16", double16(3, 0x100, 8), 5, 0x7108, 0x2100, 0x7100},
    {"double32", double32(3, 0x200, -4), 9, 0x71FC, 0x2200, 0x7200},
    {"disp8 indexed", idx_disp8(5, 3, 0x10), 3, 0x201C},
    {"disp16 indexed", idx_disp16(5, 3, 0x100), 4, 0x210C},
    {"disp32 indexed", idx_disp32(5, 3, 0x10000), 6, 0x1200C},
    {"register indirect indexed", idx_reg_indirect(5, 3), 2, 0x200C},
    {"disp indirect8 indexed", idx_disp_indirect8(5, 3, 0x10), 3, 0x700C, 0x2010, 0x7000},
    {"disp indirect16 indexed", idx_disp_indirect16(5, 3, 0x100), 4, 0x710C, 0x2100, 0x7100},
    {"disp indirect32 indexed", idx_disp_indirect32(5, 3, 0x200), 6, 0x720C, 0x2200, 0x7200},
    {"pc disp8 indexed", pcx_disp8(5, 0x40), 3, 0x104C},
    {"pc disp16 indexed", pcx_disp16(5, 0x800), 4, 0x180C},
    {"pc disp32 indexed", pcx_disp32(5, 0x10000), 6, 0x1100C},
    {"direct indexed", direct_indexed(5, 0x345678), 6, 0x345684},
    {"pc disp indirect8 indexed", pcx_disp_indirect8(5, 0x40), 3, 0x600C, 0x1040, 0x6000},
    {"pc disp indirect16 indexed", pcx_disp_indirect16(5, 0x800), 4, 0x610C, 0x1800, 0x6100},
    {"pc disp indirect32 indexed", pcx_disp_indirect32(5, 0x10000), 6, 0x620C, 0x11000, 0x6200},
    {"direct deferred indexed", direct_deferred_indexed(5, 0x347000), 6, 0x630C, 0x347000, 0x6300},
};

template <typename Cpu = v60_device>
struct operand_rig {
  // Each rig has its own device and bus, so registers, memory and the log of one case cannot leak
  // into the next. The tests add their own seeds after construction and clear the log last.
  Cpu cpu;
  recording_bus bus;
  explicit operand_rig(const specifier& spec) {
    bus.attach(cpu.program);
    // PC and the registers are set after start(), so the values the table counts on hold whatever
    // start() leaves there. With PC at 0x1000 and the specifier at 0x1002, a PC-relative form that
    // counted from the specifier would come out 2 too high.
    cpu.start();
    cpu.pc() = 0x1000;
    cpu.registers[3] = 0x2000;
    cpu.registers[5] = 3;
    bus.load(spec_at, spec.bytes);
  }
};

template <typename Cpu>
void check_memory_forms() {
  for (kind k : {kind::am1, kind::am2, kind::am3}) {
    for (const form_row& row : memory_forms) {
      SCOPED_TRACE(std::string(name_of(k)) + " " + row.name);
      operand_rig<Cpu> rig(row.spec);
      // A row whose length disagrees with its encoded bytes ends the whole check here, because the
      // later expectations would all be measured against a wrong length.
      ASSERT_EQ(row.spec.bytes.size(), row.length);
      // The pointer word is needed under all three kinds, since even AM2 has to follow it to find
      // the address. The operand itself is seeded for AM1 alone, as AM2 must not read it and AM3
      // overwrites it.
      if (row.pointer_at) rig.bus.put32(row.pointer_at, row.pointer);
      if (k == kind::am1) rig.bus.put32(row.address, 0xA1B2C3D4);
      rig.cpu.write_word = 0x55667788;
      // Both fields start with values that no memory row expects, so AM2 passes only if it writes
      // the address and clears the register flag itself.
      rig.cpu.am_result = 0xDEAD;
      rig.cpu.am_is_register = 1;
      rig.bus.log.clear();

      EXPECT_EQ(enter(rig.cpu, k, row.spec.m, v60_device::size_word), row.length);

      std::vector<bus_access> data;
      // The expected list follows the order of access: pointer first, then operand. For "double8"
      // under AM1 that is four reads from 0x2010, giving 0x7000, then four from 0x7004. Under AM2
      // the list ends after the pointer, so an entry that touched the operand early would fail.
      if (row.pointer_at) expect_bytes(data, row.pointer_at, 'r', row.pointer, 4);
      if (k == kind::am1) expect_bytes(data, row.address, 'r', 0xA1B2C3D4, 4);
      if (k == kind::am3) expect_bytes(data, row.address, 'w', 0x55667788, 4);
      EXPECT_EQ(to_string(rig.bus.outside(spec_at, row.length)), to_string(data));
      // Accesses to the specifier were left out of the comparison above, so this loop checks them
      // by themselves. It asks that each byte was read at least once and leaves their order open;
      // the test of double16 below fixes the order for one form.
      for (uint32_t i = 0; i < row.length; ++i) {
        bool fetched = false;
        for (const bus_access& a : rig.bus.log) fetched |= a.address == spec_at + i && a.kind == 'r';
        EXPECT_TRUE(fetched) << "specifier byte " << i;
      }
      if (k == kind::am1) {
        EXPECT_EQ(rig.cpu.am_result, 0xA1B2C3D4u);
      }
      if (k == kind::am2) {
        EXPECT_EQ(rig.cpu.am_result, row.address);
        EXPECT_EQ(rig.cpu.am_is_register, 0);
      }
      if (k == kind::am3) {
        EXPECT_EQ(rig.bus.get32(row.address), 0x55667788u);
      }
      // Base and index are inputs: none of these forms may write them back, unlike the
      // auto-increment and auto-decrement forms.
      EXPECT_EQ(rig.cpu.registers[3], 0x2000u);
      EXPECT_EQ(rig.cpu.registers[5], 3u);
      // enter() passed 0x40 for a set m, and the row holds 1, so this also checks that the entry
      // reduced the format bit to 0 or 1.
      EXPECT_EQ(rig.cpu.mode_m, row.spec.m);
      EXPECT_EQ(rig.cpu.mode_byte, row.spec.bytes[0]);
    }
  }
}

TEST(v60_addressing, every_memory_form_under_every_kind) { check_memory_forms<v60_device>(); }
TEST(v60_addressing, the_v70_decodes_operands_identically) { check_memory_forms<v70_device>(); }

TEST(v60_addressing, one_specifier_fetches_d_then_the_pointer_then_d2_then_the_operand) {
  // The first address is 0x2000 + 0x100 = 0x2100, which holds 0x7100; adding the second
  // displacement, 8, gives the operand at 0x7108. The log is compared whole here, code fetches
  // included, so fetching both displacements before the pointer would fail even though the result
  // would be the same.
  operand_rig<> rig(double16(3, 0x100, 8));  // bytes 23 00 01 08 00 at 0x1002
  rig.bus.put32(0x2100, 0x7100);
  rig.bus.put32(0x7108, 0xCAFEF00D);
  rig.bus.log.clear();
  EXPECT_EQ(enter(rig.cpu, kind::am1, 1, v60_device::size_word), 5u);
  std::vector<bus_access> expected;
  expect_bytes(expected, 0x1002, 'r', 0x23, 1);
  expect_bytes(expected, 0x1003, 'r', 0x0100, 2);      // d
  expect_bytes(expected, 0x2100, 'r', 0x7100, 4);      // pointer
  expect_bytes(expected, 0x1005, 'r', 0x0008, 2);      // d', at +3
  expect_bytes(expected, 0x7108, 'r', 0xCAFEF00D, 4);  // operand
  EXPECT_EQ(to_string(rig.bus.log), to_string(expected));
}

TEST(v60_addressing, displacements_wrap_and_pc_relative_forms_start_at_the_opcode) {
  {
    // 0xFFFFFFFF + 1 has to wrap to 0 in 32 bits, with no trap and no wider sum.
    operand_rig<> rig(disp8(7, 1));
    rig.cpu.registers[7] = 0xFFFFFFFF;
    EXPECT_EQ(enter(rig.cpu, kind::am2, 0, v60_device::size_word), 2u);
    EXPECT_EQ(rig.cpu.am_result, 0u);
  }
  {
    // A displacement of 0 shows the base itself: 0x1000, where the opcode is, and not 0x1002,
    // where the specifier is.
    operand_rig<> rig(pc_disp8(0));
    EXPECT_EQ(enter(rig.cpu, kind::am2, 0, v60_device::size_word), 2u);
    EXPECT_EQ(rig.cpu.am_result, 0x1000u);
  }
}

TEST(v60_addressing, register_form_reads_zero_extended_and_writes_only_the_low_part) {
  struct register_case {
    uint8_t size;
    // What AM1 leaves in am_result. For size 3 it is the preset 0xDEAD, meaning that the entry
    // wrote no value.
    uint32_t read;
    // A narrow store merges into the register: for size 1, 0x89ABCDEF takes the low half of
    // 0x11223344 and becomes 0x89AB3344. For size 3 the register stays as it was.
    uint32_t after_store;
  };
  // R7 = 0x89ABCDEF; the store value is 0x11223344.
  for (const register_case& c : {register_case{0, 0xEF, 0x89ABCD44}, register_case{1, 0xCDEF, 0x89AB3344},
                                 register_case{2, 0x89ABCDEF, 0x11223344},
                                 register_case{3, 0xDEAD, 0x89ABCDEF}}) {
    SCOPED_TRACE(int(c.size));
    for (kind k : {kind::am1, kind::am2, kind::am3}) {
      operand_rig<> rig(reg(7));
      rig.cpu.registers[7] = 0x89ABCDEF;
      rig.cpu.set_write_value(0x11223344);
      rig.cpu.am_result = 0xDEAD;
      rig.bus.log.clear();
      EXPECT_EQ(enter(rig.cpu, k, 1, c.size), 1u);
      EXPECT_EQ(rig.bus.log.size(), 1u);  // the mode byte only
      if (k == kind::am1) {
        EXPECT_EQ(rig.cpu.am_result, c.read);
      }
      // AM2 has no memory address to give for a register, so it returns the register's number and
      // sets the flag. Code that uses am_result must look at am_is_register first, or it would
      // take 7 for address 7.
      if (k == kind::am2) {
        EXPECT_EQ(rig.cpu.am_result, 7u);
        EXPECT_EQ(rig.cpu.am_is_register, 1);
      }
      EXPECT_EQ(rig.cpu.registers[7], k == kind::am3 ? c.after_store : 0x89ABCDEF);
    }
  }
}

TEST(v60_addressing, auto_increment_and_decrement_step_by_the_operand_size) {
  struct step_case {
    kind k;
    uint8_t size;
    // AM2 steps by 8 for size 3, where AM1 and AM3 do nothing. An address operand can therefore
    // move past a doubleword that the value and store entries do not handle.
    uint32_t step;  // 0: no access and no register change
  };
  const step_case cases[] = {
      {kind::am1, 0, 1}, {kind::am1, 1, 2}, {kind::am1, 2, 4}, {kind::am1, 3, 0},
      {kind::am2, 0, 1}, {kind::am2, 1, 2}, {kind::am2, 2, 4}, {kind::am2, 3, 8}, {kind::am2, 10, 0},
      {kind::am3, 0, 1}, {kind::am3, 1, 2}, {kind::am3, 2, 4}, {kind::am3, 3, 0},
  };
  // Indexed by operand size, 0 to 2. Larger sizes do not reach the lookups below, because the AM2
  // and zero-step branches come first.
  const uint32_t masks[] = {0xFF, 0xFFFF, 0xFFFFFFFF};
  for (const step_case& c : cases) {
    for (bool increment : {true, false}) {
      SCOPED_TRACE(std::string(name_of(c.k)) + (increment ? " +" : " -") + std::to_string(c.size));
      operand_rig<> rig(increment ? autoinc(6) : autodec(6));
      rig.cpu.registers[6] = 0x3008;
      // Increment uses the old register value and decrement the new one. With size 2, autoinc
      // accesses 0x3008 and leaves 0x300C, while autodec accesses 0x3004 and leaves 0x3004.
      const uint32_t at = increment ? 0x3008 : 0x3008 - c.step;
      rig.bus.put32(at, 0x44332211);
      rig.cpu.set_write_value(0x99AABBCC);
      rig.cpu.am_result = 0xDEAD;
      rig.cpu.am_is_register = 1;
      rig.bus.log.clear();
      EXPECT_EQ(enter(rig.cpu, c.k, 1, c.size), 1u);
      EXPECT_EQ(rig.cpu.registers[6], increment ? 0x3008 + c.step : 0x3008 - c.step);
      const std::vector<bus_access> data = rig.bus.outside(spec_at, 1);
      // AM2 changes the register although it makes no data access, so evaluating the same
      // specifier twice would step it twice. For size 10 the step is 0 and the address is still
      // delivered, as 0x3008.
      if (c.k == kind::am2) {
        EXPECT_EQ(rig.cpu.am_result, at);
        EXPECT_EQ(rig.cpu.am_is_register, 0);
        EXPECT_TRUE(data.empty());
      } else if (c.step == 0) {
        EXPECT_TRUE(data.empty());
        if (c.k == kind::am1) {
          EXPECT_EQ(rig.cpu.am_result, 0xDEADu);
        }
      } else if (c.k == kind::am1) {
        EXPECT_EQ(rig.cpu.am_result, 0x44332211 & masks[c.size]);
        // The bus logs one entry a byte, so the count of entries equals the step: 1, 2 or 4.
        EXPECT_EQ(data.size(), c.step);
      } else {
        // Bytes beyond the operand must survive the store. For size 1 the word 0x44332211 becomes
        // 0x4433BBCC.
        EXPECT_EQ(rig.bus.get32(at), (0x44332211 & ~masks[c.size]) | (0x99AABBCC & masks[c.size]));
        EXPECT_EQ(data.size(), c.step);
      }
    }
  }
}

TEST(v60_addressing, indexed_forms_scale_the_index_by_the_operand_size) {
  struct scale_case {
    kind k;
    uint8_t size;
    uint32_t scale;  // 0: no access
  };
  const scale_case cases[] = {
      {kind::am1, 0, 1}, {kind::am1, 1, 2}, {kind::am1, 2, 4}, {kind::am1, 3, 0},
      {kind::am2, 0, 1}, {kind::am2, 1, 2}, {kind::am2, 2, 4}, {kind::am2, 3, 8}, {kind::am2, 11, 0},
      {kind::am3, 0, 1}, {kind::am3, 1, 2}, {kind::am3, 2, 4}, {kind::am3, 3, 0},
  };
  for (const scale_case& c : cases) {
    // The two forms reach the same base in different ways, one from R3 and one through a pointer
    // word, so a single expected address serves both. They also cover both values of m in the
    // table of memory forms.
    for (const specifier& spec : {idx_reg_indirect(5, 3), direct_deferred_indexed(5, 0x347000)}) {
      SCOPED_TRACE(std::string(name_of(c.k)) + " size " + std::to_string(c.size) + " second byte " +
                   std::to_string(spec.bytes[1]));
      operand_rig<> rig(spec);
      rig.bus.put32(0x347000, 0x2000);  // the deferred form lands on the same base as Rb
      rig.cpu.set_write_value(0x77);
      rig.cpu.am_result = 0xDEAD;
      rig.cpu.am_is_register = 1;
      rig.bus.log.clear();
      // The length does not depend on the size: a size that makes no access must still be skipped
      // in full, or the next specifier would be read from the wrong place.
      EXPECT_EQ(enter(rig.cpu, c.k, 1, c.size), spec.bytes.size());
      EXPECT_EQ(rig.cpu.mode_byte2, spec.bytes[1]);
      // With R5 = 3, size 2 gives 0x2000 + 12 = 0x200C and size 3 under AM2 gives 0x2000 + 24 =
      // 0x2018.
      const uint32_t address = 0x2000 + 3 * c.scale;
      if (c.k == kind::am2) {
        // For size 11 the indexed forms leave am_result alone, unlike auto-increment, which
        // delivers its address at any size in its table. The register flag is cleared even then.
        EXPECT_EQ(rig.cpu.am_result, c.scale ? address : 0xDEAD);
        EXPECT_EQ(rig.cpu.am_is_register, 0);
      }
      bool touched = false;
      // The window covers the operand and leaves out the pointer at 0x347000, which the deferred
      // form may read even when no operand access follows.
      for (const bus_access& a : rig.bus.log) touched |= a.address >= 0x2000 && a.address < 0x2100;
      EXPECT_EQ(touched, c.k != kind::am2 && c.scale != 0);
      if (c.k == kind::am3 && c.scale) {
        // The value is 0x77 in each size, and the lowest byte comes first in memory, so checking
        // one byte is enough for bytes, halfwords and words.
        EXPECT_EQ(rig.bus.get(address, 1), 0x77u);
      }
    }
  }
}

TEST(v60_addressing, immediates_give_their_value_and_cannot_be_stored_to) {
  struct immediate_case {
    specifier spec;
    uint8_t size;
    uint32_t length;
    uint32_t value;
  };
  // The quick form carries its value in the mode byte, so it takes one byte at any size listed, 10
  // included. The longer form takes 1, 2 or 4 more bytes by size and is not sign-extended: 0xFFFE
  // stays 0xFFFE.
  const immediate_case cases[] = {
      {quick(7), 0, 1, 7}, {quick(7), 1, 1, 7}, {quick(7), 2, 1, 7}, {quick(7), 3, 1, 7}, {quick(7), 10, 1, 7},
      {quick(15), 2, 1, 15},
      {immediate(0xFE, 1), 0, 2, 0xFE},
      {immediate(0xFFFE, 2), 1, 3, 0xFFFE},
      {immediate(0x89ABCDEF, 4), 2, 5, 0x89ABCDEF},
      {immediate(0x89ABCDEF, 4), 3, 1, 0xDEAD},  // nothing fetched beyond the mode byte
  };
  for (const immediate_case& c : cases) {
    // AM3 is left out because storing to an immediate stops the device; the IMMQ and IMM rows of
    // the illegal forms cover it.
    for (kind k : {kind::am1, kind::am2}) {
      SCOPED_TRACE(std::string(name_of(k)) + " " + std::to_string(c.spec.bytes[0]) + " size " +
                   std::to_string(c.size));
      operand_rig<> rig(c.spec);
      rig.cpu.am_result = 0xDEAD;
      rig.cpu.am_is_register = 1;
      rig.bus.log.clear();
      EXPECT_EQ(enter(rig.cpu, k, 0, c.size), c.length);
      EXPECT_EQ(rig.cpu.am_result, c.value);
      if (k == kind::am2) {  // a value is never a register number
        EXPECT_EQ(rig.cpu.am_is_register, 0);
      }
      // An exact count: each byte of the immediate is fetched once, and no data access follows it,
      // even under AM2.
      EXPECT_EQ(rig.bus.log.size(), c.length);
    }
  }
}

// Runs one word-sized operand and gives the text of the exception. The fallback text matches no
// expected message, so a form that is wrongly accepted shows up as a plain mismatch. Exceptions of
// other types pass through and fail the test.
std::string fatal_text(v60_device& cpu, kind k, uint8_t m) {
  try {
    enter(cpu, k, m, v60_device::size_word);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

TEST(v60_addressing, illegal_forms_stop_with_their_kind_and_class) {
  struct illegal_case {
    specifier spec;
    // A null entry means that the kind does not stop on this form. AM2 reports 0xE0 and goes on,
    // as the next test shows, and immediates are valid for AM1 and AM2.
    const char* am1;
    const char* am2;
    const char* am3;
  };
  const illegal_case cases[] = {
      {{0, {0xF5}}, "1 - 2", "2 - 2", "3 - 2"},
      {{0, {0xF6}}, "1 - 2", "2 - 2", "3 - 2"},
      {{0, {0xF7}}, "1 - 2", "2 - 2", "3 - 2"},
      {{0, {0xFF}}, "1 - 2", "2 - 2", "3 - 2"},
      {{1, {0xC5, 0xE3}}, "1 - 4", "2 - 4", "3 - 4"},
      {{1, {0xC5, 0xEF}}, "1 - 4", "2 - 4", "3 - 4"},
      {{1, {0xC5, 0xF4}}, "1 - 5", "2 - 5", "3 - 5"},
      {{1, {0xC5, 0xF5}}, "1 - 5", "2 - 5", "3 - 5"},
      {{1, {0xC5, 0xF7}}, "1 - 5", "2 - 5", "3 - 5"},
      {{1, {0xC5, 0xFC}}, "1 - 5", "2 - 5", "3 - 5"},
      {{1, {0xC5, 0xFF}}, "1 - 5", "2 - 5", "3 - 5"},
      {{1, {0xE0}}, "1 - 1", nullptr, "3 - 1"},
      {{1, {0xFF}}, "1 - 1", nullptr, "3 - 1"},
      {{0, {0xE7}}, nullptr, nullptr, "3 - IMMQ"},
      {{0, {0xF4, 1, 2, 3, 4}}, nullptr, nullptr, "3 - IMM"},
  };
  for (const illegal_case& c : cases) {
    const char* classes[] = {c.am1, c.am2, c.am3};
    for (kind k : {kind::am1, kind::am2, kind::am3}) {
      const char* cls = classes[static_cast<int>(k)];
      if (!cls) continue;
      SCOPED_TRACE(std::string(name_of(k)) + " " + std::to_string(c.spec.bytes.back()));
      operand_rig<> rig(c.spec);
      EXPECT_EQ(fatal_text(rig.cpu, k, c.spec.m), std::string("CPU - AM") + cls + " (PC=001000)\n");
      // The top three bits of 0xC5 are 6, which with m = 1 selects a form with a second mode byte.
      // That byte must already be stored when the error is raised, while the one-byte forms, such
      // as 0xE0 with top bits 7, have none to check.
      if (c.spec.m == 1 && (c.spec.bytes[0] >> 5) == 6) {
        EXPECT_EQ(rig.cpu.mode_byte2, c.spec.bytes[1]);
      }
    }
  }
}

TEST(v60_addressing, an_illegal_address_operand_is_reported_and_skipped) {
  operand_rig<> rig(specifier{1, {0xE0}});
  rig.cpu.am_is_register = 1;
  testing::internal::CaptureStderr();
  // A length of 0 tells the caller that the operand took no bytes, so execution goes on with the
  // illegal byte itself. Nothing is thrown, and the message has no newline, unlike the fatal ones.
  EXPECT_EQ(enter(rig.cpu, kind::am2, 1, v60_device::size_word), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "CPU - AM2 - 1 (PC=001000)");
  EXPECT_EQ(rig.cpu.am_is_register, 0);
  EXPECT_EQ(rig.cpu.reports_seen(v60_report::am2_illegal), 1u);
}

TEST(v60_addressing, the_illegal_address_report_is_printed_16_times_then_counted) {
  v60_rig rig;
  rig.code({0x44, 0x61, 0xE0});  // movea.w with m = 1 and first byte 0xE0, into r1
  testing::internal::CaptureStderr();
  for (int i = 0; i < 20; ++i) {
    // PC goes back each time so that the same instruction runs again and each message shows the
    // same address.
    rig.cpu.pc() = 0x1000;
    // The result 2 is the opcode and the format byte; the illegal operand adds 0.
    EXPECT_NO_THROW(EXPECT_EQ(rig.step(), 2u));
  }
  std::string expected;
  for (int i = 0; i < 16; ++i) expected += "CPU - AM2 - 1 (PC=001000)";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
  // The counter goes on after printing stops, so it shows 20 where the output holds 16 copies.
  EXPECT_EQ(rig.cpu.reports_seen(v60_report::am2_illegal), 20u);
}

// Decoders: PC = 0x1000, the opcode at 0x1000 and the format (or group) byte at 0x1001.
struct decoder_rig : v60_rig {
  explicit decoder_rig(const std::vector<uint8_t>& bytes) {
    code(bytes);
    // The value has different low parts, 0x78 and 0x5678, so a decoder that reads r5 at the wrong
    // width gives a visibly wrong operand. R3 is the base of the memory specifiers.
    cpu.registers[5] = 0x12345678;
    cpu.registers[3] = 0x2000;
  }
};

TEST(v60_decoder, two_operands_by_the_format_byte) {
  {
    decoder_rig rig({0x2D, 0x25, 0x03, 0x10});  // 8[r3], r5 as a destination
    // Format 0x25 has bit 5 set, so the register field, 5, is operand 2 and the specifier is
    // operand 1. A register named in the format byte takes no specifier bytes, hence a second
    // length of 0.
    rig.cpu.decode_two_operands(2, &v60_device::read_am_address, 2);
    EXPECT_EQ(rig.cpu.op2, 5u);
    EXPECT_EQ(rig.cpu.op2_is_register, 1);
    EXPECT_EQ(rig.cpu.am_length2, 0u);
    EXPECT_EQ(rig.cpu.am_length1, 2u);
    EXPECT_EQ(rig.cpu.operand_address, 0x1002u);
    EXPECT_EQ(rig.cpu.mode_m, 0);
  }
  {
    decoder_rig rig({0x2D, 0x25, 0x03, 0x10});  // r5 as a byte value
    // 9 is a marker that no decoder produces. It shows that a value read leaves the flag alone, so
    // the flag has meaning after an address read only.
    rig.cpu.op2_is_register = 9;
    rig.cpu.decode_two_operands(0, &v60_device::read_am, 0);
    EXPECT_EQ(rig.cpu.op2, 0x78u);
    EXPECT_EQ(rig.cpu.op2_is_register, 9);  // left as it was
  }
  {
    decoder_rig rig({0x2D, 0xC0, 0x63, 0x03, 0x10});  // both specifiers: r3 (m 1), then 16[r3] (m 0)
    // Format 0xC0 has bit 7 set, so both operands have specifiers; 0x40 is m for the first and
    // 0x20 for the second. The first takes one byte, which puts the second at 0x1003.
    rig.cpu.decode_two_operands(2, &v60_device::read_am_address, 2);
    EXPECT_EQ(rig.cpu.op1, 0x2000u);
    EXPECT_EQ(rig.cpu.am_length1, 1u);
    EXPECT_EQ(rig.cpu.op2, 0x2010u);
    EXPECT_EQ(rig.cpu.op2_is_register, 0);
    EXPECT_EQ(rig.cpu.am_length2, 2u);
    EXPECT_EQ(rig.cpu.operand_address, 0x1003u);
  }
  {
    decoder_rig rig({0x2D, 0x45, 0x63});  // register r5 is operand 1 (half), r3 by specifier with m 1
    rig.cpu.op1_is_register = 9;
    // In 0x45 bits 7 and 5 are clear, so the register field is operand 1 and the specifier operand
    // 2. The same r3 that gave its contents, 0x2000, as a value above gives its number, 3, as an
    // address.
    rig.cpu.decode_two_operands(1, &v60_device::read_am_address, 2);
    EXPECT_EQ(rig.cpu.op1, 0x5678u);
    EXPECT_EQ(rig.cpu.op1_is_register, 9);
    EXPECT_EQ(rig.cpu.am_length1, 0u);
    EXPECT_EQ(rig.cpu.op2, 3u);
    EXPECT_EQ(rig.cpu.op2_is_register, 1);
    EXPECT_EQ(rig.cpu.am_length2, 1u);
  }
  {
    decoder_rig rig({0x3F, 0x05, 0x03, 0x10});  // two addresses: register field r5 is operand 1
    rig.cpu.decode_two_addresses(3, 3);
    EXPECT_EQ(rig.cpu.op1, 5u);
    EXPECT_EQ(rig.cpu.op1_is_register, 1);
    EXPECT_EQ(rig.cpu.op2, 0x2010u);
    EXPECT_EQ(rig.cpu.op2_is_register, 0);
  }
}

TEST(v60_decoder, first_operand_and_the_second_written_back) {
  {
    decoder_rig rig({0x09, 0x25, 0x03, 0x10});
    // The first operand is decoded alone, and format_byte is kept because write_second_operand()
    // needs it later to find the destination. An instruction must therefore decode before it
    // writes.
    rig.cpu.decode_first_operand(&v60_device::read_am_address, 0);
    EXPECT_EQ(rig.cpu.format_byte, 0x25);
    EXPECT_EQ(rig.cpu.op1, 0x2010u);
    rig.cpu.set_write_value(0xAB);
    rig.cpu.write_second_operand(0);
    EXPECT_EQ(rig.cpu.registers[5], 0x123456ABu);  // only bits 0-7
    EXPECT_EQ(rig.cpu.am_length2, 0u);
  }
  {
    decoder_rig rig({0x09, 0x05, 0x03, 0x10});  // register r5 is operand 1
    rig.cpu.decode_first_operand(&v60_device::read_am, 1);
    EXPECT_EQ(rig.cpu.op1, 0x5678u);
    EXPECT_EQ(rig.cpu.op1_is_register, 0);
    // Decoding again from the same PC starts afresh. As a value r5 gives 0x5678, as an address its
    // number, 5.
    rig.cpu.decode_first_operand(&v60_device::read_am_address, 1);
    EXPECT_EQ(rig.cpu.op1, 5u);
    EXPECT_EQ(rig.cpu.op1_is_register, 1);
    rig.cpu.set_write_value(0xBEEF);
    rig.cpu.write_second_operand(1);
    EXPECT_EQ(rig.bus.get(0x2010, 2), 0xBEEFu);
    EXPECT_EQ(rig.cpu.am_length2, 2u);
  }
  {
    // The same byte, 0x63, means [r3] with m = 0 and r3 with m = 1, so the result depends on
    // taking each m from its own format bit.
    decoder_rig rig({0x2D, 0xA0, 0x63, 0x63});  // two specifiers: [r3] (m 0), then r3 (m 1)
    rig.bus.put32(0x2000, 0xCAFE0000);
    rig.cpu.decode_first_operand(&v60_device::read_am, 2);
    EXPECT_EQ(rig.cpu.op1, 0xCAFE0000u);
    EXPECT_EQ(rig.cpu.am_length1, 1u);
    rig.cpu.set_write_value(0x01020304);
    // The second specifier is evaluated at this point, after operand 1 was read, and its position,
    // 0x1003, comes from am_length1. A change to that length between the two calls would move the
    // store.
    rig.cpu.write_second_operand(2);
    EXPECT_EQ(rig.cpu.registers[3], 0x01020304u);
    EXPECT_EQ(rig.cpu.am_length2, 1u);
    EXPECT_EQ(rig.cpu.operand_address, 0x1003u);
    EXPECT_EQ(rig.cpu.mode_m, 1);
  }
}

TEST(v60_decoder, count_bytes_and_the_extended_shapes) {
  {
    // group byte, 16[r3], count 5, r3 (m 1), count from r5
    decoder_rig rig({0x58, 0x20, 0x03, 0x10, count(5), 0x63, count_in(5)});
    // The tests call the decoder without going through the opcode, so they have to supply the
    // group byte themselves. Its bits 0x40 and 0x20 give m for the first and second operand.
    rig.cpu.group_byte = 0x20;
    rig.cpu.decode_string_operands(0, 0);
    EXPECT_EQ(rig.cpu.op1, 0x2010u);
    EXPECT_EQ(rig.cpu.length1, 5u);
    EXPECT_EQ(rig.cpu.op2, 3u);
    EXPECT_EQ(rig.cpu.op2_is_register, 1);
    // A count taken from a register is the full 32-bit value; the decoder does not cut it down to
    // the range of a count byte.
    EXPECT_EQ(rig.cpu.length2, 0x12345678u);
    // The 4 stands for the opcode, the group byte and two count bytes. With operands of 2 and 1
    // bytes that gives 7, the length of the sequence above.
    EXPECT_EQ(rig.cpu.am_length1 + rig.cpu.am_length2 + 4, 7u);
  }
  {
    decoder_rig rig({0x5B, 0x40, 0x63, count_in(5), 0x03, 0x10});
    rig.cpu.group_byte = 0x40;
    rig.cpu.decode_operand_count_operand(&v60_device::read_am, 2, &v60_device::read_am_address, 2);
    EXPECT_EQ(rig.cpu.op1, 0x2000u);
    EXPECT_EQ(rig.cpu.length1, 0x12345678u);
    EXPECT_EQ(rig.cpu.op2, 0x2010u);
    // One count byte here, so the fixed part is 3: 3 + 1 + 2 = 6.
    EXPECT_EQ(rig.cpu.am_length1 + rig.cpu.am_length2 + 3, 6u);
  }
  {
    decoder_rig rig({0x59, 0x00, 0xE3, 0x03, 0x10, count(0x7F)});
    rig.cpu.group_byte = 0x00;
    // Here the single count follows both operands, so its place depends on both lengths: 0x1002 +
    // 1 + 2 = 0x1005.
    rig.cpu.decode_operands_and_count(0, 0);
    EXPECT_EQ(rig.cpu.op1, 3u);
    EXPECT_EQ(rig.cpu.op2, 0x2010u);
    EXPECT_EQ(rig.cpu.length1, 0x7Fu);
  }
  {
    decoder_rig rig({0x59, 0x20, 0x03, 0x10, count(2), 0x65});
    rig.cpu.group_byte = 0x20;
    rig.cpu.decode_operand_and_count(&v60_device::read_am_address, 0);
    EXPECT_EQ(rig.cpu.op1, 0x2010u);
    EXPECT_EQ(rig.cpu.length1, 2u);
    rig.cpu.set_write_value(0xEE);
    // The destination follows the count byte, so its specifier is at 0x1002 + 2 + 1 = 0x1005.
    // Without the extra 1 the count would be decoded as an operand.
    rig.cpu.write_operand_after_count(0);
    EXPECT_EQ(rig.cpu.registers[5], 0x123456EEu);
    EXPECT_EQ(rig.cpu.am_length2, 1u);
  }
}

}  // namespace
