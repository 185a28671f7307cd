// The board-facing 68000 wrapper.
#include "cpu/kestrel/m68000_cpu.h"

void m68000_cpu::core::willInterrupt(std::uint8_t level) {
  // A held level of 0 wraps to 255 here, so nothing held never matches.
  if (static_cast<std::uint8_t>(held_irq_level - 1) < level) {
    setIPL(0);
    held_irq_level = 0;
  }
}

m68000_cpu::m68000_cpu(m68000_bus& bus) : cpu_core(std::make_unique<core>(bus)) {}

m68000_cpu::~m68000_cpu() = default;

void m68000_cpu::reset() { cpu_core->reset(); }

int m68000_cpu::execute(int budget) {
  if (budget <= 0) return 0;
  cpu_core->executeCycles(budget);
  return budget;
}

void m68000_cpu::set_irq_level(int level) {
  cpu_core->held_irq_level = 0;
  cpu_core->setIPL(level & 7);
}

void m68000_cpu::hold_irq(int level) {
  cpu_core->held_irq_level = static_cast<std::uint8_t>(level & 7);
  cpu_core->setIPL(level & 7);
}
