/*
 * Builds the status lines and closing messages for linked cabinets as plain strings. The functions
 * keep no state: the caller passes in nodes, names and times and gets the finished text back.
 * Partner names are cleaned where a label is built from them, while partner_left_text takes its
 * labels ready-made.
 */
#include "app/link_status.h"

#include "net/network_text.h"

#include <algorithm>

std::string startup_status_text(int32_t node, int32_t cabinet_count)
{
    // The wording for players 1 and 2 fits a pair; a larger link names the node number instead.
    if (cabinet_count > 2)
        return "CABINET " + std::to_string(node) + "  |  STARTING UP";
    return node == 2 ? "PLAYER 2 CABINET  |  STARTING UP - INSERT COIN TO JOIN"
                     : "PLAYER 1 CABINET  |  STARTING UP - INSERT COIN TO PLAY";
}

// With three or more cabinets each names its own node, as its start-up text did.
std::string insert_coin_status_text(int32_t node, int32_t cabinet_count)
{
    if (cabinet_count > 2)
        return "CABINET " + std::to_string(node) + "  |  INSERT COIN TO PLAY";
    return node == 2 ? "PLAYER 2 CABINET  |  INSERT COIN TO JOIN" : "PLAYER 1 CABINET  |  INSERT COIN TO PLAY";
}

std::string cabinet_wait_status_text(int64_t seconds_waited)
{
    // Nothing limits the result, so the countdown is meant for waits of 0 to 20 seconds: 5 waited
    // shows 15s.
    return "WAITING FOR THE OTHER CABINET  |  " + std::to_string(20 - seconds_waited) + "s THEN STARTING ANYWAY";
}

std::string waiting_for_network_player_text(int32_t node)
{
    return "PLAYER " + std::to_string(node) + "  |  WAITING FOR NETWORK PLAYER...";
}

std::string network_player_status_text(int32_t node, bool connected, cabinet_layout layout, int turn)
{
    std::string text = "CABINET " + std::to_string(node);
    if (!connected)
        return text + "  |  WAITING FOR NETWORK PLAYER...";
    text += "  |  NETWORK CONNECTED";
    // On a shared screen both play at once, so turn is not looked at.
    if (layout == cabinet_layout::shared_screen)
        return text + "  |  BOTH PLAYERS ACTIVE";
    // A turn other than 1 or 2 gets the general wording rather than a player number that doesn't
    // exist.
    if (turn != 1 && turn != 2)
        return text + "  |  ALTERNATING TURNS";
    return text + "  |  PLAYER " + std::to_string(turn) + " TURN";
}

std::string netplay_status_text(const netplay_status_inputs& in)
{
    std::string text = "NETPLAY  |  PLAYER " + std::to_string(in.node);
    if (!in.has_focus)
        text += "  |  POINT AT THIS SCREEN TO PLAY IT";
    // A desync outranks a stall, and either replaces the buffer count. Frame 0 stands for no
    // desync.
    if (in.desync_frame != 0)
        text += "  |  DESYNC AT FRAME " + std::to_string(in.desync_frame) + " - RESTART THE SESSION";
    else if (in.stalled)
        text += "  |  WAITING FOR PEER";
    else
        text += "  |  " + std::to_string(in.frames_buffered) + " FRAMES BUFFERED";
    if (in.max_rtt_ms > 0)
        text += "  |  PING " + std::to_string(in.max_rtt_ms) + " ms";
    return text;
}

std::string netplay_partner_name(int32_t partner, const std::string& name)
{
    std::string text = "Player " + std::to_string(partner);
    if (!name.empty())
        text += " (" + clean_network_text(name) + ")";
    return text;
}

namespace {

// Differs from netplay_partner_name in the capitals of PLAYER, to match the status texts around
// it.
std::string shown_partner(int32_t partner, const std::string& name)
{
    std::string text = "PLAYER " + std::to_string(partner);
    if (!name.empty())
        text += " (" + clean_network_text(name) + ")";
    return text;
}

// Tenths written by hand: a locale's decimal comma has no say in what the screen reads.
std::string seconds_text(int32_t ms)
{
    // Adding 50 rounds to the nearest tenth: 1250 ms gives 13 and reads 1.3 s, 1249 gives 12 and
    // reads 1.2 s. Negative input reads 0.0 s.
    const int32_t tenths = (std::max(ms, 0) + 50) / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

} // namespace

std::string netplay_partner_wait_text(int32_t node, int32_t partner, const std::string& name, int64_t seconds_left,
                                      int64_t silent_s)
{
    std::string text = "NETPLAY  |  PLAYER " + std::to_string(node) + "  |  WAITING FOR " + shown_partner(partner, name) +
                       " TO START";
    // 0 is a real value and is shown; the default of -1 leaves the part out.
    if (silent_s >= 0)
        text += "  |  NOT HEARD FOR " + std::to_string(silent_s) + "s";
    return text + "  |  " + std::to_string(std::max<int64_t>(0, seconds_left)) + "s THEN BACK TO THE LOBBY";
}

std::string netplay_partner_gone_text(int32_t node, int32_t partner, const std::string& name)
{
    return "NETPLAY  |  PLAYER " + std::to_string(node) + "  |  " + shown_partner(partner, name) +
           " DID NOT START  |  BACK TO THE LOBBY";
}

std::string slow_wall_status_text(double fps)
{
    // Adding 0.5 before the cut rounds to the nearest whole number: 42.6 shows 43.
    return "TOO MANY CABINETS FOR THIS MACHINE  |  " + std::to_string(static_cast<int64_t>(fps + 0.5)) + " FPS";
}

// Joins an opening, the departures and this machine's own delays into one sentence. One silence of
// 3000 ms during play reads: Another cabinet left the game during play, so it was ended here:
// Player 2 was not heard for 3.0 s.
std::string partner_left_text(const std::vector<partner_departure>& departures, const own_part& own)
{
    std::string text =
        own.before_play ? "The game was ended here before play began" : "Another cabinet left the game during play";
    if (departures.empty())
        text += own.before_play ? ": the lobby no longer sees every machine of the game"
                                : ": the lobby no longer sees every machine of the game, so it was ended here";
    else
        text += own.before_play ? ": " : ", so it was ended here: ";
    for (std::size_t i = 0; i < departures.size(); ++i) {
        const partner_departure& each = departures[i];
        // Three entries are joined as A, B and C; two have just the "and".
        if (i > 0)
            text += i + 1 == departures.size() ? " and " : ", ";
        text += each.who;
        switch (each.seen) {
        case partner_departure::how::goodbye: text += " said goodbye"; break;
        case partner_departure::how::left_game: text += " left the game"; break;
        case partner_departure::how::ended_game: text += " ended the game"; break;
        case partner_departure::how::silence: text += " was not heard for " + seconds_text(each.silent_ms); break;
        }
    }
    // A partner gives up a machine it does not hear: this machine's own slowness is said as such.
    if (own.before_play && own.start_ms >= 0)
        text += ", after this machine took " + seconds_text(own.start_ms) + " to start it";
    // Told before and during play alike, unlike the start time above. -1 leaves it out, while 0
    // still reads 0.0 s.
    if (own.stood_still_ms >= 0)
        text += ", after this machine stood still for " + seconds_text(own.stood_still_ms);
    return text + ".";
}
