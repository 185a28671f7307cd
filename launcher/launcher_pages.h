#pragma once
// The screens the launcher loop opens that are not built yet answer at once, as a player would who
// leaves them straight away; the controls screen, which sits above the launcher, is installed by the
// program. The game browser is a pair of callables so that a test can script it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "launcher/launch_request.h"
#include "launcher/launcher_menu.h"
#include "launcher/network_views.h"
#include "romset/catalogue.h"
#include "romset/rom_choice.h"

// 0 abandoned, 1 done, 2 done and the player asked to open a first lobby.
int run_first_time_setup(launcher_menu& menu, online_view* online);
void show_library_settings(launcher_menu& menu);
void show_saved_data_manager(launcher_menu& menu);
// The Hall of Fame: a page per working game whose score memory has a verified decoder.
void show_high_score_viewer(launcher_menu& menu);
// Those games, in catalogue order.
std::vector<const game_catalogue_entry*> hall_of_fame_games();
void show_friends(launcher_menu& menu, online_view* online, lobby_view* lobby);

// The Network Play lobby screen (launcher/network_play_screen.h); a request of kind exit or play, or nothing.
struct network_play_context;
std::optional<launch_request> show_network_play(network_play_context& context);

// The controls screens sit above the launcher; the program installs them here.
using controls_screen = std::function<void(launcher_menu&, const std::vector<rom_choice>&)>;
void set_controls_screen(controls_screen screen);
void show_controls_screen(launcher_menu& menu, const std::vector<rom_choice>& library);

// The library's game browser. browse: an index, -2 the poll fired, -7 the window closed, another
// negative value for the extra entry or Back. pick: an index, or nothing (window_closed set on -7).
struct library_browser {
    std::function<std::int32_t(launcher_menu&, const std::vector<rom_choice>&, const std::string& title,
                               const std::function<bool()>& poll, const std::string& extra_entry,
                               const std::function<void()>& status)>
        browse;
    std::function<std::optional<std::int32_t>(launcher_menu&, const std::vector<rom_choice>&, const std::string& title,
                                              bool& window_closed)>
        pick;
};
// Host A Lobby: the game from the library's two-player games, then the questions; posts at most one
// host request. A closed window sets quit_requested.
void show_host_lobby(launcher_menu& menu, online_view* online, const std::vector<rom_choice>& library,
                     const library_browser& browser, bool& quit_requested);
// A two-answer question: true only when the first answer is picked.
bool choose_one_of_two(launcher_menu& menu, const std::string& title, const std::string& note,
                       const std::string& first, const std::string& second);

// The title without its readiness marker.
std::string library_title(const rom_choice& choice);
