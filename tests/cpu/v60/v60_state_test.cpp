// Start and reset values, the run budget, the unhandled-opcode errors, interrupt entry and the PSW's
// stack banking, and the state entries.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/cpu/v60/v60_harness.h"

namespace {

using namespace v60_test;

// Checks the core's own state rather than single instructions: start and reset values, cycle
// accounting, fatal errors, interrupt entry, stack banking and the state entries. The tests read
// and write the device's members directly, and these constants index its registers array.
// interrupt_rig adds a vector table and handlers to the shared rig; a test sets the enable bit,
// raises a line and then reads PC, SP and the pushed frame. The flags live apart from the PSW
// word, so the two agree only after a compose or an import.
constexpr uint32_t isp = 36, l0sp = 37, l2sp = 39, sbr = 41, sycw = 43, tkcw = 44, pir = 45, psw2 = 51;

TEST(v60_device, start_values_and_what_the_device_reports) {
  v60_device v60;
  v70_device v70;
  for (v60_device* cpu : {&v60, static_cast<v60_device*>(&v70)}) {
    // Filling with a nonzero pattern makes the later zero checks prove that start() writes those
    // registers. The fill also overwrites PIR, which is why the next line puts it back.
    cpu->registers.fill(0xA5A5A5A5);
    cpu->registers[pir] = cpu == &v60 ? 0x6000 : 0x7000;
    cpu->flag_z = cpu->flag_cy = 1;
    cpu->start();
    EXPECT_EQ(cpu->pc(), 0xFFFFFFF0u);
    EXPECT_EQ(cpu->psw(), 0x10000000u);
    EXPECT_EQ(cpu->registers[sbr], 0u);
    EXPECT_EQ(cpu->registers[sycw], 0x70u);
    EXPECT_EQ(cpu->registers[tkcw], 0xE000u);
    EXPECT_EQ(cpu->registers[psw2], 0xF002u);
    EXPECT_EQ(cpu->registers[pir], cpu == &v60 ? 0x6000u : 0x7000u);
    for (int i : {0, 28, 29, 30, 31, 34, 35, 36, 40, 42, 52, 67}) EXPECT_EQ(cpu->registers[i], 0u) << i;
    EXPECT_EQ(cpu->flag_z | cpu->flag_s | cpu->flag_ov | cpu->flag_cy, 0);

    const address_space_list spaces = cpu->address_spaces();
    ASSERT_EQ(spaces.size(), 2u);
    EXPECT_EQ(spaces[0].first, 0);
    EXPECT_EQ(spaces[0].second->data_width, cpu == &v60 ? 16 : 32);
    EXPECT_EQ(spaces[1].first, 1);
    EXPECT_EQ(spaces[1].second->data_width, 16);
    EXPECT_EQ(cpu->min_cycles(), 1);
    EXPECT_EQ(cpu->max_cycles(), 1);
    EXPECT_TRUE(cpu->input_edge_triggered(-1));
    EXPECT_FALSE(cpu->input_edge_triggered(0));
    EXPECT_FALSE(cpu->input_edge_triggered(1));
    EXPECT_EQ(cpu->create_disassembler(), nullptr);
  }
  // The two-argument constructor takes the program width and PIR.
  v60_device custom(32, 0x1234);
  // No start() has run on this device, so the value can only come from the constructor.
  EXPECT_EQ(custom.registers[pir], 0x1234u);
  EXPECT_EQ(custom.address_spaces()[0].second->data_width, 32);
}

TEST(v60_device, reset_restores_the_control_registers_and_keeps_the_rest) {
  v60_rig rig;
  rig.cpu.sp() = 0x1234;
  rig.cpu.registers[5] = 55;
  rig.cpu.registers[sbr] = 0x5000;
  // IS is clear and EL is 3 here, so a reset that went through the stack exchange would replace
  // SP. The 0x1234 expected afterwards shows that reset sets the PSW without banking.
  rig.cpu.psw() = 0x03000000;
  rig.cpu.flag_s = 1;
  // Bit 18 of the PSW is clear, so the line is only recorded; the record has to outlive the reset.
  rig.cpu.set_input_line(0, 1);
  rig.cpu.reset();
  EXPECT_EQ(rig.cpu.pc(), 0xFFFFFFF0u);
  EXPECT_EQ(rig.cpu.psw(), 0x10000000u);
  EXPECT_EQ(rig.cpu.registers[sbr], 0u);
  EXPECT_EQ(rig.cpu.flag_s, 0);
  EXPECT_EQ(rig.cpu.sp(), 0x1234u);
  EXPECT_EQ(rig.cpu.registers[5], 55u);
  EXPECT_EQ(rig.cpu.irq_line_state, 1);
}

TEST(v60_device, run_charges_8_cycles_before_each_instruction) {
  struct run_case {
    int32_t cycles;
    int32_t used;
    uint32_t instructions;
  };
  const std::vector<uint8_t> mov = two(0x2D, reg(1), rf(2));  // mov.w r1, r2: 3 bytes
  // A budget is checked before each instruction and may be overrun: with 9 cycles, the first
  // instruction leaves 1, which is still enough to start a second, so 16 are used and cycles_left
  // ends at -7. Zero and negative budgets run nothing and leave cycles_left at 0.
  for (const run_case& c : {run_case{0, 0, 0}, run_case{-5, 0, 0}, run_case{1, 8, 1}, run_case{8, 8, 1},
                            run_case{9, 16, 2}, run_case{24, 24, 3}}) {
    v60_rig rig;
    for (int i = 0; i < 4; ++i) rig.bus.load(0x1000 + 3 * i, mov);
    rig.bus.log.clear();
    EXPECT_EQ(rig.cpu.run(c.cycles), c.used) << c.cycles;
    EXPECT_EQ(rig.cpu.pc(), 0x1000 + 3 * c.instructions) << c.cycles;
    EXPECT_EQ(rig.cpu.cycles_left, c.cycles > 0 ? c.cycles - c.used : 0) << c.cycles;
    if (c.instructions) {
      // previous_pc holds the address of the last instruction executed, so after three it is
      // 0x1006 while PC is 0x1009.
      EXPECT_EQ(rig.cpu.previous_pc, 0x1000 + 3 * (c.instructions - 1)) << c.cycles;
    } else {
      EXPECT_TRUE(rig.bus.log.empty()) << c.cycles;
    }
  }
}

TEST(v60_device, opcodes_without_an_instruction_stop_with_pc_on_the_instruction) {
  const int unhandled[] = {0x03, 0x04, 0x05, 0x06, 0x07, 0x0E, 0x0F, 0x11, 0x14, 0x15, 0x16, 0x17, 0x18, 0x1A,
                           0x1E, 0x1F, 0x26, 0x27, 0x28, 0x2A, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35,
                           0x36, 0x37, 0x3E, 0x46, 0x4C, 0x56, 0x57, 0x5E, 0x6B, 0x7B, 0x8E, 0x8F, 0x9E, 0x9F,
                           0xAE, 0xAF, 0xBE, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xCE, 0xCF};
  // Guards the list against an entry lost or added by accident.
  ASSERT_EQ(std::size(unhandled), 54u);
  for (int opcode : unhandled) {
    v60_rig rig;
    rig.code({static_cast<uint8_t>(opcode), 0x12});
    char expected[64];
    // The second byte is printed ahead of the opcode, as in a little-endian 16-bit word: bytes 03
    // 12 give 1203.
    std::snprintf(expected, sizeof expected, "Unhandled OpCode found : 12%02x at 00001000\n", opcode);
    EXPECT_EQ(fatal_text(rig), expected);
    EXPECT_EQ(rig.cpu.pc(), 0x1000u);
  }
  v60_rig rig;
  rig.code({0x06, 0x12});
  EXPECT_EQ(fatal_text(rig), "Unhandled OpCode found : 1206 at 00001000\n");
  // "%02x" is a minimum width only: a zero second byte prints the opcode alone.
  rig.code({0x6B, 0x00});
  // The rig can be reused because the failed instruction left PC at 0x1000, where code() places
  // the next bytes.
  EXPECT_EQ(fatal_text(rig), "Unhandled OpCode found : 6b at 00001000\n");
}

TEST(v60_device, group_slots_not_built_stop_with_the_groups_message) {
  struct group_case {
    uint8_t opcode;
    const char* message;
  };
  for (const group_case& c : {group_case{0x58, "Unhandled 58 opcode at PC: /001000\n"},
                              group_case{0x59, "Unhandled 59 opcode at PC: /001000\n"},
                              group_case{0x5A, "Unhandled 5A opcode at PC: /001000\n"},
                              group_case{0x5B, "Unhandled 5B opcode at PC: /001000\n"},
                              group_case{0x5C, "Unhandled 5C opcode at 00001000\n"},
                              group_case{0x5D, "Unhandled 5D opcode at PC: /001000\n"},
                              group_case{0x5F, "Unhandled 5F opcode at 00001000\n"}}) {
    v60_rig rig;
    rig.code({c.opcode, 0x5F});
    EXPECT_EQ(fatal_text(rig), c.message) << std::hex << int(c.opcode);
    EXPECT_EQ(rig.cpu.pc(), 0x1000u);
    // 5C and 5F leave their second byte in format_byte, the other groups in group_byte, so the
    // check has to pick the right field.
    const bool keeps_format = c.opcode == 0x5C || c.opcode == 0x5F;
    EXPECT_EQ(keeps_format ? rig.cpu.format_byte : rig.cpu.group_byte, 0x5F);
  }
}

// A stack, an interrupt table at SBR 0 and handlers that are all mov.w r1, r2.
struct interrupt_rig : v60_rig {
  interrupt_rig() {
    // The main program is at 0x1000 and the handlers are at the other three bases. Each
    // instruction is 3 bytes long, so the distance of PC from a base tells how many have run
    // there.
    for (uint32_t base : {0x1000u, 0x3000u, 0x4000u, 0x4300u})
      for (int i = 0; i < 8; ++i) bus.load(base + 3 * i, two(0x2D, reg(1), rf(2)));
    // An entry lies at SBR plus four times the vector: 2 gives 0x008, 64 gives 0x100 and 67 gives
    // 0x10C.
    bus.put32(0x008, 0x3000);  // vector 2, NMI
    bus.put32(0x100, 0x4000);  // vector 64
    bus.put32(0x10C, 0x4300);  // vector 67
    cpu.registers[isp] = 0x9000;
    cpu.sp() = 0x9000;
    bus.log.clear();
  }
  // psw_state has to be filled first, since import_state takes the new PSW from it.
  void import_psw(uint32_t value) {
    cpu.psw_state = value;
    cpu.import_state(device_state_entry{v60_device::psw_entry});
  }
  // Starts from the PSW word as stored, so flags changed since it was last composed are
  // overwritten by the old bits in that word.
  void enable() { import_psw(cpu.psw() | v60_device::psw_interrupt_enable); }
};

TEST(v60_device, a_held_maskable_line_waits_for_the_enable_bit_and_is_taken_at_every_enabled_run) {
  interrupt_rig rig;
  rig.cpu.set_input_line(0, 1);
  EXPECT_EQ(rig.cpu.pc(), 0x1000u);
  EXPECT_EQ(rig.cpu.run(8), 8);
  EXPECT_EQ(rig.cpu.pc(), 0x1003u);  // disabled after reset: nothing taken

  rig.enable();
  EXPECT_EQ(rig.cpu.pc(), 0x1003u);  // the import itself enters nothing
  rig.cpu.run(1);
  // Entered before the run's first instruction, which was the handler's first.
  EXPECT_EQ(rig.cpu.pc(), 0x4003u);
  // The frame is 8 bytes, with the return PC at SP and the old PSW above it. That PSW still has
  // bit 18 set, although entry clears it in the live one.
  EXPECT_EQ(rig.cpu.sp(), 0x9000u - 8);
  EXPECT_EQ(rig.bus.get32(0x9000 - 8), 0x1003u);
  EXPECT_EQ(rig.bus.get32(0x9000 - 4), 0x10040000u);
  EXPECT_EQ(rig.cpu.psw() & v60_device::psw_interrupt_enable, 0u);
  EXPECT_EQ(rig.cpu.irq_line_state, 1);

  rig.cpu.run(8);  // the handler keeps bit 18 clear: nothing more
  EXPECT_EQ(rig.cpu.pc(), 0x4006u);
  rig.enable();
  rig.cpu.run(8);
  EXPECT_EQ(rig.cpu.pc(), 0x4003u);  // the held line was taken again
  // The second entry interrupted the handler itself, so its frame returns to 0x4006 and not to the
  // main program.
  EXPECT_EQ(rig.bus.get32(rig.cpu.sp()), 0x4006u);
}

TEST(v60_device, a_maskable_line_in_any_other_state_is_taken_once) {
  interrupt_rig rig;
  rig.enable();
  rig.cpu.set_input_line(0, 2);  // enabled: entered at once, between runs
  EXPECT_EQ(rig.cpu.pc(), 0x4000u);
  // Entry uses up this request, whereas a line in state 1 stays recorded.
  EXPECT_EQ(rig.cpu.irq_line_state, 0);
  rig.enable();
  rig.cpu.run(8);
  EXPECT_EQ(rig.cpu.pc(), 0x4003u);
}

TEST(v60_device, the_acknowledge_hook_is_added_to_vector_64) {
  interrupt_rig rig;
  int acknowledged = 0;
  rig.cpu.irq_acknowledge = [&] {
    ++acknowledged;
    return 3;
  };
  // 0x0FFF masks to 0, so the table is still found at address 0. The hook's 3 then makes the
  // vector 67 and selects the handler at 0x4300.
  rig.cpu.registers[sbr] = 0x0FFF;  // only bits 12 and up select the table
  rig.enable();
  rig.cpu.set_input_line(5, 1);
  EXPECT_EQ(rig.cpu.pc(), 0x4300u);
  EXPECT_EQ(acknowledged, 1);
}

TEST(v60_device, interrupt_entry_banks_the_stack_pointer_and_builds_the_frame) {
  interrupt_rig rig;
  rig.cpu.registers[isp] = 0x9000;
  rig.cpu.sp() = 0x7000;
  // Assigning through psw() changes the word without any stack exchange, so SP keeps the 0x7000
  // set just before. The exchange happens at entry, which saves SP into L2SP because EL is 2.
  rig.cpu.psw() = 0x2A060000;  // EL 2, IS clear, enabled, bits 17, 27, 29
  rig.cpu.flag_z = rig.cpu.flag_cy = 1;
  rig.cpu.set_input_line(0, 1);
  EXPECT_EQ(rig.cpu.registers[l2sp], 0x7000u);
  EXPECT_EQ(rig.cpu.sp(), 0x9000u - 8);
  EXPECT_EQ(rig.bus.get32(0x9000 - 4), 0x2A060009u);  // the PSW before entry, flags composed
  EXPECT_EQ(rig.bus.get32(0x9000 - 8), 0x1000u);      // return PC at SP
  EXPECT_EQ(rig.cpu.psw(), 0x90000009u);              // EL 0, IS and bit 31 set, 16-18, 27, 29 clear
  EXPECT_EQ(rig.cpu.flag_z, 1);
  EXPECT_EQ(rig.cpu.flag_cy, 1);
  EXPECT_EQ(rig.cpu.pc(), 0x4000u);

  // Already on the interrupt stack: SP stays, ISP is not written.
  rig.cpu.registers[isp] = 0x1111;
  rig.cpu.set_input_line(-1, 1);
  EXPECT_EQ(rig.cpu.sp(), 0x9000u - 16);
  EXPECT_EQ(rig.cpu.registers[isp], 0x1111u);
  EXPECT_EQ(rig.bus.get32(rig.cpu.sp()), 0x4000u);
  EXPECT_EQ(rig.cpu.pc(), 0x3000u);
}

// With no hooks attached the pushed frame goes nowhere and the vector reads as all ones, which
// becomes the new PC. SP still moves down by 8.
TEST(v60_device, without_hooks_the_entry_drops_the_frame_and_jumps_to_all_ones) {
  v60_device cpu;
  cpu.start();
  cpu.pc() = 0x1000;
  cpu.sp() = 0x9000;
  cpu.take_interrupt(64);
  EXPECT_EQ(cpu.sp(), 0x9000u - 8);
  EXPECT_EQ(cpu.pc(), 0xFFFFFFFFu);
}

TEST(v60_device, nmi_is_taken_on_the_rising_edge_only_whatever_the_enable_bit) {
  interrupt_rig rig;
  rig.cpu.set_input_line(-1, 1);
  EXPECT_EQ(rig.cpu.pc(), 0x3000u);
  // Moves PC off the handler's first instruction, so that an unwanted second entry would be
  // visible as a return to 0x3000.
  rig.cpu.run(8);
  rig.cpu.set_input_line(-1, 1);  // still high: nothing
  EXPECT_EQ(rig.cpu.pc(), 0x3003u);
  rig.cpu.set_input_line(-1, 2);  // not a state the NMI knows: nothing
  EXPECT_EQ(rig.cpu.pc(), 0x3003u);
  // Only a drop to 0 arms the edge again; the next rise pushes a new frame.
  rig.cpu.set_input_line(-1, 0);
  rig.cpu.set_input_line(-1, 1);
  EXPECT_EQ(rig.cpu.pc(), 0x3000u);
  EXPECT_EQ(rig.bus.get32(rig.cpu.sp()), 0x3003u);
  EXPECT_EQ(rig.cpu.irq_line_state, 0);
}

TEST(v60_device, write_psw_moves_the_stack_pointer_only_when_the_stack_changes) {
  struct psw_case {
    const char* name;
    uint32_t from, to;
    uint32_t sp_after, isp_after, l0sp_after, l2sp_after, l3sp_after;
  };
  // Before each: SP 0x5000, ISP 0x9000, L0SP 0x1000, L2SP 0x7000, L3SP 0x6000.
  const psw_case cases[] = {
      {"IS set to clear at EL 2", 0x10000000, 0x02000000, 0x7000, 0x5000, 0x1000, 0x7000, 0x6000},
      {"IS clear to set from EL 3", 0x03000000, 0x10000000, 0x9000, 0x9000, 0x1000, 0x7000, 0x5000},
      {"EL change under IS", 0x10000000, 0x13000000, 0x5000, 0x9000, 0x1000, 0x7000, 0x6000},
      {"EL 0 to EL 3, IS clear", 0x00000000, 0x03000000, 0x6000, 0x9000, 0x5000, 0x7000, 0x6000},
      {"same stack, other bits", 0x02000000, 0x02040005, 0x5000, 0x9000, 0x1000, 0x7000, 0x6000},
  };
  for (const psw_case& c : cases) {
    v60_device cpu;
    cpu.start();
    // Sets the starting PSW directly, before SP and the banked registers, so that only the
    // write_psw call below can exchange stacks. In the first case it saves SP 0x5000 into ISP and
    // loads 0x7000 from L2SP.
    cpu.psw() = c.from;
    cpu.sp() = 0x5000;
    cpu.registers[isp] = 0x9000;
    cpu.registers[l0sp] = 0x1000;
    cpu.registers[l2sp] = 0x7000;
    cpu.registers[l2sp + 1] = 0x6000;
    cpu.write_psw(c.to);
    EXPECT_EQ(cpu.psw(), c.to) << c.name;
    EXPECT_EQ(cpu.sp(), c.sp_after) << c.name;
    EXPECT_EQ(cpu.registers[isp], c.isp_after) << c.name;
    EXPECT_EQ(cpu.registers[l0sp], c.l0sp_after) << c.name;
    EXPECT_EQ(cpu.registers[l2sp], c.l2sp_after) << c.name;
    EXPECT_EQ(cpu.registers[l2sp + 1], c.l3sp_after) << c.name;
    EXPECT_EQ(cpu.flag_z != 0, (c.to & 1) != 0) << c.name;
    EXPECT_EQ(cpu.flag_ov != 0, (c.to & 4) != 0) << c.name;
    // None of the target values has bit 1 or bit 3 set, so S and CY must come out clear.
    EXPECT_EQ(cpu.flag_s | cpu.flag_cy, 0) << c.name;
  }
}

TEST(v60_device, state_entries_exchange_the_psw_and_print_the_composed_flags) {
  v60_device cpu;
  cpu.start();
  cpu.flag_z = 1;
  cpu.flag_ov = 1;
  std::string text = "....";
  cpu.state_text(device_state_entry{v60_device::flags_entry}, text);
  EXPECT_EQ(text, "....");  // the PSW word is stale until composed
  EXPECT_EQ(cpu.compose_psw(), 0x10000005u);
  cpu.state_text(device_state_entry{v60_device::flags_entry}, text);
  EXPECT_EQ(text, "Z.O.");
  cpu.flag_s = cpu.flag_cy = 7;  // any nonzero byte counts as set
  cpu.flag_z = cpu.flag_ov = 0;
  cpu.export_state(device_state_entry{v60_device::psw_entry});
  // Exporting composes the PSW first: S adds 2 and CY adds 8 to 0x10000000, whatever nonzero value
  // the flag bytes hold.
  EXPECT_EQ(cpu.psw_state, 0x1000000Au);
  cpu.state_text(device_state_entry{v60_device::flags_entry}, text);
  EXPECT_EQ(text, ".S.C");

  // Other ids are ignored by all three.
  cpu.psw_state = 0;
  cpu.import_state(device_state_entry{33});
  cpu.export_state(device_state_entry{33});
  text = "kept";
  cpu.state_text(device_state_entry{34}, text);
  EXPECT_EQ(cpu.psw_state, 0u);
  EXPECT_EQ(cpu.psw(), 0x1000000Au);
  EXPECT_EQ(text, "kept");

  // The low bits 3 must be unpacked into the separate flag bytes as Z and S, and the O and C flags
  // must end up clear.
  cpu.psw_state = 0x10000003;
  cpu.import_state(device_state_entry{v60_device::psw_entry});
  EXPECT_EQ(cpu.psw(), 0x10000003u);
  EXPECT_TRUE(cpu.flag_z && cpu.flag_s && !cpu.flag_ov && !cpu.flag_cy);
}

}  // namespace
