// The calling thread's current memory, and the operand routines that are not inline.
#include "cpu/m68k/m68k_internal.h"

// Keeps the memory object each thread is currently working on, and holds the operand routines for
// full-format indexed addresses and memory bit fields. The address routine consumes extension
// words from the instruction stream as it goes. The two bit-field routines form a pair: the read
// returns the field left-aligned together with the raw bytes, and the write takes those bytes back
// to preserve the bits around the field.
constinit thread_local m68k_memory* m68k_current_memory __attribute__((tls_model("initial-exec"))) = nullptr;

void m68k_memory::make_current(m68k_memory* memory) noexcept { m68k_current_memory = memory; }

m68k_memory* m68k_memory::current() noexcept { return m68k_current_memory; }

std::uint32_t m68k_bus_dasm_read16(std::uint32_t address) { return m68k_bus_read16(address); }
std::uint32_t m68k_bus_dasm_read32(std::uint32_t address) { return m68k_bus_read32(address); }

const std::uint8_t m68k_full_format_cycles[64] = {
    0, 0, 0, 0, 0, 0,  0,  0,  0, 0, 0,  0,  0, 0,  0,  0,
    0, 5, 7, 7, 0, 5,  7,  7,  0, 5, 7,  7,  0, 5,  7,  7,
    2, 7, 9, 9, 0, 7,  9,  9,  0, 7, 9,  9,  0, 7,  9,  9,
    6, 11, 13, 13, 0, 11, 13, 13, 0, 11, 13, 13, 0, 11, 13, 13,
};

// Extension words must be fetched in stream order: base displacement first, then outer
// displacement.
std::uint32_t m68k_indexed_ea_full(std::uint32_t base, std::uint32_t ext) {
    m68k::cycles_remaining -= m68k_full_format_cycles[ext & 0x3F];
    if (ext & 0x80) base = 0;
    std::uint32_t index = 0;
    if (!(ext & 0x40)) {
        index = m68k_cpu.regs[ext >> 12];
        // A word index is sign-extended before scaling: 0xFFFF with scale code 2 becomes
        // 0xFFFFFFFC, which is -4.
        if (!(ext & 0x800)) index = m68k_sext_16(index);
        index <<= (ext >> 9) & 3;
    }
    std::uint32_t base_disp = 0;
    switch ((ext >> 4) & 3) {
        case 2: base_disp = m68k_sext_16(m68k_fetch_imm_16()); break;
        case 3: base_disp = m68k_fetch_imm_32(); break;
        default: break;
    }
    if ((ext & 7) == 0) return base + index + base_disp;
    std::uint32_t outer = 0;
    if (ext & 2) outer = (ext & 1) ? m68k_fetch_imm_32() : m68k_sext_16(m68k_fetch_imm_16());
    // Bit 2 adds the index after the pointer has been read; otherwise it takes part in the
    // pointer's address.
    if (ext & 4) return m68k_read_32(base + base_disp) + index + outer;
    return m68k_read_32(base + base_disp + index) + outer;
}

m68k_bitfield_image m68k_bitfield_read_mem(std::uint32_t a, std::uint32_t offset, std::uint32_t width) {
    m68k_bitfield_image image{0, 0, 0};
    // Number of bytes touched, for offset 0 to 7 and width 1 to 32. Offset 7 with width 2 gives 16
    // >> 3 = 2; offset 7 with width 32 gives 5.
    switch ((offset + width + 7) >> 3) {
        case 1: image.raw = m68k_read_8(a) << 24; break;
        case 2: image.raw = m68k_read_16(a) << 16; break;
        case 3:
            image.raw = m68k_read_16(a) << 16;
            image.raw |= m68k_read_8(a + 2) << 8;
            break;
        case 4: image.raw = m68k_read_32(a); break;
        default:
            image.raw = m68k_read_32(a);
            image.fifth = m68k_read_8(a + 4);
            break;
    }
    image.field = image.raw << offset;
    // A five-byte span needs offset >= 1, so the shift stays below 8.
    if (image.fifth) image.field |= image.fifth >> (8 - offset);
    return image;
}

void m68k_bitfield_write_mem(std::uint32_t a, std::uint32_t offset, std::uint32_t width, std::uint32_t image,
                             std::uint32_t raw, std::uint32_t fifth) {
    // Never shift by 32: at offset 0 nothing of the first byte is kept.
    const std::uint32_t keep = offset ? (raw & (0xFFFFFFFFu << (32 - offset))) : 0;
    // Moves the window back to its place in memory. At offset 3, keep holds the top 3 bits of the
    // first byte.
    const std::uint32_t out = (image >> offset) | keep;
    switch ((offset + width + 7) >> 3) {
        case 1: m68k_write_8(a, out >> 24); break;
        case 2: m68k_write_16(a, out >> 16); break;
        case 3:
            m68k_write_16(a, out >> 16);
            m68k_write_8(a + 2, (out >> 8) & 0xFF);
            break;
        case 4: m68k_write_32(a, out); break;
        default:
            m68k_write_32(a, out);
            // At offset 3 the low 5 bits of the old byte stay, and the last 3 bits of the window
            // become its top bits.
            m68k_write_8(a + 4, ((fifth & (0xFFu >> offset)) | (image << (8 - offset))) & 0xFF);
            break;
    }
}
