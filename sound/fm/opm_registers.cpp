/*
 * Turns raw register bytes into pitch, LFO and noise values. Writes land in one 256-byte array,
 * and step_lfo advances noise and LFO from it, leaving the amplitude part in m_lfo_am and
 * returning the pitch part. fill_operator_cache decodes one operator's registers and calls
 * phase_step_for, which looks the pitch up in a table of one octave in 1/64 semitones and shifts
 * it by block. The table is expanded at compile time from twelve bases and digit strings.
 */
#include "sound/fm/opm_registers.h"

namespace fm {
namespace {

struct phase_row {
  uint32_t base;
  const char* digits;
};

// One row per semitone: the base is the first step divided by 32, and each digit is the increase
// to the next 1/64 semitone.
constexpr phase_row phase_rows[12] = {
    {1299, "111111121112111211111112111211121111111211121112111211121112111"},
    {1376, "111211121112111211121112111211121112111212111212111211121112111"},
    {1458, "111211121211121211121112121112131112121211121212111212121112121"},
    {1545, "111212121112121211121212111212131112121212121113111212121212111"},
    {1637, "111212121212111312121212121212131212121212121212121212121212121"},
    {1734, "121212122121212212121212212121231212212212122122121221221212212"},
    {1837, "121221221212212312122122212212131212212221221213122212221222122"},
    {1946, "122212221222122312221222122212221222122222122213122222131222221"},
    {2062, "122222131222221312222213122222131222221322131223122222132213122"},
    {2185, "122222132213122322213132222131332221313222213132222131322221313"},
    {2315, "222131322221313322213132222131342221313222233133222131322223313"},
    {2452, "222131322223313422213132222331342221313222233135222131322223313"},
};

constexpr std::array<uint32_t, 768> make_phase_table() {
  std::array<uint32_t, 768> entry{};
  for (uint32_t s = 0; s < 12; ++s) {
    uint32_t value = 32 * phase_rows[s].base;
    entry[64 * s] = value;
    for (uint32_t i = 0; i < 63; ++i) {
      value += 32 * uint32_t(phase_rows[s].digits[i] - '0');
      entry[64 * s + i + 1] = value;
    }
  }
  return entry;
}

constexpr std::array<uint32_t, 768> phase_steps = make_phase_table();
static_assert(phase_steps[0] == 41568 && phase_steps[767] == 82976);

// Coarse detune in 1/64 semitones: 384 is six semitones up, 608 is nine and a half.
constexpr uint32_t dt2_delta[4] = {0, 384, 500, 608};

}  // namespace

uint32_t opm_registers::phase_step_entry(uint32_t index) { return phase_steps[index]; }

opm_registers::opm_registers() {
  build_sine_table(m_sine);
  // Each entry packs an unsigned amplitude value in the low byte and a signed pitch value in the
  // high byte.
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t saw_am = 255 - i;
    uint32_t saw_pm = i;  // taken as a signed byte
    uint32_t sq_am = i < 128 ? 255 : 0;
    uint32_t sq_pm = i < 128 ? 0x7F : 0x80;
    uint32_t tri_am = i < 128 ? ((255 - i) * 2) & 0xFF : (i * 2) & 0xFF;
    // Inverting outside the 0x40 quarters makes the pitch triangle start near zero: 1 at i = 0,
    // 127 at 63, 0 at 127, -128 at 192.
    uint32_t tri_pm = (i & 0x40) ? tri_am : (~tri_am & 0xFF);
    m_lfo_waveform[0][i] = static_cast<uint16_t>(saw_am | saw_pm << 8);
    m_lfo_waveform[1][i] = static_cast<uint16_t>(sq_am | sq_pm << 8);
    m_lfo_waveform[2][i] = static_cast<uint16_t>(tri_am | tri_pm << 8);
    // Filled in as noise by step_lfo while it runs.
    m_lfo_waveform[3][i] = 0;
  }
}

bool opm_registers::store_register(uint32_t reg, uint8_t data, uint32_t& channel, uint32_t& opmask) {
  reg &= 0xFF;
  if (reg == 0x1A) return false;
  if (reg == 0x19) {
    // Two depths share register 0x19, and bit 7 picks which one. The pitch depth is kept in slot
    // 0x1A, which is why direct writes to 0x1A are dropped above.
    m_regdata[(data & 0x80) ? 0x1A : 0x19] = data;
    return false;
  }
  m_regdata[reg] = data;
  if (reg == 0x08) {
    channel = data & 7;
    opmask = (data >> 3) & 0xF;
    return true;
  }
  return false;
}

void opm_registers::reset_registers() {
  m_regdata.fill(0);
  // Routes each channel to both outputs; without these bits route_output would add nothing.
  for (uint32_t c = 0; c < 8; ++c) m_regdata[0x20 + c] = 0xC0;
}

int32_t opm_registers::step_lfo() {
  // Inverted so that larger register values are faster: 31 renews the noise state on each pass, 0
  // only on every 32nd.
  uint32_t threshold = (~uint32_t(m_regdata[0x0F]) & 0x1F);
  for (int i = 0; i < 2; ++i) {
    uint32_t shifted = m_noise_lfsr << 1;
    uint32_t b = 1 ^ ((shifted >> 17) & 1) ^ ((shifted >> 14) & 1);
    m_noise_lfsr = shifted | b;
    if (m_noise_counter >= threshold) {
      m_noise_counter = 0;
      m_noise_state = (m_noise_lfsr >> 17) & 1;
    } else {
      ++m_noise_counter;
    }
  }

  uint32_t lfrq = m_regdata[0x18];
  if (m_regdata[0x01] & 0x02)
    m_lfo_counter = 0;
  else
    m_lfo_counter += (16 + (lfrq & 15)) << (lfrq >> 4);
  // A position lasts 2^22 counts, so rate 0xFF, adding 31 << 15 per call, moves on about every
  // fourth call. Wrapping at 32 bits is harmless because only bits 22-29 are used.
  uint32_t pos = (m_lfo_counter >> 22) & 0xFF;

  // Written one position ahead so the current value stays stable for the whole LFO step.
  m_lfo_waveform[3][(pos + 1) & 0xFF] = static_cast<uint16_t>(0x101 * ((m_noise_lfsr >> 17) & 0xFF));

  uint32_t entry = m_lfo_waveform[lfo_waveform()][pos];
  m_lfo_am = static_cast<uint8_t>(((entry & 0xFF) * (m_regdata[0x19] & 0x7Fu)) >> 7);
  int32_t pm = static_cast<int8_t>(entry >> 8);
  return (pm * int32_t(m_regdata[0x1A] & 0x7F)) >> 7;
}

void opm_registers::fill_operator_cache(uint32_t choffs, uint32_t opoffs, operator_cache& cache) const {
  cache.sine_table = m_sine.data();
  uint32_t kc = m_regdata[0x28 + choffs], kf = m_regdata[0x30 + choffs];
  // Bits 10-12 hold the block, 6-9 the note and 0-5 the fraction; the mask discards bit 7 of the
  // key code. Key code 0x4A gives 0x1280, block 4 and note 10.
  cache.block_fnum = ((kc << 6) & 0x1FFF) | (kf >> 2);
  uint32_t keycode = cache.block_fnum >> 8;

  uint32_t dt1 = (m_regdata[0x40 + opoffs] >> 4) & 7;
  int32_t detune = static_cast<int32_t>(detune_value(keycode, dt1 & 3));
  cache.detune_delta = (dt1 & 4) ? -detune : detune;

  uint32_t mul = m_regdata[0x40 + opoffs] & 0xF;
  // Doubled so that multiplier 0, meaning one half, stays an integer.
  cache.multiplier_x2 = mul ? mul * 2 : 1;

  uint32_t pms = (m_regdata[0x38 + choffs] >> 4) & 7;
  // Needs block_fnum, detune_delta and multiplier_x2 set above. With zero depth or sensitivity the
  // LFO adds nothing, so a step computed once with 0 is exact; otherwise a 1 is stored in its
  // place.
  cache.step = ((m_regdata[0x1A] & 0x7F) != 0 && pms != 0) ? 1 : phase_step_for(choffs, opoffs, cache, 0);

  const uint8_t* r = m_regdata.data();
  fill_envelope_fields(cache, r[0x60 + opoffs], r[0xE0 + opoffs] >> 4, r[0x80 + opoffs] & 0x1F, r[0xA0 + opoffs] & 0x1F,
                       r[0xC0 + opoffs] & 0x1F, r[0xE0 + opoffs] & 0xF, keycode, r[0x80 + opoffs] >> 6);
}

uint32_t opm_registers::phase_step_for(uint32_t choffs, uint32_t opoffs, const operator_cache& cache,
                                       int32_t lfo_raw_pm) const {
  int32_t delta = static_cast<int32_t>(dt2_delta[m_regdata[0xC0 + opoffs] >> 6]);
  uint32_t pms = (m_regdata[0x38 + choffs] >> 4) & 7;
  if (pms != 0) delta += pms < 6 ? (lfo_raw_pm >> (6 - pms)) : (lfo_raw_pm * (1 << (pms - 5)));

  int32_t block = static_cast<int32_t>((cache.block_fnum >> 10) & 7);
  // Note codes run in groups of four with only three semitones each, so 64 is taken off per group:
  // 0x1280 gives 640 - 128 = 512, the first entry of row 8.
  int32_t f = static_cast<int32_t>(cache.block_fnum & 0x3FF) - 64 * static_cast<int32_t>((cache.block_fnum >> 8) & 3) + delta;
  const auto& table = phase_steps;
  uint32_t step;
  if (f >= 0 && f < 768) {
    step = table[f] >> (7 - block);
  } else if (f < 0) {
    // One octave is enough, since pitch modulation lowers f by about 508 at most. Below block 0
    // the step stays at the lowest entry, 41568 >> 7 = 324.
    step = block == 0 ? 324 : table[f + 768] >> (7 - (block - 1));
  } else {
    f -= 768;
    ++block;
    // Coarse detune plus modulation can push f past 1900, so a second octave may have to come off.
    if (f >= 768) {
      f -= 768;
      ++block;
    }
    step = block > 7 ? 82976 : table[f] >> (7 - block);
  }
  // A negative detune works through unsigned wraparound, and the final shift undoes the doubled
  // multiplier.
  return ((step + static_cast<uint32_t>(cache.detune_delta)) * cache.multiplier_x2) >> 1;
}

}  // namespace fm
