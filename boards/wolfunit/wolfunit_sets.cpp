#include "boards/wolfunit/wolfunit_sets.h"

#include "romset/rom_archive.h"

#include <array>
#include <optional>

using namespace rom_archive;

namespace {

constexpr uint64_t boot_rom_size = 524288;
constexpr uint64_t largest_entry = 1073741824;

constexpr std::array<const char*, 9> kinst2_boot_names{
    "ki2-l14.u98",  "ki2-l13.u98",  "ki2-l11.u98", "ki2-l10.u98", "ki2_l14p.u98",
    "ki2-l14k.u98", "ki2-l13k.u98", "kinst2.u10",  "kinst2.boot"};
constexpr std::array<const char*, 10> kinst_boot_names{
    "ki-l15d.u98",   "ki-l14.u98", "ki-l13.u98", "ki_l15di.u98", "ki-p47.u98",
    "u10-laser.uc3", "kinst.u10",  "u10-laser",  "boot.bin",     "u10-laser.uc"};

// The size a whole read of the set's file would give, or nullopt where the read fails.
std::optional<uint64_t> set_file_size(const std::string& path, const std::string& name)
{
    if (is_folder(from_utf8(path))) {
        const auto file = find_file_one_level(from_utf8(path), name);
        const auto size = file ? regular_file_size(*file) : std::nullopt;
        return size && *size > 0 ? size : std::nullopt;
    }
    const auto listing = list_zip(path);
    if (!listing)
        return std::nullopt;
    const std::string wanted = lower_ascii(name);
    const zip_entry* seen = find_entry(*listing, [&](const zip_entry& e) {
        return lower_ascii(e.name) == wanted || lower_ascii(last_component(e.name)) == wanted;
    });
    if (!seen || seen->size > largest_entry)
        return std::nullopt;
    const std::string base = lower_ascii(last_component(name));
    const zip_entry* read = find_entry(*listing, [&](const zip_entry& e) { return e.name == name; });
    if (!read)
        read = find_entry(*listing, [&](const zip_entry& e) { return lower_ascii(last_component(e.name)) == base; });
    return read ? std::optional<uint64_t>(read->size) : std::nullopt;
}

}  // namespace

const char* wolfunit_set_name(wolfunit_set_id id)
{
    return id == 1 ? "kinst" : id == 2 ? "kinst2" : "";
}

wolfunit_set_id probe_wolfunit_archive(const std::string& path, std::string& boot_name, bool prefer_kinst2)
{
    const auto listing = list_zip(path);
    if (!listing)
        return 0;
    std::string other_name;
    wolfunit_set_id other_id = 0;
    for (const zip_entry& entry : listing->entries) {
        const std::string lowered = lower_ascii(entry.name);
        const bool in_place = lowered.find('/') == std::string::npos || lowered.find("kinst2uk/") != std::string::npos;
        const bool looks_like_boot = lowered.find("u98") != std::string::npos ||
                                     lowered.find("laser") != std::string::npos || lowered.starts_with("boot");
        if (entry.size != boot_rom_size || !in_place || !looks_like_boot)
            continue;
        const bool kinst2 = lowered.find("ki2") != std::string::npos;
        if (kinst2 == prefer_kinst2) {
            boot_name = entry.name;
            return kinst2 ? 2 : 1;
        }
        if (other_id == 0) {
            other_id = kinst2 ? 2 : 1;
            other_name = entry.name;
        }
    }
    if (other_id != 0)
        boot_name = other_name;
    return other_id;
}

wolfunit_set_id find_wolfunit_boot_rom(const std::string& path, std::string& boot_name)
{
    for (const char* name : kinst2_boot_names) {
        const auto size = set_file_size(path, name);
        if (size && *size > 262143) {
            boot_name = name;
            return 2;
        }
    }
    for (const char* name : kinst_boot_names) {
        const auto size = set_file_size(path, name);
        if (size && *size > 262143) {
            boot_name = name;
            return 1;
        }
    }
    const std::string stem = lower_stem(from_utf8(path));
    const bool prefer_kinst2 = stem.find("kinst2") != std::string::npos || stem.find("ki2") != std::string::npos;
    return probe_wolfunit_archive(path, boot_name, prefer_kinst2);
}

wolfunit_set_id identify_wolfunit_set(const std::string& path)
{
    if (path.empty())
        return 0;
    const auto source = from_utf8(path);
    if (lower_extension(source) == ".chd") {
        const std::string stem = lower_stem(source);
        return stem == "kinst" ? 1 : stem == "kinst2" ? 2 : 0;
    }
    std::string boot_name;
    return find_wolfunit_boot_rom(path, boot_name);
}
