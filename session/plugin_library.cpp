/*
 * Finds native game plugins and turns each shared library into a checked function table. A scan
 * gathers candidate modules from one folder, sorts them by path, then loads each in turn to read
 * its description and unloads it before the next. A session later opens the chosen module again
 * through the same loading steps and keeps it open. Callers may use the table pointer only while
 * the object that loaded it still holds the module.
 */
#include "session/plugin_library.h"

#include "platform/dynamic_library.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

// Strips trailing line ends so the reason can sit inside a one-line message, and supplies a
// general text when the platform gives none.
std::string loader_error_text()
{
    std::string text = platform::dynamic_library_error();
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    return text.empty() ? std::string("could not load the plugin") : text;
}

// Checked once at load, so callers can call these ten entries without testing each for null.
bool table_complete(const game_plugin_table& table)
{
    return table.describe && table.create && table.destroy && table.step && table.spare1 && table.set_paused &&
           table.spare2 && table.spare3 && table.drain_events && table.event_names;
}

std::string utf8_text(const std::filesystem::path& path)
{
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// For a folder game such as games/pong, the module is games/pong/pong.so while bundle and listing
// are both games/pong. For a loose games/pong.so, module and listing are that file and the bundle
// is the games folder.
struct plugin_candidate {
    std::string module_path;
    std::string bundle_folder;
    std::string listing_path;
};

} // namespace

bool plugin_library::load(const std::string& path, std::string& error)
{
    // Loading again drops the earlier module first, so a table pointer taken before this call must
    // not be used afterwards.
    unload();
    module = platform::open_dynamic_library(path.c_str());
    if (!module) {
        error = loader_error_text();
        return false;
    }
    auto fail = [&](std::string text) {
        error = std::move(text);
        unload();
        return false;
    };
    auto entry = reinterpret_cast<velk_game_entry_function>(platform::dynamic_library_symbol(module, "velk_game_entry"));
    if (!entry)
        return fail("not a game plugin: no velk_game_entry symbol");
    const game_plugin_table* table = entry();
    if (!table)
        return fail("plugin entry point returned nothing");
    // The version comes before the entry checks because the layout of the rest of the table
    // depends on it.
    if (table->abi_version != velk_plugin_abi_version)
        return fail("built for plugin ABI " + std::to_string(table->abi_version) + ", this arcade speaks " +
                    std::to_string(velk_plugin_abi_version));
    if (!table_complete(*table))
        return fail("plugin table has a null entry");
    // Set only after every check has passed, so a non-null table() is a verified one.
    functions = table;
    return true;
}

void plugin_library::unload()
{
    // The table came from the module, so its pointer is dropped before the module closes. The
    // exchange leaves null behind, which makes a second unload do nothing.
    functions = nullptr;
    if (module)
        platform::close_dynamic_library(std::exchange(module, nullptr));
}

std::unique_ptr<plugin_library> open_plugin_library(const std::string& path, std::string& error)
{
    auto library = std::make_unique<plugin_library>();
    if (!library->load(path, error))
        return nullptr;
    return library;
}

void register_plugin(plugin_scan_result& result, const std::string& module_path, const std::string& bundle_folder,
                     const std::string& listing_path)
{
    plugin_library library;
    std::string error;
    if (!library.load(module_path, error)) {
        result.rejected.push_back({module_path, std::move(error)});
        return;
    }
    // Zeroed first, so a field the plugin leaves alone reads as null or 0 and takes a default
    // below.
    game_plugin_description description{};
    library.table()->describe(&description);
    if (!description.short_name || description.short_name[0] == '\0') {
        result.rejected.push_back({module_path, "plugin describes no short name"});
        return;
    }
    const std::string short_name = description.short_name;
    // The first module to claim a short name keeps it. If a.so and b.so both say "pong", a.so is
    // listed and b.so is rejected with a.so named in the reason.
    for (const plugin_game& game : result.installed) {
        if (game.short_name == short_name) {
            result.rejected.push_back({module_path, "short name '" + short_name + "' already provided by " +
                                                        game.module_path});
            return;
        }
    }
    plugin_game game;
    game.short_name = short_name;
    game.title = description.title ? description.title : short_name;
    game.publisher = description.publisher ? description.publisher : "";
    game.module_path = module_path;
    game.library_path = listing_path;
    game.bundle_folder = bundle_folder;
    game.seats = description.seats == 0 ? 1 : description.seats;
    game.flag = description.flags != 0;
    // Zero, negative and NaN rates all fail this comparison and become 60.
    game.refresh_hz = description.refresh_hz > 0.0 ? description.refresh_hz : 60.0;
    result.installed.push_back(std::move(game));
    // The texts were copied above, so the library may go now.
}

void scan_game_plugins(plugin_scan_result& result, const std::string& games_folder)
{
    namespace fs = std::filesystem;
    // Cleared before the folder is examined, so a missing folder gives an empty result instead of
    // the previous one.
    result.installed.clear();
    result.rejected.clear();
    std::error_code error;
    const fs::path folder(reinterpret_cast<const char8_t*>(games_folder.c_str()));
    if (!fs::is_directory(folder, error))
        return;

    std::vector<plugin_candidate> candidates;
    fs::directory_iterator entries(folder, error);
    for (const fs::directory_iterator end; !error && entries != end; entries.increment(error)) {
        const fs::path path = entries->path();
        const fs::file_status status = fs::status(path, error);  // links count as what they name
        if (error) {
            error.clear();
            continue;
        }
        if (fs::is_regular_file(status)) {
            if (utf8_text(path.extension()) == ".so")
                candidates.push_back({utf8_text(path), games_folder, utf8_text(path)});
        } else if (fs::is_directory(status)) {
            // The folder's own name is appended as a path part and the suffix as plain text:
            // games/pong becomes games/pong/pong, then games/pong/pong.so. A folder without that
            // file is passed over, not rejected.
            fs::path module = path / path.filename();
            module += ".so";
            std::error_code ignored;
            if (fs::is_regular_file(module, ignored))
                candidates.push_back({utf8_text(module), utf8_text(path), utf8_text(path)});
        }
    }

    // Directory order is unspecified; sorting here makes the winner of a duplicate name, and the
    // order of rejections, the same on each scan.
    std::sort(candidates.begin(), candidates.end(),
              [](const plugin_candidate& a, const plugin_candidate& b) { return a.module_path < b.module_path; });
    for (const plugin_candidate& candidate : candidates)
        register_plugin(result, candidate.module_path, candidate.bundle_folder, candidate.listing_path);
    std::stable_sort(result.installed.begin(), result.installed.end(),
                     [](const plugin_game& a, const plugin_game& b) { return a.short_name < b.short_name; });
}
