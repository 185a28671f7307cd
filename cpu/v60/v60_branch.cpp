// Branches, jumps, calls and returns, the frame and stack instructions, and the decrement-and-branch
// loops of groups C6 and C7. The stack grows down one word per push; SP addresses the last word pushed.
#include "cpu/v60/v60_device.h"

#include <array>
#include <utility>

template <uint8_t Code>
uint32_t v60_device::op_branch8() {
  if (!condition_holds(Code)) return 2;
  registers[reg_pc] += static_cast<uint32_t>(static_cast<int8_t>(fetch_byte(registers[reg_pc] + 1)));
  return 0;
}

template <uint8_t Code>
uint32_t v60_device::op_branch16() {
  if (!condition_holds(Code)) return 3;
  registers[reg_pc] += static_cast<uint32_t>(static_cast<int16_t>(fetch_half(registers[reg_pc] + 1)));
  return 0;
}

uint32_t v60_device::op_bsr() {
  uint32_t& pc = registers[reg_pc];
  push(pc + 3);
  pc += static_cast<uint32_t>(static_cast<int16_t>(fetch_half(pc + 1)));
  return 0;
}

uint32_t v60_device::op_jmp() {
  decode_single(&v60_device::read_am_address, size_byte);
  registers[reg_pc] = op1;
  return 0;
}

// The target is decoded (with its register side effects) before the return address is pushed.
uint32_t v60_device::op_jsr() {
  const uint32_t length = decode_single(&v60_device::read_am_address, size_byte);
  const uint32_t target = op1;
  push(registers[reg_pc] + 1 + length);
  registers[reg_pc] = target;
  return 0;
}

uint32_t v60_device::op_call() {
  decode_two_addresses(size_byte, size_word);
  push(registers[reg_ap]);
  registers[reg_ap] = op2;
  push(registers[reg_pc] + 2 + am_length1 + am_length2);
  registers[reg_pc] = op1;
  return 0;
}

uint32_t v60_device::op_ret() {
  decode_single(&v60_device::read_am, size_word);
  const uint32_t extra = op1;
  registers[reg_pc] = pop();
  registers[reg_ap] = pop();
  registers[reg_sp] += extra;
  return 0;
}

uint32_t v60_device::op_rsr() {
  registers[reg_pc] = pop();
  return 0;
}

uint32_t v60_device::op_prepare() {
  const uint32_t length = decode_single(&v60_device::read_am, size_word);
  push(registers[reg_fp]);
  registers[reg_fp] = registers[reg_sp];
  registers[reg_sp] -= op1;
  return 1 + length;
}

uint32_t v60_device::op_dispose() {
  registers[reg_sp] = registers[reg_fp];
  registers[reg_fp] = pop();
  return 1;
}

// The operand sees SP before the push.
uint32_t v60_device::op_push() {
  const uint32_t length = decode_single(&v60_device::read_am, size_word);
  push(op1);
  return 1 + length;
}

// The destination sees SP after the pop.
uint32_t v60_device::op_pop() {
  const uint32_t value = pop();
  return 1 + store_single(size_word, value);
}

// Mask bit 31 is the PSW, pushed first; the registers go from R30 down, so R0 lies lowest.
uint32_t v60_device::op_pushm() {
  const uint32_t length = decode_single(&v60_device::read_am, size_word);
  const uint32_t mask = op1;
  if (mask & 0x80000000u) push(compose_psw());
  for (int r = 30; r >= 0; --r)
    if (mask & (1u << r)) push(registers[r]);
  return 1 + length;
}

// Only the popped PSW's low half is taken, so the stack cannot switch.
uint32_t v60_device::op_popm() {
  const uint32_t length = decode_single(&v60_device::read_am, size_word);
  const uint32_t mask = op1;
  for (int r = 0; r <= 30; ++r)
    if (mask & (1u << r)) registers[r] = pop();
  if (mask & 0x80000000u) {
    const uint32_t upper = compose_psw() & 0xFFFF0000u;
    write_psw(upper | program.read16(registers[reg_sp]));
    registers[reg_sp] += 4;
  }
  return 1 + length;
}

// The selector byte's top three bits pick the slot, its low five the register.
uint32_t v60_device::op_group_c6() {
  const uint8_t selector = fetch_byte(registers[reg_pc] + 1);
  return (this->*group_c6_table[selector >> 5])(selector & 0x1F);
}

uint32_t v60_device::op_group_c7() {
  const uint8_t selector = fetch_byte(registers[reg_pc] + 1);
  return (this->*group_c7_table[selector >> 5])(selector & 0x1F);
}

// Decrement first; branch only while the register has not reached 0 and the condition holds.
template <uint8_t Code>
uint32_t v60_device::op_db(uint8_t rn) {
  if (--registers[rn] == 0 || !condition_holds(Code)) return 4;
  registers[reg_pc] += static_cast<uint32_t>(static_cast<int16_t>(fetch_half(registers[reg_pc] + 2)));
  return 0;
}

uint32_t v60_device::op_tb(uint8_t rn) {
  if (registers[rn] != 0) return 4;
  registers[reg_pc] += static_cast<uint32_t>(static_cast<int16_t>(fetch_half(registers[reg_pc] + 2)));
  return 0;
}

// Slot s of C6 tests condition code 2s, of C7 code 2s + 1; slot 5 of C7 is the plain register test.
const std::array<v60_device::loop_handler, 8> v60_device::group_c6_table = {
    &v60_device::op_db<0>, &v60_device::op_db<2>,  &v60_device::op_db<4>,  &v60_device::op_db<6>,
    &v60_device::op_db<8>, &v60_device::op_db<10>, &v60_device::op_db<12>, &v60_device::op_db<14>,
};
const std::array<v60_device::loop_handler, 8> v60_device::group_c7_table = {
    &v60_device::op_db<1>, &v60_device::op_db<3>, &v60_device::op_db<5>,  &v60_device::op_db<7>,
    &v60_device::op_db<9>, &v60_device::op_tb,    &v60_device::op_db<13>, &v60_device::op_db<15>,
};

namespace {

template <std::size_t... Code>
constexpr auto branch_handlers(std::index_sequence<Code...>, auto make) {
  return std::array{make.template operator()<static_cast<uint8_t>(Code)>()...};
}

}  // namespace

void v60_device::fill_branch_entries(opcode_table& t) {
  static constexpr auto short_forms = branch_handlers(std::make_index_sequence<16>{}, []<uint8_t C>() {
    return &v60_device::op_branch8<C>;
  });
  static constexpr auto long_forms = branch_handlers(std::make_index_sequence<16>{}, []<uint8_t C>() {
    return &v60_device::op_branch16<C>;
  });
  for (int code = 0; code < 16; ++code) {
    if (code == 11) continue;  // "never" has no branch
    t[0x60 + code] = short_forms[code];
    t[0x70 + code] = long_forms[code];
  }
  t[0x48] = &v60_device::op_bsr;
  t[0x49] = &v60_device::op_call;
  t[0xC6] = &v60_device::op_group_c6;
  t[0xC7] = &v60_device::op_group_c7;
  t[0xCA] = &v60_device::op_rsr;
  t[0xCC] = &v60_device::op_dispose;
  for (int m = 0; m < 2; ++m) {
    t[0xD6 + m] = &v60_device::op_jmp;
    t[0xDE + m] = &v60_device::op_prepare;
    t[0xE2 + m] = &v60_device::op_ret;
    t[0xE4 + m] = &v60_device::op_popm;
    t[0xE6 + m] = &v60_device::op_pop;
    t[0xE8 + m] = &v60_device::op_jsr;
    t[0xEC + m] = &v60_device::op_pushm;
    t[0xEE + m] = &v60_device::op_push;
  }
}
