/*
 * Generates square tones, noise and an envelope from sixteen registers, then fits the result to
 * another output rate. ssg_unit::step advances the counters and sample turns the current state
 * into three levels; the converter calls them in that order through fresh and averages the results
 * with weights. Its index and last sample carry over between calls, so a stream may be cut into
 * blocks at any point.
 */
#include "sound/fm/ssg.h"

namespace fm {
namespace {

constexpr int16_t amplitudes[32] = {0,    32,   78,   141,  178,  222,   262,   306,   369,   441,  509,
                                    585,  701,  836,  965,  1112, 1334,  1595,  1853,  2146,  2576, 3081,
                                    3576, 4135, 5000, 6006, 7023, 8155, 9963, 11976, 14132, 16382};

}  // namespace

void ssg_unit::reset() {
  for (uint32_t c = 0; c < 3; ++c) m_tone_count[c] = m_tone_state[c] = 0;
  m_env_count = m_env_position = 0;
  m_noise_count = 0;
  // The shift register must not start at zero, since its feedback would then stay zero forever.
  m_noise_state = 1;
  m_regs.fill(0);
}

void ssg_unit::write(uint32_t reg, uint8_t data) {
  reg &= 15;
  m_regs[reg] = data;
  if (reg == 13) m_env_position = 0;
  else if (reg == 14 && (m_regs[7] & 0x40)) m_intf.external_write(external_space::io_port, 0, data);
  else if (reg == 15 && (m_regs[7] & 0x80)) m_intf.external_write(external_space::io_port, 1, data);
}

void ssg_unit::step() {
  for (uint32_t c = 0; c < 3; ++c) {
    // Period 0 acts like period 1, and a period lowered below the running count takes effect on
    // the next step. Period 2 toggles every second step, so a full cycle takes four.
    if (++m_tone_count[c] >= tone_period(c)) {
      m_tone_state[c] ^= 1;
      m_tone_count[c] = 0;
    }
  }
  ++m_noise_count;
  // Noise shifts every 2 * period steps; excluding count 1 makes period 0 behave like period 1.
  if ((m_noise_count >> 1) >= (m_regs[6] & 0x1Fu) && m_noise_count != 1) {
    m_noise_state = (m_noise_state ^ (((m_noise_state ^ (m_noise_state >> 3)) & 1) << 17)) >> 1;
    m_noise_count = 0;
  }
  if (++m_env_count >= (m_regs[11] | uint32_t(m_regs[12]) << 8)) {
    ++m_env_position;
    m_env_count = 0;
  }
}

std::array<int32_t, 3> ssg_unit::sample() {
  uint32_t shape = m_regs[13];
  bool hold = shape & 1, alternate = shape & 2, attack = shape & 4, cont = shape & 8;
  uint32_t envelope;
  // One-shot shapes freeze after a single 32-step ramp. Pinning the position keeps it from
  // growing; shape 13 then holds 31, shape 15 holds 0.
  if ((hold || !cont) && m_env_position >= 32) {
    m_env_position = 32;
    envelope = (cont && attack != alternate) ? 31 : 0;
  } else {
    bool a = attack;
    if (alternate && (m_env_position & 32)) a = !a;
    envelope = a ? (m_env_position & 31) : 31 - (m_env_position & 31);
  }
  std::array<int32_t, 3> out{};
  uint32_t mixer = m_regs[7];
  for (uint32_t c = 0; c < 3; ++c) {
    // Mixer bits disable: a set bit forces its input on, so with both set the channel gives a
    // constant level.
    bool tone = ((mixer >> c) & 1) || m_tone_state[c];
    bool noise = ((mixer >> (3 + c)) & 1) || (m_noise_state & 1);
    if (!(tone && noise)) continue;
    uint32_t level = m_regs[8 + c];
    if (level & 0x10) out[c] = amplitudes[envelope];
    else if (level & 0x0F) out[c] = amplitudes[2 * (level & 0x0F) + 1];
  }
  return out;
}

void ssg_rate_converter::convert(int32_t* first, uint32_t stride, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i, ++m_index, first += stride) {
    uint32_t k = m_index;
    int32_t sum[3] = {};
    int32_t total = 1;
    auto add = [&sum](const std::array<int32_t, 3>& s, int32_t weight) {
      for (int c = 0; c < 3; ++c) sum[c] += weight * s[c];
    };
    switch (m_conversion) {
      case ssg_conversion::none:
        break;
      case ssg_conversion::r4_1:
        if (k % 4 == 0) fresh();
        add(m_last, 1);
        break;
      case ssg_conversion::r2_1:
        if (k % 2 == 0) fresh();
        add(m_last, 1);
        break;
      case ssg_conversion::r1_1:
        add(fresh(), 1);
        break;
      case ssg_conversion::r4_3: {
        total = 3;
        int32_t p = static_cast<int32_t>(k % 4);
        if (p == 3) {
          add(m_last, 3);
        } else {
          // The old sample must be added before fresh() overwrites it. Weights old:new run 0:3,
          // 1:2, 2:1, then 3:0, so four outputs use three steps.
          add(m_last, p);
          add(fresh(), 3 - p);
        }
        break;
      }
      case ssg_conversion::r2_3:
        total = 3;
        if (k & 1) {
          add(m_last, 1);
          add(fresh(), 2);
        } else {
          add(fresh(), 2);
          add(fresh(), 1);
        }
        break;
      case ssg_conversion::r1_3:
        total = 3;
        for (int j = 0; j < 3; ++j) add(fresh(), 1);
        break;
      case ssg_conversion::r1_6:
        total = 6;
        for (int j = 0; j < 6; ++j) add(fresh(), 1);
        break;
      case ssg_conversion::r2_9:
        total = 9;
        // The even output takes 2+2+2+2+1 and the odd one 1+2+2+2+2, sharing the fifth of nine
        // steps.
        if (k & 1) add(m_last, 1);
        for (int j = 0; j < 4; ++j) add(fresh(), 2);
        if (!(k & 1)) add(fresh(), 1);
        break;
    }
    if (m_kind == separate) {
      for (int c = 0; c < 3; ++c) first[c] = sum[c] / total;
    } else {
      // Twice the mean of the channels: three at 16382 give 32764.
      first[0] = (sum[0] + sum[1] + sum[2]) * 2 / (3 * total);
    }
  }
}

}  // namespace fm
