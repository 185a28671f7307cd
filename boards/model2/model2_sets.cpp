/*
 * Works out which of seven supported games an archive or folder holds and builds that game's ROM
 * regions in memory. The set number drives everything: it indexes the name, title, profile and
 * size tables and picks a list of load steps. A loader runs the list in order, sizing and filling
 * a region first, then reading files, checking size and CRC, and spreading the bytes into place. A
 * failed file leaves its part of a sized region at the fill byte and normally adds a line to a
 * shared error text, while the remaining steps still run. Three kinds of file have their own
 * look-up rules.
 */
#include "boards/model2/model2_sets.h"

#include "platform/memory.h"
#include "romset/rom_archive.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>

// The number that comes back is cast straight to the enum, so the row order must follow the set
// numbering used by the name, title and size tables. Rows count from 1 there (srallyc 1, motoraid
// 7), which leaves 0 for an unrecognised path.
model2_set identify_model2_set(const std::string& path)
{
    static constexpr std::array<std::array<const char*, 2>, 7> pairs{{
        {"epr-17888c.12", "epr-17889c.13"},
        {"epr-18524.12", "epr-18525.13"},
        {"epr-17166b.12", "epr-17167b.13"},
        {"epr-16722a.12", "epr-16723a.13"},
        {"epr-18385.12", "epr-18386.13"},
        {"epr-18822c.12", "epr-18823c.13"},
        {"epr-20007.12", "epr-20008.13"},
    }};
    // The archive's directory is read once for all fourteen look-ups.
    const rom_archive::shared_listing_scope listings;
    return static_cast<model2_set>(rom_archive::first_present_pair(path, pairs, true));
}

// These are the same fourteen names as in identify_model2_set, each tagged with the short set
// name. A set added to one list has to be added to the other, and its tag has to match
// model2_set_name.
std::vector<rom_archive::set_key_file> model2_key_files()
{
    return {{"srallyc", "epr-17888c.12"}, {"srallyc", "epr-17889c.13"}, {"vcop2", "epr-18524.12"},
            {"vcop2", "epr-18525.13"},    {"vcop", "epr-17166b.12"},    {"vcop", "epr-17167b.13"},
            {"daytona", "epr-16722a.12"}, {"daytona", "epr-16723a.13"}, {"vf2", "epr-18385.12"},
            {"vf2", "epr-18386.13"},      {"manxttc", "epr-18822c.12"}, {"manxttc", "epr-18823c.13"},
            {"motoraid", "epr-20007.12"}, {"motoraid", "epr-20008.13"}};
}

const char* model2_set_name(model2_set set)
{
    static constexpr std::array<const char*, 8> names{"",    "srallyc", "vcop2",   "vcop",
                                                      "daytona", "vf2", "manxttc", "motoraid"};
    const auto index = static_cast<std::size_t>(set);
    // A number past the table gives the same empty string as entry 0, so a caller can test for an
    // empty name without checking the range first.
    return index < names.size() ? names[index] : "";
}

const char* model2_set_title(model2_set set)
{
    static constexpr std::array<const char*, 8> titles{
        "Unsupported Sega Model 2 ROM set",       "Sega Rally Championship (Revision C)",
        "Virtua Cop 2 (Model 2A)",                "Virtua Cop (Model 2)",
        "Daytona USA (Revision A)",               "Virtua Fighter 2 (Version 2.1)",
        "Manx TT Superbike - Twin (Revision C)", "Motor Raid - Twin"};
    const auto index = static_cast<std::size_t>(set);
    // Unlike the short name, the fallback here is readable text: a number outside the table shows
    // the unsupported-set title of entry 0.
    return titles[index < titles.size() ? index : 0];
}

// The table has no row for an unrecognised set, so the index is shifted down by one: daytona is 4
// and reads profiles[3]. Zero and numbers past 7 receive the srallyc row, so a caller that cares
// must check the set before asking.
model2_set_profile model2_set_profile_of(model2_set set)
{
    static constexpr std::array<model2_set_profile, 7> profiles{{
        {0, 0, 0, "srallyc", 0},
        {0, 1, 1, "vcop2", 0},
        {1, 4, 1, "vcop", 1},
        {1, 5, 0, "daytona", 1},
        {0, 2, 0, "vf2", 0},
        {0, 3, 0, "manxttc", 0},
        {0, 3, 0, "motoraid", 0},
    }};
    const auto index = static_cast<std::size_t>(set);
    return index >= 1 && index <= profiles.size() ? profiles[index - 1] : profiles[0];
}

// Turns the region numbers used in the load steps and the size check into members. The order of
// this table is therefore a contract: moving an entry would send files into the wrong region
// without a compile error. A number beyond the table makes at() throw std::out_of_range.
model2_rom_images::region_bytes& model2_rom_images::region(std::size_t index)
{
    static constexpr std::array<region_bytes model2_rom_images::*, region_count> members{
        &model2_rom_images::program_rom,       &model2_rom_images::data_rom,
        &model2_rom_images::tgp_data_rom,      &model2_rom_images::polygon_rom,
        &model2_rom_images::texture_coordinate_rom, &model2_rom_images::tgp_function_rom,
        &model2_rom_images::aux_rom_6,         &model2_rom_images::aux_rom_7,
        &model2_rom_images::sound_program_rom, &model2_rom_images::scsp_sample_rom,
        &model2_rom_images::aux_rom_10,        &model2_rom_images::aux_rom_11,
        &model2_rom_images::billboard_rom,     &model2_rom_images::multipcm_bank_a,
        &model2_rom_images::multipcm_bank_b,   &model2_rom_images::io_board_rom,
        &model2_rom_images::default_eeprom,
    };
    return this->*members.at(index);
}

const model2_rom_images::region_bytes& model2_rom_images::region(std::size_t index) const
{
    // The cast lets both overloads share one table. The non-const version only selects a member
    // and changes nothing, and the reference leaves here as const again.
    return const_cast<model2_rom_images*>(this)->region(index);
}

// Only lengths are compared. Sizing steps run before the files are read, so a region whose file
// was missing still has the right length and passes; the loader's error text is what tells of
// missing contents.
bool model2_rom_images::check_sizes() const { return check_model2_region_sizes(set_id, *this); }

namespace {

// The size each checked region must have; 0 where a set has no such region (not checked).
struct model2_region_size_row {
    // The fields are not in region-number order; check_model2_region_sizes pairs them up.
    // multipcm_banks stands for two regions, 13 and 14, which must both have that size.
    std::size_t data, polygon, texture_coordinate, sound_program, scsp_samples, multipcm_banks, function, aux_6,
        aux_7, io_board;
    // These two regions have one fixed size wherever they are present, so a flag is enough. Note
    // that aux_11 comes before aux_10 in the rows: manxttc's "false, true" means region 10 is
    // checked and region 11 is not.
    bool aux_11, aux_10;
};

// One row per set in enum order, starting at 1. The numbers must equal those in the set's sizing
// steps, so changing a sized() call means changing its row too; otherwise a complete load is
// rejected.
constexpr std::array<model2_region_size_row, 7> region_size_rows{{
    {0x2400000, 0x2000000, 0x1000000, 0x80000, 0x800000, 0, 0x40000, 0x80000, 0x200000, 0, true, true},
    {0x2400000, 0x800000, 0x400000, 0x80000, 0x800000, 0, 0x40000, 0x80000, 0x200000, 0, false, false},
    {0x2000000, 0x1000000, 0x1000000, 0xC0000, 0, 0x400000, 0x40000, 0x80000, 0, 0x10000, false, false},
    {0x2000000, 0x1000000, 0x1000000, 0xC0000, 0, 0x400000, 0x40000, 0x80000, 0, 0x10000, true, true},
    {0x2400000, 0x2000000, 0x1000000, 0x80000, 0x800000, 0, 0x40000, 0x80000, 0x200000, 0, false, false},
    {0x2400000, 0x2000000, 0x1000000, 0x80000, 0x800000, 0, 0x40000, 0x80000, 0x200000, 0, false, true},
    {0x2400000, 0x2000000, 0x1000000, 0x80000, 0x800000, 0, 0x40000, 0x80000, 0x200000, 0, false, false},
}};

}  // namespace

bool check_model2_region_sizes(model2_set set, const model2_rom_images& images)
{
    const auto index = static_cast<std::size_t>(set);
    // An unrecognised set has no row, so it fails here instead of reading index -1 wrapped to a
    // huge unsigned value.
    if (index < 1 || index > region_size_rows.size())
        return false;
    const model2_region_size_row& row = region_size_rows[index - 1];
    // A size of 0 switches the comparison off instead of demanding an empty region. For vcop the
    // sample size is 0, so region 9 passes whatever it holds.
    const auto sized = [&](std::size_t region, std::size_t size) {
        return size == 0 || images.region(region).size() == size;
    };
    // The program region has no column because its size is the same in every step list. Regions 2,
    // 12 and 16 are not compared at all; 12 and 16 are filled from optional files and may be
    // empty.
    return images.program_rom.size() == 0x200000 && sized(1, row.data) && sized(3, row.polygon) &&
           sized(4, row.texture_coordinate) && sized(8, row.sound_program) && sized(9, row.scsp_samples) &&
           sized(13, row.multipcm_banks) && sized(14, row.multipcm_banks) && sized(5, row.function) &&
           sized(6, row.aux_6) && sized(7, row.aux_7) && sized(15, row.io_board) &&
           (!row.aux_11 || images.aux_rom_11.size() == 0x10000) &&
           (!row.aux_10 || images.aux_rom_10.size() == 0x20000);
}

namespace {

namespace fs = std::filesystem;

// Chooses what a step does and which of its fields count. The four placing kinds (plain,
// byte_lane, swapped, word_lane) share one route through place_file, fits and scatter; the others
// have their own case in set_loader::run and are refused by fits.
enum class op : uint8_t {
    size_region,  // offset: size, fill: fill byte
    plain,
    byte_lane,
    swapped,
    word_lane,
    mirror,   // offset: block start, length: block size, to: first copy, stride between copies, count
    common,   // the common block of the region
    billboard,
    default_eeprom,
    fallback_11,  // entry first, alternate when it fails
    io_firmware,
};

// One row of a load list. Fields are reused between kinds: offset is a destination for a file, the
// source block for a mirror and the region's size for size_region. The small builders below fill
// the right ones, which keeps the tables free of positional zeros.
struct step {
    op what = op::plain;
    uint8_t region = 0;
    uint32_t offset = 0;
    model2_rom_entry entry{"", 0, 0};
    uint8_t fill = 0;
    uint32_t length = 0;
    uint32_t to = 0;
    uint8_t count = 0;
};

// This step must come before other steps on the same region. Files are never allowed to grow a
// region, so placing one in a region still empty fails as an overflow, and sizing again later
// would wipe what was already loaded.
constexpr step sized(uint8_t region, uint32_t size, uint8_t fill)
{
    return step{op::size_region, region, size, {"", 0, 0}, fill, 0, 0, 0};
}
// The arguments run file size first, then destination offset, both plain integers, so swapping
// them compiles. The size is what the file must have, not how much of the region it covers; for
// the lane kinds the covered span is larger.
constexpr step place(op how, uint8_t region, const char* name, uint64_t size, uint32_t offset, uint32_t crc)
{
    return step{how, region, offset, {name, size, crc}, 0, 0, 0, 0};
}
// Files of this kind come in pairs at offsets n and n + 2. The first supplies bytes 0, 1, 4, 5 and
// so on, the second bytes 2, 3, 6, 7, so two 0x80000-byte files weave into 0x100000 bytes of
// 32-bit words.
constexpr step word_lane(uint8_t region, const char* name, uint64_t size, uint32_t offset, uint32_t crc)
{
    return place(op::word_lane, region, name, size, offset, crc);
}
constexpr step swapped(uint8_t region, const char* name, uint64_t size, uint32_t offset, uint32_t crc)
{
    return place(op::swapped, region, name, size, offset, crc);
}
constexpr step plain(uint8_t region, const char* name, uint64_t size, uint32_t offset, uint32_t crc)
{
    return place(op::plain, region, name, size, offset, crc);
}
// The 1 MiB block at from copied to count following 1 MiB blocks.
constexpr step mirror_mib(uint8_t region, uint32_t from, uint8_t count)
{
    // With from 0xC00000 and count 3 the copies land at 0xD00000, 0xE00000 and 0xF00000. The step
    // has to follow those that fill the source block, since it copies whatever is there at that
    // moment.
    return step{op::mirror, region, from, {"", 0, 0}, 0, 0x100000, from + 0x100000, count};
}
// Stands for a whole nested list, chosen by the region number in common_steps. That list contains
// its own sizing step, so a set must not size the region itself.
constexpr step common(uint8_t region) { return step{op::common, region, 0, {"", 0, 0}, 0, 0, 0, 0}; }
// For kinds that carry no file in the row: the names, sizes and CRCs they try are constants
// further down, because more than one file or place may be involved.
constexpr step special(op what, uint8_t region) { return step{what, region, 0, {"", 0, 0}, 0, 0, 0, 0}; }

// Two files of 0x20000 bytes fill the 0x40000-byte region completely, so the fill byte only shows
// when one of them failed to load.
constexpr auto common_5 = std::to_array<step>({
    sized(5, 0x40000, 0xFF),
    word_lane(5, "opr-14742a.45", 0x20000, 0, 0x90c6b117),
    word_lane(5, "opr-14743a.46", 0x20000, 2, 0xae7f446b),
});
// A pair of 0x20000-byte files covers 0x40000 bytes, which is why the second pair starts there and
// ends exactly at the region's 0x80000. vcop and daytona run this list and common_5 but not
// common_7, matching the 0 for aux_7 in their size rows.
constexpr auto common_6 = std::to_array<step>({
    sized(6, 0x80000, 0xFF),
    word_lane(6, "opr-14744.58", 0x20000, 0, 0x730ea9e0),
    word_lane(6, "opr-14745.59", 0x20000, 2, 0x4c934d96),
    word_lane(6, "opr-14746.62", 0x20000, 0x40000, 0x2a266cbd),
    word_lane(6, "opr-14747.63", 0x20000, 0x40002, 0xa4ad5e19),
});
// Byte lane 3 of every word stays 0.
constexpr auto common_7 = std::to_array<step>({
    sized(7, 0x200000, 0x00),
    place(op::byte_lane, 7, "mpr-16310.15", 0x80000, 0, 0xc078a780),
    place(op::byte_lane, 7, "mpr-16311.16", 0x80000, 1, 0x452a492b),
    place(op::byte_lane, 7, "mpr-16312.14", 0x80000, 2, 0xa25fef5b),
});

// The file size that recurs most in the lists, 2 MiB. A word-lane pair of such files spans
// 0x400000, hence the usual distance between pairs; swapped files lie 0x200000 apart because they
// are stored without gaps.
constexpr uint64_t m2 = 0x200000;

// Files need not fill a region: the three data pairs end at 0xC00000 of 0x2400000 and the sound
// program takes half of its 0x80000, the rest staying 0xFF. Region 12 has no sizing step because
// the billboard loader gives it the file's own length.
constexpr auto srallyc_steps = std::to_array<step>({
    sized(0, 0x200000, 0xFF),
    word_lane(0, "epr-17888c.12", 0x80000, 0, 0x3d6808aa),
    word_lane(0, "epr-17889c.13", 0x80000, 2, 0xf43c7802),
    sized(1, 0x2400000, 0xFF),
    word_lane(1, "mpr-17746.10", m2, 0, 0x8fe311f4),
    word_lane(1, "mpr-17747.11", m2, 2, 0x543593fd),
    word_lane(1, "mpr-17744.8", m2, 0x400000, 0x71fed098),
    word_lane(1, "mpr-17745.9", m2, 0x400002, 0x8ecca705),
    word_lane(1, "mpr-17884.6", m2, 0x800000, 0x4cfc95e1),
    word_lane(1, "mpr-17885.7", m2, 0x800002, 0xa08d2467),
    sized(2, 0x800000, 0xFF),
    word_lane(2, "mpr-17754.28", m2, 0, 0x81a84f67),
    word_lane(2, "mpr-17755.29", m2, 2, 0x2a6e7da4),
    sized(11, 0x10000, 0xFF),
    plain(11, "epr-17891.ic12", 0x10000, 0, 0x9a33b437),
    sized(3, 0x2000000, 0xFF),
    word_lane(3, "mpr-17748.16", m2, 0, 0x3148a2b2),
    word_lane(3, "mpr-17750.20", m2, 2, 0x232aec29),
    word_lane(3, "mpr-17749.17", m2, 0x400000, 0x0838d184),
    word_lane(3, "mpr-17751.21", m2, 0x400002, 0xed87ac62),
    sized(4, 0x1000000, 0xFF),
    word_lane(4, "mpr-17753.25", m2, 0, 0x6db0eb36),
    word_lane(4, "mpr-17752.24", m2, 2, 0xd6aa86ce),
    sized(10, 0x20000, 0xFF),
    plain(10, "epr-16726.bin", 0x20000, 0, 0xc179b8c7),
    sized(8, 0x80000, 0xFF),
    swapped(8, "epr-17890a.30", 0x40000, 0, 0x5bac3fa1),
    sized(9, 0x800000, 0xFF),
    swapped(9, "mpr-17756.31", m2, 0, 0x7725f111),
    swapped(9, "mpr-17757.32", m2, 0x200000, 0x1616e649),
    swapped(9, "mpr-17886.36", m2, 0x400000, 0x54a72923),
    swapped(9, "mpr-17887.37", m2, 0x600000, 0x38c31fdd),
    common(5),
    common(6),
    common(7),
    special(op::billboard, 12),
});

// The last data pair covers only 1 MiB at 0xC00000, and the mirror repeats it up to 0x1000000.
// Region 2 has no files in this set but is still allocated, filled with 0x00 instead of 0xFF.
constexpr auto vcop2_steps = std::to_array<step>({
    sized(0, 0x200000, 0xFF),
    word_lane(0, "epr-18524.12", 0x80000, 0, 0x1858988b),
    word_lane(0, "epr-18525.13", 0x80000, 2, 0x0c13df3f),
    word_lane(0, "epr-18518.14", 0x80000, 0x100000, 0x7842951b),
    word_lane(0, "epr-18519.15", 0x80000, 0x100002, 0x31a30edc),
    sized(1, 0x2400000, 0xFF),
    word_lane(1, "mpr-18516.10", m2, 0, 0xa3928ff0),
    word_lane(1, "mpr-18517.11", m2, 2, 0x4bd73da4),
    word_lane(1, "mpr-18514.8", m2, 0x400000, 0x791283c5),
    word_lane(1, "mpr-18515.9", m2, 0x400002, 0x6ba1ffec),
    word_lane(1, "mpr-18522.6", m2, 0x800000, 0x61d18536),
    word_lane(1, "mpr-18523.7", m2, 0x800002, 0x61d08dc4),
    word_lane(1, "epr-18520.4", 0x80000, 0xC00000, 0x1d4ec5e8),
    word_lane(1, "epr-18521.5", 0x80000, 0xC00002, 0xb8b3781c),
    mirror_mib(1, 0xC00000, 3),
    sized(2, 0x800000, 0x00),
    sized(3, 0x800000, 0xFF),
    word_lane(3, "mpr-18513.16", m2, 0, 0x777a3633),
    word_lane(3, "mpr-18510.20", m2, 2, 0xe83de997),
    sized(4, 0x400000, 0xFF),
    word_lane(4, "mpr-18512.25", m2, 0, 0xd9bc7e71),
    word_lane(4, "mpr-18511.24", m2, 2, 0xcae77a4f),
    sized(8, 0x80000, 0xFF),
    swapped(8, "epr-18530.30", 0x80000, 0, 0xac9c8357),
    sized(9, 0x800000, 0xFF),
    swapped(9, "mpr-18529.31", m2, 0, 0xf76715b1),
    swapped(9, "mpr-18528.32", m2, 0x200000, 0x287a2f9a),
    swapped(9, "mpr-18527.36", m2, 0x400000, 0xe6a49314),
    swapped(9, "mpr-18526.37", m2, 0x600000, 0x6516d9b5),
    common(5),
    common(6),
    common(7),
});

// Two 1 MiB sample files are listed twice, at neighbouring offsets, so that each fills a 2 MiB
// half of region 13. They are read again for the second copy, so an absent file is reported twice.
// The I/O board file is an ordinary required file here, unlike in daytona.
constexpr auto vcop_steps = std::to_array<step>({
    sized(0, 0x200000, 0xFF),
    word_lane(0, "epr-17166b.12", 0x20000, 0, 0xa5647c59),
    word_lane(0, "epr-17167b.13", 0x20000, 2, 0xf5dde26a),
    word_lane(0, "epr-17160a.14", 0x20000, 0x40000, 0x267f3242),
    word_lane(0, "epr-17161a.15", 0x20000, 0x40002, 0xf7126876),
    sized(1, 0x2000000, 0xFF),
    word_lane(1, "mpr-17164.10", m2, 0, 0xac5fc501),
    word_lane(1, "mpr-17165.11", m2, 2, 0x82296d00),
    word_lane(1, "mpr-17162.8", m2, 0x400000, 0x60ddd41e),
    word_lane(1, "mpr-17163.9", m2, 0x400002, 0x8c1f9dc8),
    word_lane(1, "epr-17168a.6", 0x80000, 0x800000, 0x59091a37),
    word_lane(1, "epr-17169a.7", 0x80000, 0x800002, 0x0495808d),
    sized(2, 0x800000, 0x00),
    sized(3, 0x1000000, 0xFF),
    word_lane(3, "mpr-17159.16", m2, 0, 0xe218727d),
    word_lane(3, "mpr-17156.20", m2, 2, 0xc4f4aabf),
    sized(4, 0x1000000, 0xFF),
    word_lane(4, "mpr-17158.25", m2, 0, 0x1108d1ec),
    word_lane(4, "mpr-17157.24", m2, 2, 0xcf31e33d),
    sized(8, 0xC0000, 0xFF),
    swapped(8, "epr-17170.7", 0x20000, 0, 0x06a38ae2),
    swapped(8, "epr-17171.8", 0x20000, 0x20000, 0xb5e436f8),
    sized(13, 0x400000, 0x00),
    plain(13, "mpr-17172.32", 0x100000, 0, 0xab22cac3),
    plain(13, "mpr-17172.32", 0x100000, 0x100000, 0xab22cac3),
    plain(13, "mpr-17173.33", 0x100000, 0x200000, 0x3cb4005c),
    plain(13, "mpr-17173.33", 0x100000, 0x300000, 0x3cb4005c),
    sized(14, 0x400000, 0x00),
    plain(14, "mpr-17174.4", m2, 0, 0xa50369cc),
    plain(14, "mpr-17175.5", m2, 0x200000, 0x9136d43c),
    common(5),
    common(6),
    sized(15, 0x10000, 0xFF),
    plain(15, "epr-17181.6", 0x10000, 0, 0x1add2b82),
});

// The data pair at 0x800000 spans 1 MiB, and seven copies carry it to 0x1000000. Region 4 has
// gaps: its pairs sit at 0 and 0x800000, so 0x400000 to 0x7FFFFF stays 0xFF. Regions 11 and 15 are
// sized beforehand because their special steps place files into an existing region.
constexpr auto daytona_steps = std::to_array<step>({
    sized(0, 0x200000, 0xFF),
    word_lane(0, "epr-16722a.12", 0x20000, 0, 0x48b94318),
    word_lane(0, "epr-16723a.13", 0x20000, 2, 0x8af8b32d),
    sized(1, 0x2000000, 0xFF),
    word_lane(1, "mpr-16528.10", m2, 0, 0x9ce591f6),
    word_lane(1, "mpr-16529.11", m2, 2, 0xf7095eaf),
    word_lane(1, "mpr-16808.8", m2, 0x400000, 0x44f1f5a0),
    word_lane(1, "mpr-16809.9", m2, 0x400002, 0x37a2dd12),
    word_lane(1, "epr-16724a.6", 0x80000, 0x800000, 0x469f10fd),
    word_lane(1, "epr-16725a.7", 0x80000, 0x800002, 0xba0df8db),
    mirror_mib(1, 0x800000, 7),
    sized(2, 0x800000, 0xFF),
    word_lane(2, "mpr-16537.ic28", m2, 0, 0x36b7c35a),
    word_lane(2, "mpr-16536.ic29", m2, 2, 0x6d6afed9),
    sized(3, 0x1000000, 0xFF),
    word_lane(3, "mpr-16523.ic16", m2, 0, 0x2f484d42),
    word_lane(3, "mpr-16518.ic20", m2, 2, 0xdf683bf7),
    word_lane(3, "mpr-16524.ic17", m2, 0x400000, 0x34658bd7),
    word_lane(3, "mpr-16519.ic21", m2, 0x400002, 0xfacd1c81),
    word_lane(3, "mpr-16525.ic18", m2, 0x800000, 0xfb517521),
    word_lane(3, "mpr-16520.ic22", m2, 0x800002, 0xd66bd9bd),
    word_lane(3, "mpr-16772.ic19", m2, 0xC00000, 0x770ed912),
    word_lane(3, "mpr-16771.ic23", m2, 0xC00002, 0xa2205124),
    sized(4, 0x1000000, 0xFF),
    word_lane(4, "mpr-16522.25", m2, 0, 0x55d39a57),
    word_lane(4, "mpr-16521.24", m2, 2, 0xaf1934fb),
    word_lane(4, "mpr-16770.27", m2, 0x800000, 0xf9fa7bfb),
    word_lane(4, "mpr-16769.26", m2, 0x800002, 0xe57429e9),
    sized(10, 0x20000, 0xFF),
    plain(10, "epr-16726.bin", 0x20000, 0, 0xc179b8c7),
    sized(8, 0xC0000, 0xFF),
    swapped(8, "epr-16720.7", 0x20000, 0, 0x8e73cffd),
    swapped(8, "epr-16721.8", 0x20000, 0x20000, 0x1bb3b7b7),
    sized(13, 0x400000, 0x00),
    plain(13, "mpr-16491.32", m2, 0, 0x89920903),
    plain(13, "mpr-16492.33", m2, 0x200000, 0x459e701b),
    sized(14, 0x400000, 0x00),
    plain(14, "mpr-16493.4", m2, 0, 0x9990db15),
    plain(14, "mpr-16494.5", m2, 0x200000, 0x600e1d6c),
    common(5),
    common(6),
    sized(11, 0x10000, 0xFF),
    special(op::fallback_11, 11),
    sized(15, 0x10000, 0xFF),
    special(op::io_firmware, 15),
});

// The two program pairs of 0x20000-byte files cover 0x40000 bytes each, so code ends at 0x80000 of
// the 0x200000 region. Four full data pairs reach 0x1000000, so no mirror is needed.
constexpr auto vf2_steps = std::to_array<step>({
    sized(0, 0x200000, 0xFF),
    word_lane(0, "epr-18385.12", 0x20000, 0, 0x78ed2d41),
    word_lane(0, "epr-18386.13", 0x20000, 2, 0x3418f428),
    word_lane(0, "epr-18387.14", 0x20000, 0x40000, 0x124a8453),
    word_lane(0, "epr-18388.15", 0x20000, 0x40002, 0x8d347980),
    sized(1, 0x2400000, 0xFF),
    word_lane(1, "mpr-17560.10", m2, 0, 0xd1389864),
    word_lane(1, "mpr-17561.11", m2, 2, 0xb98d0101),
    word_lane(1, "mpr-17558.8", m2, 0x400000, 0x4b15f5a6),
    word_lane(1, "mpr-17559.9", m2, 0x400002, 0xd3264de6),
    word_lane(1, "mpr-17566.6", m2, 0x800000, 0xfb41ef98),
    word_lane(1, "mpr-17567.7", m2, 0x800002, 0xc3396922),
    word_lane(1, "mpr-17564.4", m2, 0xC00000, 0xd8062489),
    word_lane(1, "mpr-17565.5", m2, 0xC00002, 0x0517c6e9),
    sized(2, 0x800000, 0x00),
    sized(3, 0x2000000, 0xFF),
    word_lane(3, "mpr-17554.16", m2, 0, 0x27896d82),
    word_lane(3, "mpr-17548.20", m2, 2, 0xc95facc2),
    word_lane(3, "mpr-17555.17", m2, 0x400000, 0x4df2810b),
    word_lane(3, "mpr-17549.21", m2, 0x400002, 0xe0bce0e6),
    word_lane(3, "mpr-17556.18", m2, 0x800000, 0x41a47616),
    word_lane(3, "mpr-17550.22", m2, 0x800002, 0xc36ff3f5),
    sized(4, 0x1000000, 0xFF),
    word_lane(4, "mpr-17553.25", m2, 0, 0x5da1c5d3),
    word_lane(4, "mpr-17552.24", m2, 2, 0xe91e7427),
    word_lane(4, "mpr-17547.27", m2, 0x800000, 0xbe940431),
    word_lane(4, "mpr-17546.26", m2, 0x800002, 0x042a194b),
    sized(8, 0x80000, 0xFF),
    swapped(8, "epr-17574.30", 0x80000, 0, 0x4d4c3a55),
    sized(9, 0x800000, 0xFF),
    swapped(9, "mpr-17573.31", m2, 0, 0xe43557fe),
    swapped(9, "mpr-17572.32", m2, 0x200000, 0x4febecc8),
    swapped(9, "mpr-17571.36", m2, 0x400000, 0x51caa584),
    swapped(9, "mpr-17570.37", m2, 0x600000, 0xbccd324b),
    common(5),
    common(6),
    common(7),
});

// Region 10 is loaded byte-swapped here, while srallyc and daytona place theirs plainly; copying a
// line between the lists would reverse its byte pairs. The default EEPROM step has no sizing step,
// since region 16 takes the length of the file and stays empty without it.
constexpr auto manxttc_steps = std::to_array<step>({
    sized(0, 0x200000, 0xFF),
    word_lane(0, "epr-18822c.12", 0x20000, 0, 0xc7b3e45a),
    word_lane(0, "epr-18823c.13", 0x20000, 2, 0x6b0c1dfb),
    word_lane(0, "epr-18824c.14", 0x20000, 0x40000, 0x352bb817),
    word_lane(0, "epr-18825c.15", 0x20000, 0x40002, 0xf88b036c),
    sized(1, 0x2400000, 0xFF),
    word_lane(1, "mpr-18751.10", m2, 0, 0x773ad43d),
    word_lane(1, "mpr-18752.11", m2, 2, 0x4da3719e),
    word_lane(1, "mpr-18749.8", m2, 0x400000, 0xc3fe0eea),
    word_lane(1, "mpr-18750.9", m2, 0x400002, 0x40b55494),
    word_lane(1, "mpr-18747.6", m2, 0x800000, 0xa65ec1e8),
    word_lane(1, "mpr-18748.7", m2, 0x800002, 0x375e3748),
    word_lane(1, "epr-18862.4", 0x80000, 0xC00000, 0x9adc3a30),
    word_lane(1, "epr-18863.5", 0x80000, 0xC00002, 0x603742e9),
    mirror_mib(1, 0xC00000, 3),
    sized(2, 0x800000, 0xFF),
    word_lane(2, "mpr-18761.28", m2, 0, 0x4e39ec05),
    word_lane(2, "mpr-18762.29", m2, 2, 0x4ab165d8),
    sized(3, 0x2000000, 0xFF),
    word_lane(3, "mpr-18753.16", m2, 0, 0x33ddaa0d),
    word_lane(3, "mpr-18756.20", m2, 2, 0x28713617),
    word_lane(3, "mpr-18754.17", m2, 0x400000, 0x09aabde5),
    word_lane(3, "mpr-18757.21", m2, 0x400002, 0x25fc92e9),
    word_lane(3, "mpr-18755.18", m2, 0x800000, 0xbf094d9e),
    word_lane(3, "mpr-18758.22", m2, 0x800002, 0x1b5473d0),
    sized(4, 0x1000000, 0xFF),
    word_lane(4, "mpr-18760.25", m2, 0, 0x4e3a4a89),
    word_lane(4, "mpr-18759.24", m2, 2, 0x278d8742),
    sized(8, 0x80000, 0xFF),
    swapped(8, "epr-18826.30", 0x40000, 0, 0xed9fe4c1),
    sized(9, 0x800000, 0xFF),
    swapped(9, "mpr-18827.31", m2, 0, 0x58d78ca1),
    swapped(9, "mpr-18764.32", m2, 0x200000, 0x0dc6a860),
    swapped(9, "mpr-18765.36", m2, 0x400000, 0xca4a803c),
    swapped(9, "mpr-18766.37", m2, 0x600000, 0xe41892ea),
    sized(10, 0x20000, 0xFF),
    swapped(10, "epr-18643.7", 0x20000, 0, 0x7166fca7),
    special(op::default_eeprom, 16),
    common(5),
    common(6),
    common(7),
});

// The larger files are 0x400000 bytes, so a pair spans 0x800000 and the next begins that much
// further on. The 1 MiB data pair at 0x1800000 is followed by seven copies, ending at 0x2000000;
// the remaining 0x400000 bytes keep 0xFF.
constexpr auto motoraid_steps = std::to_array<step>({
    sized(0, 0x200000, 0xFF),
    word_lane(0, "epr-20007.12", 0x80000, 0, 0xf040c108),
    word_lane(0, "epr-20008.13", 0x80000, 2, 0x78976e1a),
    sized(1, 0x2400000, 0xFF),
    word_lane(1, "mpr-20019.10", 0x400000, 0, 0x49053727),
    word_lane(1, "mpr-20020.11", 0x400000, 2, 0xcc5ddb15),
    word_lane(1, "mpr-20017.8", 0x400000, 0x800000, 0x4e206acd),
    word_lane(1, "mpr-20018.9", 0x400000, 0x800002, 0xe7ed0e85),
    word_lane(1, "mpr-20015.6", 0x400000, 0x1000000, 0x23427339),
    word_lane(1, "mpr-20016.7", 0x400000, 0x1000002, 0xc99a83f4),
    word_lane(1, "epr-20013.4", 0x80000, 0x1800000, 0xa4478f52),
    word_lane(1, "epr-20014.5", 0x80000, 0x1800002, 0x1aa541be),
    mirror_mib(1, 0x1800000, 7),
    sized(3, 0x2000000, 0xFF),
    word_lane(3, "mpr-20023.16", 0x400000, 0, 0x016be8d6),
    word_lane(3, "mpr-20026.20", 0x400000, 2, 0x20044a30),
    word_lane(3, "mpr-20024.17", 0x400000, 0x800000, 0x62fd2d5b),
    word_lane(3, "mpr-20027.21", 0x400000, 0x800002, 0xb2504ea6),
    word_lane(3, "mpr-20025.18", 0x400000, 0x1000000, 0xd4ecd0be),
    word_lane(3, "mpr-20028.22", 0x400000, 0x1000002, 0x3147e0e1),
    sized(2, 0x800000, 0xFF),
    word_lane(2, "epr-20011.28", 0x100000, 0, 0x794c026c),
    word_lane(2, "epr-20012.29", 0x100000, 2, 0xf53db4e3),
    sized(4, 0x1000000, 0xFF),
    word_lane(4, "mpr-20022.25", 0x400000, 0, 0x9e47b3c2),
    word_lane(4, "mpr-20021.24", 0x400000, 2, 0x3cbf36cb),
    sized(8, 0x80000, 0xFF),
    swapped(8, "epr-20029.30", 0x80000, 0, 0x927d31b9),
    sized(9, 0x800000, 0xFF),
    swapped(9, "mpr-20030.31", m2, 0, 0xb70ab686),
    swapped(9, "mpr-20031.32", m2, 0x200000, 0x84da70e4),
    swapped(9, "mpr-20032.36", m2, 0x400000, 0x15516d35),
    swapped(9, "mpr-20033.37", m2, 0x600000, 0x8c8ed187),
    common(5),
    common(6),
    common(7),
});

constexpr model2_rom_entry billboard_entry{"epr-18022.ic2", 0x10000, 0x0ca70f80};
// The 0x80 bytes are exactly the 64-word image that model2_serial_eeprom holds.
constexpr model2_rom_entry default_eeprom_entry{"manxttc_twin_nvran", 0x80, 0xf3be38fe};
// Both candidates have the size of region 11, and they are told apart by name and CRC. The second
// is tried only when the first cannot be placed.
constexpr model2_rom_entry region_11_preferred{"epr-16488a.ic12", 0x10000, 0x546c5d1a};
constexpr model2_rom_entry region_11_fallback{"epr-16488.ic12", 0x10000, 0x4f0b8114};
// The order is the order of preference, and the first one that loads ends the search. Each is as
// large as region 15, so a loaded image replaces the fill entirely.
constexpr std::array<model2_rom_entry, 3> io_firmware{{
    {"epr-14869c.25", 0x10000, 0x24b68e64},
    {"epr-14869b.25", 0x10000, 0x2d093304},
    {"epr-14869.25", 0x10000, 0x6187cd7a},
}};

// The lists are constants with static storage, so the returned span stays valid. An unrecognised
// set gives an empty span, for which the loader does nothing.
std::span<const step> set_steps(model2_set set)
{
    switch (set) {
    case model2_set::srallyc: return srallyc_steps;
    case model2_set::vcop2: return vcop2_steps;
    case model2_set::vcop: return vcop_steps;
    case model2_set::daytona: return daytona_steps;
    case model2_set::vf2: return vf2_steps;
    case model2_set::manxttc: return manxttc_steps;
    case model2_set::motoraid: return motoraid_steps;
    default: return {};
    }
}

std::span<const step> common_steps(uint8_t region)
{
    switch (region) {
    case 5: return common_5;
    case 6: return common_6;
    // Region 7 is reached through the default, and so is any other number. A new common block
    // needs its own case, or its set would run the region 7 steps instead.
    default: return common_7;
    }
}

// Writes lowercase digits with no prefix and no leading zeros, so a CRC of 0x0ca70f80 appears as
// ca70f80. Sixteen digits and the terminator fit in the array.
std::string hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%" PRIx64, value);
    return text;
}

// Loads into buffer, which keeps its capacity between files.
bool load_file(const std::string& container, const model2_rom_entry& entry, std::vector<uint8_t>& buffer,
               std::string& messages, bool report_missing)
{
    // Together with the clears on the failing paths, this makes the buffer empty whenever the
    // function returns false, so a caller loading straight into a region never keeps half-read
    // data.
    buffer.clear();
    // Something of the name that does not read (a damaged member, a folder, a file this user may not open) is said
    // to be so, not missing.
    const auto missing = [&] {
        // Needed for the second use of this lambda: after a failed read the buffer has already
        // been resized and may hold part of the file.
        buffer.clear();
        // The flag silences only this message. A wrong size or CRC is reported either way, so
        // callers that want complete silence also pass a string they throw away.
        if (report_missing)
            messages += rom_archive::rom_fault_or(container, entry.name, std::string("Missing ROM: ") + entry.name) +
                        "\n";
        return false;
    };
    const auto found = rom_archive::locate_ignoring_case(container, entry.name);
    if (!found)
        return missing();
    // The recorded size is checked before anything is allocated or read.
    if (found->size != entry.size) {
        messages += std::string("Wrong size for ") + entry.name + ": expected 0x" + hex(entry.size) + ", got 0x" +
                    hex(found->size) + "\n";
        return false;
    }
    buffer.resize(static_cast<std::size_t>(entry.size));
    if (!rom_archive::read_located_into(container, *found, buffer))
        return missing();
    // A zip member's bytes were checked against the CRC its directory records while they were read.
    const uint32_t crc = found->member ? found->member->crc : rom_archive::crc_of_bytes(buffer);
    if (crc != entry.crc) {
        messages += std::string("Wrong CRC for ") + entry.name + ": expected " + hex(entry.crc) + ", got " +
                    hex(crc) + "\n";
        buffer.clear();
        return false;
    }
    return true;
}

// Tells whether the last byte written stays inside the region. The offset is compared with the
// size before it is subtracted, since the unsigned difference would otherwise wrap to a huge
// number and let the file through.
bool fits(op how, std::size_t length, std::size_t offset, std::size_t size)
{
    switch (how) {
    case op::plain:
        return offset <= size && length <= size - offset;
    case op::swapped:
        return length % 2 == 0 && offset <= size && length <= size - offset;
    case op::byte_lane:
        // The last byte lands 4 * (length - 1) past the offset. For 0x80000 bytes at offset 2 that
        // is index 0x1FFFFE, inside a 0x200000-byte region. An empty file is refused first because
        // length - 1 would wrap.
        return length != 0 && offset < size && 4 * (length - 1) < size - offset;
    case op::word_lane:
        // The last pair starts at 4 * (length / 2 - 1) and has one more byte. A 0x20000-byte file
        // at offset 2 ends 0x3FFFD past it, just below the 0x3FFFE bytes left in a 0x40000 region,
        // so a pair may fill its region to the last byte.
        return length != 0 && length % 2 == 0 && offset + 1 < size && 4 * (length / 2 - 1) + 1 < size - offset;
    default:
        return false;
    }
}

// Does no bounds checking of its own: fits must have accepted the same kind, length and offset.
// The lane kinds write only their own bytes, so the fill or the partner file's data in between
// survives and the files of a group can load in either order.
void scatter(op how, const std::vector<uint8_t>& data, std::vector<uint8_t>& region, std::size_t offset)
{
    uint8_t* out = region.data() + offset;
    const uint8_t* in = data.data();
    const std::size_t length = data.size();
    switch (how) {
    case op::plain:
        std::memcpy(out, in, length);
        break;
    case op::swapped:
        // File bytes 12 34 56 78 become 34 12 78 56. The loop reads one byte ahead, which is why
        // fits insists on an even length.
        for (std::size_t i = 0; i < length; i += 2) {
            out[i] = in[i + 1];
            out[i + 1] = in[i];
        }
        break;
    case op::byte_lane:
        for (std::size_t i = 0; i < length; ++i)
            out[4 * i] = in[i];
        break;
    case op::word_lane:
        // File bytes A B C D placed at offset 2 land at region bytes 2, 3, 6 and 7; bytes 4 and 5
        // are left for the file at offset 0.
        for (std::size_t i = 0; i < length / 2; ++i) {
            out[4 * i] = in[2 * i];
            out[4 * i + 1] = in[2 * i + 1];
        }
        break;
    default:
        break;
    }
}

// The region is touched only after the file has passed its size, CRC and bounds checks, so a
// failure leaves it as it was. That lets the callers try another file on the same region. An
// absent file is always reported, so a quiet attempt needs its own message string.
bool place_file(op how, const std::string& container, const model2_rom_entry& entry, std::vector<uint8_t>& region,
                std::size_t offset, std::string& messages, std::vector<uint8_t>& buffer)
{
    if (!load_file(container, entry, buffer, messages, true))
        return false;
    if (!fits(how, buffer.size(), offset, region.size())) {
        messages += std::string("ROM region overflow for ") + entry.name + "\n";
        return false;
    }
    scatter(how, buffer, region, offset);
    return true;
}

// For the public copy functions, which have no loader whose buffer they could share; the file's
// memory is released on return.
bool place_own_buffer(op how, const std::string& container, const model2_rom_entry& entry,
                      std::vector<uint8_t>& region, std::size_t offset, std::string& messages)
{
    std::vector<uint8_t> buffer;
    return place_file(how, container, entry, region, offset, messages, buffer);
}

// Where the companion archives are looked for: the game folder itself, or the folder holding the archive.
std::string companion(const std::string& path, const char* name)
{
    std::string trimmed = path;
    // A trailing slash would make parent_path return the path itself: for "games/set.zip/" it
    // gives "games/set.zip", not "games". The length test keeps a lone "/" from being stripped to
    // nothing.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const fs::path source = rom_archive::from_utf8(trimmed);
    fs::path folder = rom_archive::is_folder(source) ? source : source.parent_path();
    // A bare file name such as "set.zip" has an empty parent, which means the current directory.
    if (folder.empty())
        folder = ".";
    return rom_archive::to_utf8(folder / name);
}

// The order matters. The old block is given up before the new one is requested, and the page-size
// hint comes after reserve, when there is an address, but before assign first writes to the
// memory. The assign fits in the reserved capacity, so it does not move the data away from the
// hinted block.
void make_region(std::vector<uint8_t>& region, std::size_t size, uint8_t fill)
{
    region.clear();
    region.shrink_to_fit();
    region.reserve(size);
    platform::prefer_huge_pages(region.data(), size);
    region.assign(size, fill);
}

// Runs step lists against one set of images. Path, images and messages are held by reference, so
// they must outlive the loader, which suits its use as a temporary in load_model2_roms.
class set_loader {
public:
    set_loader(const std::string& path, model2_rom_images& images, std::string& messages)
        : path_(path), images_(images), messages_(messages)
    {
    }

    // Does not stop at a failed step, so one load can name several bad or absent files at once.
    void run(std::span<const step> steps)
    {
        for (const step& s : steps)
            run(s);
    }

private:
    void run(const step& s)
    {
        std::vector<uint8_t>& region = images_.region(s.region);
        // Collects what optional or first-choice files have to say when that must not reach the
        // user.
        std::string discarded;
        switch (s.what) {
        case op::size_region:
            make_region(region, s.offset, s.fill);
            break;
        case op::plain:
        case op::byte_lane:
        case op::swapped:
        case op::word_lane:
            // The result can be ignored: the message is already recorded, and the region keeps its
            // fill bytes where the file would have gone.
            place_file(s.what, path_, s.entry, region, s.offset, messages_, buffer_);
            break;
        case op::mirror:
            for (uint32_t k = 0; k < s.count; ++k) {
                const std::size_t to = s.to + static_cast<std::size_t>(k) * s.length;
                // A block that would run past the end is skipped without a message. If the source
                // files failed to load, the copies simply repeat the fill bytes.
                if (s.offset + s.length <= region.size() && to + s.length <= region.size())
                    std::memmove(region.data() + to, region.data() + s.offset, s.length);
            }
            break;
        case op::common:
            // Goes one level deep only, because the common lists contain nothing but sizing and
            // file steps.
            run(common_steps(s.region));
            break;
        case op::billboard:
            // The set itself is searched first, then segabill.zip. The region serves as the file
            // buffer, so it ends up either exactly the file's size or empty. The file is optional:
            // its failures are discarded, including a wrong CRC.
            if (!load_model2_rom_file(path_, billboard_entry, region, discarded, false)) {
                const std::string beside = companion(path_, "segabill.zip");
                if (is_archive_or_folder(beside))
                    load_model2_rom_file(beside, billboard_entry, region, discarded, false);
            }
            break;
        case op::default_eeprom:
            load_model2_rom_file(path_, default_eeprom_entry, region, discarded, false);
            break;
        case op::fallback_11:
            if (!place_file(op::plain, path_, region_11_preferred, region, 0, discarded, buffer_)) {
                // Kept apart from the loader's messages so that the fallback's complaint can still
                // be replaced before it is shown.
                std::string said;
                if (!place_file(op::plain, path_, region_11_fallback, region, 0, said, buffer_)) {
                    // A preferred file that is there but does not read is named so, not the absent fallback.
                    const std::string fault = rom_archive::rom_fault(path_, region_11_preferred.name);
                    // The preferred file's fault is used only when the fallback is plainly absent.
                    // A fallback that exists but has, say, the wrong CRC keeps its own message.
                    messages_ += fault.empty() || !said.starts_with("Missing ROM: ") ? said : fault + "\n";
                }
            }
            break;
        case op::io_firmware:
            load_io_firmware(region);
            break;
        }
    }

    // Daytona's I/O board firmware: inside the set, else in model1io.zip where companion() says. The line
    // names every place looked in, or the place whose copy is damaged.
    void load_io_firmware(std::vector<uint8_t>& region)
    {
        const std::string beside = companion(path_, "model1io.zip");
        const bool companion_there = is_archive_or_folder(beside);
        std::string damage;
        // Starts true and is cleared by the first copy with a different problem, so it means
        // something only once damage has text. It decides between "Unreadable" and "Damaged" in
        // the final line.
        bool only_unreadable = true;  // every copy found is one this user may not read
        const auto note_damage = [&](const std::string& where, const model2_rom_entry& entry, std::string problem) {
            // The missing text can also follow a failed read, so the name is looked up again. If
            // nothing is there, the place is not worth noting; if something is, the problem is
            // reworded as damage, which also clears only_unreadable.
            if (problem.starts_with("Missing ROM: ")) {
                if (!rom_archive::locate_ignoring_case(where, entry.name))
                    return;
                problem = std::string(entry.name) + " cannot be read (damaged)";
            }
            only_unreadable = only_unreadable && problem.starts_with("ROM cannot be read (");
            // The loader's messages end in a newline, but these are joined with "; " into a single
            // line.
            while (!problem.empty() && problem.back() == '\n')
                problem.pop_back();
            damage += (damage.empty() ? "" : "; ") + where + ": " + problem;
        };
        // Revision comes before place: a good epr-14869c.25 in model1io.zip is used even when the
        // set itself holds epr-14869b.25. The first success returns at once and drops the problems
        // noted so far.
        for (const model2_rom_entry& entry : io_firmware) {
            std::string problem;
            if (place_file(op::plain, path_, entry, region, 0, problem, buffer_))
                return;
            note_damage(path_, entry, std::move(problem));
            problem.clear();
            if (!companion_there)
                continue;
            if (place_file(op::plain, beside, entry, region, 0, problem, buffer_))
                return;
            note_damage(beside, entry, std::move(problem));
        }
        const std::string what = "ROM: epr-14869c.25 (model1io.zip I/O board firmware)";
        // Reached when the companion exists but nothing found anywhere gave a problem to report.
        // That covers a companion without the firmware as well as one that could not be opened or
        // listed, and these are told apart here.
        if (companion_there && damage.empty()) {
            const fs::path archive = rom_archive::from_utf8(beside);
            const std::string refused = rom_archive::is_folder(archive) ? "" : rom_archive::unreadable_archive(archive);
            if (!refused.empty()) {
                messages_ += "Unreadable " + what + ": " + refused + "\n";
                return;
            }
            damage = beside + (rom_archive::is_folder(archive) || rom_archive::list_zip(beside)
                                   ? " holds none of epr-14869c.25, epr-14869b.25, epr-14869.25"
                                   : " cannot be read (damaged or incomplete zip)");
            // No copy was examined on this route, so the flag is still true from its start value
            // and would wrongly select "Unreadable".
            only_unreadable = false;
        }
        if (!damage.empty()) {
            messages_ += (only_unreadable ? "Unreadable " : "Damaged ") + what + ": " + damage + "\n";
            return;
        }
        const bool folder = rom_archive::is_folder(rom_archive::from_utf8(path_));
        std::string line = "Missing " + what + ": looked in " + path_ + " and for " + beside +
                           (folder ? " (inside the game folder)" : " (beside the game archive)");
        // The usual mistake with a folder set: the firmware lies beside the folder, where nothing reads it.
        if (folder) {
            // beside already lies inside the game folder, so two steps up lead to the folder's
            // parent: "games/daytona/model1io.zip" gives "games/model1io.zip". The advice to move
            // it is added only if something usable is found there.
            const std::string parent = rom_archive::to_utf8(rom_archive::from_utf8(beside).parent_path().parent_path() /
                                                            "model1io.zip");
            if (is_archive_or_folder(parent))
                line += "; move " + parent + " into the game folder";
        }
        messages_ += line + "\n";
    }

    const std::string& path_;
    model2_rom_images& images_;
    std::string& messages_;
    std::vector<uint8_t> buffer_;
};

}  // namespace

// Judges by name and file type without opening the zip, so a damaged archive still counts as
// present. That is why load_io_firmware looks closer when it finds nothing inside.
bool is_archive_or_folder(const std::string& path)
{
    const fs::path source = rom_archive::from_utf8(path);
    return rom_archive::is_folder(source) ||
           (rom_archive::lower_extension(source) == ".zip" && rom_archive::regular_file_size(source).has_value());
}

// Checks neither size nor CRC, so it suits files with no recorded entry. With read false a true
// result only says that the name exists, and out is left empty; it is also empty after a failure.
bool find_model2_rom_file(const std::string& container, const std::string& name, std::vector<uint8_t>& out,
                          bool read)
{
    out.clear();
    const auto found = rom_archive::locate_ignoring_case(container, name);
    if (!found)
        return false;
    if (!read)
        return true;
    out.resize(static_cast<std::size_t>(found->size));
    if (!rom_archive::read_located_into(container, *found, out)) {
        out.clear();
        return false;
    }
    return true;
}

// Replaces the whole of out with the file, whereas the copy functions below write into a region
// that must already be large enough.
bool load_model2_rom_file(const std::string& container, const model2_rom_entry& entry, std::vector<uint8_t>& out,
                          std::string& messages, bool report_missing)
{
    return load_file(container, entry, out, messages, report_missing);
}

bool copy_model2_rom_region(const std::string& container, const model2_rom_entry& entry,
                            std::vector<uint8_t>& region, std::size_t offset, std::string& messages)
{
    return place_own_buffer(op::plain, container, entry, region, offset, messages);
}

// Returns nothing, as do the swapped and word-lane versions, so a failure shows only as text added
// to messages.
void copy_model2_rom_byte_lane(const std::string& container, const model2_rom_entry& entry,
                               std::vector<uint8_t>& region, std::size_t offset, std::string& messages)
{
    place_own_buffer(op::byte_lane, container, entry, region, offset, messages);
}

void copy_model2_rom_swapped(const std::string& container, const model2_rom_entry& entry,
                             std::vector<uint8_t>& region, std::size_t offset, std::string& messages)
{
    place_own_buffer(op::swapped, container, entry, region, offset, messages);
}

void copy_model2_rom_word_lane(const std::string& container, const model2_rom_entry& entry,
                               std::vector<uint8_t>& region, std::size_t offset, std::string& messages)
{
    place_own_buffer(op::word_lane, container, entry, region, offset, messages);
}

// Returns the images even when some files failed, so a caller has to look at errors before using
// them. With an unrecognised path no step runs and the regions are left as constructed.
model2_rom_load_result load_model2_roms(const std::string& path)
{
    // Each archive's directory is read once for the whole set.
    const rom_archive::shared_listing_scope listings;
    model2_rom_load_result result;
    result.set_id = identify_model2_set(path);
    // The images carry their own copy of the set number because check_sizes picks its row from it.
    result.images.set_id = result.set_id;
    if (result.set_id == model2_set::none) {
        result.errors = "Unsupported Sega Model 2 ROM set: " + path + "\n";
        return result;
    }
    set_loader(path, result.images, result.errors).run(set_steps(result.set_id));
    return result;
}
