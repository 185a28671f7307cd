// The board-facing 68000 wrapper.
#include "cpu/kestrel/m68000_cpu.h"

#include <exception>
#include <string>

#include "cpu/fatal_error.h"

// With level 4 held, an interrupt at 4 tests 3 < 4 and drops the lines, while one at 3 tests 3 < 3
// and leaves them up.
void m68000_cpu::core::willInterrupt(std::uint8_t level) {
  // A held level of 0 wraps to 255 here, so nothing held never matches.
  if (static_cast<std::uint8_t>(held_irq_level - 1) < level) {
    setIPL(0);
    held_irq_level = 0;
  }
}

m68000_cpu::m68000_cpu(m68000_bus& bus) : cpu_core(std::make_unique<core>(bus)) {}

m68000_cpu::~m68000_cpu() = default;

void m68000_cpu::reset() {
  cpu_core->failure_reported = false;
  cpu_core->reset();
}

int m68000_cpu::execute(int budget) {
  if (budget <= 0) return 0;
  std::string what;
  try {
    cpu_core->executeCycles(budget);
    return budget;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "unknown exception";
  }
  // Every failing run halts the core again, but the flag limits the message to one until reset
  // clears it.
  cpu_core->halt();
  if (!cpu_core->failure_reported) {
    cpu_core->failure_reported = true;
    print_error("m68000: halted at %06X after an exception left the core (%s)\n",
                static_cast<unsigned>(cpu_core->reg.pc & 0xFFFFFF), what.c_str());
  }
  return budget;
}

void m68000_cpu::set_irq_level(int level) {
  // With nothing held, willInterrupt leaves the lines alone, so this level stays through
  // acknowledges until another call changes it.
  cpu_core->held_irq_level = 0;
  cpu_core->setIPL(level & 7);
}

void m68000_cpu::hold_irq(int level) {
  cpu_core->held_irq_level = static_cast<std::uint8_t>(level & 7);
  cpu_core->setIPL(level & 7);
}
