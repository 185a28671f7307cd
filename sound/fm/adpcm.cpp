/*
 * Decodes two kinds of 4-bit ADPCM samples from external memory and adds them to stereo frames. A
 * unit holds the register bytes and its voices read them back through reg() while they work. In
 * the six-voice kind, step() moves voices on by one nibble and add_output() turns their
 * accumulators into sound. The single voice of the other kind has two paths over one nibble
 * buffer: clock() drains it at a programmed rate, while writes to register 0x08 with bit 7 of
 * register 0x00 clear read memory byte by byte.
 */
#include "sound/fm/adpcm.h"

#include <algorithm>

namespace fm {
namespace {

constexpr int16_t adpcm_a_step_sizes[49] = {16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,  45,  50,
                                            55,  60,  66,  73,  80,  88,  97,  107, 118, 130, 143, 157, 173,
                                            190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494, 544, 598,
                                            658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};
// Indexed by the low three nibble bits: nibble 7 at index 0 moves to index 9, so the step grows
// from 16 to 37.
constexpr int8_t adpcm_a_index_adjust[8] = {-1, -1, -1, -1, 2, 5, 7, 9};
constexpr int32_t adpcm_b_step_scale[8] = {57, 57, 57, 57, 77, 102, 128, 153};

}  // namespace

// ---- ADPCM-A ----

void adpcm_a_voice::reset() {
  m_playing = m_curnibble = m_curbyte = m_curaddress = m_accumulator = m_step_index = 0;
}

void adpcm_a_voice::keyonoff(bool on) {
  if (!on) {
    m_playing = 0;
    return;
  }
  m_playing = 1;
  uint32_t start = m_owner.reg(0x18 + m_choffs) * 256u + m_owner.reg(0x10 + m_choffs);
  m_curaddress = start << m_address_shift;
  m_curnibble = m_curbyte = m_accumulator = m_step_index = 0;
}

bool adpcm_a_voice::clock() {
  if (!m_playing) {
    m_accumulator = 0;
    return false;
  }
  uint32_t nibble;
  if (m_curnibble == 0) {
    // Adding 1 makes the end block itself play: end 5 with a shift of 8 stops on reaching 0x600.
    // The comparison keeps 20 bits, so address bits above them do not count.
    uint32_t end = m_owner.reg(0x28 + m_choffs) * 256u + m_owner.reg(0x20 + m_choffs) + 1;
    if (((m_curaddress ^ (end << m_address_shift)) & 0xFFFFF) == 0) {
      m_playing = 0;
      m_accumulator = 0;
      return true;
    }
    m_curbyte = m_owner.intf().external_read(external_space::adpcm_a_rom, m_curaddress++);
    nibble = m_curbyte >> 4;
    m_curnibble = 1;
  } else {
    nibble = m_curbyte & 0xF;
    m_curnibble = 0;
  }
  int32_t delta = ((int32_t(nibble & 7) * 2 + 1) * adpcm_a_step_sizes[m_step_index]) / 8;
  if (nibble & 8) delta = -delta;
  // Wraps at 12 bits instead of saturating: 0x7FF plus 1 becomes the most negative value once
  // output() extends the sign.
  m_accumulator = (m_accumulator + static_cast<uint32_t>(delta)) & 0xFFF;
  m_step_index = static_cast<uint32_t>(std::clamp<int32_t>(int32_t(m_step_index) + adpcm_a_index_adjust[nibble & 7], 0, 48));
  return false;
}

void adpcm_a_voice::output(fm_output_frame<2>& frame) const {
  uint32_t control = m_owner.reg(0x08 + m_choffs);
  // Two volumes become one attenuation: 8 steps halve the sample and the low three bits scale it
  // by 15 down to 8. At v = 0 the factor is 15/32.
  uint32_t v = (31 - (control & 0x1F)) + (63 - (m_owner.reg(0x01) & 0x3F));
  if (v >= 63) return;
  int32_t s = static_cast<int16_t>(m_accumulator << 4);
  int32_t value = static_cast<int16_t>(((s * int32_t(15 - (v & 7))) >> ((v >> 3) + 5)) & ~3);
  if (control & 0x80) frame.data[0] += value;
  if (control & 0x40) frame.data[1] += value;
}

adpcm_a_unit::adpcm_a_unit(fm_interface& intf, uint32_t addrshift) : m_intf(intf) {
  for (uint32_t n = 0; n < 6; ++n) m_voice[n] = std::make_unique<adpcm_a_voice>(*this, n, addrshift);
}

void adpcm_a_unit::reset() {
  m_regs.fill(0);
  // 0xDF means both sides on at full voice level, yet the zero in register 0x01 adds 63 steps, so
  // the voices stay silent until it is written.
  for (uint32_t r = 0x08; r <= 0x0D; ++r) m_regs[r] = 0xDF;
  for (auto& v : m_voice) v->reset();
}

void adpcm_a_unit::write(uint32_t reg, uint8_t data) {
  reg %= 48;
  m_regs[reg] = data;
  // Bit 7 picks the direction for the selected voices: 0x03 starts voices 0 and 1, 0x83 stops
  // them.
  if (reg != 0x00) return;
  for (uint32_t n = 0; n < 6; ++n)
    if ((data >> n) & 1) m_voice[n]->keyonoff((data & 0x80) == 0);
}

uint32_t adpcm_a_unit::step(uint32_t voicemask) {
  uint32_t ended = 0;
  for (uint32_t n = 0; n < 6; ++n)
    if (((voicemask >> n) & 1) && m_voice[n]->clock()) ended |= 1u << n;
  return ended;
}

void adpcm_a_unit::add_output(fm_output_frame<2>& frame) const {
  for (const auto& v : m_voice) v->output(frame);
}

// ---- ADPCM-B ----

void adpcm_b_voice::reset() {
  m_status &= ~(STATUS_EOS | STATUS_BRDY_EOS | STATUS_PLAYING);
  m_buffer = m_nibbles = m_position = m_curaddress = 0;
  m_accumulator = m_output = m_prev_output = 0;
  m_step = 127;
}

uint32_t adpcm_b_voice::start_address() const {
  return (m_owner.reg(0x03) * 256u + m_owner.reg(0x02)) << m_address_shift;
}

void adpcm_b_voice::write(uint32_t reg, uint8_t data) {
  if (reg == 0x00) {
    if (data & 0x01) {
      if (m_status & STATUS_PLAYING) m_status |= STATUS_EOS;
      m_status &= ~STATUS_PLAYING;
      return;
    }
    // All ones is a marker, not an address: the next fetch_byte() replaces it with the start
    // address, and memory_read_step() takes it as the first access of a new read.
    m_curaddress = ~0u;
    m_status &= ~(STATUS_BRDY_EOS | STATUS_PLAYING);
    if (data & 0x80) {
      m_buffer = m_nibbles = m_position = 0;
      m_accumulator = m_output = 0;
      m_step = 127;
      m_status = (m_status & ~STATUS_EOS) | STATUS_PLAYING;
    }
  } else if (reg == 0x08 && !(m_owner.reg(0x00) & 0x80)) {
    memory_read_step();
  }
}

void adpcm_b_voice::append_byte(uint8_t byte) {
  if (m_nibbles > 6) return;  // the buffer holds eight nibbles; never reached by the register paths
  // Nibbles fill the word from the top: with two held, the byte is shifted by 16 and lands just
  // below them.
  m_buffer |= uint32_t(byte) << ((6 - m_nibbles) * 4);
  m_nibbles += 2;
}

// Returns true after the last byte of the end block and leaves the address there, so the caller
// chooses between looping and stopping. Past the limit block, reading goes on at address 0.
bool adpcm_b_voice::fetch_byte() {
  if (m_curaddress == ~0u) m_curaddress = start_address();
  uint8_t byte = m_owner.intf().external_read(external_space::adpcm_b_rom, m_curaddress);
  append_byte(byte);
  m_owner.set_reg(0x08, byte);
  uint32_t mask = (1u << m_address_shift) - 1;
  if ((m_curaddress & mask) != mask) {
    m_curaddress = (m_curaddress + 1) & 0xFFFFFF;
    return false;
  }
  uint32_t block = m_curaddress >> m_address_shift;
  if (block == (m_owner.reg(0x05) * 256u + m_owner.reg(0x04))) return true;
  if (block == (m_owner.reg(0x0D) * 256u + m_owner.reg(0x0C)))
    m_curaddress = 0;
  else
    m_curaddress = (m_curaddress + 1) & 0xFFFFFF;
  return false;
}

void adpcm_b_voice::clock() {
  if (!(m_owner.reg(0x00) & 0x80) || !(m_status & STATUS_PLAYING)) {
    m_status &= ~STATUS_PLAYING;
    m_position = 0;
    m_prev_output = m_output;
    return;
  }
  uint32_t delta_n = m_owner.reg(0x0A) * 256u + m_owner.reg(0x09);
  uint32_t position = m_position + delta_n;
  m_position = position & 0xFFFF;
  if (position < 0x10000) return;

  uint32_t count = m_nibbles;
  if (count != 0) {
    uint32_t nibble = m_buffer >> 28;
    m_buffer <<= 4;
    m_nibbles = count - 1;
    int32_t delta = ((int32_t(nibble & 7) * 2 + 1) * m_step) / 8;
    if (nibble & 8) delta = -delta;
    m_accumulator = std::clamp(m_accumulator + delta, -32768, 32767);
    int32_t p = m_step * adpcm_b_step_scale[nibble & 7];
    // The floor of 127 applies below 127 * 64 = 8128. From 127, nibble 7 gives 127 * 153 / 64 =
    // 303.
    m_step = p < 8128 ? 127 : std::min(p / 64, 24576);
    m_prev_output = m_output;
    m_output = m_accumulator;
    if (count == 1) {
      m_accumulator = 0;
      m_step = 127;
      m_status |= STATUS_EOS;
      if (!(m_owner.reg(0x00) & 0x10)) {
        m_status &= ~STATUS_PLAYING;
        return;
      }
    } else if (count >= 4) {
      return;
    }
  }
  if (fetch_byte()) {
    // With four nibbles held, this keeps just the final one of the end block. Decoding it takes
    // the count == 1 branch above, which raises STATUS_EOS.
    m_buffer <<= 12;
    m_nibbles = m_nibbles >= 3 ? m_nibbles - 3 : 0;
    if (m_owner.reg(0x00) & 0x10) m_curaddress = start_address();
  }
}

void adpcm_b_voice::memory_read_step() {
  uint32_t count = m_nibbles;
  if (m_curaddress == ~0u) {
    m_status &= ~STATUS_BRDY_EOS;
    if (count <= 3) {
      append_byte(m_owner.reg(0x08));
      if (m_nibbles <= 3) append_byte(m_owner.reg(0x08));
      count = 4 + (count & 1);
    }
    m_buffer <<= 8;
    m_nibbles = count - 2;
    if (fetch_byte()) m_status |= STATUS_BRDY_EOS;
    return;
  }
  m_buffer <<= 8;
  if (count > 2) {
    m_nibbles = count - 2;
    // After the end no more is fetched: four remaining nibbles become two on the next access, and
    // the one after that raises STATUS_EOS.
    if (!(m_status & STATUS_BRDY_EOS) && fetch_byte()) m_status |= STATUS_BRDY_EOS;
    return;
  }
  m_nibbles = 0;
  if (m_status & STATUS_BRDY_EOS) {
    m_status = (m_status & ~STATUS_BRDY_EOS) | STATUS_EOS;
    if (m_owner.reg(0x00) & 0x10) {
      m_buffer |= uint32_t(m_owner.reg(0x08)) << 24;
      m_nibbles = 2;
      m_curaddress = start_address();
      fetch_byte();
    } else {
      m_curaddress = ~0u;
    }
  } else if (fetch_byte()) {
    m_status |= STATUS_BRDY_EOS;
  }
}

void adpcm_b_voice::output(fm_output_frame<2>& frame, uint32_t rshift) const {
  int32_t p = static_cast<int32_t>(m_position);
  // The weights add up to 0x10000, so even two samples of -32768 fit in 32 bits.
  int32_t r = (m_prev_output * (0x10000 - p) + m_output * p) >> 16;
  r = (r * int32_t(m_owner.reg(0x0B))) >> (8 + rshift);
  uint8_t pan = m_owner.reg(0x01);
  if (pan & 0x80) frame.data[0] += r;
  if (pan & 0x40) frame.data[1] += r;
}

adpcm_b_unit::adpcm_b_unit(fm_interface& intf, uint32_t addrshift)
    : m_intf(intf), m_voice(std::make_unique<adpcm_b_voice>(*this, addrshift)) {}

void adpcm_b_unit::reset() {
  m_regs.fill(0);
  m_regs[0x0C] = m_regs[0x0D] = 0xFF;
  m_voice->reset();
}

void adpcm_b_unit::write(uint32_t reg, uint8_t data) {
  reg %= 17;
  // Stored first, because the voice reads registers 0x00 and 0x08 back while it handles the write.
  m_regs[reg] = data;
  m_voice->write(reg, data);
}

}  // namespace fm
