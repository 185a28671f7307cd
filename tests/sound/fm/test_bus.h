#pragma once
#include <cmath>
#include <cstdint>
#include <tuple>
#include <vector>

#include "sound/fm/fm_interface.h"

namespace fm_test {

// A board-like bus: keeps time in input clocks, runs both timers and the busy end, fires
// timer_expired from its own countdown, records what the chip asks of it and serves sample ROM.
class test_bus : public fm::fm_interface {
 public:
  struct timer_call {
    uint32_t timer;
    int32_t duration;
    bool operator==(const timer_call&) const = default;
  };

  void set_timer(uint32_t timer, int32_t duration) override {
    timer_calls.push_back({timer, duration});
    timer_end[timer] = duration < 0 ? -1 : now + duration;
  }
  void set_busy_end(uint32_t clocks) override {
    busy_calls.push_back(clocks);
    busy_end = now + clocks;
  }
  bool is_busy() override { return now < busy_end; }
  void update_irq(bool asserted) override {
    irq_calls.push_back(asserted);
    irq = asserted;
  }
  uint8_t external_read(fm::external_space space, uint32_t address) override {
    const auto& rom = space == fm::external_space::adpcm_a_rom ? rom_a : rom_b;
    reads.emplace_back(space, address);
    return address < rom.size() ? rom[address] : 0;
  }
  void external_write(fm::external_space space, uint32_t address, uint8_t data) override {
    writes.emplace_back(space, address, data);
  }

  // Moves time forward, firing timers in the order they run out.
  void advance(int64_t clocks) {
    int64_t target = now + clocks;
    for (;;) {
      int which = -1;
      for (int t = 0; t < 2; ++t)
        if (timer_end[t] >= 0 && timer_end[t] <= target && (which < 0 || timer_end[t] < timer_end[which])) which = t;
      if (which < 0) break;
      now = timer_end[which];
      timer_end[which] = -1;  // not running while the engine handles the expiry
      ++expiries[which];
      engine()->timer_expired(static_cast<uint32_t>(which));
    }
    now = target;
  }

  int64_t now = 0;
  int64_t timer_end[2] = {-1, -1};
  int64_t busy_end = 0;
  int expiries[2] = {0, 0};
  bool irq = false;
  std::vector<timer_call> timer_calls;
  std::vector<uint32_t> busy_calls;
  std::vector<bool> irq_calls;
  std::vector<std::tuple<fm::external_space, uint32_t, uint8_t>> writes;
  std::vector<std::pair<fm::external_space, uint32_t>> reads;
  std::vector<uint8_t> rom_a, rom_b;
};

// A register write through the four ports of a two-bank chip (YM2610, YM3438).
template <class Chip>
void write_banked(Chip& chip, uint32_t reg, uint8_t data) {
  bool high = reg & 0x100;
  chip.write(high ? 2 : 0, static_cast<uint8_t>(reg));
  chip.write(high ? 3 : 1, data);
}

// A bus that overrides nothing.
class plain_bus : public fm::fm_interface {};

// Frequency from linearly interpolated upward zero crossings of the signal minus its mean.
inline double measure_frequency(const std::vector<double>& x, double rate) {
  double mean = 0;
  for (double v : x) mean += v;
  mean /= static_cast<double>(x.size());
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = 1; i < x.size(); ++i) {
    double a = x[i - 1] - mean, b = x[i] - mean;
    if (a < 0 && b >= 0) {
      double t = static_cast<double>(i - 1) + a / (a - b);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) * rate / (last - first);
}

// Largest magnitude in each window of the given size.
inline std::vector<double> window_peaks(const std::vector<double>& x, size_t window) {
  std::vector<double> peaks;
  for (size_t start = 0; start + window <= x.size(); start += window) {
    double peak = 0;
    for (size_t i = start; i < start + window; ++i) peak = std::max(peak, std::fabs(x[i]));
    peaks.push_back(peak);
  }
  return peaks;
}

// Power of the signal at one frequency (Goertzel), normalised by length.
inline double goertzel(const std::vector<double>& x, double freq, double rate) {
  double w = 2 * M_PI * freq / rate, coeff = 2 * std::cos(w), s1 = 0, s2 = 0;
  for (double v : x) {
    double s = v + coeff * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  return power / (static_cast<double>(x.size()) * static_cast<double>(x.size()));
}

}  // namespace fm_test
