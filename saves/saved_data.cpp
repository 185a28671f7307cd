/*
 * Builds the list of saved files for each game and supplies the path, time and exact-read helpers
 * the save code shares. collect_saved_data_layouts walks the game catalogue, picks file names and
 * sizes by board, and has saved_data_file_info probe each path on disk. Nothing is cached, so a
 * layout is a snapshot that must be collected again after files change. File system errors come
 * back as plain values such as "unknown", zero or false.
 */
#include "saves/saved_data.h"

#include "config/paths.h"
#include "romset/catalogue.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string format_last_changed(const fs::path& path)
{
    std::error_code ec;
    const fs::file_time_type written = fs::last_write_time(path, ec);
    if (ec) return "unknown";
    const auto system_time = std::chrono::file_clock::to_sys(written);
    // to_time_t takes only system_clock's own duration, and the converted file time may use
    // another unit, so it is cast first.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(system_time));
    const std::string text = format_local_time(seconds, "%Y-%m-%d %H:%M");
    return text.empty() ? "unknown" : text;
}

} // namespace

std::string path_to_utf8(const fs::path& path)
{
    // u8string yields UTF-8 on every platform; the bytes are copied unchanged from char8_t into
    // char.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path nvram_directory() { return or_working_directory(config_directory()) / "VELK" / "nvram"; }

std::string nvram_directory_utf8() { return path_to_utf8(nvram_directory()); }

saved_data_file saved_data_file_info(std::string name, std::string label, const fs::path& path,
                                     uint64_t expected_size)
{
    saved_data_file file;
    file.name = std::move(name);
    file.label = std::move(label);
    file.path = path_to_utf8(path);
    file.expected_size = expected_size;

    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // A missing path, a folder or a failed probe leaves exists false, size 0 and last_changed
    // empty, but name, path and expected size are still filled in.
    if (ec || !fs::is_regular_file(status)) return file;
    file.exists = true;
    const uintmax_t size = fs::file_size(path, ec);
    // The file can vanish or become unreadable after the status check, so exists may be true with
    // size 0.
    file.size = ec ? 0 : static_cast<uint64_t>(size);
    file.last_changed = format_last_changed(path);
    return file;
}

std::vector<saved_data_layout> collect_saved_data_layouts()
{
    const fs::path nvram = nvram_directory();
    std::vector<saved_data_layout> layouts;
    for (const game_catalogue_entry& game : supported_games()) {
        if (!game.working) continue;
        const fs::path game_folder = nvram / game.short_name;
        saved_data_layout layout{game.short_name, game.title, {}};
        switch (game.board) {
        case board_type::system22:
            layout.files.push_back(
                saved_data_file_info("eeprom", "8 KiB board EEPROM", game_folder / "eeprom", 8192));
            break;
        case board_type::system246: {
            // This board's file lies under the data folder, not under nvram like the others.
            const fs::path saves = or_working_directory(data_directory()) / "VELK" / "play" / "arcadesaves";
            layout.files.push_back(saved_data_file_info("backupram", "64 KiB System 246 backup RAM",
                                                        saves / (std::string(game.short_name) + ".backupram"),
                                                        65536));
            break;
        }
        // Model 1 has no folder per game: "vf" maps to the single file vf.nv directly in nvram.
        case board_type::model1:
            layout.files.push_back(saved_data_file_info("eeprom", "128-byte operator EEPROM",
                                                        nvram / (std::string(game.short_name) + ".nv"), 128));
            break;
        case board_type::model2:
            layout.files.push_back(
                saved_data_file_info("eeprom", "128-byte serial EEPROM", game_folder / "eeprom", 128));
            layout.files.push_back(
                saved_data_file_info("backup1", "16 KiB battery-backed SRAM", game_folder / "backup1", 16384));
            break;
        default:
            break;
        }
        // Boards without a case above add no files and are dropped, so each returned layout has at
        // least one file.
        if (!layout.files.empty()) layouts.push_back(std::move(layout));
    }
    return layouts;
}

std::vector<saved_data_layout> list_saved_data() { return collect_saved_data_layouts(); }

std::optional<saved_data_layout> find_saved_data_layout(const std::vector<saved_data_layout>& layouts,
                                                        std::string_view game)
{
    // The match is exact and case-sensitive, and the result is a copy that stays valid after the
    // vector is gone.
    for (const saved_data_layout& layout : layouts)
        if (layout.game == game) return layout;
    return std::nullopt;
}

bool read_whole_file(const fs::path& path, void* buffer, uint64_t length)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(length));
    if (static_cast<uint64_t>(in.gcount()) != length) return false;
    // A longer file must fail too: with length 128, a 129-byte file fills the buffer but peek
    // still finds a byte.
    return in.peek() == std::ifstream::traits_type::eof();
}

fs::path path_from_utf8(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

fs::path or_working_directory(fs::path base)
{
    if (!base.empty()) return base;
    std::error_code ec;
    // If this fails as well, the result is an empty path and whatever is appended to it becomes
    // relative.
    return fs::current_path(ec);
}

std::string format_local_time(std::time_t when, const char* format)
{
    std::tm local{};
    if (!localtime_r(&when, &local)) return {};
    char text[64];
    // strftime returns 0 when the text does not fit in 64 bytes, which gives an empty string;
    // "%Y-%m-%d %H:%M" needs 17 with its terminator.
    const size_t length = std::strftime(text, sizeof text, format, &local);
    return std::string(text, length);
}
