#pragma once
// How the launcher's screens keep in step with the LAN lobby and the online client: the status
// line, the polls that make a screen rebuild itself, the lobby start check and the launch card,
// and the small dialogs of the loop (launch mode, arcade wall, invitation, lobby notice).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "launcher/launch_request.h"
#include "launcher/launcher_menu.h"
#include "launcher/launcher_pages.h"
#include "launcher/network_views.h"
#include "romset/catalogue.h"
#include "romset/rom_choice.h"

struct lobby_status {
    std::string line;
    std::int32_t highlight = 0;
};
// The line at the top of every launcher screen; `machines` is the LAN lobby's peer count.
lobby_status lobby_status_text(const online_view* online, std::int32_t machines, const lobby_view* lobby);
void lobby_status_line(const online_view* online, std::int32_t machines, launcher_menu& menu,
                       const lobby_view* lobby);

// Polls; each is true when its screen must be rebuilt.
bool network_play_screen_changed(const lobby_view* lobby, bool found_when_built);
// The hosts whose invitations a page shows (by id, in its order) are not those that ask now: one withdrew, another
// asks, or this machine answered.
bool invitations_changed(const lobby_view& lobby, const std::vector<std::uint64_t>& shown);
// What an invitation page says: who asks (each by name and address) and what allowing does.
std::string invitation_note(const std::vector<lobby_peer>& inviters);
// The Allow row's detail for one of them: which host it joins.
std::string allow_detail(const lobby_peer& inviter);
bool launch_or_invitation_arrived(const lobby_view* lobby);
bool online_lobby_wait_over(std::size_t members_when_drawn, const online_view& online, const lobby_view* lobby);
bool online_play_screen_changed(const online_view& online, std::uint64_t revision);
bool online_lobby_screen_changed(const online_view& online, const lobby_view* lobby, std::uint64_t revision);
bool no_longer_player_one(const lobby_view& lobby);

// What the Network Play lobby was built from; any difference rebuilds it. `peers` holds, per peer in
// list order, its shown name, '0' + player number (low 8 bits), '0' + invitation byte, '0' + ready byte
// (in a game, not taking invitations), 'L' when it has relayed lines or '-', then 'A' when this host asked it
// or '-'.
struct lobby_peer_digest {
    bool search_exhausted = false;
    bool other_version = false;
    bool game_received = false;
    std::int32_t machine_count = 0;
    std::int32_t player_number = 0;
    bool hosting = false;
    std::string peers;
    std::vector<std::uint64_t> inviters;  // the hosts that ask this machine, as invitations() lists them
    bool operator==(const lobby_peer_digest&) const = default;
};
lobby_peer_digest make_lobby_peer_digest(const lobby_view& lobby);
bool lobby_peer_digest_changed(const lobby_view& lobby, const lobby_peer_digest& when_drawn);

// The play mode an online lobby of this game announces.
const char* online_play_style(const game_catalogue_entry& game);

// The members an online lobby counts: at least this machine.
std::size_t counted_members(const online_view& online);

// The game the LAN host chose, as a play request for the first library entry holding it; the empty
// request (after a message when the game is not installed) otherwise.
launch_request take_lobby_launch_request(lobby_view* lobby, const std::vector<rom_choice>& library,
                                         launcher_menu& menu);
// The guest's notice that its place is gone: the host's game has no place for it, the host withdrew, stopped waiting
// for it or is gone (taken by take_lobby_launch_request).
void show_left_out(launcher_menu& menu, const multiplayer_lobby::left_out_notice& notice);

// The launch card's step: fractions 1/n .. 1 while it goes on, then 1 and false.
std::function<bool(float&)> cabinet_card_step(const std::vector<std::string>& steps, int& counter, float& shown);
void show_cabinet_card(launcher_menu& menu, const rom_choice& choice);

struct lobby_start_context {
    online_view* online = nullptr;
    lobby_view* lobby = nullptr;
    launcher_menu& menu;
    const std::vector<rom_choice>& library;
    std::int64_t waiting_since = 0;     // steady-clock ns; 0 when not waiting
    std::function<std::int64_t()> now;  // steady-clock ns; the steady clock when empty
};
inline constexpr std::int64_t online_link_timeout_ns = 24'999'999'999;
launch_request check_online_lobby_start(lobby_start_context& context);
// The context's clock, or the steady clock when it has none.
std::int64_t start_check_now(const lobby_start_context& context);

// The rows of the launch-mode choice, each row's mode (-1 unavailable) and whether machines were found.
struct launch_mode_menu {
    std::vector<launcher_menu_item> rows;
    std::vector<std::int32_t> modes;
    bool found = false;
};
launch_mode_menu build_launch_mode_menu(const lobby_view* lobby, const online_view* online, const rom_choice& choice);
// The modes a picked game can start in; a request to return, or nothing for the grid.
std::optional<launch_request> show_launch_mode_choice(lobby_start_context& context, const rom_choice& choice);

// The column counts 2..8; those above the capacity dimmed.
std::vector<launcher_menu_item> wall_count_items(int capacity);
// The arcade wall: a request (play or exit), or nothing.
std::optional<launch_request> show_arcade_wall_choice(launcher_menu& menu, const std::vector<rom_choice>& library,
                                                     const library_browser& browser, int display_width,
                                                     unsigned hardware_threads);

// The LAN invitations of every host that asks (at least one): an Allow row for each, naming the host it joins, and a
// Deny that tells them all no. Allowed set when the player allowed one; the exit request on a closed window.
std::optional<launch_request> show_lan_invitation(launcher_menu& menu, lobby_view& lobby,
                                                  const std::vector<lobby_peer>& inviters, bool& allowed);
// An online lobby that has just opened; the exit request on a closed window.
std::optional<launch_request> show_lobby_notice(launcher_menu& menu, online_view& online, const lobby_summary& notice);

launch_request exit_request();
// A linked game on this cabinet as node `node` of `machines` (clamped to 2..8).
launch_request linked_play(const rom_choice& choice, std::int32_t node, std::int32_t machines);
