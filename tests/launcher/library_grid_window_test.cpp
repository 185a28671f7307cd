// One real library page in a hidden window: the page the browser builds reaches the screen.
#include "launcher/library_grid.h"

#include "romset/catalogue.h"
#include "tests/catalog/library_fixture.h"
#include "tests/catalog/rom_fixture.h"
#include "tests/launcher/launcher_screen_fixture.h"

class LibraryGridWindow : public LauncherScreens {
protected:
    rom_fixture::temp_home home;
    test_env::scoped_env env{"VELK_ARTWORK_BASE_URL"};
};

TEST_F(LibraryGridWindow, PublisherPageIsDrawnAndEscapeLeaves)
{
    setenv("VELK_ARTWORK_BASE_URL", "http://127.0.0.1:9", 1);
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
    banner::library banners;
    std::map<std::string, banner::banner_image> images;
    script({key(SDL_SCANCODE_ESCAPE)});
    EXPECT_EQ(browse_library_grid(*menu, games, banners, images, "All Games", {}, nullptr, {}, "Back", {}), -1);
    ASSERT_FALSE(records.empty());
    const launcher_screen_record& shown = records.back();
    EXPECT_EQ(shown.title, "Namco");
    EXPECT_EQ(shown.prompt.rfind("Velkanet", 0), 0u) << shown.prompt;
}
