/*
 * Recognises which set a path holds and builds one image of it, with program, graphics and colour
 * data at fixed offsets. Identification counts probe files; the resulting id selects either the
 * Phoenix steps or a table of file names for the other sets. Each step reads its files through
 * find_galaxian_rom_member, which opens the zip or folder anew, and appends a line for each
 * failure, so one run reports all that is wrong. A failed run ends with a zeroed image, which the
 * completeness check then rejects.
 */
#include "boards/galaxian/galaxian_sets.h"

#include "boards/galaxian/galaxian_rom_readers.h"
#include "romset/rom_archive.h"

#include <unzip.h>

#include <algorithm>
#include <array>
#include <memory>

namespace {

// These three are prefixes: fail puts the file name straight after the text, hence the trailing
// space.
constexpr const char* rom_failure = "Galaxian-family ROM missing or invalid: ";
constexpr const char* graphics_failure = "Galaxian-family graphics ROM missing or invalid: ";
constexpr const char* palette_failure = "Galaxian-family palette PROM missing or invalid: ";

// The exact length of each program and graphics file outside Phoenix. Eight of them fill the
// 0x4000 program area and four the 0x2000 graphics area.
constexpr std::size_t rom_size = 0x800;

// The board's own text, or for a folder's file that is there but that this user cannot read, that it cannot be read.
void fail(const std::string& path, std::string& errors, const char* text, const char* name)
{
    const std::string refused = galaxian::unreadable_rom_file(path, name);
    errors += refused.empty() ? text + std::string(name) : refused;
    errors += '\n';
}

// The size passed as the limit turns away longer files, and the comparison afterwards turns away
// shorter ones.
bool read_exact(const std::string& path, const char* name, std::vector<uint8_t>& out, std::size_t size)
{
    return find_galaxian_rom_member(path, name, out, true, size) && out.size() == size;
}

// Each file at its place, none ending past the area. Every file is tried, so that a line names each that fails.
bool place_roms(const std::string& path, std::span<const galaxian_rom_place> places, uint8_t* area,
                std::size_t area_size, std::string& errors)
{
    std::vector<uint8_t> bytes;
    bool all = true;
    for (const galaxian_rom_place& place : places) {
        // The subtraction is unsigned, so no offset may exceed area_size. A file at 0x3800 in the
        // 0x4000 program area may have up to 0x800 bytes; a shorter one passes and leaves the rest
        // of its slot as it was.
        if (!find_galaxian_rom_member(path, place.name, bytes, true, area_size - place.offset)) {
            fail(path, errors, rom_failure, place.name);
            all = false;
            continue;
        }
        std::copy(bytes.begin(), bytes.end(), area + place.offset);
    }
    return all;
}

// Position in names decides the address: the fifth file lands at 4 * 0x800 = 0x2000. A failed file
// leaves a gap with the earlier fill and does not shift those after it. The area must have room
// for names.size() * 0x800 bytes.
bool load_exact_roms(const std::string& path, std::span<const char* const> names, uint8_t* area,
                     std::string& errors, const char* failure)
{
    std::vector<uint8_t> bytes;
    bool all = true;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!read_exact(path, names[i], bytes, rom_size)) {
            fail(path, errors, failure, names[i]);
            all = false;
            continue;
        }
        std::copy(bytes.begin(), bytes.end(), area + i * rom_size);
    }
    return all;
}

// Needs at least 32 bytes and copies just the first 32; a longer PROM, up to the reader's default
// limit, is accepted and its tail dropped.
bool load_palette(const std::string& path, const char* name, uint8_t* palette, std::string& errors,
                  const char* failure)
{
    std::vector<uint8_t> bytes;
    if (!find_galaxian_rom_member(path, name, bytes, true) || bytes.size() < 32) {
        fail(path, errors, failure, name);
        return false;
    }
    std::copy_n(bytes.begin(), 32, palette);
    return true;
}

// File names of one set in load order. The arrays are sized for the largest set, and entries past
// the counts are null pointers, so loops must go by the counts.
struct discrete_set {
    std::array<const char*, 8> program;
    std::size_t program_count;
    std::array<const char*, 4> graphics;
    std::size_t graphics_count;
    const char* palette;
};

// Unlike the other sets, nothing is pre-filled here, so a slot whose file is short keeps the zeros
// of a fresh image. The names and offsets match the tables in phoenix_board.cpp and must change
// together with them.
bool load_phoenix(const std::string& path, uint8_t* image, std::string& errors)
{
    static constexpr std::array<galaxian_rom_place, 8> program{{{"ic45", 0x0000},
                                                                {"ic46", 0x0800},
                                                                {"ic47", 0x1000},
                                                                {"ic48", 0x1800},
                                                                {"h5-ic49.5a", 0x2000},
                                                                {"h6-ic50.6a", 0x2800},
                                                                {"h7-ic51.7a", 0x3000},
                                                                {"h8-ic52.8a", 0x3800}}};
    static constexpr std::array<galaxian_rom_place, 2> background{{{"ic23.3d", 0x000}, {"ic24.4d", 0x800}}};
    static constexpr std::array<galaxian_rom_place, 2> foreground{{{"b1-ic39.3b", 0x000}, {"b2-ic40.4b", 0x800}}};
    static constexpr std::array<galaxian_rom_place, 2> proms{{{"mmi6301.ic40", 0x000}, {"mmi6301.ic41", 0x100}}};
    // Every step runs, so that every file the set lacks is named.
    bool all = place_roms(path, program, image + galaxian_program_offset, galaxian_program_size, errors);
    // The call stands left of && on purpose: with all on the left, one earlier failure would skip
    // the load and its error line.
    all = load_galaxian_rom_pair(path, background, image + phoenix_background_offset, errors) && all;
    all = load_galaxian_rom_pair(path, foreground, image + phoenix_foreground_offset, errors) && all;
    return place_roms(path, proms, image + phoenix_prom_offset, 0x200, errors) && all;
}

}  // namespace

// Two hits out of three let a set with one probe file missing or renamed still be recognised. With
// galmidw.u and 6l.bpr present but 1h.bin absent the answer is 2, and the loader can then name
// 1h.bin as the fault.
galaxian_set_id identify_galaxian_set(const std::string& path)
{
    struct probe {
        galaxian_set_id id;
        std::array<const char*, 3> names;
    };
    // Table order is the order of preference when a path holds files of several sets. It is not id
    // order: War of the Bugs, id 5, is tried before ids 3 and 4.
    static constexpr std::array<probe, 5> probes{{
        {1, {"ic45", "h5-ic49.5a", "mmi6301.ic40"}},
        {2, {"galmidw.u", "1h.bin", "6l.bpr"}},
        {5, {"warofbug.u", "warofbug.1k", "warofbug.clr"}},
        {3, {"mc1", "mcs_b", "mmi6331.6l"}},
        {4, {"f07_1a.bin", "egg10", "uniwars.clr"}},
    }};
    if (path.empty())
        return 0;
    for (const probe& p : probes) {
        int present = 0;
        for (const char* name : p.names)
            present += rom_archive::has_file_ignoring_case(path, name, false) ? 1 : 0;
        if (present >= 2)
            return p.id;
    }
    return 0;
}

// Repeats the probe names of identify_galaxian_set under the names galaxian_set_name returns; a
// change to one list has to be made in the other.
std::vector<rom_archive::set_key_file> galaxian_key_files()
{
    return {{"phoenix", "ic45"},          {"phoenix", "h5-ic49.5a"},     {"phoenix", "mmi6301.ic40"},
            {"galaxian", "galmidw.u"},    {"galaxian", "1h.bin"},        {"galaxian", "6l.bpr"},
            {"warofbug", "warofbug.u"},   {"warofbug", "warofbug.1k"},   {"warofbug", "warofbug.clr"},
            {"mooncrst", "mc1"},          {"mooncrst", "mcs_b"},         {"mooncrst", "mmi6331.6l"},
            {"uniwars", "f07_1a.bin"},    {"uniwars", "egg10"},          {"uniwars", "uniwars.clr"}};
}

// Id 0 and ids past the table both give an empty string, never null. The index is the id, so the
// order here is fixed by the ids.
const char* galaxian_set_name(galaxian_set_id id)
{
    static constexpr std::array<const char*, 6> names{"", "phoenix", "galaxian", "mooncrst", "uniwars", "warofbug"};
    return id < names.size() ? names[id] : "";
}

const char* galaxian_set_title(galaxian_set_id id)
{
    static constexpr std::array<const char*, 6> titles{"Unsupported Galaxian-family ROM set", "Phoenix", "Galaxian",
                                                       "Moon Cresta", "UniWar S", "War of the Bugs"};
    return id < titles.size() ? titles[id] : titles[0];
}

bool find_galaxian_rom_member(const std::string& path, const std::string& name, std::vector<uint8_t>& out,
                              bool want_data, std::size_t max_size)
{
    // Cleared before anything else, so a mere existence query returns with out empty even when it
    // succeeds.
    out.clear();
    // Only existence is asked for here, so max_size plays no part: a file too large to load still
    // counts as present.
    if (!want_data)
        return rom_archive::has_file_ignoring_case(path, name, false);
    const std::filesystem::path source = rom_archive::from_utf8(path);
    bool found = false;
    // The extension alone selects zip handling; a path that is neither ".zip" nor a folder falls
    // through and reports not found.
    if (rom_archive::lower_extension(source) == ".zip") {
        unzFile archive = unzOpen64(path.c_str());
        if (!archive)
            return false;
        found = galaxian::read_zip_member(archive, name, out, max_size);
        unzClose(archive);
    } else if (rom_archive::is_folder(source)) {
        found = galaxian::read_rom_file(path, name, out, max_size);
    }
    // A read can fail late, for instance on the CRC, with bytes already in out; they are dropped
    // here.
    if (!found)
        out.clear();
    return found;
}

bool load_galaxian_program_roms(const std::string& path, std::span<const char* const> names, uint8_t* image,
                                std::string& errors)
{
    // The fill must come before the load. A set of five files covers 0x0000-0x27FF, and
    // 0x2800-0x3FFF keeps reading as 0xFF.
    std::fill_n(image, galaxian_program_size, uint8_t{0xFF});
    return load_exact_roms(path, names, image, errors, rom_failure);
}

bool load_galaxian_graphics_roms(const std::string& path, std::span<const char* const> names, uint8_t* graphics,
                                 std::string& errors)
{
    // With only two graphics files the upper 0x1000 bytes stay zero.
    std::fill_n(graphics, galaxian_graphics_size, uint8_t{0});
    return load_exact_roms(path, names, graphics, errors, graphics_failure);
}

bool load_galaxian_palette_prom(const std::string& path, const char* name, uint8_t* palette, std::string& errors)
{
    return load_palette(path, name, palette, errors, palette_failure);
}

bool load_galaxian_rom_pair(const std::string& path, std::span<const galaxian_rom_place, 2> pair, uint8_t* region,
                            std::string& errors)
{
    // The fixed limit means region must have 0x1000 bytes, with both offsets inside it.
    return place_roms(path, pair, region, 0x1000, errors);
}

// Callers should look at errors, not just at set: a recognised set with a bad file keeps its id
// but comes back with an all-zero image.
galaxian_rom_set load_galaxian_roms(const std::string& path)
{
    static const discrete_set galaxian{{"galmidw.u", "galmidw.v", "galmidw.w", "galmidw.y", "7l"}, 5,
                                       {"1h.bin", "1k.bin"}, 2, "6l.bpr"};
    static const discrete_set warofbug{{"warofbug.u", "warofbug.v", "warofbug.w", "warofbug.y", "warofbug.z"}, 5,
                                       {"warofbug.1k", "warofbug.1j"}, 2, "warofbug.clr"};
    static const discrete_set mooncrst{{"mc1", "mc2", "mc3", "mc4", "mc5.7r", "mc6.8d", "mc7.8e", "mc8"}, 8,
                                       {"mcs_b", "mcs_d", "mcs_a", "mcs_c"}, 4, "mmi6331.6l"};
    static const discrete_set uniwars{{"f07_1a.bin", "h07_2a.bin", "k07_3a.bin", "m07_4a.bin", "d08p_5a.bin", "gg6",
                                       "m08p_7a.bin", "n08p_8a.bin"}, 8,
                                      {"egg10", "h01_2.bin", "egg9", "k01_2.bin"}, 4, "uniwars.clr"};

    galaxian_rom_set result;
    result.set = identify_galaxian_set(path);
    uint8_t* image = result.image.data();
    // Stays null for Phoenix, whose files have offsets of their own, so the table-driven steps
    // below are skipped for it.
    const discrete_set* files = nullptr;
    bool ok = false;
    switch (result.set) {
    case 1:
        ok = load_phoenix(path, image, result.errors);
        break;
    case 2: files = &galaxian; break;
    case 3: files = &mooncrst; break;
    case 4: files = &uniwars; break;
    case 5: files = &warofbug; break;
    default:
        result.errors = "Unsupported Galaxian-family ROM set: " + path + "\n";
        return result;
    }
    if (files) {
        const std::span<const char* const> program(files->program.data(), files->program_count);
        const std::span<const char* const> graphics(files->graphics.data(), files->graphics_count);
        // Every step runs, so that every file the set lacks is named.
        ok = load_galaxian_program_roms(path, program, image, result.errors);
        // Runs only when all eight program files loaded, since together they fill the area exactly
        // and no 0xFF filler gets altered. The area starts at the image's first byte, so even and
        // odd offsets fall as the decryption expects.
        if (ok && result.set == 3)
            galaxian::decrypt_mooncrst(image, galaxian_program_size);
        ok = load_galaxian_graphics_roms(path, graphics, image + galaxian_graphics_offset, result.errors) && ok;
        // Moon Cresta's PROM failure reads as a general ROM failure.
        ok = load_palette(path, files->palette, image + galaxian_palette_offset, result.errors,
                          result.set == 3 ? rom_failure : palette_failure) && ok;
    }
    // Wipes the good parts too. The program area is filled with 0xFF before loading, so without
    // this a set with no program files would still look filled to galaxian_rom_set_complete.
    if (!ok)
        std::fill(result.image.begin(), result.image.end(), uint8_t{0});
    return result;
}

// Judges content, not identity: an area passes as soon as one of its bytes is non-zero. The size
// test comes first because the offsets below reach up to the end of the image.
bool galaxian_rom_set_complete(std::span<const uint8_t> image)
{
    if (image.size() < galaxian_image_size)
        return false;
    const auto filled = [&](std::size_t offset, std::size_t size) {
        return std::any_of(image.begin() + offset, image.begin() + offset + size, [](uint8_t b) { return b != 0; });
    };
    // The Phoenix graphics and PROM areas do not overlap the palette and graphics areas of the
    // other sets, so one image layout serves both tests.
    if (filled(galaxian_program_offset, galaxian_program_size) && filled(phoenix_background_offset, 0x1000) &&
        filled(phoenix_foreground_offset, 0x1000) && filled(phoenix_prom_offset, 0x200))
        return true;
    if (!filled(galaxian_program_offset, galaxian_program_size))
        return false;
    return filled(galaxian_graphics_offset, galaxian_graphics_size) && filled(galaxian_palette_offset, 0x20);
}
