// TMS320C25 instructions and their three dispatch tables (main by high byte, the 0xCE group by low
// byte, the long immediates by bits 0-2). Cycle counts are clocks, four per machine cycle.
#include "boards/system22/tms320c25_core.h"

namespace {
// Each mask sits at its place in the status word, so it can be tested or merged directly. Fields
// wider than one bit have no mask here: the ARP is bits 13-15 of ST0, the data page is bits 0-8 of
// ST0, and the product shift mode is bits 0-1 of ST1.
constexpr uint16_t st0_ov = 0x1000, st0_ovm = 0x0800, st0_intm = 0x0200;
constexpr uint16_t st1_cnf = 0x1000, st1_tc = 0x0800, st1_sxm = 0x0400, st1_c = 0x0200, st1_hm = 0x0040,
                   st1_fsm = 0x0020, st1_xf = 0x0010, st1_fo = 0x0008, st1_txm = 0x0004;

// Mirrors a word by swapping single bits, then pairs, nibbles and bytes, so 0x0001 becomes 0x8000.
uint16_t reverse16(uint16_t v)
{
    v = static_cast<uint16_t>((v & 0x5555) << 1 | (v >> 1 & 0x5555));
    v = static_cast<uint16_t>((v & 0x3333) << 2 | (v >> 2 & 0x3333));
    v = static_cast<uint16_t>((v & 0x0F0F) << 4 | (v >> 4 & 0x0F0F));
    return static_cast<uint16_t>(v << 8 | v >> 8);
}

// Carries run from bit 15 down towards bit 0.
uint16_t reverse_carry_sum(uint16_t x, uint16_t y)
{
    // Mirroring both inputs turns an ordinary addition into one whose carries run downwards.
    // Adding y = 8 repeatedly from x = 0 gives 8, 4, 12, 2 and so on, the bit-reversed order of a
    // 16-entry table.
    return reverse16(static_cast<uint16_t>(reverse16(x) + reverse16(y)));
}

// The int16_t step makes bit 15 the sign, so the widening fills the upper half with it: 0x8000
// becomes 0xFFFF8000.
uint32_t sign16(uint16_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); }
}  // namespace

// Handlers keep no state of their own and reach the core's private members as its friend. They
// take their register numbers, shifts and short constants from opcode_, so that must hold the
// current instruction before a handler is called.
struct tms320c25_ops {
    using core = tms320c25_core;

    // ---- status bits
    static unsigned arp(core& c) { return c.r_.st0 >> 13; }
    static unsigned dp(core& c) { return c.r_.st0 & 0x1FF; }
    static bool sxm(core& c) { return c.r_.st1 & st1_sxm; }
    static bool carry(core& c) { return c.r_.st1 & st1_c; }
    // Goes through set_st1 so that cnf_ stays equal to the CNF bit and the fixed ST1 bits stay
    // set. Writing r_.st1 directly is only right when CNF cannot change.
    static void set_bit1(core& c, uint16_t bit, bool on)
    {
        c.set_st1(static_cast<uint16_t>(on ? c.r_.st1 | bit : c.r_.st1 & ~bit));
    }
    static void set_carry(core& c, bool on) { set_bit1(c, st1_c, on); }
    static void set_tc(core& c, bool on) { set_bit1(c, st1_tc, on); }
    // n must be 0-7; a larger value would lose its top bits in the cast.
    static void set_arp(core& c, unsigned n)
    {
        c.r_.st0 = static_cast<uint16_t>((c.r_.st0 & 0x1FFF) | n << 13);
    }
    // Overflow is sticky: arithmetic only ever sets it, and it stays until BV, BNV or a status
    // load clears it.
    static void set_ov(core& c) { c.r_.st0 |= st0_ov; }

    // ---- operands
    static uint16_t& current_ar(core& c) { return c.r_.ar[arp(c)]; }

    // Applies the modification in opcode bits 4-6 to the register that ARP selects and leaves ARP
    // alone. Modes 0 and 3 change nothing. The plain modes wrap at 16 bits, so decrementing 0
    // gives 0xFFFF.
    static void update_ar_only(core& c)
    {
        uint16_t& ar = current_ar(c);
        uint16_t ar0 = c.r_.ar[0];
        switch ((c.opcode_ >> 4) & 7) {
        case 1: --ar; break;
        case 2: ++ar; break;
        case 4: ar = reverse_carry_sum(ar, static_cast<uint16_t>(-ar0)); break;
        case 5: ar = static_cast<uint16_t>(ar - ar0); break;
        case 6: ar = static_cast<uint16_t>(ar + ar0); break;
        case 7: ar = reverse_carry_sum(ar, ar0); break;
        default: break;
        }
    }
    static void update_ar(core& c)
    {
        update_ar_only(c);
        // Bit 3 asks for a new ARP, taken from bits 0-2, with the old one saved in the top three
        // bits of ST1. This must follow the register change, which belongs to the old ARP. With
        // low byte 0xA9 the current register is incremented, then ARP becomes 1.
        if (c.opcode_ & 8) {
            unsigned old = arp(c);
            c.r_.st1 = static_cast<uint16_t>((c.r_.st1 & 0x1FFF) | old << 13);
            set_arp(c, c.opcode_ & 7);
        }
    }
    static bool indirect(core& c) { return c.opcode_ & 0x80; }
    // Direct addresses join the 9-bit page to a 7-bit offset: page 4 with offset 5 gives 0x205.
    // The result is kept in last_address_ because the register may already have moved on when a
    // handler needs the neighbouring address.
    static uint16_t address(core& c)
    {
        c.last_address_ = indirect(c) ? current_ar(c) : static_cast<uint16_t>(dp(c) << 7 | (c.opcode_ & 0x7F));
        return c.last_address_;
    }
    // The read uses the register's value from before the update. Since the call also advances that
    // register, a handler must call it exactly once for each operand.
    static uint16_t read_operand(core& c)
    {
        uint16_t d = c.read_data(address(c));
        if (indirect(c))
            update_ar(c);
        return d;
    }
    // Same order as read_operand: the store goes to the old address, then the register moves. The
    // value is worked out by the caller beforehand, so it cannot see the update.
    static void write_operand(core& c, uint16_t value)
    {
        c.write_data(address(c), value);
        if (indirect(c))
            update_ar(c);
    }
    // Only SXM decides between sign and zero extension. Handlers for unsigned operands, such as
    // op_adds and op_subs, skip this helper and so ignore SXM.
    static uint32_t extend(core& c, uint16_t d) { return sxm(c) ? sign16(d) : d; }
    static unsigned shift(core& c) { return (c.opcode_ >> 8) & 0xF; }
    // Expects pc to be past the opcode already and leaves it past the word just read. A two-word
    // handler must therefore fetch before it saves or replaces pc.
    static uint16_t fetch(core& c) { return c.read_program(c.r_.pc++); }

    // The low two bits of ST1 choose the scaling, and P itself is not changed. Mode 1 drops the
    // doubled sign bit of a fractional product: 0x4000 times 0x4000 is 0x10000000, which becomes
    // 0x20000000. Mode 3 keeps the sign whatever SXM says.
    static uint32_t shifted_product(core& c)
    {
        switch (c.r_.st1 & 3) {
        case 1: return c.r_.preg << 1;
        case 2: return c.r_.preg << 4;
        case 3: return static_cast<uint32_t>(static_cast<int32_t>(c.r_.preg) >> 6);
        default: return c.r_.preg;
        }
    }

    // ---- accumulator rules
    static uint32_t saturated(uint32_t old) { return static_cast<int32_t>(old) >= 0 ? 0x7FFFFFFFu : 0x80000000u; }
    // Signed overflow means that both inputs have one sign and the sum has the other, as in
    // 0x7FFFFFFF + 1. The old accumulator's sign therefore tells which limit to saturate to, and
    // this happens only in overflow mode.
    static void add(core& c, uint32_t x)
    {
        uint32_t old = c.r_.acc;
        uint32_t sum = old + x;
        if ((x ^ sum) & (old ^ sum) & 0x80000000u) {
            set_ov(c);
            if (c.r_.st0 & st0_ovm)
                sum = saturated(old);
        }
        c.r_.acc = sum;
        set_carry(c, sum < old);
    }
    // Overflow needs inputs of different signs and a result whose sign differs from the old
    // accumulator.
    static void subtract(core& c, uint32_t x)
    {
        uint32_t old = c.r_.acc;
        uint32_t diff = old - x;
        if ((x ^ old) & (old ^ diff) & 0x80000000u) {
            set_ov(c);
            if (c.r_.st0 & st0_ovm)
                diff = saturated(old);
        }
        c.r_.acc = diff;
        // Carry here means that no borrow took place: 5 - 3 sets it, while 3 - 5 wraps to
        // 0xFFFFFFFE, which is larger than 3, and clears it.
        set_carry(c, !(old < diff));
    }

    static void illegal(core& c) { c.illegal_opcode(); }

    // ---- data operand, accumulator
    static void op_add(core& c) { add(c, extend(c, read_operand(c)) << shift(c)); }
    static void op_sub(core& c) { subtract(c, extend(c, read_operand(c)) << shift(c)); }
    // Loads assign acc directly instead of going through add, so they leave overflow and carry as
    // they were.
    static void op_lac(core& c) { c.r_.acc = extend(c, read_operand(c)) << shift(c); }
    static void op_zalh(core& c) { c.r_.acc = static_cast<uint32_t>(read_operand(c)) << 16; }
    static void op_zals(core& c) { c.r_.acc = read_operand(c); }
    static void op_lact(core& c) { c.r_.acc = extend(c, read_operand(c)) << (c.r_.treg & 0xF); }
    static void op_addc(core& c)
    {
        uint32_t old = c.r_.acc;
        // Saved because add overwrites carry. With a nonzero addend the accumulator can end
        // unchanged only when it was already at 0x7FFFFFFF and saturated there; the incoming carry
        // is then put back.
        bool keep = carry(c);
        add(c, static_cast<uint32_t>(read_operand(c)) + (carry(c) ? 1 : 0));
        if (c.r_.acc == old)
            set_carry(c, keep);
    }
    static void op_subb(core& c)
    {
        uint32_t old = c.r_.acc;
        bool keep = carry(c);
        // A clear carry stands for a borrow from the lower word, so it takes one more away. As in
        // op_addc, the saved carry returns if the accumulator did not move.
        subtract(c, static_cast<uint32_t>(read_operand(c)) + (carry(c) ? 0 : 1));
        if (c.r_.acc == old)
            set_carry(c, keep);
    }
    // Finishes the 16-bit operations on the upper half. The caller detects overflow on the half
    // words, and the sign of old chooses the limit. The lower half of the accumulator passes
    // through untouched.
    static void set_high(core& c, uint16_t old, uint16_t value, bool overflow)
    {
        if (overflow) {
            set_ov(c);
            if (c.r_.st0 & st0_ovm)
                value = (old & 0x8000) ? 0x8000 : 0x7FFF;
        }
        c.r_.acc = static_cast<uint32_t>(value) << 16 | (c.r_.acc & 0xFFFF);
    }
    static void op_subh(core& c)
    {
        uint16_t d = read_operand(c);
        uint16_t old = static_cast<uint16_t>(c.r_.acc >> 16);
        uint16_t value = static_cast<uint16_t>(old - d);
        // A borrow clears carry, but its absence does not set it, so a borrow noted by an earlier
        // step survives.
        if (old < value)
            set_carry(c, false);
        set_high(c, old, value, (d ^ old) & (old ^ value) & 0x8000);
    }
    static void op_addh(core& c)
    {
        uint16_t d = read_operand(c);
        uint16_t old = static_cast<uint16_t>(c.r_.acc >> 16);
        uint16_t value = static_cast<uint16_t>(old + d);
        // The mirror of op_subh: a wrapped sum sets carry and no other result clears it, so a
        // carry from the lower half is not lost.
        if (value < old)
            set_carry(c, true);
        set_high(c, old, value, (d ^ value) & (old ^ value) & 0x8000);
    }
    static void op_subs(core& c) { subtract(c, read_operand(c)); }
    static void op_subt(core& c) { subtract(c, extend(c, read_operand(c)) << (c.r_.treg & 0xF)); }
    // One step of long division, meant to be repeated 16 times for a 16-bit quotient. Dividing 7
    // by 2 compares against 0x10000: fourteen doublings give 0x1C000, then two subtracting steps
    // give 0x18001 and 0x10003, which is remainder 1 above quotient 3. Overflow is recorded but
    // never saturates, as that would spoil the partial remainder.
    static void op_subc(core& c)
    {
        uint32_t x = extend(c, read_operand(c)) << 15;
        uint32_t acc = c.r_.acc;
        uint32_t diff = acc - x;
        if ((x ^ acc) & (acc ^ diff) & 0x80000000u)
            set_ov(c);
        set_carry(c, !(acc < diff));
        c.r_.acc = acc >= x ? diff * 2 + 1 : acc * 2;
    }
    static void op_adds(core& c) { add(c, read_operand(c)); }
    static void op_addt(core& c) { add(c, extend(c, read_operand(c)) << (c.r_.treg & 0xF)); }
    static void op_xor(core& c) { c.r_.acc ^= read_operand(c); }
    static void op_or(core& c) { c.r_.acc |= read_operand(c); }
    static void op_and(core& c) { c.r_.acc &= read_operand(c); }
    static void op_sacl(core& c)
    {
        write_operand(c, static_cast<uint16_t>(c.r_.acc << ((c.opcode_ >> 8) & 7)));
    }
    // The shift is applied to all 32 bits before the upper half is taken, so bits from the lower
    // half move in: 0x00018000 shifted by 1 stores 3. The accumulator keeps its value.
    static void op_sach(core& c)
    {
        write_operand(c, static_cast<uint16_t>((c.r_.acc << ((c.opcode_ >> 8) & 7)) >> 16));
    }
    // The 0x8000 below the loaded word is half a unit of the upper half, so a later store of that
    // half is rounded instead of cut off.
    static void op_zalr(core& c) { c.r_.acc = static_cast<uint32_t>(read_operand(c)) << 16 | 0x8000; }

    // ---- accumulator without a data operand
    static void op_lack(core& c) { c.r_.acc = c.opcode_ & 0xFF; }
    static void op_addk(core& c) { add(c, c.opcode_ & 0xFF); }
    static void op_subk(core& c) { subtract(c, c.opcode_ & 0xFF); }
    static void op_lalk(core& c) { c.r_.acc = extend(c, fetch(c)) << shift(c); }
    static void op_adlk(core& c) { add(c, extend(c, fetch(c)) << shift(c)); }
    static void op_sblk(core& c) { subtract(c, extend(c, fetch(c)) << shift(c)); }
    // The constant is never sign-extended, so accumulator bits outside the shifted field are
    // cleared: 0xFFFF shifted by 4 keeps only the bits in 0x000FFFF0. The OR and XOR forms leave
    // those outer bits alone.
    static void op_andk(core& c) { c.r_.acc &= static_cast<uint32_t>(fetch(c)) << shift(c); }
    static void op_ork(core& c) { c.r_.acc |= static_cast<uint32_t>(fetch(c)) << shift(c); }
    static void op_xork(core& c) { c.r_.acc ^= static_cast<uint32_t>(fetch(c)) << shift(c); }
    static void op_lrlk(core& c) { c.r_.ar[(c.opcode_ >> 8) & 7] = fetch(c); }
    static void op_sfl(core& c)
    {
        // The bit about to be shifted out has to be copied into carry before the accumulator
        // changes.
        set_carry(c, c.r_.acc & 0x80000000u);
        c.r_.acc <<= 1;
    }
    static void op_sfr(core& c)
    {
        set_carry(c, c.r_.acc & 1);
        c.r_.acc = sxm(c) ? static_cast<uint32_t>(static_cast<int32_t>(c.r_.acc) >> 1) : c.r_.acc >> 1;
    }
    static void op_abs(core& c)
    {
        if (static_cast<int32_t>(c.r_.acc) < 0) {
            // 0x80000000 has no positive counterpart. It counts as overflow and stays as it is
            // unless overflow mode turns it into 0x7FFFFFFF.
            if (c.r_.acc == 0x80000000u) {
                set_ov(c);
                if (c.r_.st0 & st0_ovm)
                    c.r_.acc = 0x7FFFFFFF;
            } else {
                c.r_.acc = 0u - c.r_.acc;
            }
        }
        set_carry(c, false);
    }
    static void op_neg(core& c)
    {
        if (c.r_.acc == 0x80000000u) {
            set_ov(c);
            if (c.r_.st0 & st0_ovm)
                c.r_.acc = 0x7FFFFFFF;
            set_carry(c, false);
        } else {
            // Negation is 0 minus the accumulator, which avoids a borrow only when the accumulator
            // is 0, so that is the one case that sets carry.
            set_carry(c, c.r_.acc == 0);
            c.r_.acc = 0u - c.r_.acc;
        }
    }
    static void op_cmpl(core& c) { c.r_.acc = ~c.r_.acc; }
    static void op_rol(core& c)
    {
        // Carry is the 33rd bit of the rotation. Its old value must be read before set_carry
        // replaces it with the bit leaving at the other end.
        uint32_t in = carry(c) ? 1 : 0;
        set_carry(c, c.r_.acc & 0x80000000u);
        c.r_.acc = c.r_.acc << 1 | in;
    }
    static void op_ror(core& c)
    {
        uint32_t in = carry(c) ? 0x80000000u : 0;
        set_carry(c, c.r_.acc & 1);
        c.r_.acc = in | c.r_.acc >> 1;
    }
    // One step of normalising, meant to be repeated. While bits 31 and 30 match, it shifts left
    // and moves the auxiliary register, which thereby counts the shifts. From 0x10000000 two steps
    // reach 0x40000000, and the third only sets TC. Zero can never be normalised, so it ends at
    // once with TC set.
    static void op_norm(core& c)
    {
        uint32_t acc = c.r_.acc;
        if (acc != 0 && ((acc >> 31) & 1) == ((acc >> 30) & 1)) {
            c.r_.acc = acc << 1;
            set_tc(c, false);
            update_ar_only(c);
        } else {
            set_tc(c, true);
        }
    }

    // ---- multiply
    static uint32_t product(uint16_t a, uint16_t b)
    {
        // Both factors are read as signed. The largest result, 0x8000 times 0x8000, is 0x40000000
        // and fits, so the multiplication cannot overflow.
        return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(a)) * static_cast<int16_t>(b));
    }
    static void op_mpy(core& c) { c.r_.preg = product(c.r_.treg, read_operand(c)); }
    static void op_sqra(core& c)
    {
        // Accumulates the product of an earlier instruction, so it must run before P is replaced.
        // The square computed below reaches the accumulator only through a later instruction.
        add(c, shifted_product(c));
        uint16_t d = read_operand(c);
        c.r_.treg = d;
        c.r_.preg = product(d, d);
    }
    static void op_sqrs(core& c)
    {
        subtract(c, shifted_product(c));
        uint16_t d = read_operand(c);
        c.r_.treg = d;
        c.r_.preg = product(d, d);
    }
    static void op_mpya(core& c)
    {
        add(c, shifted_product(c));
        c.r_.preg = product(c.r_.treg, read_operand(c));
    }
    static void op_mpys(core& c)
    {
        subtract(c, shifted_product(c));
        c.r_.preg = product(c.r_.treg, read_operand(c));
    }
    static void op_lt(core& c) { c.r_.treg = read_operand(c); }
    static void op_lta(core& c)
    {
        c.r_.treg = read_operand(c);
        add(c, shifted_product(c));
    }
    static void op_ltp(core& c)
    {
        c.r_.treg = read_operand(c);
        c.r_.acc = shifted_product(c);
    }
    static void op_ltd(core& c)
    {
        uint16_t d = read_operand(c);
        c.r_.treg = d;
        // Copies the sample one address up, so a run of these from the highest address downwards
        // ages a delay line by one place. It uses last_address_ because the read may already have
        // changed the auxiliary register.
        c.write_data(static_cast<uint16_t>(c.last_address_ + 1), d);
        add(c, shifted_product(c));
    }
    static void op_lph(core& c) { c.r_.preg = (c.r_.preg & 0xFFFF) | static_cast<uint32_t>(read_operand(c)) << 16; }
    // A repeat state of 0 marks the later passes of a repeated instruction. They neither fetch the
    // address word again nor reset pfc, so the program-side pointer runs on from pass to pass.
    static void load_pfc_from_word(core& c)
    {
        if (c.repeat_state_ != 0)
            c.r_.pfc = fetch(c);
    }
    // Adds the previous product first and leaves the new one in P, so after a repeated run the
    // last product still has to be added by another instruction. The data side advances through
    // the auxiliary register and the coefficient side through pfc.
    static void multiply_accumulate(core& c, bool move)
    {
        load_pfc_from_word(c);
        add(c, shifted_product(c));
        uint16_t d = read_operand(c);
        if (move && (indirect(c) || c.repeat_state_ != 0))
            c.write_data(static_cast<uint16_t>(c.last_address_ + 1), d);
        c.r_.treg = d;
        c.r_.preg = product(d, c.read_program(c.r_.pfc++));
        c.step_cycles_ += 8;
    }
    static void op_macd(core& c) { multiply_accumulate(c, true); }
    static void op_mac(core& c) { multiply_accumulate(c, false); }
    static void op_spl(core& c) { write_operand(c, static_cast<uint16_t>(shifted_product(c))); }
    static void op_sph(core& c) { write_operand(c, static_cast<uint16_t>(shifted_product(c) >> 16)); }
    static void op_mpyk(core& c)
    {
        // Moves the 13-bit constant up to bit 31 and back, which spreads its sign: 0x1FFF becomes
        // -1. The range is -4096 to 4095.
        int32_t k = static_cast<int32_t>(static_cast<uint32_t>(c.opcode_ & 0x1FFF) << 19) >> 19;
        c.r_.preg = static_cast<uint32_t>(static_cast<int16_t>(c.r_.treg) * k);
    }
    // One factor is widened to 32 unsigned bits first. Otherwise both would be promoted to int,
    // and 0xFFFF times 0xFFFF would overflow it.
    static void op_mpyu(core& c) { c.r_.preg = static_cast<uint32_t>(c.r_.treg) * read_operand(c); }
    static void op_pac(core& c) { c.r_.acc = shifted_product(c); }
    static void op_apac(core& c) { add(c, shifted_product(c)); }
    static void op_spac(core& c) { subtract(c, shifted_product(c)); }

    // ---- auxiliary registers
    static void op_lar(core& c) { c.r_.ar[(c.opcode_ >> 8) & 7] = read_operand(c); }
    // With a direct operand this does nothing. Otherwise it changes the registers without touching
    // data memory.
    static void op_mar(core& c)
    {
        if (indirect(c))
            update_ar(c);
    }
    // The register is read before write_operand updates anything, so storing the current address
    // register saves its value from before the modification.
    static void op_sar(core& c) { write_operand(c, c.r_.ar[(c.opcode_ >> 8) & 7]); }
    static void op_adrk(core& c) { current_ar(c) = static_cast<uint16_t>(current_ar(c) + (c.opcode_ & 0xFF)); }
    static void op_sbrk(core& c) { current_ar(c) = static_cast<uint16_t>(current_ar(c) - (c.opcode_ & 0xFF)); }
    static void op_lark(core& c) { c.r_.ar[(c.opcode_ >> 8) & 7] = c.opcode_ & 0xFF; }
    // Compares the current register with AR0 as unsigned numbers, so 0x8000 counts as greater than
    // 1.
    static void op_cmpr(core& c)
    {
        uint16_t ar = current_ar(c), ar0 = c.r_.ar[0];
        bool hit = false;
        switch (c.opcode_ & 3) {
        case 0: hit = ar == ar0; break;
        case 1: hit = ar < ar0; break;
        case 2: hit = ar > ar0; break;
        default: hit = ar != ar0; break;
        }
        set_tc(c, hit);
    }

    // ---- branches: every one reads its target and runs the register update whatever bit 7 says
    static void branch(core& c, bool taken)
    {
        // The target word is fetched even if the branch is not taken; otherwise the next
        // instruction would be that address.
        uint16_t target = fetch(c);
        if (taken)
            c.r_.pc = target;
        update_ar(c);
    }
    static int32_t acc(core& c) { return static_cast<int32_t>(c.r_.acc); }
    static void op_bc(core& c) { branch(c, carry(c)); }
    static void op_bnc(core& c) { branch(c, !carry(c)); }
    static void op_bv(core& c)
    {
        // The flag is copied before it is cleared, because testing for overflow also consumes it.
        // BNV does the same with the opposite condition.
        bool ov = c.r_.st0 & st0_ov;
        if (ov)
            c.r_.st0 &= static_cast<uint16_t>(~st0_ov);
        branch(c, ov);
    }
    static void op_bnv(core& c)
    {
        bool ov = c.r_.st0 & st0_ov;
        c.r_.st0 &= static_cast<uint16_t>(~st0_ov);
        branch(c, !ov);
    }
    static void op_bgz(core& c) { branch(c, acc(c) > 0); }
    static void op_blez(core& c) { branch(c, acc(c) <= 0); }
    static void op_blz(core& c) { branch(c, acc(c) < 0); }
    static void op_bgez(core& c) { branch(c, acc(c) >= 0); }
    static void op_bnz(core& c) { branch(c, acc(c) != 0); }
    static void op_bz(core& c) { branch(c, acc(c) == 0); }
    static void op_bbz(core& c) { branch(c, !(c.r_.st1 & st1_tc)); }
    static void op_bbnz(core& c) { branch(c, c.r_.st1 & st1_tc); }
    static void op_bioz(core& c) { branch(c, !c.bio || c.bio() != 0); }
    // The test sees the register before branch updates it. A loop that decrements from 3 therefore
    // runs its body four times and leaves 0xFFFF in the register.
    static void op_banz(core& c) { branch(c, current_ar(c) != 0); }
    static void op_b(core& c) { branch(c, true); }
    static void op_call(core& c)
    {
        uint16_t target = fetch(c);
        // The fetch has already stepped over the target word, so the pushed address is that of the
        // next instruction.
        c.push(c.r_.pc);
        c.r_.pc = target;
        update_ar(c);
    }
    // Only the low 16 bits of the accumulator form the target, and the accumulator keeps its
    // value.
    static void op_cala(core& c)
    {
        c.push(c.r_.pc);
        c.r_.pc = static_cast<uint16_t>(c.r_.acc);
    }
    static void op_bacc(core& c) { c.r_.pc = static_cast<uint16_t>(c.r_.acc); }
    static void op_ret(core& c) { c.r_.pc = c.pop(); }
    static void op_trap(core& c)
    {
        c.push(c.r_.pc);
        c.r_.pc = 0x1E;
    }

    // ---- moves, tables, stack and I/O
    static void op_pshd(core& c) { c.push(read_operand(c)); }
    static void op_dmov(core& c)
    {
        uint16_t d = read_operand(c);
        c.write_data(static_cast<uint16_t>(c.last_address_ + 1), d);
    }
    static void op_tblr(core& c)
    {
        // The table address comes from the accumulator on the first pass only; repeated passes
        // read successive words through pfc. The accumulator is not advanced.
        if (c.repeat_state_ != 0)
            c.r_.pfc = static_cast<uint16_t>(c.r_.acc);
        // Tests the source address before the read below increments pfc. Program words held in
        // on-chip block B0 are spared the extra machine cycle.
        if (!(c.cnf_ && c.r_.pfc >= 0xFF00))
            c.step_cycles_ += 4;
        write_operand(c, c.read_program(c.r_.pfc++));
    }
    static void op_tblw(core& c)
    {
        if (c.repeat_state_ != 0)
            c.r_.pfc = static_cast<uint16_t>(c.r_.acc);
        uint16_t d = read_operand(c);
        // Must come after read_operand, which sets last_address_ to the address the clock charge
        // depends on.
        c.step_cycles_ += c.last_address_ > 0x7FF ? 8 : 4;
        c.write_program(c.r_.pfc++, d);
    }
    static void op_popd(core& c) { write_operand(c, c.pop()); }
    static void op_in(core& c)
    {
        uint16_t port = static_cast<uint16_t>(shift(c));
        // With no reader installed the port reads as all ones, and the store and register update
        // still happen.
        write_operand(c, c.io_read_ ? c.io_read_(port) : 0xFFFF);
    }
    static void op_out(core& c)
    {
        // The operand is read before the callback is checked, so the auxiliary register advances
        // even if nothing is connected.
        uint16_t d = read_operand(c);
        if (c.io_write_)
            c.io_write_(static_cast<uint16_t>(shift(c)), d);
    }
    static void op_blkp(core& c)
    {
        load_pfc_from_word(c);
        write_operand(c, c.read_program(c.r_.pfc++));
        c.step_cycles_ += 8;
    }
    // Copies within data memory. The source pointer is pfc and the destination follows the
    // addressing mode, so a repeated indirect form moves a block.
    static void op_blkd(core& c)
    {
        load_pfc_from_word(c);
        write_operand(c, c.read_data(c.r_.pfc++));
        c.step_cycles_ += 4;
    }
    static void op_push(core& c) { c.push(static_cast<uint16_t>(c.r_.acc)); }
    // The popped word is zero-extended, clearing the upper half of the accumulator.
    static void op_pop(core& c) { c.r_.acc = c.pop(); }

    // ---- status and control
    static void op_rpt(core& c)
    {
        // The count is the low byte of the operand, since rptc holds 8 bits.
        c.r_.rptc = static_cast<uint8_t>(read_operand(c));
        c.repeat_state_ = 2;
    }
    static void op_rptk(core& c)
    {
        c.r_.rptc = static_cast<uint8_t>(c.opcode_);
        c.repeat_state_ = 2;
    }
    // Used by the status loads. The auxiliary register still moves, but the next-ARP field is
    // ignored, because the loaded word supplies ARP itself.
    static uint16_t read_status_operand(core& c)
    {
        uint16_t d = c.read_data(address(c));
        if (indirect(c))
            update_ar_only(c);
        return d;
    }
    static void op_lst(core& c)
    {
        uint16_t d = read_status_operand(c);
        // The interrupt mask keeps its current value, so restoring a saved ST0 cannot enable or
        // disable interrupts. The new ARP takes effect only after the old one has addressed the
        // operand.
        c.set_st0(static_cast<uint16_t>((d & ~st0_intm) | (c.r_.st0 & st0_intm)));
    }
    static void op_lst1(core& c)
    {
        uint16_t d = read_status_operand(c);
        c.set_st1(d);
        // The top three bits of the loaded word go to ARP as well as to ST1: 0xA000 selects
        // register 5.
        set_arp(c, d >> 13);
    }
    static void op_ldp(core& c)
    {
        uint16_t d = read_operand(c);
        c.r_.st0 = static_cast<uint16_t>((c.r_.st0 & 0xFE00) | (d & 0x1FF));
    }
    static void op_ldpk(core& c) { c.r_.st0 = static_cast<uint16_t>((c.r_.st0 & 0xFE00) | (c.opcode_ & 0x1FF)); }
    // Bit numbers count from the top: 0 tests bit 15 and 15 tests bit 0. op_bit uses the same rule
    // with the number from the opcode.
    static void op_bitt(core& c) { set_tc(c, (read_operand(c) >> (15 - (c.r_.treg & 0xF))) & 1); }
    static void op_bit(core& c) { set_tc(c, (read_operand(c) >> (15 - shift(c))) & 1); }
    // Direct stores ignore the page in ST0, so a routine can save its status before it knows or
    // changes the page. Indirect stores move the register but not ARP.
    static void store_status(core& c, uint16_t value)
    {
        if (!indirect(c)) {
            c.last_address_ = c.opcode_ & 0x7F;  // always page 0
            c.write_data(c.last_address_, value);
            return;
        }
        c.write_data(address(c), value);
        update_ar_only(c);
    }
    static void op_sst(core& c) { store_status(c, c.r_.st0); }
    static void op_sst1(core& c) { store_status(c, c.r_.st1); }
    static void op_eint(core& c) { c.r_.st0 &= static_cast<uint16_t>(~st0_intm); }
    static void op_dint(core& c) { c.r_.st0 |= st0_intm; }
    static void op_rovm(core& c) { c.r_.st0 &= static_cast<uint16_t>(~st0_ovm); }
    static void op_sovm(core& c) { c.r_.st0 |= st0_ovm; }
    // Takes effect at once through cnf_: block B0 appears at data addresses 0x200-0x2FF. CNFP
    // moves the same contents to program addresses from 0xFF00 up.
    static void op_cnfd(core& c) { set_bit1(c, st1_cnf, false); }
    static void op_cnfp(core& c) { set_bit1(c, st1_cnf, true); }
    static void op_rsxm(core& c) { set_bit1(c, st1_sxm, false); }
    static void op_ssxm(core& c) { set_bit1(c, st1_sxm, true); }
    static void op_spm(core& c) { c.set_st1(static_cast<uint16_t>((c.r_.st1 & ~3u) | (c.opcode_ & 3))); }
    static void op_xf(core& c)
    {
        bool on = c.opcode_ & 1;
        set_bit1(c, st1_xf, on);
        if (c.xf_output)
            c.xf_output(on ? 1 : 0);
    }
    static void op_fort(core& c) { set_bit1(c, st1_fo, c.opcode_ & 1); }
    static void op_idle(core& c)
    {
        // Interrupts are unmasked together with entering idle, so that one can be taken to end the
        // wait.
        c.r_.st0 &= static_cast<uint16_t>(~st0_intm);
        c.idle_ = true;
    }
    static void op_txm(core& c) { set_bit1(c, st1_txm, c.opcode_ & 1); }
    static void op_c(core& c) { set_carry(c, c.opcode_ & 1); }
    static void op_tc(core& c) { set_tc(c, c.opcode_ & 1); }
    static void op_fsm(core& c) { set_bit1(c, st1_fsm, c.opcode_ & 1); }
    static void op_hm(core& c) { set_bit1(c, st1_hm, c.opcode_ & 1); }
    static void op_nop(core&) {}

    // ---- tables
    using row = core::op_row;
    using table = std::array<row, 256>;

    // Both ends are inclusive. A later write to the same row replaces an earlier one.
    static void put(table& t, unsigned first, unsigned last, uint8_t cycles, void (*handler)(core&))
    {
        for (unsigned i = first; i <= last; ++i)
            t[i] = {cycles, handler};
    }

    static table build_main()
    {
        table t;
        // Starting with illegal in all rows means an opcode without an entry still has a handler
        // to call.
        t.fill(row{0, illegal});
        put(t, 0x00, 0x0F, 4, op_add);
        put(t, 0x10, 0x1F, 4, op_sub);
        put(t, 0x20, 0x2F, 4, op_lac);
        put(t, 0x30, 0x37, 4, op_lar);
        // In this and the following lists the position is the opcode offset, so inserting or
        // reordering an entry changes the decoding of those after it.
        void (*mult[8])(core&) = {op_mpy, op_sqra, op_mpya, op_mpys, op_lt, op_lta, op_ltp, op_ltd};
        for (unsigned i = 0; i < 8; ++i)
            t[0x38 + i] = {4, mult[i]};
        void (*acc40[16])(core&) = {op_zalh, op_zals, op_lact, op_addc, op_subh, op_subs, op_subt, op_subc,
                                    op_addh, op_adds, op_addt, op_rpt,  op_xor,  op_or,   op_and,  op_subb};
        for (unsigned i = 0; i < 16; ++i)
            t[0x40 + i] = {4, acc40[i]};
        void (*row50[12])(core&) = {op_lst,  op_lst1, op_ldp, op_lph,  op_pshd, op_mar,
                                    op_dmov, op_bitt, op_tblr, op_tblw, op_sqrs, illegal};
        for (unsigned i = 0; i < 12; ++i)
            t[0x50 + i] = {4, row50[i]};
        // The loop above gave these rows 4 clocks each, so the exceptions have to be set after it.
        t[0x58].cycles = 12;
        t[0x59].cycles = 8;
        t[0x5B].cycles = 0;
        t[0x5C] = {8, op_macd};
        t[0x5D] = {8, op_mac};
        t[0x5E] = {8, op_bc};
        t[0x5F] = {8, op_bnc};
        put(t, 0x60, 0x67, 4, op_sacl);
        put(t, 0x68, 0x6F, 4, op_sach);
        put(t, 0x70, 0x77, 4, op_sar);
        void (*row78[8])(core&) = {op_sst, op_sst1, op_popd, op_zalr, op_spl, op_sph, op_adrk, op_sbrk};
        for (unsigned i = 0; i < 8; ++i)
            t[0x78 + i] = {4, row78[i]};
        put(t, 0x80, 0x8F, 8, op_in);
        put(t, 0x90, 0x9F, 4, op_bit);
        put(t, 0xA0, 0xBF, 4, op_mpyk);
        put(t, 0xC0, 0xC7, 4, op_lark);
        // Two rows, because bit 8 of the opcode is the top bit of the 9-bit page number.
        put(t, 0xC8, 0xC9, 4, op_ldpk);
        t[0xCA] = {4, op_lack};
        t[0xCB] = {4, op_rptk};
        t[0xCC] = {4, op_addk};
        t[0xCD] = {4, op_subk};
        t[0xCF] = {4, op_mpyu};
        put(t, 0xE0, 0xEF, 8, op_out);
        void (*branches[12])(core&) = {op_bv,   op_bgz, op_blez, op_blz, op_bgez, op_bnz,
                                       op_bz,   op_bnv, op_bbz,  op_bbnz, op_bioz, op_banz};
        for (unsigned i = 0; i < 12; ++i)
            t[0xF0 + i] = {8, branches[i]};
        t[0xFC] = {8, op_blkp};
        t[0xFD] = {8, op_blkd};
        t[0xFE] = {8, op_call};
        t[0xFF] = {8, op_b};
        return t;  // rows 0xCE and 0xD0-0xDF stay on the illegal-opcode path
    }

    static table build_ce()
    {
        table t;
        t.fill(row{0, illegal});
        t[0x00] = {4, op_eint};
        t[0x01] = {4, op_dint};
        t[0x02] = {4, op_rovm};
        t[0x03] = {4, op_sovm};
        t[0x04] = {4, op_cnfd};
        t[0x05] = {4, op_cnfp};
        t[0x06] = {4, op_rsxm};
        t[0x07] = {4, op_ssxm};
        put(t, 0x08, 0x0B, 4, op_spm);
        put(t, 0x0C, 0x0D, 4, op_xf);
        put(t, 0x0E, 0x0F, 4, op_fort);
        t[0x14] = {4, op_pac};
        t[0x15] = {4, op_apac};
        t[0x16] = {4, op_spac};
        t[0x18] = {4, op_sfl};
        t[0x19] = {4, op_sfr};
        t[0x1B] = {4, op_abs};
        t[0x1C] = {4, op_push};
        t[0x1D] = {4, op_pop};
        t[0x1E] = {8, op_trap};
        t[0x1F] = {12, op_idle};
        put(t, 0x20, 0x21, 4, op_txm);
        t[0x23] = {4, op_neg};
        t[0x24] = {8, op_cala};
        t[0x25] = {8, op_bacc};
        t[0x26] = {8, op_ret};
        t[0x27] = {4, op_cmpl};
        put(t, 0x30, 0x31, 4, op_c);
        put(t, 0x32, 0x33, 4, op_tc);
        t[0x34] = {4, op_rol};
        t[0x35] = {4, op_ror};
        put(t, 0x36, 0x37, 4, op_fsm);
        put(t, 0x38, 0x39, 4, op_hm);
        put(t, 0x3C, 0x3F, 4, op_nop);
        put(t, 0x50, 0x53, 4, op_cmpr);
        // Eight rows, one for each register modification in bits 4-6, which op_norm applies after
        // a shift.
        for (unsigned i = 0x82; i <= 0xF2; i += 0x10)
            t[i] = {4, op_norm};
        return t;
    }

    // Row 7 is filled too, so the three index bits cannot select a missing handler. The
    // operation's register number or shift stays in bits 8-11 of the opcode.
    static std::array<row, 8> build_long()
    {
        return {{{8, op_lrlk},
                 {8, op_lalk},
                 {8, op_adlk},
                 {8, op_sblk},
                 {8, op_andk},
                 {8, op_ork},
                 {8, op_xork},
                 {0, illegal}}};
    }
};

// These tables are filled during static initialisation, whose order across source files is not
// fixed. A core must not execute instructions from the constructor of a static object elsewhere.
const std::array<tms320c25_core::op_row, 256> tms320c25_core::main_rows = tms320c25_ops::build_main();
const std::array<tms320c25_core::op_row, 256> tms320c25_core::ce_rows = tms320c25_ops::build_ce();
const std::array<tms320c25_core::op_row, 8> tms320c25_core::long_rows = tms320c25_ops::build_long();
