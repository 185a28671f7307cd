#pragma once
// The launcher the shell runs whenever no game runs, and the in-game game browser.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "romset/rom_choice.h"
#include "launcher/launch_request.h"
#include "launcher/launcher_menu.h"
#include "launcher/launcher_pages.h"
#include "launcher/network_views.h"

class multiplayer_lobby;
class online_link;

// The whole launcher; the lobby and the online client may be null. A play or an exit request (with
// no_window set when no window could be opened). failed_start, when not empty, is what went wrong with
// the last game: shown first, under failed_title (empty: "The game did not start"). Without offer_setup the
// first-run setup waits for a later visit.
launch_request show_rom_selector(const std::string& current_path, multiplayer_lobby* lobby, online_link* online,
                                 const std::string& failed_start = {}, bool offer_setup = true,
                                 const std::string& failed_title = {});

// What a visit may take from its caller instead of the machine's own.
struct launcher_visit_hooks {
    launcher_menu* window = nullptr;                                   // else the visit opens one
    std::function<std::vector<rom_choice>(const std::string&)> scan;   // else scan_library
    library_browser browser;                                           // else the plain title list
    std::optional<int> display_width;                                  // else the primary display's
    std::optional<unsigned> hardware_threads;                          // else the machine's
    std::function<std::int64_t()> now;                                 // steady-clock ns
    std::function<int(launcher_menu&, online_view*)> first_time_setup; // else run_first_time_setup
    std::string failed_start;                                          // shown first when not empty
    std::string failed_title;                                          // its title; empty: it did not start
    bool offer_setup = true;                                           // else no first-run setup this visit
};

// One launcher visit over the views (either may be null).
launch_request run_launcher_visit(const std::string& current_path, lobby_view* lobby, online_view* online,
                                  const launcher_visit_hooks& hooks = {});

// The System Menu's rows for the online client (may be null) and the LAN lobby's state.
std::vector<launcher_menu_item> system_menu_items(const online_view* online, bool found, bool network_play,
                                                  std::size_t peers);

// The in-game game browser in a compact window; the chosen path, empty when the player backed out
// or a quit (a closed window, SIGTERM) arrived, which sets *quit_requested.
std::string show_switch_game_menu(const std::vector<rom_choice>& choices, bool* quit_requested = nullptr);
