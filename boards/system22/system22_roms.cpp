/*
 * Holds the ROM file tables of the supported sets and turns a zip archive or a folder into the
 * board's memory regions. load_system22_roms finds the set's table, fills the regions through
 * copy_system22_main_rom and copy_system22_rom_region, then adds the device firmware. Both copies
 * go through load_entry, which tries a row's names and checks size and CRC, down to read_member or
 * read_folder_file. A region that fails is left empty, and system22_regions_complete judges a set
 * by those sizes. While a set loads from a zip, archive_scope keeps that zip open in a per-thread
 * slot shared by the readers.
 */
#include "boards/system22/system22_roms.h"

#include "romset/rom_archive.h"

#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <memory>

namespace {

using rom_archive::from_utf8;
using rom_archive::last_component;
using rom_archive::lower_extension;

constexpr uint64_t mib = 0x100000;
constexpr std::size_t read_piece = 0x100000;

using names = std::initializer_list<const char*>;

// The program is four byte-wide files interleaved into 32-bit words, listed from the lowest byte
// up. On the big-endian 68020 the lowest byte has the highest address, so the first name gets
// placement 3 and the fourth gets 0. The CRC goes to the first row; the other three are checked by
// size alone. A list must hold at most four names, since a fifth would wrap the unsigned lane
// number to a huge value.
std::vector<system22_rom_entry> lanes(names list, uint64_t size, std::optional<uint32_t> first_crc)
{
    std::vector<system22_rom_entry> rows;
    uint64_t lane = 3;
    for (const char* name : list)
        rows.push_back({name, size, rows.empty() ? first_crc : std::nullopt, lane--});
    return rows;
}

// Lays equal-sized files end to end from base. Four 2 MiB texture files from 0x800000 land at
// 0x800000, 0xA00000, 0xC00000 and 0xE00000, ending exactly at the 0x1000000 bytes of the texture
// region.
std::vector<system22_rom_entry> consecutive(names list, uint64_t size, uint64_t base = 0)
{
    std::vector<system22_rom_entry> rows;
    for (const char* name : list) {
        rows.push_back({name, size, std::nullopt, base});
        base += size;
    }
    return rows;
}

std::vector<system22_rom_entry> one(const char* name, uint64_t size, std::optional<uint32_t> crc = std::nullopt,
                                    uint64_t at = 0)
{
    return {{name, size, crc, at}};
}

// The ccrl file is 2 MiB at 0, the ccrh file 0x80000 at 0x200000.
std::vector<system22_rom_entry> tilemap(const char* low, const char* high, uint64_t low_size = 2 * mib,
                                        std::optional<uint32_t> low_crc = std::nullopt)
{
    // The second placement is fixed, so a 1 MiB low file, as Cyber Commando has, leaves 0x100000
    // to 0x1FFFFF at the region's fill value. 0x200000 + 0x80000 gives the 0x280000 bytes that
    // load_system22_roms reserves.
    return {{low, low_size, low_crc, 0}, {high, 0x80000, std::nullopt, 0x200000}};
}

std::vector<system22_rom_entry> system22_samples(names list)
{
    // The middle two files trade places: the four names in order go to 0, 0x200000, 0x100000 and
    // 0x300000. The index is the number of rows so far, so a list must not hold more than four
    // names.
    static constexpr std::array<uint64_t, 4> at{0, 0x200000, 0x100000, 0x300000};
    std::vector<system22_rom_entry> rows;
    for (const char* name : list)
        rows.push_back({name, mib, std::nullopt, at[rows.size()]});
    return rows;
}

std::vector<system22_rom_entry> super_samples(const char* a, const char* b, uint64_t b_size = 4 * mib,
                                              std::optional<uint32_t> b_crc = std::nullopt)
{
    // The second file starts at 0x800000 whatever its size, so the 4 MiB after the first file keep
    // the region's zero fill.
    return {{a, 4 * mib, std::nullopt, 0}, {b, b_size, b_crc, 0x800000}};
}

system22_rom_table system22_table(system22_set set, const char* title, uint64_t texture_base, uint64_t banks,
                                  bool high_bit, uint64_t point_size)
{
    system22_rom_table t;
    t.set = set;
    t.title = title;
    t.texture_address_base = texture_base;
    t.texture_banks = banks;
    t.texture_tile_high_bit_from_attr = high_bit;
    t.point_size = point_size;
    return t;
}

// Each point_size equals the number of point files times 0x80000: six give 0x300000, nine 0x480000
// and twelve 0x600000. copy_system22_rom_region refuses a file that reaches past the region, so
// the list and the size have to change together.
std::vector<system22_rom_table> build_tables()
{
    std::vector<system22_rom_table> tables;
    {
        auto t = system22_table(system22_set::ridgerac, "Ridge Racer", 0x800000, 4, true, 0x300000);
        t.main = lanes({"rr2_prgllb.4d", "rr2_prglmb.2d", "rr2_prgumb.8d", "rr2_prguub.6d"}, 0x80000, 0xD50D4FA0);
        t.data = one("rr1data.6r", 0x80000);
        t.texture = consecutive({"rr1cg0.bin", "rr1cg1.bin", "rr1cg2.bin", "rr1cg3.bin"}, 2 * mib, 0x800000);
        t.tilemap = tilemap("rr1ccrl.bin", "rr1ccrh.bin");
        t.point = consecutive(
            {"rr1potl0.5b", "rr1potl1.4b", "rr1potm0.5c", "rr1potm1.4c", "rr1potu0.5d", "rr1potu1.4d"}, 0x80000);
        t.samples = system22_samples({"rr1wav0.10r", "rr1wav1.10p", "rr1wav2.10n", "rr1wav3.10l"});
        tables.push_back(std::move(t));
    }
    {
        auto t = system22_table(system22_set::ridgera2, "Ridge Racer 2", 0x800000, 4, true, 0x300000);
        t.main = lanes({"rrs2_prgll.4d", "rrs2_prglm.2d", "rrs2_prgum.8d", "rrs2_prguu.6d"}, 0x80000, 0x88199C0F);
        t.data = one("rrs1data.6r", 0x80000);
        t.texture = consecutive({"rrs1cg0.1a", "rrs1cg1.2a", "rrs1cg2.3a", "rrs1cg3.5a"}, 2 * mib, 0x800000);
        t.tilemap = tilemap("rrs1ccrl.5a", "rrs1ccrh.5c");
        t.point = consecutive(
            {"rrs1pol0.5b", "rrs1pol1.4b", "rrs1pom0.5c", "rrs1pom1.4c", "rrs1pou0.5d", "rrs1pou1.4d"}, 0x80000);
        t.samples = system22_samples({"rrs1wav0.10r", "rrs1wav1.10p", "rrs1wav2.10n", "rrs1wav3.10l"});
        tables.push_back(std::move(t));
    }
    {
        auto t = system22_table(system22_set::raverace, "Rave Racer", 0, 8, false, 0x600000);
        t.main = lanes({"rv2_prgllb.4d", "rv2_prglmb.2d", "rv2_prgumb.8d", "rv2_prguub.6d"}, 0x80000, 0x3017CD1E);
        t.data = one("rv1data.6r", 0x80000);
        t.texture = consecutive({"rv1cg0.1a", "rv1cg1.1c", "rv1cg2.1d", "rv1cg3.1e", "rv1cg4.1f", "rv1cg5.1j",
                                 "rv1cg6.1k", "rv1cg7.1n"},
                                2 * mib);
        t.tilemap = tilemap("rv1ccrl.5a", "rv1ccrh.5c");
        t.point = consecutive({"rv1potl0.5b", "rv1potl1.4b", "rv1potl2.3b", "rv1potl3.2b", "rv1potm0.5c",
                               "rv1potm1.4c", "rv1potm2.3c", "rv1potm3.2c", "rv1potu0.5d", "rv1potu1.4d",
                               "rv1potu2.3d", "rv1potu3.2d"},
                              0x80000);
        t.samples = system22_samples({"rv1wav0.10r", "rv1wav1.10p", "rv1wav2.10n", "rv1wav3.10l"});
        t.eeprom = system22_rom_entry{"rv1eeprm.9e", 8192, 0xE00DD412, 0};
        tables.push_back(std::move(t));
    }
    {
        auto t = system22_table(system22_set::acedrive, "Ace Driver: Racing Evolution", 0x800000, 4, true, 0x300000);
        t.main = lanes({"ad2_prgll.4d", "ad2_prglm.2d", "ad2_prgum.8d", "ad2_prguu.6d"}, 0x80000, 0x808C5FF8);
        t.data = one("ad1data.6r", 0x80000);
        t.texture = consecutive({"ad1cg0.1a", "ad1cg1.2a", "ad1cg2.3a", "ad1cg3.5a"}, 2 * mib, 0x800000);
        t.tilemap = tilemap("ad1ccrl.1c", "ad1ccrh.2c");
        t.point = consecutive(
            {"ad1potl0.5b", "ad1potl1.4b", "ad1potm0.5c", "ad1potm1.4c", "ad1potu0.5d", "ad1potu1.4d"}, 0x80000);
        t.samples = system22_samples({"ad1wave0.10r", "ad1wave1.10p", "ad1wave2.10n", "ad1wave3.10l"});
        tables.push_back(std::move(t));
    }
    {
        auto t = system22_table(system22_set::victlap, "Ace Driver: Victory Lap", 0, 8, false, 0x480000);
        t.main =
            lanes({"adv2_prgllb.4d", "adv2_prglmb.2d", "adv2_prgumb.8d", "adv2_prguub.6d"}, 0x80000, 0x03BA6E42);
        t.data = one("adv1data.6r", 0x80000);
        t.texture = consecutive({"adv1cg0.2a", "adv1cg1.1c", "adv1cg2.2d", "adv1cg3.1e", "adv1cg4.2f",
                                 "adv1cg5.1j", "adv1cg6.2k", "adv1cg7.1n"},
                                2 * mib);
        t.tilemap = tilemap("adv1ccrl.5a", "adv1ccrh.5c");
        t.point = consecutive({"adv1pot.l0", "adv1pot.l1", "adv1pot.l2", "adv1pot.m0", "adv1pot.m1", "adv1pot.m2",
                               "adv1pot.u0", "adv1pot.u1", "adv1pot.u2"},
                              0x80000);
        t.samples = system22_samples({"adv1wav0.10r", "adv1wav1.10p", "adv1wav2.10n", "adv1wav3.10l"});
        tables.push_back(std::move(t));
    }
    {
        auto t = system22_table(system22_set::cybrcomm, "Cyber Commando", 0x800000, 4, true, 0x480000);
        t.main = lanes({"cy1prgll.4d", "cy1prglm.2d", "cy1prgum.8d", "cy1prguu.6d"}, 0x80000, 0xB3EAB156);
        t.data = one("cy1data.6r", 0x20000, 0x10D0005B);
        // The 0x20000-byte file fills a quarter of the 0x80000-byte data region; this value makes
        // apply_mirror repeat it three more times.
        t.data_mirror = 0x20000;
        t.texture = consecutive({"cyc1cg0.1a", "cyc1cg1.2a", "cyc1cg2.3a", "cyc1cg3.5a"}, 2 * mib, 0x800000);
        t.tilemap = tilemap("cyc1ccrl.1c", "cyc1ccrh.2c", mib, 0x1A0DC5F0);
        t.point = consecutive({"cyc1ptl0.5b", "cyc1ptl1.4b", "cyc1ptl2.3b", "cyc1ptm0.5c", "cyc1ptm1.4c",
                               "cyc1ptm2.3c", "cyc1ptu0.5d", "cyc1ptu1.4d", "cyc1ptu2.3d"},
                              0x80000);
        t.samples = system22_samples({"cy1wav0.10r", "cy1wav1.10p", "cy1wav2.10n", "cy1wav3.10l"});
        t.eeprom = system22_rom_entry{"cy1eeprm.9e", 8192, 0x8432C066, 0};
        tables.push_back(std::move(t));
    }
    {
        auto t = system22_table(system22_set::timecris, "Time Crisis (World, TS2 Ver.B)", 0, 8, false, 0x480000);
        t.main = lanes({"ts2verb.1", "ts2verb.2", "ts2verb.3", "ts2verb.4"}, mib, 0x29B377F7);
        t.data = one("ts1data.8k", 0x80000);
        t.sprites = consecutive(
            {"ts1scg0.12f", "ts1scg1.10f", "ts1scg2.8f", "ts1scg3.7f", "ts1scg4.5f", "ts1scg5.3f"}, 2 * mib);
        t.texture = consecutive(
            {"ts1cg0.8d", "ts1cg1.10d", "ts1cg2.12d", "ts1cg3.13d", "ts1cg4.14d", "ts1cg5.16d", "ts1cg6.18d"},
            2 * mib);
        t.tilemap = tilemap("ts1ccrl.3d", "ts1ccrh.1d");
        t.point = consecutive({"ts1ptrl0.18k", "ts1ptrl1.16k", "ts1ptrl2.15k", "ts1ptrm0.18j", "ts1ptrm1.16j",
                               "ts1ptrm2.15j", "ts1ptru0.18f", "ts1ptru1.16f", "ts1ptru2.15f"},
                              0x80000);
        t.samples = super_samples("ts1wavea.2l", "ts1waveb.1l", 2 * mib, 0xBF4D7272);
        // Byte pairs are swapped in the first 4 MiB, which is exactly the first wave file; the
        // second, at 0x800000, keeps its byte order.
        t.sample_swap = 0x400000;
        tables.push_back(std::move(t));
    }
    {
        auto t = system22_table(system22_set::dirtdash, "Dirt Dash (World, DT2 Ver.C)", 0, 8, false, 0x480000);
        t.main = lanes({"dt2verc.rom1", "dt2verc.rom2", "dt2verc.rom3", "dt2verc.rom4"}, mib, 0xB2D7916C);
        t.data = one("dt1dataa.8k", 0x80000);
        t.sprites = consecutive({"dt1scg0.12f", "dt1scg1.10f"}, 2 * mib);
        t.texture = consecutive({"dt1cg0.8d", "dt1cg1.10d", "dt1cg2.12d", "dt1cg3.13d", "dt1cg4.14d", "dt1cg5.16d",
                                 "dt1cg6.18d", "dt1cg7.19d"},
                                2 * mib);
        t.tilemap = tilemap("dt1ccrl.3d", "dt1ccrh.1d");
        t.point = consecutive({"dt1ptrl0.18k", "dt1ptrl1.16k", "dt1ptrl2.15k", "dt1ptrm0.18j", "dt1ptrm1.16j",
                               "dt1ptrm2.15j", "dt1ptru0.18f", "dt1ptru1.16f", "dt1ptru2.15f"},
                              0x80000);
        t.samples = super_samples("dt1wavea.2l", "dt1waveb.1l");
        tables.push_back(std::move(t));
    }
    {
        auto t = system22_table(system22_set::aquajet, "Aqua Jet (World, AJ2 Ver.B)", 0, 8, false, 0x600000);
        t.main = lanes({"aj2verb.1", "aj2verb.2", "aj2verb.3", "aj2verb.4"}, mib, 0x3A67B9F4);
        t.data = one("aj1data.8k", 0x80000);
        t.sprites = consecutive({"aj1scg0.12f", "aj1scg1.10f", "aj1scg2.8f"}, 2 * mib);
        t.texture = consecutive({"aj1cg0.8d", "aj1cg1.10d", "aj1cg2.12d", "aj1cg3.13d", "aj1cg4.14d", "aj1cg5.16d",
                                 "aj1cg6.18d", "aj1cg7.19d"},
                                2 * mib);
        t.tilemap = tilemap("aj1ccrl.3d", "aj1ccrh.1d");
        t.point = consecutive({"aj1ptrl0.18k", "aj1ptrl1.16k", "aj1ptrl2.15k", "aj1ptrl3.14k", "aj1ptrm0.18j",
                               "aj1ptrm1.16j", "aj1ptrm2.15j", "aj1ptrm3.14j", "aj1ptru0.18f", "aj1ptru1.16f",
                               "aj1ptru2.15f", "aj1ptru3.14f"},
                              0x80000);
        t.samples = super_samples("aj1wavea.2l", "aj1waveb.1l");
        t.eeprom = system22_rom_entry{"aquajet_defaults.nv", 8192, 0xA00B3E44, 0};
        tables.push_back(std::move(t));
    }
    return tables;
}

// Built once during static initialization and constant afterwards, so pointers from
// find_system22_rom_table stay valid while the program runs. Static initializers in other source
// files must not count on it being filled yet, as their order is unspecified.
const std::vector<system22_rom_table> rom_tables = build_tables();

// The three rows carry the same CRC, so the same 256 bytes are expected three times, for 768 in
// all. load_system22_roms asks for these names for every set that is not Super System 22.
const std::vector<system22_rom_entry> gamma_rows = {
    {"rr1gam.2d", 256, 0xB2161BCE, 0}, {"rr1gam.3d", 256, 0xB2161BCE, 0x100}, {"rr1gam.4d", 256, 0xB2161BCE, 0x200}};
const system22_rom_entry c71_row{"c71.bin", 8192, 0x47C623AB, 0};
const system22_rom_entry c74_row{"c74.bin", 0x4000, 0xA3DCE360, 0};

// Goes by the extension alone and opens nothing: a folder with a zip's extension counts as an
// archive here, and firmware_copy_problem tests for that case.
bool is_archive(const std::string& path)
{
    return lower_extension(from_utf8(path)) == ".zip";
}

// Where a file's bytes go: a vector sized on demand, or straight into a region.
struct sink {
    std::vector<uint8_t>* vector = nullptr;
    uint8_t* at = nullptr;
    bool damaged = false;  // set when a file was there and did not read whole
    std::string* said = nullptr;  // when given, each problem line printed is kept here too
    // Called once the size found has matched the expected one, so nothing is allocated for a file
    // of the wrong size. With no vector the caller must already have checked that size bytes fit
    // at the pointer, as copy_system22_rom_region does.
    uint8_t* prepare(std::size_t size)
    {
        if (!vector)
            return at;
        vector->resize(size);
        return vector->data();
    }
    // Bytes already written straight into a region stay there; copy_system22_rom_region clears the
    // whole region when an entry fails.
    void drop()
    {
        if (vector)
            vector->clear();
    }
};

// What one attempt at a name found.
struct read_attempt {
    // damaged: it is there, and does not read whole (a CRC that fails, a cut file)
    enum kind_type { missing, read, wrong_size, damaged } kind = missing;
    uint64_t size = 0;  // the size found when it is wrong
    uint32_t crc = 0;
};

struct zip_handle {
    unzFile file = nullptr;
    explicit zip_handle(const std::string& path) : file(unzOpen64(path.c_str())) {}
    ~zip_handle()
    {
        if (file)
            unzClose(file);
    }
    zip_handle(const zip_handle&) = delete;
    zip_handle& operator=(const zip_handle&) = delete;
};

// A set's load reads some thirty members of one archive: its directory is read once for all of
// them instead of once per member.
struct open_archive {
    std::string path;
    std::unique_ptr<zip_handle> handle;
    std::FILE* raw = nullptr;  // the same archive for stored members
};
// One slot per thread, because the handles carry a seek position and a current member that two
// threads reading at once would disturb.
thread_local open_archive current_archive;

// Fills the slot for as long as the object lives. Scopes on one thread must not overlap, because
// the second would replace the first one's handles. If raw does not open, read_stored opens the
// archive itself; if the zip does not open, read_member reports its members missing.
struct archive_scope {
    explicit archive_scope(const std::string& path)
    {
        current_archive.path = path;
        current_archive.handle = std::make_unique<zip_handle>(path);
        current_archive.raw = std::fopen(path.c_str(), "rb");
    }
    ~archive_scope()
    {
        if (current_archive.raw)
            std::fclose(current_archive.raw);
        // Assigning an empty slot also destroys the zip_handle, which closes the zip; raw is a
        // plain pointer and has to be closed before it is lost.
        current_archive = {};
    }
    archive_scope(const archive_scope&) = delete;
    archive_scope& operator=(const archive_scope&) = delete;
};

// Leaves the found member as the zip's current one, which the calls in read_member then act on.
// The full member path is tried first; failing that, the last component of each path is compared,
// and the first match in directory order wins.
bool locate_member(unzFile zip, const std::string& name)
{
    if (unzLocateFile(zip, name.c_str(), 2) == UNZ_OK)  // 2: ASCII case ignored
        return true;
    char member[1024];
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, member, sizeof member, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        if (last_component(member) == name)
            return true;
    }
    return false;
}

// A stored member's bytes are read straight from the archive into their place, each piece
// CRC-checked while it is still in the cache; minizip would copy them byte by byte first.
bool read_stored(const std::string& archive, uint64_t offset, uint8_t* data, uint64_t size, uint64_t crc)
{
    std::FILE* raw = current_archive.raw && current_archive.path == archive ? current_archive.raw : nullptr;
    std::FILE* own = nullptr;
    if (!raw)
        raw = own = std::fopen(archive.c_str(), "rb");
    if (!raw)
        return false;
    // The range test comes first because a 64-bit zip offset may not fit off_t, and the cast could
    // then yield a different position.
    bool ok = offset <= static_cast<uint64_t>(std::numeric_limits<off_t>::max()) &&
              fseeko(raw, static_cast<off_t>(offset), SEEK_SET) == 0;
    uLong sum = crc32(0L, Z_NULL, 0);
    for (uint64_t done = 0; ok && done < size;) {
        const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(read_piece, size - done));
        ok = std::fread(data + done, 1, want, raw) == want;
        if (ok)
            sum = crc32(sum, data + done, static_cast<uInt>(want));
        done += want;
    }
    if (own)
        std::fclose(own);
    return ok && sum == crc;
}

// The recorded size is compared before anything is allocated, so a damaged directory cannot
// make us reserve gigabytes; the CRC runs as the pieces arrive.
read_attempt read_member(const std::string& archive, const std::string& name, uint64_t expected, sink& out)
{
    std::unique_ptr<zip_handle> own;
    unzFile file = nullptr;
    if (current_archive.handle && current_archive.path == archive) {
        file = current_archive.handle->file;
    } else {
        own = std::make_unique<zip_handle>(archive);
        file = own->file;
    }
    // A zip that does not open and a name that is not in it both come back as missing; load_entry
    // then asks rom_fault for a better reason.
    if (!file || !locate_member(file, name))
        return {};
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(file, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return {};
    if (info.uncompressed_size != expected)
        return {read_attempt::wrong_size, info.uncompressed_size, 0};
    if (unzOpenCurrentFile(file) != UNZ_OK)
        return {read_attempt::damaged};
    uint8_t* data = out.prepare(expected);
    // Direct reading needs a member that is neither compressed nor encrypted (flag bit 0) and
    // whose two sizes agree; anything else goes through minizip.
    const bool stored = info.compression_method == 0 && (info.flag & 1) == 0 && info.compressed_size == expected;
    if (stored) {
        // The data's offset is known once unzOpenCurrentFile has got past the member's local
        // header, hence the open above although minizip reads nothing here. Its CRC check at close
        // does not cover data it has not read, so the outcome rests on read_stored's own
        // comparison.
        const bool read = read_stored(archive, unzGetCurrentFileZStreamPos64(file), data, expected, info.crc);
        unzCloseCurrentFile(file);
        if (!read) {
            out.drop();
            return {read_attempt::damaged};
        }
        return {read_attempt::read, expected, static_cast<uint32_t>(info.crc)};
    }
    std::size_t filled = 0;
    while (filled < expected) {
        const std::size_t want = std::min<std::size_t>(read_piece, expected - filled);
        const int got = unzReadCurrentFile(file, data + filled, static_cast<unsigned>(want));
        if (got <= 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    // minizip runs the CRC over the pieces and checks it against the recorded one when the
    // whole member was read, so a clean close means the data's CRC is the recorded value.
    const bool closed = unzCloseCurrentFile(file) == UNZ_OK;
    if (!closed || filled != expected) {
        out.drop();
        return {read_attempt::damaged};
    }
    return {read_attempt::read, expected, static_cast<uint32_t>(info.crc)};
}

// The folder counterpart of read_member, with the same outcomes. A plain file has no recorded CRC,
// so the one computed along the way is returned for the caller to compare with the row's. A size
// that matched at opening but yields fewer bytes counts as damaged.
read_attempt read_folder_file(const std::string& folder, const std::string& name, uint64_t expected, sink& out)
{
    // A folder in the file's place opens as a stream of no end: it is no file.
    if (!rom_archive::is_file(from_utf8(folder) / from_utf8(name)))
        return {};
    std::ifstream in(from_utf8(folder) / from_utf8(name), std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    const std::streamoff end = in.tellg();
    if (end < 0)
        return {};
    if (static_cast<uint64_t>(end) != expected)
        return {read_attempt::wrong_size, static_cast<uint64_t>(end), 0};
    in.seekg(0);
    uint8_t* data = out.prepare(expected);
    uLong crc = crc32(0L, Z_NULL, 0);
    std::size_t filled = 0;
    while (filled < expected) {
        const std::size_t want = std::min<std::size_t>(read_piece, expected - filled);
        in.read(reinterpret_cast<char*>(data + filled), static_cast<std::streamsize>(want));
        const std::streamsize got = in.gcount();
        if (got <= 0)
            break;
        crc = crc32(crc, data + filled, static_cast<uInt>(got));
        filled += static_cast<std::size_t>(got);
    }
    if (filled != expected) {
        out.drop();
        return {read_attempt::damaged};
    }
    return {read_attempt::read, expected, static_cast<uint32_t>(crc)};
}

read_attempt read_named(const std::string& source, bool archive, const std::string& name, uint64_t expected,
                        sink& out)
{
    return archive ? read_member(source, name, expected, out) : read_folder_file(source, name, expected, out);
}

// Repeats the first length bytes through the rest of the region. With 0x20000 in 0x80000 the
// copies go to 0x20000, 0x40000 and 0x60000; a last partial copy is cut at the region's end. Zero
// means no mirror and has to return early, since the loop would not advance.
void apply_mirror(std::vector<uint8_t>& region, uint64_t length)
{
    if (length == 0 || length >= region.size())
        return;
    for (std::size_t at = length; at < region.size(); at += length)
        std::copy_n(region.begin(), std::min<std::size_t>(length, region.size() - at), region.begin() + at);
}

void swap_byte_pairs(std::vector<uint8_t>& region, uint64_t length)
{
    // Clamped to the region and rounded down to an even count, so i + 1 stays inside; a length of
    // 0 swaps nothing.
    const std::size_t end = std::min<std::size_t>(length, region.size()) & ~std::size_t{1};
    for (std::size_t i = 0; i < end; i += 2)
        std::swap(region[i], region[i + 1]);
}

// One problem line on standard error, and in the set's record of them when one is kept.
void tell(sink& out, const char* format, auto... values)
{
    // As long as the line needs: a path in it may be long.
    std::string text(std::max(0, std::snprintf(nullptr, 0, format, values...)), '\0');
    // The first call just measured the text; size() + 1 makes room for the terminator, which falls
    // on the string's own null. The max above keeps a negative error result from becoming a huge
    // length.
    std::snprintf(text.data(), text.size() + 1, format, values...);
    std::fprintf(stderr, "%s\n", text.c_str());
    if (out.said)
        *out.said += text + "\n";
}

// Reads one row into the sink and says why when it cannot. Further names are tried just while the
// file is missing: a copy that is damaged or has the wrong size ends the search, even if a later
// name would match a good one.
bool load_entry(const std::string& source, const system22_rom_entry& entry, sink& out)
{
    const bool archive = is_archive(source);
    const std::string normalized = normalize_system22_rom_name(entry.name);
    read_attempt got = read_named(source, archive, entry.name, entry.size, out);
    // An alias for archives: "rrs2_prgll.4d" loses its first 8 characters and is tried as
    // "rrs_8_prgll.4d".
    if (archive && got.kind == read_attempt::missing && entry.name.starts_with("rrs2_prg"))
        got = read_named(source, archive, "rrs_8_prg" + entry.name.substr(8), entry.size, out);
    if (got.kind == read_attempt::missing && normalized != entry.name)
        got = read_named(source, archive, normalized, entry.size, out);

    // Something of the name that does not read (a damaged member, a folder, a file this user may not open) is said
    // to be so, not missing.
    const auto fault = [&] {
        for (const std::string& name : {entry.name, normalized})
            if (std::string text = rom_archive::rom_fault(source, name); !text.empty())
                return text;
        return std::string();
    };
    if (got.kind == read_attempt::missing) {
        const std::string text = fault();
        if (text.empty())
            tell(out, "Missing ROM: %s", entry.name.c_str());
        else
            tell(out, "%s", text.c_str());
        return false;
    }
    if (got.kind == read_attempt::damaged) {
        const std::string text = fault();
        if (text.empty())
            tell(out, "Damaged ROM: %s", entry.name.c_str());
        else
            tell(out, "%s", text.c_str());
        out.damaged = true;
        return false;
    }
    if (got.kind == read_attempt::wrong_size) {
        tell(out, "Wrong size for %s: expected 0x%zx, got 0x%zx", entry.name.c_str(),
             static_cast<std::size_t>(entry.size), static_cast<std::size_t>(got.size));
        out.drop();
        return false;
    }
    if (entry.crc && got.crc != *entry.crc) {
        // Of the Ridge Racer program rows the first alone carries a CRC, so this lets that file
        // differ from the table without a message.
        if (entry.name.starts_with("rr2_prg"))
            return true;  // every Ridge Racer program revision runs
        tell(out, "Wrong CRC for %s: expected %08x, got %08x", entry.name.c_str(), *entry.crc, got.crc);
        out.drop();
        return false;
    }
    return true;
}

}  // namespace

const char* system22_set_title(system22_set set)
{
    switch (set) {
    case system22_set::ridgeracf:
        return "Ridge Racer Full Scale \u2014 not working";
    default:
        if (const system22_rom_table* table = find_system22_rom_table(set))
            return table->title;
        return "Unsupported ROM set";
    }
}

system22_region_sizes system22_region_sizes_of(const system22_rom_set& set)
{
    return {set.super_system22,    set.main_rom.size(),  set.data_rom.size(),   set.texture_rom.size(),
            set.tilemap_rom.size(), set.sprite_rom.size(), set.point_rom.size(), set.sample_rom.size(),
            set.gamma_rom.size(),   set.c71_firmware.size(), set.c74_firmware.size()};
}

// A region that failed to load is empty, so a nonzero size stands for loaded, while program and
// firmware sizes must match exactly. Super System 22 needs sprites and a full 0x80000-byte data
// region, but neither gamma tables nor C74 firmware; System 22 needs those two and no sprites. The
// EEPROM default is not counted.
bool system22_regions_complete(const system22_region_sizes& sizes)
{
    if (sizes.program != (sizes.super_system22 ? 0x400000u : 0x200000u))
        return false;
    for (const std::size_t region : {sizes.data, sizes.texture, sizes.tilemap, sizes.point, sizes.samples})
        if (region == 0)
            return false;
    if (sizes.super_system22)
        return sizes.sprite != 0 && sizes.c71 == 0x2000 && sizes.data == 0x80000;
    return sizes.gamma != 0 && sizes.c71 == 0x2000 && sizes.c74 == 0x4000;
}

const system22_rom_table* find_system22_rom_table(system22_set set)
{
    for (const system22_rom_table& table : rom_tables)
        if (table.set == set)
            return &table;
    return nullptr;
}

// In load_system22_roms this decides program size, sprites, sample swapping, gamma tables and C74
// firmware, so a new Super System 22 set has to be added here as well as in build_tables.
bool system22_super_set(system22_set set)
{
    return set == system22_set::timecris || set == system22_set::dirtdash || set == system22_set::aquajet;
}

// Clears out first, so a failure leaves it empty instead of holding an earlier file. Whether the
// file was damaged or just missing is not passed on; copy_system22_rom_region can tell that.
bool load_system22_rom_file(const std::string& source, const system22_rom_entry& entry, std::vector<uint8_t>& out,
                            std::string* problems)
{
    out.clear();
    sink to{&out, nullptr, false, problems};
    return load_entry(source, entry, to);
}

// Builds a region from its rows; bytes that no row covers keep the fill value. The first bad row
// ends the work and empties the region, so a half-filled one is not taken for loaded. damaged is
// written when reading a row fails, and otherwise keeps the caller's value.
bool copy_system22_rom_region(const std::string& source, const std::vector<system22_rom_entry>& entries,
                              std::size_t region_size, std::vector<uint8_t>& region, uint8_t fill, bool* damaged,
                              std::string* problems)
{
    region.assign(region_size, fill);
    std::vector<uint8_t> file;
    bool ok = true;
    for (const system22_rom_entry& entry : entries) {
        // A file that fits is read straight into its place.
        if (entry.placement <= region_size && entry.size <= region_size - entry.placement) {
            // The condition tests placement first so that its subtraction cannot wrap: in a region
            // of 0x1000000 bytes, a 0x200000-byte row at 0xE00000 just fits and one at 0xF00000
            // does not.
            sink to{nullptr, region.data() + entry.placement, false, problems};
            if (!load_entry(source, entry, to)) {
                if (damaged)
                    *damaged = to.damaged;
                ok = false;
                break;
            }
            continue;
        }
        // A row that does not fit is still loaded into a scratch vector, so that a missing or
        // damaged file gets its own message and the overflow is reported for a file that reads
        // well. Either way the region fails.
        sink told{nullptr, nullptr, false, problems};
        if (load_system22_rom_file(source, entry, file, problems))
            tell(told, "ROM region overflow for %s: offset=%zu size=%zu region=%zu", entry.name.c_str(),
                 static_cast<std::size_t>(entry.placement), file.size(), region_size);
        ok = false;
        break;
    }
    if (!ok) {
        region.clear();
        region.shrink_to_fit();
    }
    return ok;
}

// Interleaves the byte lanes: byte i of a file goes to 4 * i + placement. With the rows from
// lanes, the first bytes of the four files fill offsets 3, 2, 1 and 0. One failed lane empties the
// whole region, since every word would lack a byte.
bool copy_system22_main_rom(const std::string& source, const std::vector<system22_rom_entry>& entries,
                            std::size_t region_size, std::vector<uint8_t>& region, std::string* problems)
{
    region.assign(region_size, 0);
    std::vector<uint8_t> file;
    bool ok = true;
    for (const system22_rom_entry& entry : entries) {  // every lane is read, so every fault is reported
        // A placement over 3 is no lane of a 32-bit word; rejecting it here also guards the
        // subtraction below.
        if (!load_system22_rom_file(source, entry, file, problems) || entry.placement > 3) {
            ok = false;
            continue;
        }
        // How many bytes of this lane the region holds, rounded up: for 0x200000 bytes and lane 3,
        // (0x1FFFFD + 3) / 4 = 0x80000, one whole program file.
        const std::size_t count = std::min(file.size(), (region_size - entry.placement + 3) / 4);
        for (std::size_t i = 0; i < count; ++i)
            region[4 * i + entry.placement] = file[i];
    }
    if (!ok) {
        region.clear();
        region.shrink_to_fit();
    }
    return ok;
}

namespace {

// load_device_firmware recognises damage by this prefix, so a line that reports damage has to
// begin with it.
const std::string damaged_firmware = "Damaged device firmware: ";
const std::string unreadable_firmware = "Unreadable device firmware: ";

// Why one copy of a firmware row could not be taken (empty: it was), printed as a ROM's own problem is; unreadable
// tells a copy this user may not read.
std::string firmware_copy_problem(const std::string& source, bool archive, const system22_rom_entry& entry,
                                  std::vector<uint8_t>& out, bool& unreadable)
{
    out.clear();
    unreadable = false;
    // The checks go from the outside in: access, a folder in place of the zip, a zip that does not
    // list, a row it does not hold, and last the row's contents. This way the message names the
    // cause nearest to what the user must change.
    const std::string refused = archive ? rom_archive::unreadable_archive(from_utf8(source))
                                        : rom_archive::unreadable_rom(from_utf8(source) / from_utf8(entry.name));
    if (!refused.empty()) {
        unreadable = true;
        return refused;
    }
    if (archive && rom_archive::is_folder(from_utf8(source))) {
        unreadable = true;
        return "Archive cannot be read (it is a folder): " + source;
    }
    if (archive && !rom_archive::list_zip(source))
        return source + " cannot be read (damaged or incomplete zip)";
    if (archive && !rom_archive::zip_has_member_ignoring_case(source, entry.name))
        return source + " holds no " + entry.name;
    sink to{&out, nullptr};
    const read_attempt got = read_named(source, archive, entry.name, entry.size, to);
    char text[160];
    if (got.kind == read_attempt::missing || got.kind == read_attempt::damaged) {
        // Said as every ROM's is (how it is damaged, where), else as before.
        if (std::string fault = rom_archive::rom_fault(source, entry.name); !fault.empty()) {
            std::fprintf(stderr, "%s\n", fault.c_str());
            return fault;
        }
        std::snprintf(text, sizeof text, "%s cannot be read (damaged)", entry.name.c_str());
    } else if (got.kind == read_attempt::wrong_size) {
        std::snprintf(text, sizeof text, "Wrong size for %s: expected 0x%zx, got 0x%zx", entry.name.c_str(),
                      static_cast<std::size_t>(entry.size), static_cast<std::size_t>(got.size));
    } else if (entry.crc && got.crc != *entry.crc) {
        std::snprintf(text, sizeof text, "Wrong CRC for %s: expected %08x, got %08x", entry.name.c_str(), *entry.crc,
                      got.crc);
    } else {
        return {};
    }
    out.clear();
    std::fprintf(stderr, "%s\n", text);
    return (archive ? source + ": " : std::string()) + text;
}

// The firmware row from path (an archive: inside it; a folder: folder/row, else folder/companion). Returns the
// line for the user when no good copy was found: every place looked in, or the damaged copies.
std::string search_device_firmware(const std::string& path, const std::string& companion,
                                   const system22_rom_entry& entry, std::vector<uint8_t>& out,
                                   const std::string& rom_path)
{
    // Looks in order at path, at the companion zip when path is a folder, and at the game archive;
    // the first good copy ends the search, even after a damaged one. Each failed attempt is noted
    // in looked or in damage, and if there is any damage it decides the line returned.
    out.clear();
    std::vector<std::string> looked;
    std::string damage;
    bool only_unreadable = true;
    const auto attempt = [&](const std::string& source, bool archive, const std::string& shown) {
        if (!rom_archive::path_exists(from_utf8(archive ? source : shown))) {
            looked.push_back(shown);
            return false;
        }
        bool unreadable = false;
        const std::string problem = firmware_copy_problem(source, archive, entry, out, unreadable);
        if (problem.empty())
            return true;
        // A single copy that could be opened but was bad makes the whole line say damaged instead
        // of unreadable.
        only_unreadable = only_unreadable && unreadable;
        damage += (damage.empty() ? "" : "; ") + problem;
        return false;
    };
    // A game's own archive: a row it does not hold is missing, not damaged.
    const auto in_game_archive = [&](const std::string& zip) {
        if (rom_archive::list_zip(zip) && !rom_archive::zip_has_member_ignoring_case(zip, entry.name)) {
            looked.push_back(entry.name + " in " + zip);
            return false;
        }
        return attempt(zip, true, entry.name + " in " + zip);
    };
    if (is_archive(path)) {
        if (in_game_archive(path))
            return {};
    } else {
        const std::filesystem::path folder = from_utf8(path);
        if (attempt(path, false, rom_archive::to_utf8(folder / from_utf8(entry.name))))
            return {};
        if (attempt(rom_archive::to_utf8(folder / from_utf8(companion)), true,
                    rom_archive::to_utf8(folder / from_utf8(companion))))
            return {};
    }
    // A game archive that holds its firmware itself, as the library counts it ready.
    if (is_archive(rom_path) && rom_path != path && in_game_archive(rom_path))
        return {};
    if (!damage.empty())
        return (only_unreadable ? unreadable_firmware : damaged_firmware) + entry.name + " - " + damage;
    // Nothing was damaged, so looked holds at least one place; three places read as "a, b and c".
    std::string line = "Missing device firmware: " + entry.name + " - looked for ";
    for (std::size_t i = 0; i < looked.size(); ++i)
        line += (i == 0 ? "" : i + 1 == looked.size() ? " and " : ", ") + looked[i];
    // The usual mistake with a set kept as a folder: its firmware lies beside the folder, where nothing reads it.
    const std::filesystem::path set = from_utf8(rom_path);
    if (!rom_path.empty() && !is_archive(path) && rom_archive::is_folder(set) &&
        from_utf8(path).lexically_normal() == set.lexically_normal()) {
        // A path ending in a separator has an empty filename, and its parent is the folder itself:
        // "sets/game/" becomes "sets/game", whose parent "sets" is where the companion zip is
        // looked for.
        std::filesystem::path trimmed = set.lexically_normal();
        if (trimmed.filename().empty())
            trimmed = trimmed.parent_path();
        const std::filesystem::path outside = trimmed.parent_path() / from_utf8(companion);
        if (rom_archive::path_exists(outside))
            line += "; move " + rom_archive::to_utf8(outside) + " into the game folder";
    }
    return line;
}

void load_device_firmware(const std::string& path, system22_rom_set& set, bool include_c74,
                          const std::string& rom_path)
{
    if (path.empty())
        return;
    // True when the row's copies were found damaged (not merely missing).
    const auto report = [&](std::string line) {
        if (line.empty())
            return false;
        std::fprintf(stderr, "%s\n", line.c_str());
        set.firmware_problems += line + "\n";
        // An unreadable copy has its own prefix and counts as not damaged, though its line is kept
        // like the others.
        return line.starts_with(damaged_firmware);
    };
    set.c71_damaged = report(search_device_firmware(path, "namcoc71.zip", c71_row, set.c71_firmware, rom_path));
    if (include_c74)
        set.c74_damaged = report(search_device_firmware(path, "namcoc74.zip", c74_row, set.c74_firmware, rom_path));
}

}  // namespace

// No game path is handed on, so the search covers path and, for a folder, the companion zip in it.
// When the result is false, out is empty and the reason has gone to standard error.
bool find_device_firmware(const std::string& path, const std::string& companion, const system22_rom_entry& entry,
                          std::vector<uint8_t>& out)
{
    const std::string line = search_device_firmware(path, companion, entry, out, {});
    if (!line.empty())
        std::fprintf(stderr, "%s\n", line.c_str());
    return line.empty();
}

void load_system22_device_firmware(const std::string& path, system22_rom_set& set, bool include_c74)
{
    load_device_firmware(path, set, include_c74, {});
}

// Returns a set whatever happens: an unsupported one has its regions empty, and otherwise a failed
// region is empty beside the loaded ones, its problem line kept in rom_problems. Reading goes on
// after a failed region, so one run reports the faults of several. system22_regions_complete tells
// whether the result can be used.
system22_rom_set load_system22_roms(const std::string& rom_path, const std::string& second_path)
{
    system22_rom_set set;
    const system22_set detected = detect_system22_set(rom_path);
    if (detected == system22_set::ridgeracf) {
        std::fputs("Ridge Racer Full Scale is not working: its video ROM dump and linked-cabinet display path are "
                   "incomplete.\n",
                   stderr);
        return set;
    }
    const system22_rom_table* table = find_system22_rom_table(detected);
    if (!table) {
        std::fprintf(stderr, "Unsupported System 22 ROM set: %s\n", rom_path.c_str());
        return set;
    }
    std::printf("Loading %s ROMs from: %s\n", table->title, rom_path.c_str());
    std::fflush(stdout);

    const bool super = system22_super_set(detected);
    set.super_system22 = super;
    set.texture_address_base = table->texture_address_base;
    set.texture_banks = table->texture_banks;
    set.texture_tile_high_bit_from_attr = table->texture_tile_high_bit_from_attr;

    // Lives until the function returns, so the regions below are read through one open zip; for a
    // folder it stays empty.
    std::optional<archive_scope> archive;
    if (is_archive(rom_path))
        archive.emplace(rom_path);
    std::string* said = &set.rom_problems;
    copy_system22_main_rom(rom_path, table->main, super ? 0x400000 : 0x200000, set.main_rom, said);
    const bool data_ok =
        copy_system22_rom_region(rom_path, table->data, 0x80000, set.data_rom, 0, &set.data_damaged, said);
    if (super)
        copy_system22_rom_region(rom_path, table->sprites, 0x1000000, set.sprite_rom, 0xFF, nullptr, said);
    copy_system22_rom_region(rom_path, table->texture, 0x1000000, set.texture_rom, 0, nullptr, said);
    copy_system22_rom_region(rom_path, table->tilemap, 0x280000, set.tilemap_rom, 0, nullptr, said);
    copy_system22_rom_region(rom_path, table->point, table->point_size, set.point_rom, 0, nullptr, said);
    const bool samples_ok =
        copy_system22_rom_region(rom_path, table->samples, 0x1000000, set.sample_rom, 0, nullptr, said);
    // The swap has to run exactly once on freshly loaded samples, as a second pass would undo it.
    if (super && samples_ok)
        swap_byte_pairs(set.sample_rom, table->sample_swap);
    if (data_ok)
        apply_mirror(set.data_rom, table->data_mirror);
    // Neither branch passes said on, so an EEPROM problem shows on standard error but not in
    // rom_problems. Both want 8192 bytes with the row's CRC and otherwise leave eeprom_default
    // empty.
    if (table->eeprom) {
        if (detected == system22_set::raverace)
            load_system22_rom_file(rom_path, *table->eeprom, set.eeprom_default);
        else
            copy_system22_rom_region(rom_path, {*table->eeprom}, 8192, set.eeprom_default, 0);
    }
    if (!super)
        copy_system22_rom_region(rom_path, gamma_rows, 768, set.gamma_rom, 0, nullptr, said);

    // Without a second path the firmware is looked for in the game's own zip or folder. rom_path
    // goes along as well, so that a game zip holding its firmware serves when second_path has no
    // good copy.
    load_device_firmware(second_path.empty() ? rom_path : second_path, set, !super, rom_path);

    std::printf("ROM regions: main=%zu texture=%zu tilemap=%zu sprite=%zu point=%zu samples=%zu gamma=%zu c71=%zu "
                "c74=%zu\n",
                set.main_rom.size(), set.texture_rom.size(), set.tilemap_rom.size(), set.sprite_rom.size(),
                set.point_rom.size(), set.sample_rom.size(), set.gamma_rom.size(), set.c71_firmware.size(),
                set.c74_firmware.size());
    std::fflush(stdout);
    return set;
}
