#pragma once
#include <cstdint>

#include "sound/fm/fm_engine.h"
#include "sound/fm/opm_registers.h"

namespace fm {

// YM2151 (OPM): address latch, status, CT pins and DAC in front of the 8-channel FM engine.
class ym2151 {
 public:
  using engine_type = fm_engine_base<opm_registers>;
  using output_data = fm_output_frame<2>;

  // The variant argument is accepted for the boards that pass one; only variant 0 exists.
  explicit ym2151(fm_interface& intf, uint32_t variant = 0);

  void reset();
  void write_address(uint8_t data) { m_address = data; }
  void write_data(uint8_t data);
  uint8_t read_status();
  // count stereo frames at input clock / 64.
  void generate(output_data* output, uint32_t count);

  engine_type& engine() { return m_engine; }
  const engine_type& engine() const { return m_engine; }

 private:
  uint8_t m_address = 0;
  engine_type m_engine;
  fm_interface& m_intf;
};

}  // namespace fm
