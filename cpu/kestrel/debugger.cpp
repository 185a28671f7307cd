// Guard lists, the soft stop, the snapshot ring and the software-trap map.
#include "cpu/kestrel/debugger.h"

#include "cpu/kestrel/kestrel.h"

namespace kestrel {

Guards::Guards(Kestrel* owner) : guards(new Guard[1]), core(owner) {}

const Guard* Guards::guardAt(std::uint32_t address) const {
  for (int i = 0; i < count; ++i)
    if (guards[i].addr == address) return &guards[i];
  return nullptr;
}

void Guards::setAt(std::uint32_t address, std::int32_t ignoreCount) {
  if (guardAt(address)) return;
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

Debugger::~Debugger() = default;

void Debugger::reset() {
  breakpoints.setNeedsCheck(breakpoints.count != 0);
  watchpoints.setNeedsCheck(watchpoints.count != 0);
}

bool Debugger::softstopMatches(std::uint32_t address) {
  if (!softStop || (*softStop != static_cast<std::int64_t>(address) && *softStop != -1)) return false;
  softStop.reset();
  breakpoints.setNeedsCheck(breakpoints.count != 0);
  return true;
}

void Debugger::logInstruction() {
  logBuffer[logCnt % logSize] = core->reg;
  ++logCnt;
}

}  // namespace kestrel
