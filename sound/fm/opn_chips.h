#pragma once
#include <cstdint>

#include "sound/fm/adpcm.h"
#include "sound/fm/fm_engine.h"
#include "sound/fm/opn_registers.h"
#include "sound/fm/ssg.h"

namespace fm {

// How many output samples a chip produces per input clock.
enum output_fidelity : uint8_t {
  fidelity_full = 0,
  fidelity_low = 1,
  fidelity_medium = 2,
};

template <uint32_t Values>
struct chip_output_frame {
  int32_t data[Values];
};

// YM2203 (OPN): three FM channels and an SSG. Frame: FM, SSG A, SSG B, SSG C.
class ym2203 {
 public:
  using engine_type = fm_engine_base<opn_registers_base<false>>;
  using output_data = chip_output_frame<4>;

  explicit ym2203(fm_interface& intf);

  void reset();
  void set_output_fidelity(output_fidelity fidelity);
  void apply_prescale(uint32_t prescale);
  output_fidelity fidelity() const { return m_fidelity; }
  void write(uint32_t offset, uint8_t data);
  void generate(output_data* output, uint32_t count);

  engine_type& engine() { return m_engine; }
  const ssg_unit& ssg() const { return m_ssg; }
  const ssg_rate_converter& ssg_converter() const { return m_converter; }
  uint32_t fm_hold_count() const { return m_fm_hold_count; }

 private:
  void step_fm();

  output_fidelity m_fidelity = fidelity_full;
  uint8_t m_address = 0;
  uint8_t m_fm_hold_count = 18;
  int32_t m_held_fm = 0;
  engine_type m_engine;
  ssg_unit m_ssg;
  ssg_rate_converter m_converter;
  fm_interface& m_intf;
};

// YM2610 (OPNB): six FM channels (a mask says which exist), SSG, ADPCM-A and ADPCM-B.
// Frame: left FM + ADPCM, right FM + ADPCM, SSG mix.
class ym2610 {
 public:
  using engine_type = fm_engine_base<opn_registers_base<true>>;
  using output_data = chip_output_frame<3>;

  ym2610(fm_interface& intf, uint8_t fm_channel_mask = 0x3F);

  void reset();
  // Full: clock / 16 output rate; low or medium: clock / 144, one output per FM sample.
  void set_output_fidelity(output_fidelity fidelity);
  output_fidelity fidelity() const { return m_fidelity; }
  uint8_t read(uint32_t offset);
  void write(uint32_t offset, uint8_t data);
  void generate(output_data* output, uint32_t count);

  engine_type& engine() { return m_engine; }
  const adpcm_a_unit& adpcm_a() const { return m_adpcm_a; }
  const adpcm_b_unit& adpcm_b() const { return m_adpcm_b; }
  uint8_t end_flags() const { return m_end_flags; }
  uint8_t end_flag_mask() const { return m_end_flag_mask; }
  uint32_t fm_hold_count() const { return m_fm_hold_count; }

 private:
  void step_fm_and_adpcm();

  output_fidelity m_fidelity = fidelity_full;
  uint16_t m_address = 0;
  uint8_t m_fm_channel_mask;
  uint8_t m_fm_hold_count = 9;
  uint8_t m_end_flags = 0;
  uint8_t m_end_flag_mask = 0xBF;
  int32_t m_held_fm[2] = {0, 0};
  engine_type m_engine;
  ssg_unit m_ssg;
  ssg_rate_converter m_converter;
  adpcm_a_unit m_adpcm_a;
  adpcm_b_unit m_adpcm_b;
  fm_interface& m_intf;
};

// YM3438 (OPN2): six FM channels, channel 5 replaceable by an 8+1-bit DAC. Frame: left, right.
class ym3438 {
 public:
  using engine_type = fm_engine_base<opn_registers_base<true>>;
  using output_data = chip_output_frame<2>;

  explicit ym3438(fm_interface& intf);

  void reset();
  // Stored only: the chip always renders at clock / 144.
  void set_output_fidelity(output_fidelity fidelity) { m_fidelity = fidelity; }
  output_fidelity fidelity() const { return m_fidelity; }
  uint8_t read_status();
  void write(uint32_t offset, uint8_t data);
  void generate(output_data* output, uint32_t count);

  engine_type& engine() { return m_engine; }
  uint32_t dac_value() const { return m_dac_value; }
  bool dac_enabled() const { return m_dac_enabled != 0; }

 private:
  output_fidelity m_fidelity = fidelity_full;
  uint16_t m_address = 0;
  uint16_t m_dac_value = 0;
  uint8_t m_dac_enabled = 0;
  engine_type m_engine;
  fm_interface& m_intf;
};

}  // namespace fm
