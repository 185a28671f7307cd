/*
 * Declares the ADPCM voices and the units that own them. Callers talk to a unit: write() stores a
 * byte and lets a voice react, step() advances the decoding, and add_output() adds to a frame that
 * the caller has to clear. Voices read their settings from the unit through reg() and hold a
 * reference back to it, so a unit must stay at the same address once built.
 */
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "sound/fm/fm_engine.h"
#include "sound/fm/fm_interface.h"

namespace fm {

class adpcm_a_unit;
class adpcm_b_unit;

class adpcm_a_voice {
 public:
  adpcm_a_voice(adpcm_a_unit& owner, uint32_t choffs, uint32_t addrshift)
      : m_choffs(choffs), m_address_shift(addrshift), m_owner(owner) {}

  void reset();
  void keyonoff(bool on);
  bool clock();  // true when the voice passed its end in this step
  void output(fm_output_frame<2>& frame) const;

  bool playing() const { return m_playing != 0; }
  // The raw 12-bit value without sign extension: -1 reads as 4095.
  int32_t accumulator() const { return static_cast<int32_t>(m_accumulator); }
  uint32_t step_index() const { return m_step_index; }
  uint32_t address() const { return m_curaddress; }

 private:
  uint32_t m_choffs;
  uint32_t m_address_shift;
  uint32_t m_playing = 0;
  // 0 when the next clock() has to read a new byte, 1 when the low half of m_curbyte is still to
  // be played.
  uint32_t m_curnibble = 0;
  uint32_t m_curbyte = 0;
  uint32_t m_curaddress = 0;
  uint32_t m_accumulator = 0;
  uint32_t m_step_index = 0;
  adpcm_a_unit& m_owner;
};

// Six voices of 4-bit ADPCM at a fixed rate, read from the adpcm_a_rom space.
class adpcm_a_unit {
 public:
  adpcm_a_unit(fm_interface& intf, uint32_t addrshift);

  void reset();
  void write(uint32_t reg, uint8_t data);
  uint32_t step(uint32_t voicemask);
  void add_output(fm_output_frame<2>& frame) const;

  uint8_t reg(uint32_t index) const { return m_regs[index % 48]; }
  fm_interface& intf() { return m_intf; }
  const adpcm_a_voice& voice(uint32_t n) const { return *m_voice[n]; }

 private:
  fm_interface& m_intf;
  std::array<std::unique_ptr<adpcm_a_voice>, 6> m_voice;
  std::array<uint8_t, 48> m_regs{};
};

class adpcm_b_voice {
 public:
  static constexpr uint32_t STATUS_EOS = 0x01;
  static constexpr uint32_t STATUS_BRDY_EOS = 0x08;  // end passed during a memory read
  static constexpr uint32_t STATUS_PLAYING = 0x10;

  adpcm_b_voice(adpcm_b_unit& owner, uint32_t addrshift) : m_address_shift(addrshift), m_owner(owner) {}

  void reset();
  void clock();
  void write(uint32_t reg, uint8_t data);
  void output(fm_output_frame<2>& frame, uint32_t rshift) const;

  uint32_t status() const { return m_status; }
  void clear_end() { m_status &= ~STATUS_EOS; }
  int32_t output_sample() const { return m_output; }
  int32_t previous_sample() const { return m_prev_output; }
  uint32_t position() const { return m_position; }

 private:
  bool fetch_byte();
  void append_byte(uint8_t byte);
  void memory_read_step();
  uint32_t start_address() const;

  uint32_t m_address_shift;
  uint32_t m_status = 0;
  // Pending nibbles, left-aligned with the next one in bits 28..31; m_nibbles tells how many are
  // valid.
  uint32_t m_buffer = 0;
  uint32_t m_nibbles = 0;
  // Fraction of the way from m_prev_output to m_output, 0..0xFFFF.
  uint32_t m_position = 0;
  uint32_t m_curaddress = 0;
  int32_t m_accumulator = 0;
  int32_t m_output = 0;
  int32_t m_prev_output = 0;
  int32_t m_step = 127;
  adpcm_b_unit& m_owner;
};

// One voice of 4-bit ADPCM at a programmable rate with linear interpolation, from adpcm_b_rom.
class adpcm_b_unit {
 public:
  adpcm_b_unit(fm_interface& intf, uint32_t addrshift);

  void reset();
  void write(uint32_t reg, uint8_t data);
  void step() { m_voice->clock(); }
  void add_output(fm_output_frame<2>& frame, uint32_t rshift) const { m_voice->output(frame, rshift); }
  bool end() const { return (m_voice->status() & adpcm_b_voice::STATUS_EOS) != 0; }
  void clear_end() { m_voice->clear_end(); }

  uint8_t reg(uint32_t index) const { return m_regs[index % 17]; }
  // Stores without telling the voice. fetch_byte() depends on this: passing its byte for register
  // 0x08 through write() could start another memory read.
  void set_reg(uint32_t index, uint8_t data) { m_regs[index % 17] = data; }
  fm_interface& intf() { return m_intf; }
  const adpcm_b_voice& voice() const { return *m_voice; }

 private:
  fm_interface& m_intf;
  std::unique_ptr<adpcm_b_voice> m_voice;
  std::array<uint8_t, 17> m_regs{};
};

}  // namespace fm
