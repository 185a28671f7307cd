/*
 * Turns a rom_choice into what the library screens show: group letters, publisher keys, play
 * facts, picture requests, menu rows and score pages. Most answers start at identify_rom_set; its
 * set name leads to the catalogue entry and, beside the archive's stem, to the names that media is
 * looked up under. A library_tile_source owns neither its page nor its games, names or pictures:
 * it borrows them by pointer, and they must be set before a tile is asked for. Its name map is
 * filled on first use, so a game is identified once for its art and video however many frames ask.
 */
#include "launcher/library_tiles.h"

#include "boards/system22/system22_sets.h"
#include "catalog/identify.h"
#include "media/media_lookup.h"
#include "saves/high_score_text.h"

#include <algorithm>
#include <cctype>

namespace fs = std::filesystem;

namespace {

// u8string yields char8_t, which does not convert to a std::string by itself, so the bytes are
// copied over one by one and the result is UTF-8 on every platform.
std::string utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The bytes go in as char8_t so that the path reads them as UTF-8 and not in the platform's narrow
// encoding. Only the last extension goes: "sets/game.v2.zip" gives "game.v2".
std::string path_stem(const std::string& path)
{
    if (path.empty()) return {};
    return utf8(fs::path(std::u8string(path.begin(), path.end())).stem());
}

// A board without a row in the table gives an empty string, never null, so callers can put it
// straight into a std::string.
const char* board_display_name(board_type board)
{
    const std::size_t row = board_table_index(board);
    const auto table = board_table();
    return row < table.size() ? table[row].display_name : "";
}

}  // namespace

// "Maker / 1994" gives "Maker"; a text without the separator is the key as it stands.
std::string publisher_of(const rom_choice& choice)
{
    const std::size_t cut = choice.publisher.find(" / ");
    return cut == std::string::npos ? choice.publisher : choice.publisher.substr(0, cut);
}

std::string letter_of(const rom_choice& choice)
{
    std::string rest = choice.label;
    for (const char* article : {"The ", "A ", "An "}) {
        const std::size_t n = std::char_traits<char>::length(article);
        // A label no longer than the article is kept whole, since removing it would leave no
        // letter to group by.
        if (rest.size() <= n) continue;
        bool same = true;
        for (std::size_t i = 0; i < n && same; ++i)
            same = std::tolower(static_cast<unsigned char>(rest[i])) == std::tolower(static_cast<unsigned char>(article[i]));
        if (same) {
            rest.erase(0, n);
            // One article at most is removed: "The A Team" goes under A, where a second round
            // would strip "A " too and file it under T.
            break;
        }
    }
    if (rest.empty()) return "#";
    const char c = rest[0];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return std::string(1, static_cast<char>(std::toupper(c)));
    return "#";
}

// A game without a publisher shares the "Other" group with one whose publisher is literally
// "Other".
bool publisher_filter(bool show_all, const std::string& publisher, const rom_choice& choice)
{
    if (show_all) return true;
    const std::string key = choice.publisher.empty() ? std::string("Other") : publisher_of(choice);
    return key == publisher;
}

// The function hides the type of the same name, which is why the type is written with "struct"
// here and by callers. A recognised set with a catalogue entry settles all four fields; otherwise
// entry stays null and callers must allow for that.
struct game_play_info game_play_info(const rom_choice& choice)
{
    struct game_play_info info;
    if (const auto set = identify_rom_set(choice)) {
        if (const game_catalogue_entry* entry = find_game(set->set_name)) {
            info.entry = entry;
            info.cabinet_layout = static_cast<uint8_t>(entry->layout);
            info.twin_cabinet = entry->is_twin_cabinet();
            info.local_two_player = entry->supports_local_two_player();
            return info;
        }
    }
    // Without a catalogue entry the manifest's stem decides. Layout 2 is the value
    // build_launch_mode_menu offers as playing together on one cabinet.
    if (choice.board == board_type::system246 && system246_shared_screen_set(system246_manifest_stem(choice.path))) {
        info.cabinet_layout = 2;
        info.local_two_player = true;
    }
    return info;
}

// Goes by the catalogue alone: a game without an entry is left out, even one that game_play_info
// marks as two-player by its manifest stem.
bool lobby_game_filter(const rom_choice& choice)
{
    const auto set = identify_rom_set(choice);
    if (!set) return false;
    const game_catalogue_entry* entry = find_game(set->set_name);
    if (!entry) return false;
    return entry->supports_local_two_player() || entry->is_twin_cabinet();
}

// The list can be empty, when the path has no stem and the set is not recognised.
std::vector<std::string> media_names(const rom_choice& choice)
{
    std::vector<std::string> names;
    std::string stem = path_stem(choice.path);
    if (!stem.empty()) names.push_back(std::move(stem));
    if (const auto set = identify_rom_set(choice)) {
        bool held = false;
        for (const std::string& name : names) held = held || name == set->set_name;
        if (!held) names.push_back(set->set_name);
    }
    return names;
}

// The size comes from the browser's own geometry, so a change to the grid's layout carries over to
// the pictures kept for it.
picture::bound grid_tile_bound(int32_t screen_width)
{
    const browser_geometry tile = geometry_for(screen_width, 0, false, 0);
    return {tile.tile_width, tile.thumbnail_height, picture::fit::cover};
}

// A screen 1280 wide gives 1220 x 828. Below 120 the width stays at 60, so the box never becomes
// zero or negative.
picture::bound coverflow_art_bound(int32_t screen_width)
{
    // One tile fills the row's width; the layout's largest size draws it up to 331.2 x 2.5 tall.
    return {std::max(60, screen_width - 60), 828, picture::fit::inside};
}

// The backdrop covers the screen and is cut to it.
picture::bound coverflow_backdrop_bound(int32_t screen_width)
{
    return {std::max(1, screen_width), 720, picture::fit::cut};
}

// The view is given a pointer to the image's own pixels, so it must not be used after the picture
// library has dropped that image.
art_view view_of(const picture::image* image)
{
    return image && image->usable() ? art_view{image->rgba.data(), image->width, image->height, image->generation} : art_view{};
}

picture::request grid_art_request(const std::vector<std::string>& names, const std::string& style,
                                  const fs::path& local_root, const fs::path& second_root, int32_t screen_width)
{
    return {{local_root, second_root}, names, {style}, grid_tile_bound(screen_width)};
}

// The map is reached through a pointer, so this const method can still fill it. A std::map does
// not move its elements when others are added, so the returned pointer stays good until the entry
// is erased. The game must be a valid index into games; it is not checked here.
const std::vector<std::string>* library_tile_source::names_of(uint64_t game) const
{
    auto found = names->find(game);
    if (found == names->end()) found = names->emplace(game, media_names((*games)[game])).first;
    return &found->second;
}

coverflow_art library_tile_source::coverflow_item_for(int32_t tile, picture::urgency when) const
{
    coverflow_art item;
    if (tile < 0 || static_cast<std::size_t>(tile) >= page->size()) return item;
    const uint64_t game = (*page)[static_cast<std::size_t>(tile)];
    const std::vector<std::string>& game_names = *names_of(game);
    const picture::bound art_box = coverflow_art_bound(screen_width);
    // Each lookup takes both roots and all of the game's names in one request. The box is part of
    // it, so the backdrop is asked for at its own size.
    const auto held = [&](std::vector<std::string> folders, picture::bound box) {
        return view_of(pictures->find({{local_root, second_root}, game_names, std::move(folders), box}, when));
    };
    item.box_art = held(folders_in(folder_list::cover_flow_box_art), art_box);
    item.marquee = held(folders_in(folder_list::cover_flow_marquee), art_box);
    item.screen_snap = held(folders_in(folder_list::cover_flow_screen_snap), art_box);
    item.backdrop = held(folders_in(folder_list::cover_flow_background), coverflow_backdrop_bound(screen_width));
    for (const std::string& folder : folders_in(folder_list::cover_flow_extra)) {
        // Extra folders are asked for one by one, because each picture needs the caption of the
        // folder it came from. The list holds only what is usable now and so can grow from frame
        // to frame.
        const art_view shown = held({folder}, art_box);
        if (shown.usable()) item.more.push_back(labelled_art{shown, find_media_folder(folder)->caption});
    }
    const rom_choice& choice = (*games)[game];
    item.facts = {choice.publisher, board_has_core(choice.board) ? "" : "Cannot start in this build", "",
                  board_display_name(choice.board)};
    return item;
}

// The second root is searched only when the local one has no video under the game's names; with
// none in either the text is empty.
std::string library_tile_source::video_preview_for(int32_t tile) const
{
    if (tile < 0 || static_cast<std::size_t>(tile) >= page->size()) return {};
    const std::vector<std::string>& game_names = *names_of((*page)[static_cast<std::size_t>(tile)]);
    fs::path found = find_video_snap(local_root, game_names);
    if (found.empty()) found = find_video_snap(second_root, game_names);
    return utf8(found);
}

// The three lists run in parallel: a row's index finds its action and slot, so nothing may be
// added to one of them alone.
void add_menu_item(launcher_menu_builder& menu, launcher_menu_item item, int32_t action)
{
    menu.items.push_back(std::move(item));
    menu.actions.push_back(action);
    menu.slots.push_back(0);
}

// A page out of range or a null entry gives a blank page. When the scores cannot be read, the
// title stays and the reason becomes the note.
browse_page high_score_rows(const std::vector<const game_catalogue_entry*>& entries, int32_t page)
{
    browse_page result;
    if (page < 0 || static_cast<std::size_t>(page) >= entries.size() || !entries[static_cast<std::size_t>(page)])
        return result;
    const game_catalogue_entry& entry = *entries[static_cast<std::size_t>(page)];
    result.title = entry.title;
    result.subtitle = board_display_name(entry.board);
    high_score_table table;
    std::string message;
    if (!high_score_summary(entry.short_name, table, message)) {
        result.note = message;
        return result;
    }
    for (std::size_t i = 0; i < table.entries.size() && i < 10; ++i)
        result.rows.push_back({static_cast<int32_t>(i + 1), table.entries[i].name,
                               to_decimal_string(table.entries[i].score)});
    for (const auto& value : table.values) result.details.push_back({value.label, to_decimal_string(value.value)});
    return result;
}
