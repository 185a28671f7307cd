// The i960's view of the Model 2 board: the memory regions it reaches, the registers behind them, and the
// change counters that tell the frame hand-over what video memory really changed. The decoders themselves
// are members of model2_board (model2_memory_map.cpp). Worker thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct model2_memory_regions {
    std::vector<uint8_t> work_ram;            // 0x200000
    std::vector<uint8_t> main_ram;            // 0x500000
    std::vector<uint8_t> geometry_latch_ram;  // 0x800000
    std::vector<uint8_t> geometry_control;    // 0x980000
    std::vector<uint8_t> e00000_ram;
    std::vector<uint8_t> tile_ram;            // 0x1000000 and mirrors
    std::vector<uint8_t> tile_data;           // 0x1080000 and mirror
    std::vector<uint8_t> palette_ram;         // 0x1800000
    std::vector<uint8_t> colour_table;        // 0x1810000
    std::vector<uint8_t> geometry_parameter;  // 0x181C000: the reject threshold word
    std::vector<uint8_t> texture_ram[2];      // 0x12000000, 0x12400000
    std::vector<uint8_t> texture_sheet[2];    // packed copies the renderer samples
    std::vector<uint8_t> luma_ram;            // 0x12800000
    std::vector<uint8_t> luma_table;          // byte 0 of every luma RAM word
    std::vector<uint8_t> ram_11600000;
    std::vector<uint8_t> ram_11680000;

    uint32_t geometry_latch = 0;          // the word being written at 0x800000-0x807FFF
    uint32_t geometry_read_pointer = 0;   // 20 bits: where the next geometry run starts
    uint32_t dropped_words = 0;           // written at 0x804000 while the drop bit was set
    uint32_t render_word = 0;
    uint16_t crtc_x = 0, crtc_y = 0;
    uint16_t crtc_x_offset = 90, crtc_y_offset = 0xFFF8;

    // Raised only by real changes, so unchanged rewrites upload nothing.
    uint64_t layer_generation = 0;    // tile RAM, tile pixels, palette, colour table
    uint64_t texture_generation = 0;  // texture sheets
    uint64_t palette_generation = 0;  // palette, colour table, luma

    uint64_t unmapped_reads = 0, unmapped_writes = 0;
    uint32_t last_unmapped_read = 0, last_unmapped_write = 0;
    // Called for the first reports of each direction (write true for a write).
    std::function<void(bool write, uint32_t address)> unmapped_hook;
    static constexpr uint64_t unmapped_report_limit = 16;
    bool reporting = false;  // the hook's own reads (a disassembly) are neither counted nor reported

    // Sizes every region (zero-filled).
    void size_regions();
    // Clears every region and register to its reset value and raises the three counters.
    void clear();
};

// The byte at offset of a region, or 0xFF past its end.
inline uint8_t region_byte(const std::vector<uint8_t>& region, std::size_t offset)
{
    return offset < region.size() ? region[offset] : 0xFF;
}
