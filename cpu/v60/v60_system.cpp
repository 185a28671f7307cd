// The privileged registers and the PSW, the level change, traps and break vectors with their frames,
// the returns from interrupts, task save and load, the access checks, and the instructions accepted
// without effect. No privilege is checked: every one runs at every level.
#include "cpu/v60/v60_device.h"

#include "cpu/fatal_error.h"

namespace {

constexpr uint32_t highest_privileged = 28;
constexpr uint32_t handler_psw_keep = 0xD4F8FFFF;  // clears 16-18, EL, 27 and 29
constexpr uint32_t handler_psw_set = 0x80000000;

}  // namespace

uint32_t v60_device::vector_at(uint32_t offset) const {
  return program.read32((registers[reg_sbr] & 0xFFFFF000) + offset);
}

// The source is an address-form operand: a register gives its contents, an immediate its value, a
// memory operand the word stored there.
uint32_t v60_device::op_ldpr() {
  decode_pair(&v60_device::read_am_address, size_word, &v60_device::read_am, size_word);
  const uint32_t n = op2;
  if (n > highest_privileged) throw_fatal_error("Invalid operand on LDPR PC=%x\n", registers[reg_pc]);
  registers[privileged_base + n] = operand1_value_or_held(size_word);
  return am_length1 + am_length2 + 2;
}

uint32_t v60_device::op_stpr() {
  decode_first_operand(&v60_device::read_am, size_word);
  if (op1 > highest_privileged) throw_fatal_error("Invalid operand on STPR PC=%x\n", registers[reg_pc]);
  set_write_value(registers[privileged_base + op1]);
  write_second_operand(size_word);
  return am_length1 + am_length2 + 2;
}

// Only bits 0-23 (or 0-15) can change, so the stack never switches.
template <uint32_t Mask>
uint32_t v60_device::op_updpsw() {
  decode_two_operands(size_word, &v60_device::read_am, size_word);
  const uint32_t mask = op2 & Mask;
  const uint32_t value = (compose_psw() & ~mask) | (op1 & mask);
  registers[reg_psw] = value;
  load_flags(value);
  return am_length1 + am_length2 + 2;
}

uint32_t v60_device::op_getpsw() { return 1 + store_single(size_word, compose_psw()); }

uint32_t v60_device::op_chlvl() {
  decode_two_operands(size_byte, &v60_device::read_am, size_byte);
  const uint32_t level = op1;
  if (level > 3) throw_fatal_error("Illegal data field on opCHLVL, PC=%x\n", registers[reg_pc]);
  const uint32_t old = psw_with_flags();
  write_psw((((old & ~0x03000000u) | level << 24) & 0xD7F8FFFF) | handler_psw_set);
  push(op2);
  push((0x18 + level) << 24 | 8);
  push(old);
  push(registers[reg_pc] + 2 + am_length1 + am_length2);
  registers[reg_pc] = vector_at(0x60 + 4 * level);
  return 0;
}

// Unlike an interrupt the trap stays on the current stack kind; under IS clear it moves to level 0's.
uint32_t v60_device::op_trap() {
  const uint32_t length = decode_single(&v60_device::read_am, size_byte);
  const uint32_t b = op1;
  if (!condition_holds(static_cast<uint8_t>(b >> 4))) return 1 + length;
  const uint32_t old = compose_psw();
  write_psw((old & handler_psw_keep) | handler_psw_set);
  push((0x30 + (b & 0xF)) << 24 | 4);
  push(old);
  push(registers[reg_pc] + 1 + length);
  registers[reg_pc] = vector_at(0xC0 + 4 * (b & 0xF));
  return 0;
}

uint32_t v60_device::op_trapfl() {
  if ((compose_psw() >> 4) & registers[reg_tkcw] & 0x1F0)
    throw_fatal_error("Hit TRAPFL! PC=%x\n", registers[reg_pc]);
  return 1;
}

uint32_t v60_device::op_brk() {
  report(v60_report::brk, "Skipping BRK opcode! PC=%x", registers[reg_pc]);
  return 1;
}

uint32_t v60_device::op_brkv() {
  const uint32_t at = registers[reg_pc];
  const uint32_t old = psw_with_flags();
  write_psw((old & handler_psw_keep) | handler_psw_set);
  push(at);
  push(0x15010004);
  push(old);
  push(at + 1);
  registers[reg_pc] = vector_at(0x54);
  return 0;
}

// retis and retiu: the adjustment drops the words a trap frame holds beyond PC and PSW.
uint32_t v60_device::op_retis() {
  decode_single(&v60_device::read_am, size_half);
  const uint32_t adjust = op1;
  const uint32_t new_pc = pop();
  const uint32_t new_psw = pop();
  registers[reg_sp] += adjust;
  write_psw(new_psw);
  registers[reg_pc] = new_pc;
  return 0;
}

// A task block from TR upward: TKCW, the stack pointers SYCW bits 8-11 select, the masked registers.
uint32_t v60_device::op_ldtask() {
  decode_pair(&v60_device::read_am_address, size_word, &v60_device::read_am, size_word);
  const uint32_t mask = operand1_value_or_held(size_word);
  uint32_t a = op2;
  const uint32_t old = psw_with_flags();
  if (old & psw_interrupt_stack) {
    registers[reg_isp] = registers[reg_sp];
    registers[reg_psw] = old & ~psw_interrupt_stack;
  } else {
    registers[reg_psw] = old;
  }
  registers[reg_tr] = a;
  registers[reg_tkcw] = program.read32(a);
  a += 4;
  for (int level = 0; level < 4; ++level) {
    if (!(registers[reg_sycw] & (0x100u << level))) continue;
    registers[reg_l0sp + level] = program.read32(a);
    a += 4;
  }
  load_stack_pointer(registers[reg_psw]);
  for (int r = 0; r <= 30; ++r) {
    if (!(mask & (1u << r))) continue;
    registers[r] = program.read32(a);
    a += 4;
  }
  return am_length1 + am_length2 + 2;
}

uint32_t v60_device::op_sttask() {
  const uint32_t length = decode_single(&v60_device::read_am, size_word);
  const uint32_t mask = op1;
  const uint32_t old = psw_with_flags();
  if (!(old & psw_interrupt_stack)) {
    save_stack_pointer(old);
    registers[reg_sp] = registers[reg_isp];
  }
  registers[reg_psw] = old | psw_interrupt_stack;
  registers[reg_isp] = registers[reg_sp];
  uint32_t a = registers[reg_tr];
  program.write32(a, registers[reg_tkcw]);
  a += 4;
  for (int level = 0; level < 4; ++level) {
    if (!(registers[reg_sycw] & (0x100u << level))) continue;
    program.write32(a, registers[reg_l0sp + level]);
    a += 4;
  }
  for (int r = 0; r <= 30; ++r) {
    if (!(mask & (1u << r))) continue;
    program.write32(a, registers[r]);
    a += 4;
  }
  return 1 + length;
}

// Every access is reported as permitted.
uint32_t v60_device::op_chk() {
  decode_two_operands(size_byte, &v60_device::read_am, size_byte);
  flag_z = 1;
  flag_s = flag_ov = flag_cy = 0;
  return am_length1 + am_length2 + 2;
}

// halt does not stop the processor; nop.
uint32_t v60_device::op_none() { return 1; }

uint32_t v60_device::op_clrtlb() { return 1 + decode_single(&v60_device::read_am, size_word); }

uint32_t v60_device::op_clrtlba() {
  report(v60_report::clrtlba, "Skipping CLRTLBA opcode! PC=%x\n", registers[reg_pc]);
  return 1;
}

void v60_device::fill_system_entries(opcode_table& t) {
  t[0x00] = &v60_device::op_none;  // halt
  t[0x01] = &v60_device::op_ldtask;
  t[0x02] = &v60_device::op_stpr;
  t[0x10] = &v60_device::op_clrtlba;
  t[0x12] = &v60_device::op_ldpr;
  t[0x13] = &v60_device::op_updpsw<0x00FFFFFF>;
  t[0x4A] = &v60_device::op_updpsw<0x0000FFFF>;
  t[0x4B] = &v60_device::op_chlvl;
  t[0x4D] = &v60_device::op_chk;
  t[0x4E] = &v60_device::op_chk;
  t[0x4F] = &v60_device::op_chk;
  t[0xC8] = &v60_device::op_brk;
  t[0xC9] = &v60_device::op_brkv;
  t[0xCB] = &v60_device::op_trapfl;
  t[0xCD] = &v60_device::op_none;  // nop
  for (int m = 0; m < 2; ++m) {
    t[0xEA + m] = &v60_device::op_retis;  // retiu
    t[0xF6 + m] = &v60_device::op_getpsw;
    t[0xF8 + m] = &v60_device::op_trap;
    t[0xFA + m] = &v60_device::op_retis;
    t[0xFC + m] = &v60_device::op_sttask;
    t[0xFE + m] = &v60_device::op_clrtlb;
  }
}
