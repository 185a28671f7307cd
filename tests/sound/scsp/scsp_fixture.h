#pragma once
#include <cstdint>
#include <vector>

#include "sound/scsp/scsp.h"

// A chip over its own 512 KiB sound RAM, with helpers to program one slot.
struct scsp_fixture {
  std::vector<uint8_t> ram = std::vector<uint8_t>(512 * 1024, 0);
  scsp::scsp_chip chip;
  int irq = -1;

  scsp_fixture() {
    chip.reset(ram.data(), ram.size());
    chip.set_irq_handler([this](int level) { irq = level; });
    chip.write16(0x400, 15);  // MVOL
  }
  void slot_reg(int slot, uint32_t byte, uint16_t value) { chip.write16(static_cast<uint32_t>(slot) * 32 + byte, value); }
  // KYONB and KYONEX on the given control word (loop mode, PCM8B, SA high bits).
  void key_on(int slot, uint16_t ctl = 0) { slot_reg(slot, 0, static_cast<uint16_t>(ctl | 0x1800)); }
  void key_off(int slot) { slot_reg(slot, 0, static_cast<uint16_t>((chip.reg(static_cast<uint32_t>(slot) * 32) & 0x7FF) | 0x1000)); }
  void put16(uint32_t at, int16_t v) {
    ram[at] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
    ram[at + 1] = static_cast<uint8_t>(v);
  }
  // Slot 0 over a flat sample: SDIR (no envelope, full level), loop end far away, the given mix word.
  void flat_slot(int16_t sample, uint16_t mix) {
    put16(0, sample);
    put16(2, sample);
    slot_reg(0, 6, 0xFFFF);
    slot_reg(0, 12, 0x100);
    slot_reg(0, 22, mix);
  }
  std::vector<int32_t> render(uint32_t frames) {
    std::vector<int32_t> mix(frames * 2);
    chip.render(mix.data(), frames, 1.0f, 100);
    return mix;
  }
};
