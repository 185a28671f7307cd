// "Which game is in this file": the boards' set matchers asked in a fixed order.
#pragma once

#include "romset/catalogue.h"
#include "romset/rom_choice.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct identified_set {
    board_type board;
    std::string set_name;  // a catalogue short name, a manifest's stem or a plugin's name
};

// Looks at content, not at the file's own name (plugins, manifests and disc images aside).
// Never throws for a missing, unreadable or unrelated path.
std::optional<identified_set> identify_rom_set(const std::string& path);
// The library entry's path.
std::optional<identified_set> identify_rom_set(const rom_choice& choice);

// What keeps a path that no matcher identifies from being a set: the first of the boards' key files there that does
// not read (a file this user may not open, a folder or a link to nothing in its place, a damaged zip member).
struct blocked_set {
    std::string set;    // the catalogue short name the file tells
    std::string file;   // the key file's name
    std::string why;    // "Permission denied", "it is a folder", "damaged: CRC error in the zip"...
    std::string fault;  // rom_archive::rom_fault's whole line, path included
};
std::optional<blocked_set> blocked_identification(const std::string& path);
// The key files of the set that the path does not hold (a zip by its members' last components, a folder through
// its whole tree, ASCII case ignored), in the board's order.
std::vector<std::string> absent_key_files(const std::string& path, std::string_view set);
// "<file> cannot be read (<why>)", the set's own name first when the path is not named after it (lower-cased
// stem): "the <set> set's <file> cannot be read (<why>)".
std::string blocked_reason(const blocked_set& blocked, const std::string& path);
