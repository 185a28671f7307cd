/*
 * Holds the chip's register bytes and answers questions about them by masking and shifting at the
 * time of the call, so a write shows at once in the accessors. The exceptions are the LFO and
 * noise values, which change only when step_lfo runs, and whatever fill_operator_cache has copied
 * out. Constants and static functions describe the layout, so that an engine can be written
 * without knowing the chip.
 */
#pragma once
#include <array>
#include <cstdint>

#include "sound/fm/fm_engine.h"

namespace fm {

// Register file of the YM2151 (OPM), with its LFO and noise generator.
class opm_registers {
 public:
  static constexpr uint32_t CHANNELS = 8;
  static constexpr uint32_t OPERATORS = 32;
  static constexpr uint32_t OUTPUTS = 2;
  static constexpr uint32_t REGISTERS = 256;
  static constexpr uint32_t REG_MODE = 0x14;
  static constexpr uint32_t DEFAULT_PRESCALE = 2;
  static constexpr uint32_t CSM_CHANNELS = 0xFF;

  opm_registers();

  static constexpr uint32_t channel_offset(uint32_t channel) { return channel; }
  static constexpr uint32_t operator_offset(uint32_t op) { return op; }
  // Operators of one channel lie eight apart, with the middle two swapped: channel 3 gives 3, 19,
  // 11, 27.
  static constexpr std::array<uint8_t, 4> operator_layout(uint32_t channel) {
    return {uint8_t(channel), uint8_t(channel + 16), uint8_t(channel + 8), uint8_t(channel + 24)};
  }

  // Returns true only for a key write to 0x08, and sets channel and opmask only then.
  bool store_register(uint32_t reg, uint8_t data, uint32_t& channel, uint32_t& opmask);
  void reset_registers();
  void write_mode(uint8_t data) { m_regdata[REG_MODE] = data; }
  int32_t step_lfo();
  // Uses the amplitude left by the latest step_lfo; sensitivities 1, 2 and 3 scale it by 1, 2 and
  // 4.
  uint32_t am_attenuation(uint32_t choffs) const {
    uint32_t ams = m_regdata[0x38 + choffs] & 3;
    return ams == 0 ? 0 : uint32_t(m_lfo_am) << (ams - 1);
  }
  // The cache receives a pointer into m_sine, so this object must stay in place while the cache is
  // in use.
  void fill_operator_cache(uint32_t choffs, uint32_t opoffs, operator_cache& cache) const;
  uint32_t phase_step_for(uint32_t choffs, uint32_t opoffs, const operator_cache& cache, int32_t lfo_raw_pm) const;

  uint32_t ch_feedback(uint32_t choffs) const { return (m_regdata[0x20 + choffs] >> 3) & 7; }
  uint32_t ch_algorithm(uint32_t choffs) const { return m_regdata[0x20 + choffs] & 7; }
  bool ch_output_any(uint32_t choffs) const { return (m_regdata[0x20 + choffs] & 0xC0) != 0; }
  // Adds to out rather than overwriting it, so channels can be summed; the caller clears it first.
  void route_output(uint32_t choffs, int32_t* out, int32_t value) const {
    uint8_t r = m_regdata[0x20 + choffs];
    if (r & 0x40) out[0] += value;
    if (r & 0x80) out[1] += value;
  }
  // Only the last channel can carry noise.
  bool noise_enabled_for(uint32_t choffs) const { return choffs == 7 && (m_regdata[0x0F] & 0x80); }
  uint32_t noise_state() const { return m_noise_state; }
  bool op_am_enable(uint32_t opoffs) const { return (m_regdata[0xA0 + opoffs] & 0x80) != 0; }
  // These registers have no SSG envelope, so the engine's queries get constant answers.
  bool op_ssg_eg_enable(uint32_t) const { return false; }
  uint32_t op_ssg_eg_mode(uint32_t) const { return 0; }

  // Ten bits, high eight in 0x10: bytes 0xFF and 3 give 1023.
  uint32_t timer_a_value() const { return uint32_t(m_regdata[0x10]) << 2 | (m_regdata[0x11] & 3); }
  uint32_t timer_b_value() const { return m_regdata[0x12]; }
  bool enable_timer_a() const { return (m_regdata[REG_MODE] & 0x04) != 0; }
  bool enable_timer_b() const { return (m_regdata[REG_MODE] & 0x08) != 0; }
  bool csm() const { return (m_regdata[REG_MODE] & 0x80) != 0; }
  uint32_t lfo_waveform() const { return m_regdata[0x1B] & 3; }

  uint8_t byte(uint32_t reg) const { return m_regdata[reg & 0xFF]; }
  uint32_t lfo_am() const { return m_lfo_am; }
  uint32_t lfo_counter() const { return m_lfo_counter; }
  uint32_t noise_lfsr() const { return m_noise_lfsr; }
  uint16_t lfo_wave_entry(uint32_t waveform, uint32_t index) const { return m_lfo_waveform[waveform & 3][index & 0xFF]; }
  const std::array<uint16_t, 1024>& sine_table() const { return m_sine; }

  // Phase step of every 1/64 semitone of the top octave.
  static uint32_t phase_step_entry(uint32_t index);

 private:
  uint32_t m_lfo_counter = 0;
  // Never masked to its feedback length: step_lfo also reads older bits, 17 to 24, as the noise
  // waveform.
  uint32_t m_noise_lfsr = 1;
  uint8_t m_noise_counter = 0;
  uint8_t m_noise_state = 0;
  uint8_t m_lfo_am = 0;
  std::array<uint8_t, REGISTERS> m_regdata{};
  // Rows 0-2 are fixed at construction, while row 3 is rewritten by step_lfo.
  std::array<std::array<uint16_t, 256>, 4> m_lfo_waveform{};
  std::array<uint16_t, 1024> m_sine{};
};

}  // namespace fm
