// How a board drives the i8751, in the System 16B pattern, for boards to copy: the program store filled
// with 0xFF and the image copied in, hooks wired before reset, a fresh budget for every run (an overshoot is
// forgotten), and INT0 held for one run at the end of each frame.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "cpu/mcs51/mcs51.h"

struct mcs51_owner {
  static constexpr int main_cycles_per_frame = 166666;
  static constexpr int main_slice = 2000;
  static constexpr int main_to_mcu = 15;  // main-CPU cycles per MCU machine cycle, remainder dropped
  static constexpr int int0_run = 500;
  static constexpr int tail_runs = 4;
  static constexpr int tail_run = 70;

  std::unique_ptr<i8751_cpu> mcu;

  void install(const uint8_t* image, std::size_t length, const std::function<void(i8751_cpu&)>& wire) {
    mcu = std::make_unique<i8751_cpu>();
    std::fill(std::begin(mcu->program_rom), std::end(mcu->program_rom), uint8_t{0xFF});
    if (image) std::copy_n(image, std::min(length, sizeof mcu->program_rom), mcu->program_rom);
    wire(*mcu);
    mcu->reset();
  }

  // One video frame: the main CPU's slices (not modelled here) each followed by an MCU run.
  void run_frame() {
    for (int left = main_cycles_per_frame; left > 0;) {
      const int planned = left > main_slice ? main_slice : left;
      left -= planned;
      mcu->run(planned / main_to_mcu);
    }
    mcu->set_input_line(mcs51_cpu_device::int0_line, 1);
    mcu->run(int0_run);
    mcu->set_input_line(mcs51_cpu_device::int0_line, 0);
    for (int i = 0; i < tail_runs; ++i) mcu->run(tail_run);
  }
};
