/*
 * Turns a file name into bytes, from a folder or an open zip, for the loaders of this board
 * family. A rom_source picks the path: its archive when set, else its folder. Either way the name
 * is located first, then the size is checked against a lower and an upper bound, and only then is
 * the buffer sized and filled. The Phoenix loaders copy the result to its place in a region and
 * word the error, while the Moon Cresta step works in place on bytes already loaded.
 */
#include "boards/galaxian/galaxian_rom_readers.h"

#include "romset/rom_archive.h"

#include <unzip.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace galaxian {

namespace {

// folder/name when it is a regular file, else the first direct entry whose name matches ignoring
// ASCII case.
bool find_in_folder(const std::string& folder, const std::string& name, fs::path& found)
{
    std::error_code error;
    const fs::path base = rom_archive::from_utf8(folder);
    const fs::path exact = base / rom_archive::from_utf8(name);
    if (fs::is_regular_file(exact, error)) {
        found = exact;
        return true;
    }
    const std::string wanted = rom_archive::lower_ascii(name);
    // The error-code forms of the iterator and its increment make an unreadable or missing folder
    // end the loop as "not found" instead of throwing.
    fs::directory_iterator it(base, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        if (rom_archive::lower_ascii(rom_archive::to_utf8(it->path().filename())) != wanted)
            continue;
        // A code of its own, because the loop condition tests error: an entry whose type cannot be
        // read is passed over without ending the search.
        std::error_code kind_error;
        if (it->is_regular_file(kind_error)) {
            found = it->path();
            return true;
        }
    }
    return false;
}

// On success the archive is left standing on the match, which the caller then sizes and opens as
// the current member. The exact path is tried first, so a member in a subfolder is taken only when
// no top-level name fits.
bool locate_member(unzFile archive, const std::string& name)
{
    // 2: ASCII case ignored.
    if (unzLocateFile(archive, name.c_str(), 2) == UNZ_OK)
        return true;
    // Only last components are compared from here on, so "mc1" also finds "set/mc1"; with several
    // such members the first in archive order wins.
    const std::string wanted = rom_archive::lower_ascii(rom_archive::last_component(name));
    char entry[1024];
    for (int status = unzGoToFirstFile(archive); status == UNZ_OK; status = unzGoToNextFile(archive)) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(archive, &info, entry, sizeof entry, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        if (rom_archive::lower_ascii(rom_archive::last_component(entry)) == wanted)
            return true;
    }
    return false;
}

// Both bounds are inclusive. A failure after the resize leaves partial bytes in out, so callers
// must go by the return value.
bool read_file_sized(const std::string& folder, const std::string& name, std::vector<uint8_t>& out,
                     std::size_t min_size, std::size_t max_size, bool* too_large)
{
    fs::path file;
    if (!find_in_folder(folder, name, file))
        return false;
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    if (error)
        return false;
    // The flag is only ever raised here, never cleared, so the caller has to start it at false.
    if (size > max_size) {
        if (too_large)
            *too_large = true;
        return false;
    }
    if (size < min_size)
        return false;
    FILE* stream = std::fopen(file.c_str(), "rb");
    if (!stream)
        return false;
    out.resize(static_cast<std::size_t>(size));
    // An empty file skips the read, as an empty vector may have no buffer to hand over; the
    // end-of-file test below still runs.
    const std::size_t got = size == 0 ? 0 : std::fread(out.data(), 1, out.size(), stream);
    // A file that grew since it was sized is not taken either.
    const bool at_end = std::fgetc(stream) == EOF;
    std::fclose(stream);
    return got == size && at_end;
}

// Moves the archive's current member, so one handle cannot serve two reads at the same time. The
// size limits are tested on the directory entry, before anything is unpacked.
bool read_member_sized(zip_handle handle, const std::string& name, std::vector<uint8_t>& out, std::size_t min_size,
                       std::size_t max_size, bool* too_large)
{
    unzFile archive = static_cast<unzFile>(handle);
    if (!archive || !locate_member(archive, name))
        return false;
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    if (info.uncompressed_size > max_size) {
        if (too_large)
            *too_large = true;
        return false;
    }
    if (info.uncompressed_size < min_size)
        return false;
    if (unzOpenCurrentFile(archive) != UNZ_OK)
        return false;
    out.resize(static_cast<std::size_t>(info.uncompressed_size));
    std::size_t got = 0;
    // minizip may return fewer bytes than asked, so the loop goes on from got; 0 means the data
    // ended and a negative value is an error, and both leave got short.
    while (got < out.size()) {
        const int n = unzReadCurrentFile(archive, out.data() + got, static_cast<unsigned>(out.size() - got));
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    // The CRC is checked when the member is closed.
    const bool closed = unzCloseCurrentFile(archive) == UNZ_OK;
    // The close has to run before this test even when the read fell short, since it also releases
    // the open member.
    return got == out.size() && closed;
}

}  // namespace

bool read_rom_file(const std::string& folder, const std::string& name, std::vector<uint8_t>& out,
                   std::size_t max_size, bool* too_large)
{
    return read_file_sized(folder, name, out, 0, max_size, too_large);
}

bool read_zip_member(zip_handle archive, const std::string& name, std::vector<uint8_t>& out, std::size_t max_size,
                     bool* too_large)
{
    return read_member_sized(archive, name, out, 0, max_size, too_large);
}

std::string unreadable_rom_file(const std::string& path, const std::string& name)
{
    return rom_archive::rom_fault(path, name);
}

std::string rom_source::unreadable(const std::string& name) const
{
    return unreadable_rom_file(archive ? archive_path : folder, name);
}

// The same size as lower and upper bound leaves one acceptable length.
bool rom_source::read_exact(const std::string& name, std::vector<uint8_t>& out, std::size_t size) const
{
    return archive ? read_member_sized(archive, name, out, size, size, nullptr)
                   : read_file_sized(folder, name, out, size, size, nullptr);
}

bool rom_source::read(const std::string& name, std::vector<uint8_t>& out, std::size_t max_size,
                      bool* too_large) const
{
    return archive ? read_zip_member(archive, name, out, max_size, too_large)
                   : read_rom_file(folder, name, out, max_size, too_large);
}

bool load_phoenix_rom(const rom_source& source, const rom_place& place, uint8_t* region, std::size_t region_size,
                      std::string& error)
{
    std::vector<uint8_t> bytes;
    bool too_large = false;
    // What is left of the region from this offset: 0x800 in a 0x1000 region leaves 0x800 bytes. An
    // offset at or past the end gives 0 rather than wrapping round to a huge unsigned limit.
    const std::size_t room = place.offset < region_size ? region_size - place.offset : 0;
    if (!source.read(place.name, bytes, room, &too_large)) {
        // A file that is too large was found and measured, so the search for a reason is made only
        // for other failures; an empty reason then means the file is missing.
        const std::string refused = too_large ? std::string() : source.unreadable(place.name);
        error = too_large          ? std::string("Phoenix ROM ") + place.name + " overruns its region"
                : refused.empty() ? std::string("Phoenix ROM missing: ") + place.name
                                  : refused;
        return false;
    }
    // A file shorter than the room is accepted, and the bytes after it keep what the region held
    // before.
    std::copy(bytes.begin(), bytes.end(), region + place.offset);
    return true;
}

namespace {

// Stops at the first file that fails, so error names one file only. The region must hold 0x1000
// bytes, the limit passed for both files.
bool load_pair(const rom_source& source, const rom_pair& pair, uint8_t* region, std::string& error)
{
    for (const rom_place& place : pair)
        if (!load_phoenix_rom(source, place, region, 0x1000, error))
            return false;
    return true;
}

}  // namespace

bool load_phoenix_rom_pair_from_directory(const std::string& folder, const rom_pair& pair, uint8_t* region,
                                          std::string& error)
{
    return load_pair(rom_source{nullptr, folder, {}}, pair, region, error);
}

bool load_phoenix_rom_pair_from_zip(zip_handle archive, const rom_pair& pair, uint8_t* region, std::string& error)
{
    return load_pair(rom_source{archive, {}, {}}, pair, region, error);
}

void decrypt_mooncrst(uint8_t* bytes, std::size_t size)
{
    // Both tests look at the stored byte, not at v, so the first flip cannot affect the second.
    // Even offsets then swap bits 6 and 2. A stored 0x02 becomes 0x42 at an odd offset; at an even
    // one the set bit 6 moves down to bit 2 and gives 0x06.
    for (std::size_t i = 0; i < size; ++i) {
        const uint8_t stored = bytes[i];
        uint8_t v = stored;
        if (stored & 0x02)
            v ^= 0x40;
        if (stored & 0x20)
            v ^= 0x04;
        if ((i & 1) == 0)
            v = static_cast<uint8_t>((v & ~0x44) | ((v & 0x40) >> 4) | ((v & 0x04) << 4));
        bytes[i] = v;
    }
}

void decrypt_mooncrst(std::vector<uint8_t>& bytes)
{
    decrypt_mooncrst(bytes.data(), bytes.size());
}

}  // namespace galaxian
