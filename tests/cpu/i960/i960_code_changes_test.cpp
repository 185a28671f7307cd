// Code that changes under the core: words rewritten behind its back (a DMA, a loader) or by its own stores, and
// two addresses that share a slot of the decoded-word cache, each through the hooks and through direct pages; and
// the direct pages themselves, which reach the bytes without a hook call only where and while they may.
#include <gtest/gtest.h>

#include "tests/cpu/i960/i960_harness.h"

namespace i960_test {
namespace {

using hk = hook_kind;

constexpr uint32_t add_one = reg(0x590, g(0), 1, g(0), lit1);       // addo 1, g0, g0
constexpr uint32_t add_seven = reg(0x590, g(0), 7, g(0), lit1);     // addo 7, g0, g0
constexpr uint32_t add_sixteen = reg(0x590, g(0), 16, g(0), lit1);  // addo 16, g0, g0

// The machine's memory as direct pages, or only its hooks.
struct code_machine : machine {
  explicit code_machine(bool direct) {
    if (direct) cpu.map_direct(0, test_memory::size, memory.bytes.data(), memory.bytes.data());
  }
};

TEST(i960_code_changes, a_word_rewritten_after_it_ran_runs_as_its_new_self) {
  for (const bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "direct pages" : "hooks");
    code_machine m(direct);
    m.load({add_one, ctrl(0x08, -4)});  // b back to it
    EXPECT_EQ(m.cpu.run(10), 10);       // five times round
    EXPECT_EQ(m.cpu.regs[g(0)], 5u);
    m.memory.put_word(machine::code, add_seven);  // as a DMA would: no hook sees it
    m.cpu.run(10);
    EXPECT_EQ(m.cpu.regs[g(0)], 5u + 5 * 7);
  }
}

TEST(i960_code_changes, a_store_over_an_instruction_that_ran_takes_effect_on_its_next_run) {
  for (const bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "direct pages" : "hooks");
    code_machine m(direct);
    // X: addo 1, g0, g0; st g1 over X; b back to X.
    std::vector<uint32_t> program = {add_one};
    const std::vector<uint32_t> store = memb(0x92, g(1), 12, 0, 0, 0, machine::code);
    program.insert(program.end(), store.begin(), store.end());
    program.push_back(ctrl(0x08, -12));
    m.load(program);
    m.cpu.regs[g(1)] = add_sixteen;
    m.cpu.run(2 * (1 + 2 + 1));  // twice round: X as it was, then as stored
    EXPECT_EQ(m.cpu.regs[g(0)], 1u + 16);
    EXPECT_EQ(m.memory.word(machine::code), add_sixteen);
  }
}

TEST(i960_code_changes, two_addresses_sharing_a_decoded_slot_each_run_their_own_word) {
  for (const bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "direct pages" : "hooks");
    code_machine m(direct);
    constexpr uint32_t other = machine::code + 4 * 4096;  // the same slot of a 4,096-entry cache
    m.load({add_one, ctrl(0x08, static_cast<int32_t>(other - machine::code - 4))});
    m.memory.put_words(other, {reg(0x590, g(1), 2, g(1), lit1), ctrl(0x08, static_cast<int32_t>(machine::code - other - 4))});
    m.cpu.run(3 * 4);  // three times round both
    EXPECT_EQ(m.cpu.regs[g(0)], 3u);
    EXPECT_EQ(m.cpu.regs[g(1)], 6u);
  }
}

TEST(i960_direct_pages, reach_the_bytes_without_a_hook_only_inside_a_page_and_while_writes_may) {
  machine m;
  std::vector<uint8_t> page(i960_cpu_device::direct_page_size);
  constexpr uint32_t at = 0x4000;
  m.cpu.map_direct(at, i960_cpu_device::direct_page_size, page.data(), page.data());
  m.cpu.write_dword(at + 8, 0x11223344);
  m.cpu.write_byte(at + 1, 0x55);
  m.cpu.write_word(at + 2, 0x6677);
  EXPECT_EQ(m.cpu.read_dword(at), 0x66775500u);
  EXPECT_EQ(m.cpu.read_dword(at + 9), static_cast<uint32_t>(0x00112233));  // unaligned, still inside
  EXPECT_EQ(m.cpu.fetch_code(at + 8), 0x11223344u);
  EXPECT_EQ(m.cpu.read_word(at + 10), 0x1122u);
  EXPECT_EQ(m.cpu.read_byte(at + 11), 0x11u);
  EXPECT_TRUE(m.memory.log.empty());
  EXPECT_EQ(m.memory.word(at + 8), 0u);  // the page, not the hooks' memory

  // A word over the page's end, and everything while writes must reach the hooks, go through them.
  m.cpu.read_dword(at + i960_cpu_device::direct_page_size - 2);
  m.cpu.direct_writes = false;
  m.cpu.write_dword(at + 16, 0xAABBCCDD);
  m.cpu.write_byte(at + 20, 1);
  EXPECT_EQ(m.memory.log, (std::vector<hook_call>{{hk::read8, at + 0xFFE, 0},
                                                  {hk::read8, at + 0xFFF, 0},
                                                  {hk::read8, at + 0x1000, 0},
                                                  {hk::read8, at + 0x1001, 0},
                                                  {hk::write32, at + 16, 0xAABBCCDD},
                                                  {hk::write8, at + 20, 1}}));
  EXPECT_EQ(m.cpu.read_dword(at + 16), 0u);  // reads stay direct

  // A read-only page sends its writes to the hooks; cleared pages send everything there.
  m.memory.log.clear();
  m.cpu.direct_writes = true;
  m.cpu.map_direct(at, i960_cpu_device::direct_page_size, page.data(), nullptr);
  m.cpu.write_dword(at + 24, 5);
  m.cpu.clear_direct();
  EXPECT_EQ(m.cpu.read_dword(at + 8), 0u);
  EXPECT_EQ(m.memory.log, (std::vector<hook_call>{{hk::write32, at + 24, 5}, {hk::read32, at + 8, 0}}));
}

}  // namespace
}  // namespace i960_test
