// The CPU-device base: memory-space composition, the run pattern over a core's budget, the virtual
// defaults, and the error and formatting routines.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cpu/cpu_device.h"
#include "cpu/fatal_error.h"
#include "cpu/format_to_stream.h"

namespace {

// Checks the base that CPU cores are built on, using two small cores defined here and direct calls
// to the error and formatting routines. Memory accesses are followed through lambdas that record
// their calls, so the order of the bytes is tested as well as their values. The cores count or log
// their callbacks, which shows what run_budget, start and reset do around them.
struct byte_call {
  uint32_t address;
  uint8_t value;
  // Lets EXPECT_EQ compare whole vectors, so a wrong order or an extra call fails as well as a
  // wrong byte.
  bool operator==(const byte_call&) const = default;
};

TEST(memory_space, without_hooks_reads_all_ones_and_drops_writes) {
  memory_space space;
  EXPECT_EQ(space.read8(0x10), 0xFF);
  EXPECT_EQ(space.read16(0x10), 0xFFFF);
  EXPECT_EQ(space.read32(0x10), 0xFFFFFFFFu);
  space.write8(0x10, 1);
  space.write16(0x10, 2);
  space.write32(0x10, 3);
}

TEST(memory_space, wide_accesses_are_byte_calls_lowest_address_first) {
  memory_space space;
  std::vector<byte_call> writes;
  std::vector<uint32_t> reads;
  space.write_hook = [&](uint32_t a, uint8_t v) { writes.push_back({a, v}); };
  space.read_hook = [&](uint32_t a) {
    reads.push_back(a);
    // The product is cut to 8 bits and gives each low address its own byte, 1 to 0x11 and 4 to
    // 0x44, so a result shows which addresses fed it.
    return static_cast<uint8_t>(a * 0x11);
  };
  space.write32(0x100, 0x44332211);
  EXPECT_EQ(writes, (std::vector<byte_call>{{0x100, 0x11}, {0x101, 0x22}, {0x102, 0x33}, {0x103, 0x44}}));
  writes.clear();
  space.write16(0xFFFFFFFF, 0xBEEF);  // the address wraps
  EXPECT_EQ(writes, (std::vector<byte_call>{{0xFFFFFFFF, 0xEF}, {0x0, 0xBE}}));

  EXPECT_EQ(space.read32(0x1), 0x44332211u);
  EXPECT_EQ(space.read16(0x2), 0x3322);
  EXPECT_EQ(space.read8(0x3), 0x33);
  EXPECT_EQ(reads, (std::vector<uint32_t>{1, 2, 3, 4, 2, 3, 3}));

  // Installing a hook replaces the previous one.
  space.read_hook = [](uint32_t) { return uint8_t{7}; };
  EXPECT_EQ(space.read8(0), 7);
}

// A core that charges 8 cycles per step, to show the run pattern of the base.
class counting_core : public cpu_device {
 public:
  // run_budget gets the member that execute counts down, so the cycles used are the budget given
  // less what is left, and an overshoot adds to them.
  int32_t run(int32_t cycles) { return run_budget(budget, cycles); }
  void execute() override {
    ++executes;
    while (budget > 0) {
      budget -= 8;
      ++steps;
    }
  }
  int32_t budget = 0;
  int executes = 0;
  int steps = 0;
};

TEST(cpu_device, run_calls_execute_only_for_a_positive_budget_and_returns_the_cycles_used) {
  struct run_case {
    int32_t cycles;
    int32_t used;
    int executes;
    int steps;
  };
  // A step cannot be split, so with 9 cycles the budget goes 9, 1, -7 and the run reports 9 + 7 =
  // 16. With a zero or negative budget execute is not entered and the result is 0, not the
  // negative number.
  for (const run_case& c : {run_case{0, 0, 0, 0}, run_case{-5, 0, 0, 0}, run_case{1, 8, 1, 1},
                            run_case{8, 8, 1, 1}, run_case{9, 16, 1, 2}}) {
    counting_core core;
    EXPECT_EQ(core.run(c.cycles), c.used) << c.cycles;
    EXPECT_EQ(core.executes, c.executes) << c.cycles;
    EXPECT_EQ(core.steps, c.steps) << c.cycles;
  }
}

class lifecycle_core : public cpu_device {
 public:
  void device_start() override { calls += "start "; }
  void device_reset() override { calls += "reset "; }
  std::string calls;
};

TEST(cpu_device, start_runs_device_start_then_reset_and_the_defaults_answer_as_a_bare_core) {
  lifecycle_core core;
  core.start();
  core.reset();
  EXPECT_EQ(core.calls, "start reset reset ");

  // lifecycle_core overrides the two callbacks and nothing else, so these answers come from the
  // base, and the const reference shows that asking changes no state through it.
  const cpu_device& base = core;
  EXPECT_TRUE(base.address_spaces().empty());
  EXPECT_EQ(base.min_cycles(), 1);
  EXPECT_EQ(base.max_cycles(), 1);
  EXPECT_FALSE(base.input_edge_triggered(-1));
  EXPECT_FALSE(base.input_edge_triggered(0));
  std::string text = "kept";
  base.state_text(device_state_entry{-3}, text);
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(base.create_disassembler(), nullptr);
  EXPECT_FALSE(base.irq_acknowledge);
  EXPECT_FALSE(base.program.read_hook);
  EXPECT_FALSE(base.io.write_hook);
}

TEST(fatal_error, throw_fatal_error_formats_and_cuts_to_511_characters) {
  try {
    // A width in printf is a minimum: %02x prints 0x1206 with all four digits, while %08x pads
    // 0x1000 with zeros.
    throw_fatal_error("Unhandled OpCode found : %02x at %08x\n", 0x1206u, 0x1000u);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unhandled OpCode found : 1206 at 00001000\n");
  }
  const std::string long_text(600, 'x');
  try {
    throw_fatal_error("%s", long_text.c_str());
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), long_text.substr(0, 511));
  }
}

TEST(fatal_error, print_error_writes_to_standard_error_and_returns_the_count) {
  testing::internal::CaptureStderr();
  const int written = print_error("CPU - AM2 - %d (PC=%06x)", 1, 0x1000u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "CPU - AM2 - 1 (PC=001000)");
  EXPECT_EQ(written, 25);
}

TEST(fatal_error, fatal_abort_reports_and_ends_the_process) {
  // EXPECT_DEATH runs the call in a child process and matches the pattern against its standard
  // error, so the test program itself survives.
  EXPECT_DEATH(fatal_abort("unsupported line %d\n", 7), "unsupported line 7");
}

TEST(format_to_stream, formats_into_the_stream_and_cuts_to_511_characters) {
  std::ostringstream out;
  const std::string plain(600, 'a');
  util::format_to_stream(out, plain.c_str());
  EXPECT_EQ(out.str(), plain.substr(0, 511));

  struct format_case {
    const char* format;
    const char* text;
    const char* expected;
  };
  for (const format_case& c : {format_case{"%-8s", "bgt", "bgt     "}, format_case{"%-8s", "movs.bhw", "movs.bhw"},
                               format_case{"%s", "", ""}}) {
    std::ostringstream one;
    util::format_to_stream(one, c.format, c.text);
    EXPECT_EQ(one.str(), c.expected) << c.format << " " << c.text;
  }
  std::ostringstream extra;
  util::format_to_stream(extra, "$58", 0x58u);
  EXPECT_EQ(extra.str(), "$58");

  std::ostringstream chained;
  // The inner call finishes first and returns the stream, so its text precedes the outer one's.
  util::format_to_stream(util::format_to_stream(chained, "%d, ", 1), "%s%%", "2");
  EXPECT_EQ(chained.str(), "1, 2%");
}

}  // namespace
