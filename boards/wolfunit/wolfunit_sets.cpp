/*
 * Works out which of two Killer Instinct sets a folder or zip holds, then gathers its boot ROM,
 * eight data chips and CHD disc path into one result. Identification tries known boot names first
 * and falls back on scanning the zip's listing; the boot name it yields is what the loader then
 * reads. Reads by name go through one entry point that branches on folder or zip, and the size
 * query picks its file by the same rules, so a file that was measured is the one later read. No
 * state is kept between calls: each one looks at the path afresh.
 */
#include "boards/wolfunit/wolfunit_sets.h"

#include "config/paths.h"
#include "romset/rom_archive.h"
#include "romset/zip_handle.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <optional>

using namespace rom_archive;

namespace {

// Exact size the zip scan demands of an unknown boot image; the search by known name is looser and
// accepts 262144 bytes or more.
constexpr uint64_t boot_rom_size = 524288;
// 1 GiB, the recorded size above which neither a zip entry nor a folder file is picked.
constexpr uint64_t largest_entry = 1073741824;

// Order is priority: the first name present with enough bytes wins, and this whole table is tried
// before the kinst one.
constexpr std::array<const char*, 9> kinst2_boot_names{
    "ki2-l14.u98",  "ki2-l13.u98",  "ki2-l11.u98", "ki2-l10.u98", "ki2_l14p.u98",
    "ki2-l14k.u98", "ki2-l13k.u98", "kinst2.u10",  "kinst2.boot"};
constexpr std::array<const char*, 10> kinst_boot_names{
    "ki-l15d.u98",   "ki-l14.u98", "ki-l13.u98", "ki_l15di.u98", "ki-p47.u98",
    "u10-laser.uc3", "kinst.u10",  "u10-laser",  "boot.bin",     "u10-laser.uc"};

// The index is the slot number given to the interleaver, so the order matters: entries 0 to 3 fill
// the first half of the sound image and 4 to 7 the second. The kinst table below must keep the
// same order.
constexpr std::array<const char*, 8> kinst2_chip_names{"ki2_l1.u10", "ki2_l1.u11", "ki2_l1.u12", "ki2_l1.u13",
                                                       "ki2_l1.u33", "ki2_l1.u34", "ki2_l1.u35", "ki2_l1.u36"};
constexpr std::array<const char*, 8> kinst_chip_names{"u10-l1", "u11-l1", "u12-l1", "u13-l1",
                                                      "u33-l1", "u34-l1", "u35-l1", "u36-l1"};

// The entry a read of `name` takes: null when none matches by whole name or by its last
// component ignoring case, or when the first that does is recorded as over 1 GiB; else the entry
// of exactly that name, or the first whose last component matches the name's ignoring case.
const zip_entry* pick_set_entry(const zip_listing& listing, const std::string& name)
{
    const std::string wanted = lowercase_copy(name);
    // Two searches are made because the first match only decides presence and the size limit. With
    // "a/U10-L1" listed before "u10-l1", a request for "u10-l1" is checked against the former but
    // returns the latter, since an exact name is preferred.
    const zip_entry* seen = find_entry(listing, [&](const zip_entry& e) {
        return lowercase_copy(e.name) == wanted || lowercase_copy(std::string(last_component(e.name))) == wanted;
    });
    if (!seen || seen->size > largest_entry)
        return nullptr;
    const std::string base = lowercase_copy(std::string(last_component(name)));
    const zip_entry* read = find_entry(listing, [&](const zip_entry& e) { return e.name == name; });
    if (!read)
        read = find_entry(listing,
                          [&](const zip_entry& e) { return lowercase_copy(std::string(last_component(e.name))) == base; });
    return read;
}

// A folder's file as a read takes it: a non-empty regular file of at most 1 GiB.
std::optional<std::filesystem::path> pick_folder_file(const std::filesystem::path& folder, const std::string& name,
                                                      uint64_t& size)
{
    const auto file = find_file_one_level(folder, name);
    const auto bytes = file ? regular_file_size(*file) : std::nullopt;
    // An empty file counts as absent here, so folder callers never get a zero size.
    if (!bytes || *bytes == 0 || *bytes > largest_entry)
        return std::nullopt;
    size = *bytes;
    return file;
}

// The size a whole read of the set's file would give, or nullopt where the read fails.
std::optional<uint64_t> set_file_size(const std::string& path, const std::string& name)
{
    uint64_t size = 0;
    if (is_folder(from_utf8(path)))
        return pick_folder_file(from_utf8(path), name, size) ? std::optional<uint64_t>(size) : std::nullopt;
    const auto listing = list_zip(path);
    const zip_entry* entry = listing ? pick_set_entry(*listing, name) : nullptr;
    return entry ? std::optional<uint64_t>(entry->size) : std::nullopt;
}

// For a zip or other file given as a bare name the parent path is empty, so callers test for that
// before searching.
std::filesystem::path search_folder_of(const std::filesystem::path& set)
{
    return is_folder(set) ? set : set.parent_path();
}

// Why the folder's disc image of that name (ASCII case ignored, as the search finds it) is no disc to read; empty
// when there is none of the name.
std::string disc_fault(const std::filesystem::path& folder, const std::string& disc)
{
    const std::filesystem::path found = find_file_ignoring_case(folder, disc);
    if (found.empty())
        return {};
    std::string fault = rom_fault(to_utf8(folder), to_utf8(found.filename()));
    // Dropping three characters removes "ROM" but keeps the space after it, so "ROM x" becomes
    // "CHD disc image x".
    return fault.starts_with("ROM ") ? "CHD disc image" + fault.substr(3) : fault;
}

}  // namespace

// Pairs every known boot name with its set name. The same tables drive find_wolfunit_boot_rom, so
// a name added to one of them takes effect in both places.
std::vector<rom_archive::set_key_file> wolfunit_key_files()
{
    std::vector<set_key_file> keys;
    for (const char* name : kinst_boot_names)
        keys.push_back({"kinst", name});
    for (const char* name : kinst2_boot_names)
        keys.push_back({"kinst2", name});
    return keys;
}

const char* wolfunit_set_name(wolfunit_set_id id)
{
    return id == 1 ? "kinst" : id == 2 ? "kinst2" : "";
}

const char* wolfunit_set_title(wolfunit_set_id id)
{
    return id == 1   ? "Killer Instinct (Midway Wolf Unit, v1.5d)"
           : id == 2 ? "Killer Instinct 2 (Midway Wolf Unit, v1.4)"
                     : "Unknown Midway Wolf Unit set";
}

std::string lowercase_copy(const std::string& text)
{
    std::string out = text;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes above 127 give where char is signed.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Returns the first match in directory order, which is unspecified, so names differing only in
// case have no fixed winner. The match may be a folder; callers needing a file must check. An
// empty path means no match, no such folder, or a listing error.
std::filesystem::path find_file_ignoring_case(const std::filesystem::path& folder, const std::string& name)
{
    if (!is_folder(folder))
        return {};
    const std::string wanted = lowercase_copy(name);
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    // The error_code form of increment keeps a failing directory read from throwing; the loop ends
    // instead.
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error))
        if (lowercase_copy(to_utf8(it->path().filename())) == wanted)
            return it->path();
    return {};
}

// Reads at most limit bytes. A larger file is cut to its first limit bytes and still succeeds,
// while a smaller one leaves out at its own size, so callers needing a fixed length must pad.
// After a failed read out may already be resized.
bool read_folder_file(const std::filesystem::path& folder, const std::string& name, std::vector<uint8_t>& out,
                      uint64_t limit)
{
    uint64_t size = 0;
    const auto file = pick_folder_file(folder, name, size);
    if (!file)
        return false;
    std::ifstream in(*file, std::ios::binary);
    if (!in)
        return false;
    out.resize(static_cast<std::size_t>(std::min(size, limit)));
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    // Fewer bytes than the size measured beforehand count as a failure, not as a shorter file.
    return static_cast<std::size_t>(in.gcount()) == out.size();
}

bool read_zip_entry(unzFile archive, const std::string& name, std::vector<uint8_t>& out, uint64_t limit)
{
    const zip_listing listing = list_open_zip(archive);
    const zip_entry* entry = pick_set_entry(listing, name);
    return entry && read_open_member(archive, *entry, out, limit);
}

bool read_set_file(const std::string& path, const std::string& name, std::vector<uint8_t>& out, uint64_t limit)
{
    if (is_folder(from_utf8(path)))
        return read_folder_file(from_utf8(path), name, out, limit);
    archive_handle archive(path);
    return archive.file && read_zip_entry(archive.file, name, out, limit);
}

// Each chip supplies two consecutive bytes of every eight in its half of the image. Slot 5 starts
// at half + 2, so its bytes 0 and 1 go to half + 2 and half + 3, and its bytes 2 and 3 to half +
// 10 and half + 11. Whatever no chip covers stays 0xFF.
void interleave_wolfunit_sound_data(const std::vector<std::vector<uint8_t>>& slots, std::vector<uint8_t>& image)
{
    constexpr std::size_t half = wolfunit_sound_data_bytes / 2;
    image.assign(wolfunit_sound_data_bytes, 0xFF);
    for (std::size_t slot = 0; slot < slots.size() && slot < 8; ++slot) {
        const std::vector<uint8_t>& chip = slots[slot];
        uint8_t* out = image.data() + (slot / 4) * half + 2 * (slot % 4);
        // The first test drops an odd last byte and stops at the end of a short chip; the second
        // keeps a long chip from running past its half.
        for (std::size_t n = 0; 2 * n + 1 < chip.size() && 8 * n < half; ++n) {
            out[8 * n] = chip[2 * n];
            out[8 * n + 1] = chip[2 * n + 1];
        }
    }
}

std::string find_wolfunit_chd(const std::string& path, const std::string& chd_folder)
{
    if (path.empty())
        return {};
    const std::filesystem::path set = from_utf8(path);
    // A disc given directly is accepted under any file name; only the folder searches below insist
    // on kinst.chd or kinst2.chd.
    if (is_file(set) && lower_extension(set) == ".chd")
        return to_utf8(set.lexically_normal());
    const wolfunit_set_id id = identify_wolfunit_set(path);
    if (id != 1 && id != 2)
        return {};
    const std::string disc = id == 2 ? "kinst2.chd" : "kinst.chd";
    // Only a file is a disc: a folder of the name is passed over (and named by the loader).
    const auto disc_in = [&](const std::filesystem::path& folder) {
        // The empty check covers a set given as a bare file name, whose parent path is empty.
        const std::filesystem::path found = folder.empty() ? folder : find_file_ignoring_case(folder, disc);
        return is_file(found) ? found : std::filesystem::path();
    };
    std::filesystem::path found = disc_in(search_folder_of(set));
    // The set's own folder wins over the CHD folder, and the default under the data directory is
    // used only when no CHD folder is configured.
    if (found.empty())
        found = disc_in(chd_folder.empty() ? data_directory() / "VELK" / "chd" : from_utf8(chd_folder));
    return found.empty() ? std::string() : to_utf8(found.lexically_normal());
}

// Collects faults in error rather than stopping at the first, except when no boot ROM identifies
// the set. Missing chips go to left_out and are tolerated as long as one chip loads; a missing
// boot ROM or disc is not. The set id is assigned only when error stays empty, so callers can rely
// on it as the mark of a complete load.
wolfunit_rom_set load_wolfunit_roms(const std::string& path, const std::string& chd_folder)
{
    wolfunit_rom_set set;
    std::string boot_name;
    const wolfunit_set_id id = find_wolfunit_boot_rom(path, boot_name);
    if (id == 0) {
        set.error = "Archive is not a recognized Killer Instinct ROM set (missing boot ROM).";
        return set;
    }
    // Every part is looked at, so that the error names each file the set lacks, one line each.
    if (read_set_file(path, boot_name, set.boot_rom, wolfunit_boot_rom_bytes))
        set.boot_rom.resize(wolfunit_boot_rom_bytes, 0xFF);
    else
        add_line(set.error, rom_fault_or(path, boot_name, "Failed to read boot ROM: " + boot_name));

    // Slots start full of 0xFF, so a missing chip, or the tail of a short one, reads as 0xFF in
    // the interleaved image.
    std::vector<std::vector<uint8_t>> slots(8, std::vector<uint8_t>(wolfunit_chip_bytes, 0xFF));
    int chips = 0;
    std::vector<uint8_t> chip;
    for (std::size_t slot = 0; slot < 8; ++slot) {
        const char* name = id == 2 ? kinst2_chip_names[slot] : kinst_chip_names[slot];
        // The limit passed here is the slot's size, which is what keeps the copy below inside the
        // slot.
        if (!read_set_file(path, name, chip, wolfunit_chip_bytes) || chip.empty()) {
            set.left_out.push_back(rom_fault_or(path, name, std::string("Missing ROM: ") + name));
            continue;
        }
        std::copy(chip.begin(), chip.end(), slots[slot].begin());
        ++chips;
    }
    // Which chips, and why each, the left-out lines say beside this one.
    if (chips == 0)
        add_line(set.error, "No game ROM chips (u10-u36) found in archive.");
    else
        interleave_wolfunit_sound_data(slots, set.dcs_sound_data);

    set.disc_path = find_wolfunit_chd(path, chd_folder);
    if (set.disc_path.empty()) {
        // A disc of the name that does not read (a folder, a file this user may not open) is said to be so.
        const std::string disc = id == 2 ? "kinst2.chd" : "kinst.chd";
        const std::filesystem::path set_folder = search_folder_of(from_utf8(path));
        std::string fault = set_folder.empty() ? std::string() : disc_fault(set_folder, disc);
        // The CHD folder is examined only when the set's folder gave no fault, so one disc line is
        // reported, for the nearer place.
        if (fault.empty())
            fault = disc_fault(chd_folder.empty() ? data_directory() / "VELK" / "chd" : from_utf8(chd_folder), disc);
        add_line(set.error, !fault.empty() ? fault
                                           : "CHD disc image not found. Killer Instinct requires kinst.chd or "
                                             "kinst2.chd in the same folder or configured CHD directory.");
    }
    if (set.error.empty())
        set.set_id = id;
    return set;
}

// Scans a zip for an entry that looks like a boot ROM by size, place and name. The first entry of
// the preferred game returns at once; the first of the other game is remembered and used only if
// the scan ends without one. On a result of 0 boot_name is left untouched.
wolfunit_set_id probe_wolfunit_archive(const std::string& path, std::string& boot_name, bool prefer_kinst2)
{
    const auto listing = list_zip(path);
    if (!listing)
        return 0;
    std::string other_name;
    wolfunit_set_id other_id = 0;
    for (const zip_entry& entry : listing->entries) {
        const std::string lowered = lowercase_copy(entry.name);
        // Entries inside folders are passed over unless the path contains "kinst2uk/".
        const bool in_place = lowered.find('/') == std::string::npos || lowered.find("kinst2uk/") != std::string::npos;
        const bool looks_like_boot = lowered.find("u98") != std::string::npos ||
                                     lowered.find("laser") != std::string::npos || lowered.starts_with("boot");
        if (entry.size != boot_rom_size || !in_place || !looks_like_boot)
            continue;
        const bool kinst2 = lowered.find("ki2") != std::string::npos;
        if (kinst2 == prefer_kinst2) {
            boot_name = entry.name;
            return kinst2 ? 2 : 1;
        }
        if (other_id == 0) {
            other_id = kinst2 ? 2 : 1;
            other_name = entry.name;
        }
    }
    if (other_id != 0)
        boot_name = other_name;
    return other_id;
}

// Known names are tried first, all kinst2 names before any kinst name, so a path holding both
// games is taken as kinst2. Only when no name fits does the path's own stem, such as "ki2", steer
// the zip scan.
wolfunit_set_id find_wolfunit_boot_rom(const std::string& path, std::string& boot_name)
{
    for (const char* name : kinst2_boot_names) {
        const auto size = set_file_size(path, name);
        // Means at least 262144 bytes, so a smaller file of a known name is skipped and the search
        // goes on.
        if (size && *size > 262143) {
            boot_name = name;
            return 2;
        }
    }
    for (const char* name : kinst_boot_names) {
        const auto size = set_file_size(path, name);
        if (size && *size > 262143) {
            boot_name = name;
            return 1;
        }
    }
    const std::string stem = lower_stem(from_utf8(path));
    const bool prefer_kinst2 = stem.find("kinst2") != std::string::npos || stem.find("ki2") != std::string::npos;
    return probe_wolfunit_archive(path, boot_name, prefer_kinst2);
}

wolfunit_set_id identify_wolfunit_set(const std::string& path)
{
    if (path.empty())
        return 0;
    const auto source = from_utf8(path);
    // A disc path is judged by its stem alone, without opening the file: "KINST2.chd" gives 2, and
    // any stem other than the two known ones gives 0.
    if (lower_extension(source) == ".chd") {
        const std::string stem = lower_stem(source);
        return stem == "kinst" ? 1 : stem == "kinst2" ? 2 : 0;
    }
    std::string boot_name;
    return find_wolfunit_boot_rom(path, boot_name);
}
