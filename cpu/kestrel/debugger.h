// Kestrel's debugger: guard lists (breakpoints, watchpoints, catchpoints), the one-shot soft stop, the
// register-snapshot ring and the software-trap map. It only reports hits through the core's hooks; what a
// stop means is left to the subclass. Same thread as the core; nothing is locked.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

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
  std::optional<std::uint32_t> guardAddr(int n) const {
    return guardNr(n) ? std::optional<std::uint32_t>(guards[n].addr) : std::nullopt;
  }
  void setAt(std::uint32_t address, std::int32_t ignoreCount = 0);
  void removeAt(std::uint32_t address);
  void remove(int n) {
    if (guardNr(n)) removeAt(guards[n].addr);
  }
  // Moves entry n to a new address unless another entry has it; the check bit stays as it is.
  void replace(int n, std::uint32_t address) {
    if (guardNr(n) && !guardAt(address)) guards[n].addr = address;
  }
  bool isEnabledNr(int n) const { return guardNr(n) && guardNr(n)->enabled; }
  bool isEnabledAt(std::uint32_t address) const { return guardAt(address) && guardAt(address)->enabled; }
  bool isDisabledNr(int n) const { return guardNr(n) && !guardNr(n)->enabled; }
  bool isDisabledAt(std::uint32_t address) const { return guardAt(address) && !guardAt(address)->enabled; }
  void setEnableNr(int n, bool on) {
    if (guardNr(n)) guards[n].enabled = on;
  }
  void setEnableAt(std::uint32_t address, bool on) {
    if (Guard* g = find(address)) g->enabled = on;
  }
  void setEnable(bool on) {
    for (int i = 0; i < count; ++i) guards[i].enabled = on;
  }
  void ignore(int n, std::int32_t ignoreCount) {
    if (guardNr(n)) guards[n].ignore = ignoreCount;
  }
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

 private:
  Guard* find(std::uint32_t address) { return const_cast<Guard*>(guardAt(address)); }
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

  // Maps the lowest free opcode from 0xA000 up to the instruction and returns it.
  std::uint16_t create(std::uint16_t instruction);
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
  // Stop after the next instruction, or once the instruction at reg.pc has run (its length from the
  // disassembler).
  void stepInto();
  void stepOver();
  void enableLogging();
  void disableLogging();
  int loggedInstructions() const { return logCnt < logSize ? logCnt : logSize; }
  // 0 is the newest snapshot.
  const Registers& logEntry(int n) const { return logBuffer[static_cast<std::uint32_t>(logCnt - 1 - n) % logSize]; }
  // 0 is the oldest snapshot still kept.
  const Registers& logEntryAbs(int n) const {
    return logBuffer[static_cast<std::uint32_t>(logCnt - loggedInstructions() + n) % logSize];
  }
  static std::string vectorName(int vector);
  // reg.pc := address with bit 0 cleared, then the queue is refilled from there.
  void jump(std::uint32_t address);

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
