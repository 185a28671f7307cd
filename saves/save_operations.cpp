#include "saves/save_operations.h"

#include "platform/atomic_file.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

saved_data_result fail(std::string message) { return {false, std::move(message)}; }

saved_data_result unknown_game(std::string_view game) { return fail("Unknown game save: " + std::string(game)); }

std::string local_stamp() { return format_local_time(std::time(nullptr), "%Y%m%d-%H%M%S"); }

// Claims the first free <stamp>, <stamp>-2, ... with one mkdir each, so two backups in the
// same second (even from two processes) never share a folder.
bool create_unique_folder(const fs::path& parent, const std::string& stamp, fs::path& created,
                          std::error_code& ec)
{
    fs::create_directories(parent, ec);
    if (ec) return false;
    for (unsigned attempt = 1;; ++attempt) {
        const fs::path candidate = parent / (attempt == 1 ? stamp : stamp + "-" + std::to_string(attempt));
        if (fs::create_directory(candidate, ec)) {
            created = candidate;
            return true;
        }
        if (ec) return false;
    }
}

bool any_file_exists(const saved_data_layout& layout)
{
    for (const saved_data_file& file : layout.files)
        if (file.exists) return true;
    return false;
}

// A save chip's file is small; one far larger is not one, and is not read whole.
constexpr std::uintmax_t largest_copy = 64u << 20;

// One live file into `target` through the one writer; why it failed, or empty.
std::string copy_through_writer(const fs::path& source, const fs::path& target)
{
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(source, ec);
    if (ec) return ec.message();
    if (size > largest_copy) return std::make_error_code(std::errc::file_too_large).message();
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    errno = 0;
    std::ifstream in(source, std::ios::binary);
    if (!in) return std::error_code(errno ? errno : EIO, std::generic_category()).message();
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (static_cast<std::size_t>(in.gcount()) != bytes.size()) return std::make_error_code(std::errc::io_error).message();
    platform::write_failure why = platform::write_failure::none;
    platform::atomic_write_options options;
    options.make_folders = false;
    options.why = &why;
    if (platform::write_file_atomically(target, bytes.data(), bytes.size(), options)) return {};
    const std::string words = platform::write_failure_words(why);
    return words.empty() ? std::string("it could not be written") : words;
}

// Copies every existing file of the layout into `folder` under its role name: into a new backup folder as they
// are, over an earlier export through the one writer. Returns the number copied, or -1 with the failing file in
// `failed` and why in `why`; the files it put where none stood are in `made`.
int copy_existing_files(const saved_data_layout& layout, const fs::path& folder, const saved_data_file*& failed,
                        std::string& why, std::vector<fs::path>* made = nullptr, bool through_writer = false)
{
    int copied = 0;
    for (const saved_data_file& file : layout.files) {
        if (!file.exists) continue;
        const fs::path target = folder / file.name;
        std::error_code ec;
        const bool there = fs::exists(fs::symlink_status(target, ec));
        if (through_writer) {
            why = copy_through_writer(path_from_utf8(file.path), target);
        } else {
            fs::copy_file(path_from_utf8(file.path), target, fs::copy_options::overwrite_existing, ec);
            why = ec ? ec.message() : std::string();
        }
        if (!why.empty()) {
            failed = &file;
            return -1;
        }
        if (!there && made) made->push_back(target);
        ++copied;
    }
    return copied;
}

// The folders above `folder`, itself included, that are not there yet, deepest first.
std::vector<fs::path> missing_folders(const fs::path& folder)
{
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path at = folder; !at.empty() && !fs::exists(fs::symlink_status(at, ec)); at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    return missing;
}

} // namespace

saved_data_result backup_save_files(const saved_data_layout& layout, fs::path* backup_folder)
{
    // Nothing to keep makes no folder: an empty backup would stay for good.
    if (!any_file_exists(layout)) return fail("No saved operator data exists yet.");
    std::error_code ec;
    fs::path folder;
    if (!create_unique_folder(nvram_directory() / "backups" / layout.game, local_stamp(), folder, ec))
        return fail("Could not create backup folder: " + ec.message());
    const saved_data_file* failed = nullptr;
    std::string why;
    const int copied = copy_existing_files(layout, folder, failed, why);
    if (copied < 0) return fail("Could not back up " + failed->label + ": " + why);
    if (copied == 0) return fail("No saved operator data exists yet.");
    if (backup_folder) *backup_folder = folder;
    return {true, "Backup created at:\n" + path_to_utf8(folder)};
}

saved_data_result backup_game_save(std::string_view game)
{
    const auto layout = find_saved_data_layout(collect_saved_data_layouts(), game);
    if (!layout) return unknown_game(game);
    return backup_save_files(*layout);
}

saved_data_result factory_reset_saved_data(std::string_view game)
{
    const auto layout = find_saved_data_layout(collect_saved_data_layouts(), game);
    if (!layout) return unknown_game(game);
    fs::path folder;
    saved_data_result backup = backup_save_files(*layout, &folder);
    if (!backup.ok) return backup;
    for (const saved_data_file& file : layout->files) {
        if (!file.exists) continue;
        std::error_code ec;
        if (!fs::remove(path_from_utf8(file.path), ec) && !ec)
            ec = std::make_error_code(std::errc::no_such_file_or_directory);
        if (ec)
            return fail("Backup is safe at " + path_to_utf8(folder) + ", but reset could not remove " + file.path +
                        ": " + ec.message());
    }
    return {true, "Factory reset complete. The previous data is recoverable at:\n" + path_to_utf8(folder)};
}

saved_data_result export_saved_data(std::string_view game, std::string_view destination)
{
    const auto layout = find_saved_data_layout(collect_saved_data_layouts(), game);
    if (!layout) return unknown_game(game);
    // An export that fails leaves nothing behind: no folder when there is nothing to export, and none of what it
    // made when a file cannot be copied.
    if (!any_file_exists(*layout)) return fail("No saved operator data exists yet.");
    const fs::path folder = path_from_utf8(destination) / ("VELK-" + layout->game + "-save");
    const std::vector<fs::path> made_folders = missing_folders(folder);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail("Could not create export folder: " + ec.message());
    const saved_data_file* failed = nullptr;
    std::string why;
    std::vector<fs::path> made_files;
    const int copied = copy_existing_files(*layout, folder, failed, why, &made_files, true);
    if (copied <= 0) {
        for (const fs::path& file : made_files) fs::remove(file, ec);
        for (const fs::path& made : made_folders) fs::remove(made, ec);  // only while empty
        if (copied < 0) return fail("Could not export " + failed->label + ": " + why);
        return fail("No saved operator data exists yet.");
    }
    return {true, "Exported to:\n" + path_to_utf8(folder)};
}

saved_data_result import_saved_data(std::string_view game, std::string_view source)
{
    const auto layout = find_saved_data_layout(collect_saved_data_layouts(), game);
    if (!layout) return unknown_game(game);
    const fs::path source_path = path_from_utf8(source);
    std::error_code ec;
    const bool from_folder = fs::is_directory(source_path, ec);
    const bool single = layout->files.size() == 1;
    if (!from_folder && !single)
        return fail("This game has multiple save chips. Select a folder containing files named eeprom and backup1.");

    // Every file is checked before anything is backed up or installed.
    std::vector<std::pair<fs::path, const saved_data_file*>> installs;
    for (const saved_data_file& file : layout->files) {
        const fs::path candidate = from_folder ? source_path / file.name : source_path;
        if (!fs::is_regular_file(candidate, ec)) {
            if (single) return fail("Selected save file does not exist.");
            return fail("Import folder is missing " + file.name + ".");
        }
        uintmax_t size = fs::file_size(candidate, ec);
        if (ec) size = 0;
        if (ec || size != file.expected_size)
            return fail("Wrong size for " + file.name + ": expected " + std::to_string(file.expected_size) +
                        " bytes, got " + std::to_string(size) + ".");
        installs.emplace_back(candidate, &file);
    }

    bool any_existing = false;
    for (const saved_data_file& file : layout->files) any_existing = any_existing || file.exists;
    if (any_existing) {
        saved_data_result backup = backup_save_files(*layout);
        if (!backup.ok) return backup;
    }

    for (const auto& [candidate, file] : installs) {
        std::vector<uint8_t> image(file->expected_size, 0);
        if (!read_whole_file(candidate, image.data(), image.size()) ||
            !platform::write_file_atomically(path_from_utf8(file->path), image.data(), image.size()))
            return fail("Could not install " + file->label + ".");
    }
    return {true, "Imported and validated saved data for " + layout->title + "."};
}
