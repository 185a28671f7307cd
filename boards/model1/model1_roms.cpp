/*
 * Builds the ROM regions of one Model 1 set from a folder or archive. Constant tables of rows say
 * which file goes to which region and how its bytes are spread. load_model1_roms identifies the
 * set, creates the regions with their fill and runs its table; each row goes through load_file,
 * which searches the locations in order and checks size and CRC. Some rows are read straight into
 * the region, the others through a shared buffer that is checked with fits and spread by
 * place_bytes. Failures are collected as lines of text and do not stop the load.
 */
#include "boards/model1/model1_roms.h"

#include "platform/memory.h"
#include "romset/rom_archive.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t mib = 0x100000;

// How a file's bytes are laid into its region; fits and place_bytes each have a case for every
// value, so a new one needs both. The whole mode replaces the region and ignores the offsets, the
// others write inside a region that already has its size.
enum class place : uint8_t { at, interleaved, words, swapped, whole, copies };

// One line of a set table: where one file (or the first present of two alternatives) goes.
struct row {
    // The builders below fill these members by position, so inserting or reordering one changes
    // what their values mean.
    uint8_t region = 0;
    place how = place::at;
    // Only the copies mode reads beyond the first entry, and only up to offset_count, so unused
    // entries may hold 0.
    std::array<uint32_t, 3> offsets{};
    uint8_t offset_count = 1;
    // Distance in the region between two neighbouring bytes of the file; only the interleaved mode
    // uses it.
    uint8_t stride = 1;
    std::array<model1_rom_record, 2> records{};
    uint8_t record_count = 1;
    // Decides whether an absent file is reported. A file that is found with the wrong size or CRC
    // is reported even when this is false.
    bool required = true;
};

constexpr row at(uint8_t region, model1_rom_record file, uint32_t offset)
{
    return row{region, place::at, {offset, 0, 0}, 1, 1, {file, {}}, 1, true};
}
constexpr row words(uint8_t region, model1_rom_record file, uint32_t offset)
{
    return row{region, place::words, {offset, 0, 0}, 1, 1, {file, {}}, 1, true};
}
constexpr row interleaved(uint8_t region, model1_rom_record file, uint32_t offset, uint8_t stride)
{
    return row{region, place::interleaved, {offset, 0, 0}, 1, stride, {file, {}}, 1, true};
}
// The region is fixed at 1, the only one whose table rows need the two bytes of each word
// exchanged.
constexpr row swapped(model1_rom_record file, uint32_t offset)
{
    return row{1, place::swapped, {offset, 0, 0}, 1, 1, {file, {}}, 1, true};
}
constexpr row whole(uint8_t region, model1_rom_record file, bool required = true)
{
    return row{region, place::whole, {}, 1, 1, {file, {}}, 1, required};
}
// Region 0 only; count must not exceed the three offsets a row can hold.
constexpr row copies(model1_rom_record file, std::array<uint32_t, 3> offsets, uint8_t count)
{
    return row{0, place::copies, offsets, count, 1, {file, {}}, 1, true};
}
// Adds a second file name to a finished row, keeping its region, mode and offsets. The first
// record is tried first, so the argument order is the order of preference.
constexpr row either(row first, model1_rom_record second, bool required)
{
    first.records[1] = second;
    first.record_count = 2;
    first.required = required;
    return first;
}

// The table patterns: banked program data, polygon data, TGP data and the program pair.
constexpr row banked(uint32_t k, model1_rom_record file)
{
    // Two files share each MiB, the even k on even bytes and the odd k on odd bytes. For k = 5 the
    // offset is 0x1000000 + 2 * 0x100000 + 1 = 0x1200001, and 0x80000 bytes at stride 2 end at
    // 0x12FFFFF.
    return interleaved(0, file, 0x1000000 + (k >> 1) * 0x100000 + (k & 1), 2);
}
constexpr row polygon(uint32_t k, model1_rom_record file)
{
    // A pair fills 4 MiB, each file giving two of every four bytes. For k = 3 the offset is 1 *
    // 0x400000 + 2 = 0x400002.
    return words(6, file, (k >> 1) * 0x400000 + (k & 1) * 2);
}
constexpr row tgp_data(uint32_t k, model1_rom_record file)
{
    // Four files with k from 0 to 3 each give one byte of every four; at 0x80000 bytes each they
    // fill the 2 MiB of region 7 exactly.
    return interleaved(7, file, k, 4);
}
// With program_15 this fills 0x200000 to 0x2FFFFF: this file takes the even bytes, the other the
// odd ones.
constexpr row program_14(model1_rom_record file) { return interleaved(0, file, 0x200000, 2); }
constexpr row program_15(model1_rom_record file) { return interleaved(0, file, 0x200001, 2); }

// Concatenates row arrays at compile time; the result's length is the sum of the parts' lengths,
// so no count has to be kept by hand.
template <std::size_t... sizes>
constexpr auto join(const std::array<row, sizes>&... parts)
{
    std::array<row, (sizes + ...)> out{};
    // The comma fold runs left to right, so each part is copied at the current position before
    // that position moves past it.
    std::size_t at = 0;
    ((std::copy(parts.begin(), parts.end(), out.begin() + static_cast<std::ptrdiff_t>(at)), at += parts.size()), ...);
    return out;
}

// The two I/O board programs have the same size but different CRCs. Each table that uses them
// names its preferred one first and accepts the other in its place.
constexpr model1_rom_record io_b{"epr-14869b.25", 0x10000, 0x2d093304};
constexpr model1_rom_record io_plain{"epr-14869.25", 0x10000, 0x6187cd7a};
constexpr model1_rom_record tgp_program_5711{"315-5711.bin", 0x2000, 0xc5ddb8fc};

// Region 8 rows shared by sets 2, 3 and 4. Three pairs of 0x20000 byte files fill 0x40000 bytes
// each, and the last file ends at 0xDFFFF, the end of the region.
constexpr auto function_tables = std::to_array<row>({
    words(8, {"opr14742.bin", 0x20000, 0x446a1085}, 0),
    words(8, {"opr14743.bin", 0x20000, 0xe8953554}, 2),
    words(8, {"opr-14744.58", 0x20000, 0x730ea9e0}, 0x40000),
    words(8, {"opr-14745.59", 0x20000, 0x4c934d96}, 0x40002),
    words(8, {"opr-14746.62", 0x20000, 0x2a266cbd}, 0x80000),
    words(8, {"opr-14747.63", 0x20000, 0xa4ad5e19}, 0x80002),
    at(8, {"opr14748.bin", 0x20000, 0x4a532cb8}, 0xC0000),
});

// Set 1. The last polygon row lists one content under two names, with the same size and CRC. The
// files for regions 10, 11 and 12 are optional here, so their absence leaves those regions empty
// without a message.
constexpr auto vformula_table = std::to_array<row>({
    program_14({"epr-15638.14", 0x80000, 0xb9db21a2}),
    program_15({"epr-15639.15", 0x80000, 0x4c3796f5}),
    at(0, {"epr-15623.4", 0x20000, 0x155fa5be}, 0xFC0000),
    at(0, {"epr-15622.5", 0x20000, 0x18007f6f}, 0xFE0000),
    banked(0, {"epr-15641.6", 0x80000, 0xbf01e4d5}),
    banked(1, {"epr-15640.7", 0x80000, 0x3e6d83dc}),
    banked(2, {"mpr-14884.8", 0x80000, 0x6cf9c026}),
    banked(3, {"mpr-14885.9", 0x80000, 0xf65c9262}),
    banked(4, {"mpr-14886.10", 0x80000, 0x92868734}),
    banked(5, {"mpr-14887.11", 0x80000, 0x10c7c636}),
    banked(6, {"mpr-14888.12", 0x80000, 0x04bfdc5b}),
    banked(7, {"mpr-14889.13", 0x80000, 0xc49f0486}),
    swapped({"epr-14870a.7", 0x20000, 0x919d9b75}, 0),
    at(2, {"mpr-14873.32", 0x200000, 0xb1965190}, 0),
    at(3, {"mpr-14876.4", 0x200000, 0xba6b2327}, 0),
    polygon(0, {"mpr-14890.26", 0x200000, 0xdcbe006b}),
    polygon(1, {"mpr-14891.27", 0x200000, 0x25832b38}),
    polygon(2, {"mpr-14892.28", 0x200000, 0x5136f3ba}),
    polygon(3, {"mpr-14893.29", 0x200000, 0x1c531ada}),
    polygon(4, {"mpr-14894.30", 0x200000, 0x830a71bc}),
    polygon(5, {"mpr-14895.31", 0x200000, 0xaf027ac5}),
    polygon(6, {"mpr-14896.32", 0x200000, 0x382091dc}),
    either(polygon(7, {"mpr-14897.33", 0x200000, 0x74873195}), {"mpr-14879.33", 0x200000, 0x74873195}, true),
    tgp_data(0, {"mpr-14898.39", 0x80000, 0x61da2bb6}),
    tgp_data(1, {"mpr-14899.40", 0x80000, 0x2cd58bee}),
    tgp_data(2, {"mpr-14900.41", 0x80000, 0xaa7c017d}),
    tgp_data(3, {"mpr-14901.42", 0x80000, 0x175b7a9a}),
    words(8, {"opr14742.bin", 0x20000, 0x446a1085}, 0),
    words(8, {"opr14743.bin", 0x20000, 0xe8953554}, 2),
    at(8, {"opr14744.bin", 0x20000, 0x730ea9e0}, 0x40000),
    at(8, {"opr14745.bin", 0x20000, 0x4c934d96}, 0x60000),
    at(8, {"opr14746.bin", 0x20000, 0x2a266cbd}, 0x80000),
    at(8, {"opr14747.bin", 0x20000, 0xa4ad5e19}, 0xA0000),
    at(8, {"opr14748.bin", 0x20000, 0x4a532cb8}, 0xC0000),
    whole(9, {"epr-15624.17", 0x20000, 0x9b3ba315}),
    either(whole(10, io_plain), io_b, false),
    whole(11, {"vr_defaults.nv", 0x100, 0x5ccdc835}, false),
    whole(12, {"vr-tgp.bin", 0x2000, 0x3de33c7f}, false),
});

// Set 2. It has no row for region 7, which therefore keeps its zero fill. Its two region 1 files
// cover the first 0x40000 bytes of 0xC0000.
constexpr auto vf_table = join(
    std::to_array<row>({
        program_14({"epr-16082.14", 0x80000, 0xb23f22ee}),
        program_15({"epr-16083.15", 0x80000, 0xd12c77f8}),
        at(0, {"epr-16080.4", 0x20000, 0x3662e1a5}, 0xFC0000),
        at(0, {"epr-16081.5", 0x20000, 0x6dec06ce}, 0xFE0000),
        banked(0, {"mpr-16084.6", 0x80000, 0x483f453b}),
        banked(1, {"mpr-16085.7", 0x80000, 0x5fa01277}),
        banked(2, {"mpr-16086.8", 0x80000, 0xdeac47a1}),
        banked(3, {"mpr-16087.9", 0x80000, 0x7a64daac}),
        banked(4, {"mpr-16088.10", 0x80000, 0xfcda2d1e}),
        banked(5, {"mpr-16089.11", 0x80000, 0x39befbe0}),
        banked(6, {"mpr-16090.12", 0x80000, 0x90c76831}),
        banked(7, {"mpr-16091.13", 0x80000, 0x53115448}),
        swapped({"epr-16120.7", 0x20000, 0x2bff8378}, 0),
        swapped({"epr-16121.8", 0x20000, 0xff6723f9}, 0x20000),
        at(2, {"mpr-16122.32", 0x200000, 0x568bc64e}, 0),
        at(2, {"mpr-16123.33", 0x200000, 0x15d78844}, 0x200000),
        at(3, {"mpr-16124.4", 0x200000, 0x45520ba1}, 0),
        at(3, {"mpr-16125.5", 0x200000, 0x9b4998b6}, 0x200000),
        polygon(0, {"mpr-16096.26", 0x200000, 0xa92b0bf3}),
        polygon(1, {"mpr-16097.27", 0x200000, 0x0232955a}),
        polygon(2, {"mpr-16098.28", 0x200000, 0xcf2e1b84}),
        polygon(3, {"mpr-16099.29", 0x200000, 0x20e46854}),
        polygon(4, {"mpr-16100.30", 0x200000, 0xe13e983d}),
        polygon(5, {"mpr-16101.31", 0x200000, 0x0dbed94d}),
        polygon(6, {"mpr-16102.32", 0x200000, 0x4cb41fb6}),
        polygon(7, {"mpr-16103.33", 0x200000, 0x526d1c76}),
    }),
    function_tables,
    std::to_array<row>({
        whole(12, {"315-5724.bin", 0x2000, 0x4b4f330e}),
        either(whole(10, io_b), io_plain, true),
    }));

// Set 3. One 0x80000 byte program file appears at three places, the last ending at 0xFFFFFF. There
// are no banked rows, so region 0 keeps its 0xFF fill from 0x1000000 up. The two region 5 files
// cover the lower 4 MiB of its 8.
constexpr auto swa_table = join(
    std::to_array<row>({
        program_14({"epr-16669.14", 0x80000, 0x52e5e7e4}),
        program_15({"epr-16670.15", 0x80000, 0x1e7ecabd}),
        copies({"epr-16668.5", 0x80000, 0x9e112425}, {0x000000, 0x080000, 0xF80000}, 3),
        swapped({"epr-16470.7", 0x20000, 0x7da18cf7}, 0),
        at(2, {"mpr-16486.32", 0x200000, 0x7df50533}, 0),
        at(2, {"mpr-16487.33", 0x200000, 0x31b28dfa}, 0x200000),
        at(3, {"mpr-16484.4", 0x200000, 0x9d4c334d}, 0),
        at(3, {"mpr-16485.5", 0x200000, 0x95aadcad}, 0x200000),
        whole(4, {"epr-16471.2", 0x20000, 0xf4ee84a4}),
        at(5, {"mpr-16514.57", 0x200000, 0x3175b0be}, 0),
        at(5, {"mpr-16515.58", 0x200000, 0x3114d748}, 0x200000),
        polygon(0, {"mpr-16476.26", 0x200000, 0xd48609ae}),
        polygon(1, {"mpr-16477.27", 0x200000, 0xb979b082}),
        polygon(2, {"mpr-16478.28", 0x200000, 0x80c780f7}),
        polygon(3, {"mpr-16479.29", 0x200000, 0xe43183b3}),
        polygon(4, {"mpr-16480.30", 0x200000, 0x3185547a}),
        polygon(5, {"mpr-16481.31", 0x200000, 0xce8d76fe}),
        tgp_data(0, {"mpr-16472.39", 0x80000, 0x5a0d7553}),
        tgp_data(1, {"mpr-16473.40", 0x80000, 0x876c5399}),
        tgp_data(2, {"mpr-16474.41", 0x80000, 0x5864a26f}),
        tgp_data(3, {"mpr-16475.42", 0x80000, 0xb9266be9}),
    }),
    function_tables,
    std::to_array<row>({
        whole(12, tgp_program_5711),
        either(whole(10, io_b), io_plain, true),
    }));

// Set 4. The copies rows use two offsets, so their third value is never read. Six banked files
// fill 0x1000000 to 0x12FFFFF, and region 10 stays empty because no row names it.
constexpr auto wingwar_table = join(
    std::to_array<row>({
        program_14({"epr-16729.14", 0x80000, 0x7edec2cc}),
        program_15({"epr-16730.15", 0x80000, 0xbab24dee}),
        copies({"epr-16953.4", 0x20000, 0xc821a920}, {0x000000, 0xFC0000, 0}, 2),
        copies({"epr-16952.5", 0x20000, 0x03a3ecc5}, {0x020000, 0xFE0000, 0}, 2),
        banked(0, {"mpr-16738.6", 0x80000, 0x51518ffa}),
        banked(1, {"mpr-16737.7", 0x80000, 0x37b1379c}),
        banked(2, {"mpr-16736.8", 0x80000, 0x10b6a025}),
        banked(3, {"mpr-16735.9", 0x80000, 0xc82fd198}),
        banked(4, {"mpr-16734.10", 0x80000, 0xf76371c1}),
        banked(5, {"mpr-16733.11", 0x80000, 0xe105847b}),
        swapped({"epr-17126.7", 0x20000, 0x50178e40}, 0),
        swapped({"epr-16752.8", 0x20000, 0x6541c48f}, 0x20000),
        at(2, {"mpr-16753.32", 0x200000, 0x324a8333}, 0),
        at(2, {"mpr-16754.33", 0x200000, 0x144f3cf5}, 0x200000),
        at(3, {"mpr-16755.4", 0x200000, 0x4baaf878}, 0),
        at(3, {"mpr-16756.5", 0x200000, 0xd9c40672}, 0x200000),
        polygon(0, {"mpr-16743.26", 0x200000, 0xa710d33c}),
        polygon(1, {"mpr-16744.27", 0x200000, 0xde796e1f}),
        polygon(2, {"mpr-16745.28", 0x200000, 0x905b689c}),
        polygon(3, {"mpr-16746.29", 0x200000, 0x163b312e}),
        polygon(4, {"mpr-16747.30", 0x200000, 0x7353bb12}),
        polygon(5, {"mpr-16748.31", 0x200000, 0x8ce98d3a}),
        polygon(6, {"mpr-16749.32", 0x200000, 0x0e36dc1a}),
        polygon(7, {"mpr-16750.33", 0x200000, 0xe4f0b98d}),
        tgp_data(0, {"mpr-16741.39", 0x80000, 0x84b2ffd8}),
        tgp_data(1, {"mpr-16742.40", 0x80000, 0xe9cc12bb}),
        tgp_data(2, {"mpr-16739.41", 0x80000, 0x6c73e98f}),
        tgp_data(3, {"mpr-16740.42", 0x80000, 0x44b31007}),
    }),
    function_tables,
    std::to_array<row>({whole(12, tgp_program_5711)}));

// The kind numbers must agree with the titles in model1_set_title and the checks in
// load_model1_roms. An unknown kind gives an empty span, so the loading loop would place nothing.
std::span<const row> set_table(model1_set_kind kind)
{
    switch (kind) {
    case 1: return vformula_table;
    case 2: return vf_table;
    case 3: return swa_table;
    case 4: return wingwar_table;
    default: return {};
    }
}

std::string hex(uint64_t value)
{
    // 64 bits need at most 16 digits and the terminator. There is no prefix and no padding, so a
    // CRC of 0x04bfdc5b prints as 4bfdc5b.
    char text[24];
    std::snprintf(text, sizeof text, "%" PRIx64, value);
    return text;
}

// Where one location holds the file (ASCII case ignored, only a stored path's last component
// counts), with the size the zip records or the file's status gives.
std::optional<rom_archive::located_file> locate(const std::string& location, const std::string& wanted)
{
    return rom_archive::locate_ignoring_case(location, wanted);
}

bool read_located(const std::string& location, const rom_archive::located_file& found, std::span<uint8_t> out)
{
    return rom_archive::read_located_into(location, found, out);
}

// Where a read puts the file, asked with the file's size once it matched the record's.
using destination = std::function<std::span<uint8_t>(std::size_t)>;

// load_rom_file's search and checks with the bytes read into the destination; after a failure the
// destination holds whatever arrived.
bool load_file(const std::vector<std::string>& locations, const model1_rom_record& record, const destination& to,
               std::string& messages, bool required)
{
    const std::string wanted = rom_archive::lower_ascii(record.name);
    std::optional<rom_archive::located_file> found;
    std::span<uint8_t> bytes;
    // The first location that has the name at the right size and can be read wins. Only a read
    // failure moves the search on to the next location.
    for (const std::string& location : locations) {
        found = locate(location, wanted);
        if (!found)
            continue;
        // A wrong size ends the search with found still set, so the size message below can give
        // both numbers. The destination has not been asked for yet and stays untouched.
        if (found->size != record.size)
            break;
        // May be called again for a later location after a failed read, so a destination must give
        // the same room each time.
        bytes = to(static_cast<std::size_t>(record.size));
        if (read_located(location, *found, bytes))
            break;
        found.reset();  // a read or close error: not here
    }
    if (!found) {
        // Something of the name that does not read (a damaged member, a folder, a file this user may not open) is
        // said to be so.
        if (!required)
            return false;
        const std::string line = rom_archive::rom_fault_in(locations, record.name);
        messages += (line.empty() ? std::string("Missing ROM: ") + record.name : line) + "\n";
        return false;
    }
    if (found->size != record.size) {
        messages += std::string("Wrong size for ") + record.name + ": expected 0x" + hex(record.size) + ", got 0x" +
                    hex(found->size) + "\n";
        return false;
    }
    // A zip member's bytes were checked against the CRC its directory records while they were read.
    const uint32_t crc = found->member ? found->member->crc : rom_archive::crc_of_bytes(bytes);
    // A mismatch leaves the rejected bytes in the destination; every caller has to clear or refill
    // it.
    if (crc != record.crc) {
        messages += std::string("Wrong CRC for ") + record.name + ": expected " + hex(record.crc) + ", got " +
                    hex(crc) + "\n";
        return false;
    }
    return true;
}

bool load_alternatives(const std::vector<std::string>& locations, const model1_rom_record* records, std::size_t count,
                       const destination& to, std::string& messages, bool required)
{
    // The choice is made by name alone: the first record present in any location is the one
    // loaded. If it then proves damaged or has the wrong CRC, the next record is not tried.
    for (std::size_t i = 0; i < count; ++i) {
        const std::string wanted = rom_archive::lower_ascii(records[i].name);
        for (const std::string& location : locations)
            if (locate(location, wanted))
                return load_file(locations, records[i], to, messages, true);
    }
    // Reached when no listed name was found. The first fault text that any of the names yields is
    // reported, otherwise the first record is named as missing.
    if (required && count > 0) {
        std::string line;
        for (std::size_t i = 0; i < count && line.empty(); ++i)
            line = rom_archive::rom_fault_in(locations, records[i].name);
        messages += (line.empty() ? std::string("Missing ROM: ") + records[0].name : line) + "\n";
    }
    return false;
}

destination into(std::vector<uint8_t>& bytes)
{
    // Captures the vector by reference, so it must outlive the returned function. Resizing keeps
    // the capacity, which lets one buffer serve many rows without a new allocation each time.
    return [&bytes](std::size_t size) {
        bytes.resize(size);
        return std::span<uint8_t>(bytes);
    };
}

bool load_row_file(const std::vector<std::string>& locations, const row& r, const destination& to,
                   std::string& messages)
{
    return r.record_count > 1 ? load_alternatives(locations, r.records.data(), r.record_count, to, messages, r.required)
                              : load_file(locations, r.records[0], to, messages, r.required);
}

// Tells whether every byte place_bytes would write lies inside the region; place_bytes itself
// checks nothing. The offset is compared first because the unsigned subtraction after it would
// wrap if the offset were larger.
bool fits(const row& r, std::size_t size, std::size_t region_size)
{
    const std::size_t o = r.offsets[0];
    switch (r.how) {
    case place::at:
    case place::swapped:
        return o <= region_size && size <= region_size - o;
    case place::interleaved:
        // The last byte lands at o + (size - 1) * stride. For offset 0x200001, size 0x80000 and
        // stride 2 that is 0x2FFFFF. An empty file is let through first, since size - 1 would
        // wrap.
        return o < region_size && (size == 0 || (size - 1) * r.stride <= region_size - o - 1);
    case place::words:
        // The last pair starts (size / 2) * 4 - 4 after the offset and needs two bytes. The eighth
        // polygon file, 0x200000 bytes at 0xC00002, starts its last pair at 0xFFFFFE and so just
        // fits the 16 MiB region.
        return size % 2 == 0 && size != 0 && o + 1 < region_size && (size / 2) * 4 - 4 <= region_size - o - 2;
    case place::copies:
        for (std::size_t i = 0; i < r.offset_count; ++i)
            if (r.offsets[i] > region_size || size > region_size - r.offsets[i])
                return false;
        return true;
    case place::whole:
        return true;
    }
    return false;
}

void place_bytes(const row& r, const std::vector<uint8_t>& bytes, std::vector<uint8_t>& region)
{
    const std::size_t o = r.offsets[0];
    switch (r.how) {
    case place::at:
        std::copy(bytes.begin(), bytes.end(), region.begin() + static_cast<std::ptrdiff_t>(o));
        break;
    case place::interleaved:
        for (std::size_t j = 0; j < bytes.size(); ++j)
            region[o + r.stride * j] = bytes[j];
        break;
    case place::words:
        // Two file bytes are written and two region bytes skipped, which leaves room for the
        // partner file placed 2 bytes further on.
        for (std::size_t j = 0; j < bytes.size() / 2; ++j) {
            region[o + 4 * j] = bytes[2 * j];
            region[o + 4 * j + 1] = bytes[2 * j + 1];
        }
        break;
    case place::swapped:
        // File bytes 12 34 become 34 12 in the region. Bytes go in pairs, so an odd last byte
        // would not be placed.
        for (std::size_t j = 0; j < bytes.size() / 2; ++j) {
            region[o + 2 * j] = bytes[2 * j + 1];
            region[o + 2 * j + 1] = bytes[2 * j];
        }
        break;
    case place::whole:
        region.assign(bytes.begin(), bytes.end());
        break;
    case place::copies:
        for (std::size_t i = 0; i < r.offset_count; ++i)
            std::copy(bytes.begin(), bytes.end(), region.begin() + static_cast<std::ptrdiff_t>(r.offsets[i]));
        break;
    }
}

// Loads the row's file into the reused buffer and places it; false when it did not load or fit.
bool load_row(const std::vector<std::string>& locations, const row& r, std::vector<uint8_t>& region,
              std::vector<uint8_t>& buffer, std::string& messages)
{
    // The region is written only after the file has passed its checks and fits, so a failure here
    // leaves it as it was.
    const bool loaded = load_row_file(locations, r, into(buffer), messages);
    if (!loaded) {
        buffer.clear();
        return false;
    }
    if (!fits(r, buffer.size(), region.size())) {
        messages += std::string("ROM region overflow for ") + r.records[0].name + "\n";
        return false;
    }
    place_bytes(r, buffer, region);
    return true;
}

// A row of a set table, whose region holds only its fill where the row goes (rows never overlap):
// a file placed whole or at offsets is read straight into the region, which gets its fill back
// when the file does not load.
bool load_table_row(const std::vector<std::string>& locations, const row& r, std::vector<uint8_t>& region,
                    uint8_t fill, std::vector<uint8_t>& buffer, std::string& messages)
{
    // Direct reading below relies on the record's size being the file's size, which load_file
    // ensures before it asks for a destination.
    const std::size_t size = static_cast<std::size_t>(r.records[0].size);
    // Reading in place needs the file's bytes to be contiguous in the region. A row with
    // alternatives qualifies only when placed whole, because the size used here is the first
    // record's. A row that does not fit takes the buffered path, which reports the overflow.
    const bool direct = r.how == place::whole ||
                        ((r.how == place::at || r.how == place::copies) && r.record_count == 1 &&
                         fits(r, size, region.size()));
    if (!direct)
        return load_row(locations, r, region, buffer, messages);
    const std::size_t o = r.offsets[0];
    const std::size_t old_size = region.size();
    // Set once a read was about to start. Until then the region still holds its fill and needs no
    // repair.
    bool touched = false;
    const destination to = [&](std::size_t got) {
        touched = true;
        if (r.how == place::whole) {
            region.resize(got);
            return std::span<uint8_t>(region);
        }
        return std::span<uint8_t>(region).subspan(o, got);
    };
    // After a failed read or CRC check the region may hold foreign bytes. A whole row gets its old
    // size back as well: region 9 returns to 0x20000 bytes of 0xFF, while a region that was empty
    // becomes empty again.
    if (!load_row_file(locations, r, to, messages)) {
        if (touched && r.how == place::whole)
            region.assign(old_size, fill);
        else if (touched)
            std::fill_n(region.begin() + static_cast<std::ptrdiff_t>(o), size, fill);
        return false;
    }
    // The file was read at the first offset and is duplicated from there to the others. The ranges
    // must not overlap, as the copy runs within one vector.
    for (std::size_t i = 1; r.how == place::copies && i < r.offset_count; ++i)
        std::copy_n(region.begin() + static_cast<std::ptrdiff_t>(o), size,
                    region.begin() + static_cast<std::ptrdiff_t>(r.offsets[i]));
    return true;
}

bool load_single(const std::vector<std::string>& locations, const row& r, std::vector<uint8_t>& region,
                 std::string& messages)
{
    // Reads into a local buffer, so the caller's region changes only on success. The row's region
    // number is not looked at on this path, which is why the public functions can pass 0.
    std::vector<uint8_t> buffer;
    return load_row(locations, r, region, buffer, messages);
}

// Bytes that no file covers keep this value, and load_table_row restores it after a failed direct
// read, so both uses must get it from here.
uint8_t region_fill(std::size_t region) { return region == 0 || region == 9 ? 0xFF : 0x00; }


}  // namespace

// Compares sizes only. load_model1_roms gives these eight regions their sizes before it reads a
// file, and failed rows keep them, so a missing required file shows in the message and not here.
// Regions 4, 5 and 10 to 12 are left out because not every set fills them.
bool model1_rom_images::is_complete() const
{
    static constexpr std::array<std::pair<std::size_t, std::size_t>, 8> sizes{{
        {0, 0x2000000}, {1, 0xC0000}, {2, 0x400000}, {3, 0x400000},
        {6, 0x1000000}, {7, 0x200000}, {8, 0xE0000}, {9, 0x20000},
    }};
    return std::all_of(sizes.begin(), sizes.end(),
                       [&](const auto& check) { return regions[check.first].size() == check.second; });
}

const char* model1_set_title(model1_set_kind kind)
{
    static constexpr std::array<const char*, 5> titles{"", "Virtua Formula", "Virtua Fighter",
                                                       "Star Wars Arcade (US)", "Wing War (World)"};
    // Kind 0, the unidentified set, and numbers past the table get the fallback text; the empty
    // first title is never returned.
    return kind >= 1 && kind < titles.size() ? titles[kind] : "Unsupported Model 1 ROM set";
}

std::vector<std::string> rom_search_locations(const std::string& path, const std::vector<std::string>& candidates)
{
    // The set's own path comes first and is not tested for existence, so its files win over those
    // of the same name in a candidate.
    std::vector<std::string> locations{path};
    for (const std::string& candidate : candidates)
        if (rom_archive::path_exists(rom_archive::from_utf8(candidate)))
            locations.push_back(candidate);
    return locations;
}

std::vector<std::string> parent_set_candidates(const std::string& path)
{
    std::string trimmed = path;
    // With a trailing slash parent_path would give the folder itself: "roms/set/" gives
    // "roms/set", but "roms/set" gives "roms". The size test keeps a lone "/" intact.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    fs::path parent = rom_archive::from_utf8(trimmed).parent_path();
    // A bare file name has no parent part, so the current folder is searched.
    if (parent.empty())
        parent = ".";
    std::vector<std::string> candidates;
    if (!rom_archive::is_folder(parent))
        return candidates;
    std::error_code error;
    fs::directory_iterator it(parent, error);
    // An error while listing ends the loop and keeps the candidates found so far. Their order is
    // that of the directory listing, which is unspecified.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = rom_archive::lower_ascii(rom_archive::to_utf8(it->path().filename()));
        if (name == "vr.zip" || name == "vr")
            candidates.push_back(rom_archive::to_utf8(it->path()));
    }
    return candidates;
}

// True means the name was found, not that bytes was filled. That happens only when read is set and
// the size matches, so the caller has to compare declared_size itself. A failed read returns false
// but leaves declared_size set.
bool find_rom_file(const std::string& location, std::string_view name, std::vector<uint8_t>& bytes, bool read,
                   uint64_t expected_size, uint64_t& declared_size)
{
    const auto found = locate(location, rom_archive::lower_ascii(name));
    declared_size = found ? found->size : 0;
    if (!found)
        return false;
    if (!read || declared_size != expected_size)
        return true;
    bytes.resize(static_cast<std::size_t>(declared_size));
    if (!read_located(location, *found, bytes)) {
        bytes.clear();
        return false;
    }
    return true;
}

bool load_rom_file(const std::vector<std::string>& locations, const model1_rom_record& record,
                   std::vector<uint8_t>& bytes, std::string& messages, bool required)
{
    // load_file leaves partial or rejected data behind on failure, so the vector is emptied before
    // the caller sees it.
    const bool loaded = load_file(locations, record, into(bytes), messages, required);
    if (!loaded)
        bytes.clear();
    return loaded;
}

bool load_rom_alternatives(const std::vector<std::string>& locations, const model1_rom_record* records,
                           std::size_t count, std::vector<uint8_t>& bytes, std::string& messages, bool required)
{
    const bool loaded = load_alternatives(locations, records, count, into(bytes), messages, required);
    if (!loaded)
        bytes.clear();
    return loaded;
}

bool load_rom_at(const std::vector<std::string>& locations, const model1_rom_record& record,
                 std::vector<uint8_t>& region, std::size_t offset, std::string& messages)
{
    // The offset is narrowed to 32 bits to fit a row, so it must be below 4 GiB.
    return load_single(locations, at(0, record, static_cast<uint32_t>(offset)), region, messages);
}

bool load_rom_interleaved(const std::vector<std::string>& locations, const model1_rom_record& record,
                          std::vector<uint8_t>& region, std::size_t offset, std::size_t stride, std::string& messages)
{
    // The stride is stored in 8 bits and must not exceed 255.
    return load_single(locations, interleaved(0, record, static_cast<uint32_t>(offset), static_cast<uint8_t>(stride)),
                       region, messages);
}

bool load_rom_words(const std::vector<std::string>& locations, const model1_rom_record& record,
                    std::vector<uint8_t>& region, std::size_t offset, std::string& messages)
{
    return load_single(locations, words(0, record, static_cast<uint32_t>(offset)), region, messages);
}

model1_rom_images load_model1_roms(const std::string& path)
{
    // Each archive's directory is read once for the whole set.
    const rom_archive::shared_listing_scope listings;
    model1_rom_images images;
    images.kind = identify_model1_set(path);
    if (images.kind == 0) {
        images.message = "Unsupported Sega Model 1 ROM set: " + path + "\n";
        return images;
    }
    // Only set 1 also searches a neighbouring vr folder or archive; the other sets must hold all
    // their files themselves.
    const std::vector<std::string> locations =
        rom_search_locations(path, images.kind == 1 ? parent_set_candidates(path) : std::vector<std::string>{});

    auto& regions = images.regions;
    // The big regions are filled on huge pages where the system has them.
    const auto make_region = [&](std::size_t region, std::size_t size) {
        // The order matters: reserving fixes the address, the huge page request is made before the
        // memory is touched, and the assignment then fills the same allocation because the
        // capacity is already there.
        regions[region].reserve(size);
        platform::prefer_huge_pages(regions[region].data(), size);
        regions[region].assign(size, region_fill(region));
    };
    make_region(0, 0x2000000);
    make_region(1, 0xC0000);
    make_region(2, 4 * mib);
    make_region(3, 4 * mib);
    // Only set 3 has region 5 files. Region 4 and regions 10 to 12 are not created here, since
    // their rows are placed whole and take the file's size.
    if (images.kind == 3)
        make_region(5, 8 * mib);
    make_region(6, 16 * mib);
    make_region(7, 2 * mib);
    make_region(8, 0xE0000);
    make_region(9, 0x20000);

    // Shared by the rows that cannot be read in place, so its memory is allocated anew only when a
    // larger file arrives.
    std::vector<uint8_t> buffer;
    // The result of each row is ignored on purpose of completeness: the loop goes on after a
    // failure, so the message lists every file that has a problem and not just the first.
    for (const row& r : set_table(images.kind))
        load_table_row(locations, r, regions[r.region], region_fill(r.region), buffer, images.message);
    return images;
}
