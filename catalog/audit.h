// The ROM audit: one library entry checked the way its board would load it, without a session.
#pragma once

#include "romset/rom_choice.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct rom_audit_result {
    bool passed = false;
    std::string set_name;  // empty when nothing supported was recognised
    std::string message;   // one line, never ending in a newline
};

// Never throws for a missing or unreadable set; every problem is a failed result.
rom_audit_result audit_rom_set(const std::string& path);
rom_audit_result audit_rom_set(const rom_choice& choice);

// What the audit measures of a loaded System 22 set.
struct system22_audit_record {
    std::vector<uint8_t> program, data, texture, tilemap, sprite, point, samples, gamma, c71, c74;
    bool super_system22 = false;
    std::string rom_problems;       // the loader's lines for the game ROMs that did not load, one each
    std::string firmware_problems;  // the loader's firmware lines, one per row not found good
};

// A loaded System 16B set as its loader fills it (program, three 0x40000-byte tile regions,
// 0x200000 bytes of sprites, 0x8000 of sound program, 0x40000 of second sound data).
struct system16b_audit_record {
    uint8_t kind = 0;  // 1 shinobi4 .. 11 wb33d
    std::vector<uint8_t> program;
    std::array<std::vector<uint8_t>, 3> tiles;
    std::vector<uint8_t> sprites, sound_program, sound_data;
    std::string error;
    std::vector<std::string> left_out;  // the loader's lines for the files the board runs without
};

// A board's loader and completeness rule as the audit runs them: the loader's error text,
// and whether the loaded set is complete.
struct board_load_report {
    std::string error;
    bool complete = false;
};

// One row per board. A board whose loader is not part of this build has an empty row, and
// its sets fail with "ROM audit failed.". Records are allocated by the audit, on the heap.
struct rom_audit_checks {
    std::function<void(const std::string& path, const std::string& folder, system22_audit_record& out)> system22;
    std::function<void(const std::string& path, system16b_audit_record& out)> system16b;
    // Indexed by board value: every other board with a loader (Model 1 and 2, Galaxian family,
    // Ghosts'n Goblins, Galaga and System 1, Taito Z, Wolf unit). chd_folder is the CHD
    // folder for the Wolf unit, empty for the others.
    std::array<std::function<board_load_report(const std::string& path, const std::string& chd_folder)>, 13> boards;
};

// The process-wide table the audit reads; board code and tests install their rows here.
rom_audit_checks& audit_checks();

// The region rules and data checks the audit applies to those two boards' records.
bool system22_regions_valid(const system22_audit_record& set);
bool system16b_data_complete(const system16b_audit_record& set);
