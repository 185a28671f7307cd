/*
 * Decides when and how a game is launched, alone, linked with other machines or as a wall, and
 * builds the pages and texts around that decision. Choices and lobby events end in a
 * launch_request that the caller carries out; an empty optional or a default request means that
 * there is nothing to launch. Two sources are combined: the online view knows the members of an
 * internet lobby, the lobby view holds the direct links between machines, and
 * check_online_lobby_start leads from the first to the second over repeated calls. The small
 * "changed" functions tell an open page that what it was drawn from is out of date.
 */
#include "launcher/lobby_checks.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "catalog/identify.h"
#include "config/paths.h"
#include "launcher/launcher_browser.h"
#include "launcher/library_tiles.h"
#include "launcher/online_play_screen.h"
#include "launcher/wall_capacity.h"
#include "romset/catalogue.h"

namespace {

// An unrecognised archive gives nullopt, which never equals a set name, so callers can compare the
// result directly with the game they look for.
std::optional<std::string> set_name_of(const rom_choice& choice)
{
    auto set = identify_rom_set(choice);
    if (!set) return std::nullopt;
    return std::move(set->set_name);
}

launch_request local_play(const rom_choice& choice, bool two_player)
{
    launch_request request;
    request.kind = launch_request::play;
    request.rom_path = choice.path;
    request.two_player = two_player ? 1 : 0;
    return request;
}

// The order is kept, because show_lan_invitation uses a row's index to find the inviter's id.
std::vector<std::uint64_t> inviter_ids(const std::vector<lobby_peer>& inviters)
{
    std::vector<std::uint64_t> ids;
    for (const lobby_peer& each : inviters) ids.push_back(each.id);
    return ids;
}

// A guest takes the link invitation only from a machine of its own online lobby; any other stays
// pending for the loop to offer once this cabinet has left the lobby.
void accept_lobby_member_invitation(const online_view& online, lobby_view& lobby)
{
    for (const lobby_peer& inviter : lobby.invitations()) {
        // An inviter without an address is passed over; its empty text would otherwise match any
        // member whose own address is still empty.
        if (inviter.address_text.empty()) continue;
        for (const lobby_member& member : online.lobby_members())
            if (inviter.address_text == member.lan_ip || inviter.address_text == member.public_ip) {
                // Only the first match is accepted and the search ends there, since this cabinet
                // can join one session at a time.
                lobby.answer_invitation(true, inviter.id);
                return;
            }
    }
}

// The steady clock does not jump when the system time is set, so a wait measured with it cannot
// end early or drag on. Only differences between two values have a meaning.
std::int64_t steady_now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The words bring their own leading space: 1 gives "1 machine", while 0 and 2 take the plural.
std::string count_text(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + (n == 1 ? one : many);
}

}  // namespace

// Alternating play is tested first, so it decides even for a game that is also a twin cabinet.
const char* online_play_style(const game_catalogue_entry& game)
{
    if (game.layout == cabinet_layout::alternating) return "alternating";
    if (game.is_twin_cabinet()) return "native_link";
    return "simultaneous";
}

// The machine count is kept within 2 to 8, so a lobby that reports one machine still gives a
// linked game for two. The node is taken as given; callers pass 1 for the host and 2 to 8 for a
// guest.
launch_request linked_play(const rom_choice& choice, std::int32_t node, std::int32_t machines)
{
    launch_request request;
    request.kind = launch_request::play;
    request.rom_path = choice.path;
    request.linked = 1;
    request.cabinet_node = node;
    request.two_player = 1;
    request.machine_count = std::clamp(machines, 2, 8);
    return request;
}

launch_request exit_request()
{
    launch_request request;
    request.kind = launch_request::exit;
    return request;
}

// Builds the line from left to right: state, name, friend requests, machines. A signed-in player
// with two requests and company could read "ONLINE  NAME  -  2 friend requests  -  3 machines here
// and online". In state 6 the client's own status text takes the place of the first word. Text
// from the network goes through clean_network_text before it is shown.
lobby_status lobby_status_text(const online_view* online, std::int32_t machines, const lobby_view* lobby)
{
    lobby_status status;
    const bool trouble = online && online->state() == 6;
    if (!online) {
        status.line = "OFFLINE";
    } else if (online->signed_in()) {
        status.line = trouble ? clean_network_text(online->status_text()) : "ONLINE";
        const std::string name = online->display_name();
        if (!name.empty()) status.line += "  " + clean_network_text(name);
        const auto friends = online->friends();
        const auto asking =
            static_cast<std::size_t>(std::count_if(friends.begin(), friends.end(), [](const friend_record& f) {
                return f.asked_me;
            }));
        if (asking > 0) status.line += "  -  " + count_text(asking, " friend request", " friend requests");
    } else {
        status.line = trouble ? clean_network_text(online->status_text()) : "OFFLINE";
    }
    const std::size_t members = online ? online->lobby_members().size() : 0;
    const std::size_t local = machines > 0 ? static_cast<std::size_t>(machines) : 0;
    // Online members and local machines are added up: two members and one local machine give "3
    // machines here and online". The sum is not freed of duplicates. With both at zero the part is
    // left out.
    if (members + local > 0) {
        status.line += "  -  " + count_text(members + local, " machine", " machines");
        status.line += members == 0 ? " on this network" : local > 0 ? " here and online" : " online";
    }
    // Trouble wins over everything else and takes the highlight away. Signed out or without an
    // online client, machines found on the network are enough to switch it on.
    if (trouble) status.highlight = 0;
    else if (online && online->signed_in()) status.highlight = 1;
    else status.highlight = lobby && lobby->found_machines() ? 1 : 0;
    return status;
}

void lobby_status_line(const online_view* online, std::int32_t machines, launcher_menu& menu, const lobby_view* lobby)
{
    const lobby_status status = lobby_status_text(online, machines, lobby);
    menu.set_status_line(status.line, status.highlight);
}

// Looks only at whether there are machines at all, so a second or third one appearing does not
// redraw the page.
bool network_play_screen_changed(const lobby_view* lobby, bool found_when_built)
{
    return lobby && lobby->found_machines() != found_when_built;
}

// The lists are compared in order, so an inviter leaving, arriving or changing places makes the
// page be drawn again. This keeps its rows in step with the invitations.
bool invitations_changed(const lobby_view& lobby, const std::vector<std::uint64_t>& shown)
{
    return inviter_ids(lobby.invitations()) != shown;
}

// Expects at least one inviter. Three are joined as "A (address), B (address) and C (address)":
// the last gets " and ", those between a comma. The wording then switches from one machine asking
// to several.
std::string invitation_note(const std::vector<lobby_peer>& inviters)
{
    std::string who;
    for (std::size_t i = 0; i < inviters.size(); ++i) {
        if (i != 0) who += i + 1 == inviters.size() ? " and " : ", ";
        who += clean_network_text(preferred_label(inviters[i])) + " (" + clean_network_text(inviters[i].address_text) +
               ")";
    }
    if (inviters.size() < 2)
        return who + " wants to start a multiplayer game. Allowing it puts this machine in their game; they choose "
                     "what everyone plays.";
    return who + " want to start a multiplayer game. Allowing one puts this machine in that one's game; they choose "
                 "what everyone plays.";
}

std::string allow_detail(const lobby_peer& inviter)
{
    return "Join " + clean_network_text(preferred_label(inviter)) + "'s game";
}

// Only looks and takes nothing, so the game or notice is still there for take_lobby_launch_request
// once the page has closed.
bool launch_or_invitation_arrived(const lobby_view* lobby)
{
    return lobby && (lobby->has_launch_game() || lobby->invitation().has_value() || lobby->left_out());
}

// This machine counts even while the member list is still empty, so a waiting page never says "0
// of 2".
std::size_t counted_members(const online_view& online) { return std::max<std::size_t>(1, online.lobby_members().size()); }

// Any change of the count ends the wait, somebody leaving included, so that the page can be drawn
// again with the right number.
bool online_lobby_wait_over(std::size_t members_when_drawn, const online_view& online, const lobby_view* lobby)
{
    return counted_members(online) != members_when_drawn || online.lobby_starting() ||
           (lobby && lobby->has_launch_game());
}

bool online_play_screen_changed(const online_view& online, std::uint64_t revision)
{
    return online.revision() != revision;
}

// A game handed over by the link lobby is asked for separately, because the revision compared here
// is that of the online view alone.
bool online_lobby_screen_changed(const online_view& online, const lobby_view* lobby, std::uint64_t revision)
{
    return online.revision() != revision || (lobby && lobby->has_launch_game());
}

bool no_longer_player_one(const lobby_view& lobby) { return lobby.player_number() != 1; }

// Takes down the lobby's state as one comparable value. The page keeps the digest it was drawn
// from, and lobby_peer_digest_changed builds a new one to compare; a state that a page shows but
// the digest lacks would not cause a redraw.
lobby_peer_digest make_lobby_peer_digest(const lobby_view& lobby)
{
    lobby_peer_digest digest;
    digest.search_exhausted = lobby.search_exhausted();
    digest.other_version = lobby.other_version_heard();
    digest.game_received = lobby.has_launch_game() || lobby.left_out();
    digest.machine_count = lobby.machine_count();
    digest.player_number = lobby.player_number();
    digest.hosting = lobby.is_host();
    for (const lobby_peer& peer : lobby.peers()) {
        digest.peers += preferred_label(peer);
        // Each number becomes one character. A peer labelled CAB with player number 2, invite 1,
        // ready 0, logs and no question asked adds "CAB210L-". Values above 9 give characters
        // other than digits, which does no harm, as the text is only compared and never shown.
        digest.peers += static_cast<char>('0' + static_cast<std::uint8_t>(peer.player_number));
        digest.peers += static_cast<char>('0' + peer.invite);
        digest.peers += static_cast<char>('0' + peer.ready);
        digest.peers += peer.has_logs ? 'L' : '-';
        digest.peers += peer.asked ? 'A' : '-';
    }
    digest.inviters = inviter_ids(lobby.invitations());
    return digest;
}

bool lobby_peer_digest_changed(const lobby_view& lobby, const lobby_peer_digest& when_drawn)
{
    return make_lobby_peer_digest(lobby) != when_drawn;
}

// Explains why this machine is back in the lobby. The notice has to be taken from the lobby
// beforehand, as take_lobby_launch_request does, or it would come up again.
void show_left_out(launcher_menu& menu, const multiplayer_lobby::left_out_notice& notice)
{
    using why = multiplayer_lobby::left_out_notice::reason;
    // A game in the catalogue is shown by its title. One that is not found keeps the name from the
    // notice, which came over the network and is cleaned first.
    const game_catalogue_entry* game = find_game(notice.game);
    const std::string title = game ? std::string(game->title) : clean_network_text(notice.game);
    // By its name; without one, as "the host".
    const std::string named = clean_network_text(notice.host);
    const std::string host = named.empty() ? std::string("The host") : named;
    const std::string again = (named.empty() ? std::string("the host") : named) + " can ask it again.";
    // The kept time is in milliseconds and is cut to whole seconds, so the text follows the
    // constant when that is changed.
    const std::string keep = std::to_string(lobby_session_keep_ms / 1000);
    std::string heading, text;
    switch (notice.why) {
    case why::no_place:
        heading = "No place in this game";
        text = "The host started " + title + " for " + std::to_string(notice.count) +
               " machines, and this machine has no place in it. It is back in the lobby: the host can ask it again "
               "for the next game.";
        break;
    case why::host_withdrew:
        heading = "The host withdrew";
        // An empty game name means that no game had been started yet, so only the invitation was
        // withdrawn. With a name, the text has to say that the game will not start here. The case
        // below makes the same distinction.
        text = notice.game.empty()
                   ? host + " withdrew its invitation, so this machine has left its session. It is back in the lobby."
                   : host + " ended " + title + " before this machine started it, so it was not started here. This "
                            "machine is back in the lobby.";
        break;
    case why::host_gave_up:
        heading = "The host stopped waiting";
        text = notice.game.empty()
                   ? host + " stopped waiting for this machine: it went unheard for more than " + keep +
                         " seconds, and its place was given up. It is back in the lobby: " + again
                   : host + " gave up waiting for this machine to start " + title + ": it went unheard for more than " +
                         keep + " seconds, so the game was ended there and is not started here. This machine is back "
                                "in the lobby: " + again;
        break;
    case why::host_gone:
        heading = "The host is gone";
        text = host + " has not been heard for more than " + keep +
               " seconds, so this machine has left its session. It is back in the lobby.";
        break;
    case why::place_taken_back:
        heading = "No place in this session";
        text = host + " no longer has a place for this machine. It is back in the lobby: " + again;
        break;
    }
    // Logged before the page opens, since that page blocks until it is answered. The texts go in
    // as arguments and not as the format, so a percent sign in a host's name stays plain text.
    log_line("%s: %s", heading.c_str(), text.c_str());
    menu.show_message(heading, text, "Back to the Lobby");
}

// Taking the game removes it from the lobby, so it is launched or reported once. The left-out
// notice is looked at only when there is no game. Without a lobby, a game or an installed ROM the
// result is a default request.
launch_request take_lobby_launch_request(lobby_view* lobby, const std::vector<rom_choice>& library, launcher_menu& menu)
{
    if (!lobby) return {};
    const auto game = lobby->take_launch_game();
    if (!game) {
        if (const auto left_out = lobby->take_left_out()) show_left_out(menu, *left_out);
        return {};
    }
    const std::int32_t player = lobby->player_number();
    // The first archive in the library that is the same set is launched, whatever its file name.
    // The player number is clamped from 2 up because node 1 belongs to the host: a guest still
    // numbered 0 or 1 starts as node 2.
    for (const rom_choice& choice : library)
        if (set_name_of(choice) == *game)
            return linked_play(choice, std::clamp(player, 2, 8), lobby->machine_count());
    menu.show_message("Multiplayer game unavailable",
                      "Player 1 selected " + clean_network_text(*game) +
                          ", but that ROM is not installed in this VELK library.",
                      "Back");
    return {};
}

// The returned callable holds references, so steps, counter and shown must outlive it. Each call
// moves on by one step: with three steps the progress is 1/3, 2/3 and 1, and the fourth call
// returns false to end the card.
std::function<bool(float&)> cabinet_card_step(const std::vector<std::string>& steps, int& counter, float& shown)
{
    return [&steps, &counter, &shown](float& progress) {
        const int n = static_cast<int>(steps.size());
        if (counter >= n) {
            progress = 1.0f;
            return false;
        }
        progress = shown = static_cast<float>(counter + 1) / static_cast<float>(n);
        ++counter;
        return true;
    };
}

// The progress counts the card's own calls and does not measure any loading; the game starts only
// after the card has closed and the request has been returned. An unrecognised game is described
// as a single-screen cabinet.
void show_cabinet_card(launcher_menu& menu, const rom_choice& choice)
{
    std::string text = "Cabinet: ";
    const game_catalogue_entry* game = nullptr;
    if (const auto set = set_name_of(choice)) game = find_game(*set);
    text += game ? cabinet_layout_name(game_play_style(*game)) : "Single-screen cabinet";
    static const std::vector<std::string> steps = {"Reading the cabinet", "Loading the game", "Starting"};
    int counter = 0;
    float shown = 0.0f;
    menu.show_card(library_title(choice), text, cabinet_card_step(steps, counter, shown));
}

// A context with its own clock lets the timeout be run through without waiting for it.
std::int64_t start_check_now(const lobby_start_context& context) { return context.now ? context.now() : steady_now(); }

// One step of the way from an online lobby to a linked game, to be called again and again while
// the lobby exists. waiting_since in the context is the only thing kept between calls. Most steps
// return a default request, meaning "not yet"; a play request comes once the machines are linked,
// or when a game has been handed over by the link lobby.
launch_request check_online_lobby_start(lobby_start_context& context)
{
    online_view* online = context.online;
    lobby_view* lobby = context.lobby;
    if (!online || !lobby) return {};
    // Comes before the online checks, because this is how a guest receives the game that the host
    // chose. It works even if the online lobby has closed in the meantime.
    if (lobby->has_launch_game()) return take_lobby_launch_request(lobby, context.library, context.menu);
    if (online->lobby_code().empty()) return {};
    const std::string game = online->lobby_game();
    if (game.empty()) return {};

    const std::int32_t places = online->lobby_places();
    const bool host = online->is_lobby_host();
    bool starting = online->lobby_starting();
    // A lobby for two starts by itself when the second member is in; a larger one waits to be
    // started elsewhere. The local flag is not read again, so this call still ends below as not
    // starting and the next one carries on.
    if (host && !starting && places <= 2 && online->lobby_members().size() >= 2) online->start_lobby_game();
    if (!starting) {
        // Zero means that no wait is running. Clearing it here gives every new start the full time
        // limit instead of the rest of an earlier one.
        context.waiting_since = 0;
        if (!host) accept_lobby_member_invitation(*online, *lobby);
        return {};
    }

    const std::int64_t now = start_check_now(context);
    if (context.waiting_since == 0) context.waiting_since = now;
    if (host) {
        // Invites only while this machine is not yet a host in the link lobby, so that calls after
        // that do not send the invitations again.
        if (!lobby->is_host()) lobby->invite_all();
    } else {
        accept_lobby_member_invitation(*online, *lobby);
        // A guest that is linked or sees other machines waits for the host's game without a time
        // limit here. The timeout below therefore concerns only a guest that has found nobody.
        if (lobby->machine_count() > 1 || lobby->found_machines()) return {};
    }

    if (lobby->machine_count() > 1) {
        if (!host) return {};
        // Choosing the game passes it on to the linked machines and must come before this cabinet
        // launches. Fewer than two places count as two. With four places and three machines linked
        // the launch is for three; with two places and three linked it is for two.
        lobby->choose_game(game, std::max(2, places));
        for (const rom_choice& choice : context.library)
            if (set_name_of(choice) == game) {
                // The lobby keeps the places of the count chosen; more may have accepted.
                launch_request request = linked_play(choice, 1, std::min(lobby->machine_count(), std::max(2, places)));
                show_cabinet_card(context.menu, choice);
                return request;
            }
        context.menu.show_message("Multiplayer game unavailable",
                                  "This lobby is for " + clean_network_text(online->lobby_game_name()) +
                                      ", which is not installed on this machine any more.",
                                  "Back");
        // Without leaving, the lobby would still be starting at the next check and the same
        // message would come up again.
        online->leave_lobby();
        return {};
    }

    // The limit itself still counts as waiting; only a longer time ends the attempt.
    if (now - context.waiting_since <= online_link_timeout_ns) return {};
    // Cleared before the message, so a later lobby begins its wait afresh.
    context.waiting_since = 0;
    std::string text =
        "Both machines are in the lobby, but they could not open a direct link to each other, so the game has not "
        "started.\n\n";
    // The advice about Network Play appears only when the link lobby does know other machines.
    if (lobby->remote_peer_count() != 0)
        text += "If they are on the same network, switch Network Play on from the system menu - two cabinets in one "
                "house should find each other directly instead of going out to the internet and back.\n\n";
    text += "Otherwise this is usually a router that will not let two machines punch through to each other. The "
            "lobby has been left; you can try again.";
    context.menu.show_message("Could not reach the other machine", text, "Back");
    online->leave_lobby();
    // The link side is reset along with leaving the online lobby, so that a half-built session
    // does not carry over into the next attempt.
    lobby->reset_session();
    return {};
}

namespace {

// Modes 1 and 2 are also in use, without names: they are the cabinet layouts of the "Local Two
// Player" row. Any new mode must avoid them.
constexpr std::int32_t mode_unavailable = -1;
constexpr std::int32_t mode_single = 0;
constexpr std::int32_t mode_head_to_head_here = 5;
constexpr std::int32_t mode_head_to_head_online = 6;
// Head to head while this copy has no online client: picking it says why, as the account key does.
constexpr std::int32_t mode_online_off = 7;

// Joins a waiting lobby for this game or opens one, then stays on the waiting page until the game
// starts or the player gives up. The context must have an online view. A game without a catalogue
// entry cannot be offered, and nullopt sends the player back.
std::optional<launch_request> online_head_to_head(lobby_start_context& context, const rom_choice& choice)
{
    online_view& online = *context.online;
    const auto set = set_name_of(choice);
    const game_catalogue_entry* game = set ? find_game(*set) : nullptr;
    if (!game) return std::nullopt;
    const std::string title = library_title(choice);

    online.refresh_lobby_list();
    const auto lobbies = online.lobby_list();
    const auto joinable = std::find_if(lobbies.begin(), lobbies.end(), [&](const lobby_summary& l) {
        // Needs the same set and a free place. A lobby that gives fewer than two places is read as
        // one for two, so with one member it can still be joined.
        return l.game == *set && l.members < std::max(l.places, 2);
    });
    if (joinable != lobbies.end()) online.join_lobby(joinable->id);
    else online.host_lobby(true, *set, title, 2, online_play_style(*game));
    // Stays set for as long as the wait lasts. Every way out of the loop sets it back, and a new
    // one has to do the same.
    online.set_friends_screen_open(true);

    for (;;) {
        const std::size_t members = counted_members(online);
        const std::string here = std::to_string(members) + " of 2 machines here";
        const std::vector<launcher_menu_item> rows = {{"Keep Waiting", here, 0, 0, false, ""}};
        const std::int32_t result =
            context.menu.choose("Waiting for another player",
                                title + "  -  " + here + ".\nIt starts by itself the moment somebody joins.", rows,
                                "Stop Waiting", 0,
                                [&] { return online_lobby_wait_over(members, online, context.lobby); });
        // "Keep Waiting" and a page ended by a change both run the start check. If that gives no
        // game yet, the loop draws the page again with the present count.
        if (result == -2 || result == 0) {
            launch_request request = check_online_lobby_start(context);
            if (request.kind == launch_request::play) {
                online.set_friends_screen_open(false);
                return request;
            }
            continue;
        }
        // Any other answer ends the wait. The lobby is left first, even when the program is to
        // close, so that nobody joins a machine that is no longer waiting.
        online.leave_lobby();
        online.set_friends_screen_open(false);
        if (result == -7) return exit_request();
        return std::nullopt;
    }
}

}  // namespace

// Rows and modes are filled together, so the index of the row picked gives its mode. found is kept
// with them as the state the page was built from, for network_play_screen_changed to compare
// against.
launch_mode_menu build_launch_mode_menu(const lobby_view* lobby, const online_view* online, const rom_choice& choice)
{
    launch_mode_menu menu;
    const struct game_play_info facts = game_play_info(choice);
    const auto set = set_name_of(choice);
    menu.found = lobby && lobby->found_machines();
    // Tested in this order so that neither a missing lobby nor an unrecognised set is
    // dereferenced.
    const bool peer_has_it = menu.found && set && lobby->any_peer_has_game(*set);
    auto row = [&](std::int32_t mode, const char* label, const char* detail, const char* tag) {
        menu.rows.emplace_back(label, detail, 0, mode, mode == mode_unavailable, tag);
        menu.modes.push_back(mode);
    };
    row(mode_single, "Single Player", "One player, this cabinet", "");
    if (facts.cabinet_layout == 1) row(1, "Local Two Player", "Take turns on this cabinet", "");
    else if (facts.cabinet_layout == 2) row(2, "Local Two Player", "Play together on this cabinet", "");
    else row(mode_unavailable, "Local Two Player", "This game is one player only", "ONE PLAYER");
    // The order of the cases matters. The game's own limit comes first, then a cabinet nearby that
    // has the game, which needs no account, and then the online way. The missing client is tested
    // before the last case, so "Sign in" is shown only where there is something to sign in to.
    if (!facts.local_two_player)
        row(mode_unavailable, "Head to Head", "This game cannot be played across two machines", "NOT THIS GAME");
    else if (peer_has_it)
        row(mode_head_to_head_here, "Head to Head", "The other cabinet here is ready", "READY");
    else if (online && online->signed_in())
        row(mode_head_to_head_online, "Head to Head", "Waits here until somebody joins you", "");
    else if (!online)
        row(mode_online_off, "Head to Head", online_play_off_detail, online_play_off_tag);
    else
        row(mode_unavailable, "Head to Head", "Sign in from the corner to play online", "SIGN IN FIRST");
    return menu;
}

// Shows the page until an answer leads somewhere. The menu is built afresh in each round, so a
// cabinet that has appeared or a sign-in shows in the rows at once.
std::optional<launch_request> show_launch_mode_choice(lobby_start_context& context, const rom_choice& choice)
{
    std::int32_t preselected = 0;
    for (;;) {
        const launch_mode_menu built = build_launch_mode_menu(context.lobby, context.online, choice);
        const bool found = built.found;
        const auto& rows = built.rows;
        const auto& modes = built.modes;
        const std::int32_t result =
            context.menu.choose(library_title(choice), "Choose how this game should launch.", rows, "Back to Games",
                                std::exchange(preselected, 0),
                                [&] { return network_play_screen_changed(context.lobby, found); });
        if (result == -7) return exit_request();
        if (result == -2 || result == -3) continue;
        if (result < 0 || static_cast<std::size_t>(result) >= modes.size()) return std::nullopt;
        const std::int32_t mode = modes[static_cast<std::size_t>(result)];
        // A row that cannot be used changes nothing if it is answered all the same; the page just
        // comes up again.
        if (mode == mode_unavailable) continue;
        if (mode == mode_online_off) {
            // Back on the tile the page was opened from, as after the account key.
            show_online_play_off(context.menu);
            preselected = result;
            continue;
        }
        if (mode == mode_head_to_head_online) return online_head_to_head(context, choice);
        if (mode == mode_head_to_head_here) {
            // The lobby is not null here: this mode is offered only when it has found a peer with
            // the game. The game is handed over before the card, so the other cabinet can start
            // meanwhile.
            if (const auto again = set_name_of(choice)) context.lobby->choose_game(*again, 2);
            show_cabinet_card(context.menu, choice);
            return linked_play(choice, 1, 2);
        }
        show_cabinet_card(context.menu, choice);
        // Layouts 1 and 2 both launch as two-player; whether the players take turns is not part of
        // the request.
        return local_play(choice, mode != mode_single);
    }
}

// All counts from 2 to 8 are listed, and those above the capacity are disabled instead of left
// out. That keeps a row's index at its count less two, on which show_arcade_wall_choice relies.
std::vector<launcher_menu_item> wall_count_items(int capacity)
{
    std::vector<launcher_menu_item> rows;
    for (int n = 2; n <= 8; ++n) {
        const bool fits = n <= capacity;
        rows.emplace_back(std::to_string(n) + " Games", "Independent cabinets across this display", 0, n, !fits,
                          fits ? "READY" : "ABOVE THIS MACHINE'S CAPACITY");
    }
    return rows;
}

// Asks for the number of columns and then for a game for each. nullopt means that the player went
// back; a request is returned for a finished wall or for closing the program.
std::optional<launch_request> show_arcade_wall_choice(launcher_menu& menu, const std::vector<rom_choice>& library,
                                                     const library_browser& browser, int display_width,
                                                     unsigned hardware_threads)
{
    if (library.size() < 2) {
        menu.show_message("Arcade Wall", "At least two installed games are needed to build a wall.", "Back");
        return std::nullopt;
    }
    const int capacity = wall_column_limit(display_width, hardware_threads);
    const std::vector<launcher_menu_item> rows = wall_count_items(capacity);
    std::int32_t result;
    do {
        result = menu.choose("Arcade Wall",
                             "Choose how many independent games to run side by side. This machine can drive " +
                                 std::to_string(capacity) + " at once.",
                             rows, "Back", 0);
    } while (result == -3);
    if (result == -7) return exit_request();
    if (result < 0) return std::nullopt;
    // Undoes the offset of wall_count_items: the first row, index 0, stands for two games.
    const std::size_t count = static_cast<std::size_t>(result) + 2;

    std::vector<std::string> columns;
    // The title counts from what has been picked so far, so it follows both forward and back. The
    // same game may be picked for several columns. An index outside the library adds nothing, and
    // the same column is asked for again.
    while (columns.size() < count) {
        bool closed = false;
        const auto pick = browser.pick(menu, library,
                                       "Arcade Wall - Column " + std::to_string(columns.size() + 1) + " of " +
                                           std::to_string(count),
                                       closed);
        if (closed) return exit_request();
        if (pick && *pick >= 0 && static_cast<std::size_t>(*pick) < library.size()) {
            columns.push_back(library[static_cast<std::size_t>(*pick)].path);
        } else if (!pick) {
            // Going back takes away the latest column and asks for it again; from the first column
            // it leaves the wall altogether.
            if (columns.empty()) return std::nullopt;
            columns.pop_back();
        }
    }
    launch_request request;
    request.kind = launch_request::play;
    // The first column is also the request's main ROM and has to be read before the move on the
    // next line empties the list.
    request.rom_path = columns.front();
    request.wall_roms = std::move(columns);
    return request;
}

// The rows follow the inviters' order, with "Deny" after the last, so its index equals their
// number. "Ask me later" or a change of the invitations answers nobody, and they stay pending.
// allowed is only ever set to true, so the caller has to clear it beforehand.
std::optional<launch_request> show_lan_invitation(launcher_menu& menu, lobby_view& lobby,
                                                  const std::vector<lobby_peer>& inviters, bool& allowed)
{
    std::vector<launcher_menu_item> rows;
    for (const lobby_peer& inviter : inviters) rows.emplace_back("Allow", allow_detail(inviter), 0, 0, false, "");
    rows.emplace_back("Deny", "Stay on this machine", 0, 0, false, "");
    const std::vector<std::uint64_t> shown = inviter_ids(inviters);
    const launcher_menu::consent_page asking(menu);
    const std::int32_t result = menu.choose("Multiplayer - Invitation", invitation_note(inviters), rows,
                                            "Ask me later", 0,
                                            [&lobby, &shown] { return invitations_changed(lobby, shown); });
    if (result == -7) return exit_request();
    if (result >= 0 && static_cast<std::size_t>(result) < inviters.size()) {
        // The id comes from the list the page was drawn from. The lobby's own list may have
        // changed since, and the same index could mean another machine there.
        lobby.answer_invitation(true, shown[static_cast<std::size_t>(result)]);
        allowed = true;
    } else if (static_cast<std::size_t>(result) == inviters.size()) {
        // Denying turns down every inviter shown, but not one that arrived after the page was
        // drawn. A negative result becomes a very large number in the comparison above and so
        // never counts as a denial.
        for (const std::uint64_t id : shown) lobby.answer_invitation(false, id);
    }
    return std::nullopt;
}

// Names the host and, if known, the game; a missing host becomes "Somebody" and a missing title
// falls back to the set name. No start is returned after joining: the game comes later through
// check_online_lobby_start.
std::optional<launch_request> show_lobby_notice(launcher_menu& menu, online_view& online, const lobby_summary& notice)
{
    const std::string host = notice.host.empty() ? "Somebody" : clean_network_text(notice.host);
    const std::string game = clean_network_text(notice.game_title.empty() ? notice.game : notice.game_title);
    std::string note = host + " has just opened a lobby";
    if (!game.empty()) note += " to play " + game;
    note += ". Joining puts this cabinet in it, and you can leave again whenever you like.";
    const std::vector<launcher_menu_item> rows = {
        {"Join " + host, notice.open ? "Open to anyone" : "They named you", 0, 0, false, ""},
        {"Not now", "Stay where you are", 0, 0, false, ""},
    };
    // Lives until the function returns, and so covers the whole time the question is on the
    // screen.
    const launcher_menu::consent_page asking(menu);
    const std::int32_t result = menu.choose("A lobby has just opened", note, rows, "Not now", 0);
    if (result == -7) return exit_request();
    if (result == 0) online.join_lobby(notice.id);
    return std::nullopt;
}
