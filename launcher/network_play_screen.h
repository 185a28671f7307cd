#pragma once
// The Network Play lobby: one screen that follows the LAN lobby through its states (looking,
// invitation, declined, host, guest, machines found) and is rebuilt whenever the lobby's digest moves;
// the host's game list of each play style; and the Machine Logs screens of relayed console lines.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "launcher/launch_request.h"
#include "launcher/launcher_menu.h"
#include "launcher/launcher_pages.h"
#include "launcher/lobby_checks.h"
#include "launcher/network_views.h"
#include "romset/rom_choice.h"

struct network_play_context {
    lobby_view* lobby = nullptr;    // absent when VELK was started with a ROM
    online_view* online = nullptr;  // may be absent
    launcher_menu& menu;
    const std::vector<rom_choice>& library;
    lobby_start_context& start;
    const library_browser& browser;  // for Host A Lobby, reached through Internet Play
};

// What a row of the lobby screen does.
enum class lobby_action : std::uint8_t {
    none = 0,
    ask_one = 1,
    ask_everyone = 2,
    allow = 3,
    deny = 4,
    leave = 5,
    machine_logs = 6,
    take_turns = 7,
    play_together = 8,
    system_link = 9,
    do_not_disturb = 10,
    internet_play = 11,
    stop_looking = 12,
};

struct network_play_page_content {
    std::string title;
    std::string note;
    std::vector<launcher_menu_item> rows;
    std::vector<lobby_action> actions;   // one per row
    std::vector<std::uint64_t> peer_ids; // one per row; the peer an ask_one row stands for, the inviter an allow
                                         // row answers, else 0
    std::vector<std::uint64_t> inviters; // the hosts whose invitations the page shows, whom its deny row answers
    lobby_peer_digest digest;            // the lobby as the page saw it
};

// The page of the lobby's current state, its common rows last. Peer names, addresses and the
// online lobby code are cleaned for drawing.
network_play_page_content network_play_page(const lobby_view& lobby, const online_view* online);

// The games of the library that every machine of the session has, for one style (take_turns,
// play_together or system_link) and that many machines.
std::vector<const rom_choice*> host_games(const lobby_view& lobby, const std::vector<rom_choice>& library,
                                          lobby_action style, std::int32_t machines);

// A tile per machine the lobby knows; those without relayed lines are dimmed.
std::vector<launcher_menu_item> machine_log_tiles(const std::vector<lobby_peer>& peers);
void show_machine_logs(launcher_menu& menu, const lobby_view& lobby);
void show_machine_log(launcher_menu& menu, const lobby_view& lobby, const lobby_peer& peer);
