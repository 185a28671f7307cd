/*
 * Reads the set's files from a folder or zip archive and rearranges them into the byte layouts
 * that the CPUs and the drawing code index directly. find_rom_set drives it: a quick test for two
 * key files, then one load_rom call per table row, which checks the recorded size before reading.
 * A failed row adds a line to the set's error and leaves its region empty while the others still
 * load, so a caller has to ask is_complete before using the regions.
 */
#include "boards/taitoz/taitoz_sets.h"

#include "romset/rom_archive.h"

#include <optional>

namespace taitoz {

namespace {

// Larger than any file of the set by far: a size recorded beyond it is not believed.
constexpr uint64_t largest_readable = 16u * 1024 * 1024;

std::optional<rom_archive::located_file> locate(const std::string& path, const std::string& name)
{
    if (path.empty())
        return std::nullopt;
    auto found = rom_archive::locate_one_level(path, name);
    if (!found || found->size > largest_readable)
        return std::nullopt;
    return found;
}

// A folder file must hold something; an empty archive member reads as zero bytes.
bool read_located(const std::string& path, const rom_archive::located_file& found, std::vector<uint8_t>& bytes)
{
    const bool read = found.member ? rom_archive::read_zip_member(path, *found.member, bytes)
                                   : rom_archive::read_file_bytes(found.file, found.size, bytes);
    if (!read)
        return false;
    return found.member || !bytes.empty();
}

}  // namespace

const std::vector<rom_row>& rom_rows()
{
    // find_rom_set picks rows by index: 0-1 program A, 2-3 program B, 4 sound, 5 gfx_1, 6 gfx_3, 7
    // gfx_4, 8-11 the gfx_2 lanes, 12-13 ADPCM A, 14 ADPCM B. Moving a row means changing those
    // indices too.
    static const std::vector<rom_row> rows = {
        {"b33-ww.ic25", 0x20000}, {"b33-xx.ic26", 0x20000}, {"b33-yy.ic35", 0x20000}, {"cc_36.bin", 0x20000},
        {"b33-30.11", 0x10000},   {"b33-02.57", 0x80000},   {"b33-01.3", 0x80000},    {"b33-07.64", 0x80000},
        {"b33-06", 0x80000},      {"b33-05", 0x80000},      {"b33-04", 0x80000},      {"b33-03", 0x80000},
        {"b33-09.18", 0x80000},   {"b33-10.17", 0x80000},   {"b33-08.19", 0x80000},
    };
    return rows;
}

uint8_t looks_like_rom_set(const std::string& path)
{
    if (path.empty() || !rom_archive::path_exists(rom_archive::from_utf8(path)))
        return 0;
    // Presence as a whole-file read would see it, without reading.
    return rom_archive::one_level_file_present(path, "b33-ww.ic25") && rom_archive::one_level_file_present(path, "b33-01.3") ? 1 : 0;
}

std::vector<rom_archive::set_key_file> key_files()
{
    return {{"contcirc", "b33-ww.ic25"}, {"contcirc", "b33-01.3"}};
}

bool read_rom_file(const std::string& path, const std::string& name, std::vector<uint8_t>& bytes)
{
    const auto found = locate(path, name);
    if (!found) {
        bytes.clear();
        return false;
    }
    return read_located(path, *found, bytes);
}

bool load_rom(const std::string& path, const rom_row& row, std::vector<uint8_t>& bytes, std::string& error)
{
    const auto found = locate(path, row.name);
    if (found && found->size != row.size) {
        bytes.clear();
        error = std::string("bad size for ") + row.name + ": got " + std::to_string(found->size) + ", want " +
                std::to_string(row.size);
        return false;
    }
    if (!found || !read_located(path, *found, bytes)) {
        // Something of the name that does not read (a damaged member, a folder, a file this user may not open) is
        // not missing.
        error = rom_archive::rom_fault_or(path, row.name, std::string("missing ROM: ") + row.name);
        return false;
    }
    return true;
}

taitoz_rom_set find_rom_set(const std::string& path)
{
    taitoz_rom_set set;
    if (looks_like_rom_set(path) == 0) {
        set.error = "No supported Taito Z ROM set found in: " + path;
        return set;
    }
    // Set once the key files are present, so an id of 1 does not mean that every region was read.
    set.set_id = 1;
    const std::vector<rom_row>& rows = rom_rows();
    // Every row is read, so that the error names every file the set lacks, one line each; a region any of whose
    // files failed stays empty.
    const auto load = [&](std::size_t row, std::vector<uint8_t>& bytes) {
        std::string error;
        if (load_rom(path, rows[row], bytes, error))
            return true;
        rom_archive::add_line(set.error, error);
        return false;
    };
    std::vector<uint8_t> even, odd;
    const auto interleave = [&](std::size_t first, std::vector<uint8_t>& region) {
        // Both halves are loaded before either result is tested, so two missing files give two
        // error lines.
        const bool even_read = load(first, even);
        const bool odd_read = load(first + 1, odd);
        if (!even_read || !odd_read)
            return;
        region.resize(even.size() * 2);
        for (std::size_t i = 0; i < even.size(); ++i) {
            // The first file fills the even addresses, the high bytes of 68000 words: two files of
            // 0x20000 bytes make 0x40000.
            region[2 * i] = even[i];
            region[2 * i + 1] = odd[i];
        }
    };
    interleave(0, set.program_a);
    interleave(2, set.program_b);
    load(4, set.sound_program);
    if (load(5, set.gfx_1))
        for (std::size_t i = 0; i + 1 < set.gfx_1.size(); i += 2)
            std::swap(set.gfx_1[i], set.gfx_1[i + 1]);
    load(6, set.gfx_3);
    load(7, set.gfx_4);

    std::vector<uint8_t> lanes[4];
    bool every_lane = true;
    // load stands left of the && so that a failed lane does not short-circuit the later ones and
    // hide their errors.
    for (std::size_t k = 0; k < 4; ++k)
        every_lane = load(8 + k, lanes[k]) && every_lane;
    if (every_lane) {
        set.gfx_2.resize(lanes[0].size() * 4);
        for (std::size_t k = 0; k < 4; ++k)
            for (std::size_t i = 0; 2 * i + 1 < lanes[k].size(); ++i) {
                // Each group of 8 output bytes takes one swapped byte pair from each lane. For k =
                // 1 and i = 3, bytes 26 and 27 come from bytes 7 and 6 of the second file.
                // draw_sprites relies on this order for its bit planes.
                set.gfx_2[8 * i + 2 * k] = lanes[k][2 * i + 1];
                set.gfx_2[8 * i + 2 * k + 1] = lanes[k][2 * i];
            }
    }

    bool both_halves = true;
    set.adpcm_a.reserve(0x100000);
    for (std::size_t row = 12; row < 14; ++row) {
        if (!load(row, even)) {
            both_halves = false;
            continue;
        }
        set.adpcm_a.insert(set.adpcm_a.end(), even.begin(), even.end());
    }
    // One half alone is dropped: had the first failed, the second would sit at offset 0 instead of
    // 0x80000.
    if (!both_halves)
        set.adpcm_a.clear();
    load(14, set.adpcm_b);
    return set;
}

}  // namespace taitoz

bool taitoz_rom_set::is_complete() const
{
    // The drawing code masks its graphics addresses to these sizes, so a shorter region would be
    // read past its end.
    return program_a.size() == 0x40000 && program_b.size() == 0x40000 && sound_program.size() == 0x10000 &&
           gfx_1.size() == 0x80000 && gfx_2.size() == 0x200000 && gfx_3.size() == 0x80000 &&
           gfx_4.size() == 0x80000 && adpcm_a.size() == 0x100000 && adpcm_b.size() == 0x80000;
}

const char* taitoz_set_name(uint8_t id)
{
    return id == 1 ? "contcirc" : "";
}

const char* taitoz_set_title(uint8_t id)
{
    return id == 1 ? "Continental Circus (Taito Z System)" : "Unsupported Taito Z ROM set";
}
