/*
 * Gathers the games that have a readable score table and shows them as Hall of Fame pages, one
 * game to a page, or a message when there are none. It also holds the controls screen the program
 * installs, and trims library labels down to titles.
 */
#include "launcher/launcher_pages.h"

#include <utility>

#include "launcher/library_tiles.h"
#include "romset/catalogue.h"
#include "saves/high_score_decoders.h"

namespace {

controls_screen& installed_controls_screen()
{
    // Built on first use, so it can be installed at any point of start-up.
    static controls_screen screen;
    return screen;
}

}  // namespace

std::vector<const game_catalogue_entry*> hall_of_fame_games()
{
    std::vector<const game_catalogue_entry*> games;
    for (const game_catalogue_entry& entry : supported_games())
        if (entry.working && has_high_score_decoder(entry.short_name)) games.push_back(&entry);
    return games;
}

void show_high_score_viewer(launcher_menu& menu)
{
    // The catalogue outlives the viewer, so its rows may be held by reference.
    const std::vector<const game_catalogue_entry*> games = hall_of_fame_games();
    if (games.empty()) {
        menu.show_message("High Scores",
                          "No verified high-score decoders are available yet.\n\nEach game's binary memory layout and "
                          "checksums must be\nindependently verified before VELK will decode its\nscore table.",
                          "Back");
        return;
    }
    menu.browse_pages("Back", "Hall of Fame", static_cast<std::int32_t>(games.size()),
                      [&games](std::int32_t page) { return high_score_rows(games, page); }, 0);
}

void set_controls_screen(controls_screen screen) { installed_controls_screen() = std::move(screen); }

void show_controls_screen(launcher_menu& menu, const std::vector<rom_choice>& library)
{
    // Calling an empty std::function would throw; with nothing installed this does nothing.
    if (installed_controls_screen()) installed_controls_screen()(menu, library);
}

std::string library_title(const rom_choice& choice)
{
    // Cuts at the first double space: "Game  READY" gives "Game".
    const std::size_t marker = choice.label.find("  ");
    return marker == std::string::npos ? choice.label : choice.label.substr(0, marker);
}
