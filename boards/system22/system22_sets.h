// Which System 22 set an archive or folder holds, and which System 246 set.
#pragma once

#include "romset/rom_archive.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

enum class system22_set : uint8_t {
    unknown = 0,
    ridgerac = 1,
    ridgeracf = 2,
    ridgera2 = 3,
    raverace = 4,
    acedrive = 5,
    victlap = 6,
    cybrcomm = 7,
    timecris = 8,
    dirtdash = 9,
    aquajet = 10,
};

const char* system22_set_name(system22_set set);
// "ts2verb.x" -> "ts2ver-b.x" and "aj2verb.x" -> "aj2ver-b.x"; other names unchanged.
std::string normalize_system22_rom_name(const std::string& name);
system22_set detect_system22_set(const std::string& path);
// The files its matcher tells each set by.
std::vector<rom_archive::set_key_file> system22_key_files();

enum class system246_set : uint8_t { none = 0, rrvac = 1, motogp = 2 };

// The Ridge Racer V dongle ROM of the published dumps.
namespace rrv_dongle {
inline constexpr const char* name = "rrv3vera.ic002";
inline constexpr uint64_t size = 0x800000;
inline constexpr uint32_t crc = 0xdd20c4a2;
}  // namespace rrv_dongle

const char* system246_set_name(system246_set set);
const char* system246_set_title(system246_set set);
// The manifest the path is, or the first one its folder directly holds; empty when none.
std::filesystem::path find_system246_manifest(const std::filesystem::path& path);
std::string system246_manifest_stem(const std::string& path);
std::string system246_manifest_stem(const std::filesystem::path& path);
system246_set detect_system246_set(const std::string& path);

struct rrv_disc_report {
    uint8_t media_kind = 0;  // 1 hard-disk metadata, 2 CD track metadata
    uint64_t logical_size = 0;
    uint32_t hunk_bytes = 0;
    uint32_t unit_bytes = 0;
    std::string sha1;
    std::string metadata_tag;
    std::string error;  // empty when the image is the supported one
};

// Checks the CHD v5 header only; the header's SHA-1 stands for the image's data.
rrv_disc_report validate_rrv_disc_image(const std::string& path);

// "soulcal2" and "tekken5": two players share one screen.
bool system246_shared_screen_set(const std::string& name);

// Reads the manifest the path is or its folder holds and checks that every file it names
// exists. On failure the missing name: "<game>.acgame" without a manifest, the manifest's
// own name when it cannot be opened, else the first named entry that is absent.
bool read_system246_acgame_manifest(const std::string& path, std::string* missing = nullptr);

// The first direct entry of the folder whose name matches ignoring ASCII case; empty when
// there is none or the folder is not one.
std::filesystem::path find_entry_ignoring_case(const std::filesystem::path& folder, const std::string& name);
// rrv1-a.chd in the folder, else in its "rrvac" subfolder; empty when neither is a file.
std::filesystem::path find_rrv_disc_in_folder(const std::filesystem::path& folder);
// Beside the set, one folder above a set folder, then directly in the CHD folder (the
// data folder's VELK/chd when chd_folder is empty). Lexically normalised; empty when absent.
std::string find_rrv_disc_image(const std::string& set_path, const std::string& chd_folder);
// The first regular file named rrv3vera.ic002 (any case) below the folder.
std::filesystem::path find_system246_dongle_file(const std::filesystem::path& folder);
bool system246_folder_dongle_valid(const std::filesystem::path& folder);

struct system246_archive_report {
    system246_set set = system246_set::none;
    std::string set_path;
    std::string disc_path;
    std::vector<uint8_t> dongle;  // the 8 MiB dongle ROM after a passed check, else empty
    uint8_t media_kind = 0;
    uint64_t logical_size = 0;
    uint32_t hunk_bytes = 0;
    uint32_t unit_bytes = 0;
    std::string sha1;
    std::string metadata_tag;
    std::string disc_error;
    std::string error;  // empty exactly when the set passed
};

// The full check of a set: its dongle ROM read and CRC-checked, then its disc image header.
system246_archive_report validate_system246_archive(const std::string& set_path, const std::string& chd_folder);
