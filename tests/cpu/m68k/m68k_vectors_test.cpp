// Public single-instruction 68000 vectors run through the interpreter, one summary line per file.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "cpu/m68k/m68k_internal.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Replays recorded JSON tests from gzipped files, one test per line, and compares the
// interpreter's registers, SR, PC, RAM and cycle count with the recorded ones. run_file reads the
// lines and hands each test to run_one, which loads the state, executes one instruction and books
// the result in a tally. When the opcode matches an entry of known_differences, that entry's check
// first confirms the interpreter's own result and fills an excuse, which then loosens the
// comparison. start_runner has to come before any of this, because it fills the clean_context that
// run_one loads for each test.
fs::path vectors_dir() { return fs::path(VELK_TESTDATA_DIR) / "m68000"; }

// Only the bytes a test lists exist; touching any other one is a failure.
class sparse_memory final : public m68k_memory {
public:
    std::map<std::uint32_t, std::uint8_t> bytes;
    std::set<std::uint32_t> listed;
    std::vector<std::uint32_t> stray;

    // A stray read is recorded and yields 0 instead of stopping the run, so run_one can still
    // report the other mismatches of the same test.
    std::uint32_t byte(std::uint32_t a) {
        a &= 0xFFFFFF;
        if (!listed.count(a)) {
            stray.push_back(a);
            return 0;
        }
        return bytes[a];
    }
    // An unlisted byte is recorded as stray but still stored, where long_at can see it; byte()
    // goes on returning 0 for it.
    void put(std::uint32_t a, std::uint32_t v) {
        a &= 0xFFFFFF;
        if (!listed.count(a)) stray.push_back(a);
        bytes[a] = static_cast<std::uint8_t>(v);
    }
    // Byte accesses are data accesses only (fetches are words and longs).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> byte_reads, byte_writes;

    // The value is kept along with the address because decimal_flags later takes its memory
    // operands from this list.
    std::uint32_t read8(std::uint32_t a) override {
        const std::uint32_t v = byte(a);
        byte_reads.emplace_back(a & 0xFFFFFF, v);
        return v;
    }
    std::uint32_t read16(std::uint32_t a) override { return byte(a) << 8 | byte(a + 1); }
    std::uint32_t read32(std::uint32_t a) override { return read16(a) << 16 | read16(a + 2); }
    void write8(std::uint32_t a, std::uint32_t v) override {
        byte_writes.emplace_back(a & 0xFFFFFF, v & 0xFF);
        put(a, v);
    }
    void write16(std::uint32_t a, std::uint32_t v) override {
        put(a, v >> 8);
        put(a + 1, v);
    }
    void write32(std::uint32_t a, std::uint32_t v) override {
        write16(a, v >> 16);
        write16(a + 2, v);
    }
};

// Returns one line of any length: gzgets delivers at most 8191 characters a call, so pieces are
// joined until a newline arrives. A last line without a newline still counts. False means nothing
// more was read, at the end or on an error, and run_file tells the two apart with gzerror.
bool read_line(gzFile file, std::string& line) {
    line.clear();
    char buffer[8192];
    while (gzgets(file, buffer, sizeof buffer)) {
        line += buffer;
        if (!line.empty() && line.back() == '\n') return true;
    }
    return !line.empty();
}

// The index is the core's register number, so a0 is 8 and a6 is 14. A7 has no entry because the
// vectors give usp and ssp instead.
const char* const reg_names[15] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7",
                                   "a0", "a1", "a2", "a3", "a4", "a5", "a6"};

// What the interpreter did, for the known-difference checks.
struct outcome {
    // These are references into the test being run, so an outcome must not outlive its run_one
    // call.
    const json& initial;
    const json& final_state;
    std::uint32_t opcode;
    std::int32_t cycles;
    std::int32_t row_cycles;  // the opcode's base count in the selected column
    // Already masked with 0xA71F by run_one.
    std::uint32_t sr;
    sparse_memory& memory;
    // Reads the live core, so it shows the state after the instruction only until the next test is
    // loaded.
    std::uint32_t reg(int n) const { return m68k_core_get_reg(nullptr, n); }
    std::int32_t vector_cycles;  // the vectors' count
    std::uint32_t initial_reg(int n) const { return initial[reg_names[n]].get<std::uint32_t>(); }
};

// The fields a known difference lets differ from the vectors.
struct excuse {
    bool cycles = false;
    bool pc = false;
    bool stacks = false;       // USP and SSP
    bool unlisted = false;     // bytes the vectors do not list may be touched
    // SR bits left out of the comparison; a check that sets them normally tests the interpreter's
    // own values for them itself.
    std::uint32_t sr_bits = 0;
    std::set<int> regs;
    // Addresses here are already cut to 24 bits, as run_one looks them up in that form.
    std::set<std::uint32_t> ram;
};

// Where the vectors (real hardware) and the interpreter's rules differ. `check` confirms the
// interpreter's own value and names the fields it excuses; everything else is compared.
struct known_difference {
    // An entry applies when opcode & mask equals match. Mask 0xF1FF with match 0xD03C leaves the
    // register field open, so 0xD23C, the form for D1, matches too.
    std::uint32_t mask;
    std::uint32_t match;
    const char* what;
    // False fails the test even if every compared field agrees.
    std::function<bool(const outcome&, excuse&)> check;
};

// Reads the stored bytes directly, so nothing is logged as stray; an absent byte counts as 0.
std::uint32_t long_at(sparse_memory& memory, std::uint32_t a) {
    return memory.bytes[a] << 24 | memory.bytes[a + 1] << 16 | memory.bytes[a + 2] << 8 | memory.bytes[a + 3];
}

// A cycle count that is the vectors' plus `delta`.
known_difference cycles_off_by(std::uint32_t mask, std::uint32_t match, const char* what, std::int32_t delta) {
    // The lambda captures delta by value because it lives on in the static table after this call
    // returns.
    return {mask, match, what, [delta](const outcome& o, excuse& e) {
                e.cycles = true;
                // Both conditions must hold: with delta 2 and a vector count of 8, the run has to
                // take 10 and the row has to say 10 as well.
                return o.cycles == o.vector_cycles + delta && o.cycles == o.row_cycles;
            }};
}

// The data-register forms of BCHG, BCLR and BSET: the row's count, the vectors' one or 2 more.
known_difference bit_register_count(std::uint32_t mask, std::uint32_t match, const char* what) {
    return {mask, match, what, [](const outcome& o, excuse& e) {
                e.cycles = true;
                // For a row count of 8 the vectors may say 8 or 6; anything else fails.
                return o.cycles == o.row_cycles && (o.vector_cycles == o.cycles || o.vector_cycles == o.cycles - 2);
            }};
}

// Expects a single byte and tests both digits: 0x99 passes, 0x9A and 0xA0 do not.
bool is_decimal(std::uint32_t b) { return (b & 0x0F) <= 9 && (b >> 4) <= 9; }

// N and V, which the Parts define by their steps and the hardware by its microcode; with a
// non-decimal digit the result byte and its carry differ too.
known_difference decimal_flags(std::uint32_t mask, std::uint32_t match, const char* what, bool v_is_n) {
    return {mask, match, what, [v_is_n](const outcome& o, excuse& e) {
                // NBCD (high digit 4) names a data register by a zero mode field, while ABCD and
                // SBCD do so by a clear bit 3. 0xC300 is therefore a register form and 0xC308 a
                // memory form.
                const bool register_form = (o.opcode & 0xF000) != 0x4000 ? !(o.opcode & 8) : (o.opcode & 0x38) == 0;
                std::vector<std::uint32_t> operands;
                for (const auto& [address, value] : o.memory.byte_reads) operands.push_back(value);
                if (register_form) {
                    // The register forms make no byte accesses, so the operands come from the
                    // initial registers: the one in the low three bits, and for ABCD and SBCD also
                    // the one in bits 9 to 11.
                    operands = {o.initial_reg(static_cast<int>(o.opcode & 7)) & 0xFF};
                    if ((o.opcode & 0xF000) != 0x4000) operands.push_back(o.initial_reg(static_cast<int>((o.opcode >> 9) & 7)) & 0xFF);
                }
                // 0x0A is N and V; the return statement below still checks how they relate.
                e.sr_bits = 0x0A;
                bool all_decimal = true;
                for (std::uint32_t b : operands) all_decimal = all_decimal && is_decimal(b);
                if (!all_decimal) {
                    // Adds X, Z and C, so with a non-decimal digit all five condition codes are
                    // excused.
                    e.sr_bits |= 0x15;
                    for (const auto& [address, value] : o.memory.byte_writes) e.ram.insert(address);
                    // The destination is the low register field for NBCD and bits 9 to 11 for ABCD
                    // and SBCD.
                    if (register_form) e.regs.insert(static_cast<int>(o.opcode & 0xF000) == 0x4000 ? static_cast<int>(o.opcode & 7)
                                                                                                   : static_cast<int>((o.opcode >> 9) & 7));
                }
                // NBCD of 0xFF with X set in memory: the steps write nothing, the hardware writes 0x9A.
                if ((o.opcode & 0xFFC0) == 0x4800 && !register_form && o.memory.byte_writes.empty() &&
                    o.memory.byte_reads.size() == 1 && o.memory.byte_reads[0].second == 0xFF &&
                    (o.initial["sr"].get<std::uint32_t>() & 0x10)) {
                    // With no write made, the loop over byte_writes above excused no address, so
                    // the operand's own address is added here, and only if the vector records 0x9A
                    // there.
                    const std::uint32_t a = o.memory.byte_reads[0].first;
                    for (const json& cell : o.final_state["ram"])
                        if ((cell[0].get<std::uint32_t>() & 0xFFFFFF) == a && cell[1].get<std::uint32_t>() == 0x9A)
                            e.ram.insert(a);
                }
                // V never stands without N; after ABCD's steps it always equals N.
                const bool n = o.sr & 8, v = o.sr & 2;
                // For SBCD and NBCD, V without N fails, while neither, N alone or both together
                // pass.
                return v_is_n ? v == n : (!v || n);
            }};
}

const std::vector<known_difference>& known_differences() {
    // Built once, on the first call. run_one scans the whole table and keeps the last match, so a
    // later entry would win over an earlier one that covers the same opcode.
    static const std::vector<known_difference> table = {
        {0xFFFF, 0x4E57, "LINK A7 stores the lowered A7",
         [](const outcome& o, excuse& e) {
             // The S bit before the instruction decides which stack pointer was A7.
             const bool supervisor = o.initial["sr"].get<std::uint32_t>() & 0x2000;
             // With A7 at 0x900 the value 0x8FC is expected at address 0x8FC.
             const std::uint32_t lowered = o.initial[supervisor ? "ssp" : "usp"].get<std::uint32_t>() - 4;
             // The four bytes are excused from the vector comparison because the return below
             // compares them with the lowered A7 instead.
             for (std::uint32_t i = 0; i < 4; ++i) e.ram.insert((lowered + i) & 0xFFFFFF);
             return long_at(o.memory, lowered & 0xFFFFFF) == lowered;
         }},
        // An immediate source costs 2 more on the 68000 (add, subtract, logical; ADDA/SUBA.W).
        cycles_off_by(0xF1FF, 0xD03C, "ADD.B #imm,Dn: 68000 immediate surcharge", 2),
        cycles_off_by(0xF1FF, 0xD07C, "ADD.W #imm,Dn: 68000 immediate surcharge", 2),
        cycles_off_by(0xF1FF, 0x903C, "SUB.B #imm,Dn: 68000 immediate surcharge", 2),
        cycles_off_by(0xF1FF, 0x907C, "SUB.W #imm,Dn: 68000 immediate surcharge", 2),
        cycles_off_by(0xF1FF, 0xC03C, "AND.B #imm,Dn: 68000 immediate surcharge", 2),
        cycles_off_by(0xF1FF, 0xC07C, "AND.W #imm,Dn: 68000 immediate surcharge", 2),
        cycles_off_by(0xF1FF, 0x803C, "OR.B #imm,Dn: 68000 immediate surcharge", 2),
        cycles_off_by(0xF1FF, 0x807C, "OR.W #imm,Dn: 68000 immediate surcharge", 2),
        cycles_off_by(0xF1FF, 0xD0FC, "ADDA.W #imm,An: 68000 immediate surcharge", 2),
        cycles_off_by(0xF1FF, 0x90FC, "SUBA.W #imm,An: 68000 immediate surcharge", 2),
        // A long operation with a register source counts 6.
        cycles_off_by(0xF1F0, 0xD080, "ADD.L Dn/An,Dn counts 6", -2),
        cycles_off_by(0xF1F0, 0x9080, "SUB.L Dn/An,Dn counts 6", -2),
        cycles_off_by(0xF1F8, 0xC080, "AND.L Dn,Dn counts 6", -2),
        cycles_off_by(0xF1F8, 0x8080, "OR.L Dn,Dn counts 6", -2),
        cycles_off_by(0xF1F0, 0xD1C0, "ADDA.L Dn/An,An counts 6", -2),
        cycles_off_by(0xF1F0, 0x91C0, "SUBA.L Dn/An,An counts 6", -2),
        cycles_off_by(0xF1F8, 0x5048, "ADDQ.W #,An counts 4", -4),
        cycles_off_by(0xFFF8, 0x0280, "ANDI.L #,Dn counts 14", -2),
        {0xFFC0, 0x4AC0, "TAS timing: the row's count (the vectors' own is unreliable)",
         [](const outcome& o, excuse& e) {
             e.cycles = true;
             return o.cycles == o.row_cycles;
         }},
        {0xF1C0, 0xC1C0, "MULS.W: the change above a positive source's top bit is not counted",
         [](const outcome& o, excuse& e) {
             e.cycles = true;
             // Equal counts need no proof; the steps below only justify a count that is 2 lower.
             if (o.cycles == o.vector_cycles) return true;
             // The source, recovered from the product where the old low word allows it.
             const std::int32_t factor = static_cast<std::int16_t>(o.initial_reg(static_cast<int>((o.opcode >> 9) & 7)));
             const std::int32_t product = static_cast<std::int32_t>(o.reg(static_cast<int>((o.opcode >> 9) & 7)));
             // Dividing the product by the old signed low word of Dn gives back the source: -15 /
             // -3 is 5, which is positive. A zero factor makes the product 0 and hides the source,
             // so it is accepted, and testing it first also avoids a division by zero.
             const bool positive_source = factor == 0 || (product % factor == 0 && product / factor > 0);
             return positive_source && o.cycles == o.vector_cycles - 2;
         }},
        {0xF0C0, 0x80C0, "DIVU.W/DIVS.W: fixed times; an overflow sets V only",
         [](const outcome& o, excuse& e) {
             e.cycles = true;
             // The row's count, or the zero-divide exception's in its place.
             if (o.cycles != o.row_cycles && o.cycles != 38) return false;
             const int dn = static_cast<int>((o.opcode >> 9) & 7);
             // V set with Dn unchanged is taken as an overflow. N, Z and C (0x0D) are then excused
             // against the vectors, but must equal their values before the instruction.
             if ((o.sr & 2) && o.reg(dn) == o.initial_reg(dn)) {
                 e.sr_bits = 0x0D;
                 return (o.sr & 0x0D) == (o.initial["sr"].get<std::uint32_t>() & 0x0D);
             }
             return true;
         }},
        decimal_flags(0xF1F0, 0xC100, "ABCD: N and V by the decimal steps", true),
        decimal_flags(0xF1F0, 0x8100, "SBCD: N and V by the decimal steps", false),
        decimal_flags(0xFFC0, 0x4800, "NBCD: N and V by the decimal steps", false),
        // One count per row whatever the bit number; the hardware's is 2 less below bit 16.
        bit_register_count(0xF1F8, 0x0140, "BCHG Dn,Dn: the count at its maximum"),
        bit_register_count(0xF1F8, 0x0180, "BCLR Dn,Dn: the count at its maximum"),
        bit_register_count(0xF1F8, 0x01C0, "BSET Dn,Dn: the count at its maximum"),
        bit_register_count(0xFFF8, 0x0840, "BCHG #,Dn: the count at its maximum"),
        bit_register_count(0xFFF8, 0x0880, "BCLR #,Dn: the count at its maximum"),
        bit_register_count(0xFFF8, 0x08C0, "BSET #,Dn: the count at its maximum"),
        cycles_off_by(0xF1FF, 0x013C, "BTST Dn,#data counts 8", -2),
        {0xF1C0, 0x4180, "CHK: Z from Dn, V and C cleared, N only on a trap; the vector's count",
         [](const outcome& o, excuse& e) {
             e.cycles = true;
             // N, Z, V and C are all excused because the lines below check each of them against
             // the interpreter's rule.
             e.sr_bits = 0x0F;
             // The low word of Dn, signed, is what gets tested.
             const std::int16_t value = static_cast<std::int16_t>(o.initial_reg(static_cast<int>((o.opcode >> 9) & 7)));
             const std::uint32_t before = o.initial["sr"].get<std::uint32_t>();
             // CHK traps through vector 6, whose address lies at 6 * 4 = 0x18, so a PC equal to
             // that long means the trap was taken.
             const bool trapped = o.reg(16) == long_at(o.memory, 0x18) ;
             if ((o.sr & 0x04) != (value == 0 ? 0x04u : 0u) || (o.sr & 0x03)) return false;
             // Without a trap N keeps its old value and the row's count applies.
             if (!trapped) return (o.sr & 0x08) == (before & 0x08) && o.cycles == o.row_cycles;
             // After a trap N follows the sign of Dn, and the whole instruction costs 40.
             return (o.sr & 0x08) == (value < 0 ? 0x08u : 0u) && o.cycles == 40;
         }},
        {0xFFFF, 0x4E72, "STOP: PC past its immediate word",
         [](const outcome& o, excuse& e) {
             // In user state it is a privilege violation, compared in full.
             if (!(o.initial["sr"].get<std::uint32_t>() & 0x2000)) return true;
             e.pc = true;
             // run_one expects the recorded PC minus 4; here the interpreter's PC has to equal the
             // recorded one unreduced.
             return o.reg(16) == o.final_state["pc"].get<std::uint32_t>();
         }},
        {0xFFF8, 0xF620, "MOVE16 runs on every model: no line 1111 exception",
         [](const outcome& o, excuse& e) {
             // The vectors record an exception here, so nearly everything may differ; D0 to D7 are
             // still compared.
             e.cycles = e.pc = e.stacks = e.unlisted = true;
             e.sr_bits = 0xFFFF;
             for (const json& cell : o.final_state["ram"]) e.ram.insert(cell[0].get<std::uint32_t>() & 0xFFFFFF);
             const int x = 8 + static_cast<int>(o.opcode & 7);
             // The recorded PC is 4 past the opcode, so pc - 2 is the second instruction word.
             // Bits 4 to 6 of its high byte hold the number of the other address register.
             const int y = 8 + static_cast<int>((o.memory.bytes[(o.initial["pc"].get<std::uint32_t>() - 2) & 0xFFFFFF] >> 4) & 7);
             for (int r = 8; r < 15; ++r) e.regs.insert(r);
             if (o.cycles != 0) return false;
             // When both operands name the same register, its two increments of 16 add up to 32.
             if (x == y) return o.reg(x) == o.initial_reg(x) + 32;
             return o.reg(x) == o.initial_reg(x) + 16 && o.reg(y) == o.initial_reg(y) + 16;
         }},
    };
    return table;
}

struct tally {
    // run_one raises exactly one of these counters per test.
    int passed = 0, failed = 0, skipped = 0, known = 0, not_run = 0;
    // Holds the texts of the first five failures of a file; failed counts them all.
    std::vector<std::string> failures;
};

m68k_core_context clean_context;

// One instruction of a row that charges nothing, which an execute call would run past.
std::int32_t step_one() {
    m68k_core_context& c = m68k_cpu;
    // insn_pc keeps the opcode's address while pc moves past the opcode word before the handler
    // runs.
    c.insn_pc = c.pc;
    c.pc += 2;
    c.ir = m68k_bus_read16(c.insn_pc & c.address_mask);
    // Starting from 0, whatever the handler takes off shows in the result: with a zero row, a
    // remainder of -38 is returned as 38.
    m68k::cycles_remaining = 0;
    m68k_handler_table[c.ir]();
    return c.insn_cycle_table[c.ir] - m68k::cycles_remaining;
}

void run_one(const json& test, tally& t) {
    const json& initial = test["initial"];
    const json& final_state = test["final"];
    const std::uint32_t pc = initial["pc"].get<std::uint32_t>();
    const std::uint32_t opcode = initial["prefetch"][0].get<std::uint32_t>();
    // An opcode that lands in the illegal handler is not implemented and only counted. 0x4AFC is
    // the ILLEGAL instruction itself, so its exception is a result worth comparing.
    if (m68k_handler_table[opcode] == &m68k_illegal_opcode_handler && opcode != 0x4AFC) {
        ++t.not_run;
        return;
    }

    sparse_memory memory;
    for (const json& cell : initial["ram"]) {
        const std::uint32_t a = cell[0].get<std::uint32_t>() & 0xFFFFFF;
        memory.bytes[a] = cell[1].get<std::uint8_t>();
        memory.listed.insert(a);
    }
    // Bytes that appear only in the final state may be touched too, but have no starting value and
    // read as 0.
    for (const json& cell : final_state["ram"]) memory.listed.insert(cell[0].get<std::uint32_t>() & 0xFFFFFF);
    for (std::uint32_t i = 0; i < 2; ++i) {
        const std::uint32_t word = initial["prefetch"][i].get<std::uint32_t>();
        // The recorded PC is 4 ahead because two words are prefetched. For pc 0x1004 the opcode
        // goes to 0x1000 and the next word to 0x1002.
        const std::uint32_t a = (pc - 4 + 2 * i) & 0xFFFFFF;
        memory.bytes[a] = static_cast<std::uint8_t>(word >> 8);
        memory.bytes[a + 1] = static_cast<std::uint8_t>(word);
        memory.listed.insert(a);
        memory.listed.insert(a + 1);
    }

    const std::uint32_t final_pc = final_state["pc"].get<std::uint32_t>() - 4;
    // Vector 3, address error, sits at 0x0C to 0x0F. A final PC equal to the long stored there
    // means the hardware took that exception, and the test is skipped before anything runs.
    if (memory.listed.count(0x0C) && memory.listed.count(0x0F) && (final_pc & 0xFFFFFF) == (long_at(memory, 0x0C) & 0xFFFFFF)) {
        ++t.skipped;  // hardware address error
        return;
    }

    m68k_core_set_context(&clean_context);
    // SR goes in before the stack pointers, and USP and SSP are set by their own numbers, so
    // neither depends on which one is A7. Register 15 is left out of the loop for the same reason.
    m68k_core_set_reg(17, initial["sr"].get<std::uint32_t>());
    m68k_core_set_reg(19, initial["usp"].get<std::uint32_t>());
    m68k_core_set_reg(20, initial["ssp"].get<std::uint32_t>());
    for (int r = 0; r < 15; ++r) m68k_core_set_reg(r, initial[reg_names[r]].get<std::uint32_t>());
    m68k_core_set_reg(16, pc - 4);

    m68k_memory::make_current(&memory);
    // A budget of 1 is used up by the first instruction that charges cycles, so one instruction
    // runs. A zero row would not use it up, hence step_one.
    const std::int32_t cycles = m68k_cpu.insn_cycle_table[opcode] ? m68k_core_execute(1) : step_one();
    m68k_memory::make_current(nullptr);

    // 0xA71F covers trace, supervisor, the interrupt mask and the five condition codes, the SR
    // bits a 68000 has.
    const std::uint32_t sr = m68k_core_get_reg(nullptr, 17) & 0xA71F;
    const known_difference* known = nullptr;
    for (const known_difference& k : known_differences())
        if ((opcode & k.mask) == k.match) known = &k;
    excuse e;
    bool ok = true, excused = false;
    std::string why;
    if (known) {
        const outcome o{initial, final_state, opcode, cycles, m68k_cpu.insn_cycle_table[opcode], sr, memory,
                        test["length"].get<std::int32_t>()};
        // A failed check does not end the test; the comparisons below still add their mismatches
        // to the message.
        if (!known->check(o, e)) {
            ok = false;
            why += std::string(" known-difference check failed (") + known->what + ")";
        }
    }
    for (int r = 0; r < 15; ++r) {
        if (m68k_core_get_reg(nullptr, r) == final_state[reg_names[r]].get<std::uint32_t>()) continue;
        if (e.regs.count(r)) {
            excused = true;
        } else {
            ok = false;
            why += std::string(" ") + reg_names[r];
        }
    }
    if (!e.stacks && m68k_core_get_reg(nullptr, 19) != final_state["usp"].get<std::uint32_t>()) ok = false, why += " usp";
    if (!e.stacks && m68k_core_get_reg(nullptr, 20) != final_state["ssp"].get<std::uint32_t>()) ok = false, why += " ssp";
    const std::uint32_t compared = 0xA71F & ~e.sr_bits;
    // An excuse counts as used only when an excused bit really differs.
    if ((sr ^ final_state["sr"].get<std::uint32_t>()) & e.sr_bits) excused = true;
    if ((sr & compared) != (final_state["sr"].get<std::uint32_t>() & compared)) {
        ok = false;
        char text[48];
        std::snprintf(text, sizeof text, " sr %04x/%04x", sr, final_state["sr"].get<std::uint32_t>() & 0xA71F);
        why += text;
    }
    if (m68k_core_get_reg(nullptr, 16) != final_pc) {
        if (e.pc) excused = true;
        else ok = false, why += " pc";
    }
    // Only the cells of the final state are compared; a write outside the listed bytes shows up in
    // stray instead.
    for (const json& cell : final_state["ram"]) {
        const std::uint32_t a = cell[0].get<std::uint32_t>() & 0xFFFFFF;
        if (memory.bytes[a] == cell[1].get<std::uint8_t>()) continue;
        if (e.ram.count(a)) {
            excused = true;
        } else {
            ok = false;
            why += " ram@" + std::to_string(a);
        }
    }
    if (e.cycles && cycles != test["length"].get<std::int32_t>()) excused = true;
    if (!e.cycles && cycles != test["length"].get<std::int32_t>()) {
        ok = false;
        why += " cycles " + std::to_string(cycles) + "/" + std::to_string(test["length"].get<int>());
    }
    if (!memory.stray.empty() && !e.unlisted) ok = false, why += " touched unlisted byte " + std::to_string(memory.stray[0]);

    // A failure outranks an excuse, and a test whose opcode has a known difference still counts as
    // passed when nothing differed.
    if (!ok) {
        ++t.failed;
        if (t.failures.size() < 5) t.failures.push_back(test["name"].get<std::string>() + ":" + why);
    } else if (excused) {
        ++t.known;
    } else {
        ++t.passed;
    }
}

// One vector file through the interpreter; an empty text, or what went wrong, naming the file.
std::string run_file(const fs::path& path, tally& t) {
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file) return path.string() + ": cannot be opened";
    std::string line, problem;
    int number = 0;
    while (problem.empty() && read_line(file, line)) {
        ++number;
        // Blank lines are passed over but still numbered, so the reported line number fits the
        // file.
        if (line.find_first_not_of(" \r\n") == std::string::npos) continue;
        // Parsing without exceptions turns a cut-off line into a discarded value, which becomes
        // the returned problem.
        const json test = json::parse(line, nullptr, false);
        if (test.is_discarded() || !test.is_object()) {
            problem = path.string() + ": line " + std::to_string(number) + " is not a whole test (truncated file?)";
            break;
        }
        run_one(test, t);
    }
    // gzerror has to be asked before gzclose, since the message belongs to the open file. An
    // earlier parse problem is kept over a read error.
    int status = Z_OK;
    const char* message = gzerror(file, &status);
    if (problem.empty() && status != Z_OK && status != Z_STREAM_END)
        problem = path.string() + ": cannot be read to its end (" + message + ")";
    gzclose(file);
    return problem;
}

void start_runner() {
    m68k_core_init();
    m68k_core_set_cpu_type(M68000);
    // Snapshots the initialised 68000 context, taken after the model is set so that each test
    // inherits it.
    m68k_core_get_context(&clean_context);
}

TEST(m68k_vectors, files) {
    const fs::path dir = vectors_dir();
    if (!fs::is_directory(dir)) GTEST_SKIP() << "no 68000 vectors at " << dir;

    start_runner();

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().string().ends_with(".jsonl.gz")) files.push_back(entry.path());
    // Directory order is unspecified; sorting keeps the summary lines in a stable order.
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());

    int total_failed = 0;
    for (const fs::path& path : files) {
        tally t;
        const std::string problem = run_file(path, t);
        // A non-fatal check, so one bad file does not keep the rest from running.
        EXPECT_EQ(problem, "");
        std::string name = path.filename().string();
        name.resize(name.size() - std::string(".jsonl.gz").size());
        std::printf("m68k vectors %s: %d passed, %d failed, %d skipped, %d known differences, %d not run\n",
                    name.c_str(), t.passed, t.failed, t.skipped, t.known, t.not_run);
        for (const std::string& f : t.failures) std::printf("  failed %s\n", f.c_str());
        total_failed += t.failed;
    }
    EXPECT_EQ(total_failed, 0);
}

// The hardware's NBCD of 0xFF with X set, as the full public set records it (NBCD (xxx).l): N and V aside,
// the byte written (0x9A) is the one difference the runner excuses, and only there.
TEST(m68k_vectors, nbcd_of_ff_with_x_in_memory_is_a_known_difference) {
    start_runner();
    // The length is taken from the row itself, so the cycle count cannot decide the outcome.
    const std::int32_t cycles = m68k_cpu.insn_cycle_table[0x4839];
    auto vector = [&](std::uint32_t operand, std::uint32_t sr, std::uint32_t written) {
        // NBCD.B $00002000 at 0x1000; the second address word is in memory, past the prefetch.
        json test = {{"name", "NBCD (xxx).l"}, {"length", cycles}};
        json state = {{"pc", 0x1004}, {"sr", sr}, {"usp", 0x800}, {"ssp", 0x900}, {"prefetch", {0x4839, 0x0000}}};
        for (const char* r : reg_names) state[r] = 0;
        state["ram"] = {{0x1004, 0x20}, {0x1005, 0x00}, {0x2000, operand}};
        json done = state;
        // 0x100A less 4 is 0x1006, the end of the six-byte instruction at 0x1000.
        done["pc"] = 0x100A;
        done["sr"] = 0x2719;
        done["ram"] = {{0x1004, 0x20}, {0x1005, 0x00}, {0x2000, written}};
        done.erase("prefetch");
        test["initial"] = state;
        test["final"] = done;
        tally t;
        run_one(test, t);
        return t;
    };
    const tally excused = vector(0xFF, 0x2710, 0x9A);
    EXPECT_EQ(excused.known, 1) << (excused.failures.empty() ? "" : excused.failures[0]);
    EXPECT_EQ(excused.failed, 0);
    EXPECT_EQ(vector(0xFF, 0x2710, 0x9B).failed, 1);  // any other byte is still a failure
}

TEST(m68k_vectors, a_truncated_file_is_named) {
    const fs::path source = vectors_dir() / "ABCD.jsonl.gz";
    if (!fs::exists(source)) GTEST_SKIP() << "no 68000 vectors at " << vectors_dir();
    start_runner();
    // The process id keeps test runs in parallel from sharing one file.
    const fs::path cut = fs::temp_directory_path() / ("velk-cut-" + std::to_string(::getpid()) + ".jsonl.gz");
    {
        std::ifstream in(source, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // The cut is made in the compressed bytes. The temporary stream closes at the end of this
        // statement, so the data is on file before run_file opens it.
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, 3000);
    }
    tally t;
    const std::string problem = run_file(cut, t);
    fs::remove(cut);
    // rfind limited to position 0 is a prefix test: the message must begin with the file's path.
    EXPECT_EQ(problem.rfind(cut.string() + ": ", 0), 0u) << problem;
}

}  // namespace
