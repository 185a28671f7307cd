/*
 * Recognises which of three Namco ROM sets a folder or zip archive holds and reads its files into
 * memory, checking each against a fixed size and CRC-32. Loading first identifies the set by one
 * key file, then reads that set's table row by row, through the folder or the minizip path. A bad
 * row adds a line to the set's error text and clears its completeness, but the remaining rows are
 * still read. The caller gets a set back either way and learns from the completeness flag whether
 * it can be used.
 */
#include "boards/namco/namco_sets.h"

#include "romset/rom_archive.h"

#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace {

// Row order matters: row i is copied to galaga_offsets[i], so a row moved here has to move there
// too.
constexpr std::array<namco_rom_file, 13> galaga_files{{
    {"gg1_1b.3p", 4096, 0xab036c9f},
    {"gg1_2b.3m", 4096, 0xd9232240},
    {"gg1_3.2m", 4096, 0x753ce503},
    {"gg1_4b.2l", 4096, 0x499fcc76},
    {"gg1_5b.3f", 4096, 0xbb5caae3},
    {"gg1_7b.2c", 4096, 0xd016686b},
    {"gg1_9.4l", 4096, 0x58b2f47c},
    {"gg1_11.4d", 4096, 0xad447c80},
    {"gg1_10.4f", 4096, 0xdd6f1afc},
    {"prom-5.5n", 32, 0x54603c6b},
    {"prom-4.2n", 256, 0x59b6edab},
    {"prom-3.1c", 256, 0x4a04bb6b},
    {"prom-1.1d", 256, 0x7a2815b4},
}};

// Each offset is the sum of the sizes before it: nine 4096-byte files fill 0x0000 to 0x8fff, the
// 32-byte one starts at 0x9000, and the 256-byte ones follow at 0x9020, 0x9120 and 0x9220. The
// image therefore needs 0x9320 bytes.
constexpr std::array<std::size_t, 13> galaga_offsets{0x0000, 0x1000, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000,
                                                     0x7000, 0x8000, 0x9000, 0x9020, 0x9120, 0x9220};

// Files that exist but cannot be read also come back as missing; wrong_size arises only when the
// caller gave an expected size.
enum class read_status { ok, missing, wrong_size };

// A declared size other than expected (when given) is refused before anything is allocated.
read_status read_from_folder(const fs::path& folder, const std::string& name, namco_bytes& out,
                             std::optional<uint64_t> expected)
{
    // The plain path directly under the folder is tried first; only when no regular file is there
    // does the recursive search run, taking an entry whose name equals the requested one exactly.
    fs::path file = folder / rom_archive::from_utf8(name);
    std::error_code error;
    if (!fs::is_regular_file(file, error)) {
        const auto found = rom_archive::find_file_recursive(folder, [&](const std::string& entry) { return entry == name; });
        if (!found)
            return read_status::missing;
        file = *found;
    }
    const auto size = rom_archive::regular_file_size(file);
    if (!size)
        return read_status::missing;
    if (expected && *size != *expected)
        return read_status::wrong_size;
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return read_status::missing;
    out.resize(static_cast<std::size_t>(*size));
    stream.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    // Shrinking to the count actually read lets the next test catch a file that ended before its
    // reported size.
    out.resize(static_cast<std::size_t>(stream.gcount()));
    if (stream.bad() || out.size() != *size)
        return read_status::missing;
    return read_status::ok;
}

// Leaves the matching member as the archive's current file, which read_member relies on for its
// info, open and read calls. Only the last path component is compared, so "sub/gg1_1b.3p" matches
// "gg1_1b.3p", and the first match in archive order wins.
bool locate_member(unzFile archive, const std::string& name)
{
    char entry[1024];
    for (int status = unzGoToFirstFile(archive); status == UNZ_OK; status = unzGoToNextFile(archive)) {
        if (unzGetCurrentFileInfo64(archive, nullptr, entry, sizeof entry, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        if (rom_archive::last_component(entry) == name)
            return true;
    }
    return false;
}

read_status read_member(unzFile archive, const std::string& name, namco_bytes& out, std::optional<uint64_t> expected)
{
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(archive, &global) != UNZ_OK || global.number_entry == 0 || !locate_member(archive, name))
        return read_status::missing;
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return read_status::missing;
    if (expected && info.uncompressed_size != *expected)
        return read_status::wrong_size;
    if (unzOpenCurrentFile(archive) != UNZ_OK)
        return read_status::missing;
    // minizip takes an unsigned length and returns an int, so requests are capped at 1 MiB to keep
    // both in range; a 131072-byte ROM is asked for in one request.
    constexpr std::size_t chunk = 1u << 20;
    out.resize(static_cast<std::size_t>(info.uncompressed_size));
    std::size_t got = 0;
    while (got < out.size()) {
        const int n = unzReadCurrentFile(archive, out.data() + got, static_cast<unsigned>(std::min(chunk, out.size() - got)));
        // Zero means the data ended and a negative value is an error; either way the count falls
        // short of the size and the member is reported missing.
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    // minizip checks the member's CRC at close: a damaged member counts as not there.
    const bool intact = unzCloseCurrentFile(archive) == UNZ_OK;
    return got == out.size() && intact ? read_status::ok : read_status::missing;
}

// The archive is opened and closed again for each file, so no handle or current-member position
// carries over from one ROM to the next.
read_status read_file(const std::string& path, const std::string& name, namco_bytes& out,
                      std::optional<uint64_t> expected)
{
    const fs::path where = rom_archive::from_utf8(path);
    if (rom_archive::is_folder(where))
        return read_from_folder(where, name, out, expected);
    unzFile archive = unzOpen64(path.c_str());
    if (!archive)
        return read_status::missing;
    const read_status status = read_member(archive, name, out, expected);
    unzClose(archive);
    return status;
}

// Every row is read, so that the error names every file the set lacks, one line each.
template <std::size_t n>
bool read_table(const std::string& path, const std::array<namco_rom_file, n>& rows,
                const std::array<namco_bytes*, n>& fields, std::string& errors)
{
    bool all = true;
    for (std::size_t i = 0; i < n; ++i) {
        std::string error;
        if (!read_checked_namco_rom(path, rows[i], *fields[i], error)) {
            rom_archive::add_line(errors, error);
            all = false;
        }
    }
    return all;
}

bool load_pacmania(const std::string& path, namco_rom_set& set)
{
    static constexpr std::array<namco_rom_file, 13> rows{{
        {"pn_prg-6.bin", 131072, 0xfe94900c},
        {"pn2_p7.bin", 65536, 0x462fa4fd},
        {"pn2_s0.bin", 65536, 0xc10370fa},
        {"pn2_s1.bin", 65536, 0xf761ed5a},
        {"cus64-64a1.mcu", 4096, 0xffb5c0bd},
        {"pn2_v0.bin", 65536, 0x1ad5788f},
        {"pn_chr-0.bin", 131072, 0x7c57644c},
        {"pn_chr-1.bin", 131072, 0x7eaa67ed},
        {"pn_chr-2.bin", 131072, 0x27e739ac},
        {"pn_chr-3.bin", 131072, 0x1dfda293},
        {"pn2_c8.bin", 65536, 0xf3afd65d},
        {"pn_obj-0.bin", 131072, 0xfda57e8b},
        {"pnx_obj1.bin", 131072, 0x4c08affe},
    }};
    // Must follow the order of rows: for instance row 10, pn2_c8.bin, lands in pacmania_chr_mask,
    // between the four chr files and the two obj files.
    const std::array<namco_bytes*, 13> fields{
        &set.pacmania_program6, &set.pacmania_program7, &set.pacmania_sound0, &set.pacmania_sound1,
        &set.pacmania_mcu,      &set.pacmania_voice0,   &set.pacmania_chr[0], &set.pacmania_chr[1],
        &set.pacmania_chr[2],   &set.pacmania_chr[3],   &set.pacmania_chr_mask, &set.pacmania_obj0,
        &set.pacmania_obj1};
    return read_table(path, rows, fields, set.error);
}

bool load_galaga88(const std::string& path, namco_rom_set& set)
{
    static constexpr std::array<namco_rom_file, 25> rows{{
        {"g81_p0.bin", 65536, 0x0f0778ca},   {"g81_p1.bin", 65536, 0xe68cb351},
        {"g81_p5.bin", 65536, 0x4fbd3f6c},   {"g82_p6.bin", 65536, 0x403d01c1},
        {"g82_p7.bin", 65536, 0xdf75b7fc},   {"g81_s0.bin", 65536, 0x164a3fdc},
        {"g81_s1.bin", 65536, 0x16a4b784},   {"cus64-64a1.mcu", 4096, 0xffb5c0bd},
        {"g8_chr-8.bin", 131072, 0x3862ed0a}, {"g81_v0.bin", 65536, 0x86921dd4},
        {"g81_v1.bin", 65536, 0x9c300e16},   {"g81_v2.bin", 65536, 0x5316b4b0},
        {"g81_v3.bin", 65536, 0xdc077af4},   {"g81_v4.bin", 65536, 0xac0279a7},
        {"g81_v5.bin", 65536, 0x014ddba1},   {"g8_chr-0.bin", 131072, 0x68559c78},
        {"g8_chr-1.bin", 131072, 0x3dc0f93f}, {"g8_chr-2.bin", 131072, 0xdbf26f1f},
        {"g8_chr-3.bin", 131072, 0xf5d6cac5}, {"g8_obj-0.bin", 131072, 0xd7112e3f},
        {"g8_obj-1.bin", 131072, 0x680db8e7}, {"g8_obj-2.bin", 131072, 0x13c97512},
        {"g8_obj-3.bin", 131072, 0x3ed3941b}, {"g8_obj-4.bin", 131072, 0x370ff4ad},
        {"g8_obj-5.bin", 131072, 0xb0645169},
    }};
    // Same order as rows, which is not the order of the numbers in the file names: g81_p5.bin goes
    // to program[2], and g8_chr-8.bin goes to the mask ahead of the voices.
    const std::array<namco_bytes*, 25> fields{
        &set.galaga88_program[0], &set.galaga88_program[1], &set.galaga88_program[2], &set.galaga88_program[3],
        &set.galaga88_program[4], &set.galaga88_sound[0],   &set.galaga88_sound[1],   &set.galaga88_mcu,
        &set.galaga88_chr_mask,   &set.galaga88_voice[0],   &set.galaga88_voice[1],   &set.galaga88_voice[2],
        &set.galaga88_voice[3],   &set.galaga88_voice[4],   &set.galaga88_voice[5],   &set.galaga88_chr[0],
        &set.galaga88_chr[1],     &set.galaga88_chr[2],     &set.galaga88_chr[3],     &set.galaga88_obj[0],
        &set.galaga88_obj[1],     &set.galaga88_obj[2],     &set.galaga88_obj[3],     &set.galaga88_obj[4],
        &set.galaga88_obj[5]};
    return read_table(path, rows, fields, set.error);
}

}  // namespace

// Returns the index of the first matching probe plus one, so pn_prg-6.bin at index 1 gives 2, and
// 0 means no match. The probe order thus defines the ids that the switches and name tables below
// use, and decides the result when one path holds several sets. Name, size and CRC must all fit,
// so a set whose key file is damaged is not recognised at all.
namco_set_id identify_namco_set(const std::string& path)
{
    struct probe {
        const char* name;
        uint64_t size;
        uint32_t crc;
    };
    static constexpr std::array<probe, 3> probes{{
        {"gg1_1b.3p", 4096, 0xab036c9f},
        {"pn_prg-6.bin", 131072, 0xfe94900c},
        {"g81_p0.bin", 65536, 0x0f0778ca},
    }};
    if (path.empty())
        return 0;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        const auto found = rom_archive::locate_whole_tree(path, probes[i].name);
        if (found && rom_archive::located_file_matches(path, *found, probes[i].size, probes[i].crc))
            return static_cast<namco_set_id>(i + 1);
    }
    return 0;
}

// These key files repeat the names in the probes above, and the labels repeat those in
// namco_set_name, so a change to one belongs in all three.
std::vector<rom_archive::set_key_file> namco_key_files()
{
    return {{"galaga", "gg1_1b.3p"}, {"pacmania", "pn_prg-6.bin"}, {"galaga88", "g81_p0.bin"}};
}

const char* namco_set_name(namco_set_id id)
{
    // Indexed by id directly, with the empty first entry standing for id 0; ids past the end also
    // give an empty string.
    static constexpr std::array<const char*, 4> names{"", "galaga", "pacmania", "galaga88"};
    return id < names.size() ? names[id] : "";
}

const char* namco_set_title(namco_set_id id)
{
    static constexpr std::array<const char*, 3> titles{"Galaga (Namco rev. B)", "Pac-Mania (World)",
                                                       "Galaga '88 (Namco System 1)"};
    // Titles have no entry for id 0, hence the shift by one: id 3 reads titles[2], while 0 and 4
    // get the fallback text.
    return id >= 1 && id <= titles.size() ? titles[id - 1] : "Unknown Namco set";
}

// Consults only the flag of the identified set, so an unidentified one is never complete.
bool namco_rom_set::detected_complete() const
{
    switch (set) {
    case 1:
        return galaga_complete;
    case 2:
        return pacmania_complete;
    case 3:
        return galaga88_complete;
    default:
        return false;
    }
}

// Without an expected size or CRC a file of whatever length is accepted, and the reason for a
// failure is not passed on.
bool read_namco_rom(const std::string& path, const std::string& name, namco_bytes& out)
{
    return read_file(path, name, out, std::nullopt) == read_status::ok;
}

bool read_checked_namco_rom(const std::string& path, const namco_rom_file& row, namco_bytes& out, std::string& error)
{
    switch (read_file(path, row.name, out, row.size)) {
    case read_status::missing:
        // Something of the name that does not read (a damaged member, a folder, a file this user may not open) is
        // not missing.
        error = rom_archive::rom_fault_or(path, row.name, std::string("Missing ROM file: ") + row.name);
        return false;
    case read_status::wrong_size:
        error = std::string("Wrong size for ") + row.name;
        return false;
    case read_status::ok:
        break;
    }
    // The size already matched the row here. On a CRC mismatch the bytes stay in out, so callers
    // must go by the return value and not by whether out is filled.
    const uint32_t crc = static_cast<uint32_t>(crc32(0L, out.data(), static_cast<uInt>(out.size())));
    if (crc != row.crc) {
        char message[128];
        std::snprintf(message, sizeof message, "Wrong CRC for %s: got %08x, expected %08x", row.name, crc, row.crc);
        error = message;
        return false;
    }
    return true;
}

// Reads into a temporary first, so a failed check leaves the destination untouched. The caller
// must provide room for offset plus row.size bytes; the size check guarantees that no more than
// that is copied.
bool copy_checked_namco_rom(const std::string& path, const namco_rom_file& row, uint8_t* destination,
                            std::size_t offset, std::string& error)
{
    namco_bytes bytes;
    if (!read_checked_namco_rom(path, row, bytes, error))
        return false;
    std::memcpy(destination + offset, bytes.data(), bytes.size());
    return true;
}

namco_rom_set load_namco_roms(const std::string& path)
{
    namco_rom_set set;
    set.set = identify_namco_set(path);
    switch (set.set) {
    case 1: {
        bool all = true;
        for (std::size_t i = 0; i < galaga_files.size(); ++i) {
            // A fresh string per row keeps one row's message out of the next; add_line gathers
            // them in set.error.
            std::string error;
            if (!copy_checked_namco_rom(path, galaga_files[i], set.galaga_image.data(), galaga_offsets[i], error)) {
                rom_archive::add_line(set.error, error);
                all = false;
            }
        }
        set.galaga_complete = all;
        break;
    }
    case 2:
        set.pacmania_complete = load_pacmania(path, set);
        break;
    case 3:
        set.galaga88_complete = load_galaga88(path, set);
        break;
    default:
        // Reached for id 0, before any table is read, so no individual files are listed.
        set.error = "Not a supported Galaga or Pac-Mania parent set";
        break;
    }
    return set;
}
