// Instruction-level MCS-51 (i8751): counts machine cycles of 12 oscillator clocks; everything outside the chip is
// reached through the ten callbacks below and the input lines. One object per board, called from one thread.
#pragma once

#include <cstdint>
#include <functional>

class mcs51_cpu_device {
 public:
  // Bits of `features`.
  static constexpr uint8_t feature_8052 = 0x01;       // timer 2, a sixth interrupt source
  static constexpr uint8_t feature_cmos = 0x02;       // PCON idle and power-down
  static constexpr uint8_t feature_80c52 = 0x04;      // extra SFRs cleared at reset
  static constexpr uint8_t feature_ds5002fp = 0x08;   // partitioned external data, power-fail interrupt

  // Input lines of set_input_line.
  static constexpr int int0_line = 0;
  static constexpr int int1_line = 1;
  static constexpr int t0_line = 2;
  static constexpr int t1_line = 3;
  static constexpr int t2_line = 4;
  static constexpr int t2ex_line = 5;
  static constexpr int pfi_line = 6;

  // SFR addresses.
  static constexpr uint8_t P0 = 0x80, SP = 0x81, DPL = 0x82, DPH = 0x83, PCON = 0x87;
  static constexpr uint8_t TCON = 0x88, TMOD = 0x89, TL0 = 0x8A, TL1 = 0x8B, TH0 = 0x8C, TH1 = 0x8D;
  static constexpr uint8_t P1 = 0x90, SCON = 0x98, SBUF = 0x99, P2 = 0xA0, IE = 0xA8, P3 = 0xB0, IP = 0xB8;
  static constexpr uint8_t T2CON = 0xC8, RCAP2L = 0xCA, RCAP2H = 0xCB, TL2 = 0xCC, TH2 = 0xCD;
  static constexpr uint8_t PSW = 0xD0, ACC = 0xE0, B = 0xF0;
  static constexpr uint8_t MCON = 0xC6, RPCTL = 0xD8;  // DS5002FP

  // TCON bits.
  static constexpr uint8_t TF1 = 0x80, TR1 = 0x40, TF0 = 0x20, TR0 = 0x10, IE1 = 0x08, IT1 = 0x04, IE0 = 0x02,
                           IT0 = 0x01;
  // SCON bits.
  static constexpr uint8_t SM2 = 0x20, REN = 0x10, TB8 = 0x08, RB8 = 0x04, TI = 0x02, RI = 0x01;
  // PSW bits.
  static constexpr uint8_t CY = 0x80, AC = 0x40, OV = 0x04, PARITY = 0x01;
  // PCON bits.
  static constexpr uint8_t SMOD = 0x80, PFW = 0x20, EPFI = 0x08, PD = 0x02, IDL = 0x01;
  // T2CON bits.
  static constexpr uint8_t TF2 = 0x80, EXF2 = 0x40, RCLK = 0x20, TCLK = 0x10, EXEN2 = 0x08, TR2 = 0x04, CT2 = 0x02,
                           CPRL2 = 0x01;

  // Cycles in one window of the mode 0 reception warning (one second at 8 MHz) and the warnings it allows.
  static constexpr uint64_t mode0_warning_window = 666667;
  static constexpr uint32_t mode0_warnings_per_window = 16;

  // program_bits: log2 of the program store (0 when <= 0); data_bits 8 makes 0x80-0xFF reachable indirectly.
  mcs51_cpu_device(int program_bits, int data_bits, uint8_t features);
  virtual ~mcs51_cpu_device();
  virtual void sfr_write(uint8_t address, uint8_t value);
  virtual uint8_t sfr_read(uint8_t address);
  virtual uint32_t external_ram_address(uint32_t address, uint32_t mask);

  void reset();
  // line 0-6, state non-zero = asserted. Lines the variant lacks end the program.
  void set_input_line(int line, int state);
  // Runs until cycles_left <= 0: at least one instruction unless a power mode stops it first.
  void run();
  // Sets a fresh budget (an earlier overshoot is forgotten) and runs.
  void run(int32_t budget);

  void update_timer0(int n);
  void update_timer1(int n);
  void update_timer2(int n);
  void serial_clock(int source);  // 0 machine cycle, 1 timer 1 overflow, 2 timer 2 overflow
  void check_irqs();
  void execute_opcode(uint8_t opcode);

  uint16_t previous_pc = 0;
  uint16_t pc = 0;
  uint16_t features = 0;
  bool latch_read = false;
  int32_t instruction_cycles = 0;
  uint32_t program_size = 0;
  uint32_t ram_mask = 0x7F;
  int32_t interrupt_source_count = 5;
  uint32_t parity_stale = 0;
  uint32_t input_lines = 0;
  int32_t t0_events = 0, t1_events = 0, t2_events = 0, t2ex_events = 0;
  int32_t active_priority = -1;
  uint8_t active_levels = 0;
  uint8_t source_priority[8] = {};
  uint8_t forced_inputs[4] = {};
  uint8_t last_opcode = 0;
  uint8_t last_bit_address = 0;
  int32_t cycles_left = 0;
  uint8_t tx_data = 0, rx_data = 0, tx_state = 0, rx_state = 0, rx_ninth_bit = 0;
  int32_t baud_halver = 0, rx_ticks = 0, tx_ticks = 0;
  uint8_t sfr[256] = {};
  uint8_t internal_ram[256] = {};
  uint8_t program_rom[4096] = {};
  std::function<uint8_t(uint32_t)> external_data_read;
  std::function<void(uint32_t, uint8_t)> external_data_write;
  std::function<uint8_t()> port_read[4];
  std::function<void(uint8_t)> port_write[4];
  uint8_t timed_access_window = 0;
  uint8_t memory_range = 0;
  int32_t random_ready_delay = 0;

 private:
  uint8_t code_byte(uint32_t address) const {
    return address < program_size ? program_rom[address & 0xFFF] : 0xFF;
  }
  uint8_t fetch() { return code_byte(pc++); }
  uint8_t& reg(int n) { return internal_ram[(sfr[PSW] & 0x18) + n]; }
  uint8_t read_direct(uint8_t address) { return address < 0x80 ? internal_ram[address] : sfr_read(address); }
  void write_direct(uint8_t address, uint8_t value) {
    if (address < 0x80)
      internal_ram[address] = value;
    else
      sfr_write(address, value);
  }
  uint8_t read_indirect(uint8_t address) const { return address <= ram_mask ? internal_ram[address] : 0xFF; }
  void write_indirect(uint8_t address, uint8_t value) {
    if (address <= ram_mask) internal_ram[address] = value;
  }
  bool read_bit(uint8_t bit);
  void write_bit(uint8_t bit, bool value);
  void set_acc(unsigned value) {
    sfr[ACC] = static_cast<uint8_t>(value);
    parity_stale = 1;
  }
  void set_flag(uint8_t flag, bool on) { sfr[PSW] = static_cast<uint8_t>(on ? sfr[PSW] | flag : sfr[PSW] & ~flag); }
  bool carry() const { return (sfr[PSW] & CY) != 0; }
  uint16_t dptr() const { return static_cast<uint16_t>(sfr[DPH] << 8 | sfr[DPL]); }
  void jump_relative(uint8_t offset) { pc = static_cast<uint16_t>(pc + static_cast<int8_t>(offset)); }
  void push_pc();
  void add(uint8_t operand, int carry_in);
  void subb(uint8_t operand);
  void cjne(uint8_t first, uint8_t second);
  void clock(int cycles);
  void check_irqs_charged();
  uint8_t port_value(int port);
  void drive_txd(bool high);
  void count_serial_ticks(int source);
  void transmit_step();
  void receive_step();
  void mode0_transmit_step();
  void warn_mode0_reception();

  uint64_t clocked_cycles_ = 0;
  uint64_t mode0_window_start_ = 0;
  uint32_t mode0_warnings_ = 0;
};

class i8751_cpu : public mcs51_cpu_device {
 public:
  i8751_cpu() : mcs51_cpu_device(12, 7, 0) {}
  ~i8751_cpu() override;
};
