// The game library: the ROM sets, System 246 installs and installed plugins a user can start,
// each with its readiness marker, in library order.
#pragma once

#include "romset/rom_choice.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

// Lives for one scan and is shared with every candidate step.
struct library_scan_context {
    std::unordered_set<std::string> seen_paths;
    std::unordered_set<std::string> seen_names;
    std::vector<rom_choice> choices;
    std::string current_path;
    std::size_t recognitions = 0;  // archive or folder recognitions run so far
};

// Absolute (as given when that fails), lexically normal, UTF-8.
std::string library_path_form(const std::filesystem::path& path);

// One archive or folder found on disk: listed at most once per path and once per game; with
// replace set, an entry of the same game already listed gives way to this one.
void add_library_candidate(library_scan_context& context, const std::filesystem::path& candidate, bool replace);

// The current archive, its folder, the ROM folder, the System 246 installs under
// VELK_SYSTEM246_ACGAME_ROOT and the installed plugins, sorted. Reads the disk afresh on every
// call and creates nothing. Never fails.
std::vector<rom_choice> scan_library(const std::string& current);
void scan_library(library_scan_context& context, const std::string& current);

// The list the launcher and the in-game game menu show.
std::vector<rom_choice> library_choices(const std::string& current);

// A zip of the ROM folder that the library leaves out, and why.
struct left_out_archive {
    std::string path;    // UTF-8
    std::string name;    // relative to the ROM folder, UTF-8
    std::string reason;
    bool unreadable = false;  // damaged or refused to this user: the audit fails on it; the other reasons are notes
};
// Every zip under the ROM folder that cannot be read or that the library does not take as a game or a
// companion archive, and every set folder the library offers that no matcher identifies because a key file of a
// set does not read, in path order, so a damaged download is never invisible. Reads each archive's
// directory; creates nothing.
std::vector<left_out_archive> left_out_archives();
