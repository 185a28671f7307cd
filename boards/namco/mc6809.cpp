// The MC6809 instruction set, one switch case per opcode with its cycle cost written in. A case charges its
// fixed cost (total less the opcode fetch that the step has charged) before its first operand byte, so a
// callback sees the instruction's cost already counted; indexed extras, stacked bytes and a taken long
// branch's extra cycle are charged as they arise. A few counts are this board's own and differ from the
// published ones on purpose: JMP, STD direct and extended, TFR, CWAI, and CMPD, CMPY, LDY, STY extended.
#include "boards/namco/mc6809.h"

namespace {

// Carries a fault's code from deep inside an instruction back to mc6809_step.
struct step_fault {
    // The number that mc6809_step returns to its caller. Only mc6809_step catches this type, so
    // mc6809_indexed_address and the two prefix functions let it escape when they are called from
    // anywhere else.
    int code;
};

// Never returns. Nothing is rolled back: pc stays past the bytes already fetched, charged cycles
// and changed registers stay, and instruction_pc still names the first byte of the faulting
// instruction.
[[noreturn]] void stop(mc6809_state* s, mc6809_fault_code code)
{
    const int value = static_cast<int>(code);
    // The callback is optional. It runs before the throw unwinds anything, so it sees the
    // registers exactly as they were at the point of the fault.
    if (s->fault)
        s->fault(s, value);
    throw step_fault{value};
}

inline void charge(mc6809_state* s, uint32_t n) { s->cycles += n; }

// The last argument tells the callback what kind of read this is: 0 for data, stack and vector
// reads, 1 for bytes of the instruction stream, which go through fetch8.
inline uint8_t read8(mc6809_state* s, uint16_t address) { return s->read_byte(s, address, 0); }
inline void write8(mc6809_state* s, uint16_t address, uint8_t value) { s->write_byte(s, address, value); }

inline uint16_t read16(mc6809_state* s, uint16_t address)
{
    // Reading the high byte in its own statement fixes the order of the two callbacks, which the
    // operands of `|` would leave open. The second address wraps from 0xFFFF to 0x0000.
    const uint8_t high = read8(s, address);
    return static_cast<uint16_t>(high << 8 | read8(s, static_cast<uint16_t>(address + 1)));
}

inline void write16(mc6809_state* s, uint16_t address, uint16_t value)
{
    write8(s, address, static_cast<uint8_t>(value >> 8));
    write8(s, static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value));
}

// pc has already moved on when the callback runs. Whatever needs pc as the base of an offset or as
// a return address must therefore read it after the last operand byte is fetched.
inline uint8_t fetch8(mc6809_state* s) { return s->read_byte(s, s->pc++, 1); }

inline uint16_t fetch16(mc6809_state* s)
{
    const uint8_t high = fetch8(s);
    return static_cast<uint16_t>(high << 8 | fetch8(s));
}

// dp supplies the high byte: with dp 0x20 and operand 0x45 the address is 0x2045.
inline uint16_t direct(mc6809_state* s) { return static_cast<uint16_t>(s->dp << 8 | fetch8(s)); }

// A and B have no storage of their own; they are the high and low halves of d, so each setter has
// to keep the other half.
inline uint8_t reg_a(const mc6809_state* s) { return static_cast<uint8_t>(s->d >> 8); }
inline uint8_t reg_b(const mc6809_state* s) { return static_cast<uint8_t>(s->d); }
inline void set_a(mc6809_state* s, uint8_t v) { s->d = static_cast<uint16_t>((s->d & 0x00FF) | v << 8); }
inline void set_b(mc6809_state* s, uint8_t v) { s->d = static_cast<uint16_t>((s->d & 0xFF00) | v); }

inline void push8(mc6809_state* s, uint16_t& sp, uint8_t value)
{
    // The pointer drops before the write, so it rests on the last byte pushed. Taking `sp` by
    // reference lets the same code serve both S and U.
    --sp;
    write8(s, sp, value);
}

inline void push16(mc6809_state* s, uint16_t& sp, uint16_t value)
{
    // Low byte first, so that the high byte ends at the lower address, as read16 expects. With sp
    // 0x2000, pushing 0x1234 puts 0x34 at 0x1FFF and 0x12 at 0x1FFE, and sp ends at 0x1FFE.
    push8(s, sp, static_cast<uint8_t>(value));
    push8(s, sp, static_cast<uint8_t>(value >> 8));
}

inline uint8_t pull8(mc6809_state* s, uint16_t& sp)
{
    // The mirror of push8: read at the pointer, then raise it. The pointer has not moved yet when
    // the read callback runs.
    const uint8_t value = read8(s, sp);
    ++sp;
    return value;
}

inline uint16_t pull16(mc6809_state* s, uint16_t& sp)
{
    const uint8_t high = pull8(s, sp);
    return static_cast<uint16_t>(high << 8 | pull8(s, sp));
}

// Each flag must be exactly 0 or 1. The arithmetic adds s->c as a carry, ROR shifts it into bit 7
// and mc6809_pack_cc shifts the flags without masking them, so a value such as 2 would spill into
// neighbouring bits.
void unpack_cc(mc6809_state* s, uint8_t cc)
{
    s->e = cc >> 7 & 1;
    s->f = cc >> 6 & 1;
    s->h = cc >> 5 & 1;
    s->i = cc >> 4 & 1;
    s->n = cc >> 3 & 1;
    s->z = cc >> 2 & 1;
    s->v = cc >> 1 & 1;
    s->c = cc & 1;
}

// The frame of SWI, CWAI, IRQ and NMI: it reads upward as CC A B DP X Y U PC.
void push_entire_state(mc6809_state* s)
{
    // Twelve bytes, and S itself is not among them. A caller sets E first, because CC goes on the
    // stack here and RTI later reads E from it to learn how much to pull.
    push16(s, s->s, s->pc);
    push16(s, s->s, s->u);
    push16(s, s->s, s->y);
    push16(s, s->s, s->x);
    push8(s, s->s, s->dp);
    push8(s, s->s, reg_b(s));
    push8(s, s->s, reg_a(s));
    // CC goes last, to the lowest address, because RTI must pull it before anything else.
    push8(s, s->s, mc6809_pack_cc(s));
}

inline void set_nz8(mc6809_state* s, uint8_t r)
{
    s->n = r >> 7;
    s->z = r == 0;
}

inline void set_nz16(mc6809_state* s, uint16_t r)
{
    s->n = r >> 15;
    s->z = r == 0;
}

inline uint8_t add8(mc6809_state* s, uint8_t a, uint8_t m, unsigned carry)
{
    const unsigned r = a + m + carry;
    // Each bit of a ^ m ^ r is the carry that came into that position. Bit 4 is thus the half
    // carry, and V is set when the carry into bit 7 differs from the carry out. For 0x7F + 0x01 =
    // 0x80, `carries` is 0xFE, so H = 1, C = 0 and V = 1.
    const unsigned carries = a ^ m ^ r;
    s->c = r >> 8 & 1;
    s->h = carries >> 4 & 1;
    s->v = (carries >> 7 & 1) ^ s->c;
    set_nz8(s, static_cast<uint8_t>(r));
    return static_cast<uint8_t>(r);
}

inline uint8_t sub8(mc6809_state* s, uint8_t a, uint8_t m, unsigned borrow)
{
    // A negative difference wraps in unsigned arithmetic and sets bit 8, which makes that bit the
    // borrow. 0x00 - 0x01 gives C = 1, V = 0; 0x80 - 0x01 = 0x7F gives C = 0, V = 1. H is left
    // alone.
    const unsigned r = a - m - borrow;
    s->c = r >> 8 & 1;
    s->v = ((a ^ m ^ r) >> 7 & 1) ^ s->c;
    set_nz8(s, static_cast<uint8_t>(r));
    return static_cast<uint8_t>(r);
}

inline uint16_t add16(mc6809_state* s, uint16_t a, uint16_t m)
{
    // The sum is formed in 32 bits so that the carry survives in bit 16. 0xFFFF + 0x0001 = 0x10000
    // gives C = 1, Z = 1 and V = 0, as a carry both enters and leaves bit 15. H is not touched,
    // unlike in add8.
    const uint32_t r = static_cast<uint32_t>(a) + m;
    s->c = r >> 16 & 1;
    s->v = ((a ^ m ^ r) >> 15 & 1) ^ s->c;
    set_nz16(s, static_cast<uint16_t>(r));
    return static_cast<uint16_t>(r);
}

inline uint16_t sub16(mc6809_state* s, uint16_t a, uint16_t m)
{
    // The 16-bit compares call this and drop the result, so it must not write to a register
    // itself. 0x1000 - 0x2000 wraps to 0xFFFFF000: bit 16 gives C = 1, N = 1 and V = 0.
    const uint32_t r = static_cast<uint32_t>(a) - m;
    s->c = r >> 16 & 1;
    s->v = ((a ^ m ^ r) >> 15 & 1) ^ s->c;
    set_nz16(s, static_cast<uint16_t>(r));
    return static_cast<uint16_t>(r);
}

// The flag rule shared by loads, stores and logical operations: N and Z from the value, V cleared,
// C and H left as they were.
inline uint8_t logic8(mc6809_state* s, uint8_t r)
{
    set_nz8(s, r);
    s->v = 0;
    return r;
}

// `value` is complete before `reg` is written, so a load through its own auto-modified index ends
// with the loaded word: LDX ,X++ first steps X by 2, then replaces it with the word read.
inline void load16(mc6809_state* s, uint16_t& reg, uint16_t value)
{
    reg = value;
    set_nz16(s, value);
    s->v = 0;
}

inline void store16(mc6809_state* s, uint16_t address, uint16_t value)
{
    // The flags are settled before the bus sees the write, so a write callback that inspects the
    // state finds the new ones. store8 keeps the same order, because its logic8 argument is
    // evaluated before write8 runs.
    set_nz16(s, value);
    s->v = 0;
    write16(s, address, value);
}

inline void store8(mc6809_state* s, uint16_t address, uint8_t value) { write8(s, address, logic8(s, value)); }

// The read-modify-write column of rows 0x00 and 0x40-0x70, chosen by the opcode's low nibble.
uint8_t unary(mc6809_state* s, unsigned op, uint8_t m)
{
    uint8_t r = 0;
    switch (op & 0x0F) {
    case 0x0:  // NEG
        // Negation is 0 - m, which gives C = 0 only for m = 0 and V = 1 only for m = 0x80, whose
        // negative does not fit. sub8 has already set N and Z, hence the early return.
        return sub8(s, 0, m, 0);
    case 0x3:  // COM
        s->v = 0;
        s->c = 1;
        r = static_cast<uint8_t>(~m);
        break;
    case 0x4:  // LSR
        // The bit shifted out goes to C. Bit 7 of the result is 0, so N ends clear; V keeps its
        // old value.
        s->c = m & 1;
        r = m >> 1;
        break;
    case 0x6:  // ROR
        // The old carry enters bit 7, so it has to be used before the next line replaces it with
        // the bit shifted out.
        r = static_cast<uint8_t>(s->c << 7 | m >> 1);
        s->c = m & 1;
        break;
    case 0x7:  // ASR
        s->c = m & 1;
        // Bit 7 is copied back to keep the sign: 0x81 becomes 0xC0 with C = 1.
        r = static_cast<uint8_t>((m & 0x80) | m >> 1);
        break;
    case 0x8:  // ASL
        s->c = m >> 7;
        // V tells that the sign changed, which happens when bits 7 and 6 of the operand differ:
        // 0x40 becomes 0x80 with V = 1, while 0xC0 becomes 0x80 with V = 0.
        s->v = (m >> 7 ^ m >> 6) & 1;
        r = static_cast<uint8_t>(m << 1);
        break;
    case 0x9:  // ROL
        // As in ROR, the old carry is consumed (here into bit 0) before C takes the bit shifted
        // out.
        r = static_cast<uint8_t>(m << 1 | s->c);
        s->c = m >> 7;
        s->v = (m >> 7 ^ m >> 6) & 1;
        break;
    case 0xA:  // DEC
        // 0x80 to 0x7F is the one decrement that overflows. C is deliberately not written by DEC
        // or INC, so a loop can count with them between the steps of a multi-byte addition.
        s->v = m == 0x80;
        r = static_cast<uint8_t>(m - 1);
        break;
    case 0xC:  // INC
        s->v = m == 0x7F;
        r = static_cast<uint8_t>(m + 1);
        break;
    case 0xD:  // TST
        s->v = 0;
        r = m;
        break;
    default:  // 0xF CLR
        // The opcode lists in mc6809_step let through only the low nibbles named here and 0xF. A
        // new caller must filter the same way, since a nibble such as 0x1 would act as CLR.
        s->c = 0;
        s->v = 0;
        r = 0;
        break;
    }
    set_nz8(s, r);
    return r;
}

// The accumulator columns of rows 0x80-0xF0 (not the stores), A for rows 0x80-0xB0 and B for 0xC0-0xF0.
void accumulate(mc6809_state* s, unsigned op, uint8_t m)
{
    // Bit 6 separates the two halves of the opcode map: 0x80-0xB0 have it clear, 0xC0-0xF0 have it
    // set. Both halves use the same low nibbles for the same operations.
    const bool on_b = op & 0x40;
    const uint8_t acc = on_b ? reg_b(s) : reg_a(s);
    uint8_t r;
    switch (op & 0x0F) {
    case 0x0: r = sub8(s, acc, m, 0); break;            // SUB
    // CMP and BIT return at once, so the accumulator is not written back and only the flags
    // change.
    case 0x1: sub8(s, acc, m, 0); return;               // CMP
    // The incoming borrow is copied into the argument before sub8 overwrites C; ADC below depends
    // on the same order.
    case 0x2: r = sub8(s, acc, m, s->c); break;         // SBC
    case 0x4: r = logic8(s, acc & m); break;            // AND
    case 0x5: logic8(s, acc & m); return;               // BIT
    case 0x6: r = logic8(s, m); break;                  // LD
    case 0x8: r = logic8(s, acc ^ m); break;            // EOR
    case 0x9: r = add8(s, acc, m, s->c); break;         // ADC
    case 0xA: r = logic8(s, acc | m); break;            // OR
    // Only low nibble 0xB should arrive here; mc6809_step handles 0x3, 0x7 and 0xC-0xF of these
    // rows in cases of their own.
    default: r = add8(s, acc, m, 0); break;             // 0xB ADD
    }
    if (on_b)
        set_b(s, r);
    else
        set_a(s, r);
}

bool condition(const mc6809_state* s, unsigned op)
{
    // Short and long branches share this table, and each odd code is the opposite of the even one
    // before it. The signed tests compare N with V: after comparing 0x80 with 0x01, N = 0 and V =
    // 1, so BLT holds (-128 < 1), while C = 0 and Z = 0 make the unsigned BHI hold too (128 > 1).
    switch (op & 0x0F) {
    case 0x0: return true;                          // BRA
    case 0x1: return false;                         // BRN
    case 0x2: return !(s->c | s->z);                // BHI
    case 0x3: return s->c | s->z;                   // BLS
    case 0x4: return !s->c;                         // BCC
    case 0x5: return s->c;                          // BCS
    case 0x6: return !s->z;                         // BNE
    case 0x7: return s->z;                          // BEQ
    case 0x8: return !s->v;                         // BVC
    case 0x9: return s->v;                          // BVS
    case 0xA: return !s->n;                         // BPL
    case 0xB: return s->n;                          // BMI
    case 0xC: return s->n == s->v;                  // BGE
    case 0xD: return s->n != s->v;                  // BLT
    case 0xE: return !s->z && s->n == s->v;         // BGT
    default: return s->z || s->n != s->v;           // BLE
    }
}

// PSHS/PSHU: `sp` is the stack pushed onto, `other` the stack pointer that bit 6 names.
void push_registers(mc6809_state* s, uint16_t& sp, uint16_t other)
{
    // Registers go from PC down to CC, the reverse of pull_registers, so the same postbyte
    // restores what it saved. Each byte pushed costs one cycle: PSHS A,B (postbyte 0x06) takes 5 +
    // 2 = 7, and a postbyte of 0 pushes nothing and takes 5.
    const uint8_t post = fetch8(s);
    // pc is already past the postbyte, so the saved value is the address of the next instruction.
    if (post & 0x80) { charge(s, 2); push16(s, sp, s->pc); }
    if (post & 0x40) { charge(s, 2); push16(s, sp, other); }
    if (post & 0x20) { charge(s, 2); push16(s, sp, s->y); }
    if (post & 0x10) { charge(s, 2); push16(s, sp, s->x); }
    if (post & 0x08) { charge(s, 1); push8(s, sp, s->dp); }
    if (post & 0x04) { charge(s, 1); push8(s, sp, reg_b(s)); }
    if (post & 0x02) { charge(s, 1); push8(s, sp, reg_a(s)); }
    if (post & 0x01) { charge(s, 1); push8(s, sp, mc6809_pack_cc(s)); }
}

// PULS/PULU; returns the postbyte so that PULU can tell whether it loaded S.
uint8_t pull_registers(mc6809_state* s, uint16_t& sp, uint16_t& other)
{
    // Bits are taken from lowest to highest because CC lies at the lowest address and PC at the
    // highest.
    const uint8_t post = fetch8(s);
    if (post & 0x01) { charge(s, 1); unpack_cc(s, pull8(s, sp)); }
    if (post & 0x02) { charge(s, 1); set_a(s, pull8(s, sp)); }
    if (post & 0x04) { charge(s, 1); set_b(s, pull8(s, sp)); }
    if (post & 0x08) { charge(s, 1); s->dp = pull8(s, sp); }
    if (post & 0x10) { charge(s, 2); s->x = pull16(s, sp); }
    if (post & 0x20) { charge(s, 2); s->y = pull16(s, sp); }
    // `sp` and `other` are different registers, so loading this one does not disturb the pull of
    // PC that may follow.
    if (post & 0x40) { charge(s, 2); other = pull16(s, sp); }
    // Loading PC last makes PULS with bit 7 set work as a return from a subroutine.
    if (post & 0x80) { charge(s, 2); s->pc = pull16(s, sp); }
    return post;
}

// EXG/TFR register codes: 0-5 are D X Y U S PC, 8-0xB are A B CC DP.
constexpr bool register_defined(unsigned code) { return code <= 0x5 || (code >= 0x8 && code <= 0xB); }

// Eight-bit registers come back zero-extended. The default case stands for code 0xB, so callers
// check register_defined first; an undefined code would read as DP.
uint16_t register_value(const mc6809_state* s, unsigned code)
{
    switch (code) {
    case 0x0: return s->d;
    case 0x1: return s->x;
    case 0x2: return s->y;
    case 0x3: return s->u;
    case 0x4: return s->s;
    case 0x5: return s->pc;
    case 0x8: return reg_a(s);
    case 0x9: return reg_b(s);
    case 0xA: return mc6809_pack_cc(s);
    default: return s->dp;
    }
}

// Expects a code that register_defined accepts, as the default case writes DP. Writing PC acts as
// a jump. Writing S does not arm the NMI here; that is left to the callers.
void set_register(mc6809_state* s, unsigned code, uint16_t value)
{
    switch (code) {
    case 0x0: s->d = value; break;
    case 0x1: s->x = value; break;
    case 0x2: s->y = value; break;
    case 0x3: s->u = value; break;
    case 0x4: s->s = value; break;
    case 0x5: s->pc = value; break;
    case 0x8: set_a(s, static_cast<uint8_t>(value)); break;
    case 0x9: set_b(s, static_cast<uint8_t>(value)); break;
    case 0xA: unpack_cc(s, static_cast<uint8_t>(value)); break;
    default: s->dp = static_cast<uint8_t>(value); break;
    }
}

void exchange(mc6809_state* s)
{
    const uint8_t post = fetch8(s);
    const unsigned first = post >> 4;
    const unsigned second = post & 0x0F;
    // Bit 3 of a code separates 8-bit from 16-bit registers, so the XOR rejects a pair of mixed
    // width: postbyte 0x18, X with A, faults. All checks come before the first write, so a refused
    // exchange changes no register operand.
    if (((first ^ second) & 0x8) || !register_defined(first) || !register_defined(second))
        stop(s, mc6809_fault_code::illegal_exchange);
    // Both values are read before either register is written, otherwise the second write would
    // return the first register's new value. PC reads as the address after the postbyte.
    const uint16_t first_value = register_value(s, first);
    const uint16_t second_value = register_value(s, second);
    set_register(s, first, second_value);
    set_register(s, second, first_value);
    if (second == 0x4)
        s->nmi_armed = 1;
}

void transfer(mc6809_state* s)
{
    const uint8_t post = fetch8(s);
    const unsigned source = post >> 4;
    const unsigned target = post & 0x0F;
    // Width and source are checked first because register_value would otherwise read an undefined
    // code as DP.
    if (((source ^ target) & 0x8) || !register_defined(source))
        stop(s, mc6809_fault_code::illegal_transfer);
    const uint16_t value = register_value(s, source);
    // Arming comes before the target is checked: TFR S to an undefined 16-bit code arms and then faults.
    if (source == 0x4 || target == 0x4)
        s->nmi_armed = 1;
    // Mixed widths are already ruled out, so what fails here is a target of 0x6, 0x7 or 0xC-0xF.
    if (!register_defined(target))
        stop(s, mc6809_fault_code::illegal_transfer);
    set_register(s, target, value);
}

// Turns the binary sum of two packed decimal bytes back into decimal. 0x19 + 0x28 leaves 0x41 with
// H = 1; adding 0x06 gives 0x47.
void decimal_adjust(mc6809_state* s)
{
    const uint8_t a = reg_a(s);
    const unsigned low = a & 0x0F;
    const unsigned high = a >> 4;
    unsigned correction = 0;
    if (s->h || low > 9)
        correction |= 0x06;
    // The last test covers a high digit of 9 that becomes 10 once the low digit carries into it.
    // 0x99 + 0x01 leaves 0x9A; the correction is 0x66, the sum 0x100, so A = 0x00 with C = 1 and Z
    // = 1.
    if (a > 0x9F || s->c || (high == 9 && low > 9))
        correction |= 0x60;
    const unsigned r = a + correction;
    // C is only ever added to, never cleared, because the carry may come from the addition itself.
    // 0x90 + 0x90 leaves A = 0x20 with C = 1; adding 0x60 gives 0x80 without a new carry, and C
    // must stay 1 for the result 180.
    s->c |= r >> 8 & 1;
    s->v = 0;
    set_a(s, static_cast<uint8_t>(r));
    set_nz8(s, static_cast<uint8_t>(r));
}

void software_interrupt(mc6809_state* s, uint16_t vector, bool masks)
{
    // E has to be set before the push, so that the stacked CC tells RTI to pull the whole frame.
    s->e = 1;
    push_entire_state(s);
    // The masks change only after CC is stacked, so RTI brings back the caller's own F and I. SWI
    // passes true; SWI2 and SWI3 pass false and leave both interrupts as they were.
    if (masks) {
        s->f = 1;
        s->i = 1;
    }
    s->pc = read16(s, vector);
}

inline void branch_long(mc6809_state* s, bool taken)
{
    // Fetched whether or not the branch is taken, since pc must pass the operand either way. The
    // 16-bit sum wraps, so a backward offset needs no sign handling: 0x1004 + 0xFFFC = 0x1000.
    const uint16_t offset = fetch16(s);
    if (taken) {
        charge(s, 1);
        s->pc = static_cast<uint16_t>(s->pc + offset);
    }
}

inline void branch_short(mc6809_state* s, bool taken)
{
    const uint8_t offset = fetch8(s);
    // The offset is signed and counts from the next instruction, so 0xFE (-2) branches back to the
    // branch itself. A taken short branch costs no extra cycle.
    if (taken)
        s->pc = static_cast<uint16_t>(s->pc + static_cast<int8_t>(offset));
}

inline void jump_subroutine(mc6809_state* s, uint16_t target)
{
    // The operand must be fully fetched before this is called, as pc is pushed as the return
    // address. `target` is fixed before the push, so a target based on S uses the value S had
    // before the return address went on.
    push16(s, s->s, s->pc);
    s->pc = target;
}

// Read, modify and write back; TST only reads, CLR reads and discards before writing 0.
inline void modify_memory(mc6809_state* s, unsigned op, uint16_t address)
{
    // The address is worked out once by the caller and used for both accesses; computing it again
    // for the write would apply an auto-increment twice.
    const uint8_t r = unary(s, op, read8(s, address));
    if ((op & 0x0F) != 0x0D)
        write8(s, address, r);
}

inline void load_s(mc6809_state* s, uint16_t value)
{
    load16(s, s->s, value);
    // mc6809_reset disarms the NMI, and giving S a value arms it, so that no NMI frame is pushed
    // through a stack pointer the program has not set.
    s->nmi_armed = 1;
}

// At most one interrupt per step: NMI (once armed), else FIRQ, else IRQ. During CWAI the state is
// already stacked, so an accepted interrupt neither pushes nor charges.
bool take_interrupt(mc6809_state* s)
{
    // A request that arrives while the NMI is not armed stays pending and does not hold back the
    // FIRQ and IRQ below; it is taken at the first step after arming.
    if (s->nmi_pending && s->nmi_armed) {
        s->nmi_pending = 0;
        if (!s->cwai_waiting) {
            s->e = 1;
            charge(s, 19);
            push_entire_state(s);
        }
        // Set after the push, so the stacked CC keeps the interrupted program's masks.
        s->f = 1;
        s->i = 1;
        s->pc = read16(s, 0xFFFC);
        s->cwai_waiting = 0;
        s->sync_waiting = 0;
        return true;
    }
    if (s->firq_pending) {
        // 10 cycles in either case: out of SYNC they are split into 3 for ending the wait and 7
        // for the entry, so that a masked request pays only the 3.
        uint32_t cost = 10;
        if (s->sync_waiting) {  // the request ends the wait and is consumed even if masked
            charge(s, 3);
            cost = 7;
            s->sync_waiting = 0;
            s->firq_pending = 0;
        }
        // Outside SYNC a masked request is kept and taken once F is cleared. After a masked
        // wake-up the code goes on to the IRQ test with sync_waiting already clear, so a pending
        // IRQ then costs the full 19.
        if (!s->f) {
            s->firq_pending = 0;
            if (!s->cwai_waiting) {
                charge(s, cost);
                // E = 0 marks the short frame of CC and PC, and RTI pulls just those. After CWAI
                // the stacked CC already has E = 1 with the whole frame, and RTI restores
                // everything even though a FIRQ was served.
                s->e = 0;
                push16(s, s->s, s->pc);
                push8(s, s->s, mc6809_pack_cc(s));
            }
            s->f = 1;
            s->i = 1;
            s->pc = read16(s, 0xFFF6);
            s->cwai_waiting = 0;
            return true;
        }
    }
    if (s->irq_pending) {
        // As for the FIRQ, 3 + 16 makes the same 19 when the request ends a SYNC.
        uint32_t cost = 19;
        if (s->sync_waiting) {
            charge(s, 3);
            cost = 16;
            s->sync_waiting = 0;
            s->irq_pending = 0;
        }
        if (!s->i) {
            s->irq_pending = 0;
            if (!s->cwai_waiting) {
                charge(s, cost);
                s->e = 1;
                push_entire_state(s);
            }
            s->i = 1;
            s->pc = read16(s, 0xFFF8);
            s->cwai_waiting = 0;
            return true;
        }
    }
    // No entry was made. If a masked request has just ended a SYNC, the caller goes on to run the
    // instruction after it in the same step.
    return false;
}

}  // namespace

uint8_t mc6809_pack_cc(const mc6809_state* s)
{
    return static_cast<uint8_t>(s->e << 7 | s->f << 6 | s->h << 5 | s->i << 4 | s->n << 3 | s->z << 2 |
                                s->v << 1 | s->c);
}

// Takes the postbyte and its offset bytes from the instruction stream, charges the mode's extra
// cycles, applies any auto-increment or decrement and returns the effective address. Because of
// these effects it must run exactly once per instruction, and before the instruction reads a
// register that may be the index.
uint16_t mc6809_indexed_address(mc6809_state* s)
{
    const uint8_t post = fetch8(s);
    uint16_t* reg;
    // Bits 5 and 6 choose the index register, held by pointer so that the auto modes can write
    // back to it. The PCR and [n16] modes do not use it.
    switch (post >> 5 & 3) {
    case 0: reg = &s->x; break;
    case 1: reg = &s->y; break;
    case 2: reg = &s->u; break;
    default: reg = &s->s; break;
    }
    if (!(post & 0x80)) {
        charge(s, 1);
        // With bit 7 clear, bit 4 is the sign of a 5-bit offset rather than the indirect flag, so
        // this form has no indirection. Postbyte 0x1F gives 15 - 16 = -1, that is -1,X.
        const int offset = (post & 0x10) ? (post & 0x0F) - 16 : (post & 0x0F);
        return static_cast<uint16_t>(*reg + offset);
    }
    const bool indirect = post & 0x10;
    uint16_t address;
    switch (post & 0x0F) {
    case 0x0:  // ,R+
        // Stepping by one cannot be combined with indirection. The test comes before the register
        // moves, so the fault leaves it unchanged.
        if (indirect)
            stop(s, mc6809_fault_code::illegal_indexed_postbyte);
        charge(s, 2);
        // The address is the value before the increment; the decrement modes below use the value
        // after the change.
        address = (*reg)++;
        break;
    case 0x1:  // ,R++
        charge(s, 3);
        address = *reg;
        *reg = static_cast<uint16_t>(*reg + 2);
        break;
    case 0x2:  // ,-R
        if (indirect)
            stop(s, mc6809_fault_code::illegal_indexed_postbyte);
        charge(s, 2);
        address = --(*reg);
        break;
    case 0x3:  // ,--R
        charge(s, 3);
        *reg = static_cast<uint16_t>(*reg - 2);
        address = *reg;
        break;
    case 0x4:  // ,R
        address = *reg;
        break;
    case 0x5:  // B,R
        charge(s, 1);
        // The accumulator offset is signed: B = 0xFF addresses the byte just below the register,
        // whereas ABX would add 255.
        address = static_cast<uint16_t>(*reg + static_cast<int8_t>(reg_b(s)));
        break;
    case 0x6:  // A,R
        charge(s, 1);
        address = static_cast<uint16_t>(*reg + static_cast<int8_t>(reg_a(s)));
        break;
    case 0x8:  // n8,R
        charge(s, 1);
        address = static_cast<uint16_t>(*reg + static_cast<int8_t>(fetch8(s)));
        break;
    case 0x9:  // n16,R
        charge(s, 4);
        address = static_cast<uint16_t>(*reg + fetch16(s));
        break;
    case 0xB:  // D,R
        charge(s, 4);
        address = static_cast<uint16_t>(*reg + s->d);
        break;
    case 0xC: {  // n8,PCR
        charge(s, 1);
        // The base is pc after the offset bytes, so the offset is fetched into a local first; in a
        // single expression the order of reading pc and moving it would be open. The modes based
        // on a register can fetch inline because fetching does not change that register.
        const uint8_t offset = fetch8(s);
        address = static_cast<uint16_t>(s->pc + static_cast<int8_t>(offset));
        break;
    }
    case 0xD: {  // n16,PCR
        charge(s, 5);
        const uint16_t offset = fetch16(s);
        address = static_cast<uint16_t>(s->pc + offset);
        break;
    }
    case 0xF:  // [n16], only as 0x9F
        // Both the indirect bit and register bits of 0 are required, so 0x8F and 0xBF fault.
        if (post != 0x9F)
            stop(s, mc6809_fault_code::illegal_indexed_postbyte);
        charge(s, 2);
        address = fetch16(s);
        break;
    default:  // 0x7, 0xA, 0xE
        stop(s, mc6809_fault_code::illegal_indexed_postbyte);
    }
    // The address found so far points to the real one, and any auto step has already been applied.
    // Postbyte 0x94 is [,X]: with X = 0x3000 and the bytes 0x12 0x34 there, the result is 0x1234
    // for 3 extra cycles.
    if (indirect) {
        charge(s, 3);
        address = read16(s, address);
    }
    return address;
}

// Expects the 0x10 byte to be fetched and its one cycle charged by mc6809_step. The second opcode
// byte adds no charge of its own, so each case adds its total less one: LDY immediate is 1 + 3 =
// 4.
void mc6809_execute_prefix10(mc6809_state* s)
{
    const unsigned op = fetch8(s);
    uint16_t address;
    switch (op) {
    // Long conditional branches 5, 6 when taken; LBRN 5.
    case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27: case 0x28:
    case 0x29: case 0x2A: case 0x2B: case 0x2C: case 0x2D: case 0x2E: case 0x2F:
        // 1 + 4 cycles here; branch_long adds the sixth when the branch is taken.
        charge(s, 4); branch_long(s, condition(s, op)); break;
    case 0x3F: charge(s, 19); software_interrupt(s, 0xFFF4, false); break;              // SWI2 20
    // CMPD 5 / 7 / 7+ / 7
    case 0x83: charge(s, 4); sub16(s, s->d, fetch16(s)); break;
    case 0x93: charge(s, 6); sub16(s, s->d, read16(s, direct(s))); break;
    case 0xA3: charge(s, 6); { const uint16_t ea = mc6809_indexed_address(s); sub16(s, s->d, read16(s, ea)); } break;
    case 0xB3: charge(s, 6); sub16(s, s->d, read16(s, fetch16(s))); break;
    // CMPY 5 / 7 / 7+ / 7
    case 0x8C: charge(s, 4); sub16(s, s->y, fetch16(s)); break;
    case 0x9C: charge(s, 6); sub16(s, s->y, read16(s, direct(s))); break;
    // The address gets a statement of its own because the order of arguments in a call is open and
    // indexing may change Y. CMPY ,Y++ thus compares Y after the increment.
    case 0xAC: charge(s, 6); { const uint16_t ea = mc6809_indexed_address(s); sub16(s, s->y, read16(s, ea)); } break;
    case 0xBC: charge(s, 6); sub16(s, s->y, read16(s, fetch16(s))); break;
    // LDY 4 / 6 / 6+ / 6, STY 6 / 6+ / 6
    case 0x8E: charge(s, 3); load16(s, s->y, fetch16(s)); break;
    case 0x9E: charge(s, 5); load16(s, s->y, read16(s, direct(s))); break;
    case 0xAE: charge(s, 5); load16(s, s->y, read16(s, mc6809_indexed_address(s))); break;
    case 0xBE: charge(s, 5); load16(s, s->y, read16(s, fetch16(s))); break;
    case 0x9F: charge(s, 5); store16(s, direct(s), s->y); break;
    // Same order as in the compares: STY ,Y++ stores Y as it is after the increment, at the
    // address it had before.
    case 0xAF: charge(s, 5); { const uint16_t ea = mc6809_indexed_address(s); store16(s, ea, s->y); } break;
    case 0xBF: charge(s, 5); store16(s, fetch16(s), s->y); break;
    // LDS 4 / 6 / 6+ / 7, STS 6 / 6+ / 7
    case 0xCE: charge(s, 3); load_s(s, fetch16(s)); break;
    case 0xDE: charge(s, 5); address = direct(s); load_s(s, read16(s, address)); break;
    // load_s runs after the word is read, so LDS ,S++ ends with the loaded word in S, and the NMI
    // is armed.
    case 0xEE: charge(s, 5); address = mc6809_indexed_address(s); load_s(s, read16(s, address)); break;
    case 0xFE: charge(s, 6); address = fetch16(s); load_s(s, read16(s, address)); break;
    case 0xDF: charge(s, 5); store16(s, direct(s), s->s); break;
    case 0xEF: charge(s, 5); { const uint16_t ea = mc6809_indexed_address(s); store16(s, ea, s->s); } break;
    case 0xFF: charge(s, 6); store16(s, fetch16(s), s->s); break;
    // Charges two cycles in total and leaves pc past both bytes. A second prefix byte also lands
    // here, as prefixes do not stack.
    default: charge(s, 1); stop(s, mc6809_fault_code::illegal_opcode);
    }
}

// Same contract as mc6809_execute_prefix10, for the 0x11 page: the prefix is already fetched and
// charged.
void mc6809_execute_prefix11(mc6809_state* s)
{
    const unsigned op = fetch8(s);
    switch (op) {
    case 0x3F: charge(s, 19); software_interrupt(s, 0xFFF2, false); break;              // SWI3 20
    // CMPU, CMPS 5 / 7 / 7+ / 8
    case 0x83: charge(s, 4); sub16(s, s->u, fetch16(s)); break;
    case 0x93: charge(s, 6); sub16(s, s->u, read16(s, direct(s))); break;
    case 0xA3: charge(s, 6); { const uint16_t ea = mc6809_indexed_address(s); sub16(s, s->u, read16(s, ea)); } break;
    case 0xB3: charge(s, 7); sub16(s, s->u, read16(s, fetch16(s))); break;
    case 0x8C: charge(s, 4); sub16(s, s->s, fetch16(s)); break;
    case 0x9C: charge(s, 6); sub16(s, s->s, read16(s, direct(s))); break;
    // As with Y, indexing may step S, so CMPS ,S++ compares the stepped value.
    case 0xAC: charge(s, 6); { const uint16_t ea = mc6809_indexed_address(s); sub16(s, s->s, read16(s, ea)); } break;
    case 0xBC: charge(s, 7); sub16(s, s->s, read16(s, fetch16(s))); break;
    default: charge(s, 1); stop(s, mc6809_fault_code::illegal_opcode);
    }
}

// D, X, Y, U and S keep what they held before. The read callback must be installed first, because
// the start address is read through it.
void mc6809_reset(mc6809_state* s)
{
    s->cycles = 0;
    // Disarmed until the program gives S a value, for instance with LDS or LEAS.
    s->nmi_armed = 0;
    s->nmi_pending = 0;
    s->firq_pending = 0;
    s->irq_pending = 0;
    s->cwai_waiting = 0;
    s->sync_waiting = 0;
    s->pc = read16(s, 0xFFFE);
    s->dp = 0;
    // 0x50 sets F and I, so neither FIRQ nor IRQ is accepted until the program clears its mask.
    unpack_cc(s, 0x50);
}

// Does one interrupt entry, one waiting tick or one instruction, and returns 0 or the fault's
// code. After a fault the state is left as it stood, so a further call carries on from the current
// pc.
int mc6809_step(mc6809_state* s)
{
    try {
        // An accepted interrupt uses up the whole step; the first instruction of its handler runs
        // on the next call.
        if (take_interrupt(s))
            return 0;
        // This cycle pays for the opcode fetch, or for one tick of CWAI or SYNC, so cycles advance
        // even while nothing executes.
        charge(s, 1);
        if (s->cwai_waiting || s->sync_waiting)
            return 0;
        // Recorded before the fetch, so for a prefixed instruction it names the prefix byte.
        s->instruction_pc = s->pc;
        const unsigned op = fetch8(s);
        uint16_t address;
        switch (op) {
        // Direct-page read-modify-write.
        case 0x00: case 0x03: case 0x04: case 0x06: case 0x07: case 0x08: case 0x09: case 0x0A: case 0x0C:
        case 0x0D: case 0x0F:
            charge(s, 5); modify_memory(s, op, direct(s)); break;
        case 0x0E: charge(s, 3); s->pc = direct(s); break;                                  // JMP 4
        case 0x10: mc6809_execute_prefix10(s); break;
        case 0x11: mc6809_execute_prefix11(s); break;
        case 0x12: charge(s, 1); break;                                                     // NOP 2
        // Only sets the flag; take_interrupt ends the wait. A FIRQ or IRQ does so even when
        // masked, an NMI only once armed.
        case 0x13: charge(s, 1); s->sync_waiting = 1; break;                                // SYNC 2
        case 0x16: {                                                                        // LBRA 5
            charge(s, 4);
            // Fetched into a local first because the offset counts from pc after the operand.
            const uint16_t offset = fetch16(s);
            s->pc = static_cast<uint16_t>(s->pc + offset);
            break;
        }
        case 0x17: {                                                                        // LBSR 9
            charge(s, 8);
            const uint16_t offset = fetch16(s);
            jump_subroutine(s, static_cast<uint16_t>(s->pc + offset));
            break;
        }
        case 0x19: charge(s, 1); decimal_adjust(s); break;                                  // DAA 2
        case 0x1A: charge(s, 2); unpack_cc(s, mc6809_pack_cc(s) | fetch8(s)); break;        // ORCC 3
        // Clearing a mask here lets a request that is already pending in on the next step.
        case 0x1C: charge(s, 2); unpack_cc(s, mc6809_pack_cc(s) & fetch8(s)); break;        // ANDCC 3
        case 0x1D:                                                                          // SEX 2
            charge(s, 1);
            // Copies bit 7 of B through A: B = 0x80 gives D = 0xFF80, B = 0x7F gives D = 0x007F.
            set_a(s, (s->d & 0x80) ? 0xFF : 0x00);
            set_nz16(s, s->d);
            s->v = 0;
            break;
        case 0x1E: charge(s, 7); exchange(s); break;                                        // EXG 8
        case 0x1F: charge(s, 6); transfer(s); break;                                        // TFR 7
        case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27:
        case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2C: case 0x2D: case 0x2E: case 0x2F:
            charge(s, 2); branch_short(s, condition(s, op)); break;                         // Bcc 3
        // The result is assigned after the auto step, so LEAX ,X+ leaves X as it was. LEAX and
        // LEAY set Z; LEAS and LEAU change no flag.
        case 0x30: charge(s, 3); s->x = mc6809_indexed_address(s); s->z = s->x == 0; break; // LEAX 4+
        case 0x31: charge(s, 3); s->y = mc6809_indexed_address(s); s->z = s->y == 0; break; // LEAY 4+
        case 0x32: charge(s, 3); s->s = mc6809_indexed_address(s); s->nmi_armed = 1; break; // LEAS 4+
        case 0x33: charge(s, 3); s->u = mc6809_indexed_address(s); break;                   // LEAU 4+
        case 0x34: charge(s, 4); push_registers(s, s->s, s->u); break;                      // PSHS 5+
        case 0x35: charge(s, 4); pull_registers(s, s->s, s->u); break;                      // PULS 5+
        case 0x36: charge(s, 4); push_registers(s, s->u, s->s); break;                      // PSHU 5+
        case 0x37:                                                                          // PULU 5+
            charge(s, 4);
            // U is the stack here, so bit 6 loads S and must arm the NMI as the other loads of S
            // do.
            if (pull_registers(s, s->u, s->s) & 0x40)
                s->nmi_armed = 1;
            break;
        case 0x39: charge(s, 4); s->pc = pull16(s, s->s); break;                            // RTS 5
        // B is added unsigned and no flag changes: B = 0xFF moves X up by 255.
        case 0x3A: charge(s, 2); s->x = static_cast<uint16_t>(s->x + reg_b(s)); break;      // ABX 3
        case 0x3B:                                                                          // RTI 6/15
            charge(s, 5);
            // CC comes first because its E bit decides the frame: clear means only PC follows (6
            // cycles), set means the full frame (9 more, 15 in all). It also restores the
            // interrupt masks.
            unpack_cc(s, pull8(s, s->s));
            if (s->e) {
                charge(s, 9);
                set_a(s, pull8(s, s->s));
                set_b(s, pull8(s, s->s));
                s->dp = pull8(s, s->s);
                s->x = pull16(s, s->s);
                s->y = pull16(s, s->s);
                s->u = pull16(s, s->s);
            }
            s->pc = pull16(s, s->s);
            break;
        case 0x3C:                                                                          // CWAI 21
            charge(s, 20);
            // The operand clears the chosen masks before stacking, so the saved CC already holds
            // the new ones. With the whole frame pushed and E set, take_interrupt later has only
            // to load the vector.
            unpack_cc(s, mc6809_pack_cc(s) & fetch8(s));
            s->e = 1;
            push_entire_state(s);
            s->cwai_waiting = 1;
            break;
        case 0x3D: {                                                                        // MUL 11
            charge(s, 10);
            // Unsigned, and the largest product, 0xFE01, fits in D.
            s->d = static_cast<uint16_t>(reg_a(s) * reg_b(s));
            s->z = s->d == 0;
            // C is bit 7 of the product so that adding it to A rounds the high byte: 0x10 * 0x18 =
            // 0x0180 gives C = 1, and ADCA #0 then makes A 2.
            s->c = s->d >> 7 & 1;
            break;
        }
        case 0x3F: charge(s, 18); software_interrupt(s, 0xFFFA, true); break;               // SWI 19
        // Inherent on A and on B, 2 cycles.
        case 0x40: case 0x43: case 0x44: case 0x46: case 0x47: case 0x48: case 0x49: case 0x4A: case 0x4C:
        case 0x4D: case 0x4F:
            // TST comes back with its operand unchanged, so writing the result to A does no harm.
            charge(s, 1); set_a(s, unary(s, op, reg_a(s))); break;
        case 0x50: case 0x53: case 0x54: case 0x56: case 0x57: case 0x58: case 0x59: case 0x5A: case 0x5C:
        case 0x5D: case 0x5F:
            charge(s, 1); set_b(s, unary(s, op, reg_b(s))); break;
        // Indexed read-modify-write, 6+.
        case 0x60: case 0x63: case 0x64: case 0x66: case 0x67: case 0x68: case 0x69: case 0x6A: case 0x6C:
        case 0x6D: case 0x6F:
            charge(s, 5); modify_memory(s, op, mc6809_indexed_address(s)); break;
        case 0x6E: charge(s, 3); s->pc = mc6809_indexed_address(s); break;                  // JMP 4+
        // Extended read-modify-write, 7.
        case 0x70: case 0x73: case 0x74: case 0x76: case 0x77: case 0x78: case 0x79: case 0x7A: case 0x7C:
        case 0x7D: case 0x7F:
            charge(s, 6); modify_memory(s, op, fetch16(s)); break;
        case 0x7E: charge(s, 4); s->pc = fetch16(s); break;                                 // JMP 5
        // Accumulator A: immediate 2, direct 4, indexed 4+, extended 5.
        case 0x80: case 0x81: case 0x82: case 0x84: case 0x85: case 0x86: case 0x88: case 0x89: case 0x8A:
        case 0x8B:
        case 0xC0: case 0xC1: case 0xC2: case 0xC4: case 0xC5: case 0xC6: case 0xC8: case 0xC9: case 0xCA:
        case 0xCB:
            // The lists here and below mix A and B opcodes; accumulate tells them apart by bit 6.
            charge(s, 1); accumulate(s, op, fetch8(s)); break;
        case 0x90: case 0x91: case 0x92: case 0x94: case 0x95: case 0x96: case 0x98: case 0x99: case 0x9A:
        case 0x9B:
        case 0xD0: case 0xD1: case 0xD2: case 0xD4: case 0xD5: case 0xD6: case 0xD8: case 0xD9: case 0xDA:
        case 0xDB:
            charge(s, 3); accumulate(s, op, read8(s, direct(s))); break;
        case 0xA0: case 0xA1: case 0xA2: case 0xA4: case 0xA5: case 0xA6: case 0xA8: case 0xA9: case 0xAA:
        case 0xAB:
        case 0xE0: case 0xE1: case 0xE2: case 0xE4: case 0xE5: case 0xE6: case 0xE8: case 0xE9: case 0xEA:
        case 0xEB:
            charge(s, 3); accumulate(s, op, read8(s, mc6809_indexed_address(s))); break;
        case 0xB0: case 0xB1: case 0xB2: case 0xB4: case 0xB5: case 0xB6: case 0xB8: case 0xB9: case 0xBA:
        case 0xBB:
        case 0xF0: case 0xF1: case 0xF2: case 0xF4: case 0xF5: case 0xF6: case 0xF8: case 0xF9: case 0xFA:
        case 0xFB:
            charge(s, 4); accumulate(s, op, read8(s, fetch16(s))); break;
        case 0x97: charge(s, 3); store8(s, direct(s), reg_a(s)); break;                     // STA 4
        case 0xA7: charge(s, 3); store8(s, mc6809_indexed_address(s), reg_a(s)); break;     // STA 4+
        case 0xB7: charge(s, 4); store8(s, fetch16(s), reg_a(s)); break;                    // STA 5
        case 0xD7: charge(s, 3); store8(s, direct(s), reg_b(s)); break;                     // STB 4
        case 0xE7: charge(s, 3); store8(s, mc6809_indexed_address(s), reg_b(s)); break;     // STB 4+
        case 0xF7: charge(s, 4); store8(s, fetch16(s), reg_b(s)); break;                    // STB 5
        // SUBD
        case 0x83: charge(s, 3); s->d = sub16(s, s->d, fetch16(s)); break;
        case 0x93: charge(s, 5); s->d = sub16(s, s->d, read16(s, direct(s))); break;
        case 0xA3: charge(s, 5); { const uint16_t ea = mc6809_indexed_address(s); s->d = sub16(s, s->d, read16(s, ea)); } break;
        case 0xB3: charge(s, 6); s->d = sub16(s, s->d, read16(s, fetch16(s))); break;
        // ADDD
        case 0xC3: charge(s, 3); s->d = add16(s, s->d, fetch16(s)); break;
        case 0xD3: charge(s, 5); s->d = add16(s, s->d, read16(s, direct(s))); break;
        case 0xE3: charge(s, 5); { const uint16_t ea = mc6809_indexed_address(s); s->d = add16(s, s->d, read16(s, ea)); } break;
        case 0xF3: charge(s, 6); s->d = add16(s, s->d, read16(s, fetch16(s))); break;
        // CMPX
        case 0x8C: charge(s, 3); sub16(s, s->x, fetch16(s)); break;
        case 0x9C: charge(s, 5); sub16(s, s->x, read16(s, direct(s))); break;
        // X is read after the indexing, so CMPX ,X++ compares the stepped X.
        case 0xAC: charge(s, 5); { const uint16_t ea = mc6809_indexed_address(s); sub16(s, s->x, read16(s, ea)); } break;
        case 0xBC: charge(s, 6); sub16(s, s->x, read16(s, fetch16(s))); break;
        // BSR 7, JSR 7 / 7+ / 8
        case 0x8D: {
            charge(s, 6);
            // After this fetch pc is both the base of the offset and the return address that
            // jump_subroutine pushes.
            const uint8_t offset = fetch8(s);
            jump_subroutine(s, static_cast<uint16_t>(s->pc + static_cast<int8_t>(offset)));
            break;
        }
        case 0x9D: charge(s, 6); address = direct(s); jump_subroutine(s, address); break;
        case 0xAD: charge(s, 6); address = mc6809_indexed_address(s); jump_subroutine(s, address); break;
        case 0xBD: charge(s, 7); address = fetch16(s); jump_subroutine(s, address); break;
        // LDX 3 / 5 / 5+ / 6, STX 5 / 5+ / 6
        case 0x8E: charge(s, 2); load16(s, s->x, fetch16(s)); break;
        case 0x9E: charge(s, 4); load16(s, s->x, read16(s, direct(s))); break;
        case 0xAE: charge(s, 4); load16(s, s->x, read16(s, mc6809_indexed_address(s))); break;
        case 0xBE: charge(s, 5); load16(s, s->x, read16(s, fetch16(s))); break;
        case 0x9F: charge(s, 4); store16(s, direct(s), s->x); break;
        // STX ,X++ writes the already incremented X to the address X had before.
        case 0xAF: charge(s, 4); { const uint16_t ea = mc6809_indexed_address(s); store16(s, ea, s->x); } break;
        case 0xBF: charge(s, 5); store16(s, fetch16(s), s->x); break;
        // LDD 3 / 5 / 5+ / 6, STD 7 / 5+ / 7
        case 0xCC: charge(s, 2); load16(s, s->d, fetch16(s)); break;
        case 0xDC: charge(s, 4); load16(s, s->d, read16(s, direct(s))); break;
        case 0xEC: charge(s, 4); load16(s, s->d, read16(s, mc6809_indexed_address(s))); break;
        case 0xFC: charge(s, 5); load16(s, s->d, read16(s, fetch16(s))); break;
        case 0xDD: charge(s, 6); store16(s, direct(s), s->d); break;
        case 0xED: charge(s, 4); { const uint16_t ea = mc6809_indexed_address(s); store16(s, ea, s->d); } break;
        case 0xFD: charge(s, 6); store16(s, fetch16(s), s->d); break;
        // LDU 3 / 5 / 5+ / 6, STU 5 / 5+ / 6
        case 0xCE: charge(s, 2); load16(s, s->u, fetch16(s)); break;
        case 0xDE: charge(s, 4); load16(s, s->u, read16(s, direct(s))); break;
        case 0xEE: charge(s, 4); load16(s, s->u, read16(s, mc6809_indexed_address(s))); break;
        case 0xFE: charge(s, 5); load16(s, s->u, read16(s, fetch16(s))); break;
        case 0xDF: charge(s, 4); store16(s, direct(s), s->u); break;
        case 0xEF: charge(s, 4); { const uint16_t ea = mc6809_indexed_address(s); store16(s, ea, s->u); } break;
        case 0xFF: charge(s, 5); store16(s, fetch16(s), s->u); break;
        // One cycle has been charged and pc is one past the opcode.
        default: stop(s, mc6809_fault_code::illegal_opcode);
        }
        return 0;
    } catch (const step_fault& fault) {
        // Only step_fault is turned into a return value; an exception of another type thrown by a
        // callback passes through to the caller.
        return fault.code;
    }
}

// A non-zero code from mc6809_step is the only way out, so fault codes must not be 0. A CWAI or
// SYNC with no acceptable request pending keeps this looping, as waiting ticks call no callback
// that could raise one.
int mc6809_run_until_fault(mc6809_state* s)
{
    for (;;) {
        if (const int code = mc6809_step(s))
            return code;
    }
}
