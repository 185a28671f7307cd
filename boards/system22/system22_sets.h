// Which System 22 set an archive or folder holds, and which System 246 set.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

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

enum class system246_set : uint8_t { none = 0, rrvac = 1, motogp = 2 };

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
