/*
 * Interprets a signal processor's instructions in two variants, chosen by the Native parameter,
 * which differ in flags, write order and cycle cost. run sets a cycle budget, execute fetches
 * words, and step hands each to a handler by its top six bits. Handlers compute the ALU result
 * from the old registers, do the reads, and only then commit registers and index updates. That
 * order matters because a read can stall: the handler then returns false with pc moved back, and
 * the next run repeats the whole instruction. New handlers must keep reads and stall checks ahead
 * of lasting changes.
 */
#include "boards/model1/tgp/mb86233_core.h"

#include <bit>
#include <cmath>
#include <cstdlib>

namespace {

// Shared by every native interpreter of the process; interpreters that trace run on one thread.
std::FILE* trace_file = nullptr;
// Lines left to write; open_trace refills it, and at zero tracing stops.
uint32_t trace_budget = 0;

// Bits 5, 7 and 11 are cleared together with zero and negative whenever an ALU result sets the
// flags.
constexpr uint32_t st_alu_cleared = (1u << 5) | (1u << 7) | (1u << 11);

float as_float(uint32_t bits) { return std::bit_cast<float>(bits); }
uint32_t as_bits(float value) { return std::bit_cast<uint32_t>(value); }
// Bit 23 is the sign: 0x800000 becomes 0xFF800000. For positive values the bits above 23 are
// dropped.
uint32_t sign_extend_24(uint32_t value) { return (value & 0x800000) ? (value | 0xFF000000u) : (value & 0xFFFFFFu); }

// Float to int32 by the mode's rounding; NaN gives 0 and values beyond int32 saturate, where the
// host conversion would be undefined.
uint32_t float_to_int(uint32_t bits, uint16_t mode)
{
    float f = as_float(bits);
    if (std::isnan(f))
        return 0;
    // Bits 1 and 2 of the mode choose the rounding; std::round takes halves away from zero, so 2.5
    // gives 3.
    switch ((mode >> 1) & 3) {
    case 0: f = std::round(f); break;
    case 1: f = std::ceil(f); break;
    case 2: f = std::floor(f); break;
    default: f = std::trunc(f); break;
    }
    // 2147483647 has no exact float, so the upper test uses 2^31 itself. The lower bound -2^31 is
    // exact and still converts, hence the strict comparison below.
    if (f >= 2147483648.0f)
        return 0x7FFFFFFF;
    if (f < -2147483648.0f)
        return 0x80000000u;
    return static_cast<uint32_t>(static_cast<int32_t>(f));
}

}  // namespace

template <bool Native>
void mb86233_engine<Native>::reset()
{
    a = b = d = p = 0;
    st = 0xF8000003;
    pc = ppc = 0;
    b0 = x0 = i0 = b1 = x1 = i1 = 0;
    modulo = 0;
    // Must agree with modulo: (8 << 0) - 1 is 7, the same rule write_register applies.
    mask = 7;
    stack = {};
    mode = 1;
    // For the repeat and loop counters 1 is the idle value: execute then moves on, and the loop
    // counters no longer count down.
    repeat = 1;
    loop0 = loop1 = 1;
    shift = 0;
    reg8 = 0;
    reg52 = 1;
    reg60 = 0;
    cond_ext = cond11 = cond12 = cond18 = 0;
    stall = 0;
    icount = 0;
    stop_ = 0;
}

template <bool Native>
int32_t mb86233_engine<Native>::run(int32_t cycles)
{
    if (cycles <= 0)
        return 0;
    // The result can exceed the request, because a Native float operation takes a second cycle and
    // may push icount below zero. After a stall or a stop icount is 0, so the whole slice counts
    // as used.
    icount = cycles;
    execute();
    return cycles - icount;
}

template <bool Native>
template <typename... Args>
void mb86233_engine<Native>::report(mb86233_diagnostic kind, bool with_address, const char* format, Args... args)
{
    // Counting goes on after printing stops, so the totals stay exact while a program stuck on one
    // bad opcode cannot flood stderr.
    uint64_t& count = diagnostic_counts_[static_cast<std::size_t>(kind)];
    if (++count > diagnostic_print_limit)
        return;
    char text[128];
    std::snprintf(text, sizeof text, format, args...);
    if (Native && with_address)
        std::fprintf(stderr, "%s (%x)\n", text, ppc);
    else
        std::fprintf(stderr, "%s\n", text);
}

// Called before the instruction runs, so a line shows the registers it starts with. An instruction
// retried after a stall is traced again.
template <bool Native>
void mb86233_engine<Native>::trace_line()
{
    if (trace_budget == 0 || !trace_file)
        return;
    --trace_budget;
    std::fprintf(trace_file, "%04X: a=%08x b=%08x d=%08x p=%012llx st=%08x\n", ppc, a, b, d,
                 static_cast<unsigned long long>(p), st);
    // Flushing with the last line makes the trace complete on disk while the program is still
    // running.
    if (trace_budget == 0)
        std::fflush(trace_file);
}

template <bool Native>
void mb86233_engine<Native>::execute()
{
    while (icount > 0) {
        // ppc keeps the address of the current instruction for stalls, repeats and messages, while
        // pc already points to the next one, which calls push as their return address.
        ppc = pc;
        if constexpr (Native)
            trace_line();
        const uint32_t word = read_program(pc);
        pc = static_cast<uint16_t>(pc + 1);
        bool repeat_step = true;
        if (!step(word, repeat_step))
            return;
        // With repeat at 3 the instruction runs three times: two passes count down to 1 and step
        // back, and the third moves on. The instruction that sets the count clears repeat_step so
        // that it does not repeat itself. A stall returned earlier and uses up no pass.
        if (repeat_step && repeat != 1) {
            --repeat;
            pc = ppc;
        }
        if constexpr (Native) {
            // A stop request takes effect after the current instruction is complete, so the next
            // run carries on cleanly behind it.
            if (stop_) {
                stop_ = 0;
                icount = 0;
                return;
            }
        }
        --icount;
    }
}

// Turns a pending stall into a retry: pc goes back to this instruction and the rest of the slice
// is given up. Call it after a read and before changing registers, or the retry applies those
// changes twice.
template <bool Native>
bool mb86233_engine<Native>::abandon_if_stalled()
{
    if (!stall)
        return false;
    pc = ppc;
    stall = 0;
    icount = 0;
    return true;
}

template <bool Native>
uint16_t mb86233_engine<Native>::address(uint32_t field, int unit) const
{
    const uint16_t index = unit ? x1 : x0;
    const uint16_t base = unit ? b1 : b0;
    // Bits 7 and 8 select the form: a direct 7-bit address, a displacement plus index and base, or
    // an index form chosen by bits 5 and 6. The masked forms make circular buffers: index 0x13
    // with mask 7 and base 0x100 gives 0x103. Sums wrap at 16 bits.
    switch ((field >> 7) & 3) {
    case 0: return static_cast<uint16_t>(field & 0x7F);
    case 1:
    case 2: return static_cast<uint16_t>((field & 0x7F) + index + base);
    default:
        switch ((field >> 5) & 3) {
        case 0: return static_cast<uint16_t>(index + base);
        case 1: return index;
        case 2: return static_cast<uint16_t>((index & mask) + base);
        default: return static_cast<uint16_t>(index & mask);
        }
    }
}

template <bool Native>
void mb86233_engine<Native>::post_modify(uint32_t field, int unit)
{
    uint16_t& index = unit ? x1 : x0;
    // Form 2 adds the unit's increment register; form 3 adds the signed low five bits, so 0x1F
    // steps back by one and 0x10 by sixteen. The index itself is not wrapped; masking happens in
    // address.
    switch ((field >> 7) & 3) {
    case 2: index = static_cast<uint16_t>(index + (unit ? i1 : i0)); break;
    case 3: index = static_cast<uint16_t>(index + ((field & 0x10) ? static_cast<int>(field & 0x1F) - 32 : static_cast<int>(field & 0x1F))); break;
    default: break;
    }
}

template <bool Native>
void mb86233_engine<Native>::set_flags(uint32_t value)
{
    st &= ~(st_zero | st_negative | st_alu_cleared);
    if (value == 0)
        st |= st_zero;
    else if (value >> 31)
        st |= st_negative;
}

template <bool Native>
void mb86233_engine<Native>::set_float_flags(uint32_t value)
{
    if constexpr (Native) {
        st &= ~(st_zero | st_negative | st_alu_cleared);
        // Ignoring the sign bit makes negative zero count as zero here, while the other variant
        // flags 0x80000000 as negative.
        if ((value & 0x7FFFFFFF) == 0)
            st |= st_zero;
        else if (value >> 31)
            st |= st_negative;
    } else {
        set_flags(value);
    }
}

template <bool Native>
uint32_t mb86233_engine<Native>::read_register(uint32_t number)
{
    number &= 0x3F;
    switch (number) {
    case 0: return b0;
    case 1: return b1;
    case 2: return x0;
    case 3: return x1;
    case 12: return loop0;
    case 13: return loop1;
    case 16: return a;
    case 19: return b;
    case 25: return d;
    case 28: return p;
    case 17: return (a >> 23) & 0xFF;
    case 20: return (b >> 23) & 0xFF;
    case 26: return (d >> 23) & 0xFF;
    case 29: return (p >> 23) & 0xFF;
    case 18: case 21: case 27: case 30: {
        const uint32_t r = number == 18 ? a : number == 21 ? b : number == 27 ? d : p;
        // Returns sign and mantissa as a sign-extended 24-bit number: -1.0, 0xBF800000, reads as
        // 0xFF800000. set_mantissa in write_register reverses this by taking bit 23 as the sign.
        return (r >> 31) ? (r | 0x7F800000u) : (r & 0x807FFFFFu);
    }
    case 31: return shift;
    case 52: return reg52;
    default:
        // Registers 32 to 47 go to the callback as 0 to 15 and read as 0 without one. Callers test
        // for a stall after reading a register, as they do for memory.
        if (number >= 32 && number <= 47)
            return rf_read ? rf_read(static_cast<uint16_t>(number & 0x1F)) : 0;
        report(mb86233_diagnostic::read_reg, true, "unimplemented read_reg(%02x)", number);
        return 0;
    }
}

template <bool Native>
void mb86233_engine<Native>::write_register(uint32_t number, uint32_t value)
{
    number &= 0x3F;
    // The part writes leave the other bits of the float alone, so exponent and mantissa can be
    // loaded in either order.
    const auto set_exponent = [&](uint32_t& r) { r = (r & ~0x7F800000u) | ((value & 0xFF) << 23); };
    const auto set_mantissa = [&](uint32_t& r) {
        r = (r & 0x7F800000u) | (value & 0x7FFFFF) | (((value >> 23) & 1) << 31);
    };
    switch (number) {
    case 0: b0 = static_cast<uint16_t>(value); break;
    case 1: b1 = static_cast<uint16_t>(value); break;
    case 2: x0 = static_cast<uint16_t>(value); break;
    case 3: x1 = static_cast<uint16_t>(value); break;
    case 5: i0 = static_cast<uint16_t>(value); break;
    case 6: i1 = static_cast<uint16_t>(value); break;
    case 8: reg8 = static_cast<uint16_t>(value); break;
    case 10:
        modulo = static_cast<uint8_t>(value & 7);
        // The mask covers a power of two of at least 8 words: modulo 2 gives 31.
        mask = static_cast<uint16_t>((8 << modulo) - 1);
        break;
    case 12:
        loop0 = static_cast<uint8_t>(value);
        // A count of 1 means no further pass, so the done flag has to be set at once; the branch
        // sets it only when a countdown reaches 1.
        st = loop0 == 1 ? (st | st_loop0_done) : (st & ~st_loop0_done);
        break;
    case 13:
        loop1 = static_cast<uint8_t>(value);
        st = loop1 == 1 ? (st | st_loop1_done) : (st & ~st_loop1_done);
        break;
    case 15: break;
    case 16: a = value; break;
    case 19: b = value; break;
    case 28: p = value; break;
    case 25: d = value; break;
    case 17: set_exponent(a); break;
    case 20: set_exponent(b); break;
    case 26: set_exponent(d); break;
    case 29: set_exponent(p); break;
    case 18: set_mantissa(a); break;
    case 21: set_mantissa(b); break;
    case 27: set_mantissa(d); break;
    case 30: set_mantissa(p); break;
    case 31: shift = static_cast<uint8_t>(value); break;
    case 52: reg52 = static_cast<uint8_t>(value); break;
    case 60: reg60 = static_cast<uint16_t>(value); break;
    default:
        if (number >= 32 && number <= 47) {
            if (rf_write)
                rf_write(static_cast<uint16_t>(number & 0x1F), value);
        } else {
            report(mb86233_diagnostic::write_reg, true, "unimplemented write_reg(%02x, %08x)", number, value);
        }
        return;
    }
    if constexpr (!Native) {
        // Here loading d, whole or in part, sets the flags as an ALU result would; the Native
        // variant leaves them alone.
        if (number >= 25 && number <= 27)
            set_flags(d);
    }
}

// Decides more than the flag rule: for Native it also adds a cycle, delays the write in a move and
// suppresses the result in step_special.
template <bool Native>
bool mb86233_engine<Native>::alu_is_float(uint32_t op)
{
    return (op >= 5 && op <= 13) || op == 16 || op == 17 || op == 19 || op == 20;
}

template <bool Native>
typename mb86233_engine<Native>::alu_result mb86233_engine<Native>::alu_compute(uint32_t op)
{
    // Starts from the current d and p, so an operation that sets only one of them carries the
    // other through unchanged. Nothing is stored until alu_write, which lets loads in the same
    // instruction replace a and b freely.
    alu_result r{static_cast<uint8_t>(op), d, p};
    const float fa = as_float(a), fb = as_float(b), fd = as_float(d), fp = as_float(p);
    switch (op) {
    case 0: break;
    case 1: r.d = d & a; break;
    case 2: r.d = d | a; break;
    case 3: r.d = d ^ a; break;
    case 4: r.d = ~d; break;
    case 5: r.d = as_bits(fd - fa); break;
    case 6: r.d = as_bits(fd + fa); break;
    case 7: r.d = as_bits(fd - fa); break;
    case 8: r.p = as_bits(fb * fa); break;
    // Sums use the old p while the new product replaces it, which chains multiply-accumulate
    // steps: p 5, d 10, a 2 and b 3 give d 15 and p 6.
    case 9: r.d = as_bits(fp + fd); r.p = as_bits(fb * fa); break;
    case 10: r.d = as_bits(fd - fp); r.p = as_bits(fb * fa); break;
    case 11: r.d = d & 0x7FFFFFFF; break;
    case 12: r.d = as_bits(fp + fd); break;
    case 13: r.d = p; r.p = as_bits(fb * fa); break;
    case 14: r.d = as_bits(static_cast<float>(static_cast<int32_t>(d))); break;
    case 15: r.d = float_to_int(d, mode); break;
    case 16: r.d = as_bits(fd / fa); break;
    // Zero is kept as it is, so negating it does not produce negative zero.
    case 17: r.d = d == 0 ? 0 : d ^ 0x80000000u; break;
    case 19: r.d = as_bits(fb + fa); break;
    case 20: r.d = as_bits(fb - fa); break;
    // Masking the count to 0..31 keeps the host shift defined; a count of 32 shifts by nothing.
    case 22: r.d = d >> (shift & 31); break;
    case 24: r.d = static_cast<uint32_t>(static_cast<int32_t>(d) >> (shift & 31)); break;
    case 23:
    case 25: r.d = d << (shift & 31); break;
    case 26: r.d = a + d; break;
    case 27: r.d = d - a; break;
    default: report(mb86233_diagnostic::alu_pre, false, "unhandled alu pre %02x", op); break;
    }
    return r;
}

template <bool Native>
void mb86233_engine<Native>::alu_write(const alu_result& r)
{
    switch (r.op) {
    case 0: return;
    // A comparison: the difference sets the flags and d keeps its value.
    case 5: set_float_flags(r.d); break;
    // A lone multiply leaves both d and the flags as they were.
    case 8: p = r.p; break;
    case 9:
    case 10:
    case 13:
        d = r.d;
        p = r.p;
        set_float_flags(d);
        break;
    case 18: case 21: case 28: case 29: case 30: case 31:
        if constexpr (!Native)
            report(mb86233_diagnostic::alu_post, false, "unhandled alu post %02x", r.op);
        return;
    default:
        d = r.d;
        if (alu_is_float(r.op))
            set_float_flags(d);
        else
            set_flags(d);
        break;
    }
    if constexpr (Native) {
        if (alu_is_float(r.op))
            --icount;
    }
}

template <bool Native>
bool mb86233_engine<Native>::step(uint32_t word, bool& repeat_step)
{
    switch (word >> 26) {
    case 0x00: return step_alu_loads(word);
    case 0x07: return step_alu_move(word);
    case 0x0D:
    case 0x0E:
    case 0x0F: return step_special(word, repeat_step);
    case 0x2F:
    case 0x3F: return step_branch(word);
    default:
        if ((word >> 26) >= 0x10 && (word >> 26) <= 0x1F) {
            // These sixteen opcodes share their low bits with the register number, so all 64
            // numbers can be encoded: 0x4C000005 loads 5 into register 12.
            write_register((word >> 24) & 0x3F, sign_extend_24(word & 0xFFFFFF));
            return true;
        }
        // Unknown opcodes are reported and passed over, still costing a cycle.
        report(mb86233_diagnostic::opcode_type, true, "unimplemented opcode type %02x", word >> 26);
        return true;
    }
}

template <bool Native>
bool mb86233_engine<Native>::step_alu_loads(uint32_t word)
{
    const alu_result alu = alu_compute((word >> 21) & 0x1F);
    const uint32_t sub = (word >> 18) & 7;
    const uint32_t fy = (word >> 9) & 0x1FF;
    const uint32_t fx = word & 0x1FF;
    uint32_t new_a = 0, new_b = 0;
    switch (sub) {
    case 0:
    case 1:
        new_a = read_data(address(fx, unit_x));
        // Checked between the reads so that a stalled first read does not trigger the second. If
        // the second one stalls, the retry performs both again.
        if (abandon_if_stalled())
            return false;
        new_b = read_external(address(fy, unit_y));
        break;
    case 3:
        new_a = read_data(address(fx, unit_x));
        if (abandon_if_stalled())
            return false;
        new_b = read_data(static_cast<uint16_t>(address(fy, unit_y) + 0x200));
        break;
    case 4:
        new_a = read_data(static_cast<uint16_t>(address(fx, unit_x) + 0x200));
        if (abandon_if_stalled())
            return false;
        new_b = read_data(address(fy, unit_y));
        break;
    default:
        // Without a usable load form the ALU half still takes effect, while a, b and the index
        // registers stay unchanged.
        report(mb86233_diagnostic::lab_subop, false, "unhandled lab subop %x\n%x", sub, ppc);
        alu_write(alu);
        return true;
    }
    if (abandon_if_stalled())
        return false;
    // Both reads have succeeded by now, so index steps, loads and the ALU result are committed
    // together.
    post_modify(fx, unit_x);
    post_modify(fy, unit_y);
    a = new_a;
    b = new_b;
    alu_write(alu);
    return true;
}

template <bool Native>
bool mb86233_engine<Native>::step_alu_move(uint32_t word)
{
    const uint32_t op = (word >> 21) & 0x1F;
    const alu_result alu = alu_compute(op);
    // The native interpreter writes integer results before the move's destination.
    const bool early = Native && !alu_is_float(op);
    const uint32_t sub = (word >> 18) & 7;
    const uint32_t fy = (word >> 9) & 0x1FF;
    const uint32_t fx = word & 0x1FF;
    // Run only once the source has been read, and before the destination is written. A load into
    // the index register that addressed it therefore keeps the loaded value, instead of being
    // stepped afterwards.
    const auto finish_source = [&](uint32_t field, int unit) {
        post_modify(field, unit);
        if (early)
            alu_write(alu);
    };
    uint32_t value = 0;
    switch (sub) {
    case 0:
    case 1:
        value = read_data(address(fx, unit_x));
        if (abandon_if_stalled())
            return false;
        finish_source(fx, unit_x);
        write_external(address(fy, unit_y), value);
        post_modify(fy, unit_y);
        break;
    case 2:
        value = read_external(address(fx, unit_x));
        if (abandon_if_stalled())
            return false;
        finish_source(fx, unit_x);
        write_data(address(fy, unit_y), value);
        post_modify(fy, unit_y);
        break;
    case 3:
    case 4:
    case 5:
        if (sub == 5) {
            value = read_program(address(fx, unit_x));
        } else {
            // Subop 4 reads from the bank at 0x200 and subop 3 writes to it, so data moves between
            // the two banks in either direction.
            value = read_data(static_cast<uint16_t>(address(fx, unit_x) + (sub == 4 ? 0x200 : 0)));
            if (abandon_if_stalled())
                return false;
        }
        finish_source(fx, unit_x);
        write_data(static_cast<uint16_t>(address(fy, unit_y) + (sub == 3 ? 0x200 : 0)), value);
        post_modify(fy, unit_y);
        break;
    case 6:
        report(mb86233_diagnostic::ld_mov_subop, true, Native ? "unhandled ld/mov subop %x" : "unhandler ld/mov subop %x", 6u);
        if (early)
            alu_write(alu);
        break;
    default: {
        const uint32_t kind = (word >> 15) & 7;
        const uint32_t r = (word >> 9) & 0x3F;
        switch (kind) {
        case 0:
        case 1:
            value = read_register(r);
            if (abandon_if_stalled())
                return false;
            if (early)
                alu_write(alu);
            // Register moves have one address field, fx, and apply it to unit_y, unlike the memory
            // moves, where fx belongs to unit_x.
            if (kind == 0)
                write_data(address(fx, unit_y), value);
            else
                write_external(address(fx, unit_y), value);
            post_modify(fx, unit_y);
            break;
        case 2:
        case 3:
        case 4:
            value = kind == 4 ? read_external(address(fx, unit_y))
                              : read_data(static_cast<uint16_t>(address(fx, unit_y) + (kind == 2 ? 0x200 : 0)));
            if (abandon_if_stalled())
                return false;
            finish_source(fx, unit_y);
            write_register(r, value);
            break;
        case 5:
            value = read_program(address(fx, unit_x));
            finish_source(fx, unit_x);
            write_register(r, value);
            break;
        case 6:
            // The value is taken before any ALU write, so copying d passes on its old contents
            // even when the same instruction changes it.
            value = read_register(word & 0x3F);
            if (abandon_if_stalled())
                return false;
            if (early)
                alu_write(alu);
            write_register(r, value);
            break;
        default:
            report(mb86233_diagnostic::ld_mov_subop_7, true,
                   Native ? "unhandled ld/mov subop 7/%x" : "unhandler ld/mov subop 7/%x", 7u);
            if (early)
                alu_write(alu);
            break;
        }
        break;
    }
    }
    if (!early)
        alu_write(alu);
    return true;
}

template <bool Native>
bool mb86233_engine<Native>::step_special(uint32_t word, bool& repeat_step)
{
    switch (word >> 26) {
    case 0x0D:
        // The low 16 bits replace the whole mode; float_to_int picks its rounding from them.
        if (((word >> 17) & 7) == 5)
            mode = static_cast<uint16_t>(word);
        else
            report(mb86233_diagnostic::opcode_0d, true, "unimplemented opcode 0d/%x", (word >> 17) & 7);
        return true;
    case 0x0E: {
        const uint32_t imm = word & 0xFFFFFF;
        switch ((word >> 24) & 3) {
        // p keeps its top eight bits, whereas a, b and d are filled from the immediate's sign.
        case 0: p = (p & 0xFF000000u) | imm; break;
        case 1: a = sign_extend_24(imm); break;
        case 2: b = sign_extend_24(imm); break;
        default:
            d = sign_extend_24(imm);
            if constexpr (!Native) {
                // Only zero and negative change here; the other status bits that an ALU result
                // clears stay as they are.
                st &= ~(st_zero | st_negative);
                if (imm & 0x800000)
                    st |= st_negative;
                if (imm == 0)
                    st |= st_zero;
            }
            break;
        }
        return true;
    }
    default: break;
    }
    // These fields sit one bit lower than in the load and move formats, which take the operation
    // from bit 21 and the subop from bit 18.
    const uint32_t op = (word >> 20) & 0x1F;
    const alu_result alu = alu_compute(op);
    const uint32_t sub = (word >> 17) & 7;
    const auto write_result = [&] {
        // The native interpreter computes a float operation here but keeps no result.
        if (!(Native && alu_is_float(op)))
            alu_write(alu);
    };
    switch (sub) {
    // The ALU worked on the values from before the clearing, and its result is stored afterwards.
    // An integer add with a 3, d 4 and bit 2 set leaves d 7 and a 0; clearing d as well makes no
    // difference to the sum.
    case 0:
        if (word & 4)
            a = 0;
        if (word & 8)
            b = 0;
        if (word & 0x10)
            d = 0;
        write_result();
        break;
    case 1:
    case 3: write_result(); break;
    case 2:
        // The count comes from a register or the low byte and applies to the next instruction. No
        // ALU result is stored in this form.
        if (word & 0x8000) {
            const uint32_t value = read_register(word & 0x3F);
            if (abandon_if_stalled())
                return false;
            repeat = static_cast<uint8_t>(value);
        } else {
            repeat = static_cast<uint8_t>(word);
        }
        repeat_step = false;
        break;
    default:
        report(mb86233_diagnostic::opcode_0f, true, "unimplemented opcode 0f/%x", sub);
        write_result();
        break;
    }
    return true;
}

template <bool Native>
bool mb86233_engine<Native>::condition_holds(uint32_t condition, bool& known)
{
    known = true;
    switch (condition) {
    case 0: return st & st_zero;
    case 1: return !(st & st_negative);
    case 2: return st & (st_zero | st_negative);
    case 10: return cond_ext != 0;
    case 11: return cond11 != 0;
    case 12: return cond12 != 0;
    case 18: return cond18 != 0;
    // Holds while passes remain, so a branch on condition 16 or 17 keeps looping until its counter
    // has reached 1.
    case 16: return !(st & st_loop0_done);
    case 17: return !(st & st_loop1_done);
    case 22: return true;
    default:
        known = false;
        report(mb86233_diagnostic::condition, true, "unimplemented condition %x", condition);
        return false;
    }
}

// The stack is four deep: a fifth nested call silently drops the oldest return address.
template <bool Native>
void mb86233_engine<Native>::push(uint16_t value)
{
    stack[3] = stack[2];
    stack[2] = stack[1];
    stack[1] = stack[0];
    stack[0] = value;
}

template <bool Native>
uint16_t mb86233_engine<Native>::pop()
{
    const uint16_t value = stack[0];
    // The bottom entry is not cleared, so popping past four levels keeps returning the oldest
    // address.
    stack[0] = stack[1];
    stack[1] = stack[2];
    stack[2] = stack[3];
    return value;
}

template <bool Native>
bool mb86233_engine<Native>::step_branch(uint32_t word)
{
    // Bit 30 is what separates the two branch opcodes: 0x2F acts when the condition holds, 0x3F
    // when it does not.
    const bool when_holds = !(word & (1u << 30));
    const uint32_t condition = (word >> 20) & 0x1F;
    const uint32_t subtype = (word >> 17) & 7;
    bool known = true;
    const bool holds = condition_holds(condition, known);
    if (condition == 22 && !when_holds)
        return true;
    // An unknown condition counts as false, so only the inverted form is taken.
    const bool taken = known ? (holds == when_holds) : !when_holds;
    if (taken) {
        const auto indirect_target = [&](uint16_t& target) {
            if (word & 0x4000) {
                target = static_cast<uint16_t>(read_register(word & 0x3F));
            } else {
                target = static_cast<uint16_t>(read_data(address(word & 0x1FF, unit_x)));
                // Unlike the other handlers, this steps the index before the common stall check,
                // so it needs its own test or a retry would step twice.
                if (!stall)
                    post_modify(word & 0x1FF, unit_x);
            }
            return !abandon_if_stalled();
        };
        uint16_t target = 0;
        switch (subtype) {
        case 0: pc = static_cast<uint16_t>(word); break;
        case 1:
            if (!indirect_target(target))
                return false;
            pc = target;
            break;
        case 2:
            push(pc);
            pc = static_cast<uint16_t>(word);
            break;
        case 3:
            // The target is read before the push; otherwise a stalled call would push its return
            // address again on the retry.
            if (!indirect_target(target))
                return false;
            push(pc);
            pc = target;
            break;
        case 5: pc = pop(); break;
        // Not a jump but a conditional load: memory goes to a register and pc moves on as usual.
        case 6: {
            const uint32_t value = read_data(address(word & 0x1FF, unit_x));
            if (abandon_if_stalled())
                return false;
            post_modify(word & 0x1FF, unit_x);
            write_register((word >> 9) & 0x3F, value);
            break;
        }
        default: report(mb86233_diagnostic::branch_subtype, true, "unimplemented branch subtype %x", subtype); break;
        }
    }
    // The counter goes down whether or not the branch was taken, and after the test. With loop0 at
    // 3 the branch is taken at 3 and at 2, then falls through at 1, so the body runs three times.
    // A starting count of 0 wraps to 255 and gives 256 passes.
    if ((condition == 16 || condition == 17) && subtype <= 1) {
        uint8_t& counter = condition == 16 ? loop0 : loop1;
        if (counter != 1) {
            if (--counter == 1)
                st |= condition == 16 ? st_loop0_done : st_loop1_done;
        }
    }
    return true;
}

// The member templates are defined here, so both variants are instantiated here for other sources
// to link against.
template class mb86233_engine<false>;
template class mb86233_engine<true>;

std::FILE* mb86233_native_core::open_trace(uint32_t lines)
{
    const char* path = std::getenv("MODEL2_TGP_TRACE");
    if (!path)
        return nullptr;
    // The first successful call creates the file, and later calls share it and only reset the
    // budget. The returned handle is the one trace_line writes to, so a caller must not close it
    // while tracing can still go on.
    if (!trace_file) {
        trace_file = std::fopen(path, "w");
        if (!trace_file)
            return nullptr;
    }
    trace_budget = lines;
    return trace_file;
}
