// "Which game is in this file": the boards' set matchers asked in a fixed order.
#pragma once

#include "romset/catalogue.h"
#include "romset/rom_choice.h"

#include <optional>
#include <string>

struct identified_set {
    board_type board;
    std::string set_name;  // a catalogue short name, a manifest's stem or a plugin's name
};

// Looks at content, not at the file's own name (plugins, manifests and disc images aside).
// Never throws for a missing, unreadable or unrelated path.
std::optional<identified_set> identify_rom_set(const std::string& path);
// The library entry's path.
std::optional<identified_set> identify_rom_set(const rom_choice& choice);
