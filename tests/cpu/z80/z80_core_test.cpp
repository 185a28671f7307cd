// Hand-assembled programs for what single-instruction vectors cannot show: the tick frame,
// interrupts, NMI, HALT, WAIT, prefix chains and the undocumented corners.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/cpu/z80/z80_harness.h"

namespace {

// Runs short machine-code programs on z80_core through the harness loop and checks tick counts,
// bus requests, registers and stacked return addresses. A test sets registers and RAM, then
// usually calls begin(), which puts out the first opcode fetch, so that a following
// run_instruction() measures from one boundary to the next. RAM written after begin() comes too
// late for the opcode already fetched. Line levels set on the harness reach the core on its next
// tick. request_pins strips address, data and status bits so that a bus request can be compared
// exactly.
constexpr uint64_t request_pins = z80_m1 | z80_mreq | z80_iorq | z80_rd | z80_wr | z80_rfsh;

uint8_t hi(uint16_t v) { return static_cast<uint8_t>(v >> 8); }
uint8_t lo(uint16_t v) { return static_cast<uint8_t>(v); }

// A harness whose first tick (the boundary that fetches at PC) has already run.
struct started : z80_harness {
  // The base constructor has already run init, so set_pc only moves the start address; no tick has
  // run yet and the test can still load its program.
  explicit started(uint16_t pc = 0) {
    pins = z80_core::set_pc(cpu, pc);
  }
  void begin() { run_instruction(); }
};

TEST(z80_core, init_state_and_first_fetch) {
  z80_core cpu;
  // The 0xA5 fill makes the checks below prove that init writes these fields itself instead of
  // relying on zeroed storage.
  std::memset(&cpu, 0xA5, sizeof cpu);
  EXPECT_EQ(z80_core::init(cpu), 0u);
  for (uint16_t pair : {cpu.af, cpu.bc, cpu.de, cpu.hl, cpu.ix, cpu.iy, cpu.wz, cpu.sp, cpu.af_alt, cpu.bc_alt,
                        cpu.de_alt, cpu.hl_alt})
    EXPECT_EQ(pair, 0xFFFF);
  EXPECT_EQ(cpu.pc, 0);
  EXPECT_EQ(cpu.ir, 0);
  EXPECT_EQ(cpu.im, 0);
  EXPECT_FALSE(cpu.iff1);
  EXPECT_FALSE(cpu.iff2);
  EXPECT_EQ(cpu.step, 0);
  EXPECT_EQ(cpu.pending_interrupts, 0u);
  // A fresh core is at a boundary, so the very first tick requests the opcode at 0 and has already
  // moved pc on to 1.
  const uint64_t pins = z80_core::tick(cpu, 0);
  EXPECT_EQ(pins & request_pins, z80_m1 | z80_mreq | z80_rd);
  EXPECT_EQ(z80_get_address(pins), 0x0000);
  EXPECT_EQ(cpu.pc, 1);
  EXPECT_TRUE(z80_core::at_instruction_start(cpu));

  z80_core copy = cpu;
  EXPECT_EQ(z80_core::reset(copy), 0u);
  EXPECT_EQ(copy.pc, 0);
  EXPECT_EQ(copy.last_pins, 0u);
}

// T-states of whole instructions, boundary to boundary.
TEST(z80_core, instruction_timing) {
  struct timing_case {
    const char* name;
    std::vector<uint8_t> program;
    int ticks;
  };
  // Sums split a program into its instructions: JR NZ needs XOR A (4) first to set Z, then costs 7
  // untaken. LDIR starts with BC=2, so one pass repeats (21) and the second ends (16), which with
  // LD BC makes 47.
  const timing_case cases[] = {
      {"NOP", {0x00}, 4},
      {"LD BC,nn", {0x01, 0x34, 0x12}, 10},
      {"LD (IX+d),n", {0xDD, 0x36, 0x05, 0x77}, 19},
      {"LD H,(IX+d)", {0xDD, 0x66, 0x05}, 19},
      {"INC (IX+d)", {0xDD, 0x34, 0x05}, 23},
      {"RLC (IX+d)", {0xDD, 0xCB, 0x05, 0x06}, 23},
      {"BIT 0,(IX+d)", {0xDD, 0xCB, 0x05, 0x46}, 20},
      {"DD NOP", {0xDD, 0x00}, 8},
      {"undefined ED 00", {0xED, 0x00}, 8},
      {"LD (nn),HL long form", {0xED, 0x63, 0x00, 0x40}, 20},
      {"JR taken", {0x18, 0x00}, 12},
      {"JR NZ not taken (Z set)", {0xAF, 0x20, 0x00}, 4 + 7},
      {"DJNZ taken", {0x06, 0x02, 0x10, 0x00}, 7 + 13},
      {"DJNZ not taken", {0x06, 0x01, 0x10, 0x00}, 7 + 8},
      {"CALL Z taken", {0xAF, 0xCC, 0x00, 0x10}, 4 + 17},
      {"CALL NZ not taken", {0xAF, 0xC4, 0x00, 0x10}, 4 + 10},
      {"RET NZ not taken", {0xAF, 0xC0}, 4 + 5},
      {"LDIR once repeating, then ending", {0x01, 0x02, 0x00, 0xED, 0xB0}, 10 + 21 + 16},
      {"EX (SP),IX", {0xDD, 0xE3}, 23},
  };
  for (const auto& c : cases) {
    // A new harness per case keeps RAM and registers from leaking between cases. IX stays at
    // 0xFFFF from init, so IX+5 wraps to address 4, which is past the end of each indexed program
    // here.
    started h;
    std::copy(c.program.begin(), c.program.end(), h.ram.begin());
    h.cpu.sp = 0x8000;
    h.cpu.hl = 0x4000;
    h.cpu.de = 0x5000;
    h.begin();
    // The tick spent in begin() is left out and the next boundary tick is counted instead, so a
    // NOP gives ticks 2 to 5, which is 4.
    const long before = h.ticks;
    // Run up to the first fetch past the program (RAM beyond it is NOPs).
    for (int n = 0; n < 10 && z80_get_address(h.cpu.last_pins) < c.program.size(); ++n) h.run_instruction();
    EXPECT_EQ(h.ticks - before, c.ticks) << c.name;
  }
}

TEST(z80_core, ld_bc_nn_bus_ticks) {
  z80_harness h;
  h.load(0, {0x01, 0x34, 0x12});  // LD BC,0x1234
  std::vector<uint64_t> seen;
  // Ten ticks belong to the instruction and the eleventh is the next fetch. The opcode fetch takes
  // ticks 1 to 4, and the operand reads take 5 to 7 and 8 to 10, each making its request on its
  // middle tick.
  for (int i = 0; i < 11; ++i) seen.push_back(h.tick() & request_pins);
  for (int i = 0; i < 11; ++i) {
    const int tick = i + 1;
    if (tick == 1 || tick == 11) EXPECT_EQ(seen[i], z80_m1 | z80_mreq | z80_rd) << tick;
    else if (tick == 6 || tick == 9) EXPECT_EQ(seen[i], z80_mreq | z80_rd) << tick;
    else if (tick == 3) EXPECT_EQ(seen[i], z80_mreq | z80_rfsh) << tick;
    else EXPECT_EQ(seen[i], 0u) << tick;
  }
  EXPECT_EQ(h.cpu.bc, 0x1234);
}

TEST(z80_core, index_prefix_operands) {
  started h;
  h.cpu.ix = 0x1000;
  h.cpu.hl = 0x2233;
  h.load(0, {0xDD, 0x36, 0xFE, 0x5A,   // LD (IX-2),0x5A
             0xDD, 0x66, 0xFE,         // LD H,(IX-2): the real H
             0xDD, 0x26, 0x77});       // LD IXH,0x77
  h.begin();
  EXPECT_EQ(h.run_instruction(), 19);
  // The displacement is signed: 0xFE is -2, so 0x1000 - 2 gives 0x0FFE, and WZ keeps that address.
  EXPECT_EQ(h.ram[0x0FFE], 0x5A);
  EXPECT_EQ(h.cpu.wz, 0x0FFE);
  EXPECT_EQ(h.run_instruction(), 19);
  // With an (IX+d) operand the prefix does not turn H into IXH: 0x2233 becomes 0x5A33 and IX is
  // untouched. The next instruction has no memory operand, so there the same prefix does select
  // IXH.
  EXPECT_EQ(h.cpu.hl, 0x5A33);
  EXPECT_EQ(h.cpu.ix, 0x1000);
  EXPECT_EQ(h.run_instruction(), 11);
  EXPECT_EQ(h.cpu.ix, 0x7700);
  EXPECT_EQ(h.cpu.hl, 0x5A33);
}

TEST(z80_core, mode1_acknowledge_sequence) {
  started h(0x1234);
  h.cpu.im = 1;
  h.cpu.iff1 = h.cpu.iff2 = true;
  h.cpu.sp = 0x8000;
  // INT is high from the fetch tick on, yet the NOP still runs to its end before it is taken.
  h.int_line = true;
  h.begin();
  h.run(3);  // rest of the NOP; the next tick is the boundary that takes INT
  std::vector<uint64_t> seen;
  for (int i = 0; i < 13; ++i) seen.push_back(h.tick() & request_pins);
  // The boundary that accepts INT makes no bus request; the acknowledge, M1 with IORQ, follows two
  // ticks later.
  EXPECT_EQ(seen[0], 0u);
  EXPECT_EQ(seen[2], z80_m1 | z80_iorq);
  EXPECT_EQ(h.acknowledges, 1);
  EXPECT_FALSE(h.cpu.iff1);
  EXPECT_FALSE(h.cpu.iff2);
  // The NOP at 0x1234 has finished, so the return address is 0x1235, pushed high byte first at
  // 0x7FFF and then low byte at 0x7FFE.
  EXPECT_EQ(h.ram[0x7FFF], 0x12);
  EXPECT_EQ(h.ram[0x7FFE], 0x35);
  EXPECT_EQ(h.cpu.sp, 0x7FFE);
  EXPECT_EQ(h.cpu.pc, 0x0038);
  EXPECT_EQ(h.cpu.wz, 0x0038);
  EXPECT_EQ(h.tick() & request_pins, z80_m1 | z80_mreq | z80_rd);
  EXPECT_EQ(z80_get_address(h.cpu.last_pins), 0x0038);
}

// NOP, then the interrupt: ticks from the NOP's fetch to the handler's first fetch.
TEST(z80_core, interrupt_sequences) {
  struct interrupt_case {
    const char* name;
    int mode;
    bool nmi;
    uint8_t acknowledge;
    int ticks;
    uint16_t handler;
  };
  const interrupt_case cases[] = {
      {"mode 0 RST 38h", 0, false, 0xFF, 4 + 13, 0x0038},
      {"mode 1", 1, false, 0x00, 4 + 13, 0x0038},
      {"mode 2, odd vector byte", 2, false, 0xFF, 4 + 19, 0x5634},
      {"NMI (its dummy fetch counts as an instruction start)", 1, true, 0x00, 11, 0x0066},
  };
  for (const auto& c : cases) {
    started h(0x0200);
    h.cpu.im = static_cast<uint8_t>(c.mode);
    h.cpu.iff1 = h.cpu.iff2 = true;
    h.cpu.sp = 0x8000;
    h.cpu.ir = 0x1200;
    // In mode 2, I = 0x12 and the bus byte 0xFF form the table address 0x12FF. Bit 0 is not
    // cleared, so the handler address is read from 0x12FF and 0x1300, giving 0x5634.
    h.load(0x12FF, {0x34, 0x56});
    h.acknowledge_byte = c.acknowledge;
    h.begin();
    (c.nmi ? h.nmi_line : h.int_line) = true;
    // An INT acknowledge is no instruction start, so one run_instruction() spans the NOP and the
    // whole sequence. The NMI's dummy fetch is one, so the NOP's 4 ticks must be run off
    // separately first.
    if (c.nmi) {
      EXPECT_EQ(h.run_instruction(), 4);
    }
    EXPECT_EQ(h.run_instruction(), c.ticks) << c.name;
    EXPECT_EQ(z80_get_address(h.cpu.last_pins), c.handler) << c.name;
    EXPECT_EQ(h.ram[0x7FFF] << 8 | h.ram[0x7FFE], 0x0201) << c.name;
    EXPECT_FALSE(h.cpu.iff1) << c.name;
    // NMI clears only IFF1 and leaves IFF2 as the saved copy that RETN restores; a maskable
    // interrupt clears both.
    EXPECT_EQ(h.cpu.iff2, c.nmi) << c.name;
    EXPECT_EQ(lo(h.cpu.ir), 2) << c.name;  // NOP fetch, acknowledge or dummy fetch
  }
}

TEST(z80_core, mode0_call_reads_its_address_at_pc) {
  started h(0x0200);
  h.cpu.iff1 = h.cpu.iff2 = true;
  h.cpu.sp = 0x8000;
  h.load(0x0200, {0x00, 0x00, 0x30});  // NOP, then the CALL's address bytes
  h.acknowledge_byte = 0xCD;
  h.int_line = true;
  h.begin();
  h.run_instruction();
  // Only the opcode 0xCD comes from the acknowledge. Its operands are read at PC, 0x0201 and
  // 0x0202, which yields 0x3000 and moves the return address on to 0x0203.
  EXPECT_EQ(z80_get_address(h.cpu.last_pins), 0x3000);
  EXPECT_EQ(h.ram[0x7FFF] << 8 | h.ram[0x7FFE], 0x0203);
}

TEST(z80_core, ei_delays_int_by_one_instruction) {
  started h(0x0100);
  h.cpu.im = 1;
  h.cpu.iff1 = h.cpu.iff2 = true;  // already enabled: EI still holds INT off at its own end
  h.cpu.sp = 0x8000;
  h.load(0x0100, {0xFB, 0x00});  // EI; NOP
  h.int_line = true;
  h.begin();
  EXPECT_EQ(h.run_instruction(), 4);
  EXPECT_EQ(h.acknowledges, 0);
  EXPECT_EQ(h.run_instruction(), 4 + 13);
  // 0x0102 lies past the NOP at 0x0101, which shows that one instruction ran between EI and the
  // interrupt.
  EXPECT_EQ(h.ram[0x7FFF] << 8 | h.ram[0x7FFE], 0x0102);
}

TEST(z80_core, int_ignored_while_disabled) {
  started h;
  h.cpu.im = 1;
  h.int_line = true;
  // 400 ticks are 100 NOPs, so PC is still well below 0x100 when EI is placed there. EI is reached
  // after 1024 ticks, inside the 1200 run in total, and the harness drops INT at the acknowledge,
  // so the count stops at 1.
  h.run(400);
  EXPECT_EQ(h.acknowledges, 0);
  h.load(0x0100, {0xFB});  // EI at 0x100, reached through the NOPs
  h.run(4 * 200);
  EXPECT_EQ(h.acknowledges, 1);
}

TEST(z80_core, nmi_held_high_is_taken_once) {
  started h;
  h.cpu.sp = 0x8000;
  h.nmi_line = true;
  h.run(100);
  // A second NMI would push again and take SP down to 0x7FFC. The 85 ticks left after the NOP and
  // the 11-tick entry are about 21 NOPs, which keeps PC below 0x0066 + 30.
  EXPECT_EQ(h.cpu.sp, 0x7FFE);
  EXPECT_EQ(h.ram[0x7FFF] << 8 | h.ram[0x7FFE], 0x0001);  // taken after the NOP at 0
  EXPECT_GE(h.cpu.pc, 0x0066);
  EXPECT_LT(h.cpu.pc, 0x0066 + 30);

  started pulse;
  pulse.cpu.sp = 0x8000;
  pulse.run(10);
  // The pulse covers only tick 11, the third tick of the third NOP, so the core has to remember
  // the edge until the boundary.
  pulse.nmi_line = true;
  pulse.tick();
  pulse.nmi_line = false;
  pulse.run(40);
  EXPECT_EQ(pulse.cpu.sp, 0x7FFE);
}

TEST(z80_core, nmi_beats_int_which_waits_for_retn) {
  started h;
  h.cpu.im = 1;
  h.cpu.iff1 = h.cpu.iff2 = true;
  h.cpu.sp = 0x8000;
  h.load(0x0066, {0xED, 0x45});  // RETN
  h.begin();
  // Both lines rise inside the same NOP. INT stays up through the NMI handler, since the harness
  // releases it only on an acknowledge.
  h.int_line = true;
  h.nmi_line = true;
  EXPECT_EQ(h.run_instruction(), 4);   // the NOP at 0
  EXPECT_EQ(h.run_instruction(), 11);  // the NMI
  EXPECT_EQ(h.acknowledges, 0);
  EXPECT_EQ(h.run_instruction(), 14);  // RETN: IFF1 comes back only after its own boundary
  EXPECT_EQ(h.acknowledges, 0);
  EXPECT_TRUE(h.cpu.iff1);
  EXPECT_EQ(h.run_instruction(), 4 + 13);  // the NOP at 1, then INT
  EXPECT_EQ(h.acknowledges, 1);
  // RETN brought SP back to 0x8000, so INT pushes into the same two bytes the NMI used; 0x0002 is
  // the address after the NOP at 1.
  EXPECT_EQ(h.ram[0x7FFF] << 8 | h.ram[0x7FFE], 0x0002);
}

TEST(z80_core, prefix_chain_is_not_interrupted) {
  started h;
  h.cpu.im = 1;
  h.cpu.iff1 = h.cpu.iff2 = true;
  h.cpu.sp = 0x8000;
  for (int i = 0; i < 10; ++i) h.ram[i] = (i & 1) ? 0xFD : 0xDD;
  h.ram[10] = 0x00;
  h.begin();
  h.int_line = true;
  for (int i = 0; i < 10; ++i) {
    // Four ticks lead from one prefix fetch to the next. Each fetch bumps R, but the fetch after a
    // prefix is no instruction start, so INT gets no chance there.
    for (int t = 0; t < 4; ++t) h.tick();
    EXPECT_EQ(h.acknowledges, 0);
    EXPECT_EQ(lo(h.cpu.ir), i + 1);
    EXPECT_FALSE(z80_core::at_instruction_start(h.cpu));
  }
  h.run(4 + 3);  // NOP, then the boundary, IFF clear and the acknowledge
  EXPECT_EQ(h.acknowledges, 1);
  h.run(10);
  // The prefixes fill 0 to 9 and the NOP is at 10, so the return address is 11.
  EXPECT_EQ(h.ram[0x7FFF] << 8 | h.ram[0x7FFE], 0x000B);
}

TEST(z80_core, reti_pin_pulses_for_reti_forms_only) {
  for (uint8_t op : {0x45, 0x4D, 0x55, 0x5D, 0x65, 0x6D, 0x75, 0x7D}) {
    started h;
    h.cpu.sp = 0x8000;
    h.cpu.iff2 = true;
    h.load(0, {0xED, op});
    h.load(0x8000, {0x34, 0x12});
    h.begin();
    int pulses = 0;
    // These 13 ticks stop just short of the next fetch, so pc still holds the popped 0x1234
    // exactly; the extra tick below is the boundary.
    for (int i = 0; i < 13; ++i) pulses += (h.tick() & z80_reti) ? 1 : 0;
    EXPECT_EQ(pulses, op == 0x45 ? 0 : 1) << int(op);
    EXPECT_EQ(h.cpu.pc, 0x1234) << int(op);
    h.tick();
    // init left IFF1 clear, so a set flag shows that all eight opcodes copy IFF2 back, the RETI
    // forms included.
    EXPECT_TRUE(h.cpu.iff1) << int(op);
    EXPECT_EQ(z80_get_address(h.cpu.last_pins), 0x1234) << int(op);
  }
}

TEST(z80_core, ddcb_writes_memory_and_copies_to_register) {
  for (uint8_t op : {0x06, 0x00}) {
    started h;
    h.cpu.ix = 0x1000;
    h.cpu.bc = 0x1111;
    h.ram[0x1005] = 0x81;
    h.load(0, {0xDD, 0xCB, 0x05, op});  // RLC (IX+5) / RLC (IX+5),B
    h.begin();
    const z80_core before = h.cpu;
    EXPECT_EQ(h.run_instruction(), 23);
    // RLC turns 0x81 into 0x03, with bit 7 coming round into bit 0. Opcode 0x00 also copies the
    // result to B, so BC goes from 0x1111 to 0x0311, while 0x06 changes memory only.
    EXPECT_EQ(h.ram[0x1005], 0x03);
    EXPECT_EQ(h.cpu.bc, op == 0x00 ? 0x0311 : 0x1111);
    EXPECT_EQ(h.cpu.de, before.de);
    EXPECT_EQ(h.cpu.hl, before.hl);
    EXPECT_EQ(h.cpu.ix, 0x1000);
    EXPECT_EQ(hi(h.cpu.af), hi(before.af));
    EXPECT_EQ(h.cpu.wz, 0x1005);
    EXPECT_EQ(lo(h.cpu.ir), 2);  // two M1 cycles: DD and CB
  }
}

TEST(z80_core, r_keeps_bit_7) {
  started h;
  h.load(0, {0x3E, 0x80, 0xED, 0x4F, 0x00});  // LD A,0x80; LD R,A; NOP
  h.begin();
  h.run_instruction();
  EXPECT_EQ(h.run_instruction(), 9);
  EXPECT_EQ(lo(h.cpu.ir), 0x80);  // the next fetch's refresh has not happened yet
  h.run(3);
  EXPECT_EQ(lo(h.cpu.ir), 0x81);
  // 128 NOPs wrap the low seven bits once round to the same value. An eight-bit count would go
  // from 0x81 to 0x01.
  h.run(128 * 4);
  EXPECT_EQ(lo(h.cpu.ir), 0x81);
}

TEST(z80_core, xy_flags_without_q_and_from_wz) {
  started h;
  h.load(0, {0x3E, 0x28, 0xB7,      // LD A,0x28; OR A: X and Y set
             0x3E, 0x00, 0x37,      // LD A,0; SCF
             0x3A, 0x00, 0x28,      // LD A,(0x2800)
             0xCB, 0x5E});          // BIT 3,(HL)
  // H is 0x12, which has bits 3 and 5 clear, so X and Y set after BIT can't have come from HL.
  h.cpu.hl = 0x1234;
  h.begin();
  for (int i = 0; i < 3; ++i) h.run_instruction();
  EXPECT_EQ(lo(h.cpu.af) & 0x28, 0x28);
  h.run_instruction();
  h.run_instruction();
  // A is 0 at SCF, so X and Y must drop although the earlier F had them set; only carry remains
  // under the 0x29 mask.
  EXPECT_EQ(lo(h.cpu.af) & 0x29, 0x01);
  EXPECT_EQ(h.cpu.wz, 0x2801);
  EXPECT_EQ(h.run_instruction(), 12);
  // BIT n,(HL) takes X and Y from the high byte of WZ. The load left 0x2801 there, and 0x28 sets
  // both.
  EXPECT_EQ(lo(h.cpu.af) & 0x28, 0x28);
}

TEST(z80_core, undefined_ed_changes_only_pc_and_r) {
  started h;
  h.load(0, {0xED, 0x00});
  h.cpu.af = 0x1234;
  h.cpu.wz = 0x5678;
  h.begin();
  const z80_core before = h.cpu;
  EXPECT_EQ(h.run_instruction(), 8);
  z80_core after = h.cpu;
  EXPECT_EQ(after.pc, 3);  // past ED 00 and the next fetch
  EXPECT_EQ(lo(after.ir), lo(before.ir) + 2);
  for (auto* c : {&after}) {
    // Fields that may differ are put back to their old values, so that the byte compare covers the
    // rest of the state.
    c->pc = before.pc;
    c->ir = before.ir;
    c->step = before.step;
    c->last_pins = before.last_pins;
    c->opcode = before.opcode;
    c->effective_address = before.effective_address;
  }
  EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
}

TEST(z80_core, halt_repeats_until_an_interrupt) {
  started h(0x0010);
  h.cpu.im = 1;
  h.cpu.sp = 0x8000;
  h.load(0x0010, {0x76});
  h.begin();
  h.run_instruction();
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(h.run_instruction(), 4);
    EXPECT_EQ(z80_get_address(h.cpu.last_pins), 0x0010);
    EXPECT_TRUE(h.cpu.last_pins & z80_halt);
  }
  // The flags are set by hand because a halted CPU can't run EI.
  h.cpu.iff1 = h.cpu.iff2 = true;
  h.int_line = true;
  h.run_instruction();
  EXPECT_FALSE(h.pins & z80_halt);
  EXPECT_EQ(h.acknowledges, 1);
  // The refetches stay at 0x0010, but the return address is 0x0011, so a handler's return resumes
  // after HALT.
  EXPECT_EQ(h.ram[0x7FFF] << 8 | h.ram[0x7FFE], 0x0011);
}

TEST(z80_core, wait_holds_the_machine_cycle) {
  started h;
  h.cpu.hl = 0x4000;
  h.ram[0x4000] = 0x99;
  h.load(0, {0x00, 0x7E});  // NOP; LD A,(HL)
  h.begin();
  h.wait_line = true;  // held on tick 2 of the fetch
  for (int i = 0; i < 3; ++i) {
    const uint16_t step = h.cpu.step;
    EXPECT_EQ(h.tick() & request_pins, 0u);
    // An unchanged step means that the held tick is repeated, not skipped.
    EXPECT_EQ(h.cpu.step, step);
  }
  h.wait_line = false;
  h.run(3);
  EXPECT_EQ(h.run_instruction(), 1);  // the boundary that fetches LD A,(HL)
  EXPECT_EQ(h.run_instruction(), 7);  // LD A,(HL), undisturbed
  EXPECT_EQ(hi(h.cpu.af), 0x99);

  // WAIT on tick 2 of a memory read holds it before the request.
  started r;
  r.cpu.hl = 0x4000;
  r.ram[0x4000] = 0x42;
  r.load(0, {0x7E});
  r.begin();
  r.run(4);  // fetch, then tick 1 of the read
  r.wait_line = true;
  EXPECT_EQ(r.tick() & request_pins, 0u);
  r.wait_line = false;
  EXPECT_EQ(r.tick() & request_pins, z80_mreq | z80_rd);
  r.run(2);
  EXPECT_EQ(hi(r.cpu.af), 0x42);
}

TEST(z80_core, refresh_never_touches_memory) {
  z80_harness h;
  h.cpu.ir = 0x0040;
  h.ram[0x0040] = 0xEE;
  h.tick();
  const uint64_t pins = h.tick() | h.tick();
  EXPECT_TRUE(pins & z80_rfsh);
  EXPECT_FALSE(pins & (z80_rd | z80_wr));
  EXPECT_EQ(h.ram[0x0040], 0xEE);
}

TEST(z80_core, set_pc_abandons_the_instruction) {
  started h;
  h.load(0, {0x01, 0x34, 0x12});  // LD BC,0x1234
  h.begin();
  // Tick 6 has just requested the low operand byte; BC must keep its initial 0xFFFF, with no half
  // of the load arriving later.
  h.run(5);
  h.pins = z80_core::set_pc(h.cpu, 0x0100);
  EXPECT_EQ(h.pins, 0u);
  EXPECT_EQ(h.tick() & request_pins, z80_m1 | z80_mreq | z80_rd);
  EXPECT_EQ(z80_get_address(h.cpu.last_pins), 0x0100);
  h.run(40);
  EXPECT_EQ(h.cpu.bc, 0xFFFF);
}

TEST(z80_core, corrupted_step_acts_as_a_boundary) {
  z80_core cpu;
  z80_core::init(cpu);
  cpu.pc = 0x0123;
  // With NDEBUG the bad step must recover by fetching at PC. Otherwise the tick must stop with the
  // message, which EXPECT_DEATH checks in a child process.
  cpu.step = 5000;
#ifdef NDEBUG
  const uint64_t pins = z80_core::tick(cpu, 0);
  EXPECT_EQ(pins & request_pins, z80_m1 | z80_mreq | z80_rd);
  EXPECT_EQ(z80_get_address(pins), 0x0123);
  EXPECT_LE(cpu.step, z80_core::last_step);
#else
  EXPECT_DEATH(z80_core::tick(cpu, 0), "step out of range");
#endif
}

}  // namespace
