// The owner loop a board runs around m6809_core: a 64 KiB image, a log of every hooked write and the
// frame loop (one IRQ request per frame, then service_irq and step until the budget is spent or a
// fault stops the CPU). Boards copy this shape; tests use it to drive the core.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "cpu/m6809/m6809_core.h"

struct m6809_harness {
  using write = std::pair<uint16_t, uint8_t>;

  m6809_core cpu{};
  std::array<uint8_t, 65536> memory{};
  std::vector<write> writes;  // every byte the CPU wrote, in order
  bool hook_stores = false;   // fully writable RAM: the 16-bit limit cannot reach 0xFFFF

  // write_limit 0 makes the whole image writable, stored by the hook.
  explicit m6809_harness(uint16_t write_limit) {
    cpu.memory = memory.data();
    cpu.context = this;
    cpu.write_limit = write_limit;
    cpu.write_hook = &record;
    hook_stores = write_limit == 0;
  }

  static void record(m6809_core* core, uint16_t address, uint8_t value) {
    auto* self = static_cast<m6809_harness*>(core->context);
    self->writes.emplace_back(address, value);
    if (self->hook_stores) self->memory[address] = value;
  }

  void load(uint16_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) memory[address++] = b;
  }

  void set_word(uint16_t address, uint16_t value) {
    memory[address] = static_cast<uint8_t>(value >> 8);
    memory[static_cast<uint16_t>(address + 1)] = static_cast<uint8_t>(value);
  }

  void reset() { m6809_core::reset(cpu); }

  // One frame; returns the cycles it ran.
  uint32_t run_frame(uint32_t budget) {
    cpu.irq_pending = true;
    const uint32_t start = cpu.cycles;
    while (cpu.cycles - start < budget && cpu.fault == 0) {
      m6809_core::service_irq(cpu);
      m6809_core::step(cpu);
    }
    return cpu.cycles - start;
  }
};
