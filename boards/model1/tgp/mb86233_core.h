// The Fujitsu MB86233 DSP of the Model 1 TGP (and the Model 2 geometry board): registers, the two
// address units and one instruction per cycle. Every memory is reached through seven ports set by
// the owner; an empty read port reads 0 and an empty write port drops the write. One engine serves
// both interpreters: `mb86233_core` and `mb86233_native_core` differ only where the template
// parameter says (ALU write timing and extra cycle, float flags, `d` loads, `stop`, message form).
// Emulation thread only.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>

enum class mb86233_diagnostic : uint8_t {
    read_reg,
    write_reg,
    opcode_type,
    opcode_0d,
    opcode_0f,
    ld_mov_subop,
    ld_mov_subop_7,
    branch_subtype,
    condition,
    lab_subop,
    alu_pre,
    alu_post,
    count
};

template <bool Native>
class mb86233_engine {
public:
    using read_port = std::function<uint32_t(uint16_t)>;
    using write_port = std::function<void(uint16_t, uint32_t)>;

    static constexpr uint32_t st_zero = 1u << 1;
    static constexpr uint32_t st_negative = 1u << 3;
    static constexpr uint32_t st_loop0_done = 1u << 30;
    static constexpr uint32_t st_loop1_done = 1u << 31;
    // A loop prints one line per cycle: each kind is printed this often, then only counted.
    static constexpr uint32_t diagnostic_print_limit = 16;

    void reset();
    // Cycles used: 0 for a budget of 0 or less; a stall uses the whole budget.
    int32_t run(int32_t cycles);
    void execute();
    uint64_t diagnostics(mb86233_diagnostic kind) const { return diagnostic_counts_[static_cast<std::size_t>(kind)]; }

    read_port program_read;
    read_port data_read;  // the second bank at + 0x200
    read_port external_read;
    read_port rf_read;  // register file, through register numbers 32-47
    write_port data_write;
    write_port external_write;
    write_port rf_write;

    uint32_t a = 0, b = 0, d = 0, p = 0;
    uint32_t st = 0xF8000003;
    uint16_t pc = 0, ppc = 0;
    uint16_t b0 = 0, x0 = 0, i0 = 0;
    uint16_t b1 = 0, x1 = 0, i1 = 0;
    uint8_t modulo = 0;
    uint16_t mask = 7;
    std::array<uint16_t, 4> stack{};  // [0] is the top
    uint16_t mode = 1;
    uint8_t repeat = 1;
    uint8_t loop0 = 1, loop1 = 1;
    uint8_t shift = 0;
    uint16_t reg8 = 0;
    uint8_t reg52 = 1;
    uint16_t reg60 = 0;
    uint8_t cond_ext = 0, cond11 = 0, cond12 = 0, cond18 = 0;
    uint8_t stall = 0;  // set by the owner's read handler when a read cannot be satisfied
    int32_t icount = 0;

protected:
    uint8_t stop_ = 0;

private:
    struct alu_result {
        uint8_t op;
        uint32_t d;
        uint32_t p;
    };
    enum : uint8_t { unit_x = 0, unit_y = 1 };

    void trace_line();
    // False when a refused read abandoned the instruction.
    bool step(uint32_t word, bool& repeat_step);
    bool step_alu_loads(uint32_t word);
    bool step_alu_move(uint32_t word);
    bool step_special(uint32_t word, bool& repeat_step);
    bool step_branch(uint32_t word);

    uint16_t address(uint32_t field, int unit) const;
    void post_modify(uint32_t field, int unit);
    uint32_t read_data(uint16_t address) { return data_read ? data_read(address) : 0; }
    uint32_t read_external(uint16_t address) { return external_read ? external_read(address) : 0; }
    uint32_t read_program(uint16_t address) { return program_read ? program_read(address) : 0; }
    void write_data(uint16_t address, uint32_t value)
    {
        if (data_write)
            data_write(address, value);
    }
    void write_external(uint16_t address, uint32_t value)
    {
        if (external_write)
            external_write(address, value);
    }
    uint32_t read_register(uint32_t number);
    void write_register(uint32_t number, uint32_t value);
    bool abandon_if_stalled();

    void set_flags(uint32_t value);
    void set_float_flags(uint32_t value);
    alu_result alu_compute(uint32_t op);
    void alu_write(const alu_result& r);
    static bool alu_is_float(uint32_t op);
    bool condition_holds(uint32_t condition, bool& known);
    void push(uint16_t value);
    uint16_t pop();

    template <typename... Args>
    void report(mb86233_diagnostic kind, bool with_address, const char* format, Args... args);

    std::array<uint64_t, static_cast<std::size_t>(mb86233_diagnostic::count)> diagnostic_counts_{};
};

extern template class mb86233_engine<false>;
extern template class mb86233_engine<true>;

// The interpreter of the Model 1 program-running TGP.
class mb86233_core : public mb86233_engine<false> {};

// The interpreter the Model 2 board drives directly. Its float ALU results cost an extra cycle,
// so a run can use one cycle more than its budget.
class mb86233_native_core : public mb86233_engine<true> {
public:
    // Set by a port handler: the run ends after the current instruction. Cleared by that end and by reset.
    uint8_t& stop = stop_;

    mb86233_native_core() = default;
    mb86233_native_core(const mb86233_native_core&) = delete;
    mb86233_native_core& operator=(const mb86233_native_core&) = delete;

    // Reads MODEL2_TGP_TRACE; unset: returns null and changes nothing. Opens the named file once per
    // process (later calls keep it), then sets the process-wide line budget to lines.
    static std::FILE* open_trace(uint32_t lines);
};
