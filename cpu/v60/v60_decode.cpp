// The decoders of the instruction shapes: they read the byte after the opcode, pick which operand is a
// register field and which a specifier, and leave the results in the decoder state. PC is not moved.
#include "cpu/v60/v60_device.h"

namespace {

uint32_t cut(uint32_t value, uint8_t size) {
  switch (size) {
    case v60_device::size_byte: return value & 0xFF;
    case v60_device::size_half: return value & 0xFFFF;
    default: return value;
  }
}

}  // namespace

uint32_t v60_device::register_value(int index, uint8_t size) const { return cut(registers[index], size); }

void v60_device::write_register(int index, uint8_t size, uint32_t value) {
  uint32_t& target = registers[index];
  switch (size) {
    case size_byte: target = (target & 0xFFFFFF00) | (value & 0xFF); break;
    case size_half: target = (target & 0xFFFF0000) | (value & 0xFFFF); break;
    default: target = value;
  }
}

// Through an address-form operand: the register it names, or memory at its address.
void v60_device::write_operand(uint8_t is_register, uint32_t where, uint8_t size, uint32_t value) {
  if (is_register) {
    write_register(where & 0x1F, size, value);
    return;
  }
  switch (size) {
    case size_byte: program.write8(where, static_cast<uint8_t>(value)); break;
    case size_half: program.write16(where, static_cast<uint16_t>(value)); break;
    default: program.write32(where, value);
  }
}

uint32_t v60_device::read_operand(uint8_t is_register, uint32_t where, uint8_t size) const {
  if (is_register) return register_value(where & 0x1F, size);
  switch (size) {
    case size_byte: return program.read8(where);
    case size_half: return program.read16(where);
    default: return program.read32(where);
  }
}

// A doubleword operand: register pair n (low), n+1 (high), or two words from the address, low word first.
uint64_t v60_device::read_doubleword(uint8_t is_register, uint32_t where) const {
  if (is_register) return uint64_t{registers[(where & 0x1F) + 1]} << 32 | registers[where & 0x1F];
  const uint32_t low = program.read32(where);
  return uint64_t{program.read32(where + 4)} << 32 | low;
}

void v60_device::write_doubleword(uint8_t is_register, uint32_t where, uint64_t value) {
  if (is_register) {
    registers[where & 0x1F] = static_cast<uint32_t>(value);
    registers[(where & 0x1F) + 1] = static_cast<uint32_t>(value >> 32);
    return;
  }
  program.write32(where, static_cast<uint32_t>(value));
  program.write32(where + 4, static_cast<uint32_t>(value >> 32));
}

// A count byte: bit 7 takes the whole of a register, otherwise the byte's own 0-127.
uint32_t v60_device::read_count(uint32_t address) const {
  const uint8_t count = fetch_byte(address);
  return (count & 0x80) ? registers[count & 0x1F] : count;
}

// One specifier through an entry operation into one operand's results; returns the specifier length.
uint32_t v60_device::decode_specifier(am_entry entry, uint8_t size, uint8_t m, uint32_t address, uint32_t& op,
                                      uint8_t& is_register) {
  operand_size = size;
  mode_m = m;
  operand_address = address;
  const uint32_t length = (this->*entry)();
  op = am_result;
  is_register = am_is_register;
  return length;
}

// A register field: its number for an address entry, else its value cut to size (is-register untouched).
void v60_device::decode_register_field(am_entry entry, uint8_t size, uint8_t field, uint32_t& op,
                                       uint8_t& is_register) {
  if (entry == &v60_device::read_am_address) {
    op = field & 0x1F;
    is_register = 1;
  } else {
    op = register_value(field & 0x1F, size);
  }
}

void v60_device::decode_pair(am_entry first, uint8_t size1, am_entry second, uint8_t size2) {
  const uint32_t pc = registers[reg_pc];
  const uint8_t format = fetch_byte(pc + 1);
  if (format & 0x80) {
    am_length1 = decode_specifier(first, size1, format & 0x40, pc + 2, op1, op1_is_register);
    am_length2 = decode_specifier(second, size2, format & 0x20, pc + 2 + am_length1, op2, op2_is_register);
  } else if (format & 0x20) {
    decode_register_field(second, size2, format, op2, op2_is_register);
    am_length2 = 0;
    am_length1 = decode_specifier(first, size1, format & 0x40, pc + 2, op1, op1_is_register);
  } else {
    decode_register_field(first, size1, format, op1, op1_is_register);
    am_length1 = 0;
    am_length2 = decode_specifier(second, size2, format & 0x40, pc + 2, op2, op2_is_register);
  }
}

void v60_device::decode_two_operands(uint8_t size1, am_entry second, uint8_t size2) {
  decode_pair(&v60_device::read_am, size1, second, size2);
}

void v60_device::decode_two_addresses(uint8_t size1, uint8_t size2) {
  decode_pair(&v60_device::read_am_address, size1, &v60_device::read_am_address, size2);
}

void v60_device::decode_first_operand(am_entry entry, uint8_t size) {
  const uint32_t pc = registers[reg_pc];
  format_byte = fetch_byte(pc + 1);
  if (format_byte & 0xA0) {
    am_length1 = decode_specifier(entry, size, format_byte & 0x40, pc + 2, op1, op1_is_register);
  } else {
    if (entry != &v60_device::read_am_address) op1_is_register = 0;
    decode_register_field(entry, size, format_byte, op1, op1_is_register);
    am_length1 = 0;
  }
}

void v60_device::write_second_operand(uint8_t size) {
  const uint32_t pc = registers[reg_pc];
  if (format_byte & 0x80) {
    operand_size = size;
    mode_m = format_byte & 0x20;
    operand_address = pc + am_length1 + 2;
    am_length2 = write_am();
  } else if (format_byte & 0x20) {
    const uint32_t value = size == size_byte ? write_byte : size == size_half ? write_half : write_word;
    write_register(format_byte & 0x1F, size, value);
    am_length2 = 0;
  } else {
    operand_size = size;
    mode_m = format_byte & 0x40;
    operand_address = pc + 2;
    am_length2 = write_am();
  }
}

void v60_device::decode_string_operands(uint8_t size1, uint8_t size2) {
  const uint32_t pc = registers[reg_pc];
  am_length1 = decode_specifier(&v60_device::read_am_address, size1, group_byte & 0x40, pc + 2, op1,
                                op1_is_register);
  length1 = read_count(pc + 2 + am_length1);
  am_length2 = decode_specifier(&v60_device::read_am_address, size2, group_byte & 0x20, pc + 3 + am_length1, op2,
                                op2_is_register);
  length2 = read_count(pc + 3 + am_length1 + am_length2);
}

void v60_device::decode_operand_and_count(am_entry entry, uint8_t size) {
  const uint32_t pc = registers[reg_pc];
  am_length1 = decode_specifier(entry, size, group_byte & 0x40, pc + 2, op1, op1_is_register);
  length1 = read_count(pc + 2 + am_length1);
}

void v60_device::decode_operand_count_operand(am_entry entry1, uint8_t size1, am_entry entry2, uint8_t size2) {
  decode_operand_and_count(entry1, size1);
  am_length2 = decode_specifier(entry2, size2, group_byte & 0x20, registers[reg_pc] + 3 + am_length1, op2,
                                op2_is_register);
}

void v60_device::decode_operands_and_count(uint8_t size1, uint8_t size2) {
  const uint32_t pc = registers[reg_pc];
  am_length1 = decode_specifier(&v60_device::read_am, size1, group_byte & 0x40, pc + 2, op1, op1_is_register);
  am_length2 = decode_specifier(&v60_device::read_am_address, size2, group_byte & 0x20, pc + 2 + am_length1, op2,
                                op2_is_register);
  length1 = read_count(pc + 2 + am_length1 + am_length2);
}

void v60_device::write_operand_after_count(uint8_t size) {
  operand_size = size;
  mode_m = group_byte & 0x20;
  operand_address = registers[reg_pc] + am_length1 + 3;
  am_length2 = write_am();
}

// The one-operand class: the specifier starts at PC+1 and its mode bit is the opcode's bit 0.
uint32_t v60_device::decode_single(am_entry entry, uint8_t size) {
  const uint32_t pc = registers[reg_pc];
  am_length1 = decode_specifier(entry, size, fetch_byte(pc) & 1, pc + 1, op1, op1_is_register);
  return am_length1;
}

uint32_t v60_device::store_single(uint8_t size, uint32_t value) {
  const uint32_t pc = registers[reg_pc];
  set_write_value(value);
  operand_size = size;
  mode_m = fetch_byte(pc) & 1;
  operand_address = pc + 1;
  am_length1 = write_am();
  return am_length1;
}

// Operand 1 of the two-operand shape is a (quick) immediate: a specifier at PC+2 under m = 0 whose
// first byte is 111 0xxxx or 0xF4.
bool v60_device::operand1_is_immediate() const {
  const uint32_t pc = registers[reg_pc];
  const uint8_t format = fetch_byte(pc + 1);
  if (!(format & 0xA0) || (format & 0x40)) return false;
  const uint8_t first = fetch_byte(pc + 2);
  return (first & 0xF0) == 0xE0 || first == 0xF4;
}

// Operand 1 decoded as an address, taken as the value it holds: a register's contents, an immediate
// itself, a memory operand's word.
uint32_t v60_device::operand1_value_or_held(uint8_t size) {
  if (op1_is_register) return register_value(op1 & 0x1F, size);
  if (operand1_is_immediate()) return op1;
  return read_operand(0, op1, size);
}

void v60_device::push(uint32_t value) {
  registers[reg_sp] -= 4;
  program.write32(registers[reg_sp], value);
}

uint32_t v60_device::pop() {
  const uint32_t value = program.read32(registers[reg_sp]);
  registers[reg_sp] += 4;
  return value;
}
