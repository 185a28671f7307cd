// Buses for the Kestrel tests: a flat 16 MiB memory, a recording bus that logs every call with the clock and
// function code the core showed at that moment, and a sparse bus that only holds the bytes it is given.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cpu/kestrel/m68000_cpu.h"

namespace kestrel_test {

class flat_bus : public m68000_bus {
 public:
  std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(1u << 24);

  std::uint8_t read8(std::uint32_t a) override { return ram[a & 0xFFFFFF]; }
  std::uint16_t read16(std::uint32_t a) override {
    return static_cast<std::uint16_t>(ram[a & 0xFFFFFF] << 8 | ram[(a + 1) & 0xFFFFFF]);
  }
  void write8(std::uint32_t a, std::uint8_t v) override { ram[a & 0xFFFFFF] = v; }
  void write16(std::uint32_t a, std::uint16_t v) override {
    ram[a & 0xFFFFFF] = static_cast<std::uint8_t>(v >> 8);
    ram[(a + 1) & 0xFFFFFF] = static_cast<std::uint8_t>(v);
  }

  void word(std::uint32_t a, std::uint16_t v) { write16(a, v); }
  void words(std::uint32_t a, std::initializer_list<std::uint16_t> list) {
    for (std::uint16_t v : list) write16(a, v), a += 2;
  }
  void put_long(std::uint32_t a, std::uint32_t v) {
    write16(a, static_cast<std::uint16_t>(v >> 16));
    write16(a + 2, static_cast<std::uint16_t>(v));
  }
  std::uint16_t word_at(std::uint32_t a) { return read16(a); }
  std::uint32_t long_at(std::uint32_t a) { return static_cast<std::uint32_t>(read16(a)) << 16 | read16(a + 2); }
};

enum class access { read8, read16, write8, write16 };

struct bus_call {
  access kind;
  std::uint32_t address;
  std::uint32_t value;
  std::int64_t clock;
  std::uint8_t fcl;
  bool operator==(const bus_call&) const = default;
};

// Logs every call; `core` must be set for the clock and fcl columns. `during` runs inside each call, before
// it completes, so a test can move the IPL lines in the middle of an access.
class recording_bus : public flat_bus {
 public:
  kestrel::Kestrel* core = nullptr;
  std::vector<bus_call> calls;
  std::function<void(const bus_call&)> during;

  std::uint8_t read8(std::uint32_t a) override { return static_cast<std::uint8_t>(log(access::read8, a, flat_bus::read8(a))); }
  std::uint16_t read16(std::uint32_t a) override {
    return static_cast<std::uint16_t>(log(access::read16, a, flat_bus::read16(a)));
  }
  void write8(std::uint32_t a, std::uint8_t v) override {
    log(access::write8, a, v);
    flat_bus::write8(a, v);
  }
  void write16(std::uint32_t a, std::uint16_t v) override {
    log(access::write16, a, v);
    flat_bus::write16(a, v);
  }

 private:
  std::uint32_t log(access kind, std::uint32_t a, std::uint32_t v) {
    bus_call call{kind, a, v, core ? core->clock : 0, core ? core->fcl : std::uint8_t{0}};
    calls.push_back(call);
    if (during) during(call);
    return v;
  }
};

// Only the listed bytes exist; any other byte touched is recorded in `stray`.
class sparse_bus : public m68000_bus {
 public:
  std::map<std::uint32_t, std::uint8_t> bytes;
  std::set<std::uint32_t> listed;
  std::vector<std::uint32_t> stray;

  void put(std::uint32_t a, std::uint8_t v) {
    bytes[a & 0xFFFFFF] = v;
    listed.insert(a & 0xFFFFFF);
  }
  std::uint8_t byte(std::uint32_t a) {
    a &= 0xFFFFFF;
    if (!listed.count(a)) {
      stray.push_back(a);
      return 0;
    }
    return bytes[a];
  }
  void set_byte(std::uint32_t a, std::uint8_t v) {
    a &= 0xFFFFFF;
    if (!listed.count(a)) stray.push_back(a);
    bytes[a] = v;
  }

  std::uint8_t read8(std::uint32_t a) override { return byte(a); }
  std::uint16_t read16(std::uint32_t a) override { return static_cast<std::uint16_t>(byte(a) << 8 | byte(a + 1)); }
  void write8(std::uint32_t a, std::uint8_t v) override { set_byte(a, v); }
  void write16(std::uint32_t a, std::uint16_t v) override {
    set_byte(a, static_cast<std::uint8_t>(v >> 8));
    set_byte(a + 1, static_cast<std::uint8_t>(v));
  }
};

// Throws from chosen calls, before they complete: `fault` sees every call (kind, address) and may throw.
class throwing_bus : public flat_bus {
 public:
  std::function<void(access, std::uint32_t)> fault;

  std::uint8_t read8(std::uint32_t a) override { return check(access::read8, a), flat_bus::read8(a); }
  std::uint16_t read16(std::uint32_t a) override { return check(access::read16, a), flat_bus::read16(a); }
  void write8(std::uint32_t a, std::uint8_t v) override { check(access::write8, a), flat_bus::write8(a, v); }
  void write16(std::uint32_t a, std::uint16_t v) override { check(access::write16, a), flat_bus::write16(a, v); }

 private:
  void check(access kind, std::uint32_t a) {
    if (fault) fault(kind, a);
  }
};

// One willExecute or didExecute call and the clock when it came.
struct instruction_hook {
  std::string which;  // "will" or "did"
  std::string name;
  kestrel::Instr instr;
  kestrel::Mode mode;
  kestrel::Size size;
  std::uint16_t opcode;
  std::int64_t clock;
  bool operator==(const instruction_hook&) const = default;
};

// A bare Kestrel core on any bus that records the hooks it is given.
class hook_core final : public kestrel::Kestrel {
 public:
  explicit hook_core(m68000_bus& b) : bus(b) {}

  std::uint8_t read8(std::uint32_t a) override { return bus.read8(a); }
  std::uint16_t read16(std::uint32_t a) override { return bus.read16(a); }
  void write8(std::uint32_t a, std::uint8_t v) override { bus.write8(a, v); }
  void write16(std::uint32_t a, std::uint16_t v) override { bus.write16(a, v); }

  // Every cycle report, in order, besides adding it to the clock.
  std::vector<int> syncs;
  void sync(int cycles) override {
    syncs.push_back(cycles);
    kestrel::Kestrel::sync(cycles);
  }

  void softstopReached(std::uint32_t a) override { events.emplace_back("softstop", a); }
  void breakpointReached(std::uint32_t a) override { events.emplace_back("breakpoint", a); }
  void watchpointReached(std::uint32_t a) override { events.emplace_back("watchpoint", a); }
  void catchpointReached(std::uint8_t v) override { events.emplace_back("catchpoint", v); }
  void softwareTrapReached(std::uint32_t a) override { events.emplace_back("softwareTrap", a); }
  void didJumpToVector(std::uint32_t v, std::uint32_t) override { events.emplace_back("jump", v); }
  void didHalt() override { events.emplace_back("halt", 0); }
  void didChangeCACR(std::uint32_t v) override { events.emplace_back("cacr", v); }
  void didReset() override { events.emplace_back("reset", 0); }
  void willExecuteException(kestrel::ExceptionType, std::uint16_t v) override { events.emplace_back("will", v); }
  void didExecuteException(kestrel::ExceptionType, std::uint16_t v) override { events.emplace_back("did", v); }
  void willInterrupt(std::uint8_t level) override { events.emplace_back("interrupt", level); }
  void willExecute(const char* name, kestrel::Instr i, kestrel::Mode m, kestrel::Size s, std::uint16_t op) override {
    hooks.push_back({"will", name, i, m, s, op, clock});
    events.emplace_back(std::string("will ") + name, op);
  }
  void didExecute(const char* name, kestrel::Instr i, kestrel::Mode m, kestrel::Size s, std::uint16_t op) override {
    hooks.push_back({"did", name, i, m, s, op, clock});
    events.emplace_back(std::string("did ") + name, op);
  }

  m68000_bus& bus;
  std::vector<std::pair<std::string, std::uint32_t>> events;
  std::vector<instruction_hook> hooks;
};

}  // namespace kestrel_test
