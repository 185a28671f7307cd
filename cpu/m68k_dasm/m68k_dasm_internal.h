// What the disassembler's table, operand formatter and printers share: the one process-wide
// state, the three fetches, the level check and the operand texts. One disassembly at a time.
#pragma once

#include <cstddef>
#include <cstdint>

using m68k_dasm_printer = void (*)();

struct m68k_dasm_entry {
    m68k_dasm_printer printer;
    std::uint32_t mask;
    std::uint32_t match;
    std::uint32_t ea_mask;
};

// Model classes are single bits so a printer names the models it accepts as a set.
inline constexpr std::uint32_t cpu_class_68000 = 0x01;
inline constexpr std::uint32_t cpu_class_68010 = 0x02;
inline constexpr std::uint32_t cpu_class_68020 = 0x04;
inline constexpr std::uint32_t cpu_class_68030 = 0x08;
inline constexpr std::uint32_t cpu_class_68040 = 0x10;

struct m68k_dasm_state {
    std::uint32_t cpu_class = 0;
    std::uint32_t address_mask = 0xFFFFFFFF;
    std::uint32_t pc = 0;  // next word to fetch
    std::uint32_t opcode = 0;
    const std::uint8_t* raw_bytes = nullptr;  // none: words come from the current m68k_memory
    std::uint32_t raw_base = 0;
    char text[100] = {};
    char comment[100] = {};
};

extern m68k_dasm_state m68k_dasm;

// The caller's raw image is 32 bytes; fetches beyond it read 0.
inline constexpr std::uint32_t m68k_dasm_raw_size = 32;

std::uint32_t m68k_dasm_read_imm_8();
std::uint32_t m68k_dasm_read_imm_16();
std::uint32_t m68k_dasm_read_imm_32();

// Writes the whole instruction text (bounded to the text buffer).
void m68k_dasm_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes the mnemonic left-justified in 8 columns, then the operands.
void m68k_dasm_op(const char* mnemonic, const char* format, ...) __attribute__((format(printf, 2, 3)));

// False after writing the fallback text when the current class is not in `allowed`.
bool m68k_dasm_require_cpu(std::uint32_t allowed);

void m68k_dasm_illegal();
void m68k_dasm_line_1010();
void m68k_dasm_line_1111();

// Operand texts. Sizes: 0 byte, 1 word, anything else long.
const char* m68k_dasm_format_ea(std::uint32_t field, unsigned size);
const char* m68k_dasm_signed_hex_8(std::uint32_t value);
const char* m68k_dasm_signed_hex_16(std::uint32_t value);
const char* m68k_dasm_signed_hex_32(std::uint32_t value);
const char* m68k_dasm_imm_unsigned(unsigned size);
const char* m68k_dasm_imm_signed(unsigned size);
const char* m68k_dasm_register_list(std::uint32_t mask, bool predecrement);

extern const char* const m68k_dasm_condition_names[16];
extern const int m68k_dasm_shift_counts[8];

// Opcode fields most printers read.
inline unsigned m68k_dasm_rx() { return (m68k_dasm.opcode >> 9) & 7; }
inline unsigned m68k_dasm_ry() { return m68k_dasm.opcode & 7; }

// The rows of the instruction table, by family; the build reads them in this order.
inline constexpr std::size_t m68k_dasm_rows_68000_count = 224;
inline constexpr std::size_t m68k_dasm_rows_later_count = 64;
inline constexpr std::size_t m68k_dasm_rows_coprocessor_count = 17;
extern const m68k_dasm_entry m68k_dasm_rows_68000[];
extern const m68k_dasm_entry m68k_dasm_rows_later[];
extern const m68k_dasm_entry m68k_dasm_rows_coprocessor[];

// Sorts the rows and fills the 65,536-printer lookup; the entries run it once, at first use.
void m68k_dasm_build_table();

// Whether a row takes the word: mask and match, the MOVE destination screen and ea_mask.
bool m68k_dasm_row_accepts(const m68k_dasm_entry& row, std::uint32_t word);

// The three MOVE printers, whose words the build also screens by destination.
bool m68k_dasm_is_move_printer(m68k_dasm_printer printer);
