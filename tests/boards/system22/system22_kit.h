// System 22 sets for tests: the ridgerac, ridgera2 and timecris files with their exact names and sizes,
// built from given program, firmware and sample images (every other file zeros), and the
// device firmware written beside them as its companion archives.
#pragma once

#include "tests/boards/rom_set_kit.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace system22_kit {

using board_kit::bytes;
using board_kit::rom_set;

constexpr std::size_t mib = 0x100000;

struct row {
    const char* name;
    std::size_t size;
};

// The files in table order: four program lanes (least significant byte first), data, then
// the texture, tile-map, point and sample files.
inline const std::vector<row>& ridgerac_rows()
{
    static const std::vector<row> rows{
        {"rr2_prgllb.4d", 0x80000}, {"rr2_prglmb.2d", 0x80000}, {"rr2_prgumb.8d", 0x80000},
        {"rr2_prguub.6d", 0x80000}, {"rr1data.6r", 0x80000},    {"rr1cg0.bin", 2 * mib},
        {"rr1cg1.bin", 2 * mib},    {"rr1cg2.bin", 2 * mib},    {"rr1cg3.bin", 2 * mib},
        {"rr1ccrl.bin", 2 * mib},   {"rr1ccrh.bin", 0x80000},   {"rr1potl0.5b", 0x80000},
        {"rr1potl1.4b", 0x80000},   {"rr1potm0.5c", 0x80000},   {"rr1potm1.4c", 0x80000},
        {"rr1potu0.5d", 0x80000},   {"rr1potu1.4d", 0x80000},   {"rr1wav0.10r", mib},
        {"rr1wav1.10p", mib},       {"rr1wav2.10n", mib},       {"rr1wav3.10l", mib},
    };
    return rows;
}

// Ridge Racer 2 follows Ridge Racer's layout row for row.
inline const std::vector<row>& ridgera2_rows()
{
    static const std::vector<row> rows{
        {"rrs2_prgll.4d", 0x80000}, {"rrs2_prglm.2d", 0x80000}, {"rrs2_prgum.8d", 0x80000},
        {"rrs2_prguu.6d", 0x80000}, {"rrs1data.6r", 0x80000},   {"rrs1cg0.1a", 2 * mib},
        {"rrs1cg1.2a", 2 * mib},    {"rrs1cg2.3a", 2 * mib},    {"rrs1cg3.5a", 2 * mib},
        {"rrs1ccrl.5a", 2 * mib},   {"rrs1ccrh.5c", 0x80000},   {"rrs1pol0.5b", 0x80000},
        {"rrs1pol1.4b", 0x80000},   {"rrs1pom0.5c", 0x80000},   {"rrs1pom1.4c", 0x80000},
        {"rrs1pou0.5d", 0x80000},   {"rrs1pou1.4d", 0x80000},   {"rrs1wav0.10r", mib},
        {"rrs1wav1.10p", mib},      {"rrs1wav2.10n", mib},      {"rrs1wav3.10l", mib},
    };
    return rows;
}

inline const std::vector<row>& timecris_rows()
{
    static const std::vector<row> rows{
        {"ts2verb.1", mib},        {"ts2verb.2", mib},        {"ts2verb.3", mib},        {"ts2verb.4", mib},
        {"ts1data.8k", 0x80000},   {"ts1scg0.12f", 2 * mib},  {"ts1scg1.10f", 2 * mib},  {"ts1scg2.8f", 2 * mib},
        {"ts1scg3.7f", 2 * mib},   {"ts1scg4.5f", 2 * mib},   {"ts1scg5.3f", 2 * mib},   {"ts1cg0.8d", 2 * mib},
        {"ts1cg1.10d", 2 * mib},   {"ts1cg2.12d", 2 * mib},   {"ts1cg3.13d", 2 * mib},   {"ts1cg4.14d", 2 * mib},
        {"ts1cg5.16d", 2 * mib},   {"ts1cg6.18d", 2 * mib},   {"ts1ccrl.3d", 2 * mib},   {"ts1ccrh.1d", 0x80000},
        {"ts1ptrl0.18k", 0x80000}, {"ts1ptrl1.16k", 0x80000}, {"ts1ptrl2.15k", 0x80000}, {"ts1ptrm0.18j", 0x80000},
        {"ts1ptrm1.16j", 0x80000}, {"ts1ptrm2.15j", 0x80000}, {"ts1ptru0.18f", 0x80000}, {"ts1ptru1.16f", 0x80000},
        {"ts1ptru2.15f", 0x80000}, {"ts1wavea.2l", 4 * mib},  {"ts1waveb.1l", 2 * mib},
    };
    return rows;
}

// Images as the board's regions hold them; an empty image is zeros.
struct images {
    bytes main;     // 2 MiB (System 22) or 4 MiB (Super), big-endian 68020 words
    bytes c71;      // 8192 bytes
    bytes c74;      // 0x4000 bytes
    bytes data;     // the 512 KiB data ROM's first bytes (Super: the C74 firmware at 0xC000)
    bytes samples;  // the sample region's first bytes
    bytes points;   // the point region's first bytes (three planes, as point_rom_planes gives them)
};

inline bytes sized(const bytes& image, std::size_t size)
{
    bytes out = image;
    out.resize(size, 0);
    return out;
}

inline bytes slice(const bytes& image, std::size_t from, std::size_t size)
{
    bytes out(size, 0);
    for (std::size_t i = 0; i < size && from + i < image.size(); ++i)
        out[i] = image[from + i];
    return out;
}

// Forged in the last four bytes.
inline bytes forged(bytes data, uint32_t crc)
{
    board_kit::forge_crc_at(data, data.size() - 4, crc);
    return data;
}

inline bytes c71_file(const images& in) { return forged(sized(in.c71, 8192), 0x47C623AB); }
// Forged below the interrupt vectors (0xFFD6-0xFFFF), which a program's image fills.
inline bytes c74_file(const images& in)
{
    bytes data = sized(in.c74, 0x4000);
    board_kit::forge_crc_at(data, 0x3F80, 0xA3DCE360);
    return data;
}
// 0..255 with its tail solved to the table's CRC.
inline bytes gamma_file()
{
    bytes data(256);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i);
    return forged(std::move(data), 0xB2161BCE);
}

// Lane files of a program image: the first row holds the least significant byte.
inline void add_program(rom_set& set, const std::vector<row>& rows, const bytes& main)
{
    const std::vector<bytes> lanes = board_kit::split_lanes(sized(main, rows[0].size * 4), 4, 1);
    for (int i = 0; i < 4; ++i)
        set.add(rows[static_cast<std::size_t>(i)].name, lanes[static_cast<std::size_t>(3 - i)]);
}

inline rom_set ridgerac_set(const images& in)
{
    rom_set set;
    const auto& rows = ridgerac_rows();
    add_program(set, rows, in.main);
    static constexpr std::size_t sample_at[4] = {0, 0x200000, 0x100000, 0x300000};
    constexpr std::size_t first_point_row = 11;
    for (std::size_t i = 4; i < rows.size(); ++i) {
        if (i >= rows.size() - 4)
            set.add(rows[i].name, slice(in.samples, sample_at[i - (rows.size() - 4)], rows[i].size));
        else if (i == 4)
            set.add(rows[i].name, slice(in.data, 0, rows[i].size));
        else if (i >= first_point_row && i < first_point_row + 6)
            set.add(rows[i].name, slice(in.points, (i - first_point_row) * rows[i].size, rows[i].size));
        else
            set.add(rows[i].name, bytes(rows[i].size, 0));
    }
    for (const char* name : {"rr1gam.2d", "rr1gam.3d", "rr1gam.4d"})
        set.add(name, gamma_file());
    return set;
}

inline rom_set ridgera2_set(const images& in)
{
    std::vector<std::pair<std::string, std::string>> names;
    for (std::size_t i = 0; i < ridgerac_rows().size(); ++i)
        names.emplace_back(ridgerac_rows()[i].name, ridgera2_rows()[i].name);
    rom_set set = ridgerac_set(in);
    set.rename_all(names);
    // Unlike Ridge Racer's, the first program lane must match its CRC.
    set.at("rrs2_prgll.4d") = forged(set.at("rrs2_prgll.4d"), 0x88199C0F);
    return set;
}

inline rom_set timecris_set(const images& in)
{
    rom_set set;
    const auto& rows = timecris_rows();
    add_program(set, rows, in.main);
    set.at("ts2verb.1") = forged(set.at("ts2verb.1"), 0x29B377F7);
    set.add(rows[4].name, slice(in.data, 0, rows[4].size));
    for (std::size_t i = 5; i < rows.size() - 2; ++i)
        set.add(rows[i].name, bytes(rows[i].size, 0));
    // The board swaps the bytes of each pair in the first 4 MiB of the wave ROM.
    bytes first = slice(in.samples, 0, 4 * mib);
    for (std::size_t i = 0; i < first.size(); i += 2)
        std::swap(first[i], first[i + 1]);
    set.add("ts1wavea.2l", std::move(first));
    set.add("ts1waveb.1l", forged(slice(in.samples, 0x800000, 2 * mib), 0xBF4D7272));
    return set;
}

// namcoc71.zip (and namcoc74.zip) in folder.
inline void write_companions(const std::filesystem::path& folder, const images& in, bool c74 = true)
{
    board_kit::write_rom_zip(folder / "namcoc71.zip", {{"c71.bin", c71_file(in)}});
    if (c74)
        board_kit::write_rom_zip(folder / "namcoc74.zip", {{"c74.bin", c74_file(in)}});
}

// Two linked cabinets' sets (<folder>/cab1/<set_file>, <folder>/cab2/...), each with its firmware beside it.
inline board_kit::linked_sets write_linked_pair(const std::filesystem::path& folder, const std::string& set_file,
                                                const rom_set& set, const images& in)
{
    return board_kit::write_linked_sets(folder, set_file, set, 2, {},
                                        [&](const std::filesystem::path& cabinet) { write_companions(cabinet, in); });
}

}  // namespace system22_kit
