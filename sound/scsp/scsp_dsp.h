#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace scsp {

// The SCSP's effect processor: up to 128 steps run once per output sample after the slots, reading
// the slot sends (MIXS) and a delay ring in sound RAM, writing the 16 effect outputs (EFREG).
// Idle until the program is first committed (a write of the first word of step 126).
// Sound-thread only.
class scsp_dsp {
 public:
  void reset(uint8_t* sound_ram, size_t ram_size);
  // From the ring-buffer register: base in 4,096-word units and length in words (0 counts as 1).
  void set_ring(uint32_t rbp, uint32_t length);
  // Offsets from the register window base: 0x700-0xBFF write, 0xC00-0xFFF read back.
  void write_register(uint32_t offset, uint16_t word);
  uint16_t read_register(uint32_t offset) const;
  void add_input(uint32_t index, int32_t value) {
    if (index < 16) mixs_[index] += value;
  }
  void step();

  bool idle() const { return idle_; }
  int program_length() const { return length_; }
  uint32_t mdec_ct() const { return mdec_ct_; }
  int16_t efreg(int i) const { return efreg_[static_cast<size_t>(i)]; }
  void set_exts(int i, int16_t v) { exts_[static_cast<size_t>(i & 1)] = v; }

  // The 13-bit float word of the delay ring, from and to a 24-bit value.
  static uint16_t encode_float(int32_t value);
  static int32_t decode_float(uint16_t word);

 private:
  // One step's fields, decoded when its words are written so the sample loop does not.
  struct decoded_step {
    uint8_t tra, twt, twa, xsel, ysel, ira, iwt, iwa;
    uint8_t table, mwt, mrd, ewt, ewa, adrl, frcl, shift, yrl, negb, zero, bsel;
    uint8_t nofl, coef, masa, adreb, nxadr;
  };
  void decode(int step);
  void recount();
  uint16_t read_ram(uint32_t byte, bool& inside) const;
  void write_ram(uint32_t byte, uint16_t word);

  uint8_t* ram_ = nullptr;
  size_t ram_size_ = 0;
  uint32_t rbp_ = 0;
  uint32_t ring_length_ = 8192;
  std::array<uint16_t, 64> coef_{};
  std::array<uint16_t, 32> madrs_{};
  std::array<uint16_t, 512> mpro_{};
  std::array<decoded_step, 128> steps_{};
  std::array<int32_t, 128> temp_{};
  std::array<int32_t, 32> mems_{};
  std::array<int32_t, 16> mixs_{};
  std::array<int16_t, 2> exts_{};
  std::array<int16_t, 16> efreg_{};
  // Wraps as unsigned: only its low bits are used, and a signed counter would overflow in hours.
  uint32_t mdec_ct_ = 0;
  bool idle_ = true;
  int length_ = 0;
};

}  // namespace scsp
