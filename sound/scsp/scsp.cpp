/*
 * Emulates a 32-slot sampling sound chip with timers, MIDI queues, DMA and an effects DSP behind
 * one 4 KB register window. Register writes are stored first and then passed to act, which
 * triggers side effects such as key-on or DMA. render runs the slots in order for each frame,
 * feeding the DSP and a 64-entry history that later slots use for modulation, then steps the DSP
 * and mixes its returns. Timers advance at the end of a render call, and interrupt changes go
 * through update_interrupts.
 */
#include "sound/scsp/scsp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace scsp {
namespace {

// Times are indexed by the effective rate 0 to 63 that envelope_rate returns, not by the raw 5-bit
// register field.
constexpr double decay_ms[64] = {
    100000, 100000, 118200, 101300, 88600, 70900, 59100, 50700, 44300, 35500, 29600, 25300, 22200,
    17700,  14800,  12700,  11100,  8900,  7400,  6300,  5500,  4400,  3700,  3200,  2800,  2200,
    1800,   1600,   1400,   1100,   920,   790,   690,   550,   460,   390,   340,   270,   230,
    200,    170,    140,    110,    98,    85,    68,    57,    49,    43,    34,    28,    25,
    22,     18,     14,     12,     11,     8.5,   7.1,   6.1,   5.4,   4.3,   3.6,   3.1};
constexpr double attack_ms[64] = {
    100000, 100000, 8100, 6900, 6000, 4800, 4000, 3400, 3000, 2400, 2000, 1700, 1500, 1200, 1000, 860,
    760,    600,    500,  430,  380,  300,  250,  220,  190,  150,  130,  110,  95,   76,   63,   55,
    47,     38,     31,   27,   24,   19,   15,   13,   12,   9.4,  7.9,  6.8,  6.0,  4.7,  3.8,  3.4,
    3.0,    2.4,    2.0,  1.8,  1.6,  1.3,  1.1,  0.93, 0.85, 0.65, 0.53, 0.44, 0.4,  0.35, 0,    0};
constexpr double lfo_hz[32] = {0.17, 0.19, 0.23, 0.27, 0.34, 0.39, 0.45, 0.55, 0.68, 0.78, 0.92,
                               1.1,  1.39, 1.6,  1.87, 2.27, 2.87, 3.31, 3.92, 4.79, 6.15, 7.18,
                               8.6,  10.8, 14.4, 17.2, 21.5, 28.7, 43.1, 57.4, 86.1, 172.3};
constexpr double plfo_cents[8] = {0, 7, 13.5, 27, 55, 112, 230, 494};
constexpr double alfo_db[8] = {0, 0.4, 0.8, 1.5, 3, 6, 12, 24};

double db_gain(double db) { return std::pow(10.0, -db / 20.0); }

struct gain_tables {
  double decay_step[64], attack_step[64];
  double tl[256], send[8], pan[32];
  double lfo_inc[32];
  double plfo[8][384];  // by depth and wave value + 128
  double alfo[8][256];
  gain_tables() {
    for (int d = 0; d < 8; ++d) {
      // 153600 is 128 * 1200, so a wave value of 128 shifts the pitch by the full depth in cents.
      // The offset of 128 makes negative wave values valid indexes.
      for (int w = -128; w < 256; ++w) plfo[d][w + 128] = std::exp2(w * plfo_cents[d] / 153600.0);
      // 5120 is 20 * 256: the wave value scales the depth in dB, which then becomes a linear gain.
      for (int v = 0; v < 256; ++v) alfo[d][v] = std::pow(10.0, -alfo_db[d] * v / 5120.0);
    }
    for (int r = 0; r < 64; ++r) {
      decay_step[r] = scsp_chip::envelope_step(decay_ms[r]);
      attack_step[r] = scsp_chip::envelope_step(attack_ms[r]);
    }
    constexpr double tl_db[8] = {0.4, 0.8, 1.5, 3, 6, 12, 24, 48};
    for (int t = 0; t < 256; ++t) {
      double db = 0;
      for (int b = 0; b < 8; ++b)
        if (t & (1 << b)) db += tl_db[b];
      tl[t] = db_gain(db);
    }
    send[0] = 0;
    // Send level 7 is 0 dB and each level below loses 6 dB, down to 36 dB at level 1; level 0 is
    // off rather than one more step.
    for (int n = 1; n < 8; ++n) send[n] = db_gain(36.0 - 6.0 * (n - 1));
    constexpr double pan_db[4] = {3, 6, 12, 24};
    for (int p = 0; p < 32; ++p) {
      // Low bits 15 mean silence, not the 45 dB their sum would give. Bit 4 does not affect the
      // gain; add_panned uses it to pick the side.
      if ((p & 15) == 15) {
        pan[p] = 0;
        continue;
      }
      double db = 0;
      for (int b = 0; b < 4; ++b)
        if (p & (1 << b)) db += pan_db[b];
      pan[p] = db_gain(db);
    }
    // A full LFO cycle is 256 phase units, advanced once per sample at 48,000 Hz: 172.3 Hz moves
    // about 0.92 units each time.
    for (int f = 0; f < 32; ++f) lfo_inc[f] = lfo_hz[f] * 256.0 / 48000.0;
  }
};

const gain_tables& tables() {
  static const gain_tables t;
  return t;
}

constexpr double ln10 = 2.302585092994045684;

// Pan bit 4 clear attenuates the left side, set the right one.
void add_panned(double v, uint32_t pan, double& left, double& right) {
  const double attenuated = v * tables().pan[pan];
  left += (pan & 16) ? v : attenuated;
  right += (pan & 16) ? attenuated : v;
}

}  // namespace

// Builds the shared tables now, so the first render does not pay for them.
scsp_chip::scsp_chip() { (void)tables(); }

void scsp_chip::reset(uint8_t* sound_ram, size_t ram_size) {
  // The RAM stays owned by the caller and must live as long as the chip uses it. Sample fetches
  // and DMA accept a null pointer and then read zero.
  ram_ = sound_ram;
  ram_size_ = ram_size;
  regs_.fill(0);
  slots_ = {};
  history_.fill(0);
  history_index_ = 0;
  dsp_.reset(sound_ram, ram_size);
  timers_ = {};
  tick_fraction_ = 0;
  last_ticks_ = 0;
  monitor_slot_ = 0;
  in_read_ = in_write_ = in_count_ = 0;
  out_read_ = out_write_ = out_count_ = 0;
  irq_level_ = 0;
  last_irq_source_ = -1;
  sounding_samples_ = 0;
  voices_ = 0;
}

uint8_t scsp_chip::read8(uint32_t offset) {
  offset &= 0xFFF;
  // This read has a side effect: it removes a byte from the MIDI queue. A word read of 0x404 gets
  // here too, through read16.
  if (offset == 0x405) return pop_midi_input();
  if (offset == 0x408) return static_cast<uint8_t>(monitor_word() >> 8);
  if (offset == 0x409) return static_cast<uint8_t>(monitor_word());
  if (offset >= 0x600 && offset < 0x680) {
    // History entries can be wider than 16 bits; the low 16 are what a read returns.
    const auto v = static_cast<uint32_t>(history_[(offset - 0x600) / 2]);
    return static_cast<uint8_t>((offset & 1) ? v : v >> 8);
  }
  if (offset >= 0x800) {
    const uint16_t v = dsp_.read_register(offset & ~1u);
    return static_cast<uint8_t>((offset & 1) ? v : v >> 8);
  }
  return regs_[offset];
}

uint16_t scsp_chip::read16(uint32_t offset) {
  offset &= 0xFFE;
  if (offset == 0x408) return monitor_word();
  const uint8_t high = read8(offset);
  return static_cast<uint16_t>(high << 8 | read8(offset + 1));
}

void scsp_chip::write8(uint32_t offset, uint8_t value) {
  offset &= 0xFFF;
  regs_[offset] = value;
  if (uart_trace_ && (offset == 0x406 || offset == 0x407))
    std::printf("Model 2 SCSP MIDI-out byte write %03x=%02x\n", offset, value);
  // The low byte alone sends; a write to 0x406 is just stored. write16 sends once for the whole
  // word.
  if (offset == 0x407) push_midi_output(value);
  act(offset, false);
}

void scsp_chip::write16(uint32_t offset, uint16_t value) {
  offset &= 0xFFE;
  set_reg(offset, value);
  if (offset == 0x406) {
    if (uart_trace_) std::printf("Model 2 SCSP MIDI-out word write 406=%04x\n", value);
    push_midi_output(static_cast<uint8_t>(value));
  }
  act(offset, true);
}

void scsp_chip::act(uint32_t offset, bool word) {
  if (offset < 0x400) {
    slot_write(static_cast<int>(offset / 32), offset & 31);
  } else if (offset < 0x600) {
    // Stored first by the caller, so a byte write acts on the full word, including the half
    // written earlier.
    common_write(offset, word);
  } else if (offset < 0x680) {
    history_[(offset - 0x600) / 2] = static_cast<int16_t>(reg(offset));
  } else if (offset >= 0x700) {
    dsp_.write_register(offset & ~1u, reg(offset));
  }
}

void scsp_chip::slot_write(int slot, uint32_t byte) {
  if (byte < 2) {
    const uint16_t ctl = sreg(slot, 0);
    if (ctl & 0x1000) {
      if (trace_) std::printf("Model 2 SCSP key execute slot=%u ctl=%04x\n", static_cast<unsigned>(slot), ctl);
      // One execute bit applies the key bits of all 32 slots, so software can prepare several
      // slots and start them together. Slots already held are left running; one in release is
      // restarted.
      for (int s = 0; s < 32; ++s) {
        slot_state& st = slots_[static_cast<size_t>(s)];
        const bool kyonb = (sreg(s, 0) & 0x0800) != 0;
        if (kyonb && (!st.sounding || st.stage == 3)) {
          key_on(s);
        } else if (!kyonb && st.sounding) {
          if (trace_ && st.stage != 3)
            std::printf("Model 2 SCSP key-off slot=%u pos=%04x stage=%u\n", static_cast<unsigned>(s),
                        static_cast<unsigned>((st.position >> 32) & 0xFFFF), st.stage);
          // Key-off just switches to release; the slot sounds on until render_slot brings its
          // level to zero.
          st.stage = 3;
        }
      }
      // The execute bit is cleared so that a later byte write to this word does not key the slots
      // again.
      set_reg(static_cast<uint32_t>(slot) * 32, static_cast<uint16_t>(sreg(slot, 0) & ~0x1000));
    }
  } else if (byte == 16 || byte == 17) {
    // Recomputed on each write, so a sounding note changes pitch at once.
    compute_step(slot);
  } else if ((byte == 18 || byte == 19) && (sreg(slot, 18) & 0x8000)) {
    slots_[static_cast<size_t>(slot)].plfo_phase = 0;
    slots_[static_cast<size_t>(slot)].alfo_phase = 0;
  }
}

void scsp_chip::compute_step(int slot) {
  const uint16_t pitch = sreg(slot, 16);
  // Shifting left by one puts the 4-bit octave at the top of the signed word, so it comes out as
  // -8 to 7: pitch 0x7800 gives -1.
  const int oct = static_cast<int>(static_cast<int16_t>(pitch << 1) >> 12);
  // Pitch 0x0A00 has octave 1 and fraction 512, so the step is 1.5 * 2 = 3 times pitch_scale. It
  // is then stored with 32 fraction bits.
  const double step = std::ldexp((1024.0 + (pitch & 0x3FF)) / 1024.0 * pitch_scale, oct);
  slots_[static_cast<size_t>(slot)].step = static_cast<uint64_t>(std::ldexp(step, 32));
}

void scsp_chip::key_on(int slot) {
  if (trace_)
    std::printf("Model 2 SCSP key-on slot=%u ctl=%04x sa=%05x loop=%04x-%04x pitch=%04x tl=%02x mix=%04x\n",
                static_cast<unsigned>(slot), sreg(slot, 0),
                static_cast<unsigned>((sreg(slot, 0) & 0xF) << 16 | sreg(slot, 2)), sreg(slot, 4), sreg(slot, 6),
                sreg(slot, 16), sreg(slot, 12) & 0xFF, sreg(slot, 22));
  compute_step(slot);
  slot_state& st = slots_[static_cast<size_t>(slot)];
  st.position = 0;
  st.backwards = false;
  st.stage = 0;
  // Attack starts well above zero, so it covers 640 of the 1023 level units.
  st.level = 383.0 / 1023.0;
  st.plfo_phase = st.alfo_phase = 0;
  // An odd seed is never zero, which would leave the noise generator stuck, and differs from slot
  // to slot.
  st.noise = 2 * static_cast<uint32_t>(slot) + 1;
  st.sounding = true;
}

int scsp_chip::envelope_rate(int slot, int field) const {
  const uint16_t eg2 = sreg(slot, 10);
  const uint16_t pitch = sreg(slot, 16);
  const int krs = (eg2 >> 10) & 15;
  const int oct = static_cast<int>(static_cast<int16_t>(pitch << 1) >> 12);
  // Scaling value 15 turns key scaling off. Otherwise higher notes get faster envelopes: scaling 2
  // with pitch 0x0A00 gives 1 + 4 + 1 = 6, so field 10 becomes rate 26. Low octaves can make the
  // sum negative, hence the clamp.
  const int k = krs == 15 ? 0 : oct + 2 * krs + ((pitch >> 9) & 1);
  return std::clamp(k + 2 * field, 0, 63);
}

void scsp_chip::common_write(uint32_t offset, bool /*word*/) {
  const uint32_t action = (offset - 0x400) & 0x3E;
  const uint16_t v = reg(0x400 + action);
  switch (action) {
    case 0x02:
      dsp_.set_ring(v & 0x3F, 8192u << ((v >> 7) & 3));
      break;
    case 0x08:
      monitor_slot_ = (v >> 11) & 31;
      break;
    case 0x16:
      // The whole transfer finishes inside this register write.
      if (v & 0x1000) run_dma();
      break;
    case 0x18:
    case 0x1A:
    case 0x1C: {
      const uint32_t x = (action - 0x18) / 2;
      timer& t = timers_[x];
      // Writing a timer register rearms it and drops any partial prescale count.
      t.running = true;
      t.prescale = 1u << ((v >> 8) & 7);
      t.count = v & 0xFF;
      t.remainder = 0;
      if (trace_)
        std::printf("Model 2 SCSP timer%c arm start=%02x prescale=%u en=%04x lv=%04x/%04x/%04x\n",
                    static_cast<char>('A' + x), v & 0xFF, t.prescale, reg(0x41E), reg(0x424), reg(0x426),
                    reg(0x428));
      break;
    }
    case 0x22: {
      uint16_t pending = static_cast<uint16_t>(reg(0x420) & ~v);
      for (uint32_t x = 0; x < 3; ++x)
        if ((v & (0x40u << x)) && !timers_[x].running) pending = static_cast<uint16_t>(pending | (0x40u << x));
      set_reg(0x420, pending);
      break;
    }
    default:
      break;
  }
  // Runs after any common write, so changes to the enable or level registers reach the interrupt
  // line immediately.
  update_interrupts();
}

void scsp_chip::run_dma() {
  // The settings are copied up front because a transfer into registers may overwrite them.
  const uint16_t r12 = reg(0x412), r14 = reg(0x414), r16 = reg(0x416);
  // The top nibble of r14 supplies address bits 16 to 19: r12 0x2340 with r14 0x1700 gives RAM
  // 0x12340 and register 0x700.
  uint32_t mem = (static_cast<uint32_t>(r14 & 0xF000) << 4 | (r12 & 0xFFFE)) & 0xFFFFF;
  uint32_t regaddr = r14 & 0xFFE;
  const uint32_t units = (r16 & 0xFFE) / 2;
  const bool ddir = (r16 & 0x2000) != 0, dgate = (r16 & 0x4000) != 0;
  if (trace_)
    std::printf("Model 2 SCSP DMA %s mem=%05x reg=%03x bytes=%u gate=%u\n", ddir ? "reg->ram" : "ram->reg", mem,
                regaddr, units * 2, dgate ? 1u : 0u);
  for (uint32_t u = 0; u < units; ++u) {
    if (ddir) {
      // With the gate bit set, zeros are transferred in either direction, which serves as a fill.
      // Otherwise read16 is used, with the side effects of a normal read.
      const uint16_t w = dgate ? 0 : read16(regaddr);
      if (ram_ != nullptr && mem + 2 <= ram_size_) {
        ram_[mem] = static_cast<uint8_t>(w >> 8);
        ram_[mem + 1] = static_cast<uint8_t>(w);
      }
    } else {
      uint16_t w = 0;
      if (!dgate && ram_ != nullptr && mem + 2 <= ram_size_) w = static_cast<uint16_t>(ram_[mem] << 8 | ram_[mem + 1]);
      // Goes through write16, so transferred words trigger slot, timer or DSP actions as normal
      // writes would.
      write16(regaddr, w);
    }
    mem = (mem + 2) & 0xFFFFF;
    regaddr = (regaddr + 2) & 0xFFF;
  }
  if (!ddir) {
    // Puts back the address registers that the transfer itself may have overwritten.
    set_reg(0x412, r12);
    set_reg(0x414, r14);
  }
  set_reg(0x416, static_cast<uint16_t>(r16 & ~0x1000));
}

void scsp_chip::update_interrupts() {
  const uint16_t p = reg(0x420) & reg(0x41E);
  int source = -1;
  uint16_t mask = 0;
  // The order of these tests is the priority: 0x40 wins over 0x180, which wins over 0x08. The two
  // bits of 0x180 share one level setting.
  if (p & 0x40) {
    source = 6;
    mask = 0x40;
  } else if (p & 0x180) {
    source = 7;
    mask = 0x80;
  } else if (p & 0x08) {
    source = 3;
    mask = 0x08;
  }
  int level = 0;
  if (source >= 0) {
    // Three registers each give one bit of the level: a mask bit set in 0x424 and 0x428 but not
    // 0x426 means 1 + 4 = 5. A source with no level bits still interrupts at level 1.
    level = ((reg(0x424) & mask) ? 1 : 0) + ((reg(0x426) & mask) ? 2 : 0) + ((reg(0x428) & mask) ? 4 : 0);
    if (level == 0) level = 1;
  }
  if (trace_ && source != last_irq_source_)
    std::printf("Model 2 SCSP IRQ source=%u level=%u pend=%04x en=%04x\n", static_cast<unsigned>(source),
                static_cast<unsigned>(level), reg(0x420), reg(0x41E));
  last_irq_source_ = source;
  irq_level_ = level;
  // Called on every update, even when the level is unchanged, so the callback must tolerate
  // repeats.
  if (irq_) irq_(level);
}

void scsp_chip::run_ticks(uint32_t ticks) {
  for (uint32_t x = 0; x < 3; ++x) {
    timer& t = timers_[x];
    if (!t.running) continue;
    // Ticks short of a full prescale period carry over, so the block size does not change the
    // timer's speed.
    const uint32_t d = ticks + t.remainder;
    t.remainder = d % t.prescale;
    t.count += d / t.prescale;
    const uint32_t r = 0x418 + 2 * x;
    // Timers are one-shot: from 240 with prescale 4, this is reached after 15 * 4 = 60 ticks, and
    // the timer then stops until written again.
    if (t.count >= 255) {
      t.running = false;
      t.count = 255;
      set_reg(0x420, static_cast<uint16_t>(reg(0x420) | (0x40u << x)));
    }
    // Writes the array directly, since going through write8 would rearm the timer. Just the low
    // byte changes, so the prescale bits survive.
    regs_[r + 1] = static_cast<uint8_t>(t.count);
  }
  update_interrupts();
}

bool scsp_chip::push_midi_input(uint8_t byte) {
  // A full queue rejects the byte. Queuing raises no interrupt; midi_input_moved must be called
  // for that.
  if (in_count_ >= in_fifo_.size()) return false;
  in_fifo_[in_write_] = byte;
  in_write_ = static_cast<uint8_t>((in_write_ + 1) % in_fifo_.size());
  ++in_count_;
  return true;
}

void scsp_chip::midi_input_moved() {
  if (in_count_ == 0) return;
  set_reg(0x420, static_cast<uint16_t>(reg(0x420) | 0x08));
  static bool traced = false;
  if (trace_ && !traced) {
    traced = true;
    std::printf("Model 2 MIDI pending count=%u pend=%04x en=%04x levels=%04x/%04x/%04x\n",
                static_cast<unsigned>(in_count_), reg(0x420), reg(0x41E), reg(0x424), reg(0x426), reg(0x428));
  }
  update_interrupts();
}

uint8_t scsp_chip::pop_midi_input() {
  uint8_t byte = 0xFF;
  if (in_count_ > 0) {
    byte = in_fifo_[in_read_];
    in_read_ = static_cast<uint8_t>((in_read_ + 1) % in_fifo_.size());
    --in_count_;
  }
  // The pending bit stays set while bytes remain, so the interrupt drops after the last one is
  // read. An empty queue returns 0xFF.
  if (in_count_ == 0) set_reg(0x420, static_cast<uint16_t>(reg(0x420) & ~0x08));
  if (trace_) std::printf("Model 2 MIDI pop %02x remaining=%u\n", byte, static_cast<unsigned>(in_count_));
  update_interrupts();
  return byte;
}

void scsp_chip::push_midi_output(uint8_t byte) {
  // When the queue is full the byte is dropped without notice.
  if (out_count_ >= out_fifo_.size()) return;
  out_fifo_[out_write_] = byte;
  out_write_ = static_cast<uint8_t>((out_write_ + 1) % out_fifo_.size());
  ++out_count_;
}

uint8_t scsp_chip::pop_midi_output() {
  // 0xFF can also be real data, so this value alone does not prove the queue was empty.
  if (out_count_ == 0) return 0xFF;
  const uint8_t byte = out_fifo_[out_read_];
  out_read_ = static_cast<uint8_t>((out_read_ + 1) % out_fifo_.size());
  --out_count_;
  return byte;
}

uint16_t scsp_chip::monitor_word() const {
  const slot_state& st = slots_[monitor_slot_];
  const auto n = static_cast<uint32_t>(st.position >> 32);
  const auto env = static_cast<uint32_t>(std::min(st.level, 1.0) * 1023.0);
  // Position bits 12 to 15 go to bits 7 to 10, the stage to bits 5 and 6. The envelope is
  // inverted: full level gives 31 ^ 31 = 0.
  return static_cast<uint16_t>(((n >> 12) & 0xF) << 7 | (st.stage & 3u) << 5 | (((env >> 5) ^ 31) & 31));
}

double scsp_chip::sample_at(int slot, int64_t n) const {
  const uint32_t sa = static_cast<uint32_t>(sreg(slot, 0) & 0xF) << 16 | sreg(slot, 2);
  if (sreg(slot, 0) & 0x10) {
    const int64_t a = static_cast<int64_t>(sa) + n;
    if (ram_ == nullptr || a < 0 || static_cast<uint64_t>(a) >= ram_size_) return 0;
    // Scaled by 256 so 8-bit samples match the range of 16-bit ones.
    return static_cast<int8_t>(ram_[a]) * 256.0;
  }
  const int64_t a = static_cast<int64_t>(sa) + 2 * n;
  // Both bytes must lie inside RAM; positions outside read as silence, which matters because
  // modulation can push n far off.
  if (ram_ == nullptr || a < 0 || static_cast<uint64_t>(a) + 2 > ram_size_) return 0;
  return static_cast<int16_t>(ram_[a] << 8 | ram_[a + 1]);
}

void scsp_chip::render_slot(int slot, uint32_t i, double& left, double& right) {
  slot_state& st = slots_[static_cast<size_t>(slot)];
  if (!st.sounding) return;
  const gain_tables& g = tables();
  const uint16_t ctl = sreg(slot, 0);
  const uint16_t lsa = sreg(slot, 4), lea = sreg(slot, 6);
  const uint16_t eg1 = sreg(slot, 8), eg2 = sreg(slot, 10), tlreg = sreg(slot, 12);
  const uint16_t mod = sreg(slot, 14), lfo = sreg(slot, 18), isel = sreg(slot, 20), mix = sreg(slot, 22);
  const uint32_t lpctl = (ctl >> 5) & 3;
  const bool sdir = (tlreg & 0x100) != 0;
  const bool lpslnk = (eg2 & 0x4000) != 0;

  // 1. position with modulation
  int64_t n = static_cast<int64_t>(st.position >> 32);
  if (mod != 0) {
    // Offsets count forward from the current entry in the 64-entry ring, so 63 is the slot
    // rendered just before and 32 is this slot one frame ago.
    const int64_t h =
        (static_cast<int64_t>(history_[(i + (mod & 0x3F)) & 63]) + history_[(i + ((mod >> 6) & 0x3F)) & 63]) / 2;
    // A mean of 32768 with depth 8 shifts the read point by 2^25 >> 18 = 128 samples. The stored
    // position is untouched, so loop handling is not affected.
    n += (h * 1024) >> (26 - ((mod >> 12) & 15));
  }
  // 2. source
  double s = 0;
  switch ((ctl >> 7) & 3) {
    case 0: {
      if (n >= -1) {
        int64_t next = n + 1;
        // In a forward loop the second interpolation point wraps as well: with loop 100 to 200,
        // sample 199 blends into 100, which avoids a click.
        if (lpctl == 1 && lea != 0 && next >= lea) next = next + lsa - lea;
        // Position -1 ramps from zero up to the first sample.
        const double a = n == -1 ? 0.0 : sample_at(slot, n);
        const double b = sample_at(slot, n == -1 ? 0 : next);
        const double frac = static_cast<double>(st.position & 0xFFFFFFFFu) / 4294967296.0;
        s = a + frac * (b - a);
      }
      break;
    }
    case 1:
      st.noise = (((st.noise ^ (st.noise >> 1)) << 15) & 0xFFFF) | (st.noise >> 1);
      s = static_cast<int16_t>(st.noise);
      break;
    default:
      break;
  }
  // 3. SBCTL
  if (ctl & 0x200) s = static_cast<int16_t>(static_cast<int32_t>(s) ^ 0x7FFF);
  // Flips the sign bit: 0 becomes -32768 and -32768 becomes 0. The line above flips the other
  // fifteen bits.
  if (ctl & 0x400) s = static_cast<int>(static_cast<uint16_t>(static_cast<int32_t>(s))) - 0x8000;
  // 4. envelope
  switch (st.stage) {
    case 0:
      st.level += g.attack_step[envelope_rate(slot, eg1 & 31)];
      if (st.level >= 1.0) {
        st.level = 1.0;
        // With loop link set, the level waits at full until the position reaches the loop start,
        // checked after the advance below.
        if (!lpslnk) st.stage = 1;
      }
      break;
    case 1: {
      st.level -= g.decay_step[envelope_rate(slot, (eg1 >> 6) & 31)];
      const double target = (31 - ((eg2 >> 5) & 31)) * 32.0 / 1023.0;
      if (st.level <= target) {
        st.level = target;
        st.stage = 2;
      }
      break;
    }
    case 2:
      // Rate field 0 holds the level; it would otherwise still decay by key scaling.
      if ((eg1 >> 11) != 0) st.level = std::max(0.0, st.level - g.decay_step[envelope_rate(slot, eg1 >> 11)]);
      break;
    default:
      st.level -= g.decay_step[envelope_rate(slot, eg2 & 31)];
      if (st.level <= 0) {
        st.level = 0;
        st.sounding = false;
        if (trace_)
          std::printf("Model 2 SCSP release-done slot=%u pos=%04x rr=%u rate=%u\n", static_cast<unsigned>(slot),
                      static_cast<unsigned>(n & 0xFFFF), eg2 & 31u,
                      static_cast<unsigned>(envelope_rate(slot, eg2 & 31)));
        // Leaves before the output step, so this history entry keeps its older value.
        return;
      }
      break;
  }
  // 5. pitch LFO
  double m = 1.0;
  const uint32_t lfof = (lfo >> 10) & 31;
  if ((lfo >> 5) & 7) {
    st.plfo_phase += g.lfo_inc[lfof];
    if (st.plfo_phase >= 256.0) st.plfo_phase -= 256.0;
    const int p = static_cast<int>(st.plfo_phase) & 255;
    int w;
    switch ((lfo >> 8) & 3) {
      case 0: w = static_cast<int8_t>(p); break;
      // The triangle rises to 127, falls to -127 and returns: phases 0, 64, 128 and 192 give 0,
      // 127, 0 and -127.
      case 1: w = p >= 128 ? -128 : 127; break;
      case 2: w = p < 64 ? 2 * p : p < 128 ? 255 - 2 * p : p < 192 ? 256 - 2 * p : 2 * p - 511; break;
      default: w = 128 - static_cast<int>(st.noise & 0xFF); break;
    }
    m = g.plfo[(lfo >> 5) & 7][w + 128];
  }
  // 6. amplitude LFO
  double o = 1.0;
  if ((lfo & 7) && !sdir) {
    st.alfo_phase += g.lfo_inc[lfof];
    if (st.alfo_phase >= 256.0) st.alfo_phase -= 256.0;
    const int p = static_cast<int>(st.alfo_phase) & 255;
    int v;
    switch ((lfo >> 3) & 3) {
      case 0: v = 255 - p; break;
      case 1: v = p >= 128 ? 0 : 255; break;
      case 2: v = p < 128 ? 255 - 2 * p : 2 * p - 256; break;
      default: v = static_cast<int>(st.noise & 0xFF); break;
    }
    o = g.alfo[lfo & 7][v];
  }
  // 7. envelope gain
  if (!sdir) {
    // Attack uses the level as a linear gain, or full gain when bit 5 is set while the level still
    // climbs unseen.
    if (st.stage == 0) s *= (eg1 & 0x20) ? o : o * st.level;
    else s *= o * std::exp((st.level * 1023.0 - 1023.0) * (3.0 / 640.0 * ln10));
  }
  // 8. outputs
  const double t = sdir ? 1.0 : g.tl[tlreg & 0xFF];
  if (!(tlreg & 0x200)) history_[i] = static_cast<int32_t>(2.0 * t * s);
  if (isel & 7) dsp_.add_input((isel >> 3) & 15, static_cast<int32_t>(g.send[isel & 7] * t * s * 16.0));
  const double d = t * g.send[(mix >> 13) & 7] * s;
  add_panned(d, (mix >> 8) & 31, left, right);
  // 9. advance
  const uint64_t adv = m == 1.0 ? st.step : static_cast<uint64_t>(static_cast<double>(st.step) * m);
  // The position is unsigned, so stepping back past zero must clamp instead of wrapping.
  if (st.backwards) st.position = st.position > adv ? st.position - adv : 0;
  else st.position += adv;
  int64_t n2 = static_cast<int64_t>(st.position >> 32);
  if (lpslnk && st.stage == 0 && n2 >= lsa) st.stage = 1;
  // 10. loop
  const int64_t pos = static_cast<int64_t>(st.position);
  const int64_t lsa_fx = static_cast<int64_t>(lsa) << 32, lea_fx = static_cast<int64_t>(lea) << 32;
  auto set_pos = [&st](int64_t p) { st.position = p < 0 ? 0 : static_cast<uint64_t>(p); };
  switch (lpctl) {
    case 0:
      if (n2 >= lea) {
        st.sounding = false;
        // Clearing the key bit keeps the next key execute from restarting a finished one-shot
        // sound.
        set_reg(static_cast<uint32_t>(slot) * 32, static_cast<uint16_t>(sreg(slot, 0) & ~0x0800));
      }
      break;
    case 1:
      // Subtracting the loop length instead of jumping to its start keeps the overshoot and the
      // fraction, so the pitch stays exact.
      if (n2 >= lea) set_pos(pos + lsa_fx - lea_fx);
      break;
    case 2:
      if (!st.backwards && n2 >= lsa) {
        st.backwards = true;
        // Reverse loop: on reaching the start it jumps to the far end and plays backwards from
        // then on. With loop 100 to 200, 103 becomes 197, and later 98 becomes 198.
        set_pos(lea_fx - (pos - lsa_fx));
      } else if (st.backwards && n2 < lsa) {
        set_pos(lea_fx - (lsa_fx - pos));
      }
      break;
    default:
      if (!st.backwards && n2 >= lea) {
        st.backwards = true;
        // Ping-pong reflects at both ends: with loop 100 to 200, 203 becomes 197 and 98 becomes
        // 102.
        set_pos(2 * lea_fx - pos);
      } else if (st.backwards && n2 < lsa) {
        st.backwards = false;
        set_pos(2 * lsa_fx - pos);
      }
      break;
  }
  // 11. voice count
  ++sounding_samples_;
}

void scsp_chip::render(int32_t* mix, uint32_t frames, float gain, int mix_level) {
  const gain_tables& g = tables();
  sounding_samples_ = 0;
  const double scale = (reg(0x400) & 15) / 15.0 * gain * std::clamp(mix_level, 0, 100) / 100.0;
  for (uint32_t f = 0; f < frames; ++f) {
    double left = 0, right = 0;
    for (int s = 0; s < 32; ++s) {
      render_slot(s, history_index_, left, right);
      // Moves on for silent slots too, so modulation offsets always mean the same slot distance.
      history_index_ = (history_index_ + 1) & 63;
    }
    // Must follow the slot loop, which supplies this frame's DSP inputs, and precede the reading
    // of its outputs.
    dsp_.step();
    for (int e = 0; e < 16; ++e) {
      const uint16_t mixreg = sreg(e, 22);
      const uint32_t efsdl = (mixreg >> 5) & 7;
      if (efsdl == 0) continue;
      const double v = g.send[efsdl] * dsp_.efreg(e);
      // Effect returns borrow the low half of the mix registers of slots 0 to 15; the high half
      // belongs to the slot's direct output.
      add_panned(v, mixreg & 31, left, right);
    }
    auto out = [scale](double v) {
      // Clamped before rounding so the result fits in 32 bits.
      return static_cast<int32_t>(std::llround(std::clamp(v * scale, -2147483648.0, 2147483647.0)));
    };
    mix[2 * f] = out(left);
    mix[2 * f + 1] = out(right);
  }
  // 44,100 / 48,000 = 147 / 160, kept exact so no tick is lost to rounding.
  const uint64_t ticks = uint64_t{frames} * 147 + tick_fraction_;
  last_ticks_ = static_cast<uint32_t>(ticks / 160);
  tick_fraction_ = static_cast<uint32_t>(ticks % 160);
  run_ticks(last_ticks_);
  // Average number of sounding slots per frame, rounded down.
  voices_ = frames == 0 ? 0 : static_cast<int>(sounding_samples_ / frames);
}

}  // namespace scsp
