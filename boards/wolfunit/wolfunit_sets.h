// Which Killer Instinct set a disc image, zip archive or folder holds, and loading it: the boot
// ROM, the eight sound-data chips dealt into their lanes, and where the disc image lies.
#pragma once

#include "romset/rom_archive.h"

#include <unzip.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using wolfunit_set_id = uint8_t;  // 0 none, 1 kinst, 2 kinst2

constexpr std::size_t wolfunit_boot_rom_bytes = 524288;
constexpr std::size_t wolfunit_chip_bytes = 524288;
constexpr std::size_t wolfunit_sound_data_bytes = 4194304;

// One loaded set. It loaded when error is empty, set_id is not 0 and boot_rom is not empty.
struct wolfunit_rom_set {
    wolfunit_set_id set_id = 0;
    std::vector<uint8_t> boot_rom;
    std::vector<uint8_t> dcs_sound_data;
    std::string disc_path;  // lexically normalised; empty when none was found
    std::string error;      // one line for each part the board cannot run without and did not get
    // The sound chips the board runs without, one line each ("Missing ROM: <name>", or why it does not read): the
    // set is incomplete, though it loads.
    std::vector<std::string> left_out;
};

// A ".chd" path is judged by its name alone; otherwise the boot ROM decides.
wolfunit_set_id identify_wolfunit_set(const std::string& path);
// The files its matcher tells each set by.
std::vector<rom_archive::set_key_file> wolfunit_key_files();
const char* wolfunit_set_name(wolfunit_set_id id);
const char* wolfunit_set_title(wolfunit_set_id id);

// The set its boot ROM points to, with the boot ROM's name inside the set. Candidates are
// judged by their recorded or file-system size, so nothing is inflated.
wolfunit_set_id find_wolfunit_boot_rom(const std::string& path, std::string& boot_name);
wolfunit_set_id probe_wolfunit_archive(const std::string& path, std::string& boot_name, bool prefer_kinst2);

wolfunit_rom_set load_wolfunit_roms(const std::string& path, const std::string& chd_folder);
// Beside the set first, then in the CHD folder (or <data>/VELK/chd when it is empty).
std::string find_wolfunit_chd(const std::string& path, const std::string& chd_folder);

// The named file of a set folder or archive, found as the matcher finds it. Files recorded as
// larger than 1 GiB count as missing; at most `limit` bytes are read.
bool read_set_file(const std::string& path, const std::string& name, std::vector<uint8_t>& out,
                   uint64_t limit = UINT64_MAX);
bool read_zip_entry(unzFile archive, const std::string& name, std::vector<uint8_t>& out, uint64_t limit = UINT64_MAX);
bool read_folder_file(const std::filesystem::path& folder, const std::string& name, std::vector<uint8_t>& out,
                      uint64_t limit = UINT64_MAX);
std::filesystem::path find_file_ignoring_case(const std::filesystem::path& folder, const std::string& name);
std::string lowercase_copy(const std::string& text);

// Slot 4h + c gives its 16-bit words to lane c of every 8-byte group of half h.
void interleave_wolfunit_sound_data(const std::vector<std::vector<uint8_t>>& slots, std::vector<uint8_t>& image);
