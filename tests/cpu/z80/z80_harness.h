// The owner loop every board runs around z80_core: flat 64 KiB RAM, a port table, an INT line held
// until the acknowledge and an NMI line.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "cpu/z80/z80_core.h"

struct z80_harness {
  z80_core cpu{};
  uint64_t pins = 0;
  std::array<uint8_t, 65536> ram{};
  std::array<uint8_t, 65536> ports{};                  // what IN reads, by 16-bit port
  std::vector<std::pair<uint16_t, uint8_t>> port_writes;
  bool int_line = false;
  bool nmi_line = false;
  bool wait_line = false;
  uint8_t acknowledge_byte = 0xFF;
  int acknowledges = 0;
  long ticks = 0;

  z80_harness() { pins = z80_core::init(cpu); }

  void load(uint16_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) ram[address++] = b;
  }

  // One tick of the owner loop; returns the mask the core produced (before the answer is put in).
  uint64_t tick() {
    pins = int_line ? pins | z80_int : pins & ~z80_int;
    pins = nmi_line ? pins | z80_nmi : pins & ~z80_nmi;
    pins = wait_line ? pins | z80_wait : pins & ~z80_wait;
    pins = z80_core::tick(cpu, pins);
    ++ticks;
    const uint64_t produced = pins;
    const uint16_t address = z80_get_address(pins);
    if (pins & z80_mreq) {
      if (pins & z80_rd) pins = z80_set_data(pins, ram[address]);
      else if (pins & z80_wr) ram[address] = z80_get_data(pins);
    } else if (pins & z80_iorq) {
      if (pins & z80_m1) {
        pins = z80_set_data(pins, acknowledge_byte);
        int_line = false;
        ++acknowledges;
      } else if (pins & z80_rd) {
        pins = z80_set_data(pins, ports[address]);
      } else if (pins & z80_wr) {
        port_writes.emplace_back(address, z80_get_data(pins));
      }
    }
    return produced;
  }

  void run(long n) {
    for (long i = 0; i < n; ++i) tick();
  }

  // Ticks until the next instruction starts; returns how many ticks that took.
  int run_instruction() {
    int n = 0;
    do {
      tick();
      ++n;
    } while (!z80_core::at_instruction_start(cpu) && n < 1000);
    return n;
  }
};
