#pragma once
#include <array>
#include <cstdint>

#include "sound/fm/fm_interface.h"

namespace fm {

// Three square-wave tones, one noise generator and one envelope, advanced one step at a time.
class ssg_unit {
 public:
  explicit ssg_unit(fm_interface& intf) : m_intf(intf) {}

  void reset();
  uint8_t read(uint32_t reg) const { return m_regs[reg & 15]; }
  void write(uint32_t reg, uint8_t data);
  void step();
  std::array<int32_t, 3> sample();

  uint32_t envelope_position() const { return m_env_position; }

 private:
  uint32_t tone_period(uint32_t ch) const { return m_regs[ch * 2] | (uint32_t(m_regs[ch * 2 + 1] & 0x0F) << 8); }

  fm_interface& m_intf;
  uint32_t m_tone_count[3] = {};
  uint32_t m_tone_state[3] = {};
  uint32_t m_env_count = 0;
  uint32_t m_env_position = 0;
  uint32_t m_noise_count = 0;
  uint32_t m_noise_state = 1;
  std::array<uint8_t, 16> m_regs{};
};

// Output samples : SSG steps.
enum class ssg_conversion : uint8_t {
  none,
  r4_1,
  r2_1,
  r1_1,
  r4_3,
  r2_3,
  r1_3,
  r1_6,
  r2_9,
};

// Steps the SSG as often as each output sample needs and writes the filtered result.
class ssg_rate_converter {
 public:
  enum kind : uint8_t { separate, mixed };

  ssg_rate_converter(ssg_unit& unit, kind k) : m_ssg(&unit), m_kind(k) {}

  void select(ssg_conversion conversion) { m_conversion = conversion; }
  ssg_conversion selected() const { return m_conversion; }
  uint32_t index() const { return m_index; }
  // Writes values at first[0..2] (separate) or first[0] (mixed) of n frames spaced stride values apart.
  void convert(int32_t* first, uint32_t stride, uint32_t n);

 private:
  std::array<int32_t, 3> fresh() {
    m_ssg->step();
    m_last = m_ssg->sample();
    return m_last;
  }

  ssg_unit* m_ssg;
  kind m_kind;
  uint32_t m_index = 0;
  ssg_conversion m_conversion = ssg_conversion::none;
  std::array<int32_t, 3> m_last{};
};

}  // namespace fm
