// Kestrel's debugger: guard lists (breakpoints, watchpoints, catchpoints), the one-shot soft stop, the
// register-snapshot ring and the software-trap map. It only reports hits through the core's hooks; what a
// stop means is left to the subclass. Same thread as the core; nothing is locked.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace kestrel {

class Kestrel;
struct Registers;

struct Guard {
  std::uint32_t addr = 0;  // an address, or a vector number for catchpoints
  bool enabled = true;
  std::int32_t ignore = 0;  // further hits to skip

  // True when the entry covers [address, address + size) and is due; a pending ignore count is spent instead.
  bool eval(std::uint32_t address, std::uint32_t size) {
    // Unsigned wrap: a range that wraps past 0xFFFFFFFF covers nothing, as the two-sided test would say.
    if (addr - address >= size || address + size < address) return false;
    if (!enabled) return false;
    if (ignore > 0) {
      --ignore;
      return false;
    }
    return true;
  }
};

// A growable array searched linearly; the subclasses keep their flag bit in step with the list.
class Guards {
 public:
  explicit Guards(Kestrel* owner);
  virtual ~Guards() = default;
  Guards(const Guards&) = delete;
  Guards& operator=(const Guards&) = delete;

  virtual void setNeedsCheck(bool) {}

  const Guard* guardNr(int n) const { return n >= 0 && n < count ? &guards[n] : nullptr; }
  const Guard* guardAt(std::uint32_t address) const;
  void setAt(std::uint32_t address, std::int32_t ignoreCount = 0);
  void removeAt(std::uint32_t address);
  // Stops at the first entry that matches; entries before it may have spent ignore counts.
  bool eval(std::uint32_t address, std::uint32_t size) {
    for (int i = 0; i < count; ++i) {
      if (guards[i].eval(address, size)) {
        hit = guards[i];
        return true;
      }
    }
    return false;
  }

  std::unique_ptr<Guard[]> guards;
  int capacity = 1;
  int count = 0;
  std::optional<Guard> hit;  // the last entry that matched
  Kestrel* core;
};

class Breakpoints final : public Guards {
 public:
  using Guards::Guards;
  void setNeedsCheck(bool on) override;
};

class Watchpoints final : public Guards {
 public:
  using Guards::Guards;
  void setNeedsCheck(bool on) override;
};

class Catchpoints final : public Guards {
 public:
  using Guards::Guards;
  void setNeedsCheck(bool on) override;
};

// Line-A opcodes that stand for another instruction word. Must not change while the core runs.
class SoftwareTraps {
 public:
  struct Trap {
    std::uint16_t instruction;
  };

  std::uint16_t set(std::uint16_t trap, std::uint16_t instruction);
  std::uint16_t resolve(std::uint16_t opcode) const;
  const Trap* find(std::uint16_t opcode) const;

  std::map<std::uint16_t, Trap> traps;
};

class Debugger {
 public:
  static constexpr int logSize = 256;

  explicit Debugger(Kestrel* owner);
  ~Debugger();
  Debugger(const Debugger&) = delete;
  Debugger& operator=(const Debugger&) = delete;

  // Re-derives the breakpoint and watchpoint check bits from the lists; catchpoints are left alone.
  void reset();
  bool softstopMatches(std::uint32_t address);
  bool breakpointMatches(std::uint32_t address) { return breakpoints.eval(address, 1); }
  bool watchpointMatches(std::uint32_t address, std::uint32_t size) { return watchpoints.eval(address, size); }
  bool catchpointMatches(std::uint32_t vector) { return catchpoints.eval(vector, 1); }
  void logInstruction();

  Kestrel* core;
  Breakpoints breakpoints;
  Watchpoints watchpoints;
  Catchpoints catchpoints;
  SoftwareTraps softwareTraps;
  std::optional<std::int64_t> softStop;  // -1 stops after any instruction
  std::unique_ptr<Registers[]> logBuffer;
  std::int32_t logCnt = 0;
};

}  // namespace kestrel
