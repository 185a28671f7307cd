#pragma once
// What the launcher screens read of the LAN lobby and the online client, and the requests they post.
// Every member has a neutral answer (nothing found, state 0, empty copies, requests ignored), so a
// screen can be run against a partial fake; the adapters forward to the real objects.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/multiplayer_lobby.h"
#include "net/network_text.h"
#include "net/online_link.h"
#include "romset/rom_choice.h"

class lobby_view {
public:
    virtual ~lobby_view() = default;

    virtual void set_installed_games(const std::vector<rom_choice>&) {}
    virtual bool found_machines() const { return false; }
    virtual bool search_exhausted() const { return false; }
    // A VELK of another version (one this one cannot see) is on the network.
    virtual bool other_version_heard() const { return false; }
    virtual bool network_play_enabled() const { return false; }
    virtual void set_network_play(bool) {}
    virtual std::vector<lobby_peer> peers() const { return {}; }
    // What the status line counts; cheap enough for every frame.
    virtual std::size_t peer_count() const { return peers().size(); }
    virtual std::optional<lobby_peer> invitation() const { return std::nullopt; }
    // Every host that asks this machine, the one `invitation` names first.
    virtual std::vector<lobby_peer> invitations() const
    {
        std::vector<lobby_peer> asking;
        if (auto first = invitation()) asking.push_back(std::move(*first));
        return asking;
    }
    // With an inviter's id, the answer is for that machine's invitation alone.
    virtual void answer_invitation(bool, std::uint64_t = 0) {}
    virtual bool has_launch_game() const { return false; }
    virtual std::optional<std::string> take_launch_game() { return std::nullopt; }
    // On a guest: the host's game has no place for this machine (told once).
    virtual bool left_out() const { return false; }
    virtual std::optional<multiplayer_lobby::left_out_notice> take_left_out() { return std::nullopt; }
    virtual bool is_host() const { return false; }
    virtual std::int32_t player_number() const { return 0; }
    virtual std::int32_t machine_count() const { return 0; }
    virtual bool session_ended() const { return false; }
    virtual void clear_session_ended() {}
    virtual void reset_session() {}
    virtual void invite(std::uint64_t) {}
    virtual void invite_all() {}
    virtual std::uint8_t ready() const { return 0; }
    virtual void set_ready(std::uint8_t) {}
    virtual bool remote_peers_contacted() const { return false; }
    virtual std::size_t remote_peer_count() const { return 0; }
    virtual std::string machine_name() const { return {}; }
    virtual bool has_pending_item() const { return false; }
    virtual std::vector<std::string> peer_log_lines(std::uint64_t) const { return {}; }
    virtual void choose_game(const std::string&, int) {}
    virtual bool all_players_have_game(const std::string&, int) const { return false; }
    virtual bool any_peer_has_game(const std::string&) const { return false; }
    virtual std::uint16_t session_port_base() const { return 0; }
    virtual int max_peer_rtt_ms() const { return 0; }
};

class online_view {
public:
    virtual ~online_view() = default;

    virtual online_state state() const { return 0; }
    // HTTP support is present and an online project and key are set.
    virtual bool online_configured() const { return false; }
    bool signed_in() const { return state() == 4 || state() == 5; }
    virtual bool has_saved_account() const { return false; }
    virtual std::uint64_t revision() const { return 0; }
    virtual std::string display_name() const { return {}; }
    virtual std::string email() const { return {}; }
    virtual std::string status_text() const { return {}; }
    virtual std::string lobby_code() const { return {}; }
    virtual std::string lobby_game() const { return {}; }
    virtual std::string lobby_game_name() const { return {}; }
    virtual std::int32_t lobby_places() const { return 0; }
    virtual bool is_lobby_host() const { return false; }
    virtual bool lobby_starting() const { return false; }
    virtual std::int32_t lobby_port_base() const { return 0; }
    virtual std::vector<lobby_member> lobby_members() const { return {}; }
    virtual std::vector<lobby_summary> lobby_list() const { return {}; }
    virtual std::vector<friend_record> friends() const { return {}; }
    virtual std::optional<lobby_summary> take_lobby_invitation() { return std::nullopt; }

    virtual void set_installed_games(std::vector<std::string>) {}
    virtual void set_friends_screen_open(bool) {}
    virtual void create_account(std::string, std::string, std::string, bool) {}
    virtual void sign_in(std::string, std::string, bool) {}
    virtual void sign_out() {}
    virtual void forget_machine() {}
    virtual void host_lobby(bool, std::string, std::string, std::int32_t, std::string) {}
    virtual void join_lobby(std::string) {}
    virtual void leave_lobby() {}
    virtual void refresh_lobby_list() {}
    virtual void start_lobby_game() {}
    virtual void refresh_friends_now() {}
    virtual void ask_friend(std::string) {}
    virtual void answer_friend_request(std::string, bool) {}
};

// Views over the real objects, which must outlive them.
std::unique_ptr<lobby_view> make_lobby_view(multiplayer_lobby& lobby);
std::unique_ptr<online_view> make_online_view(online_link& online);

// The identified entries of a library with the catalogue's facts, as the LAN lobby announces them.
std::vector<lobby_game> lobby_games(const std::vector<rom_choice>& library);
// The set names of a library, identified, sorted by bytes and without repeats.
std::vector<std::string> installed_set_names(const std::vector<rom_choice>& library);
