/*
 * Finds ROM files by name in a set that is either a folder or a zip, reads or checksums them, and
 * puts into words why one cannot be read. Zip work starts from list_zip, whose entries carry the
 * directory position that later calls use to jump straight to a member in a newly opened handle.
 * The locate functions describe a hit in either kind of set as a located_file, which
 * read_located_into and located_file_matches take together with the same path. While a
 * shared_listing_scope is open on a thread, list_zip answers repeated requests there from its
 * cache. The fault functions return an empty result when they have nothing to report.
 */
#include "romset/rom_archive.h"

#include "romset/zip_handle.h"

#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <map>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace rom_archive {

// Walks the zip's directory and decompresses nothing. An error on the way ends the walk, and the
// entries gathered so far are returned. The handle's current entry has moved afterwards.
zip_listing list_open_zip(unzFile file)
{
    zip_listing listing;
    for (int status = unzGoToFirstFile(file); status == UNZ_OK; status = unzGoToNextFile(file)) {
        // One directory read per entry unless the name is longer than the buffer.
        unz_file_info64 info{};
        std::array<char, 1024> name{};
        if (unzGetCurrentFileInfo64(file, &info, name.data(), name.size(), nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        zip_entry entry;
        if (info.size_filename <= name.size()) {
            // The length comes from the directory and not from a terminator, since minizip adds
            // none when the name fills the buffer: a name of exactly 1024 bytes is still copied
            // whole.
            entry.name.assign(name.data(), info.size_filename);
        } else {
            // The first call cut the name off at 1024 bytes, so the same entry is read again into
            // a string of the full length.
            entry.name.resize(info.size_filename);
            if (unzGetCurrentFileInfo64(file, &info, entry.name.data(), info.size_filename, nullptr, 0, nullptr, 0) !=
                UNZ_OK)
                break;
        }
        unz64_file_pos position{};
        if (unzGetFilePos64(file, &position) != UNZ_OK)
            break;
        entry.size = info.uncompressed_size;
        entry.crc = static_cast<uint32_t>(info.crc);
        // These two numbers let unzGoToFilePos64 return to the entry without a search by name,
        // even from another handle, as long as the archive on disk is unchanged.
        entry.directory_offset = position.pos_in_zip_directory;
        entry.entry_number = position.num_of_file;
        listing.entries.push_back(std::move(entry));
    }
    return listing;
}

// Reads at most limit bytes from the start of a member: with a size of 100 and a limit of 16,
// bytes ends up holding 16. On failure bytes is not cleared, so its content must not be used.
bool read_open_member(unzFile file, const zip_entry& entry, std::vector<uint8_t>& bytes, uint64_t limit)
{
    unz64_file_pos position{entry.directory_offset, entry.entry_number};
    if (unzGoToFilePos64(file, &position) != UNZ_OK || unzOpenCurrentFile(file) != UNZ_OK)
        return false;
    bytes.resize(static_cast<std::size_t>(std::min(entry.size, limit)));
    std::size_t got = 0;
    while (got < bytes.size()) {
        // One call may deliver fewer bytes than asked for, so the loop goes on until the buffer is
        // full or the member ends or fails.
        const int n = unzReadCurrentFile(file, bytes.data() + got, static_cast<unsigned>(bytes.size() - got));
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    // minizip compares the CRC when a member is closed, and only if it was read to its end. A read
    // cut short by limit therefore passes without a CRC check.
    const bool closed = unzCloseCurrentFile(file) == UNZ_OK;
    return closed && got == bytes.size();
}

namespace {

constexpr std::size_t crc_piece = 64 * 1024;
// Reading in pieces keeps each length within zlib's unsigned int and minizip's int return value,
// whatever the size of the whole buffer.
constexpr std::size_t read_piece = 1024 * 1024;

// Null means a folder or a file that did not open as a zip. A zip that opens but has no entries
// gives a listing that is empty and not null, and container_problem depends on that difference.
std::shared_ptr<const zip_listing> read_listing(const std::string& utf8_path)
{
    if (is_folder(from_utf8(utf8_path)))
        return nullptr;
    archive_handle archive(utf8_path);
    if (!archive.file)
        return nullptr;
    return std::make_shared<zip_listing>(list_open_zip(archive.file));
}

// Opens the entry for decompressed reading. After true the caller has to call unzCloseCurrentFile,
// whose result also carries the CRC verdict. The entry must come from a listing of this same
// archive.
bool open_member(const archive_handle& archive, const zip_entry& entry, int* method = nullptr)
{
    unz64_file_pos position{entry.directory_offset, entry.entry_number};
    int level = 0;
    return archive.file && unzGoToFilePos64(archive.file, &position) == UNZ_OK &&
           unzOpenCurrentFile2(archive.file, method, &level, 0) == UNZ_OK;
}

}  // namespace

// Keyed by the path text as given, so two spellings of one path are listed separately.
struct shared_listing_scope::cache {
    std::map<std::string, std::shared_ptr<const zip_listing>> listings;
};

namespace {
// One pointer per thread: a scope opened on one thread does not affect list_zip on another, and
// the map needs no lock.
thread_local shared_listing_scope::cache* active_cache = nullptr;
}

// A nested scope joins the one already open, so a scan that shares listings across its
// steps keeps sharing them inside each identification.
shared_listing_scope::shared_listing_scope()
    : cache_(active_cache ? nullptr : std::make_unique<cache>()), previous_(active_cache)
{
    // Only the outermost scope owns a cache. A nested one has an empty cache_ and leaves the
    // pointer as it is.
    if (cache_)
        active_cache = cache_.get();
}

shared_listing_scope::~shared_listing_scope()
{
    // The outermost scope puts null back before its cache is destroyed, and a nested one puts back
    // the pointer it found. Scopes must therefore end in the reverse order of their start.
    active_cache = previous_;
}

// Without an open scope each call reads the directory again. The shared pointer keeps a listing
// alive after the scope that cached it has ended.
std::shared_ptr<const zip_listing> list_zip(const std::string& utf8_path)
{
    if (!active_cache)
        return read_listing(utf8_path);
    auto found = active_cache->listings.find(utf8_path);
    if (found != active_cache->listings.end())
        return found->second;
    auto listing = read_listing(utf8_path);
    // A null result is cached too, so a broken archive is tried once per scope. The other side of
    // this is that an archive changed on disk during the scope is not noticed.
    active_cache->listings.emplace(utf8_path, listing);
    return listing;
}

// Returns the first match in directory order. The pointer leads into the listing, so the caller
// must keep that listing alive while using it.
const zip_entry* find_entry(const zip_listing& listing, const std::function<bool(const zip_entry&)>& match)
{
    for (const zip_entry& entry : listing.entries)
        if (match(entry))
            return &entry;
    return nullptr;
}

// Computes the CRC from the decompressed bytes and does not take the recorded one on trust. crc is
// written only on success; an empty member gives 0.
bool zip_member_crc(const std::string& utf8_path, const zip_entry& entry, uint32_t& crc)
{
    archive_handle archive(utf8_path);
    if (!open_member(archive, entry))
        return false;
    std::vector<unsigned char> piece(crc_piece);
    uLong running = crc32(0L, Z_NULL, 0);
    uint64_t total = 0;
    for (;;) {
        const int got = unzReadCurrentFile(archive.file, piece.data(), static_cast<unsigned>(piece.size()));
        if (got < 0) {
            unzCloseCurrentFile(archive.file);
            return false;
        }
        if (got == 0)
            break;
        total += static_cast<uint64_t>(got);
        // Stops as soon as a member yields more than its recorded size, so an oversized one is not
        // unpacked to the end. The size test below then turns it down.
        if (total > entry.size)
            break;
        running = crc32(running, piece.data(), static_cast<uInt>(got));
    }
    // The member is closed before any verdict, so that each path releases it. A CRC that differs
    // from the recorded one makes this close fail.
    const bool closed = unzCloseCurrentFile(archive.file) == UNZ_OK;
    if (!closed || total != entry.size)
        return false;
    crc = static_cast<uint32_t>(running);
    return true;
}

bool file_crc(const fs::path& file, uint32_t& crc)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::vector<char> piece(crc_piece);
    uLong running = crc32(0L, Z_NULL, 0);
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        // The last read usually comes up short and sets the fail flag, yet its bytes still count.
        // A file of 100000 bytes arrives as 65536 and then 34464.
        const std::streamsize got = in.gcount();
        if (got > 0)
            running = crc32(running, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(got));
    }
    // Reaching the end sets eof and fail, which is normal here; only bad means that the device or
    // the stream failed.
    if (in.bad())
        return false;
    crc = static_cast<uint32_t>(running);
    return true;
}

namespace {

// A stored member's bytes straight from the archive file, CRC-checked piece by piece as they arrive:
// the checks minizip makes on its own copy (a data area shorter than recorded or a CRC other than the
// recorded one fails), without its copy through a small buffer.
bool read_stored(const std::string& utf8_path, uint64_t data_offset, std::span<uint8_t> out, uint32_t expected_crc)
{
    // fseek takes a long. Where that has 32 bits, an offset above 2147483647 could not be passed
    // on, so the read is refused and does not start at a wrong place.
    if (data_offset > static_cast<uint64_t>(std::numeric_limits<long>::max()))
        return false;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(utf8_path.c_str(), "rb"), &std::fclose);
    if (!file || std::fseek(file.get(), static_cast<long>(data_offset), SEEK_SET) != 0)
        return false;
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    uLong running = crc32(0L, Z_NULL, 0);
    for (std::size_t got = 0; got < out.size();) {
        const std::size_t want = std::min(read_piece, out.size() - got);
        if (std::fread(out.data() + got, 1, want, file.get()) != want)
            return false;
        running = crc32(running, out.data() + got, static_cast<uInt>(want));
        got += want;
    }
    return static_cast<uint32_t>(running) == expected_crc;
}

// Fills out from the member already open in archive. The CRC is not looked at here: minizip checks
// it in the caller's unzCloseCurrentFile, which is why the member has to be read to its very end.
bool inflate_into(const archive_handle& archive, std::span<uint8_t> out)
{
    for (std::size_t got = 0; got < out.size();) {
        const std::size_t want = std::min(read_piece, out.size() - got);
        const int n = unzReadCurrentFile(archive.file, out.data() + got, static_cast<unsigned>(want));
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    // A member longer than recorded is as wrong as a shorter one.
    unsigned char extra = 0;
    return unzReadCurrentFile(archive.file, &extra, 1) == 0;
}

}  // namespace

// out must have exactly the recorded size. On failure it may already be partly overwritten, so
// callers must drop its content.
bool read_zip_member_into(const std::string& utf8_path, const zip_entry& entry, std::span<uint8_t> out)
{
    if (out.size() != entry.size)
        return false;
    archive_handle archive(utf8_path);
    int method = 0;
    if (!open_member(archive, entry, &method))
        return false;
    unz_file_info64 info{};
    // If the member's details cannot be fetched, stored stays false and the member goes through
    // inflate_into, which works for stored data as well because minizip then just copies it.
    const bool stored = method == 0 && unzGetCurrentFileInfo64(archive.file, &info, nullptr, 0, nullptr, 0, nullptr,
                                                               0) == UNZ_OK;
    // A stored member's data lies unchanged in the archive, so it can be read at the offset
    // minizip reports for the open member. Its data area has to be at least as long as the
    // recorded size, or the read would run into whatever follows it.
    const bool read = stored ? info.compressed_size >= entry.size &&
                                   read_stored(utf8_path, unzGetCurrentFileZStreamPos64(archive.file), out, entry.crc)
                             : inflate_into(archive, out);
    // For compressed members this is where a wrong CRC shows up, so the result has to be joined
    // with read. Stored members had theirs compared in read_stored.
    const bool closed = unzCloseCurrentFile(archive.file) == UNZ_OK;
    return read && closed;
}

bool read_zip_member(const std::string& utf8_path, const zip_entry& entry, std::vector<uint8_t>& bytes)
{
    // A buffer reused at the same size is not filled again before it is overwritten.
    bytes.resize(static_cast<std::size_t>(entry.size));
    if (!read_zip_member_into(utf8_path, entry, bytes)) {
        bytes.clear();
        return false;
    }
    return true;
}

// Reads the first out.size() bytes. A shorter file fails, while a longer one passes and its rest
// is ignored, so a caller that needs an exact size has to compare it first.
bool read_file_into(const fs::path& file, std::span<uint8_t> out)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::size_t got = 0;
    while (got < out.size()) {
        const std::size_t want = std::min(read_piece, out.size() - got);
        in.read(reinterpret_cast<char*>(out.data() + got), static_cast<std::streamsize>(want));
        const std::streamsize n = in.gcount();
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got == out.size();
}

// size is what the caller expects, not what the file has. As in read_zip_member, a failure leaves
// bytes empty and not half filled.
bool read_file_bytes(const fs::path& file, uint64_t size, std::vector<uint8_t>& bytes)
{
    bytes.resize(static_cast<std::size_t>(size));
    if (!read_file_into(file, bytes)) {
        bytes.clear();
        return false;
    }
    return true;
}

uint32_t crc_of_bytes(std::span<const uint8_t> bytes)
{
    // Starts from zlib's initial value, so an empty span gives 0. A span of 2.5 MiB is taken as 1,
    // 1 and 0.5 MiB, with the same result as a single pass.
    uLong running = crc32(0L, Z_NULL, 0);
    for (std::size_t at = 0; at < bytes.size(); at += read_piece)
        running = crc32(running, bytes.data() + at, static_cast<uInt>(std::min(read_piece, bytes.size() - at)));
    return static_cast<uint32_t>(running);
}

std::string lower_ascii(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered;
}

// Only text is lowered during the comparison; lowered must already be in lower case. Comparing
// "A.BIN" with "A.BIN" gives false, with "a.bin" true.
bool equals_lowered(std::string_view text, std::string_view lowered)
{
    if (text.size() != lowered.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (static_cast<char>(std::tolower(static_cast<unsigned char>(text[i]))) != lowered[i])
            return false;
    return true;
}

// "sub/a.bin" gives "a.bin" and a name without a separator comes back whole. A name that ends in a
// slash gives an empty view. The result points into name's memory.
std::string_view last_component(std::string_view name, bool backslash_too)
{
    const std::size_t slash = name.find_last_of(backslash_too ? std::string_view("/\\") : std::string_view("/"));
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

fs::path from_utf8(std::string_view text)
{
    // A path built from char8_t text is read as UTF-8 on every platform, whereas plain char text
    // would be taken in the platform's own narrow encoding.
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string to_utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string lower_extension(const fs::path& path)
{
    return lower_ascii(to_utf8(path.extension()));
}

std::string lower_stem(const fs::path& path)
{
    return lower_ascii(to_utf8(path.stem()));
}

// The error_code form does not throw: a path that cannot be looked at counts as no folder. Links
// are followed. is_file and path_exists work the same way.
bool is_folder(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

// Gives the folder in which files beside the set are looked for: the set itself if it is a folder,
// otherwise its parent. A bare "game.zip" gives an empty string.
std::string companion_folder(const std::string& set_path)
{
    const fs::path path = from_utf8(set_path);
    return is_folder(path) ? set_path : to_utf8(path.parent_path());
}

bool is_file(const fs::path& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool path_exists(const fs::path& path)
{
    std::error_code error;
    return fs::exists(path, error);
}

// Returns an empty string when the container can be opened, otherwise a full sentence for the
// user. The checks run from the outside in: the path, the folders leading to it, the file itself
// and finally the zip directory.
std::string container_problem(const fs::path& path)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // Has to come before the test of error, because a missing path may set error as well and would
    // then be reported as unreadable.
    if (status.type() == fs::file_type::not_found)
        return "File not found: " + to_utf8(path);
    if (error && error != std::errc::permission_denied)
        return "File cannot be read (" + error.message() + "): " + to_utf8(path);
    if (error) {
        // Not reached: a folder on the way cannot be searched. The nearest one that can be looked at is it.
        fs::path folder = path.parent_path();
        std::error_code folder_error;
        // Climbs while the status itself is refused. For /a/b/c/set.zip with b closed to
        // searching, /a/b/c gives none but /a/b can still be looked at, so /a/b is named as the
        // obstacle. The climb ends at the root or at an empty path.
        while (folder.has_relative_path() && fs::status(folder, folder_error).type() == fs::file_type::none)
            folder = folder.parent_path();
        return "Folder cannot be read (" + error.message() + "): " + to_utf8(folder.empty() ? path : folder);
    }
    if (status.type() == fs::file_type::directory) {
        // Opening the iterator is the test, since a folder's status can be readable while its
        // content is not. An empty folder is no problem.
        fs::directory_iterator listing(path, error);
        return error ? "Folder cannot be read (" + error.message() + "): " + to_utf8(path) : std::string();
    }
    {
        const std::string utf8 = to_utf8(path);
        // Cleared first so that an older error is not taken for this one; if fopen sets nothing,
        // the fallback text is used.
        errno = 0;
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(utf8.c_str(), "rb"), &std::fclose);
        if (!file) {
            const std::string why = errno ? std::generic_category().message(errno) : std::string("it does not open");
            return (lower_extension(path) == ".zip" ? "Archive" : "File") + std::string(" cannot be read (") + why +
                   "): " + utf8;
        }
    }
    // The file itself has just opened, so a null listing now points to the zip structure and not
    // to access rights.
    if (lower_extension(path) == ".zip" && !list_zip(to_utf8(path)))
        return "Archive cannot be read (damaged or incomplete zip): " + to_utf8(path);
    return {};
}

// Returns the system's reason for refusing to open a file that is there. An empty result also
// covers a missing file and a failure without an errno, so it does not prove that the file opened.
std::string open_refusal(const fs::path& file)
{
    errno = 0;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> opened(std::fopen(to_utf8(file).c_str(), "rb"), &std::fclose);
    if (opened || errno == 0 || errno == ENOENT || errno == ENOTDIR)
        return {};
    return std::generic_category().message(errno);
}

std::string unreadable_rom(const fs::path& file)
{
    const std::string why = open_refusal(file);
    // rom_fault_reason picks such lines apart by their opening words and the "): " after the
    // reason, so the wording has to change in both places.
    return why.empty() ? why : "ROM cannot be read (" + why + "): " + to_utf8(file);
}

std::string unreadable_archive(const fs::path& archive)
{
    const std::string why = open_refusal(archive);
    return why.empty() ? why : "Archive cannot be read (" + why + "): " + to_utf8(archive);
}

namespace {

// Why a folder's entry of the ROM's name gives no bytes; empty when it reads (or is not there at all).
std::string entry_fault(const fs::path& entry)
{
    std::error_code error;
    // symlink_status looks at the link itself and status below at its target. A link that exists
    // while its target does not is how a dangling link is told from a missing file.
    const fs::file_status own = fs::symlink_status(entry, error);
    if (error || own.type() == fs::file_type::not_found)
        return {};
    const fs::file_status target = fs::status(entry, error);
    // The last branch assigns why inside its condition: a refusal to open is kept as the reason,
    // and only a file that does open has its size checked for 0.
    std::string why;
    if (own.type() == fs::file_type::symlink && target.type() == fs::file_type::not_found)
        why = "it is a link to nothing";
    else if (target.type() == fs::file_type::directory)
        why = "it is a folder";
    else if (target.type() == fs::file_type::regular && (why = open_refusal(entry)).empty() &&
             fs::file_size(entry, error) == 0 && !error)
        why = "it is empty";
    return why.empty() ? why : "ROM cannot be read (" + why + "): " + to_utf8(entry);
}

// Tries the name directly in the folder, then the whole tree ignoring case. A readable file does
// not end the search, so a faulty file of the same name further down is still reported.
std::string folder_fault(const fs::path& folder, std::string_view name)
{
    const std::string wanted = lower_ascii(name);
    if (std::string direct = entry_fault(folder / from_utf8(name)); !direct.empty())
        return direct;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error))
        if (equals_lowered(to_utf8(it->path().filename()), wanted))
            if (std::string fault = entry_fault(it->path()); !fault.empty())
                return fault;
    return {};
}

// Judges the first member whose last name component matches, ignoring case, and reads it to its
// end to find out. Empty means that this member reads well, that no member matches or that the
// archive has no listing.
std::string member_fault(const std::string& archive, std::string_view name)
{
    const auto listing = list_zip(archive);
    if (!listing)
        return {};
    const std::string wanted = lower_ascii(name);
    for (const zip_entry& entry : listing->entries) {
        std::string_view stored = entry.name;
        // Zips store a folder as a name with a slash at its end. The slash is removed first, as
        // last_component would otherwise return an empty name and "x.bin/" would not match
        // "x.bin".
        const bool folder = !stored.empty() && stored.back() == '/';
        if (folder)
            stored.remove_suffix(1);
        if (!equals_lowered(last_component(stored), wanted))
            continue;
        const std::string where = std::string(last_component(stored)) + " in " + archive;
        if (folder)
            return "ROM cannot be read (it is a folder): " + where;
        archive_handle opened(archive);
        if (!open_member(opened, entry))
            return "Damaged ROM (it does not open in the zip): " + where;
        std::vector<unsigned char> piece(crc_piece);
        uint64_t total = 0;
        int got = 0;
        while ((got = unzReadCurrentFile(opened.file, piece.data(), static_cast<unsigned>(piece.size()))) > 0)
            total += static_cast<uint64_t>(got);
        const int closed = unzCloseCurrentFile(opened.file);
        // The CRC verdict of the close counts only after a clean end of data (got is 0). A
        // negative got is a decoding error and gets its own message next.
        if (got == UNZ_CRCERROR || (got == 0 && closed == UNZ_CRCERROR))
            return "Damaged ROM (CRC error in the zip): " + where;
        if (got < 0)
            return "Damaged ROM (it does not inflate): " + where;
        if (total != entry.size)
            return "Damaged ROM (it holds " + std::to_string(total) + " bytes, the zip records " +
                   std::to_string(entry.size) + "): " + where;
        return {};
    }
    return {};
}

}  // namespace

// Picks the check that fits the container. An empty result means that no fault was found, not that
// the ROM is there: a missing ROM, an empty argument and a container that does not exist give it
// too.
std::string rom_fault(const std::string& container, std::string_view name)
{
    if (container.empty() || name.empty())
        return {};
    const fs::path source = from_utf8(container);
    if (is_folder(source))
        return folder_fault(source, name);
    return is_file(source) ? member_fault(container, name) : std::string();
}

// Returns the key together with its message so the caller can tell which file failed. In a folder
// the first fault in walk order wins, in a zip the first in the order of keys.
std::optional<std::pair<set_key_file, std::string>> first_key_fault(const std::string& container,
                                                                    std::span<const set_key_file> keys)
{
    if (container.empty() || keys.empty())
        return std::nullopt;
    const fs::path source = from_utf8(container);
    if (is_folder(source)) {
        std::error_code error;
        fs::recursive_directory_iterator it(source, fs::directory_options::skip_permission_denied, error);
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            const std::string name = lower_ascii(to_utf8(it->path().filename()));
            for (const set_key_file& key : keys)
                if (equals_lowered(key.file, name))
                    if (std::string fault = entry_fault(it->path()); !fault.empty())
                        return std::make_pair(key, std::move(fault));
        }
        return std::nullopt;
    }
    if (!is_file(source))
        return std::nullopt;
    // Lets the member_fault calls below share one reading of the zip directory. It has to be a
    // named object, since a temporary would end before the loop.
    const shared_listing_scope listings;
    for (const set_key_file& key : keys)
        if (std::string fault = member_fault(container, key.file); !fault.empty())
            return std::make_pair(key, std::move(fault));
    return std::nullopt;
}

// A concrete fault takes precedence over board_text, which is returned unchanged when the
// container shows none.
std::string rom_fault_or(const std::string& container, std::string_view name, std::string board_text)
{
    std::string fault = rom_fault(container, name);
    return fault.empty() ? board_text : fault;
}

std::string rom_fault_in(std::span<const std::string> places, std::string_view name)
{
    for (const std::string& place : places)
        if (std::string fault = rom_fault(place, name); !fault.empty())
            return fault;
    return {};
}

void add_line(std::string& lines, std::string_view line)
{
    // Puts a line break between lines but none before the first, and does not double one that is
    // already there: "a" plus "b" gives "a\nb".
    if (!lines.empty() && lines.back() != '\n')
        lines += '\n';
    lines += line;
}

// Takes the reason back out of a rom_fault message. "ROM cannot be read (it is empty): x.bin"
// gives "it is empty", and "Damaged ROM (CRC error in the zip): x.bin in y.zip" gives "damaged:
// CRC error in the zip". Other lines give an empty string.
std::string rom_fault_reason(std::string_view line)
{
    for (std::string_view start : {std::string_view("ROM cannot be read ("), std::string_view("Damaged ROM (")}) {
        if (!line.starts_with(start))
            continue;
        const std::size_t end = line.find("): ");
        if (end == std::string_view::npos)
            return {};
        const std::string why(line.substr(start.size(), end - start.size()));
        return start.front() == 'D' ? "damaged: " + why : why;
    }
    return {};
}

std::optional<uint64_t> regular_file_size(const fs::path& path)
{
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        return std::nullopt;
    const auto size = fs::file_size(path, error);
    if (error)
        return std::nullopt;
    return static_cast<uint64_t>(size);
}

// Tries the name as given, then just its last component in each direct subfolder. For "data/x.bin"
// that is folder/data/x.bin first and then folder/any/x.bin. If several subfolders have it,
// directory order decides, which is not fixed.
std::optional<fs::path> find_file_one_level(const fs::path& folder, std::string_view name)
{
    const fs::path direct = folder / from_utf8(name);
    if (is_file(direct))
        return direct;
    const fs::path base = from_utf8(last_component(name));
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        // Kept apart from error so that one entry that cannot be examined is passed over and does
        // not end the loop.
        std::error_code kind_error;
        if (!it->is_directory(kind_error))
            continue;
        const fs::path candidate = it->path() / base;
        if (is_file(candidate))
            return candidate;
    }
    return std::nullopt;
}

// match sees only the bare file name in UTF-8, not the path. Folders are never offered to it, and
// those that may not be entered are skipped.
std::optional<fs::path> find_file_recursive(const fs::path& folder, const std::function<bool(const std::string&)>& match)
{
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code kind_error;
        if (it->is_regular_file(kind_error) && match(to_utf8(it->path().filename())))
            return it->path();
    }
    return std::nullopt;
}

bool zip_has_member_ignoring_case(const std::string& archive, std::string_view name)
{
    const auto listing = list_zip(archive);
    const std::string wanted = lower_ascii(name);
    return listing &&
           find_entry(*listing, [&](const zip_entry& e) { return equals_lowered(last_component(e.name), wanted); });
}

// Looks at the top level only and accepts an entry of any kind, even a subfolder with that name.
bool folder_has_entry_ignoring_case(const fs::path& folder, std::string_view name)
{
    const std::string wanted = lower_ascii(name);
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error))
        if (lower_ascii(to_utf8(it->path().filename())) == wanted)
            return true;
    return false;
}

bool has_file_ignoring_case(const std::string& path, std::string_view name, bool whole_tree)
{
    const fs::path source = from_utf8(path);
    // The extension decides, not the content. whole_tree has no effect on a zip, whose members are
    // matched by their last component at any depth.
    if (lower_extension(source) == ".zip")
        return zip_has_member_ignoring_case(path, name);
    if (!is_folder(source))
        return false;
    if (!whole_tree)
        return folder_has_entry_ignoring_case(source, name);
    const std::string wanted = lower_ascii(name);
    return find_file_recursive(source, [&](const std::string& file_name) { return lower_ascii(file_name) == wanted; })
        .has_value();
}

// Returns the position of the first pair with both files present, counted from 1 so that 0 can
// mean none: if only the second pair is complete, the result is 2.
std::size_t first_present_pair(const std::string& path, std::span<const std::array<const char*, 2>> pairs,
                               bool whole_tree)
{
    for (std::size_t i = 0; i < pairs.size(); ++i)
        if (has_file_ignoring_case(path, pairs[i][0], whole_tree) &&
            has_file_ignoring_case(path, pairs[i][1], whole_tree))
            return i + 1;
    return 0;
}

namespace {

// Turns a search result into a located_file without a member, which later tells read_located_into
// to read from disk. A file whose size cannot be read counts as not found.
std::optional<located_file> folder_file(std::optional<fs::path> file)
{
    if (!file)
        return std::nullopt;
    const auto size = regular_file_size(*file);
    if (!size)
        return std::nullopt;
    located_file found;
    found.file = *file;
    found.size = *size;
    return found;
}

// pick must return a pointer into the listing it is given, or null for no match.
std::optional<located_file> archive_member(const std::string& path,
                                           const std::function<const zip_entry*(const zip_listing&)>& pick)
{
    auto listing = list_zip(path);
    if (!listing)
        return std::nullopt;
    const zip_entry* member = pick(*listing);
    if (!member)
        return std::nullopt;
    located_file found;
    found.member = member;
    found.size = member->size;
    // member points into this listing, so the result has to hold it. Moving the shared pointer
    // does not move the entries, so member stays valid.
    found.listing = std::move(listing);
    return found;
}

}  // namespace

std::optional<located_file> locate_one_level(const std::string& path, std::string_view name)
{
    const fs::path source = from_utf8(path);
    if (is_folder(source))
        return folder_file(find_file_one_level(source, name));
    const std::string_view base = last_component(name);
    return archive_member(path, [&](const zip_listing& listing) {
        const zip_entry* exact = find_entry(listing, [&](const zip_entry& e) { return e.name == name; });
        // The full stored name goes first and only then the last component at any depth, so
        // "a/x.bin" is preferred to "b/x.bin" even if the latter comes earlier in the zip.
        return exact ? exact : find_entry(listing, [&](const zip_entry& e) { return last_component(e.name) == base; });
    });
}

bool one_level_file_present(const std::string& path, std::string_view name)
{
    const auto found = locate_one_level(path, name);
    // An empty file in a folder does not count as present, while a zip member counts whatever its
    // size.
    return found && (found->member || found->size > 0);
}

// Case counts here. A name with a slash can match only as a direct path in a folder, since the
// tree walk and the zip search compare bare file names.
std::optional<located_file> locate_whole_tree(const std::string& path, std::string_view name)
{
    const fs::path source = from_utf8(path);
    if (is_folder(source)) {
        const fs::path direct = source / from_utf8(name);
        if (is_file(direct))
            return folder_file(direct);
        return folder_file(find_file_recursive(source, [&](const std::string& file_name) { return file_name == name; }));
    }
    return archive_member(path, [&](const zip_listing& listing) {
        return find_entry(listing, [&](const zip_entry& e) { return last_component(e.name) == name; });
    });
}

// Treats a path as a zip only if its extension says so, whereas the other two locate functions try
// anything that is not a folder as an archive.
std::optional<located_file> locate_ignoring_case(const std::string& path, std::string_view name)
{
    const std::string wanted = lower_ascii(name);
    const fs::path source = from_utf8(path);
    if (lower_extension(source) == ".zip")
        return archive_member(path, [&](const zip_listing& listing) {
            return find_entry(listing, [&](const zip_entry& e) { return equals_lowered(last_component(e.name), wanted); });
        });
    if (!is_folder(source))
        return std::nullopt;
    return folder_file(
        find_file_recursive(source, [&](const std::string& file_name) { return equals_lowered(file_name, wanted); }));
}

bool read_located_into(const std::string& path, const located_file& found, std::span<uint8_t> out)
{
    // path must be the one the file was located with, as a member is opened through it again. A
    // member needs out to be exactly its size; a file on disk only has to be long enough.
    return found.member ? read_zip_member_into(path, *found.member, out) : read_file_into(found.file, out);
}

bool located_file_matches(const std::string& path, const located_file& found, uint64_t size, uint32_t crc)
{
    // Comparing sizes first spares reading and checksumming a file that cannot match.
    if (found.size != size)
        return false;
    uint32_t actual = 0;
    const bool read = found.member ? zip_member_crc(path, *found.member, actual) : file_crc(found.file, actual);
    // The read result has to be checked as well: after a failed read actual is still 0 and would
    // match an expected CRC of 0.
    return read && actual == crc;
}

}  // namespace rom_archive
