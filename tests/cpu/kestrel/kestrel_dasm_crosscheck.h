// What the Kestrel disassembler cross-checks share: a core whose disassembler reads a word stream at a
// fixed base, and the generated extension-word streams.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "cpu/kestrel/kestrel.h"

namespace kestrel_test {

// Disassembly only: the opcode and its extension words sit at `base`, every other address reads 0.
class stream_core final : public kestrel::Kestrel {
 public:
  static constexpr std::uint32_t base = 0x1000;
  static constexpr int streamWords = 16;

  std::uint8_t read8(std::uint32_t) override { return 0; }
  std::uint16_t read16(std::uint32_t) override { return 0; }
  void write8(std::uint32_t, std::uint8_t) override {}
  void write16(std::uint32_t, std::uint16_t) override {}
  std::uint16_t read16Dasm(std::uint32_t a) override {
    const std::uint32_t offset = a - base;
    return offset % 2 == 0 && offset / 2 < streamWords ? words[offset / 2] : 0;
  }

  // The text in `syntax` and its length in bytes.
  int text(kestrel::DasmSyntax syntax, char* buffer, std::size_t capacity) {
    setDasmSyntax(syntax);
    return disassemble(buffer, capacity, base);
  }

  std::uint16_t words[streamWords] = {};
};

// Reserved full-format index words made valid: base displacement size 00, I/IS 100, bit 3, and memory
// indirection with a suppressed index beyond 011.
inline std::uint16_t validIndexWord(std::uint16_t e) {
  if (!(e & 0x100)) return e;
  e &= static_cast<std::uint16_t>(~0x0008);
  if (!(e & 0x30)) e |= 0x10;
  if ((e & 7) == 4 || ((e & 0x40) && (e & 7) > 3)) e &= static_cast<std::uint16_t>(~0x0004);
  return e;
}

// Random extension words behind `opcode`; with `valid` every word is also a valid index word.
inline void fillStream(stream_core& core, std::uint16_t opcode, std::mt19937& random, bool valid) {
  core.words[0] = opcode;
  for (int i = 1; i < stream_core::streamWords; ++i) {
    const auto w = static_cast<std::uint16_t>(random());
    core.words[i] = valid ? validIndexWord(w) : w;
  }
}

constexpr kestrel::Model allModels[] = {
    kestrel::Model::M68000,   kestrel::Model::M68010, kestrel::Model::M68EC020,
    kestrel::Model::M68020,   kestrel::Model::M68EC030, kestrel::Model::M68030,
    kestrel::Model::M68EC040, kestrel::Model::M68LC040, kestrel::Model::M68040};

}  // namespace kestrel_test
