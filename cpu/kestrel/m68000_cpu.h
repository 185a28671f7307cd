// The board-facing 68000: a Kestrel core bound to a board's m68000_bus, with a budgeted run and the
// interrupt lines, either level-held or held until acknowledged. The only header boards include.
// Single-threaded: every call, and every bus callback inside execute, runs on the board's frame thread.
#pragma once

#include <cstdint>
#include <memory>

#include "cpu/kestrel/kestrel.h"

// Addresses arrive masked to 24 bits and are never checked for alignment. A word access is one call; a long
// is two word calls, high word (lower address) first. A call that throws halts the core (see execute).
class m68000_bus {
 public:
  virtual ~m68000_bus() = default;
  virtual std::uint8_t read8(std::uint32_t address) = 0;
  virtual std::uint16_t read16(std::uint32_t address) = 0;
  virtual void write8(std::uint32_t address, std::uint8_t value) = 0;
  virtual void write16(std::uint32_t address, std::uint16_t value) = 0;
};

class m68000_cpu {
 public:
  class core final : public kestrel::Kestrel {
   public:
    // Kestrel's bus field holds the board's bus: the core calls it for every access, and a bus swapped
    // in between runs gets the next one.
    explicit core(m68000_bus& b) {
      bus = &b;
      boardCore = true;
    }

    std::uint8_t read8(std::uint32_t address) override { return bus->read8(address); }
    std::uint16_t read16(std::uint32_t address) override { return bus->read16(address); }
    void write8(std::uint32_t address, std::uint8_t value) override { bus->write8(address, value); }
    void write16(std::uint32_t address, std::uint16_t value) override { bus->write16(address, value); }
    void willInterrupt(std::uint8_t level) override;

    std::uint8_t held_irq_level = 0;  // 0: nothing held until acknowledge
    bool failure_reported = false;     // since the last reset
  };

  explicit m68000_cpu(m68000_bus& bus);
  ~m68000_cpu();
  m68000_cpu(const m68000_cpu&) = delete;
  m68000_cpu& operator=(const m68000_cpu&) = delete;

  // The owner calls reset before the first execute. The clock keeps counting across it.
  void reset();
  // Runs whole instructions until the clock reaches clock + budget; returns the budget, not the cycles used.
  // Whatever a guest program or the bus throws out of the core halts it (one line on standard error, the
  // first time after a reset); the board keeps running.
  int execute(int budget);
  void set_irq_level(int level);
  // The level stays on the lines until an interrupt at or above it is acknowledged.
  void hold_irq(int level);

  std::uint8_t irq_level() const { return cpu_core->ipl; }
  std::uint32_t pc() const { return cpu_core->reg.pc; }
  std::uint16_t sr() const { return cpu_core->getSR(); }
  std::uint32_t data_register(int n) const { return cpu_core->getD(n & 7); }
  std::uint32_t address_register(int n) const { return cpu_core->getA(n & 7); }

 private:
  std::unique_ptr<core> cpu_core;
};
