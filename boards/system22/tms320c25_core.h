// TMS320C25 DSP interpreter: registers, on-chip ROM and RAM blocks, the run loop with repeat, idle,
// interrupts and the on-chip timer. Everything off the chip reaches the owner through callbacks; the
// core knows no board. One thread only: the owner's emulation thread calls every operation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

struct tms320c25_registers {
    uint16_t pc = 0;
    uint16_t prevpc = 0;
    uint16_t pfc = 0;
    uint16_t st0 = 0;
    uint16_t st1 = 0;
    uint32_t acc = 0;
    uint32_t preg = 0;
    uint16_t treg = 0;
    std::array<uint16_t, 8> ar{};
    std::array<uint16_t, 8> stack{};  // entry 7 is the top
    uint8_t ifr = 0;
    uint8_t rptc = 0;
    uint16_t drr = 0, dxr = 0, tim = 0, prd = 0, imr = 0, greg = 0;
};

struct tms320c25_ops;

class tms320c25_core {
public:
    using read_fn = std::function<uint16_t(uint16_t)>;
    using write_fn = std::function<void(uint16_t, uint16_t)>;

    static constexpr std::size_t internal_rom_bytes = 8192;

    tms320c25_core();

    // Exactly 8,192 bytes, big-endian words; does not reset.
    bool load_internal_rom(const uint8_t* data, std::size_t size);
    void set_program_callbacks(read_fn read, write_fn write);
    void set_data_callbacks(read_fn read, write_fn write);
    void set_io_callbacks(read_fn read, write_fn write);

    // Assigned directly by the owner; empty ones follow the pin defaults (BIOZ always branches).
    std::function<uint16_t()> bio;
    std::function<uint16_t()> serial_receive;
    std::function<void(uint16_t)> serial_transmit;
    std::function<void(int)> xf_output;

    void reset();
    // Returns the budget given (not the cycles used), or 0 for a budget below 1 or no ROM.
    int execute(int budget);
    // Lines 0-5 raise the IFR bit of that number; line 7 is the transmitter's frame sync.
    void set_input_line(int line, bool state);

    uint16_t pc() const { return r_.pc; }
    const tms320c25_registers& registers() const { return r_; }
    bool idle() const { return idle_; }
    bool rom_loaded() const { return rom_loaded_; }

    struct op_row {
        uint8_t cycles;
        void (*handler)(tms320c25_core&);
    };

private:
    friend struct tms320c25_ops;

    static const std::array<op_row, 256> main_rows;
    static const std::array<op_row, 256> ce_rows;
    static const std::array<op_row, 8> long_rows;

    uint16_t read_program(uint16_t address)
    {
        if (address < 0x1000)
            return rom_[address];
        if (cnf_ && address >= 0xFF00)
            return b0_[address - 0xFF00];
        return program_read_ ? program_read_(address) : 0xFFFF;
    }
    void write_program(uint16_t address, uint16_t value)
    {
        if (cnf_ && address >= 0xFF00)
            b0_[address - 0xFF00] = value;
        else if (program_write_)
            program_write_(address, value);
    }
    uint16_t read_data(uint16_t address)
    {
        if (address >= 0x300 && address < 0x400)
            return b1_[address - 0x300];
        if (address >= 0x200 && address < 0x300 && !cnf_)
            return b0_[address - 0x200];
        if (address >= 0x60 && address < 0x80)
            return b2_[address - 0x60];
        if (address < 6)
            return read_register(address);
        return data_read_ ? data_read_(address) : 0xFFFF;
    }
    void write_data(uint16_t address, uint16_t value)
    {
        if (address >= 0x300 && address < 0x400)
            b1_[address - 0x300] = value;
        else if (address >= 0x200 && address < 0x300 && !cnf_)
            b0_[address - 0x200] = value;
        else if (address >= 0x60 && address < 0x80)
            b2_[address - 0x60] = value;
        else if (address < 6)
            write_register(address, value);
        else if (data_write_)
            data_write_(address, value);
    }
    uint16_t read_register(uint16_t address) const;
    void write_register(uint16_t address, uint16_t value);

    void set_st0(uint16_t value) { r_.st0 = value | 0x0400; }
    void set_st1(uint16_t value)
    {
        r_.st1 = value | 0x0180;
        cnf_ = (r_.st1 & 0x1000) != 0;
    }
    void push(uint16_t value);
    uint16_t pop();

    void dispatch(uint16_t opcode);
    void run_repeat();
    int take_interrupts();
    int pass_timer(int cycles);
    void illegal_opcode();

    tms320c25_registers r_;
    std::array<uint16_t, 4096> rom_{};
    std::array<uint16_t, 256> b0_{};
    std::array<uint16_t, 256> b1_{};
    std::array<uint16_t, 32> b2_{};
    bool rom_loaded_ = false;
    bool idle_ = false;
    bool cnf_ = false;
    bool waiting_frame_sync_ = false;
    uint8_t repeat_state_ = 1;
    uint8_t prescaler_ = 0;
    uint16_t opcode_ = 0;
    uint16_t last_address_ = 0;
    int remaining_ = 0;
    int step_cycles_ = 0;
    unsigned illegal_messages_ = 0;

    read_fn program_read_, data_read_, io_read_;
    write_fn program_write_, data_write_, io_write_;
};
