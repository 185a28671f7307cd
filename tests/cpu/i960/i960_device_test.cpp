// The device: boot record and reset state, the run loop's budget, stall, yield and progress guard, the
// access rules over the six hooks, and the multi-word transfers with their resumed burst.
#include <gtest/gtest.h>

#include "tests/cpu/i960/i960_harness.h"

namespace i960_test {
namespace {

using hk = hook_kind;

// Runs single instructions and short programs on a test machine whose memory logs hook calls, and
// checks the cycles, registers and calls that result. Some tests set memory.after to a lambda that
// acts in the middle of an instruction, raising stalled or yield_requested as a device would. A
// stalling lambda also sets ip back to pip, so the next run takes up the same instruction, and the
// burst record tells a multi-word transfer where to go on.
TEST(i960_device, start_reads_the_boot_record_and_sets_the_reset_state) {
  machine m;
  EXPECT_EQ(m.cpu.sat, 0x100u);
  EXPECT_EQ(m.cpu.prcb, 0x200u);
  EXPECT_EQ(m.cpu.ip, 0x1000u);
  EXPECT_EQ(m.cpu.regs[fp], 0x8000u);
  EXPECT_EQ(m.cpu.regs[sp], 0x8040u);
  EXPECT_EQ(m.cpu.pc, 0x001F2002u);
  EXPECT_EQ(m.cpu.icr, 0xFF000000u);
  EXPECT_EQ(m.cpu.ac, 0u);
  EXPECT_EQ(m.cpu.frame_depth, 0);

  EXPECT_EQ(std::string(m.cpu.tag), "standalone_i960kb");
  EXPECT_EQ(m.cpu.clock, 25'000'000u);
  const address_space_list spaces = m.cpu.address_spaces();
  ASSERT_EQ(spaces.size(), 1u);
  EXPECT_EQ(spaces[0].first, 0);
  EXPECT_EQ(spaces[0].second->data_width, 32);
  EXPECT_NE(m.cpu.create_disassembler(), nullptr);

  const i80960ka_device ka(nullptr, "maincpu", nullptr, 20'000'000);
  const i80960kb_device kb(nullptr, "maincpu", nullptr, 20'000'000);
  EXPECT_EQ(ka.device_type, 1);
  EXPECT_EQ(kb.device_type, 2);
  EXPECT_EQ(m.cpu.min_cycles(), 1);
  EXPECT_EQ(m.cpu.max_cycles(), 1);
  EXPECT_FALSE(m.cpu.input_edge_triggered(0));
}

TEST(i960_device, without_hooks_reset_reads_all_ones_and_the_first_word_is_unhandled) {
  i80960kb_device cpu;
  cpu.start();
  EXPECT_EQ(cpu.sat, 0xFFFFFFFFu);
  EXPECT_EQ(cpu.prcb, 0xFFFFFFFFu);
  EXPECT_EQ(cpu.ip, 0xFFFFFFFFu);
  EXPECT_EQ(cpu.regs[fp], 0xFFFFFFFFu);
  // The stack pointer is the frame pointer plus 64, and 0xFFFFFFFF + 64 wraps to 63.
  EXPECT_EQ(cpu.regs[sp], 63u);
  // With no read hook the fetch gives all ones too, whose top byte 0xff is no opcode the core
  // handles. The message carries the address of that word, which pip still holds after the error.
  EXPECT_EQ(fatal_message([&] { cpu.run(10); }), "I960: ffffffff: Unhandled ff\n");
  EXPECT_EQ(cpu.pip, 0xFFFFFFFFu);
}

TEST(i960_device, run_reports_the_cost_of_one_instruction_and_nothing_for_no_budget) {
  machine m;
  EXPECT_EQ(m.run_words({mema(0x90, g(0), 0x800)}), 4);            // ld
  EXPECT_EQ(m.run_words({reg(0x70B, g(2), g(0), g(1))}), 37);      // divo
  // flushreg costs nothing and leaves the budget as it was, so addo runs in the same call and the
  // total is its single cycle.
  EXPECT_EQ(m.run_words({reg(0x66D, 0, 0, 0), reg(0x590, g(0), g(0), g(0))}), 1);  // flushreg then addo

  // A waiting interrupt is not taken without a budget; with one its entry alone costs 9.
  m.cpu.icr = 0xFF0000F8;
  // Vector 0xF8 has priority 0xF8 / 8 = 31. Reset leaves the processor at 31 too (pc is
  // 0x001F2002, with 0x1F in bits 16 to 20), and level 31 is taken even then.
  m.cpu.set_input_line(0, 1);
  ASSERT_EQ(m.cpu.immediate_pending, 1u);
  EXPECT_EQ(m.cpu.run(0), 0);
  EXPECT_EQ(m.cpu.run(-3), 0);
  EXPECT_EQ(m.cpu.immediate_pending, 1u);
  EXPECT_EQ(m.step(), 9);
  EXPECT_EQ(m.cpu.immediate_pending, 0u);
}

TEST(i960_device, a_run_passes_its_budget_at_the_first_boundary_after_it) {
  machine m;
  m.load({mema(0x90, g(0), 0x800), mema(0x90, g(0), 0x800), mema(0x90, g(0), 0x800)});
  // The first ld leaves 5 - 4 = 1, still positive, so a second runs and takes it to -3. The run
  // reports 5 + 3 = 8, and the third ld waits at 0x1008.
  EXPECT_EQ(m.cpu.run(5), 8);
  EXPECT_EQ(m.cpu.ip, 0x1008u);
}

TEST(i960_device, state_text_names_the_condition_code_for_the_flags_entry_only) {
  machine m;
  std::string text = "keep";
  m.cpu.state_text(device_state_entry{0}, text);
  EXPECT_EQ(text, "keep");
  // Indexed by the low three bits of ac: 1 is greater, 2 equal, 4 less, and the rest combine them,
  // so 5 is ne and 6 is le.
  const char* names[] = {"no", "g", "e", "ge", "l", "ne", "le", "o"};
  for (uint32_t cc = 0; cc < 8; ++cc) {
    m.cpu.ac = 0xC0000000 | cc;
    m.cpu.state_text(device_state_entry{i960_cpu_device::flags_entry}, text);
    EXPECT_EQ(text, names[cc]);
  }
}

TEST(i960_device, a_stalled_load_ends_the_run_and_runs_again_from_pip) {
  machine m;
  m.memory.put_word(0x800, 0x12345678);
  bool stall = true;
  m.memory.after = [&](const hook_call& c) {
    if (stall && c.kind == hk::read32 && c.address == 0x800) {
      m.cpu.stalled = true;
      m.cpu.ip = m.cpu.pip;
    }
  };
  m.load({mema(0x90, g(0), 0x800), reg(0x590, g(1), g(0), g(0))});
  m.cpu.regs[g(0)] = 7;
  // A stall gives up the rest of the budget, so the run reports all 100 cycles though the load was
  // not completed.
  EXPECT_EQ(m.cpu.run(100), 100);
  EXPECT_EQ(m.cpu.regs[g(0)], 7u);  // unchanged by the stalled load
  EXPECT_EQ(m.cpu.ip, 0x1000u);
  stall = false;
  EXPECT_EQ(m.cpu.run(5), 5);
  EXPECT_EQ(m.cpu.regs[g(0)], 0x12345678u);
  EXPECT_EQ(m.cpu.regs[g(1)], 0x2468ACF0u);
}

TEST(i960_device, a_yield_ends_the_run_after_the_instruction_and_is_cleared) {
  machine m;
  m.memory.after = [&](const hook_call& c) {
    if (c.kind == hk::write32 && c.address == 0x900) m.cpu.yield_requested = true;
  };
  m.load({mema(0x92, g(0), 0x900), reg(0x590, g(1), g(0), g(0), lit1 | lit2)});
  EXPECT_EQ(m.cpu.run(100), 100);
  EXPECT_FALSE(m.cpu.yield_requested);
  EXPECT_EQ(m.cpu.ip, 0x1004u);
  EXPECT_EQ(m.cpu.run(1), 1);
  EXPECT_EQ(m.cpu.ip, 0x1008u);
}

TEST(i960_device, instructions_that_cost_nothing_still_end_the_run) {
  machine m;
  // Fills 0x2000 / 4 = 2048 words with flushreg. That must be at least zero_cost_limit, or the run
  // would leave the filled area before the guard stops it.
  for (uint32_t a = machine::code; a < machine::code + 0x2000; a += 4) m.memory.put_word(a, reg(0x66D, 0, 0, 0));
  m.memory.recording = false;
  EXPECT_EQ(m.cpu.run(100), 100);
  // The guard ends the run after exactly zero_cost_limit words of 4 bytes, and the whole budget
  // counts as used.
  EXPECT_EQ(m.cpu.ip, machine::code + 4 * i960_cpu_device::zero_cost_limit);
}

// The access rules, each as the hook calls one instruction makes after its fetch.
struct access_case {
  const char* name;
  unsigned hooks;
  std::vector<uint32_t> code;
  uint32_t value;  // in g0 for stores
  std::vector<hook_call> data_calls;
};

TEST(i960_device, accesses_take_the_widest_hook_the_rules_allow) {
  const std::vector<access_case> cases = {
      {"aligned ld: one read32", all_hooks, {mema(0x90, g(0), 0x800)}, 0, {{hk::read32, 0x800, 0x44332211}}},
      {"unaligned ld: four read8",
       all_hooks,
       {mema(0x90, g(0), 0x801)},
       0,
       {{hk::read8, 0x801, 0x22}, {hk::read8, 0x802, 0x33}, {hk::read8, 0x803, 0x44}, {hk::read8, 0x804, 0x55}}},
      {"aligned ld without read32: four read8",
       all_hooks & ~with_read32,
       {mema(0x90, g(0), 0x800)},
       0,
       {{hk::read8, 0x800, 0x11}, {hk::read8, 0x801, 0x22}, {hk::read8, 0x802, 0x33}, {hk::read8, 0x803, 0x44}}},
      {"ldos: two read8 always", all_hooks, {mema(0x88, g(0), 0x800)}, 0,
       {{hk::read8, 0x800, 0x11}, {hk::read8, 0x801, 0x22}}},
      {"aligned st: one write32", all_hooks, {mema(0x92, g(0), 0x900)}, 0xA1B2C3D4,
       {{hk::write32, 0x900, 0xA1B2C3D4}}},
      {"aligned st with write16 and write8: two write16, low half first",
       with_read8 | with_write8 | with_write16 | with_read32,
       {mema(0x92, g(0), 0x900)},
       0xA1B2C3D4,
       {{hk::write16, 0x900, 0xC3D4}, {hk::write16, 0x902, 0xA1B2}}},
      {"unaligned st: four write8",
       all_hooks,
       {mema(0x92, g(0), 0x902)},
       0xA1B2C3D4,
       {{hk::write8, 0x902, 0xD4}, {hk::write8, 0x903, 0xC3}, {hk::write8, 0x904, 0xB2}, {hk::write8, 0x905, 0xA1}}},
      {"aligned st with write8 only: four write8",
       with_read8 | with_write8 | with_read32,
       {mema(0x92, g(0), 0x900)},
       0x01020304,
       {{hk::write8, 0x900, 0x04}, {hk::write8, 0x901, 0x03}, {hk::write8, 0x902, 0x02}, {hk::write8, 0x903, 0x01}}},
      {"even stos: one write16", all_hooks, {mema(0x8A, g(0), 0x900)}, 0xBEEF, {{hk::write16, 0x900, 0xBEEF}}},
      {"odd stos: two write8", all_hooks, {mema(0x8A, g(0), 0x901)}, 0xBEEF,
       {{hk::write8, 0x901, 0xEF}, {hk::write8, 0x902, 0xBE}}},
      {"stob: one write8", all_hooks, {mema(0x82, g(0), 0x903)}, 0x1234, {{hk::write8, 0x903, 0x34}}},
  };
  for (const access_case& c : cases) {
    SCOPED_TRACE(c.name);
    machine m(c.hooks);
    // Puts the bytes 0x11 to 0x88 at 0x800 to 0x807, so a value tells its address: 0x55 in a log
    // entry comes from 0x804.
    m.memory.put_words(0x800, {0x44332211, 0x88776655});
    m.cpu.regs[g(0)] = c.value;
    m.load(c.code);
    m.memory.log.clear();
    m.step();
    std::vector<hook_call> calls;  // without the fetch
    // The subtraction is unsigned, so an address below the code wraps to a large number and is
    // kept: 0x800 - 0x1000 gives 0xFFFFF800. Only 0x1000 to 0x1003 come out under 4, which drops
    // the fetch whether it was made as a word or as bytes.
    for (const hook_call& call : m.memory.log)
      if (call.address - machine::code >= 4) calls.push_back(call);
    EXPECT_EQ(calls, c.data_calls);
  }
}

TEST(i960_device, loads_extend_bytes_and_halves_by_their_sign) {
  machine m;
  // The low byte 0x85 and the low half 0xF085 both have their top bit set, so the signed loads
  // (0xC0, 0xC8) must differ from the unsigned ones (0x80, 0x88).
  m.memory.put_words(0x800, {0x0000F085});
  const struct {
    uint32_t opcode;
    uint32_t expected;
  } cases[] = {{0x80, 0x85}, {0xC0, 0xFFFFFF85}, {0x88, 0xF085}, {0xC8, 0xFFFFF085}};
  for (const auto& c : cases) {
    EXPECT_EQ(m.run_words({mema(c.opcode, g(3), 0x800)}), 4);
    EXPECT_EQ(m.cpu.regs[g(3)], c.expected) << std::hex << c.opcode;
  }
}

TEST(i960_device, multi_word_transfers_round_their_registers_and_follow_the_sequential_answer) {
  machine m;
  m.memory.put_words(0x800, {1, 2, 3, 4});
  // The register number is rounded down, to even for two words and to a multiple of four for three
  // or four, so g5 means g4 here. These loads cost 3 cycles plus one per word.
  EXPECT_EQ(m.run_words({mema(0x98, g(5), 0x800)}), 5);  // ldl into g4, g5
  EXPECT_EQ(m.cpu.regs[g(4)], 1u);
  EXPECT_EQ(m.cpu.regs[g(5)], 2u);
  EXPECT_EQ(m.run_words({mema(0xA0, g(6), 0x800)}), 6);  // ldt into g4-g6
  EXPECT_EQ(m.cpu.regs[g(6)], 3u);
  m.cpu.regs[g(7)] = 9;
  EXPECT_EQ(m.run_words({mema(0xB2, g(5), 0x900)}), 5);  // stq from g4-g7
  EXPECT_EQ(m.memory.word(0x90C), 9u);

  // A port answers "not sequential": every word of an ldq comes from the same address.
  m.memory.sequential_answer = [](uint32_t a) { return a != 0x800; };
  m.memory.log.clear();
  EXPECT_EQ(m.run_words({mema(0xB0, g(8), 0x800)}), 7);
  const std::vector<hook_call> reads = m.memory.calls(hk::read32);
  ASSERT_EQ(reads.size(), 5u);  // the fetch and four data words
  for (size_t i = 1; i < 5; ++i) EXPECT_EQ(reads[i].address, 0x800u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(m.cpu.regs[g(8) + i], 1u);
}

TEST(i960_device, a_burst_stalled_on_its_second_word_resumes_with_that_word_then_takes_a_waiting_interrupt) {
  machine m;
  m.memory.put_words(0x800, {0xAAAA0000, 0xBBBB0001});
  bool stall = true;
  m.memory.after = [&](const hook_call& c) {
    if (stall && c.kind == hk::read32 && c.address == 0x804) {
      stall = false;
      m.cpu.stalled = true;
      m.cpu.ip = m.cpu.pip;
    }
  };
  m.load({mema(0x98, g(0), 0x800), reg(0x590, g(2), g(0), g(0))});
  EXPECT_EQ(m.cpu.run(50), 50);
  // The record points at the word that stalled, index 1 of 2 at 0x804; the first is already in g0
  // and is not read again.
  ASSERT_TRUE(m.cpu.burst.active);
  EXPECT_EQ(m.cpu.burst.address, 0x804u);
  EXPECT_EQ(m.cpu.burst.first_register, uint32_t{g(0)});
  EXPECT_EQ(m.cpu.burst.next_index, 1);
  EXPECT_EQ(m.cpu.burst.count, 2);
  EXPECT_FALSE(m.cpu.burst.is_write);
  EXPECT_EQ(m.cpu.regs[g(0)], 0xAAAA0000u);

  // An interrupt the priority allows waits; the run skips it at entry while the burst is active.
  m.cpu.pc &= ~i960_cpu_device::pc_priority_mask;
  // Vector 0x60 has priority 0x60 / 8 = 12, below the 31 set at reset; with the priority field
  // cleared above, it can be taken.
  m.cpu.icr = 0xFF000060;
  m.set_handler(0x60, 0x3000);
  m.cpu.set_input_line(0, 1);
  ASSERT_EQ(m.cpu.immediate_pending, 1u);
  m.memory.log.clear();
  // One cycle for the outstanding word and 9 for the interrupt entry, which follows although the
  // budget of 1 is already used up.
  EXPECT_EQ(m.cpu.run(1), 1 + 9);
  EXPECT_FALSE(m.cpu.burst.active);
  EXPECT_EQ(m.cpu.regs[g(1)], 0xBBBB0001u);
  const std::vector<hook_call> reads = m.memory.calls(hk::read32);
  ASSERT_GE(reads.size(), 2u);
  EXPECT_EQ(reads[0], (hook_call{hk::read32, 0x1000, m.memory.word(0x1000)}));
  EXPECT_EQ(reads[1], (hook_call{hk::read32, 0x804, 0xBBBB0001}));
  EXPECT_EQ(m.cpu.immediate_pending, 0u);
  EXPECT_EQ(m.cpu.ip, 0x3000u);
  EXPECT_EQ(m.cpu.regs[rip], 0x1004u);  // the handler returns past the ldl
}

TEST(i960_device, a_stalled_store_burst_writes_the_remaining_words_at_the_recorded_address) {
  machine m;
  int writes_to_stall = 2;  // the third word stalls once
  m.memory.after = [&](const hook_call& c) {
    // The test against zero uses the value before the decrement: the counter is 2, 1, 0 for the
    // first three words, so the write of g6 stalls, and from then on it is negative and the retry
    // passes.
    if (c.kind == hk::write32 && c.address >= 0x900 && writes_to_stall-- == 0) {
      m.cpu.stalled = true;
      m.cpu.ip = m.cpu.pip;
    }
  };
  m.cpu.regs[g(4)] = 10;
  m.cpu.regs[g(5)] = 11;
  m.cpu.regs[g(6)] = 12;
  m.cpu.regs[g(7)] = 13;
  m.load({mema(0xB2, g(4), 0x900)});
  EXPECT_EQ(m.cpu.run(20), 20);
  // g4 and g5 are written; index 2, g6, is still owed, since a stalled word is repeated.
  EXPECT_EQ(m.cpu.burst.next_index, 2);
  EXPECT_TRUE(m.cpu.burst.is_write);
  m.memory.log.clear();
  EXPECT_EQ(m.cpu.run(2), 2);  // one cycle a word
  EXPECT_FALSE(m.cpu.burst.active);
  const std::vector<hook_call> writes = m.memory.calls(hk::write32);
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes[0], (hook_call{hk::write32, 0x908, 12}));
  EXPECT_EQ(writes[1], (hook_call{hk::write32, 0x908, 13}));
}

}  // namespace
}  // namespace i960_test
