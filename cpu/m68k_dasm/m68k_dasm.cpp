// The instruction table's lookup (built once, at first use) and the four entries.
#include "cpu/m68k_dasm/m68k_dasm.h"

#include "cpu/m68k_dasm/m68k_dasm_internal.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// Disassembles one instruction by looking its first word up in a table of 65536 printers. The
// build merges three row lists, sorts them by mask bits and records for each word the row that
// claims it. The text entries select a processor model, then disassemble_one reads the opcode and
// calls the printer, which leaves its text in the shared m68k_dasm state. That state and the
// lookups are global, so calls must not overlap. The validity entry prints nothing and judges a
// word by its row and the processor type.
constexpr std::size_t row_count =
    m68k_dasm_rows_68000_count + m68k_dasm_rows_later_count + m68k_dasm_rows_coprocessor_count;
constexpr std::uint16_t no_row = 0xFFFF;

// The extra element stays an empty entry after the last row and is left out of the sort.
m68k_dasm_entry sorted_rows[row_count + 1];
m68k_dasm_printer printer_lookup[0x10000];
std::uint16_t row_lookup[0x10000];  // index into sorted_rows, or no_row
bool lookup_built = false;
// Each call of m68k_dasm_disassemble_static overwrites this buffer, so a caller must copy the text
// to keep it.
char static_result[128];

// Maps an addressing field to its one bit in a row's ea_mask. Modes 0 to 6 go by mode, and mode 7
// by its register number: field 0x3C is mode 7, register 4, giving 0x004. Mode 7 with register 5
// to 7 gives 0, which no nonzero ea_mask accepts.
std::uint32_t ea_mode_bit(std::uint32_t field)
{
    static constexpr std::uint16_t register_modes[8] = {0x800, 0x400, 0x200, 0x100, 0x080, 0x040, 0x020, 0};
    static constexpr std::uint16_t special_modes[8] = {0x010, 0x008, 0x002, 0x001, 0x004, 0, 0, 0};
    const std::uint32_t mode = (field >> 3) & 7;
    return mode == 7 ? special_modes[field & 7] : register_modes[mode];
}

}  // namespace

bool m68k_dasm_row_accepts(const m68k_dasm_entry& row, std::uint32_t word)
{
    if ((word & row.mask) != row.match)
        return false;
    if (m68k_dasm_is_move_printer(row.printer)) {
        // MOVE stores its destination with the register above the mode, so the halves are swapped
        // into the usual order. Word 0x2040 gives 8, an address register, and is refused here.
        // From 58 up come the PC-relative, immediate and unassigned forms, none of which can be
        // written.
        const std::uint32_t destination = ((word >> 9) & 7) | ((word >> 3) & 0x38);
        if ((destination >= 8 && destination <= 15) || destination >= 58)
            return false;
    }
    // An ea_mask of 0 means the row sets no limit on the addressing mode.
    return row.ea_mask == 0 || (row.ea_mask & ea_mode_bit(word)) != 0;
}

namespace {

int mask_bits(const m68k_dasm_entry& row) { return std::popcount(row.mask & 0xFFFF); }

}  // namespace

// Rows with more mask bits first, so the most specific form claims a word before any other.
// Each row visits only the words its mask and match allow.
void m68k_dasm_build_table()
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < m68k_dasm_rows_68000_count; ++i)
        sorted_rows[n++] = m68k_dasm_rows_68000[i];
    for (std::size_t i = 0; i < m68k_dasm_rows_later_count; ++i)
        sorted_rows[n++] = m68k_dasm_rows_later[i];
    for (std::size_t i = 0; i < m68k_dasm_rows_coprocessor_count; ++i)
        sorted_rows[n++] = m68k_dasm_rows_coprocessor[i];
    sorted_rows[n] = {};
    // The sort is stable, so rows with equally many mask bits keep the order in which the three
    // lists were loaded.
    std::stable_sort(sorted_rows, sorted_rows + row_count,
                     [](const m68k_dasm_entry& a, const m68k_dasm_entry& b) { return mask_bits(a) > mask_bits(b); });

    std::fill(std::begin(row_lookup), std::end(row_lookup), no_row);
    for (std::size_t r = 0; r < row_count; ++r) {
        const m68k_dasm_entry& row = sorted_rows[r];
        const std::uint32_t free_bits = ~row.mask & 0xFFFF;
        // Walks the free bits downward, from all to none: 0x5 gives 5, 4, 1, 0. The empty subset
        // is a case of its own, so the exit test follows the body.
        std::uint32_t subset = free_bits;
        while (true) {
            const std::uint32_t word = row.match | subset;
            if (m68k_dasm_row_accepts(row, word)) {
                // The first claim stands. A later claim is expected only from a row with fewer
                // mask bits, since between equals the winner would depend on load order.
                if (row_lookup[word] == no_row)
                    row_lookup[word] = static_cast<std::uint16_t>(r);
                else
                    assert(mask_bits(sorted_rows[row_lookup[word]]) != mask_bits(row) &&
                           "two rows of equal mask count accept one word");
            }
            if (subset == 0)
                break;
            subset = (subset - 1) & free_bits;
        }
    }
    // Words without a row get the illegal printer, so disassemble_one can call through the table
    // without a test.
    for (std::uint32_t word = 0; word < 0x10000; ++word)
        printer_lookup[word] = row_lookup[word] == no_row ? m68k_dasm_illegal : sorted_rows[row_lookup[word]].printer;
    lookup_built = true;
}

namespace {

void ensure_lookup()
{
    if (!lookup_built)
        m68k_dasm_build_table();
}

bool select_model(std::uint32_t cpu_type)
{
    // Indexed by processor type; type 0 is a filler that the range check below refuses.
    static constexpr std::uint32_t classes[10] = {0,
                                                  cpu_class_68000,
                                                  cpu_class_68010,
                                                  cpu_class_68020,
                                                  cpu_class_68020,
                                                  cpu_class_68030,
                                                  cpu_class_68030,
                                                  cpu_class_68040,
                                                  cpu_class_68040,
                                                  cpu_class_68040};
    if (cpu_type < 1 || cpu_type > 9)
        return false;
    m68k_dasm.cpu_class = classes[cpu_type];
    // Types 1 to 3 have 24 address lines. Type 3 shares its class with type 4 and differs from it
    // only in this mask.
    m68k_dasm.address_mask = cpu_type <= 3 ? 0xFFFFFF : 0xFFFFFFFF;
    return true;
}

// Writes text and comment into a destination of 128 characters; returns the length.
unsigned disassemble_one(char* destination, std::uint32_t pc)
{
    // Reading the opcode and its extension words moves m68k_dasm.pc on, so it must be set first.
    // The length returned is the distance it has moved, opcode word included.
    m68k_dasm.pc = pc;
    // Cleared for each instruction, or a comment left by the previous one would be appended again.
    m68k_dasm.comment[0] = '\0';
    m68k_dasm.opcode = m68k_dasm_read_imm_16();
    printer_lookup[m68k_dasm.opcode]();
    std::snprintf(destination, 128, "%s%s", m68k_dasm.text, m68k_dasm.comment);
    return m68k_dasm.pc - pc;
}

enum validity_group : std::uint8_t { from_68010, from_68020, from_68040, nowhere, module_call };

struct validity_row {
    std::uint16_t mask;
    std::uint16_t match;
    validity_group group;
};

// Lists the rows that are not valid on every model, found by their exact mask and match pair. A
// row whose mask or match changes in the instruction lists must change here too, or it counts as
// valid everywhere.
constexpr validity_row validity_rows[] = {
    {0xFFC0, 0x42C0, from_68010}, {0xFFF8, 0x4848, from_68010}, {0xFFFE, 0x4E7A, from_68010},
    {0xFFC0, 0x0E00, from_68010}, {0xFFC0, 0x0E40, from_68010}, {0xFFC0, 0x0E80, from_68010},
    {0xFFFF, 0x4E74, from_68010},
    {0xF0FF, 0x60FF, from_68020}, {0xFFFF, 0x60FF, from_68020}, {0xFFFF, 0x61FF, from_68020},
    {0xFFC0, 0xE8C0, from_68020}, {0xFFC0, 0xE9C0, from_68020}, {0xFFC0, 0xEAC0, from_68020},
    {0xFFC0, 0xEBC0, from_68020}, {0xFFC0, 0xECC0, from_68020}, {0xFFC0, 0xEDC0, from_68020},
    {0xFFC0, 0xEEC0, from_68020}, {0xFFC0, 0xEFC0, from_68020},
    {0xFFC0, 0x06C0, module_call}, {0xFFF0, 0x06C0, module_call},
    {0xFFC0, 0x0AC0, from_68020}, {0xFFC0, 0x0CC0, from_68020}, {0xFFC0, 0x0EC0, from_68020},
    {0xFFFF, 0x0CFC, from_68020}, {0xFFFF, 0x0EFC, from_68020}, {0xF1C0, 0x4100, from_68020},
    {0xFFC0, 0x00C0, from_68020}, {0xFFC0, 0x02C0, from_68020}, {0xFFC0, 0x04C0, from_68020},
    {0xFFFF, 0x0C3A, from_68020}, {0xFFFF, 0x0C3B, from_68020}, {0xFFFF, 0x0C7A, from_68020},
    {0xFFFF, 0x0C7B, from_68020}, {0xFFFF, 0x0CBA, from_68020}, {0xFFFF, 0x0CBB, from_68020},
    {0xFFC0, 0x4C40, from_68020}, {0xFFC0, 0x4C00, from_68020}, {0xFFF8, 0x49C0, from_68020},
    {0xFFF8, 0x4808, from_68020}, {0xF1F8, 0x8140, from_68020}, {0xF1F8, 0x8148, from_68020},
    {0xF1F8, 0x8180, from_68020}, {0xF1F8, 0x8188, from_68020}, {0xF0FF, 0x50FA, from_68020},
    {0xF0FF, 0x50FB, from_68020}, {0xF0FF, 0x50FC, from_68020}, {0xFFFF, 0x4A3A, from_68020},
    {0xFFFF, 0x4A3B, from_68020}, {0xFFFF, 0x4A3C, from_68020}, {0xFFF8, 0x4A48, from_68020},
    {0xFFFF, 0x4A7A, from_68020}, {0xFFFF, 0x4A7B, from_68020}, {0xFFFF, 0x4A7C, from_68020},
    {0xFFF8, 0x4A88, from_68020}, {0xFFFF, 0x4ABA, from_68020}, {0xFFFF, 0x4ABB, from_68020},
    {0xFFFF, 0x4ABC, from_68020},
    {0xFF20, 0xF400, from_68040}, {0xFF20, 0xF420, from_68040}, {0xFFF8, 0xF600, from_68040},
    {0xFFF8, 0xF608, from_68040}, {0xFFF8, 0xF610, from_68040}, {0xFFF8, 0xF618, from_68040},
    {0xFFF8, 0xF620, from_68040},
    // The generic coprocessor rows, and the 68040 flush: in no model's instruction set.
    {0xF1C0, 0xF080, nowhere}, {0xF1C0, 0xF0C0, nowhere}, {0xF1F8, 0xF048, nowhere},
    {0xF1C0, 0xF000, nowhere}, {0xF1C0, 0xF100, nowhere}, {0xF1C0, 0xF140, nowhere},
    {0xF1C0, 0xF040, nowhere}, {0xF1FF, 0xF07A, nowhere}, {0xF1FF, 0xF07B, nowhere},
    {0xF1FF, 0xF07C, nowhere}, {0xFFE0, 0xF500, nowhere},
};

}  // namespace

unsigned m68k_dasm_disassemble_raw(char* destination, std::uint32_t pc, const std::uint8_t* opcode,
                                   const std::uint8_t*, std::uint32_t cpu_type)
{
    m68k_dasm.raw_bytes = opcode;
    m68k_dasm.raw_base = pc;
    ensure_lookup();
    unsigned length = 0;
    // With a null opcode pointer or an unknown type, the destination is left unwritten and the
    // length is 0.
    if (opcode && select_model(cpu_type))
        length = disassemble_one(destination, pc);
    // Detaches the caller's buffer, which need not outlive this call.
    m68k_dasm.raw_bytes = nullptr;
    return length;
}

unsigned m68k_dasm_disassemble(char* destination, std::uint32_t pc, std::uint32_t cpu_type)
{
    ensure_lookup();
    if (!select_model(cpu_type))
        return 0;
    return disassemble_one(destination, pc);
}

const char* m68k_dasm_disassemble_static(std::uint32_t pc, std::uint32_t cpu_type)
{
    ensure_lookup();
    // Cleared first, so an unknown processor type yields an empty string and not the previous
    // result.
    static_result[0] = '\0';
    if (select_model(cpu_type))
        disassemble_one(static_result, pc);
    return static_result;
}

int m68k_dasm_is_valid_instruction(std::uint32_t word, std::uint32_t cpu_type)
{
    ensure_lookup();
    const std::uint16_t r = row_lookup[word & 0xFFFF];
    if (r == no_row || sorted_rows[r].printer == m68k_dasm_illegal)
        return 0;
    const m68k_dasm_entry& row = sorted_rows[r];
    // An unknown type is not refused: the from_ groups and nowhere then answer valid, while
    // module_call still answers no.
    const bool known_type = cpu_type >= 1 && cpu_type <= 9;
    for (const validity_row& v : validity_rows) {
        if (v.mask != row.mask || v.match != row.match)
            continue;
        switch (v.group) {
        // Only the two 68020 types have these rows; the later models do not.
        case module_call: return cpu_type == 3 || cpu_type == 4;
        case from_68010: return !known_type || cpu_type > 1;
        case from_68020: return !known_type || cpu_type > 2;
        // Types 7 to 9 are the 68040 class in select_model's table.
        case from_68040: return !known_type || cpu_type > 6;
        case nowhere: return !known_type;
        }
    }
    // A row that is not listed is valid for whatever type was passed.
    return 1;
}
