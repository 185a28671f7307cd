// Box art, video snaps and descriptions filed under set names in ordinary folders.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// The local curated media folder: <data folder or ".">/VELK/media. Creates nothing.
std::filesystem::path default_media_folder();
// The media source (possibly empty); reads the settings afresh on every call.
std::filesystem::path media_root();

// Installed set name -> the name media collections file it under.
const std::map<std::string, std::string>& media_name_aliases();

// A to Z lower-cased, every other byte unchanged.
std::string to_lower_ascii(std::string text);

// Names in order of preference; a category naming one box-art folder exactly limits the search to it.
std::filesystem::path find_box_art(const std::filesystem::path& root, const std::vector<std::string>& names,
                                   const std::string& category);
std::filesystem::path find_box_art(const std::filesystem::path& root, const std::string& name,
                                   const std::string& category);
// Every box-art file find_box_art would consider, in its order: the next to try when one cannot be shown.
std::vector<std::filesystem::path> find_box_art_files(const std::filesystem::path& root,
                                                      const std::vector<std::string>& names,
                                                      const std::string& category);
std::filesystem::path find_video_snap(const std::filesystem::path& root, const std::vector<std::string>& names);
// The first metadata/<key>.txt that holds a description (read_description_file).
std::string find_game_description(const std::filesystem::path& root, const std::vector<std::string>& names);
std::string find_game_description(const std::filesystem::path& root, const std::string& name);

// Far above any real description: a file or a gamelist text longer than this is cut to it.
constexpr std::size_t description_bound = 64 * 1024;
// The text cut to description_bound where a UTF-8 character begins.
void cut_to_description_bound(std::string& text);
// A regular file's text cut to description_bound, without NUL and other control bytes (line breaks
// and tabs stay); empty for a file mostly of NUL bytes, for anything else (a pipe, a device, a folder)
// and for what cannot be read. Never waits on a pipe or reads an endless device.
std::string read_description_file(const std::filesystem::path& path);
