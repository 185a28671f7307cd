/*
 * Lets the player browse the game library and pick a game. The games are turned into entries once
 * per call; then each turn of a loop rebuilds the groups, the sorted page, its header and its
 * pictures from the current view, and hands them to the menu's cover flow with callbacks that draw
 * tiles and collect finished pictures. The result either changes the view and goes round again,
 * shows a message, or leaves with an index into the caller's list. Style, grouping, order, group
 * and selection live outside the loop and carry over from turn to turn.
 */
#include "launcher/library_grid.h"

#include "catalog/folders.h"
#include "catalog/identify.h"
#include "catalog/library.h"
#include "catalog/spec_sheets.h"
#include "config/settings.h"
#include "launcher/launcher_pages.h"
#include "launcher/library_tiles.h"
#include "media/media_lookup.h"
#include "romset/board_registry.h"
#include "romset/catalogue.h"
#include "saves/play_stats.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The values index grouping_names, so both must keep the same order.
enum class library_grouping : int { none = 0, board = 1, publisher = 2, letter = 3 };
// The values follow the four sorting rows of the View menu, which are cast to this type after
// subtracting 4; a new order must be added in both places.
enum class library_sort_order : int { alphabetical = 0, most_played = 1, recently_added = 2, last_played = 3 };

// A game whose set is not identified, or has no statistics, keeps zeros, which places it after the
// played games in the descending orders.
struct library_entry {
    uint64_t game_index = 0;
    int32_t plays = 0;
    int64_t last_played = 0;
    int64_t file_time = 0;
    std::optional<identified_set> set;  // looked up once per call
};

// What stands above the tiles for one group. The banner only views pixels owned by the caller's
// banner_images, so it has to be renewed whenever that picture is replaced; an empty banner_key
// means the page has no banner at all.
struct library_page_header {
    std::string title;
    std::string caption;
    std::string information;
    art_view banner;
    std::string banner_key;
};

constexpr const char* no_core_tag = "NO CORE IN THIS BUILD";
constexpr const char* empty_subtitle =
    "No games match this view. TAB changes the view; open Settings from the System Menu to choose ROM folders.";
constexpr const char* folder_advice = " Open Settings from the System Menu to choose ROM folders.";
constexpr const char* normal_subtitle = "Velkanet  //  Multi-screen. Multi-player. Networked arcade cohesion.";
// In the order of the first four View menu rows, so a row number picks the style directly; these
// words are also what is saved in the settings.
constexpr const char* styles[4] = {"box2d", "box3d", "marquee", "coverflow"};
constexpr const char* grouping_names[4] = {"none", "board", "publisher", "letter"};

// Taito Z and native games have no article: no banner is requested for them.
const char* board_article(board_type board)
{
    switch (board) {
    case board_type::system22: return "Namco System 22";
    case board_type::system246: return "Namco System 246/256";
    case board_type::model1: return "Sega Model 1";
    case board_type::model2: return "Sega Model 2";
    case board_type::phoenix: return "Phoenix (1980 video game)";
    case board_type::galaxian: return "Galaxian";
    case board_type::system16b: return "Sega System 16";
    case board_type::capcom_gng: return "Ghosts 'n Goblins";
    case board_type::namco_galaga: return "Galaga";
    case board_type::namco_system1: return "Namco System 1";
    case board_type::midway: return "Midway Wolf Unit";
    default: return "";
    }
}

std::string no_core_text(board_type board)
{
    return std::string("This build of VELK has no ") + board_info(board).display_name +
           " core, so it cannot start this game. It stays in the library, and Settings, Audit ROMs still checks "
           "its files.";
}

// Reads back the words of grouping_names. Anything else, including "none" and an empty setting,
// means no grouping, so an unknown value does no harm.
library_grouping grouping_from(const std::string& text)
{
    if (text == "board") return library_grouping::board;
    if (text == "publisher") return library_grouping::publisher;
    if (text == "letter") return library_grouping::letter;
    return library_grouping::none;
}

// The time of the last write in seconds of the system clock, or 0 when it cannot be read, so that
// one missing file does not stop the library from opening.
int64_t file_time_of(const std::string& path)
{
    std::error_code error;
    // The path's bytes are taken as UTF-8; building the path from a plain string would read them
    // in the local code page on Windows and miss names with other letters.
    const auto time = fs::last_write_time(fs::path(std::u8string(path.begin(), path.end())), error);
    if (error) return 0;
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::file_clock::to_sys(time).time_since_epoch())
        .count();
}

// A null pointer or a value below 1 lets every game through. 1 and 2 ask for exactly that cabinet
// layout, 3 for two players on one machine, and any higher value for a twin cabinet.
bool passes_play_mode(const rom_choice& choice, const int* play_mode)
{
    if (!play_mode || *play_mode < 1) return true;
    // The word struct is needed because a function of the same name hides the type.
    const struct game_play_info info = game_play_info(choice);
    switch (*play_mode) {
    case 1: return info.cabinet_layout == 1;
    case 2: return info.cabinet_layout == 2;
    case 3: return info.local_two_player;
    default: return info.twin_cabinet;
    }
}

// Loads the settings afresh and changes one field, so that values saved elsewhere since this view
// was opened are not overwritten with old ones.
void save_setting(std::string emulator_settings::*field, const std::string& value)
{
    emulator_settings settings = load_settings();
    settings.*field = value;
    save_settings(settings);  // never waits for a lock; a save that must wait is kept, and says so itself
}

}  // namespace

// Returns the index of the chosen game in games, -1 for back, -7 for quit or browse_interrupted.
// The play mode is read once, before the loop, so a change behind the pointer during the call has
// no effect. An empty filter accepts every game.
int32_t browse_library_grid(launcher_menu& menu, const std::vector<rom_choice>& games, banner::library& banners,
                            std::map<std::string, banner::banner_image>& banner_images, const std::string& title,
                            const std::function<bool(const rom_choice&)>& filter, const int* play_mode,
                            const std::function<bool()>& poll, const std::string& back_label,
                            const std::function<void()>& tick)
{
    // A ROM folder the library cannot read is why its games are not here: said on every page.
    const std::string folder_problem = rom_folder_problem();
    // With no game at all, a set or archive left out because a file of it does not read is why: the first is named.
    std::string empty_text = empty_subtitle;
    if (games.empty() && folder_problem.empty()) {
        std::vector<left_out_archive> unread = left_out_archives();
        // Keeps only what could not be read; archives left out for other reasons would not explain
        // an empty library. With three left, the text names the first and adds "(and 2 more)".
        std::erase_if(unread, [](const left_out_archive& archive) { return !archive.unreadable; });
        if (!unread.empty())
            empty_text = "No games match this view. Left out: " + unread.front().name + " - " +
                         unread.front().reason +
                         (unread.size() > 1 ? " (and " + std::to_string(unread.size() - 1) + " more)" : "") +
                         "; the ROM audit in Settings lists them.";
    }
    // 1. The entries, with this call's view of the play statistics.
    std::vector<library_entry> entries;
    {
        // One snapshot for the whole call, so the order cannot shift while the player pages
        // through the groups.
        const play_stats stats = load_play_stats();
        for (uint64_t i = 0; i < games.size(); ++i) {
            const rom_choice& choice = games[i];
            if (filter && !filter(choice)) continue;
            library_entry entry;
            entry.game_index = i;
            entry.set = identify_rom_set(choice);
            if (entry.set) {
                if (const auto found = stats.find(entry.set->set_name); found != stats.end()) {
                    entry.plays = found->second.plays;
                    entry.last_played = found->second.last_played;
                }
            }
            entry.file_time = file_time_of(choice.path);
            entries.push_back(std::move(entry));
        }
    }
    // Indexed by the game's place in games, not by its place in entries, since a filter makes the
    // two differ. Working it out here saves asking again on every turn.
    std::vector<bool> play_mode_ok(games.size(), true);
    for (const library_entry& entry : entries)
        play_mode_ok[entry.game_index] = passes_play_mode(games[entry.game_index], play_mode);

    // 2. Settings and the two media roots.
    const emulator_settings settings = load_settings();
    std::string style = settings.media_artwork_category;
    library_grouping grouping = grouping_from(settings.browse_group);
    const fs::path local_root = default_media_folder();
    const fs::path second_root = media_root();

    // Not read from the settings: every call starts in alphabetical order, while style and
    // grouping start as last saved.
    library_sort_order order = library_sort_order::alphabetical;
    int32_t board_index = -1;
    std::string group_key;
    int32_t group_index = 0;
    int32_t selection = 0;
    bool groups_chosen = false;

    // Both caches are keyed by game index and filled when a game first comes onto a page, so that
    // a large library is not searched in full before the first page shows.
    std::map<uint64_t, std::string> descriptions;
    std::map<uint64_t, std::vector<std::string>> names;
    // A banner picture's name for the screens' textures, new each time one comes in under its key.
    std::map<std::string, uint64_t> banner_generations;
    uint64_t banner_generation = 0;
    // Every picture of this visit, decoded off this thread; a page shows at once and fills in.
    picture::library pictures;
    std::vector<bool> recognised(games.size(), false);
    for (const library_entry& entry : entries) recognised[entry.game_index] = entry.set.has_value();
    // The reference returned stays valid while more games are added, because inserting into a
    // std::map does not move its elements.
    auto names_of = [&](uint64_t game) -> const std::vector<std::string>& {
        auto found = names.find(game);
        if (found == names.end()) found = names.emplace(game, media_names(games[game])).first;
        return found->second;
    };
    // Reads grouping at the time of the call, so it follows a change made in the View menu. It is
    // meant for the publisher and letter groupings; boards are matched by their table row.
    auto key_of = [&](const rom_choice& choice) {
        return grouping == library_grouping::letter ? letter_of(choice) : publisher_of(choice);
    };

    // The largest group once per call (the first on ties), then the index wrapped into range.
    auto choose_group = [&](const auto& groups) {
        const auto n = static_cast<int32_t>(groups.size());
        if (!groups_chosen) {
            group_index = static_cast<int32_t>(
                std::max_element(groups.begin(), groups.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; }) -
                groups.begin());
            groups_chosen = true;
        }
        // Paging only adds or subtracts 1 and leaves the range to this line: with 5 groups, -1
        // becomes 4 and 5 becomes 0. The added n is needed because % keeps the sign of a negative
        // number. n must not be 0, so both callers test for empty groups first.
        group_index = ((group_index % n) + n) % n;
    };

    while (true) {
        // 3. Groups.
        board_index = -1;
        group_key.clear();
        // Groups follow the board table's order and only boards with at least one passing game get
        // one, so paging never lands on an empty board.
        if (grouping == library_grouping::board) {
            const auto table = board_table();
            std::vector<std::pair<int32_t, int32_t>> groups;  // row, count
            for (std::size_t row = 0; row < table.size(); ++row) {
                int32_t count = 0;
                for (const library_entry& entry : entries)
                    if (play_mode_ok[entry.game_index] && board_table_index(games[entry.game_index].board) == row) ++count;
                if (count > 0) groups.push_back({static_cast<int32_t>(row), count});
            }
            if (groups.empty()) {
                // With nothing to group, the page falls back to a plain list for the rest of the
                // call; the saved setting stays as it was.
                grouping = library_grouping::none;
            } else {
                choose_group(groups);
                board_index = groups[static_cast<std::size_t>(group_index)].first;
            }
        } else if (grouping != library_grouping::none) {
            // The map sorts its keys, so publishers and letters are paged in that order and
            // choose_group counts ties from the front.
            std::map<std::string, int32_t> counts;
            for (const library_entry& entry : entries)
                if (play_mode_ok[entry.game_index]) ++counts[key_of(games[entry.game_index])];
            if (counts.empty()) {
                grouping = library_grouping::none;
            } else {
                std::vector<std::pair<std::string, int32_t>> groups(counts.begin(), counts.end());
                choose_group(groups);
                group_key = groups[static_cast<std::size_t>(group_index)].first;
            }
        }

        // 4. The page's entries, then 5. their order.
        std::vector<const library_entry*> kept;
        // The kept pointers point into entries, which must not grow or be reordered after step 1.
        for (const library_entry& entry : entries) {
            const rom_choice& choice = games[entry.game_index];
            if (!play_mode_ok[entry.game_index]) continue;
            if (board_index >= 0 && board_table_index(choice.board) != static_cast<std::size_t>(board_index)) continue;
            if (!group_key.empty() && key_of(choice) != group_key) continue;
            kept.push_back(&entry);
        }
        auto label = [&](const library_entry* e) -> const std::string& { return games[e->game_index].label; };
        // Each order falls through to the label when its own values tie: of two games with 5 plays
        // the one played last comes first, and if that ties too the label decides. Equal labels
        // keep the order of games, as the sort is stable.
        std::stable_sort(kept.begin(), kept.end(), [&](const library_entry* a, const library_entry* b) {
            switch (order) {
            case library_sort_order::most_played:
                if (a->plays != b->plays) return a->plays > b->plays;
                if (a->last_played != b->last_played) return a->last_played > b->last_played;
                break;
            case library_sort_order::recently_added:
                if (a->file_time != b->file_time) return a->file_time > b->file_time;
                break;
            case library_sort_order::last_played:
                if (a->last_played != b->last_played) return a->last_played > b->last_played;
                break;
            case library_sort_order::alphabetical: break;
            }
            return label(a) < label(b);
        });

        // 6. Tiles and descriptions; 7. the grid art is asked for as the page draws its tiles.
        std::vector<uint64_t> page;
        std::vector<std::string> labels;
        std::vector<std::string> page_descriptions;
        for (const library_entry* entry : kept) {
            const uint64_t game = entry->game_index;
            page.push_back(game);
            labels.push_back(games[game].label);
            auto description = descriptions.find(game);
            // A missing description is looked up through names_of, which also puts the game's
            // names into the map that the tile source reads below.
            if (description == descriptions.end())
                description = descriptions.emplace(game, find_game_description(local_root, names_of(game))).first;
            page_descriptions.push_back(description->second);
        }

        // 8. The header and its banner.
        library_page_header header;
        if (grouping == library_grouping::none) {
            header.title = title;
        } else if (grouping == library_grouping::board) {
            const board_descriptor& board = board_table()[static_cast<std::size_t>(board_index)];
            header.title = board.display_name;
            header.banner_key = std::string("board_") + board.key;
            banners.request(header.banner_key, banner::library::kind::article, board_article(board.id));
            const auto& specs = board_specs(board.key);
            for (const spec_line& row : specs) {
                if (!row.first.empty() && row.first[0] == '-') continue;
                if (!header.information.empty()) header.information += "\n";
                header.information += row.first + ":  " + row.second;
            }
            // The caption prefers the row called exactly "Main CPU", wherever it stands; failing
            // that, it takes the first row with "CPU" in its name, and without one the page has no
            // caption.
            const spec_line* cpu = nullptr;
            for (const spec_line& row : specs)
                if (row.first == "Main CPU") {
                    cpu = &row;
                    break;
                }
            if (!cpu)
                for (const spec_line& row : specs)
                    if (row.first.find("CPU") != std::string::npos) {
                        cpu = &row;
                        break;
                    }
            if (cpu) header.caption = cpu->first + ": " + cpu->second;
        } else {
            header.title = group_key;
            header.banner_key = "pub_" + group_key;
            banners.request(header.banner_key, banner::library::kind::logo, group_key);
        }
        // An absent, empty or zero-sized picture gives an empty view. A picture left in
        // banner_images by an earlier call has no number in this one yet, so it gets its first
        // here.
        auto usable_banner = [&](const std::string& key) -> art_view {
            const auto found = banner_images.find(key);
            if (found == banner_images.end() || found->second.rgba.empty() || found->second.width <= 0 ||
                found->second.height <= 0)
                return {};
            uint64_t& generation = banner_generations[key];
            if (generation == 0) generation = ++banner_generation;
            return art_view{found->second.rgba.data(), found->second.width, found->second.height, generation};
        };
        if (!header.banner_key.empty()) header.banner = usable_banner(header.banner_key);

        // 9. The cover flow.
        const library_tile_source tiles{&page, &games, &names, local_root, second_root, &pictures,
                                        menu.layout_width()};
        const auto tile_count = static_cast<int32_t>(page.size());
        // An unreadable folder is reported first, even above a page full of games, then the reason
        // for an empty page, and only then the usual line.
        const std::string subtitle = !folder_problem.empty() ? folder_problem + folder_advice
                                     : page.empty()          ? empty_text
                                                             : normal_subtitle;
        const std::string header_text = header.caption.empty() ? subtitle : subtitle + "\n" + header.caption;
        // The page's picture requests, made once; none for an unrecognised game (it has no grid art).
        std::vector<std::optional<picture::request>> grid_requests;
        grid_requests.reserve(page.size());
        for (const uint64_t game : page)
            grid_requests.push_back(recognised[game] ? std::optional(grid_art_request(names_of(game), style, local_root,
                                                                                      second_root, tiles.screen_width))
                                                     : std::nullopt);
        // An empty view means either that the game has no grid art or that its picture is not
        // ready; a later drawing asks again.
        auto grid_art_of = [&](int32_t tile, picture::urgency when) -> art_view {
            const auto& wanted = grid_requests[static_cast<std::size_t>(tile)];
            return wanted ? view_of(pictures.find(*wanted, when)) : art_view{};
        };
        // The last tile a drawing asked for: the tiles just past it are asked for once that drawing
        // is done, behind every tile in view, so that each tile is asked once a drawing.
        int32_t last_drawn = -1;
        // Called while the page draws. It returns at once with whatever picture is ready and notes
        // the furthest tile, which pump_pictures uses to ask ahead.
        auto grid = [&](int32_t tile) -> tile_art {
            if (tile < 0 || tile >= tile_count) return {};
            const uint64_t game = page[static_cast<std::size_t>(tile)];
            tile_art shown;
            shown.art = grid_art_of(tile, picture::urgency::in_view);
            last_drawn = std::max(last_drawn, tile);
            if (!board_has_core(games[game].board)) {
                shown.tag = no_core_tag;
                shown.tag_kind = 2;
            }
            return shown;
        };
        constexpr int32_t grid_lookahead = 8;
        // Run between drawings; reports whether anything on the page has changed. After a drawing
        // that reached tile 11 of 40 it asks ahead for tiles 12 to 19. Resetting last_drawn to -1
        // then keeps it from asking again until tiles are drawn anew.
        auto pump_pictures = [&]() -> bool {
            for (int32_t next = last_drawn + 1; last_drawn >= 0 && next <= last_drawn + grid_lookahead && next < tile_count;
                 ++next)
                grid_art_of(next, picture::urgency::ahead);
            last_drawn = -1;
            // Taken before tick runs, so that a status line changed by tick itself is noticed.
            const std::uint64_t status_before = menu.status_line_generation();
            if (tick) tick();
            // pump stands first so that the || cannot skip it; finished pictures are collected
            // even when the status line alone would call for a change.
            bool changed = pictures.pump() || menu.status_line_generation() != status_before;
            for (auto& finished : banners.take_finished()) {
                // A failed download is dropped here and leaves any earlier picture under that name
                // in place.
                if (finished.image.rgba.empty() || finished.image.width <= 0 || finished.image.height <= 0) continue;
                banner_images[finished.name] = std::move(finished.image);
                banner_generations[finished.name] = ++banner_generation;
                changed = true;
            }
            // Also when the map's picture was replaced: the old pixels are gone.
            if (!header.banner_key.empty()) {
                const art_view now = usable_banner(header.banner_key);
                // The address alone is not enough: a new picture may be stored where the old one
                // was, and then only the generation tells them apart.
                if (now.pixels != header.banner.pixels || now.generation != header.banner.generation) {
                    header.banner = now;
                    changed = true;
                }
            }
            return changed;
        };
        // Keeps the start on the page when it has become shorter than the old selection; an empty
        // page gives 0, not -1.
        const int32_t first = std::max(0, std::min(selection, tile_count - 1));
        // The banner is passed by address so that the one pump_pictures puts in later is seen
        // while the page is still up. The page keys are offered only when there is a grouping, and
        // the information page only when there is text for it.
        const int32_t r = menu.browse_coverflow(
            header.title, header_text, labels, back_label, first, grid, pump_pictures, poll,
            grouping != library_grouping::none, header.banner_key.empty() ? nullptr : &header.banner,
            !header.information.empty(), false, style == "coverflow",
            [&](int32_t tile) {
                coverflow_art shown = tiles.coverflow_item_for(tile);
                // The neighbours either way, so that a step shows them at once.
                tiles.coverflow_item_for((tile + 1) % tile_count, picture::urgency::ahead);
                tiles.coverflow_item_for((tile + tile_count - 1) % tile_count, picture::urgency::ahead);
                return shown;
            },
            &page_descriptions,
            [&](int32_t tile) { return tiles.video_preview_for(tile); });

        // 10. The result.
        if (r == -7 || r == browse_interrupted) return r;
        // Read before the branches below, so that closing the information page returns to the same
        // tile; the others set their own selection.
        selection = menu.coverflow_selection();
        if (r == browse_board_info) {
            menu.show_message(header.title, header.information, "Back to Games");
            continue;
        }
        if (r == browse_previous_page || r == browse_next_page) {
            // May leave the range by one; choose_group wraps it on the next turn.
            group_index += r == browse_previous_page ? -1 : 1;
            selection = 0;
            continue;
        }
        if (r == browse_next_view) {
            // 11. The View menu.
            static const struct {
                const char* label;
                const char* detail;
                uint8_t kind;
            } view_items[13] = {
                {"2D", "Flat cover", 15},
                {"3D", "Box render", 16},
                {"Marquee", "Cabinet header", 20},
                {"Cover Flow", "Full-screen 3D carousel", 21},
                {"A-Z", "Alphabetical order", 12},
                {"Most Played", "Favourites first", 10},
                {"Recently Added", "Newest sets first", 14},
                {"Last Played", "Pick up where you left off", 0},
                {"Filter: Board", "Up and down move between boards", 9},
                {"Filter: Publisher", "Up and down move between makers", 11},
                {"Filter: Letter", "Up and down move A to Z", 12},
                {"Filter: Off", "One long run of every game", 14},
                {"Arrange Page", "Move and resize the cover-flow art", 16},
            };
            std::vector<launcher_menu_item> items;
            for (const auto& item : view_items) items.emplace_back(item.label, item.detail, item.kind, 0, false, "");
            // Opens the menu on the style in use; a saved style that is none of the four opens it
            // on the first row.
            int32_t current_style = 0;
            for (int32_t i = 0; i < 4; ++i)
                if (style == styles[i]) current_style = i;
            const int32_t choice = menu.choose("View", "", items, "Back to Games", current_style);
            if (choice == -7) return -7;
            if (choice >= 0 && choice <= 3) {
                style = styles[choice];
                save_setting(&emulator_settings::media_artwork_category, style);
            } else if (choice >= 4 && choice <= 7) {
                // Row 5 gives 1, most_played. Choosing an order also ends the grouping, so it
                // ranks all the games at once; neither change is saved.
                order = static_cast<library_sort_order>(choice - 4);
                grouping = library_grouping::none;
            } else if (choice >= 8 && choice <= 11) {
                static constexpr library_grouping picks[4] = {library_grouping::board, library_grouping::publisher,
                                                              library_grouping::letter, library_grouping::none};
                grouping = picks[choice - 8];
                save_setting(&emulator_settings::browse_group, grouping_names[static_cast<int>(grouping)]);
                // Starts at the first group, except when no group has been chosen in this call
                // yet: then choose_group replaces this with the largest one.
                group_index = 0;
            } else if (choice == 12) {
                // The editor arranges the cover flow, so that style is switched on and saved
                // before the editor is asked for.
                if (style != "coverflow") {
                    style = "coverflow";
                    save_setting(&emulator_settings::media_artwork_category, style);
                }
                menu.request_layout_editor();
            }
            // Any way out of the menu but quit comes here, so the page starts at its first tile
            // again even when nothing was picked.
            selection = 0;
            continue;
        }
        // Whatever the branches above did not take and is not a tile of this page counts as going
        // back.
        if (r < 0 || r >= tile_count) return -1;
        const uint64_t game = page[static_cast<std::size_t>(r)];
        // Said before any start is tried: this build has nothing to start the game with.
        if (!board_has_core(games[game].board)) {
            menu.show_message(library_title(games[game]) + " - Not Working", no_core_text(games[game].board),
                              "Back to Games");
            selection = r;
            continue;
        }
        const library_entry* chosen = nullptr;
        // Searched by game index, since filtered games have no entry and positions in entries do
        // not match those in games.
        for (const library_entry& entry : entries)
            if (entry.game_index == game) chosen = &entry;
        if (chosen && chosen->set) {
            const game_catalogue_entry* entry = find_game(chosen->set->set_name);
            // Only a catalogue entry marked as not working stops the game. One that is
            // unidentified, or not in the catalogue, is handed to the caller to start.
            if (entry && !entry->working) {
                menu.show_message(std::string(entry->title) + " - Not Working",
                                  "This ROM set is recognised but is not supported by the current hardware "
                                  "implementation.",
                                  "Back to Games");
                selection = r;
                continue;
            }
        }
        // The tile number means something only on this page, so the caller gets the place in its
        // own list: tile 2 may well be game 17.
        return static_cast<int32_t>(game);
    }
}

// Browses with no play mode, poll or tick. Backing out and quitting both return nothing; only
// quitting sets quit_, so the caller must look at it to tell them apart.
std::optional<std::size_t> pick_library_game::operator()(const std::string& title,
                                                          const std::function<bool(const rom_choice&)>& filter) const
{
    const int32_t r = browse_library_grid(menu_, games_, banners_, banner_images_, title, filter, nullptr, {}, "Back", {});
    if (r == -7) {
        quit_ = true;
        return std::nullopt;
    }
    if (r >= 0) return static_cast<std::size_t>(r);
    return std::nullopt;
}
