// The pieces the library screens build their tiles, groups, filters and pages from.
#pragma once

#include "launcher/launcher_browser.h"
#include "launcher/launcher_menu.h"
#include "media/picture_library.h"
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

// How large the screens draw a picture on a screen of logical width `screen_width`, so that only that
// much of it is kept: a grid tile (the tile stretches what it shows, so the picture covers it), and
// the cover flow's art row and backdrop.
picture::bound grid_tile_bound(int32_t screen_width);
picture::bound coverflow_art_bound(int32_t screen_width);
picture::bound coverflow_backdrop_bound(int32_t screen_width);

// A held picture as the browser takes it; empty while not decoded and for a missing picture.
art_view view_of(const picture::image* image);

// The grid art of a recognised game: the cover style's folder, local root before the second.
picture::request grid_art_request(const std::vector<std::string>& names, const std::string& style,
                                  const std::filesystem::path& local_root, const std::filesystem::path& second_root,
                                  int32_t screen_width);

// The cover flow's per-tile art and video for one page; the pictures outlive the page.
struct library_tile_source {
    const std::vector<uint64_t>* page = nullptr;  // game index per tile
    const std::vector<rom_choice>* games = nullptr;
    std::map<uint64_t, std::vector<std::string>>* names = nullptr;
    std::filesystem::path local_root;
    std::filesystem::path second_root;
    picture::library* pictures = nullptr;
    int32_t screen_width = 1280;

    // What is held now; what is not is asked for, so that it shows in a later frame.
    coverflow_art coverflow_item_for(int32_t tile, picture::urgency when = picture::urgency::in_view) const;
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
