#pragma once
// One launchable game of the library, as the launcher and the in-window game menu list it.
#include <string>

#include "catalog/board_registry.h"

struct rom_choice {
    std::string path;
    std::string label; // title and readiness marker
    board_type board = board_type::system22;
    std::string publisher;
};
