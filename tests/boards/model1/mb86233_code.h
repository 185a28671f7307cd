// MB86233 instruction words for hand-assembled TGP programs, and ready program regions.
#pragma once

#include <cstdint>
#include <vector>

namespace mb86233_code {

// Address fields (9 bits): direct, base + index (+ offset), and post-modified forms.
constexpr uint32_t direct(uint32_t offset) { return offset & 0x7F; }
constexpr uint32_t indexed(uint32_t offset) { return 0x080 | (offset & 0x7F); }
constexpr uint32_t indexed_step(uint32_t offset) { return 0x100 | (offset & 0x7F); }
// Mode 11: form 0 index + base, 1 index, 2 (index & mask) + base, 3 index & mask; then index += step.
constexpr uint32_t stepped(uint32_t form, int32_t step) { return 0x180 | (form & 3) << 5 | (static_cast<uint32_t>(step) & 0x1F); }

// op 0: ALU operation with two loads, sub-operation h.
constexpr uint32_t alu_loads(uint32_t alu, uint32_t h, uint32_t fy, uint32_t fx)
{
    return (alu & 0x1F) << 21 | (h & 7) << 18 | (fy & 0x1FF) << 9 | (fx & 0x1FF);
}
// op 7: ALU operation with a memory move, sub-operation h 0-6.
constexpr uint32_t alu_move(uint32_t alu, uint32_t h, uint32_t fy, uint32_t fx)
{
    return 7u << 26 | alu_loads(alu, h, fy, fx);
}
// op 7, h = 7: register move of kind k with register r and one address field (or source register).
constexpr uint32_t register_move(uint32_t alu, uint32_t k, uint32_t r, uint32_t field)
{
    return 7u << 26 | (alu & 0x1F) << 21 | 7u << 18 | (k & 7) << 15 | (r & 0x3F) << 9 | (field & 0x1FF);
}
constexpr uint32_t set_mode(uint32_t mode) { return 0x0Du << 26 | 5u << 17 | (mode & 0xFFFF); }
// op 0x0E: 24-bit immediate into 0 p, 1 a, 2 b, 3 d.
constexpr uint32_t immediate(uint32_t destination, uint32_t value) { return 0x0Eu << 26 | (destination & 3) << 24 | (value & 0xFFFFFF); }
// op 0x0F: ALU operation with sub-operation (0 clears by bits 2-4, 1 and 3 plain).
constexpr uint32_t alu(uint32_t op, uint32_t sub = 1, uint32_t low = 0)
{
    return 0x0Fu << 26 | (op & 0x1F) << 20 | (sub & 7) << 17 | (low & 0x1FFFF);
}
constexpr uint32_t repeat(uint32_t count) { return alu(0, 2, count & 0xFF); }
constexpr uint32_t repeat_from_register(uint32_t number) { return alu(0, 2, 0x8000 | (number & 0x3F)); }
// Register write: value sign-extended from 24 bits.
constexpr uint32_t write_register(uint32_t number, uint32_t value) { return 1u << 30 | (number & 0x3F) << 24 | (value & 0xFFFFFF); }

constexpr uint32_t always = 22;
// Branch when the condition holds (or, with unless, when it does not), subtype 0 jump, 2 call, 5 return.
constexpr uint32_t branch(uint32_t condition, uint32_t subtype, uint32_t target, bool unless = false)
{
    return (unless ? 0x3Fu : 0x2Fu) << 26 | (condition & 0x1F) << 20 | (subtype & 7) << 17 | (target & 0xFFFF);
}
constexpr uint32_t jump(uint32_t target) { return branch(always, 0, target); }
constexpr uint32_t call(uint32_t target) { return branch(always, 2, target); }
constexpr uint32_t ret() { return branch(always, 5, 0); }

// A program as its 8,192-byte region: little-endian words, the rest zero.
inline std::vector<uint8_t> region(const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> bytes(8192);
    for (std::size_t i = 0; i < words.size() && i < 2048; ++i)
        for (int k = 0; k < 4; ++k)
            bytes[4 * i + k] = static_cast<uint8_t>(words[i] >> (8 * k));
    return bytes;
}

// Reads data 0x100 (the input FIFO), adds 1 with integer ALU op 26, writes data 0x400 (the output
// FIFO), and loops. The read sits at word 2.
inline std::vector<uint32_t> echo_words()
{
    return {
        write_register(0, 0x100),                   // b0: unit X reaches 0x100
        write_register(1, 0x400),                   // b1: unit Y reaches 0x400
        alu_loads(0, 3, direct(0), indexed(0)),     // a <- data[0x100]
        immediate(3, 1),                            // d = 1
        alu(26),                                    // d = a + d
        register_move(0, 0, 25, indexed(0)),        // data[0x400] <- d
        jump(2),
    };
}
constexpr uint16_t echo_read_address = 2;
inline std::vector<uint8_t> echo_region() { return region(echo_words()); }

}  // namespace mb86233_code
