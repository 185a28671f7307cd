// One real library page in a hidden window: the page the browser builds reaches the screen.
#include "launcher/library_grid.h"

#include <algorithm>

#include "launcher/launcher_screens.h"

#include "romset/catalogue.h"
#include "tests/catalog/library_fixture.h"
#include "tests/catalog/rom_fixture.h"
#include "tests/launcher/launcher_screen_fixture.h"

class LibraryGridWindow : public LauncherScreens {
protected:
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
