// What the i960 tests share: a flat memory behind any of the six hooks that logs every hook call (kind,
// address, value) in order and can act like a board (stall, yield, a port's sequential answer), and a
// started core on it with a boot record, an interrupt table and an interrupt stack.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cpu/i960/i960_device.h"
#include "tests/cpu/i960/i960_encoder.h"

namespace i960_test {

enum class hook_kind : uint8_t { read8, write8, sequential, read32, write32, write16 };

struct hook_call {
  hook_kind kind;
  uint32_t address;
  uint32_t value;
  bool operator==(const hook_call&) const = default;
};

inline void PrintTo(const hook_call& c, std::ostream* os) {
  static const char* names[] = {"read8", "write8", "sequential", "read32", "write32", "write16"};
  char text[64];
  std::snprintf(text, sizeof text, "{%s %08x %08x}", names[static_cast<int>(c.kind)], c.address, c.value);
  *os << text;
}

// Which hooks install() gives the core.
enum hook_set : unsigned {
  with_read8 = 1,
  with_write8 = 2,
  with_sequential = 4,
  with_read32 = 8,
  with_write32 = 16,
  with_write16 = 32,
  all_hooks = 63,
};

class test_memory {
 public:
  static constexpr uint32_t size = 0x10000;  // addresses wrap at 64 KiB

  std::vector<uint8_t> bytes = std::vector<uint8_t>(size);
  std::vector<hook_call> log;
  bool recording = true;
  // Runs after every hook call is logged, as a board's hook would (set stalled, ip, yield_requested).
  std::function<void(const hook_call&)> after;
  // The sequential hook's answer; empty means true.
  std::function<bool(uint32_t)> sequential_answer;

  uint8_t byte(uint32_t a) const { return bytes[a & (size - 1)]; }
  uint32_t word(uint32_t a) const {
    return byte(a) | uint32_t{byte(a + 1)} << 8 | uint32_t{byte(a + 2)} << 16 | uint32_t{byte(a + 3)} << 24;
  }
  void put_byte(uint32_t a, uint8_t v) { bytes[a & (size - 1)] = v; }
  void put_word(uint32_t a, uint32_t v) {
    for (uint32_t i = 0; i < 4; ++i) put_byte(a + i, static_cast<uint8_t>(v >> (8 * i)));
  }
  void put_words(uint32_t a, const std::vector<uint32_t>& words) {
    for (uint32_t w : words) {
      put_word(a, w);
      a += 4;
    }
  }

  void install(i960_cpu_device& cpu, unsigned hooks = all_hooks) {
    memory_space::read_hook_type read8;
    memory_space::write_hook_type write8;
    std::function<bool(uint32_t)> seq;
    std::function<uint32_t(uint32_t)> read32;
    std::function<void(uint32_t, uint32_t)> write32;
    std::function<void(uint32_t, uint16_t)> write16;
    if (hooks & with_read8)
      read8 = [this](uint32_t a) {
        const uint8_t v = byte(a);
        note({hook_kind::read8, a, v});
        return v;
      };
    if (hooks & with_write8)
      write8 = [this](uint32_t a, uint8_t v) {
        put_byte(a, v);
        note({hook_kind::write8, a, v});
      };
    if (hooks & with_sequential)
      seq = [this](uint32_t a) {
        const bool v = sequential_answer ? sequential_answer(a) : true;
        note({hook_kind::sequential, a, v});
        return v;
      };
    if (hooks & with_read32)
      read32 = [this](uint32_t a) {
        const uint32_t v = word(a);
        note({hook_kind::read32, a, v});
        return v;
      };
    if (hooks & with_write32)
      write32 = [this](uint32_t a, uint32_t v) {
        put_word(a, v);
        note({hook_kind::write32, a, v});
      };
    if (hooks & with_write16)
      write16 = [this](uint32_t a, uint16_t v) {
        put_byte(a, static_cast<uint8_t>(v));
        put_byte(a + 1, static_cast<uint8_t>(v >> 8));
        note({hook_kind::write16, a, v});
      };
    cpu.set_memory_hooks(std::move(read8), std::move(write8), std::move(seq), std::move(read32),
                         std::move(write32), std::move(write16));
  }

  // The logged calls of one kind, in order.
  std::vector<hook_call> calls(hook_kind kind) const {
    std::vector<hook_call> out;
    for (const hook_call& c : log)
      if (c.kind == kind) out.push_back(c);
    return out;
  }

 private:
  void note(const hook_call& c) {
    if (recording) log.push_back(c);
    if (after) after(c);
  }
};

// A started core: sat 0x100, prcb 0x200, code at 0x1000, the interrupt table at 0x400 and the interrupt
// stack at 0x8000 (so fp 0x8000, sp 0x8040). The log starts empty after start.
struct machine {
  static constexpr uint32_t sat_address = 0x100, prcb_address = 0x200, code = 0x1000;
  static constexpr uint32_t table_address = 0x400, interrupt_stack = 0x8000;

  i80960kb_device cpu;
  test_memory memory;

  explicit machine(unsigned hooks = all_hooks) {
    memory.install(cpu, hooks);
    memory.put_word(0, sat_address);
    memory.put_word(4, prcb_address);
    memory.put_word(12, code);
    memory.put_word(prcb_address + 20, table_address);
    memory.put_word(prcb_address + 24, interrupt_stack);
    cpu.start();
    memory.log.clear();
  }

  // The words at the code address, then ip there.
  void load(const std::vector<uint32_t>& words, uint32_t at = code) {
    memory.put_words(at, words);
    cpu.ip = at;
  }
  // Runs a budget of 1: one instruction (or one interrupt entry); returns its cost.
  int32_t step() { return cpu.run(1); }
  int32_t run_words(const std::vector<uint32_t>& words) {
    load(words);
    return step();
  }
  void set_handler(uint32_t vector, uint32_t address) {
    memory.put_word(table_address + 36 + (vector - 8) * 4, address);
  }
};

// The message of the fatal error that f throws (empty when none).
inline std::string fatal_message(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return {};
}

}  // namespace i960_test
