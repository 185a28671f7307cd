// Reading ROM containers (zip archives and folders) without inflating what a probe does not
// need: archive listings come from the central directory, folder files from their status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <unzip.h>

namespace rom_archive {

struct zip_entry {
    std::string name;  // as stored, folder part included
    uint64_t size = 0;  // uncompressed size the directory records
    uint32_t crc = 0;   // CRC-32 the directory records
    uint64_t directory_offset = 0;
    uint64_t entry_number = 0;
};

struct zip_listing {
    std::vector<zip_entry> entries;
};

// The archive's directory, or null when minizip cannot open it. An entry whose information
// cannot be read ends the listing.
std::shared_ptr<const zip_listing> list_zip(const std::string& utf8_path);

// While one is alive on a thread, list_zip reads each archive's directory once, so a row of
// matchers asked about one path shares a single walk. A scope opened inside another shares
// the outer one's listings.
class shared_listing_scope {
public:
    shared_listing_scope();
    ~shared_listing_scope();
    shared_listing_scope(const shared_listing_scope&) = delete;
    shared_listing_scope& operator=(const shared_listing_scope&) = delete;

    struct cache;

private:
    std::unique_ptr<cache> cache_;
    cache* previous_;
    friend std::shared_ptr<const zip_listing> list_zip(const std::string&);
};

// The directory of an archive the caller opened and closes; an entry whose information cannot
// be read ends it.
zip_listing list_open_zip(unzFile file);
// The member's first `limit` bytes (all of them when it is shorter), read whole or not at all.
bool read_open_member(unzFile file, const zip_entry& entry, std::vector<uint8_t>& bytes,
                      uint64_t limit = UINT64_MAX);

const zip_entry* find_entry(const zip_listing& listing, const std::function<bool(const zip_entry&)>& match);

// Streams the member through CRC-32 in bounded pieces; false when it does not inflate to
// its recorded size or minizip reports an error (its own CRC check included).
bool zip_member_crc(const std::string& utf8_path, const zip_entry& entry, uint32_t& crc);
// The same for a file on disk; false when it cannot be read whole.
bool file_crc(const std::filesystem::path& file, uint32_t& crc);

// Inflates the member into bytes, sized from its recorded size (the caller checks that size
// first; a buffer already that size is reused as it is) and read in pieces of at most 1 MiB; false, with bytes emptied, when it does not give
// exactly that many bytes or minizip reports an error (its own CRC check included).
bool read_zip_member(const std::string& utf8_path, const zip_entry& entry, std::vector<uint8_t>& bytes);
// The same into out, which must be exactly the recorded size (else false, nothing read); on
// success the bytes' CRC-32 is the recorded one (checked). Stored members are read straight from
// the archive file. On failure out holds whatever arrived.
bool read_zip_member_into(const std::string& utf8_path, const zip_entry& entry, std::span<uint8_t> out);
// The first size bytes of a file; false, with bytes emptied, when it holds fewer.
bool read_file_bytes(const std::filesystem::path& file, uint64_t size, std::vector<uint8_t>& bytes);
// The first out.size() bytes of a file into out; false when it holds fewer.
bool read_file_into(const std::filesystem::path& file, std::span<uint8_t> out);
// CRC-32 of the bytes, streamed in pieces of at most 1 MiB.
uint32_t crc_of_bytes(std::span<const uint8_t> bytes);

std::string lower_ascii(std::string_view text);
// lower_ascii(text) == lowered, without building the text.
bool equals_lowered(std::string_view text, std::string_view lowered);
// The text after the last '/' (and, when asked, after the last '\\').
std::string_view last_component(std::string_view name, bool backslash_too = false);
std::filesystem::path from_utf8(std::string_view text);
std::string to_utf8(const std::filesystem::path& path);
std::string lower_extension(const std::filesystem::path& path);
std::string lower_stem(const std::filesystem::path& path);

bool is_folder(const std::filesystem::path& path);
bool is_file(const std::filesystem::path& path);  // links followed
bool path_exists(const std::filesystem::path& path);
// Where a set's companions (a System 22 set's device firmware) are looked for, by a game's start and by the ROM
// audit alike: a set kept as a folder holds them itself; an archive, the folder it lies in. UTF-8 text.
std::string companion_folder(const std::string& set_path);
// What the user must hear before anything about identification: "File not found: <path>" when nothing is
// there; "Folder cannot be read (<why>): <folder>" when a folder on the way, or the set's own folder, cannot be
// searched or listed; "Archive cannot be read (<why>): <path>" ("File" for another file) when it does not open,
// and "(damaged or incomplete zip)" for a ".zip" whose directory does not read; empty otherwise.
std::string container_problem(const std::filesystem::path& path);
// Why a file that is there does not open for reading (as "Permission denied"); empty when it opens or is not there.
std::string open_refusal(const std::filesystem::path& file);
// "ROM cannot be read (<why>): <file>" for a ROM file that is there but does not open; empty otherwise.
std::string unreadable_rom(const std::filesystem::path& file);
// "Archive cannot be read (<why>): <archive>" for an archive that is there but does not open; empty otherwise.
std::string unreadable_archive(const std::filesystem::path& archive);
// Why a set's named ROM gave a board no bytes although something of that name stands where boards look for it, as
// the one line every board says in place of its own missing text:
//   "ROM cannot be read (Permission denied): <file>"           a file this user may not open (any reason the system gives)
//   "ROM cannot be read (it is a folder): <folder>"            a folder in the file's place
//   "ROM cannot be read (it is a link to nothing): <link>"     a symbolic link whose target is not there
//   "ROM cannot be read (it is empty): <file>"                 a file of no bytes
//   "Damaged ROM (CRC error in the zip): <member> in <archive>"  a member whose data fails the CRC its zip records
//   "Damaged ROM (it does not inflate): <member> in <archive>"   a member whose compressed data is broken
// Empty when nothing of that name is there, or it reads whole: the board's own text stands. A folder is searched
// through its whole tree (links to folders not followed), a zip by each member's last component; ASCII case ignored.
std::string rom_fault(const std::string& container, std::string_view name);
// rom_fault's line when it has one, else the board's own.
std::string rom_fault_or(const std::string& container, std::string_view name, std::string board_text);
// rom_fault in each place a board looks for the file (a set's own container, then its parent archives), in that
// order: the first line one of them gives.
std::string rom_fault_in(std::span<const std::string> places, std::string_view name);
// A loader's text of the files of a set it did not get holds one line a file, '\n' between them: a loader goes on
// past a file it does not get and adds the next one's line here, so the start and the audit name every such file.
void add_line(std::string& lines, std::string_view line);
// The "<why>" of a rom_fault line ("Permission denied", "it is a folder", "CRC error in the zip"), for a line that
// names the file itself; empty for any other text.
std::string rom_fault_reason(std::string_view line);

// A file by which a board's matcher tells one of its sets: while it does not read, that set is not identified.
struct set_key_file {
    const char* set;  // the catalogue short name
    const char* file;
};
// rom_fault for the first of the key files that has one (a folder walked once, a zip listed once), with its row;
// nothing when none has.
std::optional<std::pair<set_key_file, std::string>> first_key_fault(const std::string& container,
                                                                    std::span<const set_key_file> keys);

// Size of a regular file (links followed), or nullopt.
std::optional<uint64_t> regular_file_size(const std::filesystem::path& path);

// folder/name when it is a regular file, else entry/<last component of name> for the first
// direct subfolder (links followed) that holds it as a regular file.
std::optional<std::filesystem::path> find_file_one_level(const std::filesystem::path& folder,
                                                         std::string_view name);
// First regular file of the tree (directory links not followed, unreadable folders skipped,
// other errors end the walk) whose UTF-8 file name satisfies the test.
std::optional<std::filesystem::path> find_file_recursive(const std::filesystem::path& folder,
                                                         const std::function<bool(const std::string&)>& match);

// A member whose last component equals the name, ignoring ASCII case.
bool zip_has_member_ignoring_case(const std::string& archive, std::string_view name);
// A direct entry of the folder (of any kind) named so, ignoring ASCII case.
bool folder_has_entry_ignoring_case(const std::filesystem::path& folder, std::string_view name);
// Presence by ASCII-folded name, read from the listing or the folder, nothing opened: a path
// with the extension ".zip" is searched by each member's last component, a folder through
// its whole tree or only its direct entries; anything else holds nothing.
bool has_file_ignoring_case(const std::string& path, std::string_view name, bool whole_tree);

// 1 + the index of the first pair whose two files are both present (the second is looked
// for only when the first is there) under has_file_ignoring_case; 0 when none is.
std::size_t first_present_pair(const std::string& path, std::span<const std::array<const char*, 2>> pairs,
                               bool whole_tree);

// Where a board's reader would take a named file from, with letter case compared exactly.
struct located_file {
    const zip_entry* member = nullptr;  // set for an archive (points into listing)
    std::shared_ptr<const zip_listing> listing;
    std::filesystem::path file;  // set for a folder
    uint64_t size = 0;
};

// A folder path: folder/name, else one level of subfolders. Any other path is opened as a
// zip archive: the member of exactly that name, else the first whose last component is
// the name's last component.
std::optional<located_file> locate_one_level(const std::string& path, std::string_view name);
// Presence as a whole-file read under locate_one_level sees it: an empty member reads, an
// empty folder file does not.
bool one_level_file_present(const std::string& path, std::string_view name);
// A folder path: folder/name, else the first regular file of that exact name anywhere in
// the tree. Any other path is opened as a zip archive: the first member whose last
// component is the name.
std::optional<located_file> locate_whole_tree(const std::string& path, std::string_view name);

// ASCII case ignored: a path named ".zip" (in any case, existing or not) is opened as a zip
// archive and gives its first member whose last component is the name; an existing folder
// gives the first regular file of that name anywhere in its tree. Nothing is read.
std::optional<located_file> locate_ignoring_case(const std::string& path, std::string_view name);
// The located file's first out.size() bytes into out; a zip member must be exactly that size and
// pass its own CRC check.
bool read_located_into(const std::string& path, const located_file& found, std::span<uint8_t> out);

// True when the located file has exactly the size and CRC-32; the size is checked before
// anything is read.
bool located_file_matches(const std::string& path, const located_file& found, uint64_t size, uint32_t crc);

}  // namespace rom_archive
