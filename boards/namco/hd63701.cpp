/*
 * Runs an HD63701 one step at a time: hd63701_step takes a due interrupt, idles while waiting, or
 * fetches an opcode, executes it and then advances the timer by the opcode's cycles. execute
 * splits the opcode map by rows, and the shared arithmetic functions set the flags. Operand, stack
 * and opcode accesses go through hd63701_read8 and hd63701_write8, which keep 0x0008-0x000C for
 * the timer and hand other addresses to the core's callbacks. Those callbacks must be in place
 * before hd63701_reset, which reads the start address through them.
 */
#include "boards/namco/hd63701.h"

namespace {

using core_t = hd63701_core;
constexpr uint8_t H = core_t::flag_h, I = core_t::flag_i, N = core_t::flag_n, Z = core_t::flag_z,
                  V = core_t::flag_v, C = core_t::flag_c;

// Cycles per opcode, charged before the instruction runs (undefined opcodes included).
constexpr uint8_t cycle_table[256] = {
    4, 1, 4, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,   // 0x00
    1, 1, 4, 4, 4, 4, 1, 1, 2, 2, 4, 1, 4, 4, 4, 4,   // 0x10
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,   // 0x20
    1, 1, 3, 3, 1, 1, 4, 4, 4, 5, 1, 10, 5, 7, 9, 12, // 0x30
    1, 4, 4, 1, 1, 4, 1, 1, 1, 1, 1, 4, 1, 1, 4, 1,   // 0x40
    1, 4, 4, 1, 1, 4, 1, 1, 1, 1, 1, 4, 1, 1, 4, 1,   // 0x50
    6, 7, 7, 6, 6, 7, 6, 6, 6, 6, 6, 5, 6, 4, 3, 5,   // 0x60
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 4, 6, 4, 3, 5,   // 0x70
    2, 2, 2, 3, 2, 2, 2, 4, 2, 2, 2, 2, 3, 5, 3, 4,   // 0x80
    3, 3, 3, 4, 3, 3, 3, 3, 3, 3, 3, 3, 4, 5, 4, 4,   // 0x90
    4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5,   // 0xA0
    4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 5, 6, 5, 5,   // 0xB0
    2, 2, 2, 3, 2, 2, 2, 4, 2, 2, 2, 2, 3, 4, 3, 4,   // 0xC0
    3, 3, 3, 4, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4,   // 0xD0
    4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5,   // 0xE0
    4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5,   // 0xF0
};

// The five timer registers: status, counter high and low, compare high and low.
bool is_timer(uint16_t address) { return address >= 0x0008 && address <= 0x000C; }

// Taking a bool matters: callers pass masked values such as value & 0x8000, which would become 0
// if narrowed to a byte.
inline void set_flag(core_t* c, uint8_t flag, bool on) { c->cc = on ? (c->cc | flag) : (c->cc & ~flag); }

inline void set_nz8(core_t* c, uint8_t value)
{
    set_flag(c, N, value & 0x80);
    set_flag(c, Z, value == 0);
}

inline void set_nz16(core_t* c, uint16_t value)
{
    set_flag(c, N, value & 0x8000);
    set_flag(c, Z, value == 0);
}

// Loads, stores and logic: N and Z from the value, V cleared, C kept.
inline uint8_t logic8(core_t* c, uint8_t value)
{
    set_nz8(c, value);
    set_flag(c, V, false);
    return value;
}

inline uint16_t logic16(core_t* c, uint16_t value)
{
    set_nz16(c, value);
    set_flag(c, V, false);
    return value;
}

// A is the high byte of D and B the low one, so changing either register changes D.
inline uint16_t d_of(const core_t* c) { return static_cast<uint16_t>(c->a << 8 | c->b); }

inline void set_d(core_t* c, uint16_t value)
{
    c->a = static_cast<uint8_t>(value >> 8);
    c->b = static_cast<uint8_t>(value);
}

inline uint8_t fetch8(core_t* c)
{
    const uint8_t value = hd63701_read8(c, c->pc);
    c->pc = static_cast<uint16_t>(c->pc + 1);
    return value;
}

inline uint16_t fetch16(core_t* c)
{
    // The high byte is read in a statement of its own because C++ does not fix the order in which
    // the two sides of | are evaluated, and each fetch moves pc.
    const uint8_t high = fetch8(c);
    return static_cast<uint16_t>(high << 8 | fetch8(c));
}

inline void write16(core_t* c, uint16_t address, uint16_t value)
{
    // High byte first. A 16-bit store to the counter at 0x0009 depends on this: the high half is
    // latched, then the low half loads both.
    hd63701_write8(c, address, static_cast<uint8_t>(value >> 8));
    hd63701_write8(c, static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value));
}

inline void push8(core_t* c, uint8_t value)
{
    // S points at the next free byte, so a push stores first and then moves down, and pull8 moves
    // up before it reads.
    hd63701_write8(c, c->s, value);
    c->s = static_cast<uint16_t>(c->s - 1);
}

inline uint8_t pull8(core_t* c)
{
    c->s = static_cast<uint16_t>(c->s + 1);
    return hd63701_read8(c, c->s);
}

inline void push16(core_t* c, uint16_t value)
{
    // The low byte goes first so that the word lies high byte first in memory. With S = 0x00FF,
    // pushing 0x1234 puts 0x34 at 0x00FF and 0x12 at 0x00FE, leaving S = 0x00FD.
    push8(c, static_cast<uint8_t>(value));
    push8(c, static_cast<uint8_t>(value >> 8));
}

inline uint16_t pull16(core_t* c)
{
    const uint8_t high = pull8(c);
    return static_cast<uint16_t>(high << 8 | pull8(c));
}

void push_state(core_t* c)
{
    push16(c, c->pc);
    push16(c, c->x);
    push8(c, c->a);
    push8(c, c->b);
    push8(c, c->cc);
}

// The effective address of a memory operand; operand bytes are fetched here, before any data access.
enum class mode { immediate, direct, indexed, extended };

inline uint16_t address_of(core_t* c, mode m)
{
    switch (m) {
    case mode::direct:
        return fetch8(c);
    case mode::indexed:
        // The offset byte is unsigned, 0 to 255, and the sum wraps at 64K.
        return static_cast<uint16_t>(c->x + fetch8(c));
    // Extended only: operand8 and operand16 fetch immediates themselves, and the stores with an
    // immediate mode are undefined opcodes that halt first.
    default:
        return fetch16(c);
    }
}

inline uint8_t operand8(core_t* c, mode m)
{
    if (m == mode::immediate)
        return fetch8(c);
    return hd63701_read8(c, address_of(c, m));
}

inline uint16_t operand16(core_t* c, mode m)
{
    if (m == mode::immediate)
        return fetch16(c);
    return hd63701_read16(c, address_of(c, m));
}

// Flags of a 16-bit add or subtract, by the 8-bit rules taken at bit 15; H is left alone.
uint16_t add16(core_t* c, uint16_t left, uint16_t right)
{
    const uint32_t sum = static_cast<uint32_t>(left) + right;
    const uint16_t r = static_cast<uint16_t>(sum);
    set_flag(c, C, sum > 0xFFFF);
    // Overflow means that operands of equal sign gave a result of the other sign: 0x7FFF + 1 =
    // 0x8000 sets V and N but not C.
    set_flag(c, V, (~(left ^ right) & (left ^ r)) & 0x8000);
    set_nz16(c, r);
    return r;
}

// Also serves as the compare for CPX, which drops the result and passes carry_too as false.
uint16_t sub16_flags(core_t* c, uint16_t left, uint16_t right, bool carry_too)
{
    // The subtraction wraps in 32 bits, so bit 16 is set exactly when right is larger than left: 0
    // - 1 gives 0xFFFFFFFF.
    const uint32_t difference = static_cast<uint32_t>(left) - right;
    const uint16_t r = static_cast<uint16_t>(difference);
    if (carry_too)
        set_flag(c, C, difference & 0x10000);
    set_flag(c, V, ((left ^ right) & (left ^ r)) & 0x8000);
    set_nz16(c, r);
    return r;
}

bool condition(const core_t* c, uint8_t opcode)
{
    // Made into bools first, since N and V are different bits of cc and the signed tests compare
    // them with each other.
    const bool n = c->cc & N, z = c->cc & Z, v = c->cc & V, carry = c->cc & C;
    // Each odd digit is the opposite of the even one before it. The last four are signed
    // comparisons: after 0x80 - 0x01, N is clear and V is set, so n != v reports -128 as less than
    // 1.
    switch (opcode & 0x0F) {
    case 0x0: return true;
    case 0x1: return false;
    case 0x2: return !carry && !z;
    case 0x3: return carry || z;
    case 0x4: return !carry;
    case 0x5: return carry;
    case 0x6: return !z;
    case 0x7: return z;
    case 0x8: return !v;
    case 0x9: return v;
    case 0xA: return !n;
    case 0xB: return n;
    case 0xC: return n == v;
    case 0xD: return n != v;
    case 0xE: return !z && n == v;
    default: return z || n != v;
    }
}

// The single-operand operations 0x40-0x7F by low digit; the result (TST and the digits without an
// operation give m back).
uint8_t unary(core_t* c, uint8_t low, uint8_t m)
{
    uint8_t r = m;
    switch (low) {
    case 0x0:  // NEG
        r = static_cast<uint8_t>(0 - m);
        set_nz8(c, r);
        // 0x80 is its own negative in eight bits, the one value that overflows; C is set for
        // everything but 0, as in 0 - m.
        set_flag(c, V, r == 0x80);
        set_flag(c, C, r != 0);
        break;
    case 0x3:  // COM
        r = static_cast<uint8_t>(~m);
        set_nz8(c, r);
        set_flag(c, V, false);
        set_flag(c, C, true);
        break;
    case 0x4:  // LSR
        r = static_cast<uint8_t>(m >> 1);
        // In the shifts and rotates V is the new N xor the new C. N is always 0 here, which leaves
        // V equal to C.
        set_flag(c, C, m & 1);
        set_flag(c, N, false);
        set_flag(c, Z, r == 0);
        set_flag(c, V, m & 1);
        break;
    case 0x6:  // ROR
        // The old carry enters at the top, so it has to be read before the next line replaces it
        // with bit 0. With C set, 0x02 becomes 0x81 and C is cleared.
        r = static_cast<uint8_t>((c->cc & C ? 0x80 : 0) | m >> 1);
        set_flag(c, C, m & 1);
        set_nz8(c, r);
        set_flag(c, V, bool(r & 0x80) != bool(m & 1));
        break;
    case 0x7:  // ASR
        r = static_cast<uint8_t>((m & 0x80) | m >> 1);
        set_flag(c, C, m & 1);
        set_nz8(c, r);
        set_flag(c, V, bool(r & 0x80) != bool(m & 1));
        break;
    case 0x8:  // ASL
        r = static_cast<uint8_t>(m << 1);
        set_flag(c, C, m & 0x80);
        set_nz8(c, r);
        set_flag(c, V, bool(r & 0x80) != bool(m & 0x80));
        break;
    case 0x9:  // ROL
        r = static_cast<uint8_t>(m << 1 | (c->cc & C ? 1 : 0));
        set_flag(c, C, m & 0x80);
        set_nz8(c, r);
        set_flag(c, V, bool(r & 0x80) != bool(m & 0x80));
        break;
    case 0xA:  // DEC
        // C is left alone, as in INC, so a loop counter can change in the middle of a multi-byte
        // addition.
        r = static_cast<uint8_t>(m - 1);
        set_nz8(c, r);
        set_flag(c, V, r == 0x7F);
        break;
    case 0xC:  // INC
        r = static_cast<uint8_t>(m + 1);
        set_nz8(c, r);
        set_flag(c, V, r == 0x80);
        break;
    case 0xD:  // TST
        set_nz8(c, m);
        set_flag(c, V, false);
        set_flag(c, C, false);
        break;
    case 0xF:  // CLR
        r = 0;
        c->cc = static_cast<uint8_t>((c->cc & ~(N | V | C)) | Z);
        break;
    }
    return r;
}

void halt(core_t* c, uint8_t opcode)
{
    // Stops the core for good until a reset. pc steps back onto the opcode, so halt_pc shows where
    // it lies, and opcode 0x00 is reported as 0x100 because a halt code of 0 means still running.
    c->halted = 1;
    c->pc = static_cast<uint16_t>(c->pc - 1);
    c->halt_pc = c->pc;
    c->halt_code = opcode ? opcode : 0x100;
}

void advance_timer(core_t* c, uint32_t elapsed)
{
    // Cycles until the counter meets ocr, modulo 65,536. With frc 0x0FFE and ocr 0x1000 it is 2,
    // so a four-cycle instruction passes the match, sets OCF and leaves frc at 0x1002. A distance
    // of 0 is a match already reached and does not count again.
    const uint16_t distance = static_cast<uint16_t>(c->ocr - c->frc);
    if (distance != 0 && elapsed >= distance) {
        c->tcsr |= core_t::tcsr_ocf;
        c->tcsr_unread |= core_t::tcsr_ocf;
    }
    // frc is widened to 32 bits in the sum, so the wrap shows: 0xFFFE + 4 is 0x10002, which sets
    // TOF and leaves 2.
    if (c->frc + elapsed > 0xFFFF) {
        c->tcsr |= core_t::tcsr_tof;
        c->tcsr_unread |= core_t::tcsr_tof;
    }
    c->frc = static_cast<uint16_t>(c->frc + elapsed);
}

// Rows 0x80-0xFF: register and mode from the high digit, operation from the low one.
void two_operand(core_t* c, uint8_t opcode)
{
    const uint8_t low = opcode & 0x0F;
    const bool on_b = opcode >= 0xC0;
    // The order of the mode enumerators is the opcode encoding: 0x96 has bits 4-5 equal to 1,
    // giving direct, and 0xC6 has 0, giving immediate. Reordering the enum would break the
    // decoding.
    const mode m = static_cast<mode>((opcode >> 4) & 3);
    uint8_t& r = on_b ? c->b : c->a;
    switch (low) {
    case 0x0: r = hd63701_sub8(c, r, operand8(c, m)); break;
    case 0x1: hd63701_sub8(c, r, operand8(c, m)); break;
    case 0x2: r = hd63701_sbc8(c, r, operand8(c, m)); break;
    case 0x3: {
        const uint16_t value = operand16(c, m);
        // The upper rows add to D and the lower rows subtract from it, so on_b does not select a
        // register here.
        set_d(c, on_b ? add16(c, d_of(c), value) : sub16_flags(c, d_of(c), value, true));
        break;
    }
    case 0x4: r = logic8(c, r & operand8(c, m)); break;
    case 0x5: logic8(c, r & operand8(c, m)); break;
    case 0x6: r = logic8(c, operand8(c, m)); break;
    case 0x7: {
        const uint16_t address = address_of(c, m);
        hd63701_write8(c, address, logic8(c, r));
        break;
    }
    case 0x8: r = logic8(c, r ^ operand8(c, m)); break;
    case 0x9: r = hd63701_adc8(c, r, operand8(c, m)); break;
    case 0xA: r = logic8(c, r | operand8(c, m)); break;
    case 0xB: r = hd63701_add8(c, r, operand8(c, m)); break;
    case 0xC:
        if (on_b)
            set_d(c, logic16(c, operand16(c, m)));
        else
            sub16_flags(c, c->x, operand16(c, m), false);  // CPX keeps C
        break;
    case 0xD:
        if (on_b) {
            const uint16_t address = address_of(c, m);
            write16(c, address, logic16(c, d_of(c)));
        } else {
            // BSR and JSR: the target first, then the return address is pushed.
            uint16_t target;
            if (m == mode::immediate) {
                // The offset counts from the byte after the instruction, which is also the return
                // address: a BSR at 0x1000 with offset 0xFE has pc at 0x1002 and calls 0x1000.
                const auto offset = static_cast<int8_t>(fetch8(c));
                target = static_cast<uint16_t>(c->pc + offset);
            } else {
                target = address_of(c, m);
            }
            push16(c, c->pc);
            c->pc = target;
        }
        break;
    case 0xE: {
        const uint16_t value = logic16(c, operand16(c, m));
        (on_b ? c->x : c->s) = value;
        break;
    }
    default: {  // 0xF: STS, STX
        const uint16_t address = address_of(c, m);
        write16(c, address, logic16(c, on_b ? c->x : c->s));
        break;
    }
    }
}

// Opcodes on which the core halts. The last row holds the stores with an immediate operand, which
// would have no address to write to.
bool undefined(uint8_t opcode)
{
    switch (opcode) {
    case 0x00: case 0x02: case 0x03: case 0x14: case 0x15: case 0x1C: case 0x1D: case 0x1E: case 0x1F:
    case 0x41: case 0x42: case 0x45: case 0x4B: case 0x4E:
    case 0x51: case 0x52: case 0x55: case 0x5B: case 0x5E:
    case 0x87: case 0x8F: case 0xC7: case 0xCD: case 0xCF:
        return true;
    default:
        return false;
    }
}

void execute(core_t* c, uint8_t opcode)
{
    if (undefined(opcode)) {
        halt(c, opcode);
        return;
    }
    if (opcode >= 0x80) {
        two_operand(c, opcode);
        return;
    }
    if (opcode >= 0x40) {
        const uint8_t low = opcode & 0x0F;
        if (opcode < 0x60) {  // on A or B
            uint8_t& r = opcode < 0x50 ? c->a : c->b;
            const uint8_t result = unary(c, low, r);
            // TST gives its operand back, so there is nothing to store; the memory form below
            // likewise skips the bus write.
            if (low != 0xD)
                r = result;
            return;
        }
        const mode m = opcode < 0x70 ? mode::indexed : mode::extended;
        if (low == 0x1 || low == 0x2 || low == 0x5 || low == 0xB) {
            // AIM, OIM, EIM, TIM: the immediate first, then an index offset or a direct address.
            const uint8_t immediate = fetch8(c);
            // In the 0x70 row these four take a one-byte direct address, although the other
            // operations of that row use a 16-bit extended one.
            const uint16_t address = m == mode::indexed ? address_of(c, mode::indexed) : address_of(c, mode::direct);
            const uint8_t value = hd63701_read8(c, address);
            const uint8_t r = low == 0x1 ? (value & immediate) : low == 0x2 ? (value | immediate)
                              : low == 0x5 ? (value ^ immediate) : (value & immediate);
            logic8(c, r);
            // TIM is AIM without the store: it only sets the flags.
            if (low != 0xB)
                hd63701_write8(c, address, r);
            return;
        }
        const uint16_t address = address_of(c, m);
        if (low == 0xE) {  // JMP
            c->pc = address;
            return;
        }
        // The 0 passed in stands for the value not read, so a register with read side effects is
        // left undisturbed.
        if (low == 0xF) {  // CLR writes without reading
            hd63701_write8(c, address, unary(c, low, 0));
            return;
        }
        const uint8_t result = unary(c, low, hd63701_read8(c, address));
        if (low != 0xD)
            hd63701_write8(c, address, result);
        return;
    }
    if (opcode >= 0x20 && opcode < 0x30) {
        // The offset is fetched even if the branch is not taken, so pc gets past it. Bytes 0x20
        // 0xFE at 0x1000 branch from 0x1002 back to 0x1000.
        const auto offset = static_cast<int8_t>(fetch8(c));
        if (condition(c, opcode))
            c->pc = static_cast<uint16_t>(c->pc + offset);
        return;
    }
    switch (opcode) {
    case 0x01: break;
    case 0x04: {  // LSRD
        const uint16_t d = d_of(c);
        set_d(c, static_cast<uint16_t>(d >> 1));
        set_flag(c, C, d & 1);
        set_flag(c, N, false);
        set_flag(c, Z, (d >> 1) == 0);
        set_flag(c, V, d & 1);
        break;
    }
    case 0x05: {  // ASLD: V is left as it was
        const uint16_t d = d_of(c);
        const auto r = static_cast<uint16_t>(d << 1);
        set_d(c, r);
        set_flag(c, C, d & 0x8000);
        set_nz16(c, r);
        break;
    }
    // The two top bits of cc have no flag and are forced to 1.
    case 0x06: c->cc = static_cast<uint8_t>(c->a | 0xC0); break;
    case 0x07: c->a = c->cc; break;
    // INX and DEX change Z alone, so a loop can test X without disturbing a carry.
    case 0x08:
        c->x = static_cast<uint16_t>(c->x + 1);
        set_flag(c, Z, c->x == 0);
        break;
    case 0x09:
        c->x = static_cast<uint16_t>(c->x - 1);
        set_flag(c, Z, c->x == 0);
        break;
    case 0x0A: set_flag(c, V, false); break;
    case 0x0B: set_flag(c, V, true); break;
    case 0x0C: set_flag(c, C, false); break;
    case 0x0D: set_flag(c, C, true); break;
    case 0x0E: set_flag(c, I, false); break;
    case 0x0F: set_flag(c, I, true); break;
    case 0x10: c->a = hd63701_sub8(c, c->a, c->b); break;
    case 0x11: hd63701_sub8(c, c->a, c->b); break;
    case 0x12:
    case 0x13:
        // S + 1 is the last byte pushed. It is added to X unsigned, with S and the flags
        // unchanged.
        c->x = static_cast<uint16_t>(c->x + hd63701_read8(c, static_cast<uint16_t>(c->s + 1)));
        break;
    case 0x16: c->b = logic8(c, c->a); break;
    case 0x17: c->a = logic8(c, c->b); break;
    case 0x18: {
        const uint16_t d = d_of(c);
        set_d(c, c->x);
        c->x = d;
        break;
    }
    // Turns a binary sum of two BCD bytes back into BCD. 0x19 + 0x28 leaves 0x41 with H set, so
    // 0x06 is added and A becomes 0x47.
    case 0x19: {  // DAA
        const uint8_t a = c->a, high = a & 0xF0, low = a & 0x0F;
        uint8_t correction = (low > 9 || (c->cc & H)) ? 0x06 : 0x00;
        const bool high_fix = high > 0x90 || (c->cc & C) || (high > 0x80 && low > 9);
        if (high_fix)
            correction = static_cast<uint8_t>(correction | 0x60);
        c->a = hd63701_add8(c, a, correction);
        // The addition's own carry is replaced because it can miss one from before: 0x90 + 0x90
        // leaves 0x20 with C set, 0x20 + 0x60 = 0x80 carries nothing, yet the answer is 180.
        set_flag(c, C, high_fix);
        break;
    }
    case 0x1A: c->waiting = 1; break;
    case 0x1B: c->a = hd63701_add8(c, c->a, c->b); break;
    // X gets the address of the last byte pushed, one above S; 0x35 undoes this by subtracting 1.
    case 0x30: c->x = static_cast<uint16_t>(c->s + 1); break;
    case 0x31: c->s = static_cast<uint16_t>(c->s + 1); break;
    case 0x32: c->a = pull8(c); break;
    case 0x33: c->b = pull8(c); break;
    case 0x34: c->s = static_cast<uint16_t>(c->s - 1); break;
    case 0x35: c->s = static_cast<uint16_t>(c->x - 1); break;
    case 0x36: push8(c, c->a); break;
    case 0x37: push8(c, c->b); break;
    case 0x38: c->x = pull16(c); break;
    case 0x39: c->pc = pull16(c); break;
    case 0x3A: c->x = static_cast<uint16_t>(c->x + c->b); break;
    // RTI pulls in the reverse order of push_state; the restored cc brings back the interrupt mask
    // from before the entry.
    case 0x3B:
        c->cc = pull8(c);
        c->b = pull8(c);
        c->a = pull8(c);
        c->x = pull16(c);
        c->pc = pull16(c);
        break;
    case 0x3C: push16(c, c->x); break;
    case 0x3D: {  // MUL: Z from the product too; N, V and H stay
        set_d(c, static_cast<uint16_t>(c->a * c->b));
        // B is already the low half of the product, so C is its bit 7 and a following
        // add-with-carry to A rounds the high half: 0x10 x 0x18 = 0x0180 sets C, and A goes from 1
        // to 2.
        set_flag(c, C, c->b & 0x80);
        set_flag(c, Z, d_of(c) == 0);
        break;
    }
    case 0x3E: c->waiting = 1; break;  // WAI: the entry pushes, not this
    case 0x3F:
        push_state(c);
        // Set after the push, so that the saved copy keeps the caller's mask.
        set_flag(c, I, true);
        c->pc = hd63701_read16(c, 0xFFFA);
        break;
    }
}

}  // namespace

uint8_t hd63701_read8(hd63701_core* c, uint16_t address)
{
    if (!is_timer(address))
        return c->read(c, address);
    switch (address) {
    case 0x0008: {
        const uint8_t value = c->tcsr;
        // Reading the status marks the raised flags as seen. That is the first half of clearing
        // one; the second is a counter read at 0x0009 for TOF or a compare write for OCF. A flag
        // raised in between is unread again and survives.
        c->tcsr_unread = 0;
        return value;
    }
    case 0x0009:
        if (!(c->tcsr_unread & hd63701_core::tcsr_tof))
            c->tcsr = static_cast<uint8_t>(c->tcsr & ~hd63701_core::tcsr_tof);
        // A 16-bit read from 0x0009 gets two matching halves, since the counter moves only after
        // the instruction has finished.
        return static_cast<uint8_t>(c->frc >> 8);
    case 0x000A:
        return static_cast<uint8_t>(c->frc);
    case 0x000B:
        return static_cast<uint8_t>(c->ocr >> 8);
    default:
        return static_cast<uint8_t>(c->ocr);
    }
}

void hd63701_write8(hd63701_core* c, uint16_t address, uint8_t value)
{
    if (is_timer(address))
        hd63701_write_timer(c, address, value);
    else
        c->write(c, address, value);
}

uint16_t hd63701_read16(hd63701_core* c, uint16_t address)
{
    // High byte first, in its own statement: reads can have side effects, so their order must be
    // fixed.
    const uint8_t high = hd63701_read8(c, address);
    return static_cast<uint16_t>(high << 8 | hd63701_read8(c, static_cast<uint16_t>(address + 1)));
}

void hd63701_write_timer(hd63701_core* c, uint16_t address, uint8_t value)
{
    const auto clear_ocf = [c] {
        if (!(c->tcsr_unread & hd63701_core::tcsr_ocf))
            c->tcsr = static_cast<uint8_t>(c->tcsr & ~hd63701_core::tcsr_ocf);
    };
    switch (address) {
    case 0x0008:
        // The top three bits are status flags that a write cannot change; the low five are taken
        // from the value.
        c->tcsr = static_cast<uint8_t>((c->tcsr & 0xE0) | (value & 0x1F));
        c->tcsr_unread &= c->tcsr;
        break;
    case 0x0009:
        // Writing the high half presets the counter to 0xFFF8 and keeps the value; only a write to
        // 0x000A loads the full word. Storing 0x1234 at 0x0009 passes through 0xFFF8 and ends at
        // 0x1234.
        c->counter_latch = value;
        c->frc = 0xFFF8;
        break;
    case 0x000A:
        c->frc = static_cast<uint16_t>(c->counter_latch << 8 | value);
        break;
    case 0x000B:
        // Either half clears OCF, provided the status was read since the flag was raised. The
        // other half of ocr keeps its value, so between two byte writes the compare point is a mix
        // of old and new.
        clear_ocf();
        c->ocr = static_cast<uint16_t>(value << 8 | (c->ocr & 0x00FF));
        break;
    case 0x000C:
        clear_ocf();
        c->ocr = static_cast<uint16_t>((c->ocr & 0xFF00) | value);
        break;
    }
}

// Saves the registers, masks further interrupts and jumps through the vector. Clearing waiting is
// what ends SLP and WAI; the pushed pc already points past them, so RTI carries on with the next
// instruction.
void hd63701_take_interrupt(hd63701_core* c, uint16_t vector)
{
    push_state(c);
    c->cc |= I;
    c->pc = hd63701_read16(c, vector);
    c->waiting = 0;
}

uint8_t hd63701_add8(hd63701_core* c, uint8_t left, uint8_t right)
{
    const unsigned sum = left + right;
    const auto r = static_cast<uint8_t>(sum);
    set_flag(c, C, sum > 0xFF);
    // H is the carry from bit 3 into bit 4, which DAA needs. 0x7F + 0x01 = 0x80 sets H, V and N
    // and leaves C clear.
    set_flag(c, H, (left ^ right ^ r) & 0x10);
    set_flag(c, V, (~(left ^ right) & (left ^ r)) & 0x80);
    set_nz8(c, r);
    return r;
}

uint8_t hd63701_adc8(hd63701_core* c, uint8_t left, uint8_t right)
{
    // The incoming carry is read before the flags are rewritten. 0xFF + 0 + 1 gives 0 with C and Z
    // set.
    const unsigned sum = left + right + ((c->cc & C) ? 1u : 0u);
    const auto r = static_cast<uint8_t>(sum);
    set_flag(c, C, sum > 0xFF);
    set_flag(c, H, (left ^ right ^ r) & 0x10);
    set_flag(c, V, (~(left ^ right) & (left ^ r)) & 0x80);
    set_nz8(c, r);
    return r;
}

uint8_t hd63701_sub8(hd63701_core* c, uint8_t left, uint8_t right)
{
    const unsigned difference = static_cast<unsigned>(left) - right;
    const auto r = static_cast<uint8_t>(difference);
    // Bit 8 of the wrapped difference is the borrow: 0x10 - 0x20 gives 0xF0 with C set. H is not
    // touched.
    set_flag(c, C, difference & 0x100);
    set_flag(c, V, ((left ^ right) & (left ^ r)) & 0x80);
    set_nz8(c, r);
    return r;
}

uint8_t hd63701_sbc8(hd63701_core* c, uint8_t left, uint8_t right)
{
    // C is a borrow from the lower byte: 0 - 0 - 1 gives 0xFF and sets C again. Z describes this
    // byte alone, not the whole multi-byte number.
    const unsigned difference = static_cast<unsigned>(left) - right - ((c->cc & C) ? 1u : 0u);
    const auto r = static_cast<uint8_t>(difference);
    set_flag(c, C, difference & 0x100);
    set_flag(c, V, ((left ^ right) & (left ^ r)) & 0x80);
    set_nz8(c, r);
    return r;
}

void hd63701_reset(hd63701_core* c)
{
    c->halt_pc = 0;
    // The two fixed top bits and I: interrupts stay masked until the program clears I, which gives
    // it time to set up its stack.
    c->cc = 0xD0;
    c->a = c->b = 0;
    c->irq_pending = c->waiting = c->halted = c->irq_inhibit = 0;
    c->frc = 0;
    // With the counter at 0, the first compare match comes after 65,535 timer cycles.
    c->ocr = 0xFFFF;
    c->halt_code = 0;
    c->x = c->s = 0;
    c->cycles = 0;
    c->tcsr = c->tcsr_unread = c->counter_latch = 0;
    // The start address is read last, once the core that the callback receives is in its reset
    // state.
    const uint8_t high = c->read(c, 0xFFFE);
    c->pc = static_cast<uint16_t>(high << 8 | c->read(c, 0xFFFF));
}

uint32_t hd63701_step(hd63701_core* c)
{
    // Once halted, each further step reports the same code without running anything.
    if (c->halted)
        return c->halt_code;
    // Interrupts are looked at only between instructions, and the first match wins: compare,
    // overflow, then the external request. A timer source needs both its flag and its enable bit.
    if (!c->irq_inhibit && !(c->cc & I)) {
        uint16_t vector = 0;
        if ((c->tcsr & (hd63701_core::tcsr_ocf | hd63701_core::tcsr_eoci)) ==
            (hd63701_core::tcsr_ocf | hd63701_core::tcsr_eoci)) {
            vector = 0xFFF4;
        } else if ((c->tcsr & (hd63701_core::tcsr_tof | hd63701_core::tcsr_etoi)) ==
                   (hd63701_core::tcsr_tof | hd63701_core::tcsr_etoi)) {
            vector = 0xFFF2;
        } else if (c->irq_pending) {
            // The external request is used up when taken, and stays pending while masked. Timer
            // flags are not cleared here: a handler that leaves its flag set is entered again
            // after RTI.
            c->irq_pending = 0;
            vector = 0xFFF8;
        }
        // 0 stands for no interrupt, which works because no vector lies at address 0.
        if (vector) {
            hd63701_take_interrupt(c, vector);
            c->cycles += 12;  // not counted by the timer
            return 0;
        }
    }
    // The timer has to run on while the core waits, or a compare or overflow could never wake it.
    // The flag raised here is acted on in the next step.
    if (c->waiting) {
        advance_timer(c, 4);
        c->cycles += 4;
        return 0;
    }
    const uint8_t opcode = fetch8(c);
    const uint8_t cost = cycle_table[opcode];
    c->cycles += cost;
    execute(c, opcode);
    // Runs after execute, so the instruction sees the counter as it was at its start, and the
    // cycles then count from any counter or compare value it wrote. A halting opcode is charged
    // too.
    advance_timer(c, cost);
    return c->halt_code;
}
