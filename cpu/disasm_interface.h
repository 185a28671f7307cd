// The interface of the CPU cores' disassemblers: one instruction's text into a stream, its length and its
// kind of control flow in the result word. Code is read only through the caller's byte reader.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>

namespace util {

class disasm_interface {
 public:
  using data_reader = std::function<uint8_t(uint32_t)>;

  // Result word: the length in bits 0-15 with these flags above it.
  static constexpr uint32_t length_mask = 0x0000FFFF;
  static constexpr uint32_t flow_conditional = 0x10000000;  // may or may not transfer control
  static constexpr uint32_t flow_call = 0x20000000;         // enters something that comes back
  static constexpr uint32_t flow_return = 0x40000000;
  static constexpr uint32_t supported = 0x80000000;

  virtual ~disasm_interface() = default;
  virtual uint32_t instruction_alignment() const = 0;
  virtual uint32_t disassemble(std::ostream& stream, uint32_t pc, const data_reader& opcodes) = 0;
};

}  // namespace util
