/*
 * Keeps the register bytes of an FM chip and turns them into the numbers one operator runs on.
 * store_register files a write and reports key writes through its two references;
 * fill_operator_cache later decodes the stored bytes. step_lfo leaves the AM level in a member and
 * returns a raw PM value in the form phase_step_for takes along with a filled cache.
 */
#include "sound/fm/opn_registers.h"

#include <cstdlib>

namespace fm {
namespace {

constexpr uint8_t lfo_rate_limits[8] = {109, 78, 72, 68, 63, 45, 9, 6};

// Each byte packs two right shifts for the top seven fnum bits, one per nibble; a shift of 7
// leaves nothing. Rows go by PM depth, columns by LFO magnitude.
constexpr uint8_t pm_shift_table[8][8] = {
    {0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77}, {0x77, 0x77, 0x77, 0x77, 0x72, 0x72, 0x72, 0x72},
    {0x77, 0x77, 0x77, 0x72, 0x72, 0x72, 0x17, 0x17}, {0x77, 0x77, 0x72, 0x72, 0x17, 0x17, 0x12, 0x12},
    {0x77, 0x77, 0x72, 0x17, 0x17, 0x17, 0x12, 0x07}, {0x77, 0x77, 0x17, 0x12, 0x07, 0x07, 0x02, 0x01},
    {0x77, 0x77, 0x17, 0x12, 0x07, 0x07, 0x02, 0x01}, {0x77, 0x77, 0x17, 0x12, 0x07, 0x07, 0x02, 0x01},
};

}  // namespace

template <bool IsOpnA>
opn_registers_base<IsOpnA>::opn_registers_base() {
  build_sine_table(m_sine);
}

template <bool IsOpnA>
bool opn_registers_base<IsOpnA>::store_register(uint32_t reg, uint8_t data, uint32_t& channel, uint32_t& opmask) {
  reg %= REGISTERS;
  uint32_t low = reg & 0xFF;
  if (low >= 0xA0 && low <= 0xAF) {
    if ((reg & 3) == 3) return false;
    // One frequency latch per group, shared by both banks.
    uint32_t latch = 0xB8 + ((reg >> 3) & 1);
    if (reg & 4) {
      m_regdata[latch] = data & 0x3F;
      return false;
    }
    // The low byte commits the latched high byte with it, so the high byte must be written first:
    // 0x22 to 0xA4, then 0x69 to 0xA0, gives block_fnum 0x2269.
    m_regdata[reg] = data;
    m_regdata[reg + 4] = m_regdata[latch];
    return false;
  }
  if (low >= 0xB8 && low <= 0xBF) return false;
  m_regdata[reg] = data;
  if (reg == 0x28) {
    channel = data & 3;
    if (channel == 3) return false;
    if (IsOpnA && (data & 4)) channel += 3;
    opmask = data >> 4;
    return true;
  }
  return false;
}

template <bool IsOpnA>
void opn_registers_base<IsOpnA>::reset_registers() {
  m_regdata.fill(0);
  if (IsOpnA) {
    for (uint32_t r : {0xB4u, 0xB5u, 0xB6u, 0x1B4u, 0x1B5u, 0x1B6u}) m_regdata[r % REGISTERS] = 0xC0;
  }
}

template <bool IsOpnA>
int32_t opn_registers_base<IsOpnA>::step_lfo() {
  if (!IsOpnA) {
    m_lfo_position = 0;
    m_lfo_am = 0;
    return 0;
  }
  if (!(m_regdata[0x22] & 0x08)) {
    m_lfo_position = 0;
    // Position 0 gives this same level when the LFO runs, as 0 ^ 63 is 63.
    m_lfo_am = 63;
    return 0;
  }
  uint32_t sub = m_lfo_position & 0xFF;
  // The low byte counts calls up to the limit, then carries into bit 8 and restarts at 2. At rate
  // 7 the limit is 6, so counts 2 to 6 make five calls per LFO step.
  if (sub < lfo_rate_limits[m_regdata[0x22] & 7])
    ++m_lfo_position;
  else
    m_lfo_position = (m_lfo_position & ~0xFFu) + 0x100 + 2;
  uint32_t v = m_lfo_position;
  uint32_t am = (v >> 8) & 0x3F;
  if (!(v & (1u << 14))) am ^= 63;
  m_lfo_am = static_cast<uint8_t>(am);
  int32_t pm = static_cast<int32_t>((v >> 10) & 7);
  if (v & (1u << 13)) pm ^= 7;
  if (v & (1u << 14)) pm = -pm;
  return pm;
}

template <bool IsOpnA>
void opn_registers_base<IsOpnA>::fill_operator_cache(uint32_t choffs, uint32_t opoffs, operator_cache& cache) const {
  cache.sine_table = m_sine.data();
  uint32_t block_fnum = uint32_t(m_regdata[0xA4 + choffs] & 0x3F) << 8 | m_regdata[0xA0 + choffs];
  if (multi_frequency_mode() && choffs == 2) {
    // Three operators take their own frequency pair; offset 14 matches no case and keeps the
    // channel's own.
    if (opoffs == 2) block_fnum = uint32_t(m_regdata[0xAD] & 0x3F) << 8 | m_regdata[0xA9];
    else if (opoffs == 10) block_fnum = uint32_t(m_regdata[0xAE] & 0x3F) << 8 | m_regdata[0xAA];
    else if (opoffs == 6) block_fnum = uint32_t(m_regdata[0xAC] & 0x3F) << 8 | m_regdata[0xA8];
  }
  cache.block_fnum = block_fnum;
  // Keycode 0 to 31: block and top fnum bit, then one bit looked up from fnum bits 7 to 10. For
  // 0x2269 that is 8 << 1 | 0 = 16.
  uint32_t keycode = ((block_fnum >> 10) << 1) | ((0xFE80u >> ((block_fnum >> 7) & 15)) & 1);

  uint32_t dt = m_regdata[0x30 + opoffs] >> 4;
  int32_t detune = static_cast<int32_t>(detune_value(keycode, dt & 3));
  cache.detune_delta = (dt & 4) ? -detune : detune;
  uint32_t mul = m_regdata[0x30 + opoffs] & 0xF;
  cache.multiplier_x2 = mul ? mul * 2 : 1;

  uint32_t pms = IsOpnA ? (m_regdata[0xB4 + choffs] & 7) : 0;
  // phase_step_for reads the frequency, detune and multiplier from the cache, so they must be
  // filled by now. With PM active the step varies with the LFO, so no fixed one is stored.
  cache.step = (IsOpnA && (m_regdata[0x22] & 0x08) && pms != 0) ? 1 : phase_step_for(choffs, opoffs, cache, 0);

  const uint8_t* r = m_regdata.data();
  fill_envelope_fields(cache, r[0x40 + opoffs], r[0x80 + opoffs] >> 4, r[0x50 + opoffs] & 0x1F, r[0x60 + opoffs] & 0x1F,
                       r[0x70 + opoffs] & 0x1F, r[0x80 + opoffs] & 0xF, keycode, r[0x50 + opoffs] >> 6);
}

template <bool IsOpnA>
uint32_t opn_registers_base<IsOpnA>::phase_step_for(uint32_t choffs, uint32_t /*opoffs*/, const operator_cache& cache,
                                                   int32_t lfo_raw_pm) const {
  uint32_t fnum = (cache.block_fnum & 0x7FF) << 1;
  uint32_t block = (cache.block_fnum >> 11) & 7;
  if (IsOpnA) {
    uint32_t pms = m_regdata[0xB4 + choffs] & 7;
    if (pms != 0) {
      uint32_t f7 = (cache.block_fnum >> 4) & 0x7F;
      uint8_t t = pm_shift_table[pms][std::abs(lfo_raw_pm) & 7];
      int32_t adjust = static_cast<int32_t>((f7 >> (t & 0x0F)) + (f7 >> (t >> 4)));
      if (pms > 5) adjust <<= pms - 5;
      adjust >>= 2;
      if (lfo_raw_pm < 0) adjust = -adjust;
      fnum = static_cast<uint32_t>(static_cast<int32_t>(fnum) + adjust) & 0xFFF;
    }
  }
  // A negative detune wraps within 17 bits. For 0x2269 with no detune and multiplier 1: 1234 << 4
  // >> 2 = 4936, times 2, halved again.
  uint32_t step = (((fnum << block) >> 2) + static_cast<uint32_t>(cache.detune_delta)) & 0x1FFFF;
  return (step * cache.multiplier_x2) >> 1;
}

template class opn_registers_base<false>;
template class opn_registers_base<true>;

}  // namespace fm
