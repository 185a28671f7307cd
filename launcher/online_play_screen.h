#pragma once
// The Online Play screen: the account page (create an account, sign in or out, forget this cabinet),
// the online lobby this cabinet is in with its machines, and the list of lobbies to join. The pages
// are built from copies of the online client and the LAN lobby; the screen only posts requests and
// redraws when the client's revision moves. Launcher thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "launcher/launch_request.h"
#include "launcher/launcher_menu.h"
#include "launcher/launcher_pages.h"
#include "launcher/lobby_checks.h"
#include "launcher/network_views.h"

// What the player picked on the account page.
enum class online_action : std::uint8_t {
    none,
    create_account,
    sign_in,
    sign_out,
    forget_machine,
    host_lobby,
    join_lobby,
    leave_lobby,
    friends,
    start_now,
};

struct online_play_page_content {
    std::string status;         // the status line while this page shows
    std::int32_t indicator = 0; // 1 when signed in
    std::string prompt;
    std::vector<launcher_menu_item> tiles;
    std::vector<online_action> actions; // one per tile
};
online_play_page_content online_play_page(const online_view& online, const lobby_view* lobby);

struct join_list_content {
    std::vector<launcher_menu_item> tiles;
    std::vector<std::string> lobby_ids; // one per tile that can be joined, in tile order
};
join_list_content join_list_page(const online_view& online);

// The band a connected member's round trip falls in, as shown after its time.
const char* round_trip_band(std::int32_t ms);

// Held by the launcher; the screen fills result with a play request or sets one of the two flags.
struct online_play_context {
    online_view* online = nullptr;
    lobby_view* lobby = nullptr;
    lobby_start_context& start_check; // its clock also paces the join list's refreshes
    launch_request result;
    launcher_menu& menu;
    bool open_friends_next = false;
    bool open_host_lobby_next = false;
};
void show_online_play(online_play_context& context);
// The page the account key opens when this copy has no online client: online play is off, and why.
void show_online_play_off(launcher_menu& menu);
// A tile that needs the online client says so while there is none; Enter on it opens that page.
inline constexpr const char* online_play_off_detail = "Online play is off in this copy - press to see why";
inline constexpr const char* online_play_off_tag = "ONLINE PLAY IS OFF";
// While off, every tile page's account key and button open that page instead of returning -8.
void set_online_play_off_page(launcher_menu& menu, bool off);
// Online Play, then what it hands on: its play or exit request is returned, Host A Lobby or Friends opened.
std::optional<launch_request> show_online_play_and_follow(online_play_context& context,
                                                          const std::vector<rom_choice>& library,
                                                          const library_browser& browser);

inline constexpr std::int64_t lobby_list_refresh_ns = 4'000'000'000;
