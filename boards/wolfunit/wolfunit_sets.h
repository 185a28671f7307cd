// Which Killer Instinct set a disc image, zip archive or folder holds.
#pragma once

#include <cstdint>
#include <string>

using wolfunit_set_id = uint8_t;  // 0 none, 1 kinst, 2 kinst2

// A ".chd" path is judged by its name alone; otherwise the boot ROM decides.
wolfunit_set_id identify_wolfunit_set(const std::string& path);
const char* wolfunit_set_name(wolfunit_set_id id);

// The set its boot ROM points to, with the boot ROM's name inside the set. Candidates are
// judged by their recorded or file-system size, so nothing is inflated.
wolfunit_set_id find_wolfunit_boot_rom(const std::string& path, std::string& boot_name);
wolfunit_set_id probe_wolfunit_archive(const std::string& path, std::string& boot_name, bool prefer_kinst2);
