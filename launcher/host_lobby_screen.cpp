/*
 * Walks the player from a game to a hosted lobby. The library is reduced to the games that pass
 * the lobby filter, the pick is identified and looked up in the catalogue, and the questions about
 * machine count and visibility follow. The call that hosts the lobby comes last, so the early
 * returns before it leave without hosting anything.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "catalog/identify.h"
#include "launcher/launcher_pages.h"
#include "launcher/library_tiles.h"
#include "launcher/lobby_checks.h"
#include "romset/catalogue.h"

// True for the first answer alone; the other results of the menu come back as false.
bool choose_one_of_two(launcher_menu& menu, const std::string& title, const std::string& note,
                       const std::string& first, const std::string& second)
{
    const std::vector<launcher_menu_item> answers = {{first, "", 1, 0, false, ""}, {second, "", 23, 0, false, ""}};
    return menu.choose(title, note, answers, "Cancel", 0) == 0;
}

void show_host_lobby(launcher_menu& menu, online_view* online, const std::vector<rom_choice>& library,
                     const library_browser& browser, bool& quit_requested)
{
    if (!online) return;
    // The browser's answer is an index into this filtered copy and not into the library, so the
    // two must not be mixed below.
    std::vector<rom_choice> games;
    for (const rom_choice& choice : library)
        if (lobby_game_filter(choice)) games.push_back(choice);
    bool closed = false;
    const auto picked = browser.pick(menu, games, "Host A Lobby - What Are You Playing?", closed);
    // The flag is raised here and never cleared, so a request made earlier by the caller survives.
    if (closed) quit_requested = true;
    if (!picked || *picked < 0 || static_cast<std::size_t>(*picked) >= games.size()) return;
    const rom_choice& choice = games[static_cast<std::size_t>(*picked)];
    const auto set = identify_rom_set(choice);
    if (!set) return;
    const game_catalogue_entry* game = find_game(set->set_name);
    if (!game) return;

    std::int32_t machines = 2;
    if (game->is_twin_cabinet()) {
        const std::vector<launcher_menu_item> counts = {{"2 Machines", "Starts the moment one joins", 1, 0, false, ""},
                                                        {"3 Machines", "You decide when to start", 5, 0, false, ""},
                                                        {"4 Machines", "You decide when to start", 5, 0, false, ""}};
        const std::int32_t count =
            menu.choose("How many machines?", "Two starts as soon as somebody joins. More than two waits for you to say go.",
                        counts, "Back", 0);
        if (count < 0) return;
        // The answers are numbered from 0 and start at two machines: the third one, index 2, gives
        // 4. A game that is no twin cabinet keeps the default of 2.
        machines = count + 2;
    }
    const bool open = choose_one_of_two(
        menu, "Who can join?",
        "An open lobby is listed for anyone signed in. A friends only one is listed for your friends and nobody else.",
        "Open to anyone", "Friends only");
    online->host_lobby(open, set->set_name, library_title(choice), machines, online_play_style(*game));
}
