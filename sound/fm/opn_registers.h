/*
 * Stores an FM register image and decodes fields from it on request, so a write shows up in the
 * next query without any refresh. channel_offset and operator_offset turn indexes into the choffs
 * and opoffs values that the other methods expect. The LFO members sit outside the image and
 * change when step_lfo runs, so am_attenuation reflects the latest step.
 */
#pragma once
#include <array>
#include <cstdint>

#include "sound/fm/fm_engine.h"

namespace fm {

// Register file of the OPN family: 3 channels mono (false) or 6 channels in two banks with LFO and
// stereo enables (true).
template <bool IsOpnA>
class opn_registers_base {
 public:
  static constexpr uint32_t CHANNELS = IsOpnA ? 6 : 3;
  static constexpr uint32_t OPERATORS = CHANNELS * 4;
  static constexpr uint32_t OUTPUTS = IsOpnA ? 2 : 1;
  static constexpr uint32_t REGISTERS = IsOpnA ? 512 : 256;
  static constexpr uint32_t REG_MODE = 0x27;
  static constexpr uint32_t DEFAULT_PRESCALE = 6;
  static constexpr uint32_t CSM_CHANNELS = 1u << 2;

  opn_registers_base();

  // Channel 4 is the second one of the upper bank: 0x100 + 1 = 0x101.
  static constexpr uint32_t channel_offset(uint32_t channel) {
    return IsOpnA ? (channel / 3) * 0x100 + channel % 3 : channel;
  }
  // Every fourth register address is unused, so one is skipped after each three operators:
  // operator 5 sits at offset 6.
  static constexpr uint32_t operator_offset(uint32_t op) {
    if (!IsOpnA) return op + op / 3;
    uint32_t m = op % 12;
    return (op / 12) * 0x100 + m + m / 3;
  }
  // The middle two entries are not in register order: channel 0 gives 0, 6, 3, 9, which
  // operator_offset maps to 0, 8, 4, 12.
  static constexpr std::array<uint8_t, 4> operator_layout(uint32_t channel) {
    uint32_t base = channel < 3 ? channel : 12 + (channel - 3);
    return {uint8_t(base), uint8_t(base + 6), uint8_t(base + 3), uint8_t(base + 9)};
  }

  // True means a key write; channel and opmask are meaningful in that case alone, and opmask may
  // be 0.
  bool store_register(uint32_t reg, uint8_t data, uint32_t& channel, uint32_t& opmask);
  void reset_registers();
  void write_mode(uint8_t data) { m_regdata[REG_MODE] = data; }
  int32_t step_lfo();
  // At level 63 the four depths give 0, 15, 63 and 126.
  uint32_t am_attenuation(uint32_t choffs) const {
    if (!IsOpnA) return 0;
    static constexpr uint8_t shifts[4] = {7, 3, 1, 0};
    return (uint32_t(m_lfo_am) * 2) >> shifts[(m_regdata[0xB4 + choffs] >> 4) & 3];
  }
  void fill_operator_cache(uint32_t choffs, uint32_t opoffs, operator_cache& cache) const;
  uint32_t phase_step_for(uint32_t choffs, uint32_t opoffs, const operator_cache& cache, int32_t lfo_raw_pm) const;

  uint32_t ch_feedback(uint32_t choffs) const { return (m_regdata[0xB0 + choffs] >> 3) & 7; }
  uint32_t ch_algorithm(uint32_t choffs) const { return m_regdata[0xB0 + choffs] & 7; }
  bool ch_output_any(uint32_t choffs) const { return !IsOpnA || (m_regdata[0xB4 + choffs] & 0xC0) != 0; }
  void route_output(uint32_t choffs, int32_t* out, int32_t value) const {
    if (!IsOpnA) {
      out[0] += value;
      return;
    }
    uint8_t r = m_regdata[0xB4 + choffs];
    if (r & 0x80) out[0] += value;
    // OUTPUTS - 1 keeps the index in range when the mono variant compiles this line.
    if (r & 0x40) out[OUTPUTS - 1] += value;
  }
  bool noise_enabled_for(uint32_t) const { return false; }
  uint32_t noise_state() const { return 0; }
  bool op_am_enable(uint32_t opoffs) const { return IsOpnA && (m_regdata[0x60 + opoffs] & 0x80) != 0; }
  bool op_ssg_eg_enable(uint32_t opoffs) const { return (m_regdata[0x90 + opoffs] & 0x08) != 0; }
  uint32_t op_ssg_eg_mode(uint32_t opoffs) const { return m_regdata[0x90 + opoffs] & 7; }

  uint32_t timer_a_value() const { return uint32_t(m_regdata[0x24]) << 2 | (m_regdata[0x25] & 3); }
  uint32_t timer_b_value() const { return m_regdata[0x26]; }
  bool enable_timer_a() const { return (m_regdata[REG_MODE] & 0x04) != 0; }
  bool enable_timer_b() const { return (m_regdata[REG_MODE] & 0x08) != 0; }
  bool csm() const { return (m_regdata[REG_MODE] & 0xC0) == 0x80; }
  // Any nonzero mode pair counts, so csm() implies this too.
  bool multi_frequency_mode() const { return (m_regdata[REG_MODE] & 0xC0) != 0; }

  uint8_t byte(uint32_t reg) const { return m_regdata[reg % REGISTERS]; }
  uint32_t lfo_position() const { return m_lfo_position; }
  uint32_t lfo_am_level() const { return m_lfo_am; }
  const std::array<uint16_t, 1024>& sine_table() const { return m_sine; }

 private:
  // Bits 0-7 count calls within a step; bits 8-14 are the waveform phase.
  uint32_t m_lfo_position = 0;
  uint8_t m_lfo_am = 0;
  std::array<uint8_t, REGISTERS> m_regdata{};
  // Operator caches point into this array, so they must not outlive the object.
  std::array<uint16_t, 1024> m_sine{};
};

extern template class opn_registers_base<false>;
extern template class opn_registers_base<true>;

}  // namespace fm
