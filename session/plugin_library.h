// Loading, verifying and scanning native game plugins.
#pragma once

#include "session/plugin_abi.h"
#include "session/plugin_game.h"

#include <memory>
#include <string>

// One loaded plugin library; it owns the module and unloading frees it.
class plugin_library {
public:
    plugin_library() = default;
    plugin_library(const plugin_library&) = delete;
    plugin_library& operator=(const plugin_library&) = delete;
    ~plugin_library() { unload(); }

    // Loads the library and verifies its table; on failure nothing stays loaded and error says why.
    bool load(const std::string& path, std::string& error);
    void unload();

    const game_plugin_table* table() const { return functions; }

private:
    void* module = nullptr;
    const game_plugin_table* functions = nullptr;
};

// None when the library would not load.
std::unique_ptr<plugin_library> open_plugin_library(const std::string& path, std::string& error);

// Describes one library and appends it as a game or a rejection; the library is unloaded again.
// module_path is the file loaded, listing_path the path the game is listed and started under.
void register_plugin(plugin_scan_result& result, const std::string& module_path, const std::string& bundle_folder,
                     const std::string& listing_path);

// Fills the result afresh: every ".so" file of the folder and every folder D holding D/D.so.
void scan_game_plugins(plugin_scan_result& result, const std::string& games_folder);
