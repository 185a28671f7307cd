// What the plugin scan yields; the record of one game belongs to the catalogue.
#pragma once

#include "catalog/plugin_game.h"

#include <string>
#include <utility>
#include <vector>

struct plugin_scan_result {
    std::vector<plugin_game> installed;                        // in sorted order
    std::vector<std::pair<std::string, std::string>> rejected;  // file, reason
};
