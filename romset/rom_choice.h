#pragma once
// One launchable game of the library, as the launcher and the in-window game menu list it.
#include <string>
#include <vector>

#include "romset/board_registry.h"

struct rom_choice {
    // Absolute and lexically normal (archive, set folder or plugin library), except for a
    // System 246 install: its manifest's path as found under the install root.
    std::string path;
    std::string label;  // title, one readiness marker, then "  [current]" for the running archive
    board_type board = board_type::system22;
    std::string publisher;
};

// Readiness markers; each begins with two spaces and is appended to the title.
namespace library_marker {
inline constexpr const char* ready = "  [ready]";
inline constexpr const char* not_working = "  [not working]";
inline constexpr const char* needs_open = "  [needs ";
inline constexpr const char* missing_files = "  [missing files]";
// A set folder holding a file this user cannot read (or a link to nothing): "  [cannot be read: <file>]".
inline constexpr const char* cannot_be_read = "  [cannot be read: ";
inline constexpr const char* installed = "  (installed)";
inline constexpr const char* current = "  [current]";
}  // namespace library_marker

// Library order: board value, then label byte by byte.
bool library_order(const rom_choice& a, const rom_choice& b);
void sort_library(std::vector<rom_choice>& choices);
