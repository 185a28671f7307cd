// Guard lists, the soft stop and stepping, the snapshot ring, vector names and the software-trap map.
#include "cpu/kestrel/debugger.h"

#include "cpu/kestrel/access.h"

namespace kestrel {

// Guard lists, stepping and register logging meet in the core's flags word, which records the
// checks that are wanted. Adding or removing a guard updates its list's bit through setNeedsCheck.
// Stepping has no bit of its own: it arms softStop and raises the breakpoint bit, and
// softstopMatches later sets that bit back to what the breakpoint list needs. The software-trap
// map stands apart and touches no flags.
Guards::Guards(Kestrel* owner) : guards(new Guard[1]), core(owner) {}

const Guard* Guards::guardAt(std::uint32_t address) const {
  for (int i = 0; i < count; ++i)
    if (guards[i].addr == address) return &guards[i];
  return nullptr;
}

void Guards::setAt(std::uint32_t address, std::int32_t ignoreCount) {
  // An address appears at most once, so a second call leaves the entry as it is, its ignore count
  // and enabled state included.
  if (guardAt(address)) return;
  // Capacity doubles from 1 to 2 to 4; pointers obtained from guardAt or guardNr dangle once the
  // array has grown.
  if (count == capacity) {
    std::unique_ptr<Guard[]> grown(new Guard[2 * capacity]);
    for (int i = 0; i < count; ++i) grown[i] = guards[i];
    guards = std::move(grown);
    capacity *= 2;
  }
  guards[count++] = Guard{address, true, ignoreCount};
  setNeedsCheck(true);
}

void Guards::removeAt(std::uint32_t address) {
  for (int i = 0; i < count; ++i) {
    if (guards[i].addr != address) continue;
    // Closing the gap keeps the entries in order, and eval reports the first match in that order.
    for (int j = i + 1; j < count; ++j) guards[j - 1] = guards[j];
    --count;
    break;
  }
  setNeedsCheck(count != 0);
}

namespace {

void setFlag(Kestrel* core, std::uint32_t bit, bool on) {
  if (on) core->flags |= bit;
  else core->flags &= ~bit;
}

}  // namespace

void Breakpoints::setNeedsCheck(bool on) { setFlag(core, Kestrel::flagCheckBreakpoints, on); }
void Watchpoints::setNeedsCheck(bool on) { setFlag(core, Kestrel::flagCheckWatchpoints, on); }
void Catchpoints::setNeedsCheck(bool on) { setFlag(core, Kestrel::flagCheckCatchpoints, on); }

std::uint16_t SoftwareTraps::create(std::uint16_t instruction) {
  // With 0xA000 and 0xA001 taken, the search ends at 0xA002.
  std::uint32_t trap = 0xA000;
  while (trap < 0xFFFF && traps.count(static_cast<std::uint16_t>(trap))) ++trap;
  return set(static_cast<std::uint16_t>(trap), instruction);
}

std::uint16_t SoftwareTraps::set(std::uint16_t trap, std::uint16_t instruction) {
  traps[trap] = Trap{instruction};
  return trap;
}

std::uint16_t SoftwareTraps::resolve(std::uint16_t opcode) const {
  const Trap* trap = find(opcode);
  return trap ? trap->instruction : opcode;
}

const SoftwareTraps::Trap* SoftwareTraps::find(std::uint16_t opcode) const {
  const auto it = traps.find(opcode);
  return it == traps.end() ? nullptr : &it->second;
}

Debugger::Debugger(Kestrel* owner)
    : core(owner), breakpoints(owner), watchpoints(owner), catchpoints(owner), logBuffer(new Registers[logSize]) {}

// Defined here because the header only forward-declares Registers, and destroying logBuffer needs
// the complete type.
Debugger::~Debugger() = default;

// Kestrel::reset overwrites the whole flags word, so it has to call this afterwards to bring the
// two bits back.
void Debugger::reset() {
  breakpoints.setNeedsCheck(breakpoints.count != 0);
  watchpoints.setNeedsCheck(watchpoints.count != 0);
}

bool Debugger::softstopMatches(std::uint32_t address) {
  // The 64-bit type keeps the wildcard -1 apart from address 0xFFFFFFFF, which widens to a
  // positive number.
  if (!softStop || (*softStop != static_cast<std::int64_t>(address) && *softStop != -1)) return false;
  softStop.reset();
  breakpoints.setNeedsCheck(breakpoints.count != 0);
  return true;
}

void Debugger::logInstruction() {
  // Counting from 0, snapshot 256 lands in slot 0 again and replaces the oldest one.
  logBuffer[logCnt % logSize] = core->reg;
  ++logCnt;
}

void Debugger::stepInto() {
  softStop = -1;
  breakpoints.setNeedsCheck(true);
}

void Debugger::stepOver() {
  char text[128];
  const std::uint32_t pc = core->reg.pc;
  // Only the length matters; the text is dropped. The sum wraps in 32 bits before it is widened: a
  // 4-byte instruction at 0x1000 arms 0x1004, one at 0xFFFFFFFE arms 2. After a call or branch the
  // stop stays armed until that address comes up.
  softStop = static_cast<std::int64_t>(static_cast<std::uint32_t>(pc + core->disassemble(text, sizeof text, pc)));
  breakpoints.setNeedsCheck(true);
}

void Debugger::enableLogging() { core->flags |= Kestrel::flagLogging; }
void Debugger::disableLogging() { core->flags &= ~Kestrel::flagLogging; }

std::string Debugger::vectorName(int vector) {
  static constexpr const char* fixed[12] = {"Reset SP",          "Reset PC",           "Bus error",
                                            "Address error",     "Illegal instruction", "Division by zero",
                                            "CHK instruction",   "TRAPV instruction",   "Privilege violation",
                                            "Trace",             "Line A instruction",  "Line F instruction"};
  if (vector >= 0 && vector < 12) return fixed[vector];
  if (vector == 15) return "Uninitialized IRQ vector";
  if (vector == 24) return "Spurious interrupt";
  if (vector >= 25 && vector <= 31) return "Level " + std::to_string(vector - 24) + " interrupt";
  if (vector >= 32 && vector <= 47) return "Trap #" + std::to_string(vector - 32);
  if (vector >= 64 && vector <= 255) return "User interrupt vector";
  // Left over are 12 to 14, 16 to 23, 48 to 63 and numbers outside 0 to 255.
  return "Reserved";
}

void Debugger::jump(std::uint32_t address) {
  core->reg.pc = address & ~1u;
  core->fullPrefetch<Core::C68000>();
}

}  // namespace kestrel
