// Construction, start and reset, the execution loop, interrupt entry, PSW stack banking and state entries.
#include "cpu/v60/v60_device.h"

#include <cstdio>
#include <utility>

#include "cpu/fatal_error.h"

// PIR is set only here; device_start skips it so that the value survives.
v60_device::v60_device(int program_width, uint32_t pir) : program_config{program_width} {
  program.data_width = 16;
  io.data_width = 16;
  registers[reg_pir] = pir;
}

void v60_device::set_program_handlers(memory_space::read_hook_type read, memory_space::write_hook_type write) {
  program.read_hook = std::move(read);
  program.write_hook = std::move(write);
}

void v60_device::set_io_handlers(memory_space::read_hook_type read, memory_space::write_hook_type write) {
  io.read_hook = std::move(read);
  io.write_hook = std::move(write);
}

// The list points into this device, so it must not outlive it.
address_space_list v60_device::address_spaces() const { return {{0, &program_config}, {1, &io_config}}; }

void v60_device::device_start() {
  stall_requested = 0;
  irq_line_state = 0;
  nmi_line_state = 0;
  for (int i = 0; i < reg_count; ++i) {
    switch (i) {
      // These keep their contents: PIR comes from the constructor, the others from device_reset,
      // which must therefore run before execution.
      case reg_pc: case reg_psw: case reg_sbr: case reg_sycw: case reg_tkcw: case reg_pir: case reg_psw2:
        break;
      default:
        registers[i] = 0;
    }
  }
  flag_z = flag_s = flag_ov = flag_cy = 0;
  operand_address = 0;
  mode_m = mode_byte = mode_byte2 = operand_size = 0;
  am_result = 0;
  am_is_register = 0;
  bit_offset = 0;
  set_write_value(0);
  op1 = op2 = 0;
  op1_is_register = op2_is_register = 0;
  am_length1 = am_length2 = 0;
  format_byte = group_byte = 0;
  length1 = length2 = 0;
  bit_offset1 = bit_offset2 = 0;
  string_state = {};
  nmi_deferred = 0;
}

// PSW is stored directly, not through write_psw, so no stack pointer is banked and SP keeps its
// value. The interrupt line state is also kept, so a line held across reset is still pending.
void v60_device::device_reset() {
  registers[reg_pc] = start_pc;
  registers[reg_psw] = 0x10000000;
  registers[reg_sbr] = 0;
  registers[reg_sycw] = 0x70;
  registers[reg_tkcw] = 0xE000;
  registers[reg_psw2] = 0xF002;
  flag_z = flag_s = flag_ov = flag_cy = 0;
  string_state.active = 0;
  nmi_deferred = 0;
}

void v60_device::execute() {
  if (irq_line_state || nmi_deferred) accept_pending();
  while (cycles_left > 0) {
    // Each instruction costs a flat 8 cycles, charged up front, so the count can end below zero: 3
    // left still runs one and leaves -5.
    cycles_left -= 8;
    previous_pc = registers[reg_pc];
    const uint8_t opcode = fetch_byte(registers[reg_pc]);
    // The handler runs before PC is read for the addition, so a jump can set PC itself and return
    // 0.
    registers[reg_pc] += (this->*main_table[opcode])();
    if (irq_line_state || nmi_deferred) accept_pending();
  }
}

// Between instructions only: a string instruction stopped part way holds interrupts until it finishes.
void v60_device::accept_pending() {
  if (string_pending()) return;
  if (nmi_deferred) {
    nmi_deferred = 0;
    take_interrupt(2);
  }
  // Tested after a deferred NMI has been entered, so the enable bit is that of the PSW the NMI
  // entry wrote.
  if (irq_line_state && (registers[reg_psw] & psw_interrupt_enable)) accept_maskable();
}

// Restores the operands of the string instruction at PC when it stopped part way; otherwise the caller
// decodes afresh from index 0, phase 0.
bool v60_device::resume_string(uint32_t& index, uint32_t& phase) {
  index = phase = 0;
  if (!string_pending()) {
    string_state.active = 0;
    return false;
  }
  const string_progress& p = string_state;
  // Only the active mark is dropped; the fields copied below stay intact. An instruction that
  // stops again must call suspend_string again.
  string_state.active = 0;
  index = p.index;
  phase = p.phase;
  op1 = p.op1;
  op2 = p.op2;
  length1 = p.length1;
  length2 = p.length2;
  am_length1 = p.am_length1;
  am_length2 = p.am_length2;
  bit_offset1 = p.bit_offset1;
  bit_offset2 = p.bit_offset2;
  return true;
}

// Returns the instruction length 0, so PC stays on the instruction and the next turn resumes it.
uint32_t v60_device::suspend_string(uint32_t index, uint32_t phase) {
  string_progress& p = string_state;
  p.active = 1;
  // The operands below are copied from the decoder state, which must still belong to the
  // instruction at this PC.
  p.pc = registers[reg_pc];
  p.index = index;
  p.phase = phase;
  p.op1 = op1;
  p.op2 = op2;
  p.length1 = length1;
  p.length2 = length2;
  p.am_length1 = am_length1;
  p.am_length2 = am_length2;
  p.bit_offset1 = bit_offset1;
  p.bit_offset2 = bit_offset2;
  return 0;
}

void v60_device::accept_maskable() {
  if (irq_line_state != 1) irq_line_state = 0;  // a held line (state 1) is taken again; others once
  const uint32_t vector = 64 + (irq_acknowledge ? irq_acknowledge() : 0);
  take_interrupt(vector);
}

void v60_device::set_input_line(int line, int state) {
  if (line == nmi_line) {
    if (state == 0) {
      nmi_line_state = 0;
    } else if (state == 1 && nmi_line_state == 0) {
      nmi_line_state = 1;
      if (string_pending()) nmi_deferred = 1;
      else take_interrupt(2);
    }
    return;
  }
  // The state is kept even when interrupts are disabled, so execute can take the request once the
  // PSW allows it.
  irq_line_state = static_cast<uint8_t>(state);
  if (irq_line_state && (registers[reg_psw] & psw_interrupt_enable) && !string_pending()) accept_maskable();
}

// While instructions run, the flags live in their own fields and the PSW's low four bits may be
// stale. Z and CY set give 0x9 there.
uint32_t v60_device::psw_with_flags() const {
  return (registers[reg_psw] & ~0xFu) | (flag_z ? 1u : 0u) | (flag_s ? 2u : 0u) | (flag_ov ? 4u : 0u) |
         (flag_cy ? 8u : 0u);
}

uint32_t v60_device::compose_psw() { return registers[reg_psw] = psw_with_flags(); }

void v60_device::load_flags(uint32_t psw_word) {
  flag_z = psw_word & 1;
  flag_s = (psw_word >> 1) & 1;
  flag_ov = (psw_word >> 2) & 1;
  flag_cy = (psw_word >> 3) & 1;
}

// The stack pointer of the stack the PSW word selects: ISP under IS, else the one of its execution level.
void v60_device::save_stack_pointer(uint32_t psw_word) {
  // Level 2 selects reg_l0sp + 2, so the four level registers must stay consecutive. The word
  // passed must be the PSW under which SP was in use.
  const int slot = (psw_word & psw_interrupt_stack) ? int{reg_isp} : reg_l0sp + ((psw_word >> 24) & 3);
  registers[slot] = registers[reg_sp];
}

void v60_device::load_stack_pointer(uint32_t psw_word) {
  const int slot = (psw_word & psw_interrupt_stack) ? int{reg_isp} : reg_l0sp + ((psw_word >> 24) & 3);
  registers[reg_sp] = registers[slot];
}

void v60_device::write_psw(uint32_t value) {
  const uint32_t old = registers[reg_psw];
  bool switched = false;
  if ((old ^ value) & psw_interrupt_stack) {
    save_stack_pointer(old);
    // A change of the IS bit switches stacks. A change of level does so only with IS clear, since
    // the interrupt stack is shared by all levels.
    switched = true;
  } else if (!(old & psw_interrupt_stack) && ((old ^ value) & 0x03000000)) {
    save_stack_pointer(old);
    switched = true;
  }
  registers[reg_psw] = value;
  load_flags(value);
  // Without a switch the banked copy may be old, and loading it would overwrite the live SP.
  if (switched) load_stack_pointer(value);
}

void v60_device::take_interrupt(uint32_t vector) {
  const uint32_t old = psw_with_flags();
  const uint32_t next = (old & 0xD4F8FFFF) | 0x90000000;
  // When already on the interrupt stack, SP just continues downward; reloading the banked ISP
  // could overwrite the outer handler's frame.
  if (!(old & psw_interrupt_stack)) {
    save_stack_pointer(old);
    registers[reg_sp] = registers[reg_isp];
  }
  registers[reg_psw] = next;
  load_flags(next);
  uint32_t& stack = registers[reg_sp];
  // PSW goes first and PC second, so PC lies at the final SP with PSW 4 bytes above.
  stack -= 4;
  program.write32(stack, old);
  stack -= 4;
  program.write32(stack, registers[reg_pc]);
  // The table base is SBR rounded down to 4096 bytes; vector 2 reads its entry at offset 8, vector
  // 64 at offset 256.
  registers[reg_pc] = program.read32((registers[reg_sbr] & 0xFFFFF000) + vector * 4);
}

void v60_device::import_state(const device_state_entry& entry) {
  // Going through write_psw makes an edited PSW switch stacks and reload the flags as an
  // instruction would.
  if (entry.id == psw_entry) write_psw(psw_state);
}

void v60_device::export_state(const device_state_entry& entry) {
  if (entry.id == psw_entry) psw_state = compose_psw();
}

void v60_device::state_text(const device_state_entry& entry, std::string& text) const {
  if (entry.id != flags_entry) return;
  const uint32_t word = registers[reg_psw];
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%c%c%c%c", (word & 1) ? 'Z' : '.', (word & 2) ? 'S' : '.',
                (word & 4) ? 'O' : '.', (word & 8) ? 'C' : '.');
  text = buffer;
}

// Each odd code is the negation of the even code below it; bits above the low four are ignored.
bool v60_device::condition_holds(uint8_t code) const {
  switch (code & 0xF) {
    case 0: return flag_ov;
    case 1: return !flag_ov;
    case 2: return flag_cy;
    case 3: return !flag_cy;
    case 4: return flag_z;
    case 5: return !flag_z;
    case 6: return flag_cy || flag_z;
    case 7: return !(flag_cy || flag_z);
    case 8: return flag_s;
    case 9: return !flag_s;
    case 10: return true;
    case 11: return false;
    // Signed less-than after a compare: for bytes, -128 - 1 gives 0x7F, so S is 0 but OV is 1, and
    // the two differ.
    case 12: return (flag_s != 0) != (flag_ov != 0);
    case 13: return (flag_s != 0) == (flag_ov != 0);
    case 14: return flag_z || ((flag_s != 0) != (flag_ov != 0));
    default: return !flag_z && ((flag_s != 0) == (flag_ov != 0));
  }
}

void v60_device::report(v60_report kind, const char* format, uint32_t value, uint32_t value2) {
  uint32_t& seen = report_counts[static_cast<int>(kind)];
  // The count stops at its maximum; wrapping to 0 would start the printing again.
  if (seen < UINT32_MAX) ++seen;
  if (seen <= v60_report_limit) print_error(format, value, value2);
}
