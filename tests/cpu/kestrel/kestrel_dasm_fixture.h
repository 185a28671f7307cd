// The core the disassembler tests list their words on.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cpu/kestrel/kestrel.h"

namespace kestrel_test {

// A core whose disassembler sees a word vector at any base, odd and wrapping bases included; every other
// address reads 0. Its execution bus is never used.
class word_core : public kestrel::Kestrel {
 public:
  std::uint8_t read8(std::uint32_t) override { return 0; }
  std::uint16_t read16(std::uint32_t) override { return 0; }
  void write8(std::uint32_t, std::uint8_t) override {}
  void write16(std::uint32_t, std::uint16_t) override {}
  std::uint16_t read16Dasm(std::uint32_t a) override {
    reads.push_back(a);
    const std::uint32_t offset = a - base;
    return offset % 2 == 0 && offset / 2 < words.size() ? words[offset / 2] : 0;
  }

  void load(std::uint32_t at, std::vector<std::uint16_t> list) {
    base = at;
    words = std::move(list);
    reads.clear();
  }
  std::string text(std::size_t capacity = 256) {
    std::vector<char> buffer(capacity ? capacity : 1, '\x7f');
    length = disassemble(buffer.data(), capacity, base);
    return capacity ? std::string(buffer.data()) : std::string();
  }

  std::uint32_t base = 0;
  std::vector<std::uint16_t> words;
  std::vector<std::uint32_t> reads;
  int length = 0;
};

}  // namespace kestrel_test
