// The flat 16 MiB m68000_bus of the Kestrel benchmarks: addresses arrive masked to 24 bits.
#pragma once

#include <cstdint>
#include <vector>

#include "cpu/kestrel/m68000_cpu.h"

namespace kestrel_bench {

class flat_bus final : public m68000_bus {
 public:
  std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(1u << 24);
  std::uint8_t read8(std::uint32_t a) override { return ram[a]; }
  std::uint16_t read16(std::uint32_t a) override {
    return static_cast<std::uint16_t>(ram[a] << 8 | ram[(a + 1) & 0xFFFFFF]);
  }
  void write8(std::uint32_t a, std::uint8_t v) override { ram[a] = v; }
  void write16(std::uint32_t a, std::uint16_t v) override {
    ram[a] = static_cast<std::uint8_t>(v >> 8);
    ram[(a + 1) & 0xFFFFFF] = static_cast<std::uint8_t>(v);
  }
};

}  // namespace kestrel_bench
