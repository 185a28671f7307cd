// Which files of a ROM folder belong to the library, and what each of them is.
#pragma once

#include "romset/catalogue.h"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

struct companion_archive {
    const char* stem;
    board_type board;
    const char* label;
};

extern const std::array<companion_archive, 8> companion_archives;
extern const std::array<const char*, 6> legacy_set_names;

struct archive_recognition {
    const game_catalogue_entry* game = nullptr;
    board_type board = board_type::system22;
    bool companion = false;
    bool disc_image = false;
    std::string note;
};

// By name alone; touches no file.
bool classify_library_file(const std::filesystem::path& path);
// Reads the file (identification, or a disc image's header).
archive_recognition describe_recognition(const std::filesystem::path& path);
// A member whose last path component matches the name, ignoring ASCII case.
bool zip_has_member(const std::filesystem::path& archive, std::string_view name);
// The path itself when it is a folder, else its folder; direct entries, ignoring ASCII case.
bool folder_has_file(const std::filesystem::path& path, std::string_view name);
