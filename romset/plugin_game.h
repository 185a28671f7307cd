// One installed native game plugin, as the plugin scan records it.
#pragma once

#include <cstdint>
#include <string>

struct plugin_game {
    std::string short_name;
    std::string title;
    std::string publisher;
    std::string module_path;   // the module file the plugin scan loaded
    std::string library_path;  // the path the game is listed, identified and started under
    std::string bundle_folder;
    uint32_t seats = 1;
    bool flag = false;
    double refresh_hz = 60.0;
};
