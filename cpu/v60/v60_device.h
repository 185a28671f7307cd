// NEC V60/V70 interpreter: whole instructions at a fixed 8 cycles each, one table dispatch per opcode,
// maskable interrupts taken between instructions. All traffic goes through the byte hooks of the program
// and I/O spaces; the board installs them, calls start, then run with a budget, setting lines between runs.
// One thread at a time (the board's emulation thread); stall may be called from inside a bus hook.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "cpu/cpu_device.h"

// Guest-triggered reports on standard error, each printed at most v60_report_limit times per device.
enum class v60_report : uint8_t {
  am2_illegal,  // address operand with m = 1 and first byte 111xxxxx
  brk,          // brk, skipped
  clrtlba,      // clrtlba, skipped
  adddc_pattern,   // adddc with a nonzero pattern byte
  subdc_pattern,   // subdc with a nonzero pattern byte
  subrdc_pattern,  // subrdc with a nonzero pattern byte
  cvtd_zone,       // cvtd.zp whose zone does not match
  cvtd_digit,      // cvtd.zp with a digit above 9
  count
};
inline constexpr uint32_t v60_report_limit = 16;

class v60_device : public cpu_device {
 public:
  // Indices into registers.
  enum register_index : uint8_t {
    reg_ap = 29,
    reg_fp = 30,
    reg_sp = 31,
    reg_pc = 32,
    reg_psw = 33,
    reg_isp = 36,
    reg_l0sp = 37,  // L0SP-L3SP follow in order
    reg_sbr = 41,
    reg_tr = 42,
    reg_sycw = 43,
    reg_tkcw = 44,
    reg_pir = 45,
    reg_psw2 = 51,
    reg_count = 68,
  };
  static constexpr int privileged_base = 36;  // privileged register n is registers[36 + n]

  static constexpr uint32_t psw_interrupt_enable = 1u << 18;
  static constexpr uint32_t psw_interrupt_stack = 1u << 28;

  static constexpr int32_t psw_entry = 34;
  static constexpr int32_t flags_entry = -3;
  static constexpr int nmi_line = -1;

  // Operand size codes given to the addressing modes.
  static constexpr uint8_t size_byte = 0, size_half = 1, size_word = 2, size_double = 3;
  static constexpr uint8_t size_bit_string = 10, size_bit_field = 11;
  // A string or bit-string instruction gives the run call back after this many elements (charged as one more
  // instruction) and carries on from there when the instruction at PC runs next.
  static constexpr uint32_t string_elements_per_turn = 0x1000;

  v60_device() : v60_device(16, 0x6000) {}
  v60_device(int program_width, uint32_t pir);

  int32_t run(int32_t cycles) { return run_budget(cycles_left, cycles); }
  void set_program_handlers(memory_space::read_hook_type read, memory_space::write_hook_type write);
  void set_io_handlers(memory_space::read_hook_type read, memory_space::write_hook_type write);
  // From inside an I/O read hook: the port read running now is abandoned and runs again next turn.
  void stall() { stall_requested = 1; }

  address_space_list address_spaces() const override;
  void device_start() override;
  void device_reset() override;
  int min_cycles() const override { return 1; }
  int max_cycles() const override { return 1; }
  bool input_edge_triggered(int line) const override { return line == nmi_line; }
  void execute() override;
  // Between runs only: an enabled interrupt is entered at once.
  void set_input_line(int line, int state) override;
  void import_state(const device_state_entry& entry) override;
  void export_state(const device_state_entry& entry) override;
  void state_text(const device_state_entry& entry, std::string& text) const override;
  // The text of the instruction at pc, read through the program read hook on the calling thread (so the
  // board's thread, like every other access); its length into *length when not null.
  std::string disassemble(uint32_t pc, uint64_t* length) const;

  uint32_t compose_psw();
  void write_psw(uint32_t value);
  void take_interrupt(uint32_t vector);
  bool condition_holds(uint8_t code) const;

  uint32_t& pc() { return registers[reg_pc]; }
  uint32_t& psw() { return registers[reg_psw]; }
  uint32_t& sp() { return registers[reg_sp]; }
  uint32_t reports_seen(v60_report kind) const { return report_counts[static_cast<int>(kind)]; }

  // Processor state.
  std::array<uint32_t, reg_count> registers{};
  uint8_t flag_z = 0, flag_s = 0, flag_ov = 0, flag_cy = 0;
  int32_t cycles_left = 0;
  uint32_t previous_pc = 0;
  uint8_t irq_line_state = 0;
  uint8_t nmi_line_state = 0;
  int stall_requested = 0;
  uint32_t psw_state = 0;

  // Operand decoder state.
  uint32_t operand_address = 0;
  uint8_t mode_m = 0;
  uint8_t mode_byte = 0;
  uint8_t mode_byte2 = 0;
  uint8_t operand_size = 0;
  uint32_t am_result = 0;
  uint8_t am_is_register = 0;
  int32_t bit_offset = 0;
  uint8_t write_byte = 0;
  uint16_t write_half = 0;
  uint32_t write_word = 0;
  uint32_t op1 = 0, op2 = 0;
  uint8_t op1_is_register = 0, op2_is_register = 0;
  uint32_t am_length1 = 0, am_length2 = 0;
  uint8_t format_byte = 0;
  uint8_t group_byte = 0;
  uint32_t length1 = 0, length2 = 0;
  int32_t bit_offset1 = 0, bit_offset2 = 0;

  // A string instruction stopped part way: its decoded operands and where it got to, valid while PC still
  // addresses it. Interrupts wait until it finishes, so nothing else runs in between.
  struct string_progress {
    uint8_t active = 0;
    uint32_t pc = 0, index = 0, phase = 0;
    uint32_t op1 = 0, op2 = 0, length1 = 0, length2 = 0, am_length1 = 0, am_length2 = 0;
    int32_t bit_offset1 = 0, bit_offset2 = 0;
    std::array<uint32_t, 6> words{};  // the bit-string walkers' addresses, positions and held bytes
  };
  string_progress string_state;
  uint8_t nmi_deferred = 0;
  bool string_pending() const { return string_state.active && string_state.pc == registers[reg_pc]; }

  // Operand entry operations: each reads the specifier at operand_address under mode_m and operand_size
  // and returns its length in bytes.
  using am_entry = uint32_t (v60_device::*)();
  uint32_t read_am();          // am_result = the value
  uint32_t read_am_address();  // am_result = the address, or the register number with am_is_register set
  uint32_t write_am();         // stores write_byte, write_half or write_word
  uint32_t read_bit_am();          // am_result = the word holding the bit, bit_offset = its position 0-7
  uint32_t read_bit_am_address();  // am_result = the base address, bit_offset = the unreduced offset

  // Decoders of the instruction shapes; PC still addresses the opcode.
  void decode_two_operands(uint8_t size1, am_entry second, uint8_t size2);
  void decode_two_addresses(uint8_t size1, uint8_t size2);
  void decode_first_operand(am_entry entry, uint8_t size);
  void write_second_operand(uint8_t size);
  void decode_string_operands(uint8_t size1, uint8_t size2);
  void decode_operand_and_count(am_entry entry, uint8_t size);
  void decode_operand_count_operand(am_entry entry1, uint8_t size1, am_entry entry2, uint8_t size2);
  void decode_operands_and_count(uint8_t size1, uint8_t size2);
  void write_operand_after_count(uint8_t size);
  void set_write_value(uint32_t value) {
    write_byte = static_cast<uint8_t>(value);
    write_half = static_cast<uint16_t>(value);
    write_word = value;
  }

  uint8_t fetch_byte(uint32_t address) const { return program.read8(address); }
  uint16_t fetch_half(uint32_t address) const { return program.read16(address); }
  uint32_t fetch_word(uint32_t address) const { return program.read32(address); }

 private:
  using handler = uint32_t (v60_device::*)();
  enum class am_kind : uint8_t { value, address, store };  // AM1, AM2, AM3
  enum class am_base : uint8_t { rn, rb, pc, zero };
  enum class am_shape : uint8_t { direct, indirect, double_displacement };

  uint32_t psw_with_flags() const;
  void load_flags(uint32_t psw_word);
  void accept_maskable();
  void accept_pending();
  bool resume_string(uint32_t& index, uint32_t& phase);
  uint32_t suspend_string(uint32_t index, uint32_t phase);
  void save_stack_pointer(uint32_t psw_word);
  void load_stack_pointer(uint32_t psw_word);
  uint32_t read_count(uint32_t address) const;
  uint32_t decode_specifier(am_entry entry, uint8_t size, uint8_t m, uint32_t address, uint32_t& op,
                            uint8_t& is_register);
  void decode_register_field(am_entry entry, uint8_t size, uint8_t field, uint32_t& op, uint8_t& is_register);
  void decode_pair(am_entry first, uint8_t size1, am_entry second, uint8_t size2);
  uint32_t register_value(int index, uint8_t size) const;
  void write_register(int index, uint8_t size, uint32_t value);
  void write_operand(uint8_t is_register, uint32_t where, uint8_t size, uint32_t value);
  uint32_t read_operand(uint8_t is_register, uint32_t where, uint8_t size) const;
  uint64_t read_doubleword(uint8_t is_register, uint32_t where) const;
  void write_doubleword(uint8_t is_register, uint32_t where, uint64_t value);
  void report(v60_report kind, const char* format, uint32_t value = 0, uint32_t value2 = 0);

  // Addressing-mode handlers (v60_addressing.cpp).
  template <am_kind K> static constexpr uint32_t element_bytes(uint8_t size);
  template <am_kind K> uint32_t am_dispatch();
  template <am_kind K> void am_finish(uint32_t address);
  template <am_kind K> void am_finish_indexed(uint32_t address);
  template <am_kind K, am_base B, int N, am_shape S, bool Indexed> uint32_t am_memory();
  template <am_kind K> uint32_t am_register();
  template <am_kind K> uint32_t am_autoincrement();
  template <am_kind K> uint32_t am_autodecrement();
  template <am_kind K> uint32_t am_extended();
  template <am_kind K> uint32_t am_indexed();
  template <am_kind K> uint32_t am_pc_indexed();
  template <am_kind K> uint32_t am_quick_immediate();
  template <am_kind K> uint32_t am_immediate();
  template <am_kind K, int Class> uint32_t am_illegal();

  // Bit-addressing handlers (v60_bit_addressing.cpp).
  enum class bam_kind : uint8_t { read, address };  // BAM1, BAM2
  template <bam_kind K> uint32_t bam_dispatch();
  template <bam_kind K> void bam_finish(uint32_t base, uint32_t offset);
  template <bam_kind K, am_base B, int N, am_shape S, bool Indexed> uint32_t bam_memory();
  template <bam_kind K> uint32_t bam_autoincrement();
  template <bam_kind K> uint32_t bam_autodecrement();
  template <bam_kind K> uint32_t bam_extended();
  template <bam_kind K> uint32_t bam_indexed();
  template <bam_kind K> uint32_t bam_pc_indexed();
  template <bam_kind K, int Class> uint32_t bam_illegal();

  // Main table and groups (v60_opcodes.cpp).
  static const std::array<handler, 256> main_table;
  static const std::array<handler, 32> group_58_table, group_59_table, group_5a_table, group_5b_table,
      group_5c_table, group_5d_table, group_5f_table;
  uint32_t op_unhandled();
  uint32_t dispatch_group(const std::array<handler, 32>& table, uint8_t& kept);
  uint32_t op_group_58();
  uint32_t op_group_59();
  uint32_t op_group_5a();
  uint32_t op_group_5b();
  uint32_t op_group_5c();
  uint32_t op_group_5d();
  uint32_t op_group_5f();
  uint32_t group_58_unhandled();
  uint32_t group_59_unhandled();
  uint32_t group_5a_unhandled();
  uint32_t group_5b_unhandled();
  uint32_t group_5c_unhandled();
  uint32_t group_5d_unhandled();
  uint32_t group_5f_unhandled();

  // The group families fill their own slots: strings (v60_string.cpp), bit strings and bit fields
  // (v60_bit_field.cpp), decimal (v60_decimal.cpp), floating point (v60_float.cpp).
  using group_table = std::array<handler, 32>;
  static void fill_group_58(group_table& t);
  static void fill_group_5a(group_table& t);
  static void fill_group_5b(group_table& t);
  static void fill_group_5d(group_table& t);
  static void fill_group_59(group_table& t);
  static void fill_group_5c(group_table& t);
  static void fill_group_5f(group_table& t);

  template <uint8_t Size> static void fill_string_group(group_table& t);
  template <uint8_t Size> uint32_t read_element(uint32_t address) const;
  template <uint8_t Size> void write_element(uint32_t address, uint32_t value);
  template <uint8_t Size, bool Down, bool Fill> uint32_t op_movc();
  template <uint8_t Size> uint32_t op_movcs();
  enum class compare_form : uint8_t { plain, fill, stop };
  template <uint8_t Size, compare_form Form> uint32_t op_cmpc();
  uint32_t decode_scan(uint8_t size);
  template <uint8_t Size, bool Skip> uint32_t op_scan_up();
  template <uint8_t Size, bool Skip> uint32_t op_scan_down();

  void decode_bit_strings();
  template <bool One> uint32_t op_schbsu();
  template <bool Down> uint32_t op_movbs();
  enum class extract_form : uint8_t { sign, zero, left };
  template <extract_form Form> uint32_t op_extbf();
  template <bool Left> uint32_t op_insbf();

  enum class decimal_op : uint8_t { add, sub, subr };
  template <decimal_op Op> uint32_t op_decimal();
  uint32_t op_cvtd_pz();
  uint32_t op_cvtd_zp();

  enum class float_op : uint8_t { neg, abs, add, sub, mul, div };
  uint32_t decode_float_source(uint8_t size);
  void decode_float_target(am_entry entry);
  uint32_t float_store(uint32_t value);
  uint32_t op_cmpf();
  uint32_t op_movf();
  template <float_op Op> uint32_t op_float();
  uint32_t op_sclf();
  uint32_t op_cvt_ws();
  uint32_t op_cvt_sw();

  // Data movement and ports (v60_data_move.cpp).
  template <uint8_t From, uint8_t To, bool Signed> uint32_t op_move();
  template <uint8_t From, uint8_t To> uint32_t op_movt();
  template <uint8_t Size> uint32_t op_movea();
  template <uint8_t Size> uint32_t op_xch();
  template <uint8_t Size> uint32_t op_in();
  template <uint8_t Size> uint32_t op_out();
  uint32_t op_mov_d();
  uint32_t op_rvbit();
  uint32_t op_rvbyt();
  uint32_t op_setf();

  // Arithmetic, logic, multiply and divide (v60_arith.cpp), shifts, rotates and bit operations
  // (v60_shift.cpp), branches, calls, the stack and the loops (v60_branch.cpp), system instructions
  // (v60_system.cpp). Each family file fills its own entries of the main table.
  enum class alu_op : uint8_t { add, addc, sub, subc, and_, or_, xor_ };
  enum class div_op : uint8_t { div, divu, rem, remu };
  enum class shift_op : uint8_t { shl, sha, rot, rotc };
  enum class bit_op : uint8_t { test, set, clear, invert };
  using loop_handler = uint32_t (v60_device::*)(uint8_t);
  using opcode_table = std::array<handler, 256>;
  static void fill_arith_entries(opcode_table& table);
  static void fill_shift_entries(opcode_table& table);
  static void fill_branch_entries(opcode_table& table);
  static void fill_system_entries(opcode_table& table);

  uint32_t decode_single(am_entry entry, uint8_t size);
  uint32_t store_single(uint8_t size, uint32_t value);
  void push(uint32_t value);
  uint32_t pop();
  bool operand1_is_immediate() const;
  uint32_t operand1_value_or_held(uint8_t size);
  uint32_t vector_at(uint32_t offset) const;

  template <uint8_t Size, alu_op Op> uint32_t op_alu();
  template <uint8_t Size> uint32_t op_cmp();
  template <uint8_t Size> uint32_t op_not();
  template <uint8_t Size> uint32_t op_neg();
  template <uint8_t Size, bool Up> uint32_t op_step();
  template <uint8_t Size> uint32_t op_test();
  uint32_t op_tasi();
  template <uint8_t Size, bool Signed> uint32_t op_mul();
  template <uint8_t Size, div_op Op> uint32_t op_div();
  template <bool Signed> uint32_t op_mulx();
  template <bool Signed> uint32_t op_divx();
  template <uint8_t Size, shift_op Op> uint32_t op_shift();
  template <bit_op Op> uint32_t op_bit();

  template <uint8_t Code> uint32_t op_branch8();
  template <uint8_t Code> uint32_t op_branch16();
  uint32_t op_bsr();
  uint32_t op_jmp();
  uint32_t op_jsr();
  uint32_t op_call();
  uint32_t op_ret();
  uint32_t op_rsr();
  uint32_t op_prepare();
  uint32_t op_dispose();
  uint32_t op_push();
  uint32_t op_pop();
  uint32_t op_pushm();
  uint32_t op_popm();
  static const std::array<loop_handler, 8> group_c6_table, group_c7_table;
  uint32_t op_group_c6();
  uint32_t op_group_c7();
  template <uint8_t Code> uint32_t op_db(uint8_t rn);
  uint32_t op_tb(uint8_t rn);

  uint32_t op_ldpr();
  uint32_t op_stpr();
  template <uint32_t Mask> uint32_t op_updpsw();
  uint32_t op_getpsw();
  uint32_t op_chlvl();
  uint32_t op_trap();
  uint32_t op_trapfl();
  uint32_t op_brk();
  uint32_t op_brkv();
  uint32_t op_retis();
  uint32_t op_ldtask();
  uint32_t op_sttask();
  uint32_t op_chk();
  uint32_t op_none();
  uint32_t op_clrtlb();
  uint32_t op_clrtlba();

  // Configuration.
  address_space_config program_config;
  address_space_config io_config{16};
  uint32_t start_pc = 0xFFFFFFF0;

  std::array<uint32_t, static_cast<int>(v60_report::count)> report_counts{};
};

class v70_device : public v60_device {
 public:
  v70_device() : v60_device(32, 0x7000) {}
};
