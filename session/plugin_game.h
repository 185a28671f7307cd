// One installed native game plugin, as the plugin scan lists it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct plugin_game {
    std::string short_name;    // never empty, unique among installed plugins
    std::string title;         // the short name when the plugin describes none
    std::string publisher;     // empty when none
    std::string module_path;   // the module file the scan loaded
    std::string library_path;  // the path under which the plugin is listed and started
    uint32_t seats = 1;
    bool flag = false;
    double refresh_hz = 60.0;
};

struct plugin_scan_result {
    std::vector<plugin_game> installed;                        // in sorted order
    std::vector<std::pair<std::string, std::string>> rejected;  // file, reason
};
