/*
 * Recognises which game a folder or zip holds and assembles its ROM files into the memory regions
 * the board runs from. load_system16b_roms identifies the set by its key files, then follows that
 * set's table of names, offsets and sizes, or a procedure of its own for shinobi4. Files are
 * sought in the container first and then in known parent archives beside it. A file the board
 * needs adds a line to error_text when it fails, one it can do without adds a line to left_out,
 * and loading goes on in both cases.
 */
#include "boards/system16b/system16b_sets.h"

#include "romset/rom_archive.h"
#include "romset/zip_handle.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <span>
#include <system_error>

namespace fs = std::filesystem;

// Tells the set from file names alone, without reading contents, and returns 0 for none. Only the
// given container is asked, not the parent archives beside it, so a set's key files must be in the
// container itself.
system16b_set_id identify_system16b_set(const std::string& path)
{
    // A set and the two files that must both be present for it to be recognised.
    struct probe {
        system16b_set_id id;
        std::array<const char*, 2> names;
    };
    static constexpr std::array<probe, 10> pairs{{
        {2, {"epr-11083.a4", "epr-11080.a1"}},
        {3, {"epr-13577.a7", "epr-13576.a5"}},
        {4, {"epr-14612.a7", "epr-14610.a5"}},
        {5, {"epr-12523.a7", "317-0112.c2"}},
        {6, {"epr-11907.a7", "317-0078.c2"}},
        {7, {"epr-12189.a7", "317-0095.c2"}},
        {8, {"epr-12266.a4", "317-0099.c2"}},
        {9, {"br.a1", "br.a4"}},
        {10, {"bootleg_epr-12658.a1", "bootleg_epr-12659.a2"}},
        {11, {"bootleg_epr-12136.a5", "bootleg_epr-12137.a7"}},
    }};
    if (path.empty() || !rom_archive::path_exists(rom_archive::from_utf8(path)))
        return 0;
    // The first pair that is complete wins, so the order of the table decides for a container that
    // holds several sets.
    for (const probe& p : pairs)
        if (rom_archive::one_level_file_present(path, p.names[0]) && rom_archive::one_level_file_present(path, p.names[1]))
            return p.id;
    // shinobi4 comes last and needs just one of these files. A container with a complete pair of
    // another set is therefore not taken for it.
    for (const char* name : {"shinobi_main.bin", "mpr-11363.a14", "epr-11360.a7"})
        if (rom_archive::one_level_file_present(path, name))
            return 1;
    return 0;
}

std::vector<rom_archive::set_key_file> system16b_key_files()
{
    // These are the names identify_system16b_set looks for, under the strings of
    // system16b_set_name. A new set needs its entry here, in that function's table, in the name
    // and title lists and in rom_map.
    return {{"aliensyn", "epr-11083.a4"},          {"aliensyn", "epr-11080.a1"},
            {"aurail", "epr-13577.a7"},            {"aurail", "epr-13576.a5"},
            {"riotcity", "epr-14612.a7"},          {"riotcity", "epr-14610.a5"},
            {"goldnaxe2", "epr-12523.a7"},         {"goldnaxe2", "317-0112.c2"},
            {"altbeast", "epr-11907.a7"},          {"altbeast", "317-0078.c2"},
            {"ddux1", "epr-12189.a7"},             {"ddux1", "317-0095.c2"},
            {"tturfu", "epr-12266.a4"},            {"tturfu", "317-0099.c2"},
            {"bayroute1", "br.a1"},                {"bayroute1", "br.a4"},
            {"eswatd", "bootleg_epr-12658.a1"},    {"eswatd", "bootleg_epr-12659.a2"},
            {"wb33d", "bootleg_epr-12136.a5"},     {"wb33d", "bootleg_epr-12137.a7"},
            {"shinobi4", "shinobi_main.bin"},      {"shinobi4", "mpr-11363.a14"},
            {"shinobi4", "epr-11360.a7"}};
}

const char* system16b_set_name(system16b_set_id id)
{
    // The position is the set id, so the order must stay that of the ids. Entry 0, the unknown
    // set, is empty, as is the answer for an id past the end.
    static constexpr std::array<const char*, 12> names{"",       "shinobi4", "aliensyn", "aurail",
                                                       "riotcity", "goldnaxe2", "altbeast", "ddux1",
                                                       "tturfu", "bayroute1", "eswatd",   "wb33d"};
    return id < names.size() ? names[id] : "";
}

// An id past the end gets the title of entry 0, so the result is never null.
const char* system16b_set_title(system16b_set_id id)
{
    static constexpr std::array<const char*, 12> titles{
        "Unknown Shinobi-style set",
        "Shinobi (Sega System 16B, US)",
        "Alien Syndrome (Sega System 16B, unprotected)",
        "Aurail (Sega System 16B, US, unprotected)",
        "Riot City (Sega System 16B, Japan)",
        "Golden Axe (Sega System 16B, set 2, i8751)",
        "Altered Beast (Sega System 16B, set 8, i8751)",
        "Dynamite Dux (Sega System 16B, set 1, i8751)",
        "Tough Turf (Sega System 16B, set 1 US, i8751)",
        "Bay Route (Sega System 16B, set 1 US, unprotected)",
        "Cyber Police E-SWAT (Sega System 16B, decrypted set 4)",
        "Wonder Boy III: Monster Lair (Sega System 16B, decrypted)",
    };
    return id < titles.size() ? titles[id] : titles[0];
}

// 7 is ddux1 and 11 is wb33d, the two sets whose entry in rom_map has an empty sound_data list.
bool system16b_set_has_sound_data(system16b_set_id id)
{
    return id != 7 && id != 11;
}

// Reads a whole file from the folder. On false, bytes may already have been resized or partly
// filled, so callers use it only on true.
bool read_system16b_folder_file(const std::string& folder, const std::string& name, std::vector<uint8_t>& bytes)
{
    const auto file = rom_archive::find_file_one_level(rom_archive::from_utf8(folder), name);
    if (!file)
        return false;
    // The size is checked before the buffer is allocated: an empty file or one larger than any ROM
    // of these sets is refused.
    const auto size = rom_archive::regular_file_size(*file);
    if (!size || *size == 0 || *size > system16b::largest_rom_file)
        return false;
    std::ifstream in(*file, std::ios::binary);
    if (!in)
        return false;
    bytes.resize(static_cast<std::size_t>(*size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A read that ends early counts as a failure rather than giving a ROM with a zero tail.
    return static_cast<std::size_t>(in.gcount()) == bytes.size();
}

// Reads one member into bytes. The archive's current member is the state the steps share: the
// search leaves it on the match, and the size query and the read then use it.
bool read_system16b_zip_member(unzFile archive, const std::string& name, std::vector<uint8_t>& bytes)
{
    if (unzLocateFile(archive, name.c_str(), 0) != UNZ_OK) {
        // The full name was not found, so the members are compared by their last path component:
        // "roms/epr-11907.a7" serves for "epr-11907.a7".
        const std::string_view base = rom_archive::last_component(name);
        bool matched = false;
        for (int status = unzGoToFirstFile(archive); status == UNZ_OK && !matched; ) {
            // One byte more than the length passed on, and zeroed, so a stored name of 512
            // characters or more still ends in a null.
            char stored[513] = {};
            unz_file_info64 info{};
            if (unzGetCurrentFileInfo64(archive, &info, stored, 512, nullptr, 0, nullptr, 0) != UNZ_OK)
                return false;
            // On a match the loop ends without moving on, which keeps the archive on the member to
            // be read.
            if (rom_archive::last_component(stored) == base)
                matched = true;
            else
                status = unzGoToNextFile(archive);
        }
        if (!matched)
            return false;
    }
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    // A recorded size no ROM of these sets has is refused before anything is allocated for it.
    if (info.uncompressed_size > system16b::largest_rom_file)
        return false;
    bytes.resize(static_cast<std::size_t>(info.uncompressed_size));
    if (unzOpenCurrentFile(archive) != UNZ_OK)
        return false;
    // One call may deliver less than was asked for, so reading goes on until the buffer is full. A
    // result of 0 or an error code ends it early, and the count check below then fails.
    std::size_t got = 0;
    while (got < bytes.size()) {
        const int n = unzReadCurrentFile(archive, bytes.data() + got, static_cast<unsigned>(bytes.size() - got));
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    // Closing checks the CRC once the whole member was read: a mismatch is a damaged file, not a ROM.
    const bool closed = unzCloseCurrentFile(archive) == UNZ_OK;
    return closed && got == bytes.size();
}

// Hides from the callers whether the set is a folder or a zip. A zip is opened anew for each file
// asked for.
bool read_system16b_rom_file(const std::string& container, const std::string& name, std::vector<uint8_t>& bytes)
{
    if (rom_archive::is_folder(rom_archive::from_utf8(container)))
        return read_system16b_folder_file(container, name, bytes);
    rom_archive::archive_handle archive(container);
    if (!archive.file)
        return false;
    return read_system16b_zip_member(archive.file, name, bytes);
}

namespace {

// The parent set archives beside the container, in the order its folder lists them.
std::vector<std::string> parent_archives(const std::string& container)
{
    std::vector<std::string> found;
    // The calls that take this error code report through it instead of throwing, so a folder that
    // cannot be listed simply yields no parents.
    std::error_code error;
    fs::path self = fs::absolute(rom_archive::from_utf8(container), error).lexically_normal();
    // A path such as "sets/shinobi/" has an empty last component. Dropping it makes the search go
    // through "sets", beside the folder, and not through the folder itself.
    if (self.filename().empty())
        self = self.parent_path();
    fs::directory_iterator it(self.parent_path(), error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        // Lower case lets "Shinobi.ZIP" match on file systems that keep the case.
        const std::string lower = rom_archive::lower_ascii(rom_archive::to_utf8(it->path().filename()));
        static constexpr std::array<std::string_view, 5> parents{"shinobi.zip", "shinobi4.zip", "shinobi6.zip",
                                                                 "bayroute.zip", "bayroute1.zip"};
        if (std::find(parents.begin(), parents.end(), lower) == parents.end())
            continue;
        // The container may itself be one of the parents, and it has already been searched.
        if (it->path().lexically_normal() == self)
            continue;
        found.push_back(rom_archive::to_utf8(it->path()));
    }
    return found;
}

}  // namespace

// The container goes before its parents, so a set's own file wins over a parent's of the same
// name. The first one that can be read ends the search whatever its size; callers check that, and
// a wrong size does not send them on to the next archive.
bool find_system16b_rom_file(const std::string& container, const std::string& name, std::vector<uint8_t>& bytes)
{
    if (read_system16b_rom_file(container, name, bytes))
        return true;
    for (const std::string& parent : parent_archives(container))
        if (read_system16b_rom_file(parent, name, bytes))
            return true;
    return false;
}

// Lists the places in the order find_system16b_rom_file tries them, so that the fault messages
// speak of the same files the loader looked at.
std::vector<std::string> system16b_search_places(const std::string& container)
{
    std::vector<std::string> places{container};
    for (std::string& parent : parent_archives(container))
        places.push_back(std::move(parent));
    return places;
}

namespace {

using system16b::program_size;
using system16b::sound_data_size;
using system16b::sound_program_size;
using system16b::sprite_size;
using system16b::tile_plane_size;

// One file under one or two names: the first name found decides.
struct rom_name {
    // Null means there is no such file, as in the upper half of a one-file tile plane.
    const char* first = nullptr;
    // Null when the file has a single name.
    const char* second = nullptr;
};

// Two files that hold the alternate bytes of the 68000's 16-bit words.
struct program_pair {
    rom_name even, odd;
    // The size is that of each file, so a pair fills twice as much from its offset: 0x8000 at
    // 0x10000 covers 0x10000 to 0x1FFFF.
    uint32_t offset, size;
};

// The one or two files behind one of the three tile planes, each of exactly the given size.
struct tile_plane {
    rom_name lower;
    rom_name upper;  // first null: one file makes the plane
    uint32_t size;
};

// Like a program pair, but for the sprite region, and the set can run without it.
struct sprite_pair {
    rom_name even, odd;
    uint32_t offset, size;
    // True when the second half of each file belongs 0x100000 further on than the first;
    // load_common handles the two halves separately.
    bool split;
};

// One file, copied unchanged to its offset in the sound data. Space between files stays zero.
struct sound_data_rom {
    rom_name file;
    uint32_t offset, size;
};

// All that load_common needs to know about a set. The spans point into the constant tables below,
// which live as long as the program.
struct system16b_rom_map {
    std::span<const program_pair> programs;
    // Changes only the wording of the message about a missing program pair.
    bool decrypted;
    std::array<tile_plane, 3> tiles;
    // Opens the error line of each tile file that fails; the file's first name follows it.
    const char* tile_message;
    std::span<const sprite_pair> sprites;
    rom_name sound_program;
    // True accepts a longer file and uses its first sound_program_size bytes; otherwise the size
    // must match exactly.
    bool sound_program_at_least;
    std::span<const sound_data_rom> sound_data;
    const char* mcu;  // null: no MCU program
};

// aliensyn
constexpr program_pair aliensyn_programs[] = {{{"epr-11083.a4"}, {"epr-11080.a1"}, 0x00000, 0x8000},
                                              {{"epr-11084.a5"}, {"epr-11081.a2"}, 0x10000, 0x8000},
                                              {{"epr-11085.a6"}, {"epr-11082.a3"}, 0x20000, 0x8000}};
// Two files of 0x10000 make 0x20000 bytes, so with offsets 0x20000 apart the four pairs lie end to
// end.
constexpr sprite_pair aliensyn_sprites[] = {{{"epr-10713.b5"}, {"epr-10709.b1"}, 0x00000, 0x10000, false},
                                            {{"epr-10714.b6"}, {"epr-10710.b2"}, 0x20000, 0x10000, false},
                                            {{"epr-10715.b7"}, {"epr-10711.b3"}, 0x40000, 0x10000, false},
                                            {{"epr-10716.b8"}, {"epr-10712.b4"}, 0x60000, 0x10000, false}};
// The files are half as long as the distance between them: 0x8000 to 0xFFFF stays zero, and so on
// after each.
constexpr sound_data_rom aliensyn_sound[] = {{{"epr-10724.a8"}, 0x00000, 0x8000},
                                             {{"epr-10725.a9"}, 0x10000, 0x8000},
                                             {{"epr-10726.a10"}, 0x20000, 0x8000}};
// aurail
constexpr program_pair aurail_programs[] = {{{"epr-13577.a7"}, {"epr-13576.a5"}, 0x00000, 0x20000},
                                            {{"epr-13447.a8"}, {"epr-13445.a6"}, 0x40000, 0x20000}};
// Eight pairs of 0x40000 bytes follow each other without a gap and end at 0x1FFFFF.
constexpr sprite_pair aurail_sprites[] = {{{"mpr-13457.b5"}, {"mpr-13453.b1"}, 0x000000, 0x20000, false},
                                          {{"mpr-13458.b6"}, {"mpr-13454.b2"}, 0x040000, 0x20000, false},
                                          {{"mpr-13459.b7"}, {"mpr-13455.b3"}, 0x080000, 0x20000, false},
                                          {{"mpr-13460.b8"}, {"mpr-13456.b4"}, 0x0C0000, 0x20000, false},
                                          {{"mpr-13461.b10"}, {"mpr-13440.a1"}, 0x100000, 0x20000, false},
                                          {{"mpr-13462.b11"}, {"mpr-13441.a2"}, 0x140000, 0x20000, false},
                                          {{"mpr-13463.b12"}, {"mpr-13442.a3"}, 0x180000, 0x20000, false},
                                          {{"mpr-13464.b13"}, {"mpr-13443.a4"}, 0x1C0000, 0x20000, false}};
constexpr sound_data_rom aurail_sound[] = {{{"mpr-13449.a11"}, 0x00000, 0x20000}};
// riotcity
constexpr program_pair riotcity_programs[] = {{{"epr-14612.a7"}, {"epr-14610.a5"}, 0x00000, 0x20000},
                                              {{"epr-14613.a8"}, {"epr-14611.a6"}, 0x40000, 0x20000}};
// Split pairs: each fills 0x40000 bytes at its offset and as many 0x100000 higher. The three cover
// 0x00000 to 0xBFFFF and 0x100000 to 0x1BFFFF.
constexpr sprite_pair riotcity_sprites[] = {{{"epr-14622.b5"}, {"epr-14619.b1"}, 0x00000, 0x40000, true},
                                            {{"epr-14623.b6"}, {"epr-14620.b2"}, 0x40000, 0x40000, true},
                                            {{"epr-14624.b7"}, {"epr-14621.b3"}, 0x80000, 0x40000, true}};
constexpr sound_data_rom riotcity_sound[] = {{{"epr-14615.a11"}, 0x00000, 0x20000}};
// goldnaxe2
constexpr program_pair goldnaxe2_programs[] = {{{"epr-12523.a7"}, {"epr-12522.a5"}, 0x00000, 0x20000},
                                               {{"epr-12521.a8"}, {"epr-12519.a6"}, 0x40000, 0x20000}};
// These files go by two names each, and fetch tries them in the order given here.
constexpr sprite_pair goldnaxe2_sprites[] = {
    {{"mpr-12379.b5", "mpr-12379.ic12"}, {"mpr-12378.b1", "mpr-12378.ic9"}, 0x00000, 0x40000, true},
    {{"mpr-12381.b6", "mpr-12381.ic13"}, {"mpr-12380.b2", "mpr-12380.ic10"}, 0x40000, 0x40000, true},
    {{"mpr-12383.b7", "mpr-12383.ic14"}, {"mpr-12382.b3", "mpr-12382.ic11"}, 0x80000, 0x40000, true}};
constexpr sound_data_rom goldnaxe2_sound[] = {{{"mpr-12384.a11", "mpr-12384.ic6"}, 0x00000, 0x20000}};
// altbeast
constexpr program_pair altbeast_programs[] = {{{"epr-11907.a7"}, {"epr-11906.a5"}, 0x00000, 0x20000}};
constexpr sprite_pair altbeast_sprites[] = {{{"epr-11681.b5"}, {"epr-11677.b1"}, 0x00000, 0x20000, false},
                                            {{"epr-11682.b6"}, {"epr-11678.b2"}, 0x40000, 0x20000, false},
                                            {{"epr-11683.b7"}, {"epr-11679.b3"}, 0x80000, 0x20000, false},
                                            {{"epr-11684.b8"}, {"epr-11680.b4"}, 0xC0000, 0x20000, false}};
// The second file starts right where the first ends, giving 0x40000 bytes in one piece.
constexpr sound_data_rom altbeast_sound[] = {{{"opr-11672.a11"}, 0x00000, 0x20000},
                                             {{"opr-11673.a12"}, 0x20000, 0x20000}};
// ddux1
constexpr program_pair ddux1_programs[] = {{{"epr-12189.a7"}, {"epr-12188.a5"}, 0x00000, 0x20000},
                                           {{"epr-11915.a8"}, {"epr-11913.a6"}, 0x40000, 0x20000}};
constexpr sprite_pair ddux1_sprites[] = {{{"mpr-11922.b5"}, {"mpr-11920.b1"}, 0x00000, 0x20000, false},
                                         {{"mpr-11923.b6"}, {"mpr-11921.b2"}, 0x40000, 0x20000, false}};
// tturfu
constexpr program_pair tturfu_programs[] = {{{"epr-12266.a4"}, {"epr-12264.a1"}, 0x00000, 0x10000},
                                            {{"epr-12267.a5"}, {"epr-12265.a2"}, 0x20000, 0x10000}};
// The second names differ in their endings as well as their prefixes, so they cannot be derived
// from the first and are written out.
constexpr sprite_pair tturfu_sprites[] = {
    {{"epr-12280.b5", "opr-12280.b8"}, {"epr-12276.b1", "opr-12276.b4"}, 0x00000, 0x10000, false},
    {{"epr-12281.b6", "opr-12281.b7"}, {"epr-12277.b2", "opr-12277.b3"}, 0x20000, 0x10000, false},
    {{"epr-12282.b7", "opr-12282.b6"}, {"epr-12278.b3", "opr-12278.b2"}, 0x40000, 0x10000, false},
    {{"epr-12283.b8", "opr-12283.b5"}, {"epr-12279.b4", "opr-12279.b1"}, 0x60000, 0x10000, false}};
constexpr sound_data_rom tturfu_sound[] = {{{"epr-12272.a8"}, 0x00000, 0x8000},
                                           {{"epr-12273.a9"}, 0x10000, 0x8000},
                                           {{"epr-12274.a10"}, 0x20000, 0x8000},
                                           {{"epr-12275.a11"}, 0x30000, 0x8000}};
// bayroute1
constexpr program_pair bayroute1_programs[] = {{{"br.a4"}, {"br.a1"}, 0x00000, 0x10000},
                                               {{"br.a5"}, {"br.a2"}, 0x20000, 0x10000},
                                               {{"br.a6"}, {"br.a3"}, 0x40000, 0x10000}};
constexpr sprite_pair bayroute1_sprites[] = {{{"br_obj0e.b5"}, {"br_obj0o.b1"}, 0x00000, 0x10000, false},
                                             {{"br_obj1e.b6"}, {"br_obj1o.b2"}, 0x20000, 0x10000, false},
                                             {{"br_obj2e.b7"}, {"br_obj2o.b3"}, 0x40000, 0x10000, false},
                                             {{"br.b8"}, {"br_obj3o.b4"}, 0x60000, 0x10000, false}};
// Full 0x10000 files, so unlike those of aliensyn and tturfu they leave no space between them.
constexpr sound_data_rom bayroute1_sound[] = {{{"sound.a8"}, 0x00000, 0x10000},
                                              {{"sound.a9"}, 0x10000, 0x10000},
                                              {{"sound.a10"}, 0x20000, 0x10000},
                                              {{"sound.a11"}, 0x30000, 0x10000}};
// eswatd
constexpr program_pair eswatd_programs[] = {
    {{"bootleg_epr-12659.a2"}, {"bootleg_epr-12658.a1"}, 0x00000, 0x40000}};
// Split in the same way as the riotcity sprites.
constexpr sprite_pair eswatd_sprites[] = {{{"mpr-12621.b4"}, {"mpr-12618.b1"}, 0x00000, 0x40000, true},
                                          {{"mpr-12622.b5"}, {"mpr-12619.b2"}, 0x40000, 0x40000, true},
                                          {{"mpr-12623.b6"}, {"mpr-12620.b3"}, 0x80000, 0x40000, true}};
constexpr sound_data_rom eswatd_sound[] = {{{"mpr-12616.a11"}, 0x00000, 0x40000}};
// wb33d
constexpr program_pair wb33d_programs[] = {
    {{"bootleg_epr-12137.a7"}, {"bootleg_epr-12136.a5"}, 0x00000, 0x20000}};
// Each pair fills 0x20000 bytes, but the offsets are 0x40000 apart: 0x20000 to 0x3FFFF, for
// example, is not written from this table.
constexpr sprite_pair wb33d_sprites[] = {{{"epr-12094.b5"}, {"epr-12090.b1"}, 0x00000, 0x10000, false},
                                         {{"epr-12095.b6"}, {"epr-12091.b2"}, 0x40000, 0x10000, false},
                                         {{"epr-12096.b7"}, {"epr-12092.b3"}, 0x80000, 0x10000, false},
                                         {{"epr-12097.b8"}, {"epr-12093.b4"}, 0xC0000, 0x10000, false}};

// A plane made by one file. The empty upper name tells load_common not to look for a second half.
constexpr tile_plane one(const char* name, uint32_t size)
{
    return {{name}, {}, size};
}
// The same for a file that goes by either of two names.
constexpr tile_plane one(const char* name, const char* second, uint32_t size)
{
    return {{name, second}, {}, size};
}
// A plane made by two files of 0x20000, the upper one placed directly after the lower.
constexpr tile_plane halves(const char* lower, const char* upper)
{
    return {{lower}, {upper}, 0x20000};
}

// Indexed by set id; shinobi4 (1) has its own procedure.
const system16b_rom_map* rom_map(system16b_set_id id)
{
    // The first entry belongs to id 2, so the entries must follow the order of the ids without a
    // gap.
    static const system16b_rom_map maps[] = {
        // aliensyn
        {aliensyn_programs, false,
         {one("epr-10702.b9", 0x10000), one("epr-10703.b10", 0x10000), one("epr-10704.b11", 0x10000)},
         "Missing one of the tile ROMs (epr-10702/03/04)", aliensyn_sprites, {"epr-10723.a7"}, false, aliensyn_sound,
         nullptr},
        // aurail
        {aurail_programs, false,
         {halves("mpr-13450.a14", "mpr-13465.b14"), halves("mpr-13451.a15", "mpr-13466.b15"),
          halves("mpr-13452.a16", "mpr-13467.b16")},
         "Missing one of the tile ROMs (mpr-13450/51/52/65/66/67)", aurail_sprites, {"epr-13448.a10"}, false,
         aurail_sound, nullptr},
        // riotcity
        {riotcity_programs, false,
         {halves("epr-14616.a14", "epr-14625.b14"), halves("epr-14617.a15", "epr-14626.b15"),
          halves("epr-14618.a16", "epr-14627.b16")},
         "Missing one of the tile ROMs (epr-14616/17/18/25/26/27)", riotcity_sprites, {"epr-14614.a10"}, true,
         riotcity_sound, nullptr},
        // goldnaxe2
        {goldnaxe2_programs, false,
         {one("epr-12385.a14", "epr-12385.ic19", 0x20000), one("epr-12386.a15", "epr-12386.ic20", 0x20000),
          one("epr-12387.a16", "epr-12387.ic21", 0x20000)},
         "Missing one of the tile ROMs (epr-12385/86/87)", goldnaxe2_sprites, {"epr-12390.a10", "epr-12390.ic8"},
         false, goldnaxe2_sound, "317-0112.c2"},
        // altbeast
        {altbeast_programs, false,
         {one("opr-11674.a14", 0x20000), one("opr-11675.a15", 0x20000), one("opr-11676.a16", 0x20000)},
         "Missing one of the tile ROMs (opr-11674/75/76)", altbeast_sprites, {"epr-11671.a10"}, false,
         altbeast_sound, "317-0078.c2"},
        // ddux1
        {ddux1_programs, false,
         {one("mpr-11917.a14", 0x10000), one("mpr-11918.a15", 0x10000), one("mpr-11919.a16", 0x10000)},
         "Missing one of the tile ROMs (mpr-11917/18/19)", ddux1_sprites, {"epr-11916.a10"}, false, {},
         "317-0095.c2"},
        // tturfu
        {tturfu_programs, false,
         {one("epr-12268.b9", "opr-12268.a14", 0x10000), one("epr-12269.b10", "opr-12269.a15", 0x10000),
          one("epr-12270.b11", "opr-12270.a16", 0x10000)},
         "Missing one of the tile ROMs (12268/69/70)", tturfu_sprites, {"epr-12271.a7"}, false, tturfu_sound,
         "317-0099.c2"},
        // bayroute1
        {bayroute1_programs, false,
         {one("opr-12462.a14", 0x10000), one("opr-12463.a15", 0x10000), one("opr-12464.a16", 0x10000)},
         "Missing one of the tile ROMs (opr-12462/63/64)", bayroute1_sprites, {"sound.a7"}, true, bayroute1_sound,
         nullptr},
        // eswatd
        {eswatd_programs, true,
         {one("mpr-12624.b11", 0x40000), one("mpr-12625.b12", 0x40000), one("mpr-12626.b13", 0x40000)},
         "Missing one of the tile ROMs (mpr-12624/25/26)", eswatd_sprites, {"epr-12617.a13"}, false, eswatd_sound,
         nullptr},
        // wb33d
        {wb33d_programs, true,
         {one("epr-12124.a14", 0x10000), one("epr-12125.a15", 0x10000), one("epr-12126.a16", 0x10000)},
         "Missing one of the tile ROMs (epr-12124/25/26)", wb33d_sprites, {"epr-12127.a10"}, false, {}, nullptr},
    };
    // Ids 0 and 1 have no map and yield null. load_system16b_roms deals with both before it
    // dereferences the result.
    return id >= 2 && id <= 11 ? &maps[id - 2] : nullptr;
}

// The first of the names that is found, whatever its size.
bool fetch(const std::string& path, const rom_name& name, std::vector<uint8_t>& bytes)
{
    if (find_system16b_rom_file(path, name.first, bytes))
        return true;
    // The second name is tried only when no file could be read under the first. A file of the
    // wrong size under the first name is not replaced by the second.
    return name.second && find_system16b_rom_file(path, name.second, bytes);
}

// On a wrong size the result is false, yet bytes holds the file that was read.
bool fetch_exact(const std::string& path, const rom_name& name, std::size_t size, std::vector<uint8_t>& bytes)
{
    return fetch(path, name, bytes) && bytes.size() == size;
}

// The lines for the files of one entry that the board did not get: why each one that is there, in the set or in a
// parent archive beside it, does not read (rom_fault's line), and the board's own missing text when one of them is
// not there at all or has a size the map does not take.
std::vector<std::string> entry_lines(const std::string& path, std::initializer_list<rom_name> failed,
                                     const std::string& missing)
{
    const std::vector<std::string> places = system16b_search_places(path);
    std::vector<std::string> lines;
    // Collected over all the files, so the missing text appears once even when both files of a
    // pair are absent.
    bool absent = false;
    for (const rom_name& file : failed) {
        // An empty result means that there is no read fault to report under this name, and then
        // the second name is asked. What is left without a fault counts as absent.
        std::string fault = rom_archive::rom_fault_in(places, file.first);
        if (fault.empty() && file.second)
            fault = rom_archive::rom_fault_in(places, file.second);
        if (fault.empty())
            absent = true;
        else
            lines.push_back(std::move(fault));
    }
    if (absent)
        lines.push_back(missing);
    return lines;
}

// Files the board cannot run without: each line joins the others in error_text.
void fail(system16b_rom_set& set, const std::string& path, std::initializer_list<rom_name> failed,
          const std::string& missing)
{
    for (const std::string& line : entry_lines(path, failed, missing))
        rom_archive::add_line(set.error_text, line);
}

// Files the board runs without: each line goes to left_out.
void leave_out(system16b_rom_set& set, const std::string& path, std::initializer_list<rom_name> failed,
               const std::string& missing)
{
    for (std::string& line : entry_lines(path, failed, missing))
        set.left_out.push_back(std::move(line));
}

// Weaves two byte lanes into words: an even byte 0x12 and an odd byte 0x34 become 0x12, 0x34.
// Nothing is checked here: both files must hold from + count bytes and the destination must have
// room for twice the count.
void interleave(const std::vector<uint8_t>& even, const std::vector<uint8_t>& odd, std::size_t count,
                std::size_t from, uint8_t* destination)
{
    for (std::size_t k = 0; k < count; ++k) {
        destination[2 * k] = even[from + k];
        destination[2 * k + 1] = odd[from + k];
    }
}

// Clears what an earlier load left, messages included. Program space that no file covers then
// reads as 0xFF.
void reset_record(system16b_rom_set& set, system16b_set_id id)
{
    set = system16b_rom_set{};
    set.set_id = id;
    std::fill(set.program_rom.begin(), set.program_rom.end(), uint8_t{0xFF});
}

// Every step runs, so that every file the set lacks is named; a set with a line in error_text is not run.
void load_common(const std::string& path, const system16b_rom_map& map, system16b_rom_set& set)
{
    // Shared by all the steps below; each fetch overwrites what the one before it left, so a file
    // must be copied out before the next is read.
    std::vector<uint8_t> even, odd;
    for (const program_pair& pair : map.programs) {
        // Both files are read before either result is tested. Joining the calls with && would skip
        // the odd file after a failed even one, and its fault would go unnamed.
        const bool even_read = fetch_exact(path, pair.even, pair.size, even);
        const bool odd_read = fetch_exact(path, pair.odd, pair.size, odd);
        if (!even_read || !odd_read) {
            const std::string missing = std::string(map.decrypted ? "missing decrypted program pair "
                                                                  : "missing program pair ") +
                                        pair.even.first + " + " + pair.odd.first;
            // Only the file that failed is looked into, while the missing text names the whole
            // pair.
            if (!even_read && !odd_read)
                fail(set, path, {pair.even, pair.odd}, missing);
            else
                fail(set, path, {even_read ? pair.odd : pair.even}, missing);
            continue;
        }
        interleave(even, odd, pair.size, 0, set.program_rom.data() + pair.offset);
    }
    for (std::size_t plane = 0; plane < 3; ++plane) {
        const tile_plane& tiles = map.tiles[plane];
        std::vector<uint8_t>& out = set.tile_planes[plane];
        // Zero fills what the files do not reach, for instance everything after the first 0x10000
        // bytes in aliensyn's planes.
        std::fill(out.begin(), out.end(), uint8_t{0});
        const bool lower = fetch_exact(path, tiles.lower, tiles.size, even);
        // A plane without an upper file counts as having it, so that the test below needs no
        // special case.
        const bool upper = !tiles.upper.first || fetch_exact(path, tiles.upper, tiles.size, odd);
        // The set's message, then the file it did not get.
        if (!lower)
            fail(set, path, {tiles.lower}, std::string(map.tile_message) + ": " + tiles.lower.first);
        if (!upper)
            fail(set, path, {tiles.upper}, std::string(map.tile_message) + ": " + tiles.upper.first);
        // A plane is filled from all its files or not at all, so half a plane is never shown.
        if (!lower || !upper)
            continue;
        std::copy(even.begin(), even.end(), out.begin());
        if (tiles.upper.first)
            std::copy(odd.begin(), odd.end(), out.begin() + 0x20000);
    }
    for (const sprite_pair& pair : map.sprites) {
        const bool even_read = fetch(path, pair.even, even) && even.size() == pair.size;
        const bool odd_read = fetch(path, pair.odd, odd) && odd.size() == pair.size;
        if (!even_read || !odd_read) {
            const std::string missing = std::string("missing sprite pair ") + pair.even.first + " + " + pair.odd.first;
            if (!even_read && !odd_read)
                leave_out(set, path, {pair.even, pair.odd}, missing);
            else
                leave_out(set, path, {even_read ? pair.odd : pair.even}, missing);
            continue;
        }
        // Each half of a split file is woven on its own: the second riotcity pair goes to 0x40000
        // with its first 0x20000 bytes and to 0x140000 with the rest.
        if (pair.split) {
            interleave(even, odd, 0x20000, 0, set.sprite_rom.data() + pair.offset);
            interleave(even, odd, 0x20000, 0x20000, set.sprite_rom.data() + pair.offset + 0x100000);
        } else {
            interleave(even, odd, pair.size, 0, set.sprite_rom.data() + pair.offset);
        }
    }
    // The size test accepts a longer file only for the sets whose map allows it, riotcity and
    // bayroute1.
    if (fetch(path, map.sound_program, even) &&
        (even.size() == sound_program_size || (map.sound_program_at_least && even.size() > sound_program_size))) {
        std::copy_n(even.begin(), sound_program_size, set.sound_program.begin());
    } else {
        // machine::initialize takes a program of nothing but 0xFF as the sign that there is no
        // sound and leaves the Z80 stopped. Another filling here would make it run an empty
        // program.
        std::fill(set.sound_program.begin(), set.sound_program.end(), uint8_t{0xFF});
        leave_out(set, path, {map.sound_program}, std::string("missing sound program ") + map.sound_program.first);
    }
    // The sets without sound data keep this zeroed region, as do the spaces between files.
    std::fill(set.sound_data.begin(), set.sound_data.end(), uint8_t{0});
    for (const sound_data_rom& rom : map.sound_data) {
        if (fetch_exact(path, rom.file, rom.size, even))
            std::copy(even.begin(), even.end(), set.sound_data.begin() + rom.offset);
        else
            leave_out(set, path, {rom.file}, std::string("missing sound data ROM ") + rom.file.first);
    }
    if (map.mcu) {
        // Unlike sound or sprites, a missing MCU program is an error: a set that names one is not
        // run without it.
        if (fetch_exact(path, {map.mcu}, system16b::mcu_program_size, even))
            set.mcu_program = even;
        else
            fail(set, path, {{map.mcu}}, std::string("missing i8751 MCU program ") + map.mcu);
    }
}

// Copies the file's first bytes over a region first filled with fill.
void place_any_size(const std::vector<uint8_t>& file, uint8_t* region, std::size_t limit, uint8_t fill)
{
    // A short file leaves the filling behind it and a long one is cut at the limit, so a file of
    // any size is accepted.
    std::fill_n(region, limit, fill);
    std::copy_n(file.begin(), std::min(file.size(), limit), region);
}

// Loads the one set whose program comes in either of two forms and whose tile and sound files may
// have any size. As in load_common, later steps still run after a failure so that all the messages
// are gathered.
void load_shinobi4(const std::string& path, system16b_rom_set& set)
{
    std::vector<uint8_t> even, odd;
    // The single image already has its bytes in order and is copied as it is. If it is absent or
    // not 0x40000 bytes long, the two halves are tried and woven together.
    if (find_system16b_rom_file(path, "shinobi_main.bin", even) && even.size() == 0x40000) {
        std::copy(even.begin(), even.end(), set.program_rom.begin());
    } else if (find_system16b_rom_file(path, "epr-11360.a7", even) &&
               find_system16b_rom_file(path, "epr-11359.a5", odd) && even.size() == 0x20000 &&
               odd.size() == 0x20000) {
        interleave(even, odd, 0x20000, 0, set.program_rom.data());
    } else {
        // Either form will do: a file of either that is there but does not read is named, else the missing text.
        const std::vector<std::string> places = system16b_search_places(path);
        std::string fault;
        // Only the first fault found is kept, because one line is enough to explain why neither
        // form could be used.
        for (const char* name : {"shinobi_main.bin", "epr-11360.a7", "epr-11359.a5"})
            if (fault.empty())
                fault = rom_archive::rom_fault_in(places, name);
        rom_archive::add_line(set.error_text,
                              fault.empty()
                                  ? "missing program image: need shinobi_main.bin or the epr-11360.a7 + epr-11359.a5 pair"
                                  : fault);
    }
    const char* tile_names[] = {"mpr-11363.a14", "mpr-11364.a15", "mpr-11365.a16"};
    for (std::size_t plane = 0; plane < 3; ++plane) {
        if (find_system16b_rom_file(path, tile_names[plane], even))
            place_any_size(even, set.tile_planes[plane].data(), tile_plane_size, 0xFF);
        else
            fail(set, path, {{tile_names[plane]}},
                 std::string("Missing one of the tile ROMs (mpr-11363/64/65): ") + tile_names[plane]);
    }
    // One sprite file and the byte lane it fills. An even start takes the first byte of each word,
    // an odd start the second.
    struct lane {
        const char* name;
        std::size_t start;  // first byte of sprite_rom it fills, every second byte from there
    };
    for (const lane& l : {lane{"mpr-11368.b5", 0x00000}, lane{"mpr-11366.b1", 0x00001}, lane{"mpr-11369.b6", 0x40000},
                          lane{"mpr-11367.b2", 0x40001}}) {
        // A shorter file would be read past its end below. Of a longer one only the first 0x40000
        // bytes are used.
        if (!find_system16b_rom_file(path, l.name, even) || even.size() < 0x40000) {
            leave_out(set, path, {{l.name}}, std::string("missing sprite ROM ") + l.name);
            continue;
        }
        // Byte k lands at start + 2k: byte 3 of mpr-11366.b1, which starts at 1, goes to 0x00007.
        for (std::size_t k = 0; k < 0x40000; ++k)
            set.sprite_rom[l.start + 2 * k] = even[k];
    }
    // Without its sound program the board runs no sound CPU, as for every other set.
    if (find_system16b_rom_file(path, "epr-11361.a10", even)) {
        place_any_size(even, set.sound_program.data(), sound_program_size, 0xFF);
    } else {
        // The same 0xFF sign for "no sound" that load_common leaves.
        std::fill(set.sound_program.begin(), set.sound_program.end(), uint8_t{0xFF});
        leave_out(set, path, {{"epr-11361.a10"}}, "missing sound program epr-11361.a10");
    }
    if (find_system16b_rom_file(path, "mpr-11362.a11", even))
        place_any_size(even, set.sound_data.data(), 0x20000, 0xFF);
    else
        leave_out(set, path, {{"mpr-11362.a11"}}, "missing sound data ROM mpr-11362.a11");
    // The file covers only the lower 0x20000 bytes. The copy repeats them above, so offset 0x20000
    // + n holds the same byte as n.
    std::copy_n(set.sound_data.begin(), 0x20000, set.sound_data.begin() + 0x20000);
}

// False for an empty region as well as for one of zeros only.
bool any_nonzero(const std::vector<uint8_t>& region)
{
    return std::any_of(region.begin(), region.end(), [](uint8_t b) { return b != 0; });
}

}  // namespace

// Failure is reported through error_text, not by an exception or a null result, so a caller must
// test that text before using the regions.
system16b_rom_set load_system16b_roms(const std::string& path)
{
    system16b_rom_set set;
    const system16b_set_id id = identify_system16b_set(path);
    if (id == 0) {
        set.error_text = "No Shinobi program image or graphics ROMs found in: " + path;
        return set;
    }
    reset_record(set, id);
    // Id 0 has been turned away, so the ids that reach the second branch are 2 to 11, for which
    // rom_map has an entry.
    if (id == 1)
        load_shinobi4(path, set);
    else
        load_common(path, *rom_map(id), set);
    return set;
}

// A second check beside error_text: a tile plane of zeros only makes the set unusable even if its
// files were found with the right sizes.
bool system16b_rom_set_usable(const system16b_rom_set& set)
{
    return any_nonzero(set.program_rom) && any_nonzero(set.tile_planes[0]) && any_nonzero(set.tile_planes[1]) &&
           any_nonzero(set.tile_planes[2]);
}
