// The System 1 interpreter against the Ghosts'n Goblins core on random straight-line programs:
// two independent implementations of one instruction set must leave the same registers, flags and
// memory. Branches, waits, stack-pointer loads and undefined bytes stay out; cycles are not compared
// (each core has its board's own counts), nor H except right after an add.
#include <gtest/gtest.h>

#include "boards/namco/mc6809.h"
#include "cpu/m6809/m6809_core.h"

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint16_t program_start = 0x8000;  // writes at and above it are dropped by both sides

// One unit between comparisons. steps is the number of instructions in bytes, more than one only
// for the add and DAA pair, and sets_h says that H may be compared afterwards.
struct instruction {
    std::vector<uint8_t> bytes;
    bool sets_h = false;
    int steps = 1;
};

enum class operand { none, imm8, imm16, direct, indexed, extended };

struct opcode_row {
    uint8_t prefix;  // 0, 0x10 or 0x11
    uint8_t opcode;
    operand kind;
};

std::vector<opcode_row> straight_line_opcodes()
{
    std::vector<opcode_row> rows;
    for (uint8_t op : {0x12, 0x1D, 0x3A, 0x3D})
        rows.push_back({0, op, operand::none});
    // The low nibbles left out are 1, 2, 5 and B, which are undefined, and E, which is JMP in the
    // memory forms and would leave the straight line.
    for (uint8_t low : {0x0, 0x3, 0x4, 0x6, 0x7, 0x8, 0x9, 0xA, 0xC, 0xD, 0xF}) {
        rows.push_back({0, static_cast<uint8_t>(0x40 | low), operand::none});  // on A
        rows.push_back({0, static_cast<uint8_t>(0x50 | low), operand::none});  // on B
        rows.push_back({0, static_cast<uint8_t>(0x00 | low), operand::direct});
        rows.push_back({0, static_cast<uint8_t>(0x60 | low), operand::indexed});
        rows.push_back({0, static_cast<uint8_t>(0x70 | low), operand::extended});
    }
    rows.push_back({0, 0x1A, operand::imm8});  // ORCC
    rows.push_back({0, 0x1C, operand::imm8});  // ANDCC
    for (uint8_t op : {0x30, 0x31, 0x33})      // LEAX, LEAY, LEAU
        rows.push_back({0, op, operand::indexed});
    // The accumulator and 16-bit register columns, without BSR, JSR and the undefined cells.
    for (uint8_t column = 0x80; column >= 0x80; column = static_cast<uint8_t>(column + 0x10)) {
        // Bits 4 and 5 give the addressing mode in both halves of the map, so columns 0x80 and
        // 0xC0 are immediate, 0x90 and 0xD0 direct, and so on.
        const operand mode = (column & 0x30) == 0x00   ? operand::imm8
                             : (column & 0x30) == 0x10 ? operand::direct
                             : (column & 0x30) == 0x20 ? operand::indexed
                                                       : operand::extended;
        for (uint8_t low = 0; low < 16; ++low) {
            const uint8_t op = static_cast<uint8_t>(column | low);
            const bool immediate = mode == operand::imm8;
            if (op == 0x8D || op == 0x9D || op == 0xAD || op == 0xBD)
                continue;
            if (immediate && (low == 0x7 || low == 0xF || (column == 0xC0 && low == 0xD)))
                continue;  // no immediate stores
            // Width matters for the immediate column alone, where it decides how many operand
            // bytes follow: 0x8C, CMPX, takes two and 0x8B, ADDA, takes one. In the other columns
            // the mode already fixes the length.
            const bool wide = low == 0x3 || low == 0xC || low == 0xE || (column >= 0xC0 && low == 0xD);
            rows.push_back({0, op, immediate && wide ? operand::imm16 : mode});
        }
        // Leaves before the 8-bit column would wrap from 0xF0 to 0x00.
        if (column == 0xF0)
            break;
    }
    const auto prefixed = [&](uint8_t prefix, std::initializer_list<uint8_t> lows) {
        for (uint8_t low : lows) {
            // The low nibble is placed in the four columns 0x80 to 0xB0, so 0x3 under prefix 0x10
            // gives 0x83, 0x93, 0xA3 and 0xB3. LDS sits in the upper columns and so stays out.
            rows.push_back({prefix, static_cast<uint8_t>(0x80 | low), operand::imm16});
            rows.push_back({prefix, static_cast<uint8_t>(0x90 | low), operand::direct});
            rows.push_back({prefix, static_cast<uint8_t>(0xA0 | low), operand::indexed});
            rows.push_back({prefix, static_cast<uint8_t>(0xB0 | low), operand::extended});
        }
    };
    prefixed(0x10, {0x3, 0xC, 0xE});  // CMPD, CMPY, LDY
    prefixed(0x11, {0x3, 0xC});       // CMPU, CMPS
    for (uint8_t column : {0x90, 0xD0}) {  // STY, STS
        rows.push_back({0x10, static_cast<uint8_t>(column + 0x0F), operand::direct});
        rows.push_back({0x10, static_cast<uint8_t>(column + 0x1F), operand::indexed});
        rows.push_back({0x10, static_cast<uint8_t>(column + 0x2F), operand::extended});
    }
    return rows;
}

bool is_add_with_h(const opcode_row& row)
{
    // Low nibbles 9 and B are ADC and ADD in all eight columns, on A and on B. ADDD has low nibble
    // 3 and does not count.
    const uint8_t low = row.opcode & 0x0F;
    return row.prefix == 0 && row.opcode >= 0x80 && (low == 0x9 || low == 0xB);
}

uint8_t indexed_postbyte(std::mt19937& random)
{
    // Every defined form: 5-bit offsets, the auto steps, accumulator and constant offsets, PC-relative
    // and their indirect forms, and extended indirect.
    static constexpr std::array<uint8_t, 23> forms = {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x88,
                                                      0x89, 0x8B, 0x8C, 0x8D, 0x91, 0x93, 0x94, 0x95,
                                                      0x96, 0x98, 0x99, 0x9B, 0x9C, 0x9D, 0x9F};
    // Bits 5 and 6 choose X, Y, U or S as the base register.
    const uint8_t reg = static_cast<uint8_t>((random() & 3) << 5);
    // A third of the postbytes have bit 7 clear, which makes the low five bits a signed offset
    // held in the postbyte itself.
    if (random() % 3 == 0)
        return static_cast<uint8_t>(reg | (random() & 0x1F));
    const uint8_t form = forms[random() % forms.size()];
    // Extended indirect has no base register and must stay exactly 0x9F, because
    // random_instruction compares with that value to append its two address bytes.
    return form == 0x9F ? form : static_cast<uint8_t>(form | reg);
}

instruction random_instruction(const std::vector<opcode_row>& rows, std::mt19937& random)
{
    instruction out;
    // Out of 100, picks 0 to 3 make an add with DAA, 4 to 7 a transfer or exchange, 8 to 11 a push
    // or pull, and the remaining 88 draw from the opcode table.
    const int pick = static_cast<int>(random() % 100);
    if (pick < 4) {  // ADDA/ADCA immediate, then DAA on the H it defined
        // DAA depends on H, so it only ever runs straight after an add that has set H the same way
        // in both cores. The random calls in a braced list run from left to right, which keeps the
        // sequence repeatable.
        out.bytes = {static_cast<uint8_t>(random() & 1 ? 0x8B : 0x89), static_cast<uint8_t>(random()), 0x19};
        out.steps = 2;
        out.sets_h = true;
        return out;
    }
    if (pick < 8) {  // TFR or EXG between registers of one size, CC, S and PC left out
        // Register codes as the postbyte holds them: D, X, Y and U, then A, B and DP. The source
        // goes in the high nibble, so X to U is 0x13.
        static constexpr uint8_t wide[] = {0, 1, 2, 3}, narrow[] = {8, 9, 0xB};
        const bool sixteen = random() & 1;
        const uint8_t from = sixteen ? wide[random() % 4] : narrow[random() % 3];
        const uint8_t to = sixteen ? wide[random() % 4] : narrow[random() % 3];
        out.bytes = {static_cast<uint8_t>(random() & 1 ? 0x1E : 0x1F), static_cast<uint8_t>(from << 4 | to)};
        return out;
    }
    if (pick < 12) {  // pushes and pulls without PC, CC or the other stack pointer
        // The mask 0x3E clears bit 0 for CC, bit 6 for the other stack pointer and bit 7 for PC,
        // leaving A, B, DP, X and Y. An empty list is possible and allowed.
        out.bytes = {static_cast<uint8_t>(0x34 + random() % 4), static_cast<uint8_t>(random() & 0x3E)};
        return out;
    }
    const opcode_row& row = rows[random() % rows.size()];
    if (row.prefix)
        out.bytes.push_back(row.prefix);
    out.bytes.push_back(row.opcode);
    out.sets_h = is_add_with_h(row);
    switch (row.kind) {
    case operand::none:
        break;
    case operand::imm8:
    case operand::direct:
        out.bytes.push_back(static_cast<uint8_t>(random()));
        break;
    case operand::imm16:
    case operand::extended:
        out.bytes.push_back(static_cast<uint8_t>(random()));
        out.bytes.push_back(static_cast<uint8_t>(random()));
        break;
    case operand::indexed: {
        const uint8_t post = indexed_postbyte(random);
        out.bytes.push_back(post);
        // Drops the base register and the indirect bit, so direct and indirect forms share one
        // test: 0xB9 becomes 0x89 and takes a two-byte offset. Too few or too many bytes here
        // would shift every later instruction in the program.
        const uint8_t form = post & 0x8F;
        if (post & 0x80) {
            if (form == 0x88 || form == 0x8C)
                out.bytes.push_back(static_cast<uint8_t>(random()));
            if (form == 0x89 || form == 0x8D || post == 0x9F) {
                out.bytes.push_back(static_cast<uint8_t>(random()));
                out.bytes.push_back(static_cast<uint8_t>(random()));
            }
        }
        break;
    }
    }
    return out;
}

// Each core has its own 64 KiB. The left one works on its array through a pointer and a write
// limit, the right one through callbacks that reach their array by way of context, so this object
// must not move once the test has set those up.
struct pair_of_cores {
    std::vector<uint8_t> left_memory = std::vector<uint8_t>(0x10000);
    std::vector<uint8_t> right_memory = std::vector<uint8_t>(0x10000);
    m6809_core left{};
    mc6809_state right{};

    static uint8_t read(mc6809_state* state, uint16_t address, uint8_t)
    {
        return static_cast<pair_of_cores*>(state->context)->right_memory[address];
    }
    static void write(mc6809_state* state, uint16_t address, uint8_t value)
    {
        // Dropping writes from program_start up matches the left core's write_limit and keeps
        // random stores from changing the code that is about to run.
        if (address < program_start)
            static_cast<pair_of_cores*>(state->context)->right_memory[address] = value;
    }
};

std::string registers_of(const m6809_core& c, bool with_h)
{
    char text[128];
    std::snprintf(text, sizeof text, "pc=%04X a=%02X b=%02X x=%04X y=%04X u=%04X s=%04X dp=%02X cc=%02X", c.pc,
                  c.a, c.b, c.x, c.y, c.u, c.s, c.dp, c.cc & (with_h ? 0x2F : 0x0F));
    return text;
}

std::string registers_of(const mc6809_state& c, bool with_h)
{
    char text[128];
    // This core holds A and B as the two halves of d and its flags in separate fields, so both are
    // brought into the other overload's form and the two strings can be compared directly.
    std::snprintf(text, sizeof text, "pc=%04X a=%02X b=%02X x=%04X y=%04X u=%04X s=%04X dp=%02X cc=%02X", c.pc,
                  c.d >> 8, c.d & 0xFF, c.x, c.y, c.u, c.s, c.dp, mc6809_pack_cc(&c) & (with_h ? 0x2F : 0x0F));
    return text;
}

TEST(mc6809_differential, random_straight_line_programs_agree_with_the_other_core)
{
    const std::vector<opcode_row> rows = straight_line_opcodes();
    // A fixed seed gives std::mt19937 the same sequence on every run, so the program number in a
    // failure message is enough to find that program again.
    std::mt19937 random(6809);
    int instructions = 0;
    for (int program = 0; program < 1500; ++program) {
        auto cores = std::make_unique<pair_of_cores>();
        for (uint32_t a = 0; a < program_start; ++a)
            cores->left_memory[a] = static_cast<uint8_t>(random());
        std::vector<instruction> code;
        uint16_t at = program_start;
        for (int i = 0; i < 48; ++i) {
            // An instruction is at most 5 bytes, so 48 of them, even with the pairs, end far below
            // the reset vector at 0xFFFE.
            code.push_back(random_instruction(rows, random));
            for (uint8_t byte : code.back().bytes)
                cores->left_memory[at++] = byte;
        }
        cores->left_memory[0xFFFE] = program_start >> 8;
        cores->left_memory[0xFFFF] = program_start & 0xFF;
        // Copied only after the random data, the code and the vector are all in place, so the two
        // cores start from identical memory.
        cores->right_memory = cores->left_memory;

        m6809_core& left = cores->left;
        left.memory = cores->left_memory.data();
        left.write_limit = program_start;
        m6809_core::reset(left);
        mc6809_state& right = cores->right;
        right.read_byte = pair_of_cores::read;
        right.write_byte = pair_of_cores::write;
        right.context = cores.get();
        mc6809_reset(&right);

        // Registers are set after both resets so that the resets cannot overwrite them. U, S and
        // DP start below 0x8000, where stores take effect and differences show up in memory.
        left.a = static_cast<uint8_t>(random());
        left.b = static_cast<uint8_t>(random());
        left.x = static_cast<uint16_t>(random());
        left.y = static_cast<uint16_t>(random());
        left.u = static_cast<uint16_t>(random() & 0x7FFF);
        left.s = static_cast<uint16_t>(0x4000 + (random() & 0x1FFF));
        left.dp = static_cast<uint8_t>(random() & 0x7F);
        left.cc = static_cast<uint8_t>(0x50 | (random() & 0x0F));
        right.d = static_cast<uint16_t>(left.a << 8 | left.b);
        right.x = left.x, right.y = left.y, right.u = left.u, right.s = left.s, right.dp = left.dp;
        right.n = (left.cc >> 3) & 1, right.z = (left.cc >> 2) & 1, right.v = (left.cc >> 1) & 1;
        right.c = left.cc & 1;
        right.h = 0;
        ASSERT_EQ(registers_of(left, true), registers_of(right, true));

        for (const instruction& step : code) {
            const std::string before = registers_of(left, true);
            // Both halves of an add and DAA pair run before anything is compared.
            for (int n = 0; n < step.steps; ++n) {
                m6809_core::step(left);
                ASSERT_EQ(mc6809_step(&right), 0);
                ASSERT_EQ(left.fault, 0);
                ++instructions;
            }
            // Compared as a plain truth value, so a failure prints the program and its bytes and
            // not two 64 KiB arrays.
            ASSERT_TRUE(cores->left_memory == cores->right_memory)
                << "program " << program << ", from " << before << ", bytes " << testing::PrintToString(step.bytes);
            ASSERT_EQ(registers_of(left, step.sets_h), registers_of(right, step.sets_h))
                << "program " << program << ", from " << before << ", bytes "
                << testing::PrintToString(step.bytes);
        }
    }
    EXPECT_GT(instructions, 70000);
}

}  // namespace
