// System 246 installs (manifests), the Ridge Racer V dongle ROM and disc image, and the full
// check of a set. Nothing here emulates the board.
#include "boards/system22/system22_sets.h"

#include "config/paths.h"
#include "romset/rom_archive.h"
#include "romset/zip_handle.h"

#include <unzip.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>

namespace fs = std::filesystem;
using namespace rom_archive;

namespace {

constexpr const char* dongle_name = rrv_dongle::name;
constexpr uint64_t dongle_size = rrv_dongle::size;
constexpr uint32_t dongle_crc = rrv_dongle::crc;
constexpr const char* disc_name = "rrv1-a.chd";
// Upper bound of one read, small enough for the narrower integer types that zlib and minizip take.
constexpr std::size_t read_piece = 1024 * 1024;

// Text of nothing but white space gives an empty string; without that test substr would be called
// with npos and throw.
std::string trim(const std::string& text)
{
    static constexpr const char* space = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// An empty field means the key was absent or had no value; the manifest check skips it.
struct manifest_values {
    std::string elf, dongle, mediasrc, card, subdir;
};

// Keys match in any case, unknown keys are ignored and a repeated key keeps its last value.
// Trimming also removes the carriage return that a binary stream leaves at the end of a line.
manifest_values parse_manifest(std::istream& in)
{
    manifest_values values;
    for (std::string line; std::getline(in, line);) {
        // The comment goes first, so an equals sign inside it is not taken for a setting. The
        // split is at the first equals sign: "Card = mc0=a.bin ; x" gives the key "card" and the
        // value "mc0=a.bin".
        if (const std::size_t comment = line.find(';'); comment != std::string::npos)
            line.erase(comment);
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = lower_ascii(trim(line.substr(0, equals)));
        std::string value = trim(line.substr(equals + 1));
        if (key == "elf")
            values.elf = std::move(value);
        else if (key == "dongle")
            values.dongle = std::move(value);
        else if (key == "mediasrc")
            values.mediasrc = std::move(value);
        else if (key == "card")
            values.card = std::move(value);
        else if (key == "subdir")
            values.subdir = std::move(value);
    }
    return values;
}


// Size and CRC here are the ones the archive records for the entry, not values computed from its
// data.
struct dongle_member_info {
    bool found = false;
    uint64_t size = 0;
    uint32_t crc = 0;
};

// Leaves the archive's current entry on the member when found.
dongle_member_info find_system246_dongle_member(unzFile zip)
{
    dongle_member_info info;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        unz_file_info64 entry{};
        char name[1025] = {};
        // One byte of the zeroed buffer is held back, because minizip adds no terminator to a name
        // that fills the space it is given. An entry whose info cannot be read ends the search as
        // not found.
        if (unzGetCurrentFileInfo64(zip, &entry, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        if (lower_ascii(last_component(name, true)) == dongle_name) {
            info.found = true;
            info.size = entry.uncompressed_size;
            info.crc = static_cast<uint32_t>(entry.crc);
            break;
        }
    }
    return info;
}

// Clears the ROM and gives its memory back, so a report that failed on the dongle never carries
// partial or unverified data.
void fail(system246_archive_report& report, std::string error)
{
    report.dongle.clear();
    report.dongle.shrink_to_fit();
    report.error = std::move(error);
}

const char* wrong_size = "Wrong size for rrv3vera.ic002: expected 0x800000 bytes.";

// The recorded size is compared before anything is allocated, so a damaged or hostile
// directory cannot make us reserve gigabytes; the CRC runs as the pieces arrive.
bool read_zip_dongle(const std::string& path, system246_archive_report& report, uint32_t& crc)
{
    archive_handle zip(path);
    if (!zip.file) {
        fail(report, "Could not open System 246 ZIP archive.");
        return false;
    }
    const dongle_member_info info = find_system246_dongle_member(zip.file);
    // Opening works on the archive's current entry, which the search has just left on the member.
    // A member that cannot be opened is reported as missing too.
    if (!info.found || unzOpenCurrentFile(zip.file) != UNZ_OK) {
        fail(report, "Missing System 246 dongle ROM: rrv3vera.ic002");
        return false;
    }
    if (info.size != dongle_size) {
        unzCloseCurrentFile(zip.file);
        fail(report, wrong_size);
        return false;
    }
    report.dongle.resize(dongle_size);
    uLong running = crc32(0L, Z_NULL, 0);
    std::size_t filled = 0;
    // The 8 MiB arrive in pieces of at most 1 MiB. Zero means the data ended early and a negative
    // result is an error; both leave the count short for the test below.
    while (filled < report.dongle.size()) {
        const std::size_t want = std::min(read_piece, report.dongle.size() - filled);
        const int got = unzReadCurrentFile(zip.file, report.dongle.data() + filled, static_cast<unsigned>(want));
        if (got <= 0)
            break;
        running = crc32(running, report.dongle.data() + filled, static_cast<uInt>(got));
        filled += static_cast<std::size_t>(got);
    }
    // Minizip reports a mismatch with the recorded CRC only when a fully read entry is closed, so
    // the result of the close is part of the check. Closing before the length test also releases
    // the entry on the failing path.
    const bool closed = unzCloseCurrentFile(zip.file) == UNZ_OK;
    if (!closed || filled < report.dongle.size()) {
        fail(report, "System 246 dongle ROM could not be decompressed or failed its ZIP CRC check.");
        return false;
    }
    // This is the CRC of the bytes read; the caller compares it with the expected ROM.
    crc = static_cast<uint32_t>(running);
    return true;
}

// Folder counterpart of read_zip_dongle, with the same contract: on true the ROM is in the report
// and crc is set, on false the error is filled in.
bool read_folder_dongle(const fs::path& folder, system246_archive_report& report, uint32_t& crc)
{
    const fs::path file = find_system246_dongle_file(folder);
    if (file.empty()) {
        fail(report, "Missing System 246 dongle ROM: rrv3vera.ic002");
        return false;
    }
    if (regular_file_size(file) != dongle_size) {
        fail(report, wrong_size);
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    report.dongle.resize(dongle_size);
    uLong running = crc32(0L, Z_NULL, 0);
    std::size_t filled = 0;
    // A file that did not open skips the loop with nothing filled. A short read sets the stream's
    // fail state, but gcount still gives the bytes that arrived, so they are counted before the
    // loop ends.
    while (in && filled < report.dongle.size()) {
        const std::size_t want = std::min(read_piece, report.dongle.size() - filled);
        in.read(reinterpret_cast<char*>(report.dongle.data() + filled), static_cast<std::streamsize>(want));
        const auto got = static_cast<std::size_t>(in.gcount());
        running = crc32(running, report.dongle.data() + filled, static_cast<uInt>(got));
        filled += got;
    }
    // A file that shrank or cannot be read reads as one of the wrong size.
    if (filled != dongle_size) {
        fail(report, wrong_size);
        return false;
    }
    crc = static_cast<uint32_t>(running);
    return true;
}

}  // namespace

// Exact, case-sensitive comparison: the caller has to pass the name in lower case.
bool system246_shared_screen_set(const std::string& name)
{
    return name == "soulcal2" || name == "tekken5";
}

// Entries are checked in the order elf, dongle, mediasrc, card, and the first absent one is
// reported. A manifest that sets none of them passes.
bool read_system246_acgame_manifest(const std::string& path, std::string* missing)
{
    auto report_missing = [&](std::string name) {
        if (missing)
            *missing = std::move(name);
        return false;
    };
    const fs::path manifest = path.empty() ? fs::path() : find_system246_manifest(from_utf8(path));
    if (manifest.empty())
        return report_missing("<game>.acgame");
    std::ifstream in(manifest, std::ios::binary);
    if (!in)
        return report_missing(to_utf8(manifest.filename()));
    manifest_values values = parse_manifest(in);
    // Names are relative to the manifest's own folder, then to its subdir if given. An absolute
    // name replaces this base, as the path operator defines.
    fs::path base = manifest.parent_path();
    if (!values.subdir.empty())
        base /= from_utf8(values.subdir);
    // The card value may carry a prefix, which is dropped: "mc0=a.bin" is looked up as "a.bin". If
    // nothing follows the equals sign, the value becomes empty and is skipped.
    if (const std::size_t equals = values.card.find('='); equals != std::string::npos)
        values.card.erase(0, equals + 1);
    // Only a regular file counts (the media source may also be a folder): a device such as /dev/zero is
    // no program.
    for (const std::string* value : {&values.elf, &values.dongle, &values.mediasrc, &values.card}) {
        if (value->empty())
            continue;
        const fs::path entry = base / from_utf8(*value);
        // Comparing addresses rather than text tells which field this is, so a folder is accepted
        // for mediasrc alone even if another field has the same text.
        if (!is_file(entry) && !(value == &values.mediasrc && is_folder(entry)))
            return report_missing(*value);
    }
    return true;
}

// Directory order is unspecified, so when two names differ only in case, either may be returned. A
// read error ends the search as not found instead of throwing.
fs::path find_entry_ignoring_case(const fs::path& folder, const std::string& name)
{
    if (!is_folder(folder))
        return {};
    const std::string wanted = lower_ascii(name);
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error))
        if (lower_ascii(to_utf8(it->path().filename())) == wanted)
            return it->path();
    return {};
}

fs::path find_rrv_disc_in_folder(const fs::path& folder)
{
    // The lookup also matches folders, so the result must still prove to be a file; a folder of
    // that name falls through to the subfolder search.
    if (fs::path direct = find_entry_ignoring_case(folder, disc_name); !direct.empty() && is_file(direct))
        return direct;
    const fs::path subfolder = find_entry_ignoring_case(folder, "rrvac");
    if (subfolder.empty())
        return {};
    if (fs::path nested = find_entry_ignoring_case(subfolder, disc_name); !nested.empty() && is_file(nested))
        return nested;
    return {};
}

std::string find_rrv_disc_image(const std::string& set_path, const std::string& chd_folder)
{
    if (set_path.empty())
        return {};
    const fs::path set = from_utf8(set_path);
    // A path that already is the disc image is its own answer.
    if (is_file(set) && lower_ascii(to_utf8(set.filename())) == disc_name)
        return to_utf8(set.lexically_normal());
    const bool folder = is_folder(set);
    // An archive is searched for beside itself, a folder inside itself first. Only a folder needs
    // the second look one level up: for "sets/rrvac" that finds "sets/rrv1-a.chd".
    fs::path found = find_rrv_disc_in_folder(folder ? set : set.parent_path());
    if (found.empty() && folder)
        found = find_rrv_disc_in_folder(set.parent_path());
    if (found.empty()) {
        // Unlike the searches above, this one asks for the exact file name, so on a case-sensitive
        // file system its case matters.
        const fs::path base = chd_folder.empty() ? data_directory() / "VELK" / "chd" : from_utf8(chd_folder);
        if (const fs::path in_base = base / disc_name; is_file(in_base))
            found = in_base;
    }
    return found.empty() ? std::string() : to_utf8(found.lexically_normal());
}

fs::path find_system246_dongle_file(const fs::path& folder)
{
    const auto file =
        find_file_recursive(folder, [](const std::string& name) { return lower_ascii(name) == dongle_name; });
    return file ? *file : fs::path();
}

bool system246_folder_dongle_valid(const fs::path& folder)
{
    const fs::path file = find_system246_dongle_file(folder);
    // Comparing the size first avoids reading through a file that cannot match. A file that cannot
    // be read counts as invalid.
    if (file.empty() || regular_file_size(file) != dongle_size)
        return false;
    uint32_t crc = 0;
    return file_crc(file, crc) && crc == dongle_crc;
}

// The steps run from cheap to costly and stop at the first dongle failure, so disc fields are
// filled only once the ROM's CRC has matched.
system246_archive_report validate_system246_archive(const std::string& set_path, const std::string& chd_folder)
{
    system246_archive_report report;
    report.set = detect_system246_set(set_path);
    if (report.set == system246_set::none) {
        report.error = "Archive is not Ridge Racer V: Arcade Battle (missing or invalid rrv3vera.ic002).";
        return report;
    }
    report.set_path = set_path;
    const fs::path set = from_utf8(set_path);
    uint32_t crc = 0;
    const bool read = is_folder(set) ? read_folder_dongle(set, report, crc) : read_zip_dongle(set_path, report, crc);
    if (!read)
        return report;
    if (crc != dongle_crc) {
        // Eight hex digits and the terminator. The format pads with zeros, so 0xabc prints as
        // 00000abc.
        char text[9];
        std::snprintf(text, sizeof text, "%08x", crc);
        fail(report, std::string("Wrong CRC for rrv3vera.ic002: expected dd20c4a2, got ") + text + ".");
        return report;
    }
    report.disc_path = find_rrv_disc_image(set_path, chd_folder);
    rrv_disc_report disc = validate_rrv_disc_image(report.disc_path);
    report.media_kind = disc.media_kind;
    report.logical_size = disc.logical_size;
    report.hunk_bytes = disc.hunk_bytes;
    report.unit_bytes = disc.unit_bytes;
    report.sha1 = std::move(disc.sha1);
    report.metadata_tag = std::move(disc.metadata_tag);
    // Copied here and moved on the next line, so the order matters. The disc error does not go
    // through fail, which keeps the verified dongle ROM in the report even when the disc is
    // rejected.
    report.disc_error = disc.error;
    report.error = std::move(disc.error);
    return report;
}
