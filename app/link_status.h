#pragma once
// The status texts linked cabinets show in their output window.
#include <cstdint>
#include <string>
#include <vector>

#include "romset/catalogue.h"

std::string startup_status_text(int32_t node, int32_t cabinet_count);
std::string insert_coin_status_text(int32_t node, int32_t cabinet_count);
std::string cabinet_wait_status_text(int64_t seconds_waited);
std::string waiting_for_network_player_text(int32_t node);
// `turn`: 1 or 2 for that player's turn, anything else for none.
std::string network_player_status_text(int32_t node, bool connected, cabinet_layout layout, int turn);

struct netplay_status_inputs {
    int32_t node = 0;
    bool has_focus = true;
    uint32_t desync_frame = 0;
    bool stalled = false;
    int32_t frames_buffered = 0;
    int max_rtt_ms = 0;  // 0: no ping part
};
std::string netplay_status_text(const netplay_status_inputs& inputs);

// A netplay partner that has not started its game yet is given this long before this game ends.
inline constexpr int64_t netplay_partner_start_bound_s = 20;
// Whom a netplay game waits for, as the launcher and the log name it: "Player 2 (name)", or "Player 2". The name
// comes from another machine: it is made safe to print, log and draw here, for every text built on it.
std::string netplay_partner_name(int32_t partner, const std::string& name);
// seconds_left: until the wait gives up. silent_s, when not below 0: the partner has not been heard for so long,
// and the lobby's keep of a silent machine is what ends the wait.
std::string netplay_partner_wait_text(int32_t node, int32_t partner, const std::string& name, int64_t seconds_left,
                                      int64_t silent_s = -1);
std::string netplay_partner_gone_text(int32_t node, int32_t partner, const std::string& name);

std::string slow_wall_status_text(double fps);

// A machine that left a game, and how that was seen.
struct partner_departure {
    // ended_game: a guest's host gave the game up after another machine of it went (or this one stood still).
    enum class how { goodbye, silence, left_game, ended_game };
    std::string who;  // as netplay_partner_name makes it
    how seen = how::goodbye;
    int32_t silent_ms = 0;  // for silence
};
// What this machine knows of its own part in the end: a partner gives up a machine it does not hear.
struct own_part {
    bool before_play = false;  // no frame of the game had run
    int32_t start_ms = -1;     // before play: how long this machine's start of the game took; -1 none
    int32_t stood_still_ms = -1;  // this machine stood still this long just before the end; -1 none
};
// What the launcher tells after a game that a partner's leaving ended; none known: the lobby's word alone.
std::string partner_left_text(const std::vector<partner_departure>& departures, const own_part& own = {});
inline constexpr const char* partner_left_title = "The game ended";
