// One real library page in a hidden window: the page the browser builds reaches the screen.
#include "launcher/library_grid.h"

#include <algorithm>

#include "launcher/launcher_screens.h"

#include "catalog/folders.h"
#include "catalog/library.h"
#include "config/settings.h"

#include "romset/catalogue.h"
#include "tests/catalog/library_fixture.h"
#include "tests/catalog/rom_fixture.h"
#include "tests/launcher/launcher_screen_fixture.h"
#include "tests/support/launcher_test_seams.h"
#include "tests/support/unreadable_folder.h"

class LibraryGridWindow : public LauncherScreens {
protected:
    void SetUp() override
    {
        LauncherScreens::SetUp();
        std::filesystem::create_directories(rom_directory());
    }
    rom_fixture::temp_home home;
    test_env::scoped_env env{"VELK_ARTWORK_BASE_URL"};
};

std::vector<rom_choice> installed_games(const rom_fixture::temp_home& home)
{
    std::vector<rom_choice> games;
    for (const auto& game : library_fixture::game_archives()) {
        for (const char* name : {"ridgerac", "galaga", "vf"}) {
            if (game.short_name != name) continue;
            const std::filesystem::path path = home.root() / (game.short_name + ".zip");
            rom_fixture::write_zip(path, game.members);
            const game_catalogue_entry* entry = find_game(name);
            games.push_back({path.string(), entry->title, entry->board, entry->publisher});
        }
    }
    return games;
}

TEST_F(LibraryGridWindow, PublisherPageIsDrawnAndEscapeLeaves)
{
    setenv("VELK_ARTWORK_BASE_URL", "http://127.0.0.1:9", 1);
    const std::vector<rom_choice> games = installed_games(home);
    banner::library banners;
    std::map<std::string, banner::banner_image> images;
    script({key(SDL_SCANCODE_ESCAPE)});
    EXPECT_EQ(browse_library_grid(*menu, games, banners, images, "All Games", {}, nullptr, {}, "Back", {}), -1);
    ASSERT_FALSE(records.empty());
    const launcher_screen_record& shown = records.back();
    EXPECT_EQ(shown.title, "Namco");
    EXPECT_EQ(shown.prompt.rfind("Velkanet", 0), 0u) << shown.prompt;
}

// The in-game menu opens a compact window of its own; one key per run, sent once it has drawn.
TEST_F(LibraryGridWindow, SwitchGameBacksOutEmptyOrGivesThePickedPath)
{
    setenv("VELK_ARTWORK_BASE_URL", "http://127.0.0.1:9", 1);
    const std::vector<rom_choice> games = installed_games(home);
    ASSERT_EQ(games.size(), 3u);
    for (const SDL_Keycode k : {SDLK_ESCAPE, SDLK_RETURN}) {
        int windows_seen = 0, compact_width = 0;
        bool sent = false;
        on_frame = [&](const launcher_screen_record&) {
            int count = 0;
            SDL_Window** windows = SDL_GetWindows(&count);
            windows_seen = count;
            for (int i = 0; i < count; ++i) {
                if (SDL_GetWindowID(windows[i]) == window_id) continue;
                int h = 0;
                SDL_GetWindowSize(windows[i], &compact_width, &h);
                SDL_HideWindow(windows[i]);
            }
            SDL_free(windows);
            if (sent) return;
            sent = true;
            push_key(k);
        };
        script({});
        const std::string chosen = show_switch_game_menu(games);
        EXPECT_EQ(windows_seen, 2) << "a window of its own beside the launcher's";
        EXPECT_GT(compact_width, 0);
        EXPECT_LT(compact_width, 1280) << "the compact form";
        int count = 0;
        SDL_free(SDL_GetWindows(&count));
        EXPECT_EQ(count, 1) << "its window is closed on return";
        if (k == SDLK_ESCAPE) {
            EXPECT_EQ(chosen, "");
        } else {
            EXPECT_TRUE(std::any_of(games.begin(), games.end(), [&](const rom_choice& g) { return g.path == chosen; }))
                << chosen;
        }
    }
}

// An empty library (or a view that keeps no game) stays on a page that says so; Tab still opens the View menu.
TEST_F(LibraryGridWindow, EmptyLibraryShowsTheNoGamesPageUntilThePlayerLeaves)
{
    setenv("VELK_ARTWORK_BASE_URL", "http://127.0.0.1:9", 1);
    banner::library banners;
    std::map<std::string, banner::banner_image> images;
    std::vector<std::string> screens;
    // Each screen with the window's title at its first frame: the title follows the screen shown.
    on_frame = [&](const launcher_screen_record& r) {
        const std::string shown = r.title + " | " + r.prompt.substr(0, 25) + " | " +
                                  SDL_GetWindowTitle(SDL_GetWindowFromID(window_id));
        if (screens.empty() || screens.back() != shown) screens.push_back(shown);
    };
    script({key(SDL_SCANCODE_TAB), key(SDL_SCANCODE_ESCAPE), key(SDL_SCANCODE_ESCAPE)});
    EXPECT_EQ(browse_library_grid(*menu, {}, banners, images, "All Games", {}, nullptr, {}, "Back", {}), -1);
    EXPECT_EQ(screens, (std::vector<std::string>{"All Games | No games match this view. | All Games", "View |  | View",
                                                 "All Games | No games match this view. | All Games"}));
}

// A ROM folder the library cannot read is named on the page, with why, instead of "No games match this view".
TEST_F(LibraryGridWindow, AnEmptyPageSaysWhyTheRomFolderGaveNoGames)
{
    setenv("VELK_ARTWORK_BASE_URL", "http://127.0.0.1:9", 1);
    banner::library banners;
    std::map<std::string, banner::banner_image> images;
    const auto page_text = [&] {
        script({key(SDL_SCANCODE_ESCAPE)});
        EXPECT_EQ(browse_library_grid(*menu, {}, banners, images, "All Games", {}, nullptr, {}, "Back", {}), -1);
        return records.empty() ? std::string("(no page)") : records.back().prompt;
    };
    const std::filesystem::path missing = home.root() / "Spiele f?r Gro? und Klein";
    emulator_settings settings = load_settings();
    settings.rom_directory = missing.string();
    ASSERT_TRUE(save_settings(settings));
    EXPECT_EQ(page_text().rfind("The ROM folder " + missing.string() + " does not exist.", 0), 0u) << page_text();
    EXPECT_FALSE(std::filesystem::exists(missing));

    const std::filesystem::path locked_folder = home.root() / "locked";
    settings.rom_directory = locked_folder.string();
    ASSERT_TRUE(save_settings(settings));
    const unreadable_folder locked(locked_folder);
    ASSERT_TRUE(locked.unreadable());
    EXPECT_EQ(page_text().rfind("The ROM folder " + locked_folder.string() + " cannot be read (Permission denied).", 0),
              0u)
        << page_text();
}

// A library left empty because a set's key file does not read says which, on the page that says no game is there.
TEST_F(LibraryGridWindow, AnEmptyPageNamesASetLeftOutForAFileThatDoesNotRead)
{
    setenv("VELK_ARTWORK_BASE_URL", "http://127.0.0.1:9", 1);
    banner::library banners;
    std::map<std::string, banner::banner_image> images;
    std::filesystem::create_directories(std::filesystem::path(rom_directory()) / "galaga" / "gg1_1b.3p");
    script({key(SDL_SCANCODE_ESCAPE)});
    EXPECT_EQ(browse_library_grid(*menu, {}, banners, images, "All Games", {}, nullptr, {}, "Back", {}), -1);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().prompt, "No games match this view. Left out: galaga - gg1_1b.3p cannot be read (it is a "
                                     "folder); the ROM audit in Settings lists them.");
}

// A game without a core carries a long tag; on a tile of any column it stays inside that tile.
TEST_F(LibraryGridWindow, NoCoreTagStaysInsideItsTileInEveryColumn)
{
    setenv("VELK_ARTWORK_BASE_URL", "http://127.0.0.1:9", 1);
    std::vector<rom_choice> games;
    for (char c = 'A'; c <= 'H'; ++c)
        games.push_back({(home.root() / (std::string(1, c) + ".acgame")).string(), std::string("Game ") + c,
                         board_type::system246, "Namco"});
    banner::library banners;
    std::map<std::string, banner::banner_image> images;
    struct box {
        int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
        void add(int x, int y) { x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y); }
    };
    std::vector<std::int32_t> checked;
    on_frame = [&](const launcher_screen_record& r) {
        if (r.screen != "browse_grid" || r.selected < 0 ||
            std::find(checked.begin(), checked.end(), r.selected) != checked.end())
            return;
        checked.push_back(r.selected);
        // The selected tile: inside its 4-pixel highlight frame, found by the frame's top and bottom lines
        // (rows with many highlight pixels; the title's letters have few). Its tag: the bright tag colour.
        const std::vector<std::uint8_t> frame = read_launcher_frame();
        box frame_box, tag_box;
        for (int y = 0; y < 720; ++y) {
            box row;
            int highlight = 0;
            for (int x = 0; x < 1280; ++x) {
                const std::uint8_t* p = &frame[(static_cast<std::size_t>(y) * 1280 + static_cast<std::size_t>(x)) * 4];
                if (p[0] == 70 && p[1] == 208 && p[2] == 255) ++highlight, row.add(x, y);
                if (p[0] == 255 && p[1] == 190 && p[2] == 74) tag_box.add(x, y);
            }
            if (highlight >= 100) frame_box.add(row.x0, y), frame_box.add(row.x1, y);
        }
        SCOPED_TRACE("tile " + std::to_string(r.selected));
        ASSERT_GE(frame_box.x1, 0);
        ASSERT_GE(tag_box.x1, 0) << "no tag drawn";
        EXPECT_GE(tag_box.x0, frame_box.x0 + 4);
        EXPECT_LE(tag_box.x1, frame_box.x1 - 4);
        EXPECT_GE(tag_box.y0, frame_box.y0 + 4);
        EXPECT_LE(tag_box.y1, frame_box.y1 - 4);
    };
    // Along the top row (seven columns at this width) and on to the first tile of the second.
    std::vector<step> keys(7, key(SDL_SCANCODE_RIGHT));
    keys.push_back(key(SDL_SCANCODE_ESCAPE));
    script(keys);
    EXPECT_EQ(browse_library_grid(*menu, games, banners, images, "All Games", {}, nullptr, {}, "Back", {}), -1);
    EXPECT_EQ(checked, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

// The whole library fixture, every tile of every publisher page shown at 1280 x 720 without box art:
// each name (with its "[needs ...]" note) is drawn inside its tile, none on the background around.
TEST_F(LibraryGridWindow, EveryTileNameOfTheLibraryStaysInsideItsTile)
{
    setenv("VELK_ARTWORK_BASE_URL", "http://127.0.0.1:9", 1);
    library_fixture::write_game_archives(home.data() / "VELK" / "roms");
    const std::vector<rom_choice> games = scan_library("");
    ASSERT_GE(games.size(), 40u);
    banner::library banners;
    std::map<std::string, banner::banner_image> images;
    constexpr launcher_colour tile_fill{19, 30, 41};
    const browser_geometry g = geometry_for(1280, 0, false, 0);
    std::vector<std::string> titles;
    std::size_t tiles_checked = 0, outside = 0;
    bool done = false;
    on_frame = [&](const launcher_screen_record& r) {
        if (done || r.screen != "browse_grid") return;
        // Right through every tile; from the last of a page it turns to the next page, and the pages
        // come round again to the first.
        if (titles.empty() || titles.back() != r.title) {
            if (std::find(titles.begin(), titles.end(), r.title) != titles.end()) {
                done = true;
                push_key(SDLK_ESCAPE);
                return;
            }
            titles.push_back(r.title);
        }
        const std::vector<std::uint8_t> frame = read_launcher_frame();
        const auto at = [&](int x, int y) {
            const std::uint8_t* p = &frame[(static_cast<std::size_t>(y) * 1280 + static_cast<std::size_t>(x)) * 4];
            return std::array<int, 3>{p[0], p[1], p[2]};
        };
        const auto is = [](const std::array<int, 3>& p, launcher_colour c) {
            return p[0] == c.r && p[1] == c.g && p[2] == c.b;
        };
        // The first row of tiles starts where the first column's tile fill does.
        int top = -1;
        for (int y = 0; y < 720 && top < 0; ++y)
            if (is(at(30 + g.tile_width / 2, y), tile_fill)) top = y;
        if (top < 0) {
            ADD_FAILURE() << r.title << ": no tile found";
            done = true;
            push_key(SDLK_ESCAPE);
            return;
        }
        const browser_geometry page = geometry_for(1280, top, false, 0);
        const int pitch_x = page.tile_width + page.gap, pitch_y = page.tile_height + page.gap;
        tiles_checked += r.rows.size();
        // Down to just above the key hints.
        for (int y = top; y < 665; ++y) {
            for (int x = 0; x < 1280; ++x) {
                const std::array<int, 3> p = at(x, y);
                if (is(p, launcher_colours::background) || is(p, tile_fill) || is(p, {70, 208, 255}) ||
                    is(p, {34, 128, 158}))
                    continue;
                const bool in_tile = x >= 30 && (x - 30) % pitch_x < page.tile_width &&
                                     (y - top) % pitch_y < page.tile_height && (y - top) / pitch_y < page.rows;
                if (!in_tile && outside++ == 0)
                    ADD_FAILURE() << r.title << ", tile " << r.selected << ": drawn at " << x << ", " << y
                                  << ", outside every tile";
            }
        }
        push_key(SDLK_RIGHT);
    };
    script({});
    EXPECT_EQ(browse_library_grid(*menu, games, banners, images, "All Games", {}, nullptr, {}, "Back", {}), -1);
    EXPECT_TRUE(done);
    EXPECT_GE(titles.size(), 3u);
    EXPECT_GE(tiles_checked, games.size());
    EXPECT_EQ(outside, 0u) << "pixels drawn outside the tiles";
}
