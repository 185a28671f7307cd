// Procedure calls and the four-set frame cache, returns, flushreg; interrupt lines, posting, entry, the
// pending scan, IAC messages, the guest-triggered report limits and the trace switch.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/cpu/i960/i960_harness.h"

namespace i960_test {
namespace {

using hk = hook_kind;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Data reads and writes, leaving out instruction fetches from the code area.
std::vector<hook_call> data_calls(const test_memory& memory) {
  std::vector<hook_call> out;
  // The subtraction is unsigned, so addresses below the code area wrap to large values and count
  // as data. What gets left out is exactly 0x1000 to 0x1FFF, so frames placed in that range do not
  // show up in the result.
  for (const hook_call& c : memory.log)
    if (c.address - machine::code >= 0x1000) out.push_back(c);
  return out;
}

TEST(i960_frames, call_opens_an_aligned_frame_above_sp_and_ret_closes_it) {
  machine m;
  // sp is deliberately off a 64-byte boundary. The new frame starts at the next one, 0x1040, and
  // the new sp is 64 bytes above it, at 0x1080.
  m.cpu.regs[sp] = 0x1010;
  m.cpu.regs[fp] = 0x0FC0;
  m.load({ctrl(0x09, 0x100)});
  m.memory.put_word(0x1100, ctrl(0x0A, 0));
  EXPECT_EQ(m.step(), 9);
  EXPECT_EQ(m.cpu.ip, 0x1100u);
  EXPECT_EQ(m.cpu.regs[fp], 0x1040u);
  EXPECT_EQ(m.cpu.regs[sp], 0x1080u);
  EXPECT_EQ(m.cpu.regs[pfp], 0x0FC0u);
  EXPECT_EQ(m.cpu.regs[rip], 0x1004u);
  EXPECT_EQ(m.cpu.frame_depth, 1);
  // The caller's sixteen local registers went into the frame cache. A spill would have written
  // them from 0x0FC0 on, which lies outside the code area and would be listed here.
  EXPECT_TRUE(data_calls(m.memory).empty());

  // The return finds the caller's set in the cache: fp comes back from pfp, sp and the other
  // locals from the saved set, and ip from the saved rip.
  EXPECT_EQ(m.step(), 7);
  EXPECT_EQ(m.cpu.ip, 0x1004u);
  EXPECT_EQ(m.cpu.regs[fp], 0x0FC0u);
  EXPECT_EQ(m.cpu.regs[sp], 0x1010u);
  EXPECT_EQ(m.cpu.frame_depth, 0);
}

TEST(i960_frames, the_fifth_nested_call_spills_to_memory_and_its_return_reads_back) {
  machine m;
  // Procedure k (at 0x1000 + 0x100 k) marks r4 with k, then calls the next; the fifth only returns.
  m.load({ctrl(0x09, 0x100), ctrl(0x08, 0)});
  for (uint32_t k = 1; k <= 5; ++k) {
    const uint32_t at = machine::code + 0x100 * k;
    if (k < 5)
      m.memory.put_words(at, {mema(0x8C, r(4), k), ctrl(0x09, 0xFC), ctrl(0x0A, 0)});
    else
      m.memory.put_words(at, {mema(0x8C, r(4), k), ctrl(0x0A, 0)});
  }
  // The outermost level gets its own mark, so the last return can be told from one that restores a
  // procedure's r4.
  m.cpu.regs[r(4)] = 0x77;
  for (int i = 0; i < 10; ++i) m.step();  // five calls and five marks
  // Stops the test unless the core stands on the fifth procedure's ret, since the spill and reload
  // checks below assume that position.
  ASSERT_EQ(m.cpu.ip, 0x1504u);
  EXPECT_EQ(m.cpu.frame_depth, 5);
  const uint32_t fourth_fp = 0x8100;  // frames 0x8040, 0x8080, 0x80C0, 0x8100
  // The first four calls filled the cache with the sets of the outermost level and of procedures 1
  // to 3. With no set free, the fifth call writes the set it is leaving, procedure 4's, to that
  // procedure's own frame at 0x8100. The older sets stay cached.
  EXPECT_EQ(m.cpu.regs[pfp], fourth_fp);
  std::vector<hook_call> spill = data_calls(m.memory);
  ASSERT_EQ(spill.size(), 16u);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(spill[i].address, fourth_fp + 4 * i);
  // Register n of a set is stored at the frame address + 4 * n, so r4 is the fifth word.
  EXPECT_EQ(m.memory.word(fourth_fp + 4 * 4), 4u);  // the fourth procedure's r4

  m.memory.log.clear();
  EXPECT_EQ(m.step(), 7);  // the fifth ret
  // At depth 5 the set is not in the cache, so r4 can come back as 4 by reading the sixteen words
  // from memory. The log below checks that they are the same addresses and values as the spill, in
  // the same order.
  EXPECT_EQ(m.cpu.regs[r(4)], 4u);
  std::vector<hook_call> reads = data_calls(m.memory);
  ASSERT_EQ(reads.size(), 16u);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(reads[i], (hook_call{hk::read32, fourth_fp + 4 * i, spill[i].value}));

  m.memory.log.clear();
  // The loop runs k through 3, 2, 1, 0. Each step executes a procedure's ret and restores its
  // caller's r4, ending with the 0x77 of the outermost level.
  for (uint32_t k = 4; k-- > 0;) {  // the next four from the cache
    m.step();
    EXPECT_EQ(m.cpu.regs[r(4)], k == 0 ? 0x77u : k);
  }
  EXPECT_TRUE(data_calls(m.memory).empty());
  EXPECT_EQ(m.cpu.ip, 0x1004u);
  EXPECT_EQ(m.cpu.frame_depth, 0);
  EXPECT_EQ(m.cpu.regs[fp], 0x8000u);
}

TEST(i960_frames, flushreg_writes_the_cached_sets_and_later_returns_read_memory) {
  machine m;
  m.load({ctrl(0x09, 0)});
  // Each call targets itself, so every run(1) adds one frame. After six, four sets are in the
  // cache and the two later ones have already gone to memory.
  for (int i = 0; i < 6; ++i) m.cpu.run(1);  // six calls to itself
  ASSERT_EQ(m.cpu.frame_depth, 6);
  m.memory.log.clear();
  // Because flushreg costs nothing, the budget of 1 also covers the addo after it. The returned 1
  // is the addo's cost alone.
  EXPECT_EQ(m.run_words({reg(0x66D, 0, 0, 0), reg(0x590, g(0), g(0), g(0))}), 1);  // flushreg costs 0
  EXPECT_EQ(m.cpu.frame_depth, 0);
  const std::vector<hook_call> writes = data_calls(m.memory);
  ASSERT_EQ(writes.size(), 64u);
  // Four sets of sixteen words are written in cache order, each to the address recorded beside it
  // in frame_cache_addr.
  for (uint32_t k = 0; k < 4; ++k)
    for (uint32_t j = 0; j < 16; ++j) {
      EXPECT_EQ(writes[k * 16 + j].kind, hk::write32);
      EXPECT_EQ(writes[k * 16 + j].address, m.cpu.frame_cache_addr[k] + 4 * j);
    }

  m.memory.log.clear();
  // Saved before the return, because ret reloads the local registers and pfp is one of them.
  const uint32_t pfp_before = m.cpu.regs[pfp];
  EXPECT_EQ(m.run_words({ctrl(0x0A, 0)}), 7);
  // With the depth already at 0 the return goes to memory and must leave the count at 0 rather
  // than take it below.
  EXPECT_EQ(m.cpu.frame_depth, 0);
  const std::vector<hook_call> reads = data_calls(m.memory);
  ASSERT_EQ(reads.size(), 16u);
  // The low bits of pfp hold the return type, so the frame address is what remains after clearing
  // the low six.
  EXPECT_EQ(reads[0].address, pfp_before & ~63u);
}

TEST(i960_frames, calls_and_callx_enter_their_targets) {
  machine m;
  // The word at 152 in the system address table points to the procedure table, whose entries begin
  // 48 bytes in. Entry 3 is a plain address. Entry 4 has 2 in its low bits, which asks for
  // supervisor mode and is fatal.
  m.memory.put_word(machine::sat_address + 152, 0x600);
  m.memory.put_word(0x600 + 48 + 4 * 3, 0x2000);
  m.memory.put_word(0x600 + 48 + 4 * 4, 0x2002);
  EXPECT_EQ(m.run_words({reg(0x660, 0, 3, 0, lit1)}), 9);
  EXPECT_EQ(m.cpu.ip, 0x2000u);
  EXPECT_EQ(fatal_message([&] { m.run_words({reg(0x660, 0, 4, 0, lit1)}); }),
            "I960: system calls that jump into supervisor mode aren't yet supported\n");

  EXPECT_EQ(m.run_words(memb(0x86, 0, 12, 0, 0, 0, 0x3000)), 9);
  EXPECT_EQ(m.cpu.ip, 0x3000u);
  // This callx has a displacement word, so the return address is 8 bytes past the instruction, not
  // 4.
  EXPECT_EQ(m.cpu.regs[rip], 0x1008u);
}

TEST(i960_frames, return_types_other_than_0_and_7_are_rejected) {
  machine m;
  // The return type is the low three bits of pfp, here 2. The rest of the word is the frame
  // address.
  m.cpu.regs[pfp] = 0x4002;
  EXPECT_EQ(fatal_message([&] { m.run_words({ctrl(0x0A, 0)}); }), "I960: 1000: Unsupported return mode 2\n");
}

// Interrupts.

constexpr uint32_t table = machine::table_address;

TEST(i960_interrupts, a_held_line_acts_once_until_it_falls) {
  machine m;
  int acknowledged = 0;
  m.cpu.irq_acknowledge = [&] { return ++acknowledged; };
  m.cpu.icr = 0xFF000050;  // level 10, below the priority 31 of reset: posted
  m.cpu.set_input_line(0, 1);
  // Posting sets two bits in the interrupt table: bit 10 of the first word for the level, and the
  // vector's bit in the words after it. Vector 80 is in word 80 / 32 = 2, at table + 4 + 8, as bit
  // 80 - 64 = 16.
  EXPECT_EQ(m.memory.word(table), 1u << 10);
  EXPECT_EQ(m.memory.word(table + 12), 1u << 16);
  EXPECT_EQ(acknowledged, 1);
  m.memory.log.clear();
  // Repeating the same level touches no memory at all. Without that edge check, a board that keeps
  // asserting the line would post the interrupt again on every call.
  m.cpu.set_input_line(0, 1);
  EXPECT_TRUE(m.memory.log.empty());
  m.cpu.set_input_line(0, 0);
  EXPECT_TRUE(m.memory.calls(hk::write32).empty());
  // The level word is cleared by hand so that the next rise has to write it again, which shows
  // that the fall re-armed the line.
  m.memory.put_word(table, 0);
  m.cpu.set_input_line(0, 1);
  EXPECT_EQ(m.memory.word(table), 1u << 10);
  EXPECT_EQ(acknowledged, 2);
  EXPECT_EQ(m.cpu.immediate_pending, 0u);
}

TEST(i960_interrupts, after_reset_only_level_31_is_taken_at_once) {
  machine m;
  m.set_handler(0xF8, 0x3000);
  m.cpu.icr = 0x000050F8;
  m.cpu.set_input_line(0, 1);
  m.cpu.set_input_line(1, 1);
  EXPECT_EQ(m.cpu.immediate_pending, 1u);
  EXPECT_EQ(m.cpu.immediate_vector, 0xF8);
  EXPECT_EQ(m.memory.word(table), 1u << 10);  // 0x50 posted
  // Entering the handler uses up the step with its cost of 9, so ip rests on the handler's first
  // instruction, not yet executed.
  EXPECT_EQ(m.step(), 9);
  EXPECT_EQ(m.cpu.ip, 0x3000u);
  EXPECT_EQ(m.cpu.priority(), 31u);
}

TEST(i960_interrupts, a_second_line_is_posted_while_one_immediate_interrupt_waits) {
  machine m;
  m.cpu.pc &= ~i960_cpu_device::pc_priority_mask;
  m.cpu.icr = 0xFF009260;
  m.cpu.set_input_line(0, 1);
  m.cpu.set_input_line(1, 1);
  EXPECT_EQ(m.cpu.immediate_vector, 0x60);
  EXPECT_EQ(m.cpu.immediate_level, 12);
  EXPECT_EQ(m.memory.word(table), 1u << 18);
  // Vector 0x92 is 146, so its bit is 146 - 128 = 18 of vector word 4. That it equals the level
  // number is a coincidence.
  EXPECT_EQ(m.memory.word(table + 4 + 4 * 4), 1u << 18);
}

TEST(i960_interrupts, entry_builds_the_handler_frame_and_record_from_the_interrupt_stack) {
  machine m;
  // An unaligned interrupt stack shows the arithmetic: 0x1234 rounds up to 0x1240, and 64 bytes
  // more are left for the record, which puts the frame at 0x1280.
  m.memory.put_word(machine::prcb_address + 24, 0x1234);
  m.set_handler(0x60, 0x3000);
  m.cpu.pc = 0x00000000;
  m.cpu.ac = 0x40000003;
  m.cpu.ip = 0x1100;
  m.cpu.take_interrupt(0x60, 12);
  EXPECT_EQ(m.cpu.regs[fp], 0x1280u);
  EXPECT_EQ(m.cpu.regs[sp], 0x12C0u);
  EXPECT_EQ(m.cpu.regs[pfp] & 7, 7u);
  EXPECT_EQ(m.cpu.regs[rip], 0x1100u);
  // The record sits just below the frame: the old PC at fp - 16, the old AC at fp - 12, and the
  // vector number less 8 at fp - 8, so 0x60 is stored as 0x58.
  EXPECT_EQ(m.memory.word(0x1270), 0u);
  EXPECT_EQ(m.memory.word(0x1274), 0x40000003u);
  EXPECT_EQ(m.memory.word(0x1278), 0x58u);
  // PC was 0 before, so each bit here comes from the entry: 0xC from bit 16 up is level 12, and
  // 0x2002 marks the new state.
  EXPECT_EQ(m.cpu.pc, 0x000C2002u);
  EXPECT_EQ(m.cpu.ip, 0x3000u);

  // Nested: on the current sp.
  m.set_handler(0x70, 0x3100);
  // PC now shows an interrupt in progress, so the stack continues from the current sp instead of
  // starting again at the pointer in the prcb. A restart there would overwrite the first handler's
  // frame.
  m.cpu.take_interrupt(0x70, 14);
  EXPECT_EQ(m.cpu.regs[fp], 0x1300u);  // 0x12C0 + 64
  EXPECT_EQ(m.memory.word(0x12F0), 0x000C2002u);

  // A return of type 7 restores PC and AC from the record and the priority drops back.
  m.memory.put_word(0x3100, ctrl(0x0A, 0));
  // AC is cleared so that its old value can come back from the record and from nowhere else.
  m.cpu.ac = 0;
  EXPECT_EQ(m.step(), 7);
  EXPECT_EQ(m.cpu.pc, 0x000C2002u);
  EXPECT_EQ(m.cpu.ac, 0x40000003u);
  // The first handler had not executed anything when the second interrupt arrived, so the return
  // lands on its first instruction.
  EXPECT_EQ(m.cpu.ip, 0x3000u);
  EXPECT_EQ(m.cpu.regs[fp], 0x1280u);
}

TEST(i960_interrupts, the_scan_takes_the_highest_allowed_level_and_its_highest_vector_first) {
  machine m;
  m.set_handler(0x4A, 0x3000);
  m.set_handler(0x4D, 0x3100);
  m.memory.put_word(table, 1u << 9 | 1u << 5);
  m.memory.put_word(table + 4 + 2 * 4, 1u << 10 | 1u << 13);  // 0x4A, 0x4D
  m.memory.put_word(table + 4 + 1 * 4, 1u << 8);             // 0x28 (level 5)
  m.memory.put_word(0x3100, ctrl(0x0A, 0));
  m.memory.put_word(0x3000, ctrl(0x0A, 0));

  // modpc to priority 7 from 31 runs the scan: level 9 only, 0x4D first, its level bit kept.
  m.cpu.regs[g(1)] = i960_cpu_device::pc_priority_mask;
  // g2 is both source and destination of modpc: it supplies the new bits that the mask in g1
  // selects, and receives the old PC.
  m.cpu.regs[g(2)] = 7u << 16;
  // The total is 10 for modpc and 9 for the entry that its scan starts. Of the posted levels, 9 is
  // above the new priority 7 and 5 is not.
  EXPECT_EQ(m.run_words({reg(0x655, g(2), 0, g(1))}), 10 + 9);
  EXPECT_EQ(m.cpu.regs[g(2)], 0x001F2002u);  // the old PC
  EXPECT_EQ(m.cpu.ip, 0x3100u);
  EXPECT_EQ(m.memory.word(table), 1u << 9 | 1u << 5);
  // The bit of 0x4D is gone, while 0x4A, bit 10 of the same word, is still posted. That remaining
  // vector is why the level bit stays set above.
  EXPECT_EQ(m.memory.word(table + 12), 1u << 10);
  EXPECT_EQ(m.cpu.priority(), 9u);

  // Its return scans again and takes 0x4A, clearing level 9; level 5 stays posted.
  EXPECT_EQ(m.step(), 7 + 9);
  EXPECT_EQ(m.cpu.ip, 0x3000u);
  EXPECT_EQ(m.memory.word(table), 1u << 5);
  EXPECT_EQ(m.memory.word(table + 12), 0u);
}

TEST(i960_interrupts, a_pending_level_without_a_vector_is_reported_and_cleared) {
  machine m;
  m.cpu.pc = 0;
  // The level bit is set but no vector bit under it. Clearing the level matters as much as the
  // report: left set, each later scan would find it again.
  m.memory.put_word(table, 1u << 20);
  CaptureStderr();
  m.cpu.check_pending_interrupts();
  EXPECT_EQ(GetCapturedStderr(), "i960: ERROR! no vector found for pending level 20\n");
  EXPECT_EQ(m.memory.word(table), 0u);
  EXPECT_EQ(m.cpu.ip, machine::code);
}

TEST(i960_interrupts, iac_messages_through_synmovq) {
  machine m;
  // Writing four words to this address sends a message to the core itself instead of storing them.
  // The top byte of the first word selects the action.
  m.cpu.regs[g(0)] = i960_cpu_device::iac_address;
  m.cpu.regs[g(1)] = 0x800;

  // Type 0x93 restarts the core with the table address, the prcb and the ip taken from the three
  // remaining words.
  m.memory.put_words(0x800, {0x93000000, 0x111, 0x222, 0x2000});
  EXPECT_EQ(m.run_words({reg(0x602, 0, g(0), g(1))}), 12);
  EXPECT_EQ(m.cpu.sat, 0x111u);
  EXPECT_EQ(m.cpu.prcb, 0x222u);
  EXPECT_EQ(m.cpu.ip, 0x2000u);
  EXPECT_EQ(m.cpu.ac & 7, 2u);

  // Type 0x80 stores the current sat and prcb at the address in the second word. The expected
  // values are the ones the previous message loaded, so the two must run in this order.
  m.memory.put_words(0x800, {0x80000000, 0x900, 0, 0});
  m.run_words({reg(0x602, 0, g(0), g(1))});
  EXPECT_EQ(m.memory.word(0x900), 0x111u);
  EXPECT_EQ(m.memory.word(0x904), 0x222u);

  // Type 0x89 is reported and execution goes on, whereas an unknown type is fatal with the same
  // four words in its message.
  m.memory.put_words(0x800, {0x89000000, 1, 2, 3});
  CaptureStderr();
  m.run_words({reg(0x602, 0, g(0), g(1))});
  EXPECT_EQ(GetCapturedStderr(), "I960: 1000: IAC 89000000 00000001 00000002 00000003 "
                                 "(invalidate internal instruction cache)\n");

  m.memory.put_words(0x800, {0x12345678, 1, 2, 3});
  EXPECT_EQ(fatal_message([&] { m.run_words({reg(0x602, 0, g(0), g(1))}); }),
            "I960: 1000: IAC 12345678 00000001 00000002 00000003\n");
}

TEST(i960_interrupts, guest_triggered_reports_stop_after_16_of_a_kind) {
  machine m;
  // A zero vector byte puts the line in IAC mode, which is reported and not served.
  m.cpu.icr = 0;
  CaptureStderr();
  // The loop makes ten rises and ten falls, and the count of 20 below shows that both are counted.
  // Sixteen are printed.
  for (int i = 0; i < 20; ++i) m.cpu.set_input_line(0, i % 2 == 0 ? 1 : 0);
  const std::string text = GetCapturedStderr();
  const std::string line = "i960: interrupt line 0 in IAC mode, unsupported!\n";
  size_t count = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
  EXPECT_EQ(count, 16u);
  // The length check rules out any other text, such as a closing notice when the limit is reached.
  EXPECT_EQ(text.size(), 16 * line.size());
  EXPECT_EQ(m.cpu.reports_seen(i960_report::line_without_vector), 20u);

  CaptureStderr();
  m.cpu.set_input_line(4, 1);
  EXPECT_EQ(GetCapturedStderr(), "");  // same kind, already at its limit
}

TEST(i960_interrupts, the_trace_switch_prints_numbered_entries_up_to_its_process_limit) {
  machine m;
  m.set_handler(0xF8, 0x3000);
  m.cpu.icr = 0xFF0000F8;
  setenv("I960_IRQ_TRACE", "1", 1);
  CaptureStderr();
  m.cpu.ip = 0x1000;
  m.cpu.take_interrupt(0xF8, 31);
  std::string first = GetCapturedStderr();
  // The vector is printed in decimal (0xF8 is 248). n=1 holds because the counter belongs to the
  // process and no earlier test switches the trace on.
  EXPECT_EQ(first, "I960 IRQ vector=248 lvl=31 ip=00001000 icr=ff0000f8 n=1\n");
  CaptureStderr();
  // These nested entries bring the total to 301, well past the limit. Each one moves the stack up
  // 128 bytes, so the last frames pass 64 KiB, where test_memory wraps.
  for (uint32_t i = 0; i < 300; ++i) m.cpu.take_interrupt(0xF8, 31);
  const std::string rest = GetCapturedStderr();
  // The environment outlives the test, so the switch is removed before the checks, and later tests
  // do not print traces.
  unsetenv("I960_IRQ_TRACE");
  EXPECT_NE(rest.find("n=256\n"), std::string::npos);
  EXPECT_EQ(rest.find("n=257"), std::string::npos);
}

}  // namespace
}  // namespace i960_test
