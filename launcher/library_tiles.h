// The pieces the library screens build their tiles, groups, filters and pages from.
#pragma once

#include "launcher/launcher_browser.h"
#include "launcher/launcher_menu.h"
#include "romset/catalogue.h"
#include "romset/rom_choice.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// The detail text up to the first " / ".
std::string publisher_of(const rom_choice& choice);
// The label's first letter upper-cased after a leading "The ", "A " or "An "; "#" for anything else.
std::string letter_of(const rom_choice& choice);
// The main screen's filter: everything when show_all, else the publisher key ("Other" when empty).
bool publisher_filter(bool show_all, const std::string& publisher, const rom_choice& choice);

struct game_play_info {
    const game_catalogue_entry* entry = nullptr;
    uint8_t cabinet_layout = 0;
    bool twin_cabinet = false;
    bool local_two_player = false;
};
struct game_play_info game_play_info(const rom_choice& choice);

// Games two players can share: one cabinet with two seats or a twin cabinet.
bool lobby_game_filter(const rom_choice& choice);

// The archive's stem, then the recognised set's short name when it differs.
std::vector<std::string> media_names(const rom_choice& choice);

struct decoded_image {
    std::vector<uint8_t> rgba;  // rows top first
    int32_t width = 0;
    int32_t height = 0;

    bool usable() const { return !rgba.empty() && width >= 1 && height >= 1; }
    art_view view() const { return usable() ? art_view{rgba.data(), width, height} : art_view{}; }
};

// Empty for a missing, oversized or undecodable file.
decoded_image load_image_file(const std::string& path);

struct cover_art_request {
    uint64_t game_index = 0;
    std::filesystem::path local_root;
    std::vector<std::string> names;
    std::filesystem::path second_root;  // may be empty
};

using picture_cache = std::map<uint64_t, decoded_image>;

// The first usable picture over the folders, local root before the second; misses are cached too.
const decoded_image& cached_cover_art(const cover_art_request& request, picture_cache& cache,
                                      const std::vector<std::string>& folders);

// The cover flow's per-tile art and video for one page; the caches outlive the page.
struct library_tile_source {
    const std::vector<uint64_t>* page = nullptr;  // game index per tile
    const std::vector<rom_choice>* games = nullptr;
    std::map<uint64_t, std::vector<std::string>>* names = nullptr;
    std::filesystem::path local_root;
    std::filesystem::path second_root;
    struct caches {
        picture_cache box_art, marquee, snap, background;
        picture_cache extras[5];
    }* pictures = nullptr;

    coverflow_art coverflow_item_for(int32_t tile) const;
    std::string video_preview_for(int32_t tile) const;

private:
    const std::vector<std::string>* names_of(uint64_t game) const;
};

struct launcher_menu_builder {
    std::vector<launcher_menu_item> items;
    std::vector<int32_t> actions;
    std::vector<uint64_t> slots;
};
void add_menu_item(launcher_menu_builder& menu, launcher_menu_item item, int32_t action);

// One Hall of Fame page for entries[page]: at most ten score rows, then the extra values.
browse_page high_score_rows(const std::vector<const game_catalogue_entry*>& entries, int32_t page);
