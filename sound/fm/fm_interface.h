#pragma once
#include <cstdint>

namespace fm {

// Address spaces outside the chip that it reaches through its bus.
enum class external_space : uint32_t {
  io_port = 0,
  adpcm_a_rom = 1,
  adpcm_b_rom = 2,
};

// The engine side the bus calls back into.
class fm_engine_callbacks {
 public:
  virtual ~fm_engine_callbacks() = default;
  virtual void timer_expired(uint32_t timer) = 0;
  virtual void check_interrupts() = 0;
  virtual void mode_write(uint8_t data) = 0;
};

// The chip's view of its board: time, busy flag, interrupt line and sample memory. Every operation
// has a default so a board overrides only what it wires up. Time is counted in chip input clocks.
class fm_interface {
 public:
  virtual ~fm_interface() = default;

  // The board may synchronise first; it must then forward to the engine exactly once.
  virtual void write_mode_register(uint8_t data) { m_engine->mode_write(data); }
  virtual void check_interrupts() { m_engine->check_interrupts(); }
  // duration >= 0 (re)starts the timer for that many clocks; a negative duration stops it.
  virtual void set_timer(uint32_t /*timer*/, int32_t /*duration*/) {}
  virtual void set_busy_end(uint32_t /*clocks*/) {}
  virtual bool is_busy() { return false; }
  virtual void update_irq(bool /*asserted*/) {}
  virtual uint8_t external_read(external_space /*space*/, uint32_t /*address*/) { return 0; }
  virtual void external_write(external_space /*space*/, uint32_t /*address*/, uint8_t /*data*/) {}

  // The engine bound at chip construction; a board calls its timer_expired when a countdown ends.
  fm_engine_callbacks* engine() const { return m_engine; }
  void bind_engine(fm_engine_callbacks* engine) { m_engine = engine; }

 protected:
  fm_engine_callbacks* m_engine = nullptr;
};

}  // namespace fm
