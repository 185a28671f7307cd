// The opcode table: rows gathered from every family, applied in mask order, later rows winning.
#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "cpu/m68k/m68k_internal.h"

// Turns the families' opcode rows into flat tables indexed by the 16-bit opcode word: one of
// handlers and five of cycle counts. gather_rows collects, filters and sorts the rows,
// m68k_instruction_table keeps that list, and m68k_core_build_opcode_table expands it. Until the
// build has run, the handler table holds null pointers.
m68k_handler m68k_handler_table[0x10000];
std::uint8_t m68k_cycle_tables[5][0x10000];

namespace {

// A mask's place in m68k_row_masks is its priority: a higher rank is applied later and overwrites.
// -1 marks a mask that has no place.
int mask_rank(std::uint32_t mask) {
    for (int i = 0; i < static_cast<int>(std::size(m68k_row_masks)); ++i)
        if (m68k_row_masks[i] == mask) return i;
    return -1;
}

std::vector<m68k_opcode_row> gather_rows() {
    std::vector<m68k_opcode_row> rows;
    for (auto family : {m68k_system_rows, m68k_data_movement_rows, m68k_immediate_rows, m68k_single_operand_rows,
                        m68k_quick_rows, m68k_arithmetic_rows, m68k_decimal_rows, m68k_multiply_divide_rows,
                        m68k_program_control_rows, m68k_bit_rows, m68k_shift_rows, m68k_system_control_rows,
                        m68k_bounds_rows}) {
        for (const m68k_opcode_row& row : family()) {
            // A match bit outside the mask would leave words unfilled: with 0xFFF8/0x4E41 the word
            // 0x4E40 is never produced. Such a row is reported and dropped, and the rest still
            // load.
            if (mask_rank(row.mask) < 0 || (row.match & ~row.mask) != 0 || !row.handler) {
                std::fprintf(stderr, "680x0: opcode row %04x/%04x rejected\n", row.match, row.mask);
                continue;
            }
            rows.push_back(row);
        }
    }
    // Rows are applied in mask order; rows of one mask keep their family order.
    std::stable_sort(rows.begin(), rows.end(), [](const m68k_opcode_row& a, const m68k_opcode_row& b) {
        return mask_rank(a.mask) < mask_rank(b.mask);
    });
    return rows;
}

}  // namespace

const std::vector<m68k_opcode_row>& m68k_instruction_table() {
    static const std::vector<m68k_opcode_row> rows = gather_rows();
    return rows;
}

// Reports faults without dropping rows; one row can add several messages. Beyond the tests in
// gather_rows it also finds a handler used twice.
std::vector<const char*> m68k_check_rows(std::span<const m68k_opcode_row> rows) {
    std::vector<const char*> faults;
    std::unordered_set<m68k_handler> handlers;
    for (const m68k_opcode_row& row : rows) {
        if (mask_rank(row.mask) < 0) faults.push_back("row with a mask outside the build order");
        if ((row.match & ~row.mask) != 0) faults.push_back("row whose match has bits outside its mask");
        if (!row.handler) faults.push_back("row without a handler");
        if (!handlers.insert(row.handler).second) faults.push_back("handler serving two rows");
    }
    return faults;
}

void m68k_core_build_opcode_table() {
    // The defaults go in first, so a word that no row covers runs the illegal opcode handler at 0
    // cycles.
    std::fill(std::begin(m68k_handler_table), std::end(m68k_handler_table), &m68k_illegal_opcode_handler);
    for (auto& table : m68k_cycle_tables) std::fill(std::begin(table), std::end(table), std::uint8_t{0});
    for (const m68k_opcode_row& row : m68k_instruction_table()) {
        // Every subset of the free bits, from none to all.
        const std::uint32_t free_bits = ~row.mask & 0xFFFF;
        std::uint32_t subset = 0;
        do {
            const std::uint32_t word = row.match | subset;
            m68k_handler_table[word] = row.handler;
            for (int k = 0; k < 5; ++k) m68k_cycle_tables[k][word] = row.cycles[k];
            // Subtracting the free bits steps to the next subset in rising order. For free bits
            // 0x5 it goes 0, 1, 4, 5 and back to 0, which ends the loop. With no free bits the
            // body runs once.
            subset = (subset - free_bits) & free_bits;
        } while (subset != 0);
    }
}
