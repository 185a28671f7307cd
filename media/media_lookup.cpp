/*
 * Finds the pictures, videos and descriptions of a game by composing candidate paths under a media
 * root and testing each one; no directory is listed. Names are lowered and widened with their
 * aliases first, then tried against folders and extensions in a fixed order, so the first hit is
 * the preferred one. One constant table sets the picture folders, their order in the cover flow's
 * lists and their labels. The lists derived from it are built on first use and do not change
 * afterwards. An empty path or text means that nothing was found.
 */
#include "media/media_lookup.h"

#include "config/paths.h"
#include "config/settings.h"
#include "platform/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Places in the cover flow's lists: box art, marquee, screen snap, background, extras.
constexpr int8_t no = -1;
// The order of the rows is the search order when no category is given. A number is the folder's
// place within that column's list and no leaves it out: the third column reads images, snaps,
// snap, thumbnails. The row with the empty name stands for the media root itself.
constexpr media_folder folder_table[] = {
    {"box2d", "Box art", true, {0, no, no, no, no}, ""},
    {"box3d", "3D box art", true, {1, no, no, no, 0}, "3D BOX"},
    {"covers", "Box art", true, {2, no, no, no, no}, ""},
    {"cover", "Box art", true, {3, no, no, no, no}, ""},
    {"flyers", "Flyer", true, {4, no, no, no, no}, ""},
    {"boxback", "Box back", true, {no, no, no, no, 2}, "BACK"},
    {"titles", "Title picture", true, {no, no, no, no, 1}, "TITLE"},
    {"title", "Title picture", true, {no, no, no, no, no}, ""},
    {"images", "Screen snap", true, {no, no, 0, no, no}, ""},
    {"snap", "Screen snap", true, {no, no, 2, no, no}, ""},
    {"snaps", "Screen snap", true, {no, no, 1, no, no}, ""},
    {"thumbnails", "Screen snap", true, {no, no, 3, no, no}, ""},
    {"marquee", "Marquee", true, {no, 0, no, no, no}, ""},
    {"marquees", "Marquee", true, {no, 1, no, no, no}, ""},
    {"fanarts", "Background", true, {no, no, no, 0, no}, ""},
    {"cartridges", "Cartridge picture", true, {no, no, no, no, 3}, "CART"},
    {"cabinets", "Cabinet picture", true, {no, no, no, no, 4}, "CABINET"},
    {"artwork", "Artwork", true, {no, no, no, no, no}, ""},
    {"icons", "Icon", true, {no, no, no, no, no}, ""},
    {"icon", "Icon", true, {no, no, no, no, no}, ""},
    {"", "Picture", true, {no, no, no, no, no}, ""},
    // Asked for by the cover flow's background only: a category naming them searches every folder.
    {"fanart", "Background", false, {no, no, no, 1, no}, ""},
    {"backgrounds", "Background", false, {no, no, no, 2, no}, ""},
};

// Built on the first call and returned by reference afterwards. The root's empty name comes last,
// so files lying loose in the root give way to those in folders.
const std::vector<std::string>& looked_up_folders()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> found;
        for (const media_folder& folder : folder_table)
            if (folder.looked_up) found.emplace_back(folder.name);
        return found;
    }();
    return names;
}

// Earlier extensions win within a folder. They are lower case, as are the candidate names, so a
// file system that tells case apart does not find "Daytona.PNG".
constexpr std::array<const char*, 5> image_extensions = {".png", ".jpg", ".jpeg", ".webp", ".bmp"};
// "snap" is also a picture folder; the extensions keep the two searches apart.
constexpr std::array<std::string_view, 4> video_folders = {"videos", "video", "snap", ""};
constexpr std::array<const char*, 4> video_extensions = {".mp4", ".mkv", ".avi", ".webm"};

// Puts each name's alias right behind it and drops repeats while keeping the order: {"Daytona",
// "daytona93"} gives "daytona", "daytona93". The order matters, as it ranks the files found.
std::vector<std::string> candidate_names(const std::vector<std::string>& names)
{
    std::vector<std::string> candidates;
    auto holds = [&](const std::string& name) {
        for (const std::string& c : candidates)
            if (c == name) return true;
        return false;
    };
    const auto& aliases = media_name_aliases();
    for (const std::string& raw : names) {
        std::string name = to_lower_ascii(raw);
        if (name.empty() || holds(name)) continue;
        candidates.push_back(name);
        const auto alias = aliases.find(name);
        if (alias != aliases.end() && !holds(alias->second)) candidates.push_back(alias->second);
    }
    return candidates;
}

// Directory texts are built once per lookup and candidate paths in one reused buffer: a miss costs
// little more than its stat calls. Every regular file in search order, stopping after `most`.
template <typename Folders, typename Extensions>
std::vector<fs::path> files_in_order(const fs::path& root, const std::vector<std::string>& candidates,
                                     const Folders& folders, const Extensions& extensions, std::size_t most)
{
    std::vector<fs::path> found;
    std::vector<std::string> directories;
    for (const std::string_view folder : folders) {
        // An empty folder name means root as it is; the slash is added once here, so that the loop
        // below merely joins three pieces.
        std::string directory = (folder.empty() ? root : root / folder).string();
        if (!directory.empty() && directory.back() != '/') directory += '/';
        directories.push_back(std::move(directory));
    }
    std::string path;
    // Names are the outer loop: a file for the first name in the last folder comes before one for
    // the second name in the first folder.
    for (const std::string& name : candidates) {
        for (const std::string& directory : directories) {
            for (const char* extension : extensions) {
                path.assign(directory).append(name).append(extension);
                struct stat info;
                // stat follows links, so a link to a regular file counts, while a folder named
                // like a picture does not.
                if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
                found.emplace_back(path);
                // Tested after adding, so most must be at least 1; the callers pass 1 or the
                // largest size.
                if (found.size() >= most) return found;
            }
        }
    }
    return found;
}

template <typename Folders, typename Extensions>
fs::path first_file(const fs::path& root, const std::vector<std::string>& candidates, const Folders& folders,
                    const Extensions& extensions)
{
    std::vector<fs::path> found = files_in_order(root, candidates, folders, extensions, 1);
    return found.empty() ? fs::path() : std::move(found.front());
}

// Picture files in the lookup's order; a category naming one looked-up folder limits the search to it.
std::vector<fs::path> pictures_in_order(const fs::path& root, const std::vector<std::string>& names,
                                        const std::string& category, std::size_t most)
{
    // With an empty root the paths would become relative and search the current directory.
    if (root.empty() || names.empty()) return {};
    const auto candidates = candidate_names(names);
    const std::vector<std::string>& all = looked_up_folders();
    // "titles" limits the search to that folder. A category the search list does not hold falls
    // through to the full search instead of finding nothing.
    if (!category.empty() && std::find(all.begin(), all.end(), category) != all.end())
        return files_in_order(root, candidates, std::array<std::string_view, 1>{category}, image_extensions, most);
    return files_in_order(root, candidates, all, image_extensions, most);
}

// A binary or sparse file is no description: more than half NUL bytes gives nothing. Otherwise NUL
// and the other control bytes are dropped (the font draws them as boxes); line breaks and tabs stay,
// and are drawn as spaces.
std::string readable_description(const std::string& bytes)
{
    std::size_t nul = 0;
    for (const char c : bytes) nul += c == '\0';
    // 5 NUL bytes out of 10 still pass, 6 do not.
    if (nul * 2 > bytes.size()) return {};
    std::string text;
    text.reserve(bytes.size() - nul);
    for (const char c : bytes) {
        const unsigned char u = static_cast<unsigned char>(c);
        // The unsigned value is needed: as a signed char, the bytes of UTF-8 characters from 0x80
        // up would be negative and be dropped.
        if ((u >= 0x20 && u != 0x7F) || c == '\t' || c == '\n' || c == '\r') text += c;
    }
    return text;
}

}  // namespace

// Without a data directory the folder is relative to the current one.
fs::path default_media_folder()
{
    fs::path data = data_directory();
    if (data.empty()) data = ".";
    return data / "VELK" / "media";
}

// The setting comes first, then the environment variable, then a "media" folder beside the ROM
// folder: /games/roms leads to /games/media. The first two are returned without a look at the
// disk, the last only if it exists. An empty result makes the picture and video searches find
// nothing.
fs::path media_root()
{
    const emulator_settings settings = load_settings();
    if (!settings.media_directory.empty()) return fs::path(settings.media_directory);
    if (const auto value = platform::env_get("VELK_MEDIA_ROOT"); value && !value->empty()) return fs::path(*value);
    if (!settings.rom_directory.empty()) {
        fs::path candidate = fs::path(settings.rom_directory).parent_path() / "media";
        std::error_code error;
        if (fs::is_directory(candidate, error)) return candidate;
    }
    return {};
}

// Maps an installed name to the name its media goes by. Both sides must be lower case, since
// lookups lower their names first; the import also reads the map backwards.
const std::map<std::string, std::string>& media_name_aliases()
{
    static const std::map<std::string, std::string> aliases = {
        {"daytona", "daytona93"}, {"ddux1", "ddux"},       {"goldnaxe2", "goldnaxe"}, {"manxttc", "manxtt"},
        {"ridgeracf", "ridgerac"}, {"shinobi4", "shinobi"}, {"tturfu", "tturf"},      {"vformula", "vr"},
    };
    return aliases;
}

std::span<const media_folder> media_folders() { return folder_table; }

// Gives the folder names of one list in order of place. The columns of place must follow the order
// of folder_list, whose value serves as an unchecked index.
const std::vector<std::string>& folders_in(folder_list list)
{
    static const auto lists = [] {
        std::array<std::vector<std::string>, static_cast<std::size_t>(folder_list::count)> made;
        for (std::size_t column = 0; column < made.size(); ++column) {
            std::vector<const media_folder*> rows;
            for (const media_folder& folder : folder_table)
                if (folder.place[column] >= 0) rows.push_back(&folder);
            // std::sort does not keep equal elements in order, so two rows must not share a place
            // within a column.
            std::sort(rows.begin(), rows.end(), [&](const media_folder* a, const media_folder* b) {
                return a->place[column] < b->place[column];
            });
            for (const media_folder* row : rows) made[column].emplace_back(row->name);
        }
        return made;
    }();
    return lists[static_cast<std::size_t>(list)];
}

// The match is exact, including case, and the empty name finds the root's row. The pointer refers
// to the constant table, so it stays valid; an unknown name gives nullptr.
const media_folder* find_media_folder(std::string_view name)
{
    for (const media_folder& folder : folder_table)
        if (folder.name == name) return &folder;
    return nullptr;
}

std::string_view picture_kind(std::string_view folder)
{
    const media_folder* row = folder.empty() ? nullptr : find_media_folder(folder);
    return row ? row->kind : "Picture";
}

// Changes A to Z and nothing else, whatever the locale, so the bytes of UTF-8 characters pass
// through intact.
std::string to_lower_ascii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

fs::path find_box_art(const fs::path& root, const std::vector<std::string>& names, const std::string& category)
{
    std::vector<fs::path> found = pictures_in_order(root, names, category, 1);
    return found.empty() ? fs::path() : std::move(found.front());
}

std::vector<fs::path> find_picture_files(const fs::path& root, const std::vector<std::string>& names,
                                         const std::string& category)
{
    // -1 becomes the largest size_t, so the search does not stop early.
    return pictures_in_order(root, names, category, static_cast<std::size_t>(-1));
}

fs::path find_box_art(const fs::path& root, const std::string& name, const std::string& category)
{
    return find_box_art(root, std::vector<std::string>{name}, category);
}

fs::path find_video_snap(const fs::path& root, const std::vector<std::string>& names)
{
    if (root.empty() || names.empty()) return {};
    return first_file(root, candidate_names(names), video_folders, video_extensions);
}

// Tries the name's own file before its alias, and moves on to the next name when both give no
// text. A file that exists but holds nothing readable counts as missing.
std::string find_game_description(const fs::path& root, const std::vector<std::string>& names)
{
    const auto& aliases = media_name_aliases();
    for (const std::string& raw : names) {
        const std::string name = to_lower_ascii(raw);
        std::vector<std::string> keys = {name};
        if (const auto alias = aliases.find(name); alias != aliases.end()) keys.push_back(alias->second);
        for (const std::string& key : keys) {
            std::string text = read_description_file(root / "metadata" / (key + ".txt"));
            if (!text.empty()) return text;
        }
    }
    return {};
}

std::string find_game_description(const fs::path& root, const std::string& name)
{
    return find_game_description(root, std::vector<std::string>{name});
}

void cut_to_description_bound(std::string& text)
{
    if (text.size() <= description_bound) return;
    // Back over at most three continuation bytes to the start of the character the bound splits.
    std::size_t cut = description_bound;
    // When the bytes 0xC3 0xA9 lie across the bound, text[cut] is 0xA9 and one step back drops the
    // whole character. The index is valid because the text is longer than the bound.
    for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back) --cut;
    text.resize(cut);
}

std::string read_description_file(const fs::path& path)
{
    // Looked at before opening, so that no device is opened; non-blocking, so that a pipe put in its
    // place since then cannot hold the open; and looked at again through the descriptor.
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    // O_NOCTTY keeps a terminal from becoming the controlling one, and O_CLOEXEC keeps the
    // descriptor out of programs started meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // One byte past the bound shows whether the bound splits a character.
        text.resize(description_bound + 1);
        std::size_t got = 0;
        // read may return less than asked, so it repeats until the buffer is full or the file
        // ends. An interrupted call is tried again; another error stops the loop and keeps what
        // was read.
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        text.resize(got);
        // The cut comes before the filter because the extra byte it looks at must still be at its
        // place; the filter can only shorten the text further.
        cut_to_description_bound(text);
        text = readable_description(text);
    }
    ::close(fd);
    return text;
}
