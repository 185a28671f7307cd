// The base every main-CPU core derives from: its byte-hook memory spaces, the lifecycle (construct, install
// hooks, start, run for a budget) and the virtual interface a board drives it through.
// A core and its spaces belong to the board's emulation thread; nothing here is locked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cpu/cycles_used.h"
#include "cpu/disasm_interface.h"

// One bus as byte hooks. Wider accesses are little-endian and split into byte calls, lowest address first,
// so a hook with side effects on read sees every byte. A missing read hook reads all ones; a missing write
// hook drops the write.
struct memory_space {
  using read_hook_type = std::function<uint8_t(uint32_t)>;
  using write_hook_type = std::function<void(uint32_t, uint8_t)>;

  int data_width = 16;
  read_hook_type read_hook;
  write_hook_type write_hook;

  // Optional wider hooks for cores that take words in one call (the i960); a core that uses them decides
  // itself what an empty one means. The composed operations below never look at them.
  std::function<uint32_t(uint32_t)> read32_hook;
  std::function<void(uint32_t, uint32_t)> write32_hook;
  std::function<void(uint32_t, uint16_t)> write16_hook;
  std::function<bool(uint32_t)> sequential_hook;  // consecutive words at consecutive addresses (false: a port)

  uint8_t read8(uint32_t address) const { return read_hook ? read_hook(address) : 0xFF; }
  uint16_t read16(uint32_t address) const {
    if (!read_hook) return 0xFFFF;
    const uint32_t low = read_hook(address);
    return static_cast<uint16_t>(low | uint32_t{read_hook(address + 1)} << 8);
  }
  uint32_t read32(uint32_t address) const {
    if (!read_hook) return 0xFFFFFFFF;
    uint32_t value = read_hook(address);
    value |= uint32_t{read_hook(address + 1)} << 8;
    value |= uint32_t{read_hook(address + 2)} << 16;
    return value | uint32_t{read_hook(address + 3)} << 24;
  }
  void write8(uint32_t address, uint8_t value) const {
    if (write_hook) write_hook(address, value);
  }
  void write16(uint32_t address, uint16_t value) const {
    if (!write_hook) return;
    write_hook(address, static_cast<uint8_t>(value));
    write_hook(address + 1, static_cast<uint8_t>(value >> 8));
  }
  void write32(uint32_t address, uint32_t value) const {
    if (!write_hook) return;
    for (int i = 0; i < 4; ++i) write_hook(address + i, static_cast<uint8_t>(value >> (8 * i)));
  }
};

// What address_spaces reports of one space.
struct address_space_config {
  int data_width = 0;
};

using address_space_list = std::vector<std::pair<int, const address_space_config*>>;

// The id of a state entry given to import_state, export_state and state_text.
struct device_state_entry {
  int32_t id = 0;
};

struct device_memory_interface {
  memory_space program;
  memory_space io;
};

class cpu_device : public device_memory_interface {
 public:
  virtual ~cpu_device() = default;

  // The virtual interface, in this order; the defaults are what a core gets without overriding.
  virtual address_space_list address_spaces() const { return {}; }
  virtual void device_start() {}
  virtual void device_reset() {}
  virtual int min_cycles() const { return 1; }
  virtual int max_cycles() const { return 1; }
  virtual bool input_edge_triggered(int /*line*/) const { return false; }
  virtual void execute() {}
  virtual void set_input_line(int /*line*/, int /*state*/) {}
  virtual void import_state(const device_state_entry& /*entry*/) {}
  virtual void export_state(const device_state_entry& /*entry*/) {}
  virtual void state_text(const device_state_entry& /*entry*/, std::string& /*text*/) const {}
  virtual std::unique_ptr<util::disasm_interface> create_disassembler() const { return {}; }

  void start() {
    device_start();
    device_reset();
  }
  void reset() { device_reset(); }

  // Added by the core to its interrupt vector base; empty means no offset.
  std::function<int()> irq_acknowledge;

 protected:
  // The run pattern over a core's own budget counter: nothing for a budget of zero or less, otherwise the
  // cycles used, which can pass the request since a core stops only between instructions.
  int32_t run_budget(int32_t& counter, int32_t cycles) {
    if (cycles <= 0) return 0;
    counter = cycles;
    execute();
    return cycles_used(cycles, counter);
  }
};
