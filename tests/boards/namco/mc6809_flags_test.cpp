// Flag oracle: the published flag definitions, written here as plain integer arithmetic (signed ranges,
// unsigned borrows, nibble sums) rather than the interpreter's carry-vector formulas, over every 8-bit
// input and a sampled grid of 16-bit ones.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "boards/namco/mc6809.h"
#include "tests/boards/namco/mc6809_harness.h"

namespace {

// Masks for the low CC bits in the layout that mc6809_set_cc unpacks. E, F and I (0x80, 0x40,
// 0x10) need no names here because the oracle only carries them through with masks such as 0xF0.
constexpr uint8_t flag_h = 0x20, flag_n = 0x08, flag_z = 0x04, flag_v = 0x02, flag_c = 0x01;

// A plain 64 KiB memory without logging: the oracle runs close to a million steps.
struct flat_cpu {
    // Registers that run() does not set keep whatever the previous step left in them, so an
    // expectation may rest only on D, X, CC and memory.
    mc6809_state cpu{};
    std::array<uint8_t, 65536> memory{};

    // The callbacks capture nothing, so that they convert to plain function pointers; they find
    // this object's memory through the context pointer instead. The fault callback is not set
    // here.
    flat_cpu()
    {
        cpu.context = this;
        cpu.read_byte = [](mc6809_state* s, uint16_t a, uint8_t) { return static_cast<flat_cpu*>(s->context)->memory[a]; };
        cpu.write_byte = [](mc6809_state* s, uint16_t a, uint8_t v) { static_cast<flat_cpu*>(s->context)->memory[a] = v; };
    }
    // A copy would keep a context pointer to the source object, and its steps would then read and
    // write the source's memory.
    flat_cpu(const flat_cpu&) = delete;
    flat_cpu& operator=(const flat_cpu&) = delete;

    // Runs the instruction at $4000 with D and CC (and X) as given.
    void run(uint16_t d, uint8_t cc, uint16_t x = 0)
    {
        // Rewinding pc for each run lets one opcode stay at $4000 while the loops rewrite only the
        // operand bytes behind it.
        cpu.pc = 0x4000;
        cpu.d = d;
        cpu.x = x;
        mc6809_set_cc(cpu, cc);
        mc6809_step(&cpu);
    }
};

// One counter per instruction family, so that a broken family cannot use up the failure messages
// of another.
struct tally {
    const char* family;
    long cases = 0;
    long failed = 0;

    // The inputs and both results are printed in hex. Callers pack flags and register value into
    // one number, CC above the value, so a single pair of words shows which half differs.
    void check(bool ok, const char* what, unsigned a, unsigned b, unsigned c, unsigned got, unsigned want)
    {
        ++cases;
        if (ok)
            return;
        // Counting goes on after the fifth failure, but messages stop there; a single wrong
        // formula could otherwise print hundreds of thousands of lines.
        if (++failed <= 5)
            ADD_FAILURE() << family << " " << what << " inputs " << std::hex << a << " " << b << " " << c
                          << ": got " << got << ", want " << want;
    }
};

// Masks its argument, so a sum with a carry still in it is fine: decimal_adjust passes up to
// 0x165, and 0x100 correctly gives Z.
uint8_t nz8(unsigned r) { return static_cast<uint8_t>(((r & 0x80) ? flag_n : 0) | ((r & 0xFF) == 0 ? flag_z : 0)); }
uint8_t nz16(unsigned r)
{
    return static_cast<uint8_t>(((r & 0x8000) ? flag_n : 0) | ((r & 0xFFFF) == 0 ? flag_z : 0));
}

// Other flag bits that the instruction must leave alone, varied with the inputs.
uint8_t others(unsigned a, unsigned m) { return static_cast<uint8_t>((a * 31 + m * 7) & 0xFE); }

// Each row tells the shared loop which of its branches apply, so one body serves five
// instructions.
struct binary_op {
    const char* name;
    uint8_t opcode;  // immediate form on A
    bool subtract;
    // When false, the carry input is still varied but must not influence the result.
    bool with_carry;
    // False for the compare, where A has to come out as it went in.
    bool stores;
};

// Works out the expected CC and D from integers first and then runs the instruction on the same
// inputs. Five instructions by 256 by 256 by two carries makes 655360 cases.
void eight_bit_arithmetic(tally& t)
{
    const binary_op ops[] = {
        {"ADDA", 0x8B, false, false, true}, {"ADCA", 0x89, false, true, true}, {"SUBA", 0x80, true, false, true},
        {"SBCA", 0x82, true, true, true},   {"CMPA", 0x81, true, false, false},
    };
    flat_cpu f;
    for (const binary_op& op : ops) {
        f.memory[0x4000] = op.opcode;
        for (unsigned a = 0; a < 256; ++a) {
            for (unsigned m = 0; m < 256; ++m) {
                f.memory[0x4001] = static_cast<uint8_t>(m);
                for (unsigned c = 0; c < 2; ++c) {
                    // Bit 0 of others() is masked to zero, so OR-ing c in gives the carry input
                    // exactly.
                    const uint8_t cc_in = static_cast<uint8_t>(others(a, m) | c);
                    const unsigned carry = op.with_carry ? c : 0;
                    // The same bytes read as signed values, for V. Taking 0x01 from 0x80 is -128 -
                    // 1 = -129, outside the signed range, so V is set although the unsigned
                    // subtraction borrows nothing.
                    const int sa = static_cast<int8_t>(a), sm = static_cast<int8_t>(m);
                    unsigned r;
                    // H is part of this mask, so a subtraction expects it back as given. The
                    // addition branch below has to drop it again before it computes its own.
                    uint8_t cc = cc_in & 0xF0;  // E F H I kept
                    if (op.subtract) {
                        // The unsigned difference may wrap below zero; the mask brings it back to
                        // a byte, as in 0x00 - 0x01 = 0xFF.
                        r = (a - m - carry) & 0xFF;
                        const int signed_r = sa - sm - static_cast<int>(carry);
                        cc |= nz8(r);
                        if (signed_r < -128 || signed_r > 127)
                            cc |= flag_v;
                        // The borrow compares full integers, so m + carry can reach 256 without
                        // wrapping. With a = m = 0xFF and carry 1, 255 < 256 gives a borrow and
                        // the result 0xFF.
                        if (a < m + carry)
                            cc |= flag_c;
                    } else {
                        r = (a + m + carry) & 0xFF;
                        const int signed_r = sa + sm + static_cast<int>(carry);
                        // H must be cleared here because the kept bits brought its old value
                        // along; otherwise an input with H set would hide a missing half carry.
                        cc = static_cast<uint8_t>((cc & ~flag_h) | nz8(r));
                        // Half carry from the low nibbles alone: 0x0F + 0x01 gives 16, which is
                        // more than 15, so H is set.
                        if ((a & 0xF) + (m & 0xF) + carry > 0xF)
                            cc |= flag_h;
                        if (signed_r < -128 || signed_r > 127)
                            cc |= flag_v;
                        if (a + m + carry > 0xFF)
                            cc |= flag_c;
                    }
                    // The 0x5A in B is a marker. These opcodes work on A, and comparing the whole
                    // of D afterwards shows any stray write to B.
                    f.run(static_cast<uint16_t>(a << 8 | 0x5A), cc_in);
                    const uint16_t want_d = static_cast<uint16_t>((op.stores ? r : a) << 8 | 0x5A);
                    const uint8_t got = mc6809_pack_cc(&f.cpu);
                    // CC goes above bit 16 and D below it, so the printed values read as flags
                    // followed by the register pair.
                    t.check(got == cc && f.cpu.d == want_d, op.name, a, m, c, got << 16 | f.cpu.d, cc << 16 | want_d);
                }
            }
        }
    }
}

// Covers all 256 values of A with the four combinations of H and C, 1024 cases, including values
// that no decimal addition would leave behind.
void decimal_adjust(tally& t)
{
    flat_cpu f;
    f.memory[0x4000] = 0x19;  // DAA
    for (unsigned a = 0; a < 256; ++a) {
        for (unsigned hc = 0; hc < 4; ++hc) {
            const unsigned h = hc >> 1, c = hc & 1;
            // H and C are cleared out of the mixed bits before the loop's own values go in, h
            // shifted to bit 5, so each combination is really tested.
            const uint8_t cc_in = static_cast<uint8_t>((others(a, hc) & ~(flag_h | flag_c)) | h << 5 | c);
            const unsigned high = a >> 4, low = a & 0xF;
            unsigned add = 0;
            if (h || low > 9)
                add += 0x06;
            // The third condition is for a high digit of 9 that the low correction pushes to 10.
            // For 0x9A both corrections apply: 0x9A + 0x66 = 0x100, which leaves A zero with C and
            // Z set.
            if (c || high > 9 || (high > 8 && low > 9))
                add += 0x60;
            const unsigned sum = a + add;
            uint8_t cc = static_cast<uint8_t>((cc_in & 0xF0) | nz8(sum));  // V cleared
            // An incoming carry stays set even when the sum does not overflow: A = 0x00 with C set
            // becomes 0x60 and C remains.
            if (c || sum > 0xFF)
                cc |= flag_c;
            f.run(static_cast<uint16_t>(a << 8), cc_in);
            const uint8_t got = mc6809_pack_cc(&f.cpu);
            t.check(got == cc && (f.cpu.d >> 8) == (sum & 0xFF), "DAA", a, h, c, got << 8 | f.cpu.d >> 8,
                    cc << 8 | (sum & 0xFF));
        }
    }
}

struct unary_op {
    const char* name;
    uint8_t opcode;  // inherent form on A
};

// Result and flags of each one-operand instruction, from the instruction descriptions.
uint8_t unary_expect(uint8_t opcode, unsigned m, uint8_t cc_in, unsigned& r)
{
    // Read before cc changes, because the two rotates shift the old carry into the result while C
    // takes the bit shifted out.
    const unsigned c = cc_in & flag_c;
    // Starting from the input means that a flag no case touches is expected unchanged: H
    // throughout, V for the right shifts, C for DEC, INC and TST.
    uint8_t cc = cc_in;
    auto set = [&cc](uint8_t mask, bool on) { cc = static_cast<uint8_t>(on ? cc | mask : cc & ~mask); };
    const bool b7 = m & 0x80, b6 = m & 0x40, b0 = m & 1;
    switch (opcode) {
    // Zero is the one value without a borrow: (256 - 0) & 0xFF is 0 and C is clear. 0x80 negates
    // to itself, which is the overflow case.
    case 0x40: r = (256 - m) & 0xFF; set(flag_v, m == 0x80); set(flag_c, m != 0); break;      // NEG
    case 0x43: r = 255 - m; set(flag_v, false); set(flag_c, true); break;                      // COM
    case 0x44: r = m / 2; set(flag_c, b0); break;                                              // LSR
    // With m = 0x01 and C set, 0 + 128 gives 0x80, and C is set again from the bit that fell out.
    case 0x46: r = m / 2 + (c ? 128 : 0); set(flag_c, b0); break;                              // ROR
    // Bit 7 is put back to keep the sign: 0x81 becomes 64 + 128 = 0xC0 with C set.
    case 0x47: r = m / 2 + (b7 ? 128 : 0); set(flag_c, b0); break;                             // ASR
    // V marks a sign change by the shift, so it is set when the top two bits differ: 0x40 becomes
    // 0x80.
    case 0x48: r = (m * 2) & 0xFF; set(flag_c, b7); set(flag_v, b7 != b6); break;              // ASL
    case 0x49: r = (m * 2 + c) & 0xFF; set(flag_c, b7); set(flag_v, b7 != b6); break;          // ROL
    // Adding 255 modulo 256 subtracts one without going negative, so 0x00 becomes 0xFF. C is left
    // alone.
    case 0x4A: r = (m + 255) & 0xFF; set(flag_v, m == 0x80); break;                            // DEC
    case 0x4C: r = (m + 1) & 0xFF; set(flag_v, m == 0x7F); break;                              // INC
    case 0x4D: r = m; set(flag_v, false); break;                                               // TST
    // Of the opcodes that unary() passes, only 0x4F lands here. A new row in its table needs its
    // own case, or it would be expected to clear.
    default: r = 0; set(flag_v, false); set(flag_c, false); break;                             // CLR
    }
    set(flag_n, r & 0x80);
    set(flag_z, r == 0);
    return cc;
}

// Eleven instructions by 256 operands by three CC inputs, 8448 cases. The opcodes also seed the
// third CC input.
void unary(tally& t)
{
    const unary_op ops[] = {{"NEG", 0x40}, {"COM", 0x43}, {"LSR", 0x44}, {"ROR", 0x46},
                            {"ASR", 0x47}, {"ASL", 0x48}, {"ROL", 0x49}, {"DEC", 0x4A},
                            {"INC", 0x4C}, {"TST", 0x4D}, {"CLR", 0x4F}};
    flat_cpu f;
    for (const unary_op& op : ops) {
        f.memory[0x4000] = op.opcode;
        for (unsigned m = 0; m < 256; ++m) {
            // All flags clear shows a flag that is wrongly set, all flags set shows one that is
            // wrongly cleared, and the mixed value catches a mix-up between flags.
            for (const uint8_t cc_in : {uint8_t{0x00}, uint8_t{0xFF}, others(m, op.opcode)}) {
                unsigned r = 0;
                const uint8_t cc = unary_expect(op.opcode, m, cc_in, r);
                f.run(static_cast<uint16_t>(m << 8 | 0xA5), cc_in);
                const uint8_t got = mc6809_pack_cc(&f.cpu);
                t.check(got == cc && f.cpu.d == (r << 8 | 0xA5), op.name, m, cc_in, 0, got << 16 | f.cpu.d,
                        cc << 16 | (r << 8 | 0xA5));
            }
        }
    }
}

// Sixteen edge values around the byte and sign borders plus 48 generated ones. 0x1234 and 0xEDCC
// add up to 0x10000, a zero result with a carry.
std::vector<uint16_t> sixteen_bit_samples()
{
    std::vector<uint16_t> values = {0x0000, 0x0001, 0x007F, 0x0080, 0x00FF, 0x0100, 0x7FFE, 0x7FFF,
                                    0x8000, 0x8001, 0xFF00, 0xFF7F, 0xFFFE, 0xFFFF, 0x1234, 0xEDCC};
    // The fixed seed makes every run test the same values, so a failure can be repeated. The
    // unsigned product wraps modulo 2^32, and the shift skips the low bits, which vary least in a
    // generator of this kind.
    uint32_t seed = 12345;
    while (values.size() < 64) {
        seed = seed * 1103515245u + 12345u;
        values.push_back(static_cast<uint16_t>(seed >> 12));
    }
    return values;
}

// Pairs every sample with every sample for three instructions, 3 * 64 * 64 = 12288 cases.
void sixteen_bit_arithmetic(tally& t)
{
    struct wide_op {
        const char* name;
        uint8_t opcode;  // immediate form
        bool subtract;
        // Selects X as the operand register; D then serves as a marker.
        bool on_x;
    };
    const wide_op ops[] = {{"ADDD", 0xC3, false, false}, {"SUBD", 0x83, true, false}, {"CMPX", 0x8C, true, true}};
    const std::vector<uint16_t> values = sixteen_bit_samples();
    flat_cpu f;
    for (const wide_op& op : ops) {
        f.memory[0x4000] = op.opcode;
        for (const uint16_t a : values) {
            for (const uint16_t m : values) {
                f.memory[0x4001] = static_cast<uint8_t>(m >> 8);
                f.memory[0x4002] = static_cast<uint8_t>(m);
                // These instructions take no carry in, so C is varied with the low bit of a only
                // to show that the old value does not leak into the result.
                const uint8_t cc_in = others(a, m) | (a & 1);
                const int sa = static_cast<int16_t>(a), sm = static_cast<int16_t>(m);
                const int signed_r = op.subtract ? sa - sm : sa + sm;
                // Both operands promote to int, so the difference may be negative; the mask turns
                // it into the wrapped 16-bit value, as in 0 - 1 = 0xFFFF.
                const unsigned r = (op.subtract ? a - m : a + m) & 0xFFFF;
                uint8_t cc = static_cast<uint8_t>((cc_in & 0xF0) | nz16(r));
                if (signed_r < -32768 || signed_r > 32767)
                    cc |= flag_v;
                // In int the sum reaches at most 0x1FFFE and cannot wrap, so the plain comparison
                // finds the carry.
                if (op.subtract ? a < m : a + m > 0xFFFF)
                    cc |= flag_c;
                // D gets a fixed pattern for CMPX, and the check below insists that it comes back
                // untouched.
                if (op.on_x)
                    f.run(0xBEEF, cc_in, a);
                else
                    f.run(a, cc_in);
                const uint16_t got_value = op.on_x ? f.cpu.x : f.cpu.d;
                const uint16_t want_value = op.on_x ? a : static_cast<uint16_t>(r);
                const uint8_t got = mc6809_pack_cc(&f.cpu);
                t.check(got == cc && got_value == want_value && (!op.on_x || f.cpu.d == 0xBEEF), op.name, a, m, 0,
                        got << 16 | got_value, cc << 16 | want_value);
            }
        }
    }
}

TEST(mc6809_flags, the_oracle_agrees_on_every_case)
{
    // The order must match the index passed to each function below, since the family name is what
    // a failure message shows.
    tally families[] = {{"8-bit ADD/ADC/SUB/SBC/CMP"}, {"DAA"}, {"one-operand"}, {"ADDD/SUBD/CMPX"}};
    eight_bit_arithmetic(families[0]);
    decimal_adjust(families[1]);
    unary(families[2]);
    sixteen_bit_arithmetic(families[3]);
    long cases = 0, failed = 0;
    for (const tally& t : families) {
        cases += t.cases;
        failed += t.failed;
    }
    std::printf("mc6809 flags: %ld cases, %ld failed\n", cases, failed);
    EXPECT_EQ(failed, 0);
    // The loops give 655360 + 1024 + 8448 + 12288 = 677120 cases. The lower bound makes the test
    // fail if the loops shrink and pass by checking little.
    EXPECT_GT(cases, 650000);
}

}  // namespace
