// What the plugin scan yields; the record of one game belongs to the catalogue.
#pragma once

#include "romset/plugin_game.h"

#include <string>
#include <vector>

struct rejected_plugin {
    std::string library_path;  // the module file that was refused
    std::string reason;
};

struct plugin_scan_result {
    std::vector<plugin_game> installed;     // by short name
    std::vector<rejected_plugin> rejected;  // in scan order
};
