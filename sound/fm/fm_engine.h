/*
 * Generates FM sound sample by sample for a chip described by the Registers template argument.
 * write_register() marks channels as modified, and the next clock_sample() first lets operators
 * decode their registers and handle key changes, then advances phases and envelopes. mix_output()
 * belongs after clock_sample(), because it skips channels that the latest sweep found inactive.
 * Timers and interrupts go through fm_interface, which is given the engine's address and the
 * callbacks timer_expired(), check_interrupts() and mode_write().
 */
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "sound/fm/fm_interface.h"
#include "sound/fm/fm_tables.h"

namespace fm {

// Accumulators one sample is summed into: index 0 left (or mono), index 1 right.
template <uint32_t Outputs>
struct fm_output_frame {
  int32_t data[Outputs];
  void clear() {
    for (auto& v : data) v = 0;
  }
};

// The numbers matter: they index operator_cache::rates, and clock_keystate() treats values below
// env_release as a note that can still be released.
enum envelope_state : uint8_t {
  env_depress = 0,
  env_attack = 1,
  env_decay = 2,
  env_sustain = 3,
  env_release = 4,
  env_reverb = 5,
};

// Everything an operator needs per sample, decoded from the registers at a prepare sweep.
struct operator_cache {
  // Null until the first prepare(). volume_at() does not touch it before then, since a fresh
  // operator has attenuation 0x3FF and returns early.
  const uint16_t* sine_table = nullptr;
  uint32_t step = 0;  // 1 = recompute every sample (phase modulation active)
  uint32_t level = 0;
  uint32_t block_fnum = 0;
  int32_t detune_delta = 0;
  uint32_t multiplier_x2 = 0;
  uint32_t sustain_level = 0;
  uint8_t rates[6] = {};
  uint8_t env_shift = 0;
};

// Level, sustain level and effective rates shared by both register families: tl 7 bits, sl 4 bits,
// the 5-bit attack/decay/sustain rates, the 4-bit release rate, key code and key-scaling field.
inline void fill_envelope_fields(operator_cache& cache, uint32_t tl, uint32_t sl, uint32_t ar, uint32_t dr,
                                 uint32_t sr, uint32_t rr, uint32_t keycode, uint32_t ks) {
  // Levels use the envelope's 10-bit scale, where 64 units halve the amplitude: tl 8 becomes 64.
  // An sl of 15 is stretched to 992 instead of 480.
  cache.level = (tl & 0x7F) << 3;
  cache.sustain_level = (sl == 15 ? 31 : sl) << 5;
  // ks is 0..3 and gives a shift of 3..0: key code 20 with ks 1 adds 20 >> 2 = 5 to the rate. A
  // rate of 0 stays 0, so key scaling cannot set it moving, while release starts from at least 2.
  uint32_t ksr = keycode >> (ks ^ 3);
  auto effective = [ksr](uint32_t rate) -> uint8_t {
    return rate == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(rate + ksr, 63));
  };
  cache.rates[env_attack] = effective(ar * 2);
  cache.rates[env_decay] = effective(dr * 2);
  cache.rates[env_sustain] = effective(sr * 2);
  cache.rates[env_release] = static_cast<uint8_t>(std::min<uint32_t>(rr * 4 + 2 + ksr, 63));
  cache.env_shift = 0;
}

template <class Registers>
class fm_engine_base;

template <class Registers>
class fm_operator_state {
 public:
  fm_operator_state(Registers& regs, uint32_t opoffs) : m_opoffs(opoffs), m_regs(regs) {}

  void set_channel_offset(uint32_t choffs) { m_choffs = choffs; }

  void reset() {
    m_phase = 0;
    m_env_attenuation = 0x3FF;
    m_env_state = env_release;
    m_ssg_inverted = 0;
    m_key_state = 0;
    m_keyon_live = 0;
  }

  // Registers are decoded before the key change, because start_attack() needs the new attack rate.
  // Dropping the value 4 afterwards makes a timer key-on last for one sweep; the next sweep
  // releases the note unless the register key is also on. Returns false once a releasing operator
  // has faded to 0x380 or beyond.
  bool prepare() {
    m_regs.fill_operator_cache(m_choffs, m_opoffs, m_cache);
    clock_keystate(m_keyon_live != 0 ? 1 : 0);
    m_keyon_live &= ~4u;
    return !(m_env_state == env_release && m_env_attenuation >= 0x380);
  }

  void clock(uint32_t env_counter, int32_t lfo_raw_pm) {
    clock_ssg_eg_state();
    // clock_sample() skips counter values ending in binary 11, so the low bits run 0, 1, 2 and the
    // envelope moves on one sample in three.
    if ((env_counter & 3) == 0) clock_envelope(env_counter >> 2);
    uint32_t step = m_cache.step;
    if (step == 1) step = m_regs.phase_step_for(m_choffs, m_opoffs, m_cache, lfo_raw_pm);
    m_phase += step;
  }

  void keyonoff(uint32_t on, uint32_t bit) { m_keyon_live = static_cast<uint8_t>((m_keyon_live & ~bit) | (on ? bit : 0)); }

  // Attenuations are added as logarithms and converted once: 256 units of x halve the result, and
  // one envelope unit counts as 4. Bit 15 of the sine entry is the sign, the rest its attenuation.
  int32_t volume_at(uint32_t phase, uint32_t am_offset) const {
    if (m_env_attenuation > 0x380) return 0;
    uint32_t sin = m_cache.sine_table[phase & 0x3FF];
    uint32_t x = (sin & 0x7FFF) + 4 * envelope_attenuation(am_offset);
    int32_t magnitude = power_entry(x & 0xFF) >> (x >> 8);
    return (sin & 0x8000) ? -magnitude : magnitude;
  }

  int32_t noise_volume(uint32_t am_offset) const {
    // The xor equals 0x3FF minus the attenuation, so noise follows the envelope linearly: 0x100
    // gives 767 * 2 = 1534.
    int32_t result = static_cast<int32_t>((envelope_attenuation(am_offset) ^ 0x3FF) * 2);
    return m_regs.noise_state() ? -result : result;
  }

  uint32_t phase() const { return m_phase; }
  uint32_t env_attenuation() const { return m_env_attenuation; }
  envelope_state env_state() const { return m_env_state; }
  uint32_t key_state() const { return m_key_state; }
  uint32_t keyon_live() const { return m_keyon_live; }
  bool ssg_inverted() const { return m_ssg_inverted != 0; }
  const operator_cache& cache() const { return m_cache; }
  uint32_t operator_offset() const { return m_opoffs; }

 private:
  uint32_t envelope_attenuation(uint32_t am_offset) const {
    uint32_t e = m_env_attenuation >> m_cache.env_shift;
    // Inversion turns 0x80 into 0x180. It comes before the am offset and the level, so that those
    // still make the sound quieter.
    if (m_ssg_inverted) e = (0x200 - e) & 0x3FF;
    if (m_regs.op_am_enable(m_opoffs)) e += am_offset;
    e += m_cache.level;
    return std::min<uint32_t>(e, 0x3FF);
  }

  void start_attack() {
    m_env_state = env_attack;
    // clock_envelope() takes no attack steps at rates of 62 and up, so the jump to full level has
    // to happen here.
    if (m_cache.rates[env_attack] >= 62) m_env_attenuation = 0;
  }

  void clock_keystate(uint32_t on) {
    if (on == m_key_state) return;
    m_key_state = static_cast<uint8_t>(on);
    if (on) {
      if (m_env_state == env_attack) return;
      m_ssg_inverted = (m_regs.op_ssg_eg_enable(m_opoffs) && (m_regs.op_ssg_eg_mode(m_opoffs) & 4)) ? 1 : 0;
      m_phase = 0;
      start_attack();
    } else if (m_env_state < env_release) {
      m_env_state = env_release;
      if (m_ssg_inverted) {
        // Release runs without inversion, so the value being heard is stored: an inverted 0x80
        // goes on from 0x180 without a jump in loudness.
        m_env_attenuation = (0x200 - m_env_attenuation) & 0x3FF;
        m_ssg_inverted = 0;
      }
    }
  }

  void clock_ssg_eg_state() {
    if (!m_regs.op_ssg_eg_enable(m_opoffs)) {
      m_ssg_inverted = 0;
      return;
    }
    // 0x200 is the end of one ramp; before it there is nothing to decide.
    if (!(m_env_attenuation & 0x200)) return;
    uint32_t mode = m_regs.op_ssg_eg_mode(m_opoffs);
    uint32_t hold = mode & 1, alternate = (mode >> 1) & 1, invert = (mode >> 2) & 1;
    // Hold parks the envelope: 0x200 inverted reads as 0, full level, while 0x3FF is silence. Mode
    // 3 sets alternate without invert and so ends loud. Without hold a new attack begins, and
    // alternate flips the inversion instead of restarting the phase.
    if (hold) {
      m_ssg_inverted = static_cast<uint8_t>(invert ^ alternate);
      if (m_env_state != env_attack) m_env_attenuation = m_ssg_inverted ? 0x200 : 0x3FF;
    } else {
      m_ssg_inverted ^= static_cast<uint8_t>(alternate);
      if (m_env_state == env_decay || m_env_state == env_sustain) start_attack();
      if (!alternate) m_phase = 0;
    }
    if (m_env_state == env_release) m_env_attenuation = 0x3FF;
  }

  void clock_envelope(uint32_t counter) {
    // The order lets an operator go from attack through decay to sustain in one tick when the
    // sustain level is 0.
    if (m_env_state == env_attack && m_env_attenuation == 0) m_env_state = env_decay;
    if (m_env_state == env_decay && m_env_attenuation >= m_cache.sustain_level) m_env_state = env_sustain;
    uint32_t rate = m_cache.rates[m_env_state];
    uint32_t shift = rate >> 2;
    counter <<= shift;
    // A step is due when the low 11 bits of the shifted counter are zero. Rate 20 shifts by 5, so
    // one tick in 64 qualifies; from rate 44 on, each tick does. The three bits above select the
    // place in the increment pattern.
    if (counter & 0x7FF) return;
    uint32_t increment = envelope_increment(rate, (counter >> std::max<uint32_t>(shift, 11)) & 7);
    // Attenuation 1023 with increment 1 loses 1024 / 16 = 64 and becomes 959. The zeros that the
    // unsigned shift brings in at the top are dropped by the 16-bit cast.
    if (m_env_state == env_attack) {
      // Exponential approach: subtracts ceil((att + 1) * inc / 16), never below 0.
      if (rate < 62) m_env_attenuation = static_cast<uint16_t>(m_env_attenuation + ((~uint32_t(m_env_attenuation) * increment) >> 4));
      return;
    }
    uint32_t att = m_env_attenuation;
    // With SSG on, the ramp runs four times as fast and stops once it reaches 0x200, where
    // clock_ssg_eg_state() takes over.
    if (!m_regs.op_ssg_eg_enable(m_opoffs)) att += increment;
    else if (att < 0x200) att += 4 * increment;
    m_env_attenuation = static_cast<uint16_t>(att >= 0x400 ? 0x3FF : att);
  }

  uint32_t m_choffs = 0;
  uint32_t m_opoffs;
  uint32_t m_phase = 0;
  uint16_t m_env_attenuation = 0x3FF;
  envelope_state m_env_state = env_release;
  uint8_t m_ssg_inverted = 0;
  uint8_t m_key_state = 0;
  // Requested key sources: 1 from register writes, 4 from timer A. m_key_state follows at the next
  // prepare().
  uint8_t m_keyon_live = 0;
  operator_cache m_cache;
  Registers& m_regs;
};

template <class Registers>
class fm_channel_state {
 public:
  using operator_type = fm_operator_state<Registers>;
  using frame_type = fm_output_frame<Registers::OUTPUTS>;

  fm_channel_state(Registers& regs, uint32_t choffs) : m_choffs(choffs), m_regs(regs) {}

  void assign(uint32_t index, operator_type* op) {
    m_op[index] = op;
    if (op) op->set_channel_offset(m_choffs);
  }

  void reset() { m_feedback[0] = m_feedback[1] = m_feedback_in = 0; }

  bool prepare() {
    bool active = false;
    for (auto* op : m_op)
      if (op && op->prepare()) active = true;
    return active;
  }

  void clock(uint32_t env_counter, int32_t lfo_raw_pm) {
    // Shifts in the first operator's previous output, so that the feedback average covers the last
    // two computed samples.
    m_feedback[0] = m_feedback[1];
    m_feedback[1] = m_feedback_in;
    for (auto* op : m_op)
      if (op) op->clock(env_counter, lfo_raw_pm);
  }

  void keyonoff(uint32_t mask, uint32_t bit) {
    for (uint32_t i = 0; i < 4; ++i)
      if (m_op[i]) m_op[i]->keyonoff((mask >> i) & 1, bit);
  }

  void output_four_op(frame_type& frame, uint32_t rshift, int32_t clipmax) {
    // Wiring per algorithm: bit 0 selects the modulator of the second operator, bits 1..3 that of
    // the third and bits 4..6 that of the fourth, as indexes into out. Bits 7..9 add the first
    // three operators to the result. 53 selects 1, 2 and 3, a plain chain; 896 selects out[0],
    // which stays 0, and sums all four.
    static constexpr uint16_t algorithms[8] = {53, 58, 100, 113, 305, 787, 769, 896};
    uint32_t am = m_regs.am_attenuation(m_choffs);
    uint32_t fb = m_regs.ch_feedback(m_choffs);
    // fb 7 shifts the sum by 3: two outputs of 4000 give 1000, nearly a full turn of the 1024-step
    // sine.
    int32_t modulation = fb ? (int32_t(m_feedback[0]) + m_feedback[1]) >> (10 - fb) : 0;
    int16_t out[8] = {};
    out[1] = static_cast<int16_t>(op_volume(0, modulation, am));
    m_feedback_in = out[1];
    // Comes after m_feedback_in is set, so a channel routed to no output keeps its feedback
    // history.
    if (!m_regs.ch_output_any(m_choffs)) return;
    uint32_t word = algorithms[m_regs.ch_algorithm(m_choffs)];
    out[2] = static_cast<int16_t>(op_volume(1, out[word & 1] >> 1, am));
    out[5] = static_cast<int16_t>(out[1] + out[2]);
    out[3] = static_cast<int16_t>(op_volume(2, out[(word >> 1) & 7] >> 1, am));
    out[6] = static_cast<int16_t>(out[1] + out[3]);
    out[7] = static_cast<int16_t>(out[2] + out[3]);
    int32_t result;
    if (m_regs.noise_enabled_for(m_choffs) && m_op[3])
      result = m_op[3]->noise_volume(am);
    else
      result = op_volume(3, out[(word >> 4) & 7] >> 1, am);
    result >>= rshift;
    for (uint32_t i = 0; i < 3; ++i)
      if (word & (0x80u << i)) result = std::clamp(result + (out[i + 1] >> rshift), -clipmax - 1, clipmax);
    m_regs.route_output(m_choffs, frame.data, result);
  }

  const operator_type* op(uint32_t index) const { return m_op[index]; }

 private:
  int32_t op_volume(uint32_t index, int32_t modulation, uint32_t am) const {
    const operator_type* op = m_op[index];
    return op ? op->volume_at((op->phase() >> 10) + static_cast<uint32_t>(modulation), am) : 0;
  }

  uint32_t m_choffs;
  int16_t m_feedback[2] = {};
  int16_t m_feedback_in = 0;
  operator_type* m_op[4] = {};
  Registers& m_regs;
};

// The FM half of a chip: register class, channels, operators, two timers, status and IRQ line.
template <class Registers>
class fm_engine_base : public fm_engine_callbacks {
 public:
  static constexpr uint32_t CHANNELS = Registers::CHANNELS;
  static constexpr uint32_t OPERATORS = Registers::OPERATORS;
  static constexpr uint32_t ALL_CHANNELS = (1u << CHANNELS) - 1;
  static constexpr uint8_t STATUS_TIMERA = 0x01;
  static constexpr uint8_t STATUS_TIMERB = 0x02;
  static constexpr uint8_t STATUS_BUSY = 0x80;
  using channel_type = fm_channel_state<Registers>;
  using operator_type = fm_operator_state<Registers>;
  using frame_type = fm_output_frame<Registers::OUTPUTS>;

  explicit fm_engine_base(fm_interface& bus) : m_bus(bus), m_clock_prescale(Registers::DEFAULT_PRESCALE) {
    m_bus.bind_engine(this);
    for (uint32_t c = 0; c < CHANNELS; ++c)
      m_channel[c] = std::make_unique<channel_type>(m_regs, Registers::channel_offset(c));
    for (uint32_t o = 0; o < OPERATORS; ++o)
      m_operator[o] = std::make_unique<operator_type>(m_regs, Registers::operator_offset(o));
    for (uint32_t c = 0; c < CHANNELS; ++c) {
      // An entry of OPERATORS or more marks an empty slot, which the channel treats as a silent
      // operator.
      auto layout = Registers::operator_layout(c);
      for (uint32_t i = 0; i < 4; ++i)
        m_channel[c]->assign(i, layout[i] < OPERATORS ? m_operator[layout[i]].get() : nullptr);
    }
  }
  ~fm_engine_base() override {
    for (uint32_t o = OPERATORS; o-- > 0;) m_operator[o].reset();
    for (uint32_t c = CHANNELS; c-- > 0;) m_channel[c].reset();
  }
  // A copy would break the links by address: the bus was given this object, and channels and
  // operators refer to its m_regs.
  fm_engine_base(const fm_engine_base&) = delete;
  fm_engine_base& operator=(const fm_engine_base&) = delete;

  void reset() {
    update_status(0, 0xFF);
    m_regs.reset_registers();
    m_bus.write_mode_register(0);
    for (auto& c : m_channel) c->reset();
    for (auto& o : m_operator) o->reset();
  }

  void write_register(uint32_t reg, uint8_t data) {
    if (reg == Registers::REG_MODE) {
      m_bus.write_mode_register(data);
      return;
    }
    // One register may affect several channels, so the whole set is decoded again at the next
    // sample.
    m_modified_channels = ALL_CHANNELS;
    uint32_t channel = 0, opmask = 0;
    if (m_regs.store_register(reg, data, channel, opmask) && channel < CHANNELS)
      m_channel[channel]->keyonoff(opmask, 1);
  }

  // One sample step; returns the envelope counter afterwards.
  uint32_t clock_sample(uint32_t chanmask) {
    ++m_total_clocks;
    // Without writes, a sweep still comes after 4096 samples, which lets faded channels drop out
    // of m_active_channels and ends pending timer key-ons.
    if (m_modified_channels != 0 || m_prepare_count++ >= 4096) {
      m_active_channels = 0;
      for (uint32_t c = 0; c < CHANNELS; ++c)
        if (((chanmask >> c) & 1) && m_channel[c]->prepare()) m_active_channels |= 1u << c;
      m_modified_channels = 0;
      m_prepare_count = 0;
    }
    if ((++m_env_counter & 3) == 3) ++m_env_counter;
    int32_t lfo = m_regs.step_lfo();
    for (uint32_t c = 0; c < CHANNELS; ++c)
      if ((chanmask >> c) & 1) m_channel[c]->clock(m_env_counter, lfo);
    return m_env_counter;
  }

  void mix_output(frame_type& frame, uint32_t rshift, int32_t clipmax, uint32_t chanmask) {
    chanmask &= m_active_channels;
    for (uint32_t c = 0; c < CHANNELS; ++c)
      if ((chanmask >> c) & 1) m_channel[c]->output_four_op(frame, rshift, clipmax);
  }

  uint8_t update_status(uint8_t set, uint8_t clear) {
    // clear wins over set for the same bit, and the busy bit is never stored.
    m_status = static_cast<uint8_t>((m_status | set) & ~(clear | STATUS_BUSY));
    m_bus.check_interrupts();
    return m_status;
  }

  uint8_t status() const { return m_status; }
  uint32_t prescale() const { return m_clock_prescale; }
  void set_prescale(uint32_t prescale) { m_clock_prescale = static_cast<uint8_t>(prescale); }
  uint32_t active_channels() const { return m_active_channels; }
  uint32_t envelope_counter() const { return m_env_counter; }
  Registers& regs() { return m_regs; }
  const Registers& regs() const { return m_regs; }
  const channel_type& channel(uint32_t index) const { return *m_channel[index]; }
  const operator_type& op(uint32_t index) const { return *m_operator[index]; }

  void timer_expired(uint32_t timer) override {
    if (timer == 0 && m_regs.enable_timer_a()) update_status(STATUS_TIMERA, 0);
    else if (timer == 1 && m_regs.enable_timer_b()) update_status(STATUS_TIMERB, 0);
    // Keys all four operators of the chosen channels. Marking them modified makes the next
    // clock_sample() run the sweep that starts the notes.
    if (timer == 0 && m_regs.csm()) {
      for (uint32_t c = 0; c < CHANNELS; ++c) {
        if (!((Registers::CSM_CHANNELS >> c) & 1)) continue;
        m_channel[c]->keyonoff(0xF, 4);
        m_modified_channels |= 1u << c;
      }
    }
    // update_timer() ignores a load while a timer counts as running, so the flag must drop before
    // the restart.
    m_timer_running[timer & 1] = 0;
    update_timer(timer & 1, true, 0);
  }

  void check_interrupts() override {
    uint8_t state = (m_status & m_irq_mask) ? 1 : 0;
    // The bus hears about the line when it changes, not on each status update.
    if (state != m_irq_state) {
      m_irq_state = state;
      m_bus.update_irq(state != 0);
    }
  }

  void mode_write(uint8_t data) override {
    m_modified_channels = ALL_CHANNELS;
    m_regs.write_mode(data);
    uint8_t clear = 0;
    if (data & 0x10) clear |= STATUS_TIMERA;
    if (data & 0x20) clear |= STATUS_TIMERB;
    if (clear) update_status(0, clear);
    // Timer B counts in groups of 16 samples on a grid that runs freely, so the first period is
    // shortened by the part already gone: value 200 gives 16 * 56 = 896, or 891 when 5 samples
    // have passed.
    update_timer(1, (data & 2) != 0, -static_cast<int32_t>(m_total_clocks & 15));
    update_timer(0, (data & 1) != 0, 0);
  }

 private:
  void update_timer(uint32_t timer, bool load, int32_t adjustment) {
    // A running timer keeps its period; a new register value counts from the next load or expiry.
    if (load && !m_timer_running[timer]) {
      int32_t period = timer == 0 ? 1024 - static_cast<int32_t>(m_regs.timer_a_value())
                                  : 16 * (256 - static_cast<int32_t>(m_regs.timer_b_value()));
      period += adjustment;
      m_bus.set_timer(timer, period * static_cast<int32_t>(OPERATORS * m_clock_prescale));
      m_timer_running[timer] = 1;
    } else if (!load) {
      m_bus.set_timer(timer, -1);
      m_timer_running[timer] = 0;
    }
  }

  fm_interface& m_bus;
  uint32_t m_env_counter = 0;
  uint8_t m_status = 0;
  uint8_t m_clock_prescale;
  uint8_t m_irq_mask = STATUS_TIMERA | STATUS_TIMERB;
  uint8_t m_irq_state = 0;
  uint8_t m_timer_running[2] = {0, 0};
  // Wraps at 256, a multiple of 16, so the low four bits that timer B uses stay correct.
  uint8_t m_total_clocks = 0;
  uint32_t m_active_channels = ALL_CHANNELS;
  uint32_t m_modified_channels = ALL_CHANNELS;
  uint32_t m_prepare_count = 0;
  Registers m_regs;
  std::array<std::unique_ptr<channel_type>, CHANNELS> m_channel;
  std::array<std::unique_ptr<operator_type>, OPERATORS> m_operator;
};

}  // namespace fm
