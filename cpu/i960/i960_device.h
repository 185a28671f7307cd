// Intel 80960KA/KB interpreter: 32 registers, a four-set local-frame cache, an in-memory interrupt table and
// fp0-fp3 held as doubles. Every access goes through the six hooks of the program space; the board installs
// them, calls start, then run with a budget, setting the four interrupt lines between runs. Each instruction
// charges its own fixed cost. One thread at a time (the board's); its hooks may set stalled, ip and
// yield_requested from inside run.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cpu/cpu_device.h"

// Guest-triggered reports on standard error, each printed at most i960_report_limit times per core.
enum class i960_report : uint8_t {
  line_without_vector,  // "interrupt line %d in IAC mode, unsupported!"
  no_vector_found,      // a pending level with no pending vector
  iac_message,          // the IAC diagnostics
  count
};
inline constexpr uint32_t i960_report_limit = 16;

// Interrupt entries traced under I960_IRQ_TRACE in the life of the process.
inline constexpr uint32_t i960_irq_trace_limit = 256;

class i960_cpu_device : public cpu_device {
 public:
  static constexpr int32_t flags_entry = -3;
  static constexpr uint32_t pc_supervisor = 1u << 1;
  static constexpr uint32_t pc_interrupted = 1u << 13;
  static constexpr uint32_t pc_priority_shift = 16;
  static constexpr uint32_t pc_priority_mask = 0x1Fu << pc_priority_shift;
  static constexpr uint32_t ac_carry = 1u << 1;
  static constexpr uint32_t icr_address = 0xFF000004;  // synmov destination that loads icr
  static constexpr uint32_t iac_address = 0xFF000010;  // synmovq destination that sends an IAC message
  // After this many consecutive instructions that cost nothing the run ends as if its budget were spent.
  static constexpr int zero_cost_limit = 1024;

  // Register indices.
  static constexpr int reg_pfp = 0, reg_sp = 1, reg_rip = 2, reg_g0 = 16, reg_g14 = 30, reg_fp = 31;

  // None of the arguments carries behaviour; the device type and tag only tell the variants apart.
  i960_cpu_device(const void* configuration, int device_type, const char* tag, const void* owner, uint32_t clock);
  i960_cpu_device(const i960_cpu_device&) = delete;  // the space pointers point into this object
  i960_cpu_device& operator=(const i960_cpu_device&) = delete;

  // read8, write8, sequential, read32, write32, write16 move into the program space, replacing what was there.
  void set_memory_hooks(memory_space::read_hook_type read8, memory_space::write_hook_type write8,
                        std::function<bool(uint32_t)> sequential, std::function<uint32_t(uint32_t)> read32,
                        std::function<void(uint32_t, uint32_t)> write32,
                        std::function<void(uint32_t, uint16_t)> write16);
  int32_t run(int32_t budget) { return run_budget(cycles_left, budget); }
  // The text of the instruction at pc through the byte hook; the disassembler's result word through result.
  std::string disassemble(uint32_t pc, uint32_t* result) const;

  address_space_list address_spaces() const override { return {{0, &space_config}}; }
  void device_start() override;
  void device_reset() override;
  int min_cycles() const override { return 1; }
  int max_cycles() const override { return 1; }
  void execute() override;
  // Lines 0-3; acts on a change of state only.
  void set_input_line(int line, int state) override;
  void state_text(const device_state_entry& entry, std::string& text) const override;
  std::unique_ptr<util::disasm_interface> create_disassembler() const override;

  // Plain memory handed over by the board: an access that lies wholly inside one mapped page reads (or, for
  // a writable page while direct_writes is set, writes) the bytes there without a hook call, which is what
  // the hooks would have done. Pages are 4 KiB inside the first 128 MiB; an access crossing a page goes
  // through the hooks. The pointers must stay valid until the pages are cleared or mapped again.
  static constexpr uint32_t direct_page_bits = 12;
  static constexpr uint32_t direct_page_size = 1u << direct_page_bits;
  static constexpr uint32_t direct_space = 0x8000000;
  // address and bytes are multiples of the page size; write is null for a page only read directly (a ROM),
  // whose writes go to the hooks.
  void map_direct(uint32_t address, uint32_t bytes, const uint8_t* read, uint8_t* write);
  void clear_direct();
  // Cleared by the board while its write hooks must see every write (a write then has side effects beyond
  // the store, such as a yield or an interrupt line brought up to date).
  bool direct_writes = true;

  // The access rules over the hooks (little-endian; empty byte hooks read 0xFF and drop writes).
  [[gnu::always_inline]] uint8_t read_byte(uint32_t a) const {
    if (const uint8_t* p = direct_read(a, 1)) return *p;
    return program_space->read8(a);
  }
  [[gnu::always_inline]] void write_byte(uint32_t a, uint8_t v) const {
    if (uint8_t* p = direct_write(a, 1))
      *p = v;
    else
      program_space->write8(a, v);
  }
  uint32_t fetch_dword(uint32_t a) const {
    if (const uint8_t* p = direct_read(a, 4)) return load_le32(p);
    return program_space->read32_hook ? program_space->read32_hook(a) : program_space->read32(a);
  }
  void store_dword(uint32_t a, uint32_t v) const;
  [[gnu::always_inline]] uint32_t fetch_code(uint32_t a) const {
    if (const uint8_t* p = direct_read(a, 4)) return load_le32(p);
    return fetch_space->read32_hook ? fetch_space->read32_hook(a) : fetch_space->read32(a);
  }
  [[gnu::always_inline]] uint32_t read_dword(uint32_t a) const {
    if (const uint8_t* p = direct_read(a, 4)) return load_le32(p);
    if ((a & 3) == 0 && program_space->read32_hook) return program_space->read32_hook(a);
    return program_space->read32(a);
  }
  [[gnu::always_inline]] uint16_t read_word(uint32_t a) const {
    if (const uint8_t* p = direct_read(a, 2)) return static_cast<uint16_t>(p[0] | p[1] << 8);
    return program_space->read16(a);
  }
  [[gnu::always_inline]] void write_dword(uint32_t a, uint32_t v) const {
    if (uint8_t* p = direct_write(a, 4))
      store_le32(p, v);
    else if (a & 3)
      program_space->write32(a, v);
    else
      store_dword(a, v);
  }
  void write_word(uint32_t a, uint16_t v) const;
  bool sequential(uint32_t a) const {
    return program_space->sequential_hook ? program_space->sequential_hook(a) : true;
  }
  uint32_t read_dword_seq(uint32_t a, bool& seq) const {
    const uint32_t v = read_dword(a);
    seq = sequential(a);
    return v;
  }
  bool write_dword_seq(uint32_t a, uint32_t v) const {
    write_dword(a, v);
    return sequential(a);
  }

  // Interrupts and IAC messages.
  void take_interrupt(uint32_t vector, uint32_t level);
  void check_pending_interrupts();
  void execute_iac(uint32_t address);
  uint32_t priority() const { return (pc >> pc_priority_shift) & 0x1F; }

  // Frames.
  void push_frame(uint32_t target, uint32_t return_type, uint32_t stack);
  void pop_frame();
  void return_from_procedure();
  void flush_registers();

  // One instruction word, ip already past it (i960_execute.cpp), decoded each time. The run loop does the same
  // through its cache of decoded words.
  void execute_op(uint32_t op);
  void resume_burst(uint32_t op);
  uint32_t effective_address(uint32_t op);

  uint32_t reports_seen(i960_report kind) const { return report_counts[static_cast<int>(kind)]; }

  // A multi-word load or store that a stall interrupted.
  struct burst_state {
    uint32_t address = 0;
    uint32_t first_register = 0;
    int32_t next_index = 0;
    int32_t count = 0;
    bool active = false;
    bool is_write = false;
  };

  burst_state burst;
  bool stalled = false;          // set by a hook: the access must wait; the hook also sets ip = pip
  bool yield_requested = false;  // set by a hook: end the run after this instruction
  address_space_config space_config{32};
  std::array<uint32_t, 32> regs{};  // r0-r15 (pfp, sp, rip, ...), g0-g15 (g15 = fp)
  std::array<std::array<uint32_t, 16>, 4> frame_cache{};
  std::array<uint32_t, 4> frame_cache_addr{};
  int32_t frame_depth = 0;
  std::array<double, 4> fp_regs{};
  uint32_t sat = 0, prcb = 0, pc = 0, ac = 0, ip = 0, pip = 0, icr = 0;
  uint32_t immediate_pending = 0;
  int32_t immediate_vector = 0;
  int32_t immediate_level = 0;
  std::array<int8_t, 4> line_state{};
  memory_space* fetch_space = &program;    // instruction words and MEM displacements
  memory_space* program_space = &program;  // every other access
  int32_t cycles_left = 0;

  const int device_type;
  const char* const tag;
  const uint32_t clock;

 private:
  [[gnu::always_inline]] static uint32_t load_le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  }
  [[gnu::always_inline]] static void store_le32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
  }
  // The host bytes of an n-byte access, or null when it must go through the hooks.
  [[gnu::always_inline]] const uint8_t* direct_read(uint32_t a, uint32_t n) const {
    if (a >= direct_limit_ || (a & (direct_page_size - 1)) > direct_page_size - n) return nullptr;
    const uint8_t* page = read_pages_[a >> direct_page_bits];
    return page ? page + (a & (direct_page_size - 1)) : nullptr;
  }
  [[gnu::always_inline]] uint8_t* direct_write(uint32_t a, uint32_t n) const {
    if (!direct_writes || a >= direct_limit_ || (a & (direct_page_size - 1)) > direct_page_size - n) return nullptr;
    uint8_t* page = write_pages_[a >> direct_page_bits];
    return page ? page + (a & (direct_page_size - 1)) : nullptr;
  }

  // A word decoded once: what it does and its operands, as pointers to registers or to its own literals.
  // The decoding depends on nothing but the word, so an entry is used only when its word is the word just
  // fetched: code that is written, loaded or remapped decodes again, and a slot two addresses share simply
  // decodes the word it meets. Kinds other than slow cover the common instructions whose every case is
  // known here; everything else (and every case that can fail) goes through execute_op.
  struct decoded_op {
    uint32_t word = 0;  // 0 decodes to slow, so a fresh entry is already right for it (and has no operands)
    uint8_t kind = 0;
    uint8_t reg = 0;    // the destination or source/destination register
    uint8_t shift = 0;  // MEMB scale, or the condition mask
    uint8_t flags = 0;  // address: a displacement word follows; ip-relative
    uint32_t constant = 0;  // MEM offset, branch displacement (the signed field)
    uint32_t literal1 = 0, literal2 = 0;
    const uint32_t* s1 = nullptr;  // src1 (or abase), a register or literal1
    const uint32_t* s2 = nullptr;  // src2 (or the index), a register or literal2
  };
  static constexpr uint32_t decoded_slots = 4096;
  void decode(decoded_op& d, uint32_t op);
  void execute_decoded(uint32_t op);
  uint32_t decoded_address(const decoded_op& d);
  std::unique_ptr<decoded_op[]> decoded_ = std::make_unique<decoded_op[]>(decoded_slots);

  std::vector<const uint8_t*> read_pages_;
  std::vector<uint8_t*> write_pages_;
  uint32_t direct_limit_ = 0;  // direct_space once a page is mapped

  // Registers past g15 read as 0; writes to them are dropped.
  uint32_t reg_or_zero(uint32_t n) const { return n < 32 ? regs[n] : 0; }
  void set_reg_checked(uint32_t n, uint32_t v) {
    if (n < 32) regs[n] = v;
  }
  void take_immediate_if_allowed();
  template <typename... Args> void report(i960_report kind, const char* format, Args... args);

  // Operands and destinations of the current REG or COBR word.
  uint32_t src1(uint32_t op) const { return (op & 0x800) ? (op & 0x1F) : regs[op & 0x1F]; }
  uint32_t src2(uint32_t op) const { return (op & 0x1000) ? ((op >> 14) & 0x1F) : regs[(op >> 14) & 0x1F]; }
  uint64_t src2_64(uint32_t op) const;
  uint32_t cobr_src1(uint32_t op) const { return (op & 0x2000) ? ((op >> 19) & 0x1F) : regs[(op >> 19) & 0x1F]; }
  uint32_t cobr_src2(uint32_t op) const { return regs[(op >> 14) & 0x1F]; }
  // Added to ip (pip + 4) they give pip + the signed field, low bits included.
  static uint32_t ctrl_displacement(uint32_t op) {
    return static_cast<uint32_t>((static_cast<int32_t>(op << 8) >> 8) - 4);
  }
  static uint32_t cobr_displacement(uint32_t op) {
    return static_cast<uint32_t>((static_cast<int32_t>(op << 19) >> 19) - 4);
  }
  void set_ri(uint32_t op, uint32_t v);
  void set_ri2(uint32_t op, uint32_t low, uint32_t high);
  void set_ri64(uint32_t op, uint64_t v);
  double real_literal(uint32_t field) const;
  double src1_real(uint32_t op) const;
  double src2_real(uint32_t op) const;
  double src1_real_long(uint32_t op) const;
  double src2_real_long(uint32_t op) const;
  void set_rif(uint32_t op, double v);
  void set_rifl(uint32_t op, double v);
  double round_to_mode(double x) const;
  void compare_real(double a, double b);
  void set_cc(uint32_t cc) { ac = (ac & ~7u) | cc; }
  bool condition(uint32_t mask) const { return mask ? (ac & mask) != 0 : (ac & 7) == 0; }

  // Instruction groups (i960_execute.cpp).
  void op_cobr(uint32_t op);
  void op_logical(uint32_t op);
  void op_arithmetic(uint32_t op);
  void op_compare(uint32_t op);
  void op_carry(uint32_t op);
  void op_move(uint32_t op);
  void op_synchronous(uint32_t op);
  void op_scan_control(uint32_t op);
  void op_modpc(uint32_t op);
  void op_procedure(uint32_t op);
  void op_extended(uint32_t op);
  void op_multiply(uint32_t op);
  void op_multiply_signed(uint32_t op);
  void op_mem(uint32_t op);
  void op_multi_word(uint32_t op, uint32_t words, bool is_write);
  void op_real_functions(uint32_t op);
  void op_real_convert(uint32_t op);
  void op_real_move(uint32_t op);
  void op_real_arithmetic(uint32_t op);
  [[noreturn]] void unhandled_group(uint32_t op) const;

  std::array<uint32_t, static_cast<int>(i960_report::count)> report_counts{};
};

class i80960ka_device : public i960_cpu_device {
 public:
  i80960ka_device(const void* configuration, const char* tag, const void* owner, uint32_t clock)
      : i960_cpu_device(configuration, 1, tag, owner, clock) {}
};

class i80960kb_device : public i960_cpu_device {
 public:
  i80960kb_device(const void* configuration, const char* tag, const void* owner, uint32_t clock)
      : i960_cpu_device(configuration, 2, tag, owner, clock) {}
  // The board's form.
  i80960kb_device() : i80960kb_device(nullptr, "standalone_i960kb", nullptr, 25'000'000) {}
};
