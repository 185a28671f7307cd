// Where each game's saved board memory lives, how it is probed, and the exact-size read the rest of saves/
// builds on; files are written by the one writer, platform::write_file_atomically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct saved_data_file {
    std::string name;  // role name: "eeprom", "backup1" or "backupram"
    std::string label;
    std::string path;  // live file, UTF-8
    uint64_t expected_size = 0;
    bool exists = false;
    uint64_t size = 0;
    std::string last_changed;  // "%Y-%m-%d %H:%M" local, "unknown", or empty when absent
};

struct saved_data_layout {
    std::string game;
    std::string title;
    std::vector<saved_data_file> files;
};

struct saved_data_result {
    bool ok = false;
    std::string message;
};

// <config>/VELK/nvram, with the working folder standing in for an empty config folder.
std::filesystem::path nvram_directory();
std::string nvram_directory_utf8();

std::string path_to_utf8(const std::filesystem::path& path);

saved_data_file saved_data_file_info(std::string name, std::string label, const std::filesystem::path& path,
                                     uint64_t expected_size);

std::vector<saved_data_layout> collect_saved_data_layouts();
std::vector<saved_data_layout> list_saved_data();
std::optional<saved_data_layout> find_saved_data_layout(const std::vector<saved_data_layout>& layouts,
                                                        std::string_view game);

// True only when the file holds exactly `length` bytes; the buffer is overwritten either way.
bool read_whole_file(const std::filesystem::path& path, void* buffer, uint64_t length);

// Paths chosen by the user arrive as UTF-8 text.
std::filesystem::path path_from_utf8(std::string_view text);

// A per-user base folder, with the working folder standing in when the shell found none.
std::filesystem::path or_working_directory(std::filesystem::path base);

// strftime in the local time zone; empty when the time cannot be broken down.
std::string format_local_time(std::time_t when, const char* format);
