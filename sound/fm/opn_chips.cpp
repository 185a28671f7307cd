/*
 * Wraps FM engines, SSG and ADPCM units into three complete chips. A write latches an address or
 * sends data to the unit owning that address, and an accepted data write then reports a busy
 * period to the board. generate steps the FM side only at hold boundaries and repeats the held
 * value between them, while the SSG converter fills its own slots of the same frames afterwards.
 * The YM3438 has no SSG and renders one FM sample per output.
 */
#include "sound/fm/opn_chips.h"

#include <algorithm>

namespace fm {
namespace {

// Even offsets latch a low- or high-bank address; a data port accepts only its own bank.
bool accept_data_port(uint32_t offset, uint8_t data, uint16_t& address) {
  switch (offset & 3) {
    case 0:
      address = data;
      return false;
    case 2:
      address = data | 0x100;
      return false;
    case 1:
      return !(address & 0x100);
    default:
      return (address & 0x100) != 0;
  }
}

}  // namespace

// ---- YM2203 ----

ym2203::ym2203(fm_interface& intf)
    : m_engine(intf), m_ssg(intf), m_converter(m_ssg, ssg_rate_converter::separate), m_intf(intf) {
  // Also sets the hold count and SSG conversion, which must match the prescale before anything is
  // generated.
  apply_prescale(6);
}

void ym2203::reset() {
  m_engine.reset();
  m_ssg.reset();
}

void ym2203::set_output_fidelity(output_fidelity fidelity) {
  m_fidelity = fidelity;
  apply_prescale(m_engine.prescale());
}

void ym2203::apply_prescale(uint32_t prescale) {
  m_engine.set_prescale(prescale);
  // Rows by prescale 6, 3, 2.
  uint32_t row = prescale == 2 ? 2 : prescale == 3 ? 1 : 0;
  // An FM sample lasts in proportion to the prescale, so the holds are too: 18, 9 and 6 for 6, 3
  // and 2. The output rate thus survives a prescale change. The 0 stands for one and a half
  // outputs per sample, which generate handles apart.
  static constexpr uint8_t hold[3][3] = {{18, 9, 6}, {6, 3, 2}, {3, 0, 1}};
  static constexpr ssg_conversion conv[3][3] = {
      {ssg_conversion::r4_1, ssg_conversion::r2_1, ssg_conversion::r1_1},
      {ssg_conversion::r4_3, ssg_conversion::r2_3, ssg_conversion::r1_3},
      {ssg_conversion::r2_3, ssg_conversion::r1_3, ssg_conversion::r1_6}};
  uint32_t f = m_fidelity == fidelity_low ? 2 : m_fidelity == fidelity_medium ? 1 : 0;
  m_fm_hold_count = hold[f][row];
  m_converter.select(conv[f][row]);
}

void ym2203::write(uint32_t offset, uint8_t data) {
  if ((offset & 1) == 0) {
    m_address = data;
    // The address write alone changes the prescale, with no data write. 0x2E works only from 6, so
    // going from 2 to 3 takes 0x2D first.
    if (data == 0x2D) apply_prescale(6);
    else if (data == 0x2E && m_engine.prescale() == 6) apply_prescale(3);
    else if (data == 0x2F) apply_prescale(2);
    return;
  }
  if (m_address < 0x10) m_ssg.write(m_address, data);
  else m_engine.write_register(m_address, data);
  m_intf.set_busy_end(32 * m_engine.prescale());
}

void ym2203::step_fm() {
  m_engine.clock_sample(engine_type::ALL_CHANNELS);
  engine_type::frame_type frame;
  frame.clear();
  m_engine.mix_output(frame, 0, 32767, engine_type::ALL_CHANNELS);
  m_held_fm = dac_round_trip(frame.data[0]);
}

void ym2203::generate(output_data* output, uint32_t count) {
  // The hold position follows the converter's index, not i alone, so a call may start in the
  // middle of a hold; m_held_fm carries the value over.
  uint32_t base = m_converter.index();
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t k = base + i;
    int32_t& value = output[i].data[0];
    if (m_fm_hold_count != 0) {
      if (k % m_fm_hold_count == 0) step_fm();
      value = m_held_fm;
    } else {
      // Two FM samples spread over three outputs, the middle one averaged: samples 100 and 200
      // come out as 100, 150, 200.
      switch (k % 3) {
        case 0:
          step_fm();
          value = m_held_fm;
          break;
        case 1: {
          int32_t old = m_held_fm;
          step_fm();
          value = (old + m_held_fm) / 2;
          break;
        }
        default:
          value = m_held_fm;
          break;
      }
    }
  }
  // Starts at slot 1 with a stride of one frame, four values, so the FM slot is left alone. The
  // test keeps a zero count from touching output[0].
  if (count) m_converter.convert(&output[0].data[1], 4, count);
}

// ---- YM2610 ----

ym2610::ym2610(fm_interface& intf, uint8_t fm_channel_mask)
    : m_fm_channel_mask(fm_channel_mask),
      m_engine(intf),
      m_ssg(intf),
      m_converter(m_ssg, ssg_rate_converter::mixed),
      m_adpcm_a(intf, 8),
      m_adpcm_b(intf, 8),
      m_intf(intf) {
  set_output_fidelity(fidelity_full);
}

void ym2610::set_output_fidelity(output_fidelity fidelity) {
  m_fidelity = fidelity;
  bool full = fidelity != fidelity_low && fidelity != fidelity_medium;
  m_fm_hold_count = full ? 9 : 1;
  // Nine times fewer outputs need a ratio nine times smaller, hence 2:1 becomes 2:9.
  m_converter.select(full ? ssg_conversion::r2_1 : ssg_conversion::r2_9);
}

void ym2610::reset() {
  m_engine.reset();
  m_ssg.reset();
  m_adpcm_a.reset();
  m_adpcm_b.reset();
  m_end_flags = 0;
  // Bit 6 stays hidden from readers because it is internal bookkeeping for step_fm_and_adpcm.
  m_end_flag_mask = 0xBF;
}

uint8_t ym2610::read(uint32_t offset) {
  switch (offset & 3) {
    case 0:
      return static_cast<uint8_t>((m_engine.status() & 0x03) | (m_intf.is_busy() ? 0x80 : 0));
    case 1:
      if (m_address < 0x0E) return m_ssg.read(m_address);
      // The latched address has nine bits, so a high-bank address such as 0x105 matches none of
      // these cases and reads 0.
      if (m_address < 0x10) return 0xFF;
      if (m_address == 0xFF) return 0x01;
      return 0;
    case 2:
      return m_end_flags & m_end_flag_mask;
    default:
      return 0;
  }
}

void ym2610::write(uint32_t offset, uint8_t data) {
  if (!accept_data_port(offset, data, m_address)) return;
  if ((offset & 3) == 1) {
    if (m_address < 0x0E) {
      m_ssg.write(m_address, data);
    } else if (m_address < 0x10) {
      // 0x0E-0x0F: the I/O ports are not wired out on this chip.
    } else if (m_address < 0x1C) {
      uint32_t reg = m_address & 0x0F;
      // External memory forced on, recording forced off.
      m_adpcm_b.write(reg, reg == 0 ? uint8_t((data & 0x9F) | 0x20) : data);
    } else if (m_address == 0x1C) {
      // A 1 bit both hides its flag and clears it: 0x81 leaves mask 0x3E and drops flags 7 and 0.
      // Bit 6 is kept out of this so the last seen ADPCM-B level survives.
      m_end_flag_mask = static_cast<uint8_t>(~data & 0xBF);
      m_end_flags &= static_cast<uint8_t>(~(data & 0xBF));
      if (data & 0x80) m_adpcm_b.clear_end();
    } else {
      m_engine.write_register(m_address, data);
    }
  } else if (m_address < 0x130) {
    m_adpcm_a.write(m_address & 0x3F, data);
  } else {
    m_engine.write_register(m_address, data);
  }
  // Reached even for the ignored I/O ports, but not for address latches or data sent to the wrong
  // bank's port.
  m_intf.set_busy_end(32 * m_engine.prescale());
}

void ym2610::step_fm_and_adpcm() {
  uint32_t env = m_engine.clock_sample(m_fm_channel_mask);
  // ADPCM-A moves only on samples whose returned count has its low two bits clear, while ADPCM-B
  // moves on each one. End bits accumulate until register 0x1C clears them.
  if ((env & 3) == 0) m_end_flags |= static_cast<uint8_t>(m_adpcm_a.step(0x3F));
  m_adpcm_b.step();
  uint8_t b_end = m_adpcm_b.end() ? 1 : 0;
  // Bit 6 remembers the last ADPCM-B end level and bit 7 is the visible flag. Acting only on a
  // change keeps a flag cleared through 0x1C from coming back while the level stays high; when the
  // level falls, both bits clear.
  if (((m_end_flags >> 6) & 1) != b_end) m_end_flags = static_cast<uint8_t>((m_end_flags & 0x3F) | (b_end ? 0xC0 : 0));

  engine_type::frame_type frame;
  frame.clear();
  m_engine.mix_output(frame, 1, 32767, m_fm_channel_mask);
  m_adpcm_a.add_output(frame);
  m_adpcm_b.add_output(frame, 1);
  // Clamped once, after FM and both ADPCM units are summed, so opposite signs can cancel first.
  m_held_fm[0] = std::clamp(frame.data[0], -32768, 32767);
  m_held_fm[1] = std::clamp(frame.data[1], -32768, 32767);
}

void ym2610::generate(output_data* output, uint32_t count) {
  uint32_t base = m_converter.index();
  for (uint32_t i = 0; i < count; ++i) {
    if ((base + i) % m_fm_hold_count == 0) step_fm_and_adpcm();
    output[i].data[0] = m_held_fm[0];
    output[i].data[1] = m_held_fm[1];
  }
  if (count) m_converter.convert(&output[0].data[2], 3, count);
}

// ---- YM3438 ----

ym3438::ym3438(fm_interface& intf) : m_engine(intf), m_intf(intf) {}

void ym3438::reset() { m_engine.reset(); }

uint8_t ym3438::read_status() {
  return static_cast<uint8_t>((m_engine.status() & 0x7F) | (m_intf.is_busy() ? 0x80 : 0));
}

void ym3438::write(uint32_t offset, uint8_t data) {
  if (!accept_data_port(offset, data, m_address)) return;
  // The DAC value is nine-bit two's complement: 0x2A supplies the upper eight bits, with offset
  // binary turned signed, and 0x2C the lowest. Each write keeps the other's part. Byte 0x80 gives
  // 0, and 0x00 gives 0x100, which is -256.
  if (m_address == 0x2A) m_dac_value = static_cast<uint16_t>((m_dac_value & 1) | (uint32_t(data ^ 0x80) << 1));
  else if (m_address == 0x2B) m_dac_enabled = (data >> 7) & 1;
  else if (m_address == 0x2C) m_dac_value = static_cast<uint16_t>((m_dac_value & ~1u) | ((data >> 3) & 1));
  else m_engine.write_register(m_address, data);
  m_intf.set_busy_end(32 * m_engine.prescale());
}

void ym3438::generate(output_data* output, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    m_engine.clock_sample(engine_type::ALL_CHANNELS);
    engine_type::frame_type frame;
    frame.clear();
    if (m_dac_enabled) {
      // Moves bit 8 into the sign position and back, extending the sign.
      int32_t d = static_cast<int32_t>(uint32_t(m_dac_value) << 23) >> 23;
      uint8_t pan = m_engine.regs().byte(0x1B6);
      frame.data[0] = (pan & 0x80) ? d : 0;
      frame.data[1] = (pan & 0x40) ? d : 0;
      // Channel 5 is left out because the DAC takes its place and its pan bits, yet it was still
      // clocked above, so its state keeps running.
      m_engine.mix_output(frame, 5, 256, engine_type::ALL_CHANNELS & ~0x20u);
    } else {
      m_engine.mix_output(frame, 5, 256, engine_type::ALL_CHANNELS);
    }
    // Six channels at their clip limit reach 32,896: the board clamps, not the chip.
    output[i].data[0] = frame.data[0] * 128 / 6;
    output[i].data[1] = frame.data[1] * 128 / 6;
  }
}

}  // namespace fm
