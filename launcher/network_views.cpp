/*
 * Connects the launcher screens to the running LAN lobby and online client by wrapping each in an
 * adapter that the screens use through its abstract view. An adapter holds just a reference and
 * passes calls on; it caches nothing, so a read asks the real object anew. Two library functions
 * identify ROM choices: lobby_games builds the records that the lobby adapter hands over in
 * set_installed_games, and installed_set_names builds a plain list of names in the form
 * online_view::set_installed_games takes.
 */
#include "launcher/network_views.h"

#include <algorithm>

#include "catalog/identify.h"
#include "net/online_identity.h"
#include "romset/catalogue.h"

namespace {

// Has no state besides the reference, so a request posted through one view reaches the same lobby
// that another view over it reads.
class real_lobby_view final : public lobby_view {
public:
    explicit real_lobby_view(multiplayer_lobby& lobby) : lobby_(lobby) {}

    void set_installed_games(const std::vector<rom_choice>& library) override
    {
        // The lobby takes lobby_game records rather than ROM choices, so each call identifies the
        // whole library again and looks it up in the catalogue.
        lobby_.set_installed_games(lobby_games(library));
    }
    bool found_machines() const override { return lobby_.found_machines(); }
    bool search_exhausted() const override { return lobby_.search_exhausted(); }
    bool other_version_heard() const override { return lobby_.other_version_heard(); }
    bool network_play_enabled() const override { return lobby_.network_play_enabled(); }
    void set_network_play(bool on) override { lobby_.set_network_play(on); }
    std::vector<lobby_peer> peers() const override { return lobby_.peers(); }
    // Asks the lobby for its count directly; the inherited version would build the whole peers()
    // vector just to measure it.
    std::size_t peer_count() const override { return lobby_.peer_count(); }
    std::optional<lobby_peer> invitation() const override { return lobby_.invitation(); }
    // Needed because the inherited version builds its list from invitation() and so can name one
    // host at most.
    std::vector<lobby_peer> invitations() const override { return lobby_.invitations(); }
    // The inviter has no default here, but a call through lobby_view may still omit it: default
    // arguments come from the static type, so the base's 0 is passed on.
    void answer_invitation(bool accept, std::uint64_t inviter) override { lobby_.answer_invitation(accept, inviter); }
    bool has_launch_game() const override { return lobby_.has_launch_game(); }
    std::optional<std::string> take_launch_game() override { return lobby_.take_launch_game(); }
    bool left_out() const override { return lobby_.left_out(); }
    std::optional<multiplayer_lobby::left_out_notice> take_left_out() override { return lobby_.take_left_out(); }
    bool is_host() const override { return lobby_.is_host(); }
    std::int32_t player_number() const override { return static_cast<std::int32_t>(lobby_.player_number()); }
    std::int32_t machine_count() const override { return static_cast<std::int32_t>(lobby_.machine_count()); }
    bool session_ended() const override { return lobby_.session_ended(); }
    void clear_session_ended() override { lobby_.clear_session_ended(); }
    void reset_session() override { lobby_.reset_session(); }
    void invite(std::uint64_t id) override { lobby_.invite(id); }
    void invite_all() override { lobby_.invite_all(); }
    std::uint8_t ready() const override { return lobby_.ready(); }
    void set_ready(std::uint8_t ready) override { lobby_.set_ready(ready); }
    std::size_t remote_peer_count() const override { return lobby_.remote_peer_count(); }
    std::string machine_name() const override { return lobby_.machine_name(); }
    // The pending item is peer logs: the answer comes from has_peer_logs, while peer_log_lines
    // reads the lines of one machine.
    bool has_pending_item() const override { return lobby_.has_peer_logs(); }
    std::vector<std::string> peer_log_lines(std::uint64_t id) const override { return lobby_.peer_log_lines(id); }
    void choose_game(const std::string& name, int count) override { lobby_.choose_game(name, count); }
    bool all_players_have_game(const std::string& name, int count) const override
    {
        return lobby_.all_players_have_game(name, count);
    }
    bool any_peer_has_game(const std::string& name) const override { return lobby_.any_peer_has_game(name); }
    std::uint16_t session_port_base() const override { return lobby_.session_port_base(); }
    int max_peer_rtt_ms() const override { return lobby_.max_peer_rtt_ms(); }

private:
    multiplayer_lobby& lobby_;
};

// A virtual of online_view without an override here would still compile and give the base's
// neutral answer, so a new member needs its forwarding line in this class too.
class real_online_view final : public online_view {
public:
    explicit real_online_view(online_link& online) : online_(online) {}

    online_state state() const override { return online_.state(); }
    bool has_saved_account() const override { return online_.has_saved_account(); }
    // The leading :: picks the free function. Without it the name would find this member, and the
    // call would recurse without end.
    bool online_configured() const override { return ::online_configured(); }
    // Screens note this number before they build a page and hand it to their change check, which
    // decides when to rebuild.
    std::uint64_t revision() const override { return online_.revision(); }
    std::string display_name() const override { return online_.display_name(); }
    std::string email() const override { return online_.email(); }
    std::string status_text() const override { return online_.status_text(); }
    std::string lobby_code() const override { return online_.lobby_code(); }
    std::string lobby_game() const override { return online_.lobby_game(); }
    std::string lobby_game_name() const override { return online_.lobby_game_name(); }
    std::int32_t lobby_places() const override { return online_.lobby_places(); }
    bool is_lobby_host() const override { return online_.is_lobby_host(); }
    bool lobby_starting() const override { return online_.lobby_starting(); }
    std::int32_t lobby_port_base() const override { return online_.lobby_port_base(); }
    std::vector<lobby_member> lobby_members() const override { return online_.lobby_members(); }
    std::vector<lobby_summary> lobby_list() const override { return online_.lobby_list(); }
    std::vector<friend_record> friends() const override { return online_.friends(); }
    std::optional<lobby_summary> take_lobby_invitation() override { return online_.take_lobby_invitation(); }

    void set_installed_games(std::vector<std::string> games) override { online_.set_installed_games(std::move(games)); }
    void set_friends_screen_open(bool open) override { online_.set_friends_screen_open(open); }
    // The strings arrive by value and are moved on, so a caller that moves its password in causes
    // no further copy at this step.
    void create_account(std::string name, std::string email, std::string password, bool stay) override
    {
        online_.create_account(std::move(name), std::move(email), std::move(password), stay);
    }
    void sign_in(std::string email, std::string password, bool stay) override
    {
        online_.sign_in(std::move(email), std::move(password), stay);
    }
    void sign_out() override { online_.sign_out(); }
    void forget_machine() override { online_.forget_machine(); }
    // The game, title and style are all plain strings, so arguments in the wrong order would
    // compile without complaint.
    void host_lobby(bool open, std::string game, std::string title, std::int32_t places, std::string style) override
    {
        online_.host_lobby(open, std::move(game), std::move(title), places, std::move(style));
    }
    void join_lobby(std::string id) override { online_.join_lobby(std::move(id)); }
    void leave_lobby() override { online_.leave_lobby(); }
    void refresh_lobby_list() override { online_.refresh_lobby_list(); }
    void start_lobby_game() override { online_.start_lobby_game(); }
    void refresh_friends_now() override { online_.refresh_friends_now(); }
    void ask_friend(std::string name) override { online_.ask_friend(std::move(name)); }
    void answer_friend_request(std::string uid, bool accept) override
    {
        online_.answer_friend_request(std::move(uid), accept);
    }

private:
    online_link& online_;
};

}  // namespace

// The concrete class stays local to this source file; destroying it through the returned pointer
// works because lobby_view has a virtual destructor.
std::unique_ptr<lobby_view> make_lobby_view(multiplayer_lobby& lobby) { return std::make_unique<real_lobby_view>(lobby); }
std::unique_ptr<online_view> make_online_view(online_link& online)
{
    return std::make_unique<real_online_view>(online);
}

// Keeps the library's order and its repeats: two choices identified as one set give two records.
// Choices that cannot be identified are dropped, so indexes into the result do not line up with
// the library.
std::vector<lobby_game> lobby_games(const std::vector<rom_choice>& library)
{
    std::vector<lobby_game> games;
    for (const rom_choice& choice : library) {
        const auto set = identify_rom_set(choice);
        if (!set) continue;
        // Starts as not working with layout 0. A set the catalogue does not list is still
        // announced, with these values.
        lobby_game game{set->set_name, false, 0};
        if (const game_catalogue_entry* entry = find_game(set->set_name)) {
            game.working = entry->playable();
            // The layout is narrowed to one byte, so a catalogue value above 255 would not survive
            // the cast.
            game.cabinet_layout = static_cast<std::uint8_t>(entry->layout);
        }
        games.push_back(std::move(game));
    }
    return games;
}

std::vector<std::string> installed_set_names(const std::vector<rom_choice>& library)
{
    std::vector<std::string> names;
    // The optional is not const here, so the name can be moved out of it instead of copied.
    for (const rom_choice& choice : library)
        if (auto set = identify_rom_set(choice)) names.push_back(std::move(set->set_name));
    // std::unique drops only neighbouring repeats, so the sort has to come first: b, a, b sorts to
    // a, b, b, and the erase then leaves a, b.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}
