// The instruction-test fixture of the Kestrel handler tests: one instruction placed at `start` and run as
// the next step on a recording bus, and the case tables (register operands, one memory operand, 68010 loop
// instances) whose parameterised tests live in kestrel_arith_test.cpp and that other files instantiate.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/cpu/kestrel/kestrel_test_bus.h"

namespace kestrel_test {

using kestrel::Model;
using kestrel::Size;
using kind = access;
using step = std::pair<kind, std::uint32_t>;

constexpr std::uint8_t X = 0x10, N = 0x08, Z = 0x04, V = 0x02, C = 0x01;
constexpr std::uint32_t start = 0x1000;
constexpr std::uint32_t data = 0x2000;

struct KestrelInstruction : testing::Test {
  recording_bus bus;
  hook_core core{bus};

  void SetUp() override { bus.core = &core; }

  // Places the instruction at `start` and runs it as the next step; returns the cycles it reported.
  int run(const std::vector<std::uint16_t>& words) {
    for (std::size_t i = 0; i < words.size(); ++i) bus.word(start + 2 * static_cast<std::uint32_t>(i), words[i]);
    core.reg.pc = core.reg.pc0 = start;
    core.queue.ird = words[0];
    core.queue.irc = words.size() > 1 ? words[1] : 0;
    bus.calls.clear();
    const std::int64_t before = core.clock;
    core.execute();
    return static_cast<int>(core.clock - before);
  }
  std::vector<step> order() const {
    std::vector<step> out;
    for (const bus_call& call : bus.calls) out.emplace_back(call.kind, call.address);
    return out;
  }
};

// Register operands: D0, D1 and A0 in, D0 and A0 out.
struct register_case {
  const char* name;
  Model model;
  std::vector<std::uint16_t> words;
  std::uint32_t d0, d1, a0;
  std::uint8_t ccr;
  std::uint32_t d0_after, a0_after;
  std::uint8_t ccr_after;
  int cycles;
};

inline void PrintTo(const register_case& c, std::ostream* os) { *os << c.name; }

class KestrelRegisterCases : public KestrelInstruction, public testing::WithParamInterface<register_case> {};

// A memory case: A0 and one operand at `data` in, the operand and A0 out.
struct memory_case {
  const char* name;
  Model model;
  std::vector<std::uint16_t> words;
  Size size;
  std::uint32_t a0, operand, d1;
  std::uint8_t ccr;
  std::uint32_t a0_after, operand_after;
  std::uint8_t ccr_after;
  int cycles;
};

inline void PrintTo(const memory_case& c, std::ostream* os) { *os << c.name; }

class KestrelMemoryCases : public KestrelInstruction, public testing::WithParamInterface<memory_case> {};

// The 68010 loop instances keep the looped opcode in the queue and read no program word.
struct loop_case {
  const char* name;
  std::uint16_t opcode;
  int cycles;
  bool samples;
};

inline void PrintTo(const loop_case& c, std::ostream* os) { *os << c.name; }

class KestrelLoopCases : public KestrelInstruction, public testing::WithParamInterface<loop_case> {};

// Names the instantiated cases after their `name` field.
struct case_name {
  template <class T>
  std::string operator()(const testing::TestParamInfo<T>& info) const {
    return info.param.name;
  }
};

constexpr Model m68000 = Model::M68000, m68010 = Model::M68010, m68020 = Model::M68020;

}  // namespace kestrel_test
