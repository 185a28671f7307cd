// TMS320C25 run loop, memory-mapped registers, interrupts and timer; the instructions are in
// tms320c25_ops.cpp.
#include "boards/system22/tms320c25_core.h"

#include <cstdio>
#include <utility>

namespace {
constexpr unsigned illegal_message_limit = 100;
// A step that costs nothing cannot move the budget; this many in a row end the call.
constexpr int zero_cost_step_limit = 1024;
// Indexed by interrupt flag number: flag 3, which the timer raises, jumps to 0x18.
constexpr uint16_t vectors[6] = {2, 4, 6, 0x18, 0x1A, 0x1C};
}  // namespace

tms320c25_core::tms320c25_core() { reset(); }

// Bytes are big-endian: 0x12, 0x34 becomes 0x1234. A null pointer or wrong size leaves an earlier
// ROM in place, and execute does nothing until one load has succeeded.
bool tms320c25_core::load_internal_rom(const uint8_t* data, std::size_t size)
{
    if (data == nullptr || size != internal_rom_bytes)
        return false;
    for (std::size_t i = 0; i < rom_.size(); ++i)
        rom_[i] = static_cast<uint16_t>(data[2 * i] << 8 | data[2 * i + 1]);
    rom_loaded_ = true;
    return true;
}

void tms320c25_core::set_program_callbacks(read_fn read, write_fn write)
{
    program_read_ = std::move(read);
    program_write_ = std::move(write);
}

void tms320c25_core::set_data_callbacks(read_fn read, write_fn write)
{
    data_read_ = std::move(read);
    data_write_ = std::move(write);
}

void tms320c25_core::set_io_callbacks(read_fn read, write_fn write)
{
    io_read_ = std::move(read);
    io_write_ = std::move(write);
}

// Leaves the ROM and the callbacks alone. The ST0 value has bit 0x0200 set, so interrupts stay
// masked until the program enables them.
void tms320c25_core::reset()
{
    r_ = tms320c25_registers{};
    r_.st0 = 0x0600;
    r_.st1 = 0x07F0;
    r_.tim = 0xFFFF;
    r_.prd = 0xFFFF;
    r_.imr = 0xFFC0;
    cnf_ = false;
    idle_ = false;
    waiting_frame_sync_ = false;
    repeat_state_ = 1;
    prescaler_ = 0;
    opcode_ = 0;
    if (xf_output)
        xf_output(1);
}

uint16_t tms320c25_core::read_register(uint16_t address) const
{
    switch (address) {
    case 0: return r_.drr;
    case 1: return r_.dxr;
    case 2: return r_.tim;
    case 3: return r_.prd;
    case 4: return r_.imr;
    default: return r_.greg;
    }
}

void tms320c25_core::write_register(uint16_t address, uint16_t value)
{
    switch (address) {
    case 0: r_.drr = value; break;
    case 1:
        r_.dxr = value;
        if (r_.st1 & 0x0004) {  // TXM: a write starts a transmission
            if (r_.st1 & 0x0020)
                waiting_frame_sync_ = true;
            else
                r_.ifr |= 0x20;
        }
        break;
    case 2: r_.tim = value; break;
    case 3: r_.prd = value; break;
    case 4: r_.imr = value; break;
    default: r_.greg = value; break;
    }
}

// Index 7 is the top of the stack. A push onto a full stack loses the oldest entry, at index 0.
void tms320c25_core::push(uint16_t value)
{
    for (int i = 0; i < 7; ++i)
        r_.stack[i] = r_.stack[i + 1];
    r_.stack[7] = value;
}

// The bottom entry is copied upwards but never cleared, so popping too often keeps returning it.
uint16_t tms320c25_core::pop()
{
    uint16_t value = r_.stack[7];
    for (int i = 7; i > 0; --i)
        r_.stack[i] = r_.stack[i - 1];
    return value;
}

// Raising a line latches its flag; lowering it clears nothing.
void tms320c25_core::set_input_line(int line, bool state)
{
    if (!state)
        return;
    if (line >= 0 && line <= 5) {
        r_.ifr |= static_cast<uint8_t>(1u << line);
    } else if (line == 7 && waiting_frame_sync_) {
        waiting_frame_sync_ = false;
        r_.ifr = 0x20;
    }
}

int tms320c25_core::take_interrupts()
{
    // 0xCE00 is EINT. Holding interrupts off right after it lets the next instruction, typically a
    // return, finish before another handler starts.
    if ((r_.st0 & 0x0200) || opcode_ == 0xCE00)
        return 0;
    uint8_t pending = r_.ifr & static_cast<uint8_t>(r_.imr);
    if (pending == 0)
        return 0;
    // The lowest flag wins: pending 0x28 takes source 3 before source 5.
    int source = 0;
    while (!(pending & (1u << source)))
        ++source;
    if (source >= 6)  // flags 6 and 7 have no source
        return 0;
    push(r_.pc);
    if (source == 4)
        r_.drr = serial_receive ? serial_receive() : 0xFFFF;
    else if (source == 5 && serial_transmit)
        serial_transmit(r_.dxr);
    r_.ifr &= static_cast<uint8_t>(~(1u << source));
    // Masks further interrupts until the program enables them again.
    r_.st0 |= 0x0200;
    idle_ = false;
    r_.pc = vectors[source];
    return 12;
}

// Returns the cycles actually taken: an underflow ends the charge there.
int tms320c25_core::pass_timer(int cycles)
{
    // One timer tick is 4 cycles. With the prescaler at 1, 10 cycles give room 3, then 7 / 4 + 1 =
    // 2 ticks and a prescaler of 3.
    int room = 4 - prescaler_;
    if (cycles < room) {
        prescaler_ = static_cast<uint8_t>(prescaler_ + cycles);
        return cycles;
    }
    int ticks = (cycles - room) / 4 + 1;
    if (ticks <= r_.tim) {
        r_.tim = static_cast<uint16_t>(r_.tim - ticks);
        prescaler_ = static_cast<uint8_t>((cycles - room) % 4);
        return cycles;
    }
    // The underflow is the tick after zero: with TIM 1 and prescaler 0 it comes after 4 + 4 = 8
    // cycles.
    int used = room + 4 * r_.tim;
    r_.ifr |= 0x08;
    r_.tim = r_.prd;
    prescaler_ = 0;
    int cost = take_interrupts();
    // Entering the interrupt also runs the timer. The recursion goes one level deep, since
    // interrupts are now masked and a second underflow costs nothing more.
    return cost ? used + pass_timer(cost) : used;
}

void tms320c25_core::illegal_opcode()
{
    if (illegal_messages_ < illegal_message_limit)
        std::fprintf(stderr, "TMS320C25: PC=%04x illegal opcode=%04x\n", static_cast<unsigned>(r_.prevpc),
                     static_cast<unsigned>(opcode_));
    else if (illegal_messages_ == illegal_message_limit)
        std::fprintf(stderr, "TMS320C25: further illegal-opcode messages suppressed\n");
    // Counting one past the limit makes the suppression notice appear once.
    if (illegal_messages_ <= illegal_message_limit)
        ++illegal_messages_;
}

void tms320c25_core::dispatch(uint16_t opcode)
{
    const op_row* row;
    unsigned high = opcode >> 8;
    // Three tables: 0xCE words go by their low byte, words such as 0xD203 by their low three bits
    // (row 3), the rest by their high byte.
    if (high == 0xCE)
        row = &ce_rows[opcode & 0xFF];
    else if ((opcode & 0xF0F8) == 0xD000)
        row = &long_rows[opcode & 7];
    else
        row = &main_rows[high];
    step_cycles_ += row->cycles;
    row->handler(*this);
}

void tms320c25_core::run_repeat()
{
    r_.prevpc = r_.pc;
    opcode_ = read_program(r_.pc++);
    step_cycles_ += 4;
    // Long immediates fall on the main table's guard rows here.
    const op_row& row = (opcode_ >> 8) == 0xCE ? ce_rows[opcode_ & 0xFF] : main_rows[opcode_ >> 8];
    // The instruction is fetched once and runs RPTC + 1 times at 4 cycles each, plus 4 for the
    // fetch: RPTC 3 adds 20. Handlers see repeat state 2 on the first pass and 0 on later ones.
    int count = r_.rptc + 1;
    for (int i = 0; i < count; ++i) {
        step_cycles_ += 4;
        row.handler(*this);
        repeat_state_ = 0;
    }
    repeat_state_ = 1;
    r_.pfc = r_.pc;
}

// Returns the whole budget even if the last step overshoots it or the loop ends early; 0 means
// nothing ran.
int tms320c25_core::execute(int budget)
{
    if (budget < 1 || !rom_loaded_)
        return 0;
    remaining_ = budget;
    int zero_cost_steps = 0;
    while (remaining_ > 0) {
        if (idle_) {
            if (r_.ifr)
                remaining_ -= take_interrupts();
            // Idle time passes in jumps up to the next underflow, whose interrupt can clear idle_
            // and end this loop.
            while (idle_ && remaining_ > 0)
                remaining_ -= pass_timer(remaining_);
            continue;
        }
        step_cycles_ = 0;
        // Interrupts are taken between instructions, never inside a repeat, and their 12 cycles
        // join the step that follows.
        if (r_.ifr && !(r_.st0 & 0x0200))
            step_cycles_ += take_interrupts();
        r_.prevpc = r_.pc;
        opcode_ = read_program(r_.pc++);
        dispatch(opcode_);
        if (repeat_state_ == 2)
            run_repeat();
        if (step_cycles_ == 0) {
            if (++zero_cost_steps >= zero_cost_step_limit)
                break;
            continue;
        }
        zero_cost_steps = 0;
        // The common case inline: the step ends before the timer runs out.
        const int room = 4 - prescaler_;
        const int ticks = (step_cycles_ - room) / 4 + 1;
        // The first test matters: below room the tick formula is not valid, so pass_timer handles
        // that case as well as the underflow.
        if (step_cycles_ >= room && ticks <= r_.tim) {
            r_.tim = static_cast<uint16_t>(r_.tim - ticks);
            prescaler_ = static_cast<uint8_t>((step_cycles_ - room) % 4);
            remaining_ -= step_cycles_;
        } else {
            remaining_ -= pass_timer(step_cycles_);
        }
    }
    return budget;
}
