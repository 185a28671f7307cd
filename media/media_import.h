// Copies the media of the installed games out of a large collection into the local curated folder,
// and writes each installed game's description from the collection's gamelist.xml.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

struct media_import_result {
    bool ok = false;  // the walk of the source reached its end
    uint64_t folders_created = 0;
    uint64_t files_copied = 0;
    uint64_t bytes_copied = 0;
    uint64_t games_with_media = 0;
    uint64_t descriptions_written = 0;
    std::string message;
};

media_import_result import_curated_media(const std::filesystem::path& source, const std::filesystem::path& local,
                                         const std::vector<std::string>& installed_names);

// A gamelist.xml larger than this is not read (a real one of thousands of games is a few MB).
constexpr std::uintmax_t gamelist_bound = std::uintmax_t(64) << 20;

std::string extract_xml_tag(const std::string& text, const std::string& tag);
std::string decode_xml_entities(std::string text);
// Whether the components of b are the first components of a (a path is within itself).
bool path_is_within(const std::filesystem::path& a, const std::filesystem::path& b);
std::string resolve_installed_name(const std::string& name, const std::set<std::string>& installed);
bool stem_matches_name(const std::filesystem::path& file, const std::set<std::string>& match_names);
bool game_from_parent_folders(const std::filesystem::path& rel, const std::set<std::string>& match_names,
                              std::string& name);
