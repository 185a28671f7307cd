// Box art, video snaps and descriptions filed under set names in ordinary folders.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The local curated media folder: <data folder or ".">/VELK/media. Creates nothing.
std::filesystem::path default_media_folder();
// The media source (possibly empty); reads the settings afresh on every call.
std::filesystem::path media_root();

// Installed set name -> the name media collections file it under.
const std::map<std::string, std::string>& media_name_aliases();

// The cover flow's lists of media folders, one for each picture it shows, each in an order of its own
// (the extras are shown with a caption each).
enum class folder_list : uint8_t { cover_flow_box_art, cover_flow_marquee, cover_flow_screen_snap, cover_flow_background,
                                   cover_flow_extra, count };

// One folder media collections file pictures in, and where it stands in each list (-1: not in it).
struct media_folder {
    std::string_view name;  // empty: the media root itself
    std::string_view kind;  // how a line to the user names a file in it: "Box art gng.png not shown: ..."
    bool looked_up;         // among the picture lookup's folders, searched in table order
    std::array<int8_t, static_cast<std::size_t>(folder_list::count)> place;  // by folder_list
    const char* caption;    // under the picture in the cover flow's extras; "" when not one
};

// The one table of media folder names, in the picture lookup's search order.
std::span<const media_folder> media_folders();
// The names of a list's folders in its order.
const std::vector<std::string>& folders_in(folder_list list);
// The table's row of that name, or null.
const media_folder* find_media_folder(std::string_view name);
// How a line to the user names a file that lies in that folder: "Picture" outside the table.
std::string_view picture_kind(std::string_view folder);

// A to Z lower-cased, every other byte unchanged.
std::string to_lower_ascii(std::string text);

// Names in order of preference; a category naming one box-art folder exactly limits the search to it.
std::filesystem::path find_box_art(const std::filesystem::path& root, const std::vector<std::string>& names,
                                   const std::string& category);
std::filesystem::path find_box_art(const std::filesystem::path& root, const std::string& name,
                                   const std::string& category);
// Every picture file of any kind find_box_art would consider, in its order: the next to try when one
// cannot be shown.
std::vector<std::filesystem::path> find_picture_files(const std::filesystem::path& root,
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
