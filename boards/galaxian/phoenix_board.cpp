/*
 * Models the Phoenix board: address decoding for the CPU, ROM loading and the drawing of a frame.
 * Writes set the RAM bank, palette bank, scroll and sound latches; render later draws from the
 * bank, palette and scroll then in force, so a frame reflects their values at the time of the
 * call. Inputs arrive through set_inputs and are held in a port byte until the program reads it.
 * Attach comes before loading, because it overwrites the program and the colours.
 */
#include "boards/galaxian/phoenix_board.h"

#include "boards/galaxian/galaxian_rom_readers.h"
#include "romset/rom_archive.h"

#include <algorithm>
#include <cstdio>

namespace {

// RRGGBB of entries 0-127; entries 128-255 repeat them.
constexpr std::array<uint32_t, 128> phoenix_colours{
    0x000000, 0x0A07BD, 0x9F1114, 0xC8C8C8, 0x000000, 0x2DB8E0, 0xD11EAA, 0xEDC63A,  //
    0x000000, 0xCDF040, 0xA71BCE, 0xEDC63A, 0x000000, 0xA71BCE, 0x2AB5B6, 0xD11EAA,  //
    0x000000, 0xF6F644, 0x0A07BD, 0xD5FBF9, 0x000000, 0x2DB8E0, 0xD11EAA, 0xCDF040,  //
    0x000000, 0x2DB8E0, 0xD11EAA, 0xCDF040, 0x000000, 0x2DB8E0, 0xD11EAA, 0xCDF040,  //
    0x000000, 0x35E7BF, 0x2DB8E0, 0x36E8E9, 0x000000, 0xCA1618, 0xF6F644, 0xFFFFFF,  //
    0x000000, 0xCA1618, 0xF6F644, 0xFFFFFF, 0x000000, 0xD31FD2, 0xF4CDCF, 0xF6F644,  //
    0x000000, 0xD31FD2, 0xF4CDCF, 0xF6F644, 0x000000, 0xD31FD2, 0xF4CDCF, 0xF6F644,  //
    0x000000, 0xCA1618, 0xFFFFFF, 0xD31FD2, 0x000000, 0x23AD24, 0xA518A5, 0xFFFFFF,  //
    0x000000, 0x0A07BD, 0x9F1114, 0xC0C136, 0x000000, 0x0A07BD, 0xD11EAA, 0xEDC63A,  //
    0x000000, 0xCDF040, 0xA71BCE, 0xEDC63A, 0x000000, 0xA71BCE, 0x2AB5B6, 0xD11EAA,  //
    0x000000, 0xD11EAA, 0x2DB8E0, 0xCDF040, 0x000000, 0xD11EAA, 0x2DB8E0, 0xCDF040,  //
    0x000000, 0xD11EAA, 0x2DB8E0, 0xCDF040, 0x000000, 0xD11EAA, 0x2DB8E0, 0xCDF040,  //
    0x000000, 0x35E7BF, 0x2DB8E0, 0xF6F644, 0x000000, 0xCA1618, 0xF6F644, 0xFFFFFF,  //
    0x000000, 0xCA1618, 0xF6F644, 0xFFFFFF, 0x000000, 0x2EDF2D, 0xF6F644, 0xF5D0F5,  //
    0x000000, 0x2EDF2D, 0xF6F644, 0xF5D0F5, 0x000000, 0x2EDF2D, 0xF6F644, 0xF5D0F5,  //
    0x000000, 0xD31FD2, 0xFFFFFF, 0xF6F644, 0x000000, 0x2EDF2D, 0xA518A5, 0xFFFFFF,  //
};

// Bytes in memory order red, green, blue, alpha.
constexpr uint32_t rgba(uint32_t rrggbb)
{
    // 0x0A07BD becomes 0xFFBD070A, which a little-endian machine stores as 0A 07 BD FF.
    return (rrggbb >> 16 & 0xFF) | (rrggbb & 0xFF00) | (rrggbb & 0xFF) << 16 | 0xFF000000u;
}

// Eight files 0x800 apart cover 0x0000-0x3FFF, the whole range that read serves from ROM.
constexpr std::array<galaxian::rom_place, 8> program_files{{{"ic45", 0x0000},
                                                            {"ic46", 0x0800},
                                                            {"ic47", 0x1000},
                                                            {"ic48", 0x1800},
                                                            {"h5-ic49.5a", 0x2000},
                                                            {"h6-ic50.6a", 0x2800},
                                                            {"h7-ic51.7a", 0x3000},
                                                            {"h8-ic52.8a", 0x3800}}};
// The two files are the two bit planes of the tiles: the one at 0x000 gives the low bit of a
// pixel, the one at 0x800 the high bit. The foreground pair is laid out the same way.
constexpr galaxian::rom_pair background_files{{{"ic23.3d", 0x000}, {"ic24.4d", 0x800}}};
constexpr galaxian::rom_pair foreground_files{{{"b1-ic39.3b", 0x000}, {"b2-ic40.4b", 0x800}}};
constexpr galaxian::rom_pair prom_files{{{"mmi6301.ic40", 0x000}, {"mmi6301.ic41", 0x100}}};

// 2-bit pixel of tile row `row`, column `column` from two 2 KiB planes.
inline uint32_t tile_pixel(const uint8_t* planes, uint8_t tile, uint32_t row, uint32_t column)
{
    // Each tile takes 8 bytes per plane, one per row. Tile 0x21, row 3 is at 0x108 + 3 = 0x10B,
    // with its high bits at 0x90B. Column 0 is bit 0 of the byte.
    const uint32_t at = tile * 8u + row;
    return (planes[at] >> column & 1) | (planes[0x800 + at] >> column & 1) << 1;
}

}  // namespace

phoenix_board_interface::phoenix_board_interface() = default;

std::unique_ptr<galaxian_board_interface> make_phoenix_board()
{
    return std::make_unique<phoenix_board_interface>();
}

void phoenix_board_interface::attach(galaxian_host& host)
{
    // Only a pointer is kept, so the host has to outlive its use by this board.
    host_ = &host;
    host.set_geometry(frame_width, frame_height, frame_rate, clocks_per_frame);
    program_.fill(0xFF);
    colours_.fill(0);
}

// The RAM window shows whichever bank was last selected, while the input and DIP ranges return the
// same byte at every address in them. Addresses outside the decoded ranges, the write-only latches
// among them, read as 0xFF.
uint8_t phoenix_board_interface::read(uint16_t address, int32_t clock)
{
    if (address < 0x4000)
        return program_[address];
    if (address < 0x5000)
        return ram_[ram_bank_][address - 0x4000];
    if (address >= 0x7000 && address < 0x7400)
        return input_port_;
    // Bit 7 is not a switch here but tells the program where the beam is: 1 up to
    // last_visible_clock, 0 after it. The lower seven bits come from the DIP switches.
    if (address >= 0x7800 && address < 0x7C00)
        return clock <= last_visible_clock ? dip_switches_ | 0x80 : dip_switches_ & 0x7F;
    return 0xFF;
}

// Writes to ROM and to undecoded addresses fall through without effect. Each latch answers across
// its whole 0x400 range.
void phoenix_board_interface::write(uint16_t address, uint8_t value)
{
    if (address >= 0x4000 && address < 0x5000) {
        ram_[ram_bank_][address - 0x4000] = value;
    } else if (address >= 0x5000 && address < 0x5400) {
        // One byte switches both banks: 0x03 selects RAM bank 1 and palette bank 1. The RAM bank
        // chosen here is also the one render displays.
        ram_bank_ = value & 1;
        palette_bank_ = value >> 1 & 1;
    } else if (address >= 0x5800 && address < 0x5C00) {
        scroll_ = value;
    } else if (address >= 0x6000 && address < 0x6400) {
        // The latch is stored before the hook runs, and the hook is optional. Its first argument
        // tells the latches apart: 0 for this one, 1 for the one at 0x6800.
        sound_a_ = value;
        if (host_ && host_->sound_hook())
            host_->sound_hook()(0, value);
    } else if (address >= 0x6800 && address < 0x6C00) {
        sound_b_ = value;
        if (host_ && host_->sound_hook())
            host_->sound_hook()(1, value);
    }
}

// Goes through read and write, so RAM addresses mean the bank selected at the time of the call.
// The clock of 0 affects only the DIP range.
void phoenix_board_interface::service_high_scores()
{
    scores_.service([this](uint32_t address) { return read(static_cast<uint16_t>(address), 0); },
                    [this](uint32_t address, uint8_t value) { write(static_cast<uint16_t>(address), value); });
}

void phoenix_board_interface::flush_high_scores()
{
    scores_.flush([this](uint32_t address) { return read(static_cast<uint16_t>(address), 0); });
}

void phoenix_board_interface::reset()
{
    for (auto& bank : ram_)
        bank.fill(0);
    ram_bank_ = 0;
    palette_bank_ = 0;
    scroll_ = 0;
    sound_a_ = 0;
    sound_b_ = 0;
    // Inputs are active low, so all ones means nothing is pressed. ROMs and colours survive a
    // reset, and the sound hook is not called for the cleared latches.
    input_port_ = 0xFF;
    scores_.reset();
}

// Writes the picture turned by a quarter, 208 pixels wide and 256 high. Both maps lie in the same
// RAM bank, 32 tiles to a row, and the 26 visible rows use the first 0x340 bytes of each.
void phoenix_board_interface::render(uint32_t* pixels)
{
    const uint8_t* bank = ram_[ram_bank_].data();
    const uint8_t* foreground_map = bank;
    const uint8_t* background_map = bank + 0x800;
    // One palette bank is 16 groups of 4 colours: groups 0-7 for the background and 8-15 for the
    // foreground.
    const uint32_t palette_base = 16u * palette_bank_;
    for (uint32_t y = 0; y < 208; ++y) {
        const uint32_t row = y & 7;
        const uint32_t map_row = (y >> 3) * 32;
        // Board row y is buffer column 207 - y; board column x is buffer row x.
        uint32_t* out = pixels + (207 - y);
        for (uint32_t x = 0; x < 256; ++x, out += frame_width) {
            const uint8_t t = foreground_map[map_row + (x >> 3)];
            const uint32_t p = tile_pixel(foreground_.data(), t, row, x & 7);
            // Foreground value 0 is transparent. Otherwise the top three bits of the tile number
            // pick the colour group: tile 0x45 in palette bank 0 uses (2 + 8) * 4 = 40 plus p, and
            // 104 plus p in bank 1.
            if (p != 0) {
                *out = colours_[((t >> 5) + 8 + palette_base) * 4 + p];
                continue;
            }
            // Only the background scrolls, and the mask wraps it within 256 pixels: x 0xF8 with
            // scroll 0x10 gives 0x08, map column 1.
            const uint32_t b = (x + scroll_) & 0xFF;
            const uint8_t u = background_map[map_row + (b >> 3)];
            const uint32_t q = tile_pixel(background_.data(), u, row, b & 7);
            *out = colours_[((u >> 5) + palette_base) * 4 + q];
        }
    }
}

bool phoenix_board_interface::load(const void* archive, const std::string& folder, std::string& error)
{
    const galaxian::rom_source source{const_cast<void*>(archive), folder, archive ? archive_path : std::string()};
    // Cleared first, so that nothing of an earlier load can fill in for a file this set lacks.
    program_.fill(0xFF);
    background_.fill(0);
    foreground_.fill(0);
    proms_.fill(0);
    // Every file is tried, so that the error names each one the set lacks, one line each.
    error.clear();
    // Generic because the tables and regions differ in length; region.size() is the limit that
    // keeps each file inside its own array.
    const auto load = [&](const auto& places, auto& region) {
        for (const galaxian::rom_place& place : places) {
            std::string line;
            if (!galaxian::load_phoenix_rom(source, place, region.data(), region.size(), line))
                rom_archive::add_line(error, line);
        }
    };
    load(program_files, program_);
    load(background_files, background_);
    load(foreground_files, foreground_);
    load(prom_files, proms_);
    if (!error.empty())
        return false;
    colours_[0] = 0xFF000000u;
    // The colours come from the table, not from the PROM bytes, though a missing PROM still fails
    // the load above. The mask makes the upper half a copy: entry 130 equals entry 2.
    for (std::size_t n = 1; n < colours_.size(); ++n)
        colours_[n] = rgba(phoenix_colours[n & 127]);
    return true;
}

bool phoenix_board_interface::load_roms_from_zip(void* archive, std::string& error)
{
    if (!load(archive, {}, error))
        return false;
    std::printf("Phoenix: loaded 8 program, 4 graphics and 2 palette ROMs\n");
    return true;
}

bool phoenix_board_interface::load_roms_from_directory(const std::string& folder, std::string& error)
{
    if (!load(nullptr, folder, error))
        return false;
    std::printf("Phoenix: loaded ROMs from directory %s\n", folder.c_str());
    return true;
}

// Builds the port from all ones by clearing a bit for each active control, so coin1 with the first
// button gives 0xEE. With a count of 0 it returns early and the previous port value stays in
// force.
void phoenix_board_interface::set_inputs(const cabinet_input_state& state, uint8_t* ports, std::size_t count)
{
    if (count == 0)
        return;
    uint8_t port = 0xFF;
    if (state.coin1)
        port &= ~0x01;
    if (state.start1)
        port &= ~0x02;
    if (state.start2)
        port &= ~0x04;
    if (state.p1_buttons[0])
        port &= ~0x10;
    // The stick position becomes two direction bits with a dead zone: 0x60 to 0x90 inclusive
    // presses neither, and the two tests can never both hold.
    if (state.p1_x > 0x90)
        port &= ~0x20;
    if (state.p1_x < 0x60)
        port &= ~0x40;
    if (state.p1_buttons[1])
        port &= ~0x80;
    // Kept for read, which serves it to the program; the caller's ports[0] receives the same byte.
    input_port_ = port;
    ports[0] = port;
}
