// MCS-51 device: memory and SFR model, ports, reset, input lines, the run loop, timers, serial port and
// interrupt controller. The instruction set is in mcs51_execute.cpp.
#include "cpu/mcs51/mcs51.h"

#include "cpu/fatal_error.h"

// Emulates the MCS-51 core around its instruction set. The run loop executes one instruction,
// charges its cycles to cycles_left, has clock feed the same cycles to the timers and the serial
// port, and then looks for interrupts, whose entry is charged and clocked too. The parts meet in
// the sfr array: timers, input lines and serial port set flags there, and check_irqs reads them.
// Timer overflows also serve the serial port as its baud clock. Feature bits select the variants.
mcs51_cpu_device::mcs51_cpu_device(int program_bits, int data_bits, uint8_t features_)
    : features(features_),
      program_size(program_bits <= 0 ? 0u : 1u << program_bits),
      ram_mask(data_bits == 8 ? 0xFF : 0x7F),
      interrupt_source_count((features_ & feature_8052) ? 6 : 5) {}

mcs51_cpu_device::~mcs51_cpu_device() = default;

i8751_cpu::~i8751_cpu() = default;

// ---- memory and SFRs ----

uint8_t mcs51_cpu_device::port_value(int port) {
  const uint8_t latch = sfr[P0 + 0x10 * port];
  // Latch reads skip the pins, so an outside level cannot leak into a value that is written back.
  if (latch_read) return latch;
  // A latch bit of 0 holds its pin low unless forced_inputs lifts it, and the outside can pull a
  // pin low: latch 0xF0, forced 0x04 and pins 0x3C give 0x34.
  uint8_t value = static_cast<uint8_t>(latch | forced_inputs[port]);
  if (port_read[port]) value &= port_read[port]();
  return value;
}

uint8_t mcs51_cpu_device::sfr_read(uint8_t address) {
  switch (address) {
    case P0: return port_value(0);
    case P1: return port_value(1);
    case P2: return port_value(2);
    case P3: {
      uint8_t value = port_value(3);
      // The INT pins double as P3.2 and P3.3; an asserted line pulls its pin low.
      if (!latch_read) {
        if (input_lines & (1u << int0_line)) value &= ~0x04;
        if (input_lines & (1u << int1_line)) value &= ~0x08;
      }
      return value;
    }
    case SP: case DPL: case DPH: case PCON:
    case TCON: case TMOD: case TL0: case TL1: case TH0: case TH1:
    case SCON: case SBUF: case IE: case IP: case PSW: case ACC: case B:
      return sfr[address];
    default:
      return 0xFF;
  }
}

void mcs51_cpu_device::sfr_write(uint8_t address, uint8_t value) {
  switch (address) {
    case P0: case P1: case P2: case P3: {
      const int port = (address - P0) >> 4;
      if (port_write[port]) port_write[port](value);
      break;
    }
    case SP: case DPL: case DPH: case PCON:
    case TCON: case TMOD: case TL0: case TL1: case TH0: case TH1:
    case IE: case B:
      break;
    case SCON:
      // Just a 0 to 1 change of REN restarts the receiver; rewriting SCON with REN still set
      // leaves a frame in progress alone.
      if (!(sfr[SCON] & REN) && (value & REN)) {
        if ((value & 0xC0) == 0) warn_mode0_reception();
        rx_state = 0;
      }
      break;
    case SBUF:
      tx_data = value;
      // State 2 is the start bit, so a write starts a frame and abandons one still being sent.
      tx_state = 2;
      break;
    case IP:
      for (int i = 0; i < 8; ++i) source_priority[i] = (value >> i) & 1;
      break;
    case PSW: case ACC:
      // The parity bit in PSW follows ACC, so a write to either leaves it in doubt.
      parity_stale = 1;
      break;
    default:
      return;  // unimplemented: not stored
  }
  sfr[address] = value;
}

void mcs51_cpu_device::warn_mode0_reception() {
  // Guest code may set REN in a loop; a window of emulated time bounds what reaches standard error.
  if (mode0_warnings_ == 0 || clocked_cycles_ - mode0_window_start_ >= mode0_warning_window) {
    mode0_window_start_ = clocked_cycles_;
    mode0_warnings_ = 0;
  }
  // The count stops one past the limit: that extra call prints the notice of suppression, and
  // later ones in the window return here.
  if (mode0_warnings_ > mode0_warnings_per_window) return;
  ++mode0_warnings_;
  if (mode0_warnings_ <= mode0_warnings_per_window)
    print_error("mode 0 serial input is not emulated\n");
  else
    print_error("mcs51: further mode 0 serial input warnings suppressed\n");
}

uint32_t mcs51_cpu_device::external_ram_address(uint32_t address, uint32_t mask) {
  if (!(features & feature_ds5002fp)) {
    // An 8-bit access takes its high byte from the P2 latch: address 0x34 with P2 at 0x12 becomes
    // 0x1234.
    if (mask == 0xFF) return (address & 0xFF) + 256u * sfr[P2];
    return address;
  }
  static constexpr uint32_t range_limit[4] = {0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};
  const uint32_t index = sfr[MCON] >> 4;
  // The partition moves in 4 KB steps, and 15 puts it at 0x10000, beyond all four limits. With
  // index 4, memory_range 2 and both control bits clear, 0x4000 to 0x7FFF go to the second 64 KB
  // while 0x3000 stays.
  const uint32_t partition = index == 15 ? 0x10000u : index * 0x1000u;
  if (!(sfr[RPCTL] & 0x20) && !(sfr[MCON] & 0x02) && address >= partition &&
      address <= range_limit[memory_range & 3])
    return address + 0x10000;
  return address;
}

bool mcs51_cpu_device::read_bit(uint8_t bit) {
  // Bits below 0x80 lie in RAM bytes 0x20 to 0x2F: bit 0x2B is bit 3 of 0x25. Higher ones belong
  // to the SFR at the address rounded down to a multiple of 8: 0xB2 is bit 2 of P3.
  if (bit < 0x80) return (internal_ram[0x20 + (bit >> 3)] >> (bit & 7)) & 1;
  return (sfr_read(bit & 0xF8) >> (bit & 7)) & 1;
}

void mcs51_cpu_device::write_bit(uint8_t bit, bool value) {
  const uint8_t mask = static_cast<uint8_t>(1u << (bit & 7));
  if (bit < 0x80) {
    uint8_t& byte = internal_ram[0x20 + (bit >> 3)];
    byte = static_cast<uint8_t>(value ? byte | mask : byte & ~mask);
    return;
  }
  const uint8_t address = bit & 0xF8;
  // The other seven bits are read and written back. For a port they come from the pins unless
  // latch_read is set, and then a pin held low would clear its latch bit.
  const uint8_t byte = sfr_read(address);
  sfr_write(address, static_cast<uint8_t>(value ? byte | mask : byte & ~mask));
}

// ---- reset and input lines ----

void mcs51_cpu_device::reset() {
  previous_pc = pc;
  pc = 0;
  sfr[SP] = 0x07;
  for (uint8_t address : {ACC, B, PSW, DPL, DPH, IP, IE, SCON, TCON, TMOD, PCON, TL0, TH0, TL1, TH1})
    sfr[address] = 0;
  for (uint8_t& priority : source_priority) priority = 0;
  active_levels = 0;
  active_priority = -1;
  input_lines = 0;
  t0_events = t1_events = t2_events = t2ex_events = 0;
  latch_read = false;
  last_opcode = 0;
  last_bit_address = 0;
  // Ports go through sfr_write so that their callbacks see the reset level too.
  for (uint8_t port : {P3, P2, P1, P0}) sfr_write(port, 0xFF);
  if (features & feature_8052)
    for (uint8_t address : {T2CON, RCAP2L, RCAP2H, TL2, TH2}) sfr[address] = 0;
  if (features & feature_80c52) {
    for (uint8_t address : {0xA9, 0xB7, 0xB9}) sfr[address] = 0;
    for (int i = 0; i < 8; ++i) source_priority[i] = (sfr[IP] >> i) & 1;
  }
  if (features & feature_ds5002fp) {
    sfr[PCON] = 0;
    for (uint8_t address : {0xC1, 0xC2, 0xC3, 0xC6, 0xC7, 0xCF, 0xD8, 0xDA}) sfr[address] = 0;
    timed_access_window = 0;
    memory_range = 0;
    random_ready_delay = 160;
  }
  tx_data = rx_data = tx_state = rx_state = rx_ninth_bit = 0;
  baud_halver = rx_ticks = tx_ticks = 0;
  parity_stale = 0;
}

void mcs51_cpu_device::set_input_line(int line, int state) {
  if (line == t2_line && !(features & feature_8052))
    fatal_abort("mcs51: Trying to set T2_LINE on a non I8052 type cpu.\n");
  if (line == t2ex_line && !(features & feature_8052))
    fatal_abort("mcs51: Trying to set T2EX_LINE on a non I8052 type cpu.\n");
  if (line == pfi_line && !(features & feature_ds5002fp))
    fatal_abort("mcs51: Trying to set DS5002FP_PFI_LINE on a non DS5002FP type cpu.\n");
  // Needed before the shift below, which is undefined for a negative or oversized line number.
  if (line < 0 || line > pfi_line) return;

  const uint32_t bit = 1u << line;
  const bool asserted = state != 0;
  // An edge is judged against the state left by the previous call, so input_lines must be updated
  // last.
  const bool rising = asserted && !(input_lines & bit);
  switch (line) {
    case int0_line:
    case int1_line: {
      const uint8_t mode = line == int0_line ? IT0 : IT1;
      const uint8_t flag = line == int0_line ? IE0 : IE1;
      const bool edge_mode = (sfr[TCON] & mode) != 0;
      // In level mode the flag follows the line. In edge mode a rise sets it and a release leaves
      // it, so a short pulse is not lost.
      if (asserted && (!edge_mode || rising)) sfr[TCON] |= flag;
      if (!asserted && !edge_mode) sfr[TCON] &= ~flag;
      break;
    }
    case t0_line:
      if (rising && (sfr[TCON] & TR0)) ++t0_events;
      break;
    case t1_line:
      if (rising && (sfr[TCON] & TR1)) ++t1_events;
      break;
    case t2_line:
      if (rising && (sfr[T2CON] & TR2)) ++t2_events;
      break;
    case t2ex_line:
      if (rising) {
        sfr[T2CON] |= EXF2;
        ++t2ex_events;
      }
      break;
    case pfi_line:
      if (rising) sfr[PCON] |= PFW;
      break;
  }
  input_lines = asserted ? input_lines | bit : input_lines & ~bit;
}

// ---- run loop ----

void mcs51_cpu_device::clock(int cycles) {
  clocked_cycles_ += static_cast<uint64_t>(cycles);
  const bool timer2 = (features & feature_8052) != 0;
  // Single steps let each overflow within a long instruction reload the timer and clock the serial
  // port on its own.
  for (int i = 0; i < cycles; ++i) {
    update_timer0(1);
    update_timer1(1);
    if (timer2) update_timer2(1);
  }
  for (int i = 0; i < cycles; ++i) serial_clock(0);
}

void mcs51_cpu_device::check_irqs_charged() {
  const int32_t before = instruction_cycles;
  check_irqs();
  // check_irqs adds its entry cycles to instruction_cycles; the difference is what it cost, 0 if
  // nothing was taken.
  const int32_t entry = instruction_cycles - before;
  if (entry > 0) {
    cycles_left -= entry;
    clock(entry);
  }
}

void mcs51_cpu_device::run(int32_t budget) {
  // A negative budget runs as 0 does (one instruction), so the count cannot wrap below INT32_MIN.
  cycles_left = budget > 0 ? budget : 0;
  run();
}

void mcs51_cpu_device::run() {
  const bool cmos = (features & feature_cmos) != 0;
  instruction_cycles = 0;
  // Interrupts come before the power-down and idle tests because check_irqs can clear both bits
  // and so wake the core.
  check_irqs();
  if (cmos && (sfr[PCON] & PD)) {
    cycles_left = 0;
    return;
  }
  cycles_left -= instruction_cycles;
  clock(instruction_cycles);
  instruction_cycles = 0;
  check_irqs_charged();
  // In idle mode no instruction is fetched, but timers, serial port and interrupts go on cycle by
  // cycle.
  if (cmos && (sfr[PCON] & IDL)) {
    do {
      cycles_left -= 1;
      clock(1);
      instruction_cycles = 0;
      check_irqs_charged();
    } while (cycles_left > 0);
    return;
  }
  do {
    // check_irqs needs the start of this instruction to step past a polling loop.
    previous_pc = pc;
    const uint8_t opcode = fetch();
    execute_opcode(opcode);
    cycles_left -= instruction_cycles;
    // Power-down stops the clock, so the instruction that enters it is charged but not clocked.
    if (cmos && (sfr[PCON] & PD)) return;
    clock(instruction_cycles);
    check_irqs_charged();
    if (features & feature_ds5002fp) {
      if (timed_access_window > 0) {
        --timed_access_window;
        random_ready_delay -= instruction_cycles;
      }
    }
    if (cmos && (sfr[PCON] & IDL) && !(sfr[PCON] & PD)) return;
  } while (cycles_left > 0);
}

// ---- timers ----

namespace {

// Counts d in timer mode 0, 1 or 2 (mode 3 is left to the caller); returns whether it overflowed.
bool count_timer(uint8_t& tl, uint8_t& th, int mode, int d) {
  switch (mode) {
    case 0: {
      const int c = th * 32 + (tl & 0x1F) + d;
      th = static_cast<uint8_t>(c >> 5);
      tl = static_cast<uint8_t>(c & 0x1F);
      return c > 0x1FFF;
    }
    case 1: {
      const int c = th * 256 + tl + d;
      th = static_cast<uint8_t>(c >> 8);
      tl = static_cast<uint8_t>(c);
      return c > 0xFFFF;
    }
    case 2: {
      // TH is the reload value: TL 0xFF, TH 0xF0 and d 1 give 0x100 + 0xF0, which leaves 0xF0 in
      // TL.
      int c = tl + d;
      const bool overflow = c > 0xFF;
      if (overflow) c += th;
      tl = static_cast<uint8_t>(c);
      return overflow;
    }
    default:
      return false;
  }
}

}  // namespace

void mcs51_cpu_device::update_timer0(int n) {
  const uint8_t tmod = sfr[TMOD];
  const int mode = tmod & 3;
  if (sfr[TCON] & TR0) {
    int d = (tmod & 0x04) ? t0_events : n;
    // Cleared even when unused, so edges seen in timer mode or behind a closed gate do not count
    // later.
    t0_events = 0;
    if ((tmod & 0x08) && !(sfr[TCON] & IE0)) d = 0;
    bool overflow;
    if (mode == 3) {
      const int c = sfr[TL0] + d;
      overflow = c > 0xFF;
      sfr[TL0] = static_cast<uint8_t>(c);
    } else {
      overflow = count_timer(sfr[TL0], sfr[TH0], mode, d);
    }
    if (overflow) sfr[TCON] |= TF0;
  }
  // Mode 3 splits the timer in two: TL0 keeps the timer 0 controls, while TH0 counts cycles under
  // TR1 and TF1.
  if (mode == 3 && (sfr[TCON] & TR1)) {
    const int c = sfr[TH0] + n;
    if (c > 0xFF) sfr[TCON] |= TF1;
    sfr[TH0] = static_cast<uint8_t>(c);
  }
}

void mcs51_cpu_device::update_timer1(int n) {
  const uint8_t tmod = sfr[TMOD];
  const int mode = (tmod >> 4) & 3;
  if ((tmod & 3) == 3) {
    // TH0 owns TF1 now; timer 1 free-runs and can only clock the serial port.
    t1_events = 0;
    if (count_timer(sfr[TL1], sfr[TH1], mode, n)) serial_clock(1);
    return;
  }
  if (!(sfr[TCON] & TR1)) return;
  int d = (tmod & 0x40) ? t1_events : n;
  t1_events = 0;
  if ((tmod & 0x80) && !(sfr[TCON] & IE1)) d = 0;
  if (count_timer(sfr[TL1], sfr[TH1], mode, d)) {
    sfr[TCON] |= TF1;
    serial_clock(1);
  }
}

void mcs51_cpu_device::update_timer2(int n) {
  const uint8_t t2con = sfr[T2CON];
  if (!(t2con & TR2)) return;
  const bool baud = (t2con & (RCLK | TCLK)) != 0;
  const bool capture = !baud && (t2con & CPRL2);
  // A machine cycle is twelve oscillator periods; as a baud generator timer 2 counts once per two
  // periods, hence 6 per cycle.
  int d = (t2con & CT2) ? t2_events : (baud ? 6 * n : n);
  t2_events = 0;
  const int rcap = sfr[RCAP2H] * 256 + sfr[RCAP2L];
  int c = sfr[TH2] * 256 + sfr[TL2] + d;
  if (baud) {
    if (c > 0xFFFF) {
      // Reloading by addition keeps the excess: c 0x10002 and rcap 0xFFD0 store 0xFFD2. TF2 is
      // left alone, since this overflow is just a baud clock.
      c += rcap;
      serial_clock(2);
    }
  } else if (capture) {
    if (c > 0xFFFF) sfr[T2CON] |= TF2;
    sfr[TH2] = static_cast<uint8_t>(c >> 8);
    sfr[TL2] = static_cast<uint8_t>(c);
    if ((t2con & EXEN2) && t2ex_events > 0) {
      sfr[RCAP2H] = sfr[TH2];
      sfr[RCAP2L] = sfr[TL2];
      t2ex_events = 0;
    }
    return;
  } else if (c > 0xFFFF) {
    sfr[T2CON] |= TF2;
    c += rcap;
  } else if ((t2con & EXEN2) && t2ex_events > 0) {
    t2ex_events = 0;
    c = rcap;
  }
  sfr[TH2] = static_cast<uint8_t>(c >> 8);
  sfr[TL2] = static_cast<uint8_t>(c);
}

// ---- serial port ----

void mcs51_cpu_device::count_serial_ticks(int source) {
  const int mode = sfr[SCON] >> 6;
  const uint8_t t2con = (features & feature_8052) ? sfr[T2CON] : 0;
  switch (source) {
    case 1:
      if (mode == 1 || mode == 3) {
        // Ticks are sixteenths of a bit. While SMOD is clear baud_halver alternates between 0 and
        // 1, so every second timer 1 overflow yields a tick.
        const int t = 1 - baud_halver;
        if (!(t2con & TCLK)) tx_ticks += t;
        if (!(t2con & RCLK)) rx_ticks += t;
      }
      break;
    case 0:
      if (mode == 2) {
        // A bit lasts 64 oscillator periods, or 32 with SMOD. At twelve periods per cycle, 3 or 6
        // ticks per cycle add up to 16 per bit.
        const int t = (sfr[PCON] & SMOD) ? 6 : 3;
        rx_ticks += t;
        tx_ticks += t;
      }
      break;
    default:
      if (mode == 1 || mode == 3) {
        rx_ticks += (t2con & RCLK) ? 1 : 0;
        tx_ticks += (t2con & TCLK) ? 1 : 0;
      }
      break;
  }
}

void mcs51_cpu_device::drive_txd(bool high) {
  const uint8_t latch = static_cast<uint8_t>(high ? sfr[P3] | 0x02 : sfr[P3] & ~0x02);
  if (latch == sfr[P3]) return;
  sfr[P3] = latch;
  if (port_write[3]) port_write[3](latch);
}

void mcs51_cpu_device::transmit_step() {
  const int mode = sfr[SCON] >> 6;
  switch (tx_state) {
    case 0: drive_txd(true); break;
    case 1: break;
    case 2:
      drive_txd(false);
      tx_state = 3;
      break;
    case 11:
      drive_txd((sfr[SCON] & TB8) != 0);
      tx_state = 12;
      break;
    case 12:
      drive_txd(true);
      sfr[SCON] |= TI;
      tx_state = 0;
      break;
    default:
      if (tx_state >= 3 && tx_state <= 10) {
        drive_txd((tx_data >> (tx_state - 3)) & 1);
        // States 3 to 10 send the data bits, lowest first. Mode 1 has no ninth bit, so it goes
        // from 10 straight to the stop bit at 12.
        tx_state = (mode == 1 && tx_state == 10) ? 12 : tx_state + 1;
      }
      break;
  }
}

void mcs51_cpu_device::receive_step() {
  rx_ticks &= 15;
  const uint8_t scon = sfr[SCON];
  if (!(scon & REN)) return;
  const int line = port_read[3] ? port_read[3]() & 1 : 1;
  const int mode = scon >> 6;
  switch (rx_state) {
    case 0:
      // The line must be seen high before a low can count as a start bit.
      if (line) rx_state = 1;
      break;
    case 1:
      if (!line) {
        rx_state = 2;
        // Starting at 8 places the next sample half a bit later, in the middle of the start bit,
        // and those after it in the middle of theirs.
        rx_ticks = 8;
      }
      break;
    case 2:
      if (line) {
        rx_state = 1;
      } else {
        rx_data = 0;
        rx_state = 3;
      }
      break;
    case 11:
      rx_ninth_bit = static_cast<uint8_t>(line);
      rx_state = 12;
      break;
    case 12:
      // RI still set means the last byte has not been taken, so this frame is dropped.
      if (!(scon & RI)) {
        sfr[SBUF] = rx_data;
        if (mode >= 2) {
          sfr[SCON] = static_cast<uint8_t>(rx_ninth_bit ? sfr[SCON] | RB8 : sfr[SCON] & ~RB8);
          if (!(scon & SM2) || rx_ninth_bit) sfr[SCON] |= RI;
        } else if (scon & SM2) {
          if (line) sfr[SCON] |= RI;
        } else {
          sfr[SCON] = static_cast<uint8_t>((line ? sfr[SCON] | RB8 : sfr[SCON] & ~RB8) | RI);
        }
      }
      // A low stop bit sends the receiver back to waiting for an idle line.
      rx_state = line ? 1 : 0;
      break;
    default:
      if (rx_state >= 3 && rx_state <= 10) {
        if (line) rx_data |= static_cast<uint8_t>(1u << (rx_state - 3));
        rx_state = (mode == 1 && rx_state == 10) ? 12 : rx_state + 1;
      }
      break;
  }
}

void mcs51_cpu_device::mode0_transmit_step() {
  switch (tx_state) {
    case 2:
      sfr[P3] |= 0x03;
      tx_state = 3;
      break;
    case 12:
      sfr[P3] |= 0x03;
      tx_state = 0;
      break;
    default:
      if (tx_state < 3 || tx_state > 10) return;
      sfr[P3] = static_cast<uint8_t>((sfr[P3] & ~0x03) | ((tx_data >> (tx_state - 3)) & 1));
      if (tx_state == 10) {
        sfr[SCON] |= TI;
        tx_state = 12;
      } else {
        ++tx_state;
      }
      break;
  }
  if (port_write[3]) port_write[3](sfr[P3]);
}

void mcs51_cpu_device::serial_clock(int source) {
  const int mode = sfr[SCON] >> 6;
  if (source == 1) baud_halver = (sfr[PCON] & SMOD) ? 0 : (baud_halver + 1) & 1;
  if (mode == 0) {
    // Mode 0 shifts one bit per machine cycle and ignores timer overflows.
    if (source == 0) mode0_transmit_step();
    return;
  }
  count_serial_ticks(source);
  if (tx_ticks > 15) {
    tx_ticks &= 15;
    transmit_step();
  }
  // While the receiver waits for a start bit, the line is checked on each clock instead of once
  // per bit, so the falling edge is found in time to centre the samples.
  if (rx_ticks > 15 || rx_state <= 1) receive_step();
}

// ---- interrupts ----

void mcs51_cpu_device::check_irqs() {
  const bool ds5002fp = (features & feature_ds5002fp) != 0;
  const uint8_t ie = sfr[IE];
  // EA clear masks everything except the power-fail interrupt, which has its own enable bit, EPFI.
  if (!(ie & 0x80) && !ds5002fp) return;
  const uint8_t tcon = sfr[TCON];
  unsigned pending = ((tcon >> 1) & 1) | ((tcon >> 5) & 1) << 1 | ((tcon >> 3) & 1) << 2 | ((tcon >> 7) & 1) << 3 |
                     ((sfr[SCON] & (RI | TI)) ? 1u << 4 : 0u);
  if ((features & feature_8052) && (sfr[T2CON] & (TF2 | EXF2))) pending |= 1u << 5;
  unsigned enabled = (ie & 0x80) ? ie & 0x3F : 0;
  if (ds5002fp) {
    if (sfr[PCON] & PFW) pending |= 1u << 5;
    enabled = (enabled & 0x1F) | ((sfr[PCON] & EPFI) ? 1u << 5 : 0u);
    source_priority[6] = 3;
  }
  const unsigned candidates = pending & enabled;
  if (!candidates) return;
  if (features & feature_cmos) {
    // Waking happens before the priority test, so even a blocked request ends idle mode.
    // Power-down ends for INT0 alone.
    sfr[PCON] &= ~IDL;
    if ((candidates & 1) && !ds5002fp) sfr[PCON] &= ~PD;
  }
  int chosen = -1;
  int priority = -1;
  for (int i = 0; i < interrupt_source_count; ++i) {
    // The comparison is strict, so on a tie the lower source wins: timer 0 goes before timer 1 at
    // equal priority.
    if ((candidates >> i) & 1 && source_priority[i] > priority) {
      priority = source_priority[i];
      chosen = i;
    }
  }
  if (chosen < 0) return;
  // A running routine gives way to a higher priority, not to an equal one.
  if (active_levels != 0 && priority <= active_priority) return;
  const uint16_t vector = static_cast<uint16_t>(8 * chosen + 3);
  // A JB loop polling the INT pin resumes behind the loop once the routine returns.
  if (last_opcode == 0x20 && ((vector == 0x0003 && last_bit_address == 0xB2) ||
                              (vector == 0x0013 && last_bit_address == 0xB3)))
    pc = static_cast<uint16_t>(previous_pc + 3);
  push_pc();
  instruction_cycles += 2;
  pc = vector;
  active_levels |= static_cast<uint8_t>(1u << priority);
  active_priority = priority;
  // Timer 0 and 1 flags are cleared on entry, INT flags just in edge mode, since in level mode
  // they follow the line. Serial and timer 2 flags stay, because the routine must read them to
  // learn the cause.
  switch (chosen) {
    case 0: if (tcon & IT0) sfr[TCON] &= ~IE0; break;
    case 1: sfr[TCON] &= ~TF0; break;
    case 2: if (tcon & IT1) sfr[TCON] &= ~IE1; break;
    case 3: sfr[TCON] &= ~TF1; break;
    default: break;
  }
}

void mcs51_cpu_device::push_pc() {
  // The pointer is raised before each store, low byte first, and wraps from 0xFF to 0.
  uint8_t sp = sfr[SP];
  write_indirect(++sp, static_cast<uint8_t>(pc));
  write_indirect(++sp, static_cast<uint8_t>(pc >> 8));
  sfr[SP] = sp;
}
