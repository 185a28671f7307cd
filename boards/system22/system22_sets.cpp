/*
 * Works out which game a ROM path holds and checks one CHD disc image. For System 22 it probes a
 * folder or zip for one telltale program file per entry, and the first hit names the set. For
 * System 246 it reads the stem of an .acgame manifest first and falls back to the dongle file. The
 * disc check stands apart, reading just the CHD header and one metadata tag. Failures come back as
 * an unknown or none value, an empty path or an error text.
 */
#include "boards/system22/system22_sets.h"

#include "romset/rom_archive.h"

#include <strings.h>

#include <array>
#include <fstream>

namespace fs = std::filesystem;
using namespace rom_archive;

namespace {

// A folder is checked for the file directly inside it, while a zip is also searched in its
// sub-folders. A zip that cannot be listed counts as not having the file.
bool source_has(const std::string& path, bool archive, const std::string& name)
{
    if (!archive)
        return path_exists(from_utf8(path) / from_utf8(name));
    const auto listing = list_zip(path);
    if (!listing)
        return false;
    // minizip's case-insensitive lookup of the whole name, then a member in a sub-folder.
    if (find_entry(*listing, [&](const zip_entry& e) { return strcasecmp(e.name.c_str(), name.c_str()) == 0; }))
        return true;
    // This pass compares case exactly, so a member in a sub-folder must be spelled as in the probe
    // table.
    return find_entry(*listing, [&](const zip_entry& e) { return last_component(e.name) == name; }) != nullptr;
}

}  // namespace

const char* system22_set_name(system22_set set)
{
    // Indexed by the enum's numeric value, so the order here must follow the enumerators. A value
    // past the end gives "unknown".
    static constexpr std::array<const char*, 11> names{"unknown",  "ridgerac", "ridgeracf", "ridgera2",
                                                       "raverace", "acedrive", "victlap",   "cybrcomm",
                                                       "timecris", "dirtdash", "aquajet"};
    const auto index = static_cast<std::size_t>(set);
    return index < names.size() ? names[index] : names[0];
}

// Gives the alternative spelling of two sets' file names. The prefix is eight characters but
// substr(7) keeps its dot, so "ts2verb.1" becomes "ts2ver-b.1"; other names return unchanged.
std::string normalize_system22_rom_name(const std::string& name)
{
    if (name.starts_with("ts2verb."))
        return "ts2ver-b" + name.substr(7);
    if (name.starts_with("aj2verb."))
        return "aj2ver-b" + name.substr(7);
    return name;
}

system22_set detect_system22_set(const std::string& path)
{
    struct probe {
        const char* name;
        system22_set set;
    };
    // Order matters: a source holding key files of two sets is reported as the earlier one.
    // ridgera2 has two rows because either file identifies it.
    static constexpr std::array<probe, 11> probes{{
        {"dt2verc.rom1", system22_set::dirtdash},
        {"ts2verb.1", system22_set::timecris},
        {"aj2verb.1", system22_set::aquajet},
        {"ad2_prgll.4d", system22_set::acedrive},
        {"adv2_prgllb.4d", system22_set::victlap},
        {"cy1prgll.4d", system22_set::cybrcomm},
        {"rrs2_prgll.4d", system22_set::ridgera2},
        {"rrs_8_prgll.4d", system22_set::ridgera2},
        {"rv2_prgllb.4d", system22_set::raverace},
        {"rrf2_prgll.4d", system22_set::ridgeracf},
        {"rr2_prgllb.4d", system22_set::ridgerac},
    }};
    if (path.empty())
        return system22_set::unknown;
    const bool archive = lower_extension(from_utf8(path)) == ".zip";
    for (const probe& p : probes) {
        const std::string name = p.name;
        const std::string normalized = normalize_system22_rom_name(name);
        // The second lookup runs only when normalizing changed the name, which spares the other
        // sets a repeated search.
        if (source_has(path, archive, name) || (normalized != name && source_has(path, archive, normalized)))
            return p.set;
    }
    return system22_set::unknown;
}

// Holds the same name and file pairs as the probes in detect_system22_set, in the same order, so a
// change to one table belongs in the other too.
std::vector<rom_archive::set_key_file> system22_key_files()
{
    return {{"dirtdash", "dt2verc.rom1"},     {"timecris", "ts2verb.1"},      {"aquajet", "aj2verb.1"},
            {"acedrive", "ad2_prgll.4d"},     {"victlap", "adv2_prgllb.4d"},  {"cybrcomm", "cy1prgll.4d"},
            {"ridgera2", "rrs2_prgll.4d"},    {"ridgera2", "rrs_8_prgll.4d"}, {"raverace", "rv2_prgllb.4d"},
            {"ridgeracf", "rrf2_prgll.4d"},   {"ridgerac", "rr2_prgllb.4d"}};
}

const char* system246_set_name(system246_set set)
{
    switch (set) {
    case system246_set::rrvac:
        return "rrvac";
    case system246_set::motogp:
        return "motogp";
    default:
        return "";
    }
}

const char* system246_set_title(system246_set set)
{
    switch (set) {
    case system246_set::rrvac:
        return "Ridge Racer V: Arcade Battle (RRV3 Ver.A)";
    case system246_set::motogp:
        return "MotoGP";
    default:
        return "Unknown Namco System 246 set";
    }
}

// Accepts the manifest itself or a folder directly holding one; sub-folders are not searched. With
// several manifests the first one iterated wins, and directory_iterator's order is unspecified.
fs::path find_system246_manifest(const fs::path& path)
{
    if (path.empty())
        return {};
    if (is_file(path) && lower_extension(path) == ".acgame")
        return path;
    if (!is_folder(path))
        return {};
    std::error_code error;
    fs::directory_iterator it(path, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        // Kept apart from the loop's error, so an entry whose type cannot be read is skipped
        // instead of ending the search.
        std::error_code kind_error;
        if (it->is_regular_file(kind_error) && lower_extension(it->path()) == ".acgame")
            return it->path();
    }
    return {};
}

std::string system246_manifest_stem(const fs::path& path)
{
    const fs::path manifest = find_system246_manifest(path);
    return manifest.empty() ? std::string() : lower_stem(manifest);
}

std::string system246_manifest_stem(const std::string& path)
{
    return path.empty() ? std::string() : system246_manifest_stem(from_utf8(path));
}

// A recognised manifest stem decides before any dongle check, and it is the only way to get
// motogp. Any other stem falls through, so a folder with an unrelated manifest can still be rrvac
// by its dongle.
system246_set detect_system246_set(const std::string& path)
{
    if (path.empty())
        return system246_set::none;
    const fs::path source = from_utf8(path);
    const std::string stem = system246_manifest_stem(source);
    if (stem == "rrvac")
        return system246_set::rrvac;
    if (stem == "motogp")
        return system246_set::motogp;
    if (is_folder(source))
        return system246_folder_dongle_valid(source) ? system246_set::rrvac : system246_set::none;
    if (!is_file(source) || lower_extension(source) != ".zip")
        return system246_set::none;
    const auto listing = list_zip(path);
    if (!listing)
        return system246_set::none;
    // The name is matched in lower case at any depth, then size and CRC from the zip listing must
    // both agree.
    const zip_entry* dongle = find_entry(
        *listing, [](const zip_entry& e) { return lower_ascii(last_component(e.name, true)) == rrv_dongle::name; });
    return dongle && dongle->size == rrv_dongle::size && dongle->crc == rrv_dongle::crc ? system246_set::rrvac
                                                                             : system246_set::none;
}

namespace {

// Each byte pushes the earlier ones up by eight bits, so 00 00 00 7C gives 124. A count above 8
// would shift the first bytes out.
uint64_t big_endian(const unsigned char* bytes, int count)
{
    uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

}  // namespace

// Fields are filled as they are read, so a report with an error still carries what was found
// before it. The error stays unset when every check passes.
rrv_disc_report validate_rrv_disc_image(const std::string& path)
{
    rrv_disc_report report;
    if (path.empty()) {
        report.error = "Missing rrv1-a.chd disc image.";
        return report;
    }
    std::ifstream in(from_utf8(path), std::ios::binary);
    if (!in) {
        report.error = "Could not open rrv1-a.chd.";
        return report;
    }
    unsigned char header[124];
    in.read(reinterpret_cast<char*>(header), sizeof header);
    if (in.gcount() < static_cast<std::streamsize>(sizeof header)) {
        report.error = "rrv1-a.chd is truncated.";
        return report;
    }
    if (std::string(reinterpret_cast<const char*>(header), 8) != "MComprHD" || big_endian(header + 8, 4) != 124 ||
        big_endian(header + 12, 4) != 5) {
        report.error = "rrv1-a.chd is not a CHD v5 image.";
        return report;
    }
    report.logical_size = big_endian(header + 32, 8);
    report.hunk_bytes = static_cast<uint32_t>(big_endian(header + 56, 4));
    report.unit_bytes = static_cast<uint32_t>(big_endian(header + 60, 4));
    static constexpr char hex[] = "0123456789abcdef";
    // Turns the 20 header bytes into 40 digits, high half first, in lower case to match the
    // literal compared below.
    for (int i = 0; i < 20; ++i) {
        report.sha1 += hex[header[84 + i] >> 4];
        report.sha1 += hex[header[84 + i] & 15];
    }
    // The signed cast makes an offset with its top bit set negative, so one test rejects both that
    // and zero.
    const auto metadata_offset = static_cast<int64_t>(big_endian(header + 48, 8));
    if (metadata_offset <= 0) {
        report.error = "rrv1-a.chd has no readable media metadata.";
        return report;
    }
    char tag[4];
    in.clear();
    in.seekg(metadata_offset);
    in.read(tag, sizeof tag);
    if (!in || in.gcount() < 4) {
        report.error = "rrv1-a.chd media metadata is truncated.";
        return report;
    }
    report.metadata_tag.assign(tag, 4);
    // In CHD, GDDD marks hard disk metadata and CHT2 a CD track. Only the tag at the header's
    // metadata offset is looked at.
    if (report.metadata_tag == "GDDD") {
        report.media_kind = 1;
    } else if (report.metadata_tag == "CHT2") {
        report.media_kind = 2;
    } else {
        report.error = "rrv1-a.chd has unsupported CHD metadata tag '" + report.metadata_tag + "'.";
        return report;
    }
    // Only the first mismatch is reported, so a wrong size hides a wrong hash.
    if (report.logical_size != 258684928) {
        report.error = "rrv1-a.chd has the wrong logical size.";
    } else if (report.sha1 != "77bb70407511cbb12ab999410e797dcaf0779229") {
        report.error = "rrv1-a.chd SHA-1 does not match the supported MAME disk image.";
    } else if (report.hunk_bytes == 0 || report.unit_bytes == 0) {
        report.error = "rrv1-a.chd has invalid hunk or unit geometry.";
    }
    return report;
}
