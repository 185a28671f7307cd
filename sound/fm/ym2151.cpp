/*
 * Wraps the FM engine with an address latch, busy flag and DAC rounding; a data write goes to the
 * address latched last.
 */
#include "sound/fm/ym2151.h"

namespace fm {

ym2151::ym2151(fm_interface& intf, uint32_t /*variant*/) : m_engine(intf), m_intf(intf) {}

void ym2151::reset() { m_engine.reset(); }

void ym2151::write_data(uint8_t data) {
  m_engine.write_register(m_address, data);
  // The top two data bits also go out as a port value: 0xC0 sends 3.
  if (m_address == 0x1B) m_intf.external_write(external_space::io_port, 0, data >> 6);
  m_intf.set_busy_end(32 * m_engine.prescale());
}

uint8_t ym2151::read_status() {
  uint8_t result = m_engine.status();
  if (m_intf.is_busy()) result |= engine_type::STATUS_BUSY;
  return result;
}

void ym2151::generate(output_data* output, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    output_data& frame = output[i];
    m_engine.clock_sample(engine_type::ALL_CHANNELS);
    frame.clear();
    m_engine.mix_output(frame, 0, 32767, engine_type::ALL_CHANNELS);
    // Rounding comes after mixing because it applies to the finished sum.
    frame.data[0] = dac_round_trip(frame.data[0]);
    frame.data[1] = dac_round_trip(frame.data[1]);
  }
}

}  // namespace fm
