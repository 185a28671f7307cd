#pragma once
// The status texts linked cabinets show in their output window.
#include <cstdint>
#include <string>

#include "romset/catalogue.h"

std::string startup_status_text(int32_t node, int32_t cabinet_count);
std::string insert_coin_status_text(int32_t node);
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
// Whom a netplay game waits for, as the launcher and the log name it: "Player 2 (name)", or "Player 2".
std::string netplay_partner_name(int32_t partner, const std::string& name);
std::string netplay_partner_wait_text(int32_t node, int32_t partner, const std::string& name, int64_t seconds_waited);
std::string netplay_partner_gone_text(int32_t node, int32_t partner, const std::string& name);

std::string slow_wall_status_text(double fps);
