// Test fixture for the MCS-51 core: an i8751 whose buses and ports record what they see.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "cpu/mcs51/mcs51.h"

struct mcs51_rig {
  i8751_cpu cpu;
  std::vector<uint32_t> external_reads;
  std::vector<std::pair<uint32_t, uint8_t>> external_writes;
  uint8_t external_value = 0x5A;
  std::vector<uint8_t> port_writes[4];
  uint8_t pins[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  int port_reads[4] = {};

  mcs51_rig() {
    cpu.external_data_read = [this](uint32_t address) {
      external_reads.push_back(address);
      return external_value;
    };
    cpu.external_data_write = [this](uint32_t address, uint8_t value) {
      external_writes.emplace_back(address, value);
    };
    for (int port = 0; port < 4; ++port) {
      cpu.port_read[port] = [this, port] {
        ++port_reads[port];
        return pins[port];
      };
      cpu.port_write[port] = [this, port](uint8_t value) { port_writes[port].push_back(value); };
    }
    cpu.reset();
    for (auto& writes : port_writes) writes.clear();
  }

  void load(std::initializer_list<uint8_t> bytes, uint16_t at = 0) {
    for (uint8_t byte : bytes) cpu.program_rom[at++] = byte;
  }

  bool carry_set() const { return (cpu.sfr[mcs51_cpu_device::PSW] & mcs51_cpu_device::CY) != 0; }

  // Runs one instruction (with any interrupt entry around it) and returns the machine cycles it took.
  int step() {
    cpu.run(1);
    return 1 - cpu.cycles_left;
  }
};

constexpr uint8_t psw_cy = mcs51_cpu_device::CY;
constexpr uint8_t psw_ac = mcs51_cpu_device::AC;
constexpr uint8_t psw_ov = mcs51_cpu_device::OV;
