#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include "sound/scsp/scsp_dsp.h"

namespace scsp {

// Yamaha SCSP rendered at 48 kHz: 32 slots (PCM or noise, envelope, two LFOs, modulation from the
// slot output history, direct output with pan, DSP send), the effect DSP, three timers, the
// interrupt controller, both MIDI FIFOs, DMA and the slot monitor. Register offsets are relative to
// the chip's base (0x000-0xFFF); registers are 16-bit big-endian. The board owns the sound RAM and
// the timing: it runs `render` in chunks and moves command bytes in before each CPU slice.
// Sound-thread only.
class scsp_chip {
 public:
  static constexpr uint32_t register_bytes = 4096;
  static constexpr double pitch_scale = 44100.0 / 48000.0;

  struct slot_state {
    bool sounding = false;
    bool backwards = false;
    uint64_t position = 0;  // 32.32, in samples
    uint64_t step = 0;      // 32.32, per 48 kHz output sample
    double level = 0.0;     // envelope, 0..1
    double plfo_phase = 0.0;
    double alfo_phase = 0.0;
    uint8_t stage = 3;  // 0 attack, 1 decay 1, 2 decay 2, 3 release
    uint32_t noise = 1;
  };

  scsp_chip();

  // Clears registers, slots, history, DSP, timers, FIFOs; the RAM is the board's and stays.
  void reset(uint8_t* sound_ram, size_t ram_size);
  // Called with the new 68000 interrupt level at every interrupt update.
  void set_irq_handler(std::function<void(int)> handler) { irq_ = std::move(handler); }
  void set_trace(bool audio, bool uart) {
    trace_ = audio;
    uart_trace_ = uart;
  }

  uint8_t read8(uint32_t offset);
  uint16_t read16(uint32_t offset);
  void write8(uint32_t offset, uint8_t value);
  void write16(uint32_t offset, uint16_t value);

  // Renders n stereo frames into mix (stored, interleaved), then runs the 44.1 kHz ticks they span.
  void render(int32_t* mix, uint32_t frames, float gain, int mix_level);
  // Runs the timers for t ticks of 44.1 kHz time.
  void run_ticks(uint32_t ticks);
  uint32_t last_ticks() const { return last_ticks_; }
  int voices() const { return voices_; }

  // MIDI input: the board pushes while there is room, then calls midi_input_moved.
  bool push_midi_input(uint8_t byte);
  void midi_input_moved();
  uint8_t pop_midi_input();
  uint32_t midi_input_count() const { return in_count_; }
  uint32_t midi_output_count() const { return out_count_; }
  uint8_t pop_midi_output();

  uint16_t reg(uint32_t offset) const {
    return static_cast<uint16_t>(regs_[offset & 0xFFE] << 8 | regs_[(offset & 0xFFE) + 1]);
  }
  const slot_state& slot(int i) const { return slots_[static_cast<size_t>(i)]; }
  int32_t history(int i) const { return history_[static_cast<size_t>(i & 63)]; }
  scsp_dsp& dsp() { return dsp_; }
  int irq_level() const { return irq_level_; }
  uint16_t monitor_word() const;

  // The envelope rate for a field value (0..31) of a slot: key scaling added, clamped to 0..63.
  int envelope_rate(int slot, int field) const;
  static double envelope_step(double milliseconds) {
    return milliseconds <= 0.0 ? 1.0 : 1.0 / (48.0 * milliseconds);
  }

 private:
  void set_reg(uint32_t offset, uint16_t v) {
    regs_[offset & 0xFFE] = static_cast<uint8_t>(v >> 8);
    regs_[(offset & 0xFFE) + 1] = static_cast<uint8_t>(v);
  }
  uint16_t sreg(int slot, int byte) const { return reg(static_cast<uint32_t>(slot) * 32 + static_cast<uint32_t>(byte)); }
  void act(uint32_t offset, bool word);
  void slot_write(int slot, uint32_t byte);
  void common_write(uint32_t offset, bool word);
  void key_on(int slot);
  void compute_step(int slot);
  void update_interrupts();
  void run_dma();
  void push_midi_output(uint8_t byte);
  double sample_at(int slot, int64_t n) const;
  void render_slot(int slot, uint32_t hist_index, double& left, double& right);

  uint8_t* ram_ = nullptr;
  size_t ram_size_ = 0;
  std::array<uint8_t, register_bytes> regs_{};
  std::array<slot_state, 32> slots_{};
  std::array<int32_t, 64> history_{};
  uint32_t history_index_ = 0;
  scsp_dsp dsp_;

  struct timer {
    bool running = false;
    uint32_t count = 0;
    uint32_t prescale = 1;
    uint32_t remainder = 0;
  };
  std::array<timer, 3> timers_{};
  uint32_t tick_fraction_ = 0;  // in 160ths of a tick
  uint32_t last_ticks_ = 0;
  uint32_t monitor_slot_ = 0;

  std::array<uint8_t, 32> in_fifo_{};
  uint8_t in_read_ = 0, in_write_ = 0, in_count_ = 0;
  std::array<uint8_t, 32> out_fifo_{};
  uint8_t out_read_ = 0, out_write_ = 0, out_count_ = 0;

  std::function<void(int)> irq_;
  int irq_level_ = 0;
  int last_irq_source_ = -1;
  bool midi_pending_traced_ = false;
  bool trace_ = false;
  bool uart_trace_ = false;
  uint64_t sounding_samples_ = 0;
  int voices_ = 0;
};

}  // namespace scsp
