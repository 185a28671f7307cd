/*
 * Turns the folder settings into full UTF-8 paths, words the reason a folder cannot be listed, and
 * writes the required-sets report from the board and game tables. The ROM and CHD getters share
 * one helper that chooses between the setting and a default under the data root. They load the
 * settings on each call, so two calls can differ when the settings change in between.
 */
#include "catalog/folders.h"

#include "config/paths.h"
#include "config/settings.h"
#include "romset/catalogue.h"
#include "romset/rom_archive.h"

namespace fs = std::filesystem;

namespace {

// An empty setting gives <data root>/VELK/<default_name>. A relative one is taken from the working
// folder and folded as text: with /w as the working folder, "roms/../chd" becomes /w/chd whether
// or not roms exists.
std::string configured_folder(const std::string& setting, const char* default_name)
{
    if (setting.empty())
        return rom_archive::to_utf8(data_root() / "VELK" / default_name);
    const fs::path given = rom_archive::from_utf8(setting);
    std::error_code error;
    fs::path absolute = fs::absolute(given, error);
    if (error)
        absolute = given;
    return rom_archive::to_utf8(absolute.lexically_normal());
}

}  // namespace

fs::path data_root()
{
    fs::path root = data_directory();
    if (root.empty()) {
        std::error_code error;
        // If the working folder cannot be read either, root stays empty and the default folders
        // become relative, such as VELK/roms.
        root = fs::current_path(error);
    }
    return root;
}

std::string default_rom_directory() { return configured_folder({}, "roms"); }

std::string rom_directory()
{
    return configured_folder(load_settings().rom_directory, "roms");
}

std::string chd_directory()
{
    return configured_folder(load_settings().chd_directory, "chd");
}

std::string folder_problem(const std::string& utf8_folder)
{
    const fs::path folder = rom_archive::from_utf8(utf8_folder);
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    // Tested before the error, because looking up a missing path may set the error too, and the
    // text would then say "cannot be read".
    if (status.type() == fs::file_type::not_found) return "does not exist";
    if (error) return "cannot be read (" + error.message() + ")";
    if (status.type() != fs::file_type::directory) return "is not a folder";
    // Listing it is the test: the permissions alone do not say what this process may do.
    fs::directory_iterator first(folder, error);
    if (error) return "cannot be read (" + error.message() + ")";
    return {};
}

std::string rom_folder_problem()
{
    const std::string folder = rom_directory();
    const std::string problem = folder_problem(folder);
    return problem.empty() ? problem : "The ROM folder " + folder + " " + problem + ".";
}

std::string describe_required_sets()
{
    std::string report =
        "Use current MAME ZIP/CHD files. VELK keeps them unchanged; merged, split and non-merged layouts are "
        "accepted.\n";
    for (const board_descriptor& board : board_table()) {
        report += "\n";
        report += board.display_name;
        report += ":\n";
        bool listed = false;
        for (const game_catalogue_entry& game : game_catalogue()) {
            if (game.board != board.id)
                continue;
            listed = true;
            report += "  ";
            report += game.short_name;
            report += " - ";
            report += game.title;
            if (!game.playable())
                report += " [not working]";
            // Both texts are tested by their first character: an empty string means none, and the
            // pointer must not be null.
            if (*game.parent_archive) {
                report += "\n    Split parent: ";
                report += game.parent_archive;
            }
            if (*game.extra_files) {
                report += "\n    Additional: ";
                report += game.extra_files;
            }
            report += "\n";
        }
        // Only the native games' heading can be empty: no game plugin is installed.
        if (!listed)
            report += "  None installed.\n";
    }
    report += "\nIn a non-merged collection each game ZIP is self-contained, so split parent companions are not "
              "needed.";
    return report;
}
