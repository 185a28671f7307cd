#include "media/media_lookup.h"

#include "config/paths.h"
#include "config/settings.h"
#include "platform/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 21> box_art_folders = {
    "box2d",      "box3d",    "covers",  "cover",   "flyers",     "boxback",    "titles",
    "title",      "images",   "snap",    "snaps",   "thumbnails", "marquee",    "marquees",
    "fanarts",    "cartridges", "cabinets", "artwork", "icons",    "icon",       ""};
constexpr std::array<const char*, 5> image_extensions = {".png", ".jpg", ".jpeg", ".webp", ".bmp"};
constexpr std::array<const char*, 4> video_folders = {"videos", "video", "snap", ""};
constexpr std::array<const char*, 4> video_extensions = {".mp4", ".mkv", ".avi", ".webm"};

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
    for (const char* folder : folders) {
        std::string directory = (*folder ? root / folder : root).string();
        if (!directory.empty() && directory.back() != '/') directory += '/';
        directories.push_back(std::move(directory));
    }
    std::string path;
    for (const std::string& name : candidates) {
        for (const std::string& directory : directories) {
            for (const char* extension : extensions) {
                path.assign(directory).append(name).append(extension);
                struct stat info;
                if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
                found.emplace_back(path);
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

// A binary or sparse file is no description: more than half NUL bytes gives nothing. Otherwise NUL
// and the other control bytes are dropped (the font draws them as boxes); line breaks and tabs stay,
// and are drawn as spaces.
std::string readable_description(const std::string& bytes)
{
    std::size_t nul = 0;
    for (const char c : bytes) nul += c == '\0';
    if (nul * 2 > bytes.size()) return {};
    std::string text;
    text.reserve(bytes.size() - nul);
    for (const char c : bytes) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u >= 0x20 && u != 0x7F) || c == '\t' || c == '\n' || c == '\r') text += c;
    }
    return text;
}

}  // namespace

fs::path default_media_folder()
{
    fs::path data = data_directory();
    if (data.empty()) data = ".";
    return data / "VELK" / "media";
}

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

const std::map<std::string, std::string>& media_name_aliases()
{
    static const std::map<std::string, std::string> aliases = {
        {"daytona", "daytona93"}, {"ddux1", "ddux"},       {"goldnaxe2", "goldnaxe"}, {"manxttc", "manxtt"},
        {"ridgeracf", "ridgerac"}, {"shinobi4", "shinobi"}, {"tturfu", "tturf"},      {"vformula", "vr"},
    };
    return aliases;
}

std::string to_lower_ascii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

fs::path find_box_art(const fs::path& root, const std::vector<std::string>& names, const std::string& category)
{
    if (root.empty() || names.empty()) return {};
    const auto candidates = candidate_names(names);
    for (const char* folder : box_art_folders) {
        if (*folder && category == folder) {
            const std::array<const char*, 1> only = {folder};
            return first_file(root, candidates, only, image_extensions);
        }
    }
    return first_file(root, candidates, box_art_folders, image_extensions);
}

std::vector<fs::path> find_box_art_files(const fs::path& root, const std::vector<std::string>& names,
                                         const std::string& category)
{
    if (root.empty() || names.empty()) return {};
    const auto candidates = candidate_names(names);
    const std::size_t all = static_cast<std::size_t>(-1);
    for (const char* folder : box_art_folders) {
        if (*folder && category == folder) {
            const std::array<const char*, 1> only = {folder};
            return files_in_order(root, candidates, only, image_extensions, all);
        }
    }
    return files_in_order(root, candidates, box_art_folders, image_extensions, all);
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
    for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back) --cut;
    text.resize(cut);
}

std::string read_description_file(const fs::path& path)
{
    // Looked at before opening, so that no device is opened; non-blocking, so that a pipe put in its
    // place since then cannot hold the open; and looked at again through the descriptor.
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // One byte past the bound shows whether the bound splits a character.
        text.resize(description_bound + 1);
        std::size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        text.resize(got);
        cut_to_description_bound(text);
        text = readable_description(text);
    }
    ::close(fd);
    return text;
}
