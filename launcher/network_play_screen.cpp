/*
 * Draws the LAN lobby screen and carries out what the player picks on it. network_play_page turns
 * the lobby's state into a title, a note and parallel lists of rows, actions and peer ids.
 * show_network_play shows that page, maps the chosen index back to an action, applies it to the
 * lobby and goes round again, so the next pass shows the result. While a page is up, a poll
 * compares the lobby with the digest stored in the page and ends the menu when they differ. A
 * launch request from any branch leaves the loop and goes to the caller; an empty result means
 * going back without starting anything.
 */
#include "launcher/network_play_screen.h"

#include <algorithm>
#include <utility>

#include "catalog/identify.h"
#include "config/paths.h"
#include "config/settings.h"
#include "launcher/launcher_browser.h"
#include "launcher/online_play_screen.h"
#include "romset/catalogue.h"

namespace {

// Peer names come from other machines, so each one goes through clean_network_text before it
// reaches a menu row, a title or the log.
std::string shown_name(const lobby_peer& peer) { return clean_network_text(preferred_label(peer)); }

// Fills a page's rows, actions and peer_ids in step. The menu reports only an index, and that
// index is used on the other two lists, so adding to one list alone would shift every later row
// onto the wrong action. It keeps a reference, so the page must outlive it.
class page_builder {
public:
    explicit page_builder(network_play_page_content& page) : page_(page) {}

    // Adds one entry to each of the three lists. A peer of 0 marks a row that concerns no single
    // machine, such as Withdraw or Machine Logs.
    void row(std::string label, std::string detail, lobby_action action, bool dimmed = false,
             std::uint64_t peer = 0)
    {
        page_.rows.emplace_back(std::move(label), std::move(detail), 0, static_cast<std::int32_t>(action), dimmed, "");
        page_.actions.push_back(action);
        page_.peer_ids.push_back(peer);
    }
    // A dimmed line that only informs. Its action is none, so even if the menu returned it the
    // loop would simply build the page again.
    void info(std::string label, std::string detail) { row(std::move(label), std::move(detail), lobby_action::none, true); }

private:
    network_play_page_content& page_;
};

void looking_rows(const lobby_view& lobby, network_play_page_content& page, page_builder& rows)
{
    // The first matching case wins: another version heard comes before an exhausted search,
    // because it gives the player a cause to act on, and plain searching is what remains.
    page.title = "Multiplayer Lobby - Looking For Machines";
    // Machines of two versions do not see each other: where this one hears the other, it says so.
    if (lobby.other_version_heard()) {
        page.note = "A VELK of another version is on this network: it cannot be seen here. Install the same version "
                    "of VELK on every computer to play together.";
        rows.info("Still Searching", "Only another version has answered");
    } else if (lobby.search_exhausted()) {
        page.note = "No other VELK has answered on this network. Open VELK on the other computers, check they are "
                    "all on the same network, and if a firewall asks whether to allow VELK, answer yes everywhere.";
        rows.info("Still Searching", "Nothing has answered yet");
    } else {
        page.note = "Open VELK on the other computers. They find each other automatically - no address to type, "
                    "nothing to open. This machine is \"" +
                    lobby.machine_name() + "\".";
        rows.info("Searching", "Looking for other machines");
    }
}

// A machine in a game or in another host's lobby is nobody else's to ask: it neither answers nor takes a place.
const char* busy_detail(const lobby_peer& peer)
{
    // Null means neither of these two states, not that the machine can be asked: one that is not
    // accepting invitations also gives null, which is why found_rows tests for that itself.
    if (peer.ready == lobby_ready::in_game) return "In a game";
    if (peer.ready == lobby_ready::in_another_lobby) return "In another host's lobby";
    return nullptr;
}

// With two inviters a and b the rows are Allow, Allow, Deny, the peer ids a, b, 0, and
// page.inviters a, b. The Allow rows find their host by index, while Deny has no id and goes by
// page.inviters.
void invitation_rows(const std::vector<lobby_peer>& inviters, network_play_page_content& page, page_builder& rows)
{
    page.title = "Multiplayer Lobby - Invitation";
    page.note = invitation_note(inviters);
    // Each answer is for its inviter alone: another's invitation is never taken in its stead, and Deny tells no to
    // those the page shows.
    for (const lobby_peer& inviter : inviters)
        rows.row("Allow", allow_detail(inviter), lobby_action::allow, false, inviter.id);
    rows.row("Deny", "Stay on this machine", lobby_action::deny, false, 0);
    for (const lobby_peer& inviter : inviters) page.inviters.push_back(inviter.id);
}

// After a session that ended without a taker, each machine can be asked again. The text and the
// dimming are decided separately: a machine that refused and has since started a game reads "Said
// no last time" but is dimmed, because busy alone decides whether it can be picked.
void declined_rows(const std::vector<lobby_peer>& peers, network_play_page_content& page, page_builder& rows)
{
    page.title = "Multiplayer Lobby - Declined";
    page.note = "Nobody accepted. Nothing has been started on any machine - ask again, or pick a different one.";
    for (const lobby_peer& peer : peers) {
        const char* busy = busy_detail(peer);
        rows.row("Ask " + shown_name(peer),
                 peer.invite == 3 ? "Said no last time" : busy ? busy : clean_network_text(peer.address_text),
                 lobby_action::ask_one, busy != nullptr, peer.id);
    }
    rows.row("Leave It", "Back to playing on this machine", lobby_action::leave);
}

std::string host_peer_detail(const lobby_peer& peer)
{
    // Player number 0 means no place. The answer is tested before the busy state, so a machine
    // that accepted as player 3 reads "In as Player 3" whatever its ready state, and one that
    // accepted with number 0 reads "Accepted - no place left".
    const bool placed = peer.player_number != 0;
    if (peer.invite == 2) return placed ? "In as Player " + std::to_string(peer.player_number) : "Accepted - no place left";
    if (peer.invite == 3) return "Declined";
    if (const char* busy = busy_detail(peer)) return busy;
    // An invited machine has no place until it accepts: the host's own list of whom it asked says so.
    if (placed || peer.asked) return "Asked - no answer yet";
    return "Not asked";
}

void host_rows(const lobby_view& lobby, const std::vector<lobby_peer>& peers, network_play_page_content& page,
               page_builder& rows)
{
    // The count includes this machine, so 1 means nobody has accepted yet. The three ways to play
    // are added only above 1; until then the host can just watch the answers or withdraw.
    const std::int32_t machines = lobby.machine_count();
    page.title = "Multiplayer Lobby - You Are The Host";
    page.note = machines > 1 ? std::to_string(machines) +
                                   " machines are in. Choose how to play and they all start together - or wait for "
                                   "more to accept."
                             : "Waiting for an answer. The invitation is on their screens now; somebody there has to "
                               "allow it.";
    for (const lobby_peer& peer : peers) rows.info(shown_name(peer), host_peer_detail(peer));
    if (machines > 1) {
        rows.row("Take Turns", "A full screen on each computer", lobby_action::take_turns);
        rows.row("Play Together", "Both players at the same time", lobby_action::play_together);
        rows.row("Arcade System Link", "The original cabinet network, up to 8", lobby_action::system_link);
    }
    rows.row("Withdraw", "Cancel and start over", lobby_action::leave);
}

// A guest gets no way to start a game here. The host's choice changes the lobby, and
// show_network_play picks it up through has_launch_game at the top of its loop.
void guest_rows(std::int32_t player, std::int32_t machines, network_play_page_content& page, page_builder& rows)
{
    page.title = "Multiplayer Lobby - Player " + std::to_string(player);
    page.note = "In the game as Player " + std::to_string(player) + " of " + std::to_string(machines) +
                ". The host is choosing what everyone plays; this machine starts it automatically.";
    rows.info("Waiting", "The host is choosing the game");
    rows.row("Leave", "Drop out of the game", lobby_action::leave);
}

// The page when machines are known and no session is under way. It sets no title, so the plain one
// from network_play_page stays.
void found_rows(const lobby_view& lobby, const std::vector<lobby_peer>& peers, network_play_page_content& page,
                page_builder& rows)
{
    page.note = "These machines are on the network and ready. Asking one to play makes this machine the host: you "
                "choose the game and everyone who accepts starts it together.";
    // Counts the machines whose Ask row is not dimmed. With three found and one of them in a game
    // this ends at 2, and Ask Everyone reads "2 of 3 machines found are free". With one free the
    // row is left out, since its own Ask does the same.
    std::size_t free = 0;
    for (const lobby_peer& peer : peers) {
        const char* busy = busy_detail(peer);
        const std::string detail = busy ? busy
                                   : peer.ready == lobby_ready::not_accepting ? "Not accepting invitations"
                                                                              : clean_network_text(peer.address_text);
        const bool available = peer.ready == lobby_ready::available;
        rows.row("Ask " + shown_name(peer), detail, lobby_action::ask_one, !available, peer.id);
        if (available) ++free;
    }
    // Both labels carry the same action. The loop reads lobby.ready() again when the row is picked
    // and switches to the opposite state, so the label and that test must keep using the same
    // condition.
    if (lobby.ready() != lobby_ready::not_accepting)
        rows.row("Do Not Disturb", "Refuse invitations automatically", lobby_action::do_not_disturb);
    else rows.row("Accept Invitations", "Let other machines ask again", lobby_action::do_not_disturb);
    // Ask Everyone asks the machines a single Ask could: it counts those.
    if (free > 1)
        rows.row("Ask Everyone",
                 free == peers.size() ? std::to_string(free) + " machines found"
                                      : std::to_string(free) + " of " + std::to_string(peers.size()) +
                                            " machines found are free",
                 lobby_action::ask_everyone);
}

// Added after the rows of whichever page was built, so the choices that belong to the lobby's
// state stay at the top. Internet Play appears only when an online client exists and is
// configured.
void common_rows(const lobby_view& lobby, const online_view* online, page_builder& rows)
{
    if (online && online->online_configured()) {
        const std::string code = online->lobby_code();
        std::string detail = "Play machines on other networks";
        if (online->signed_in()) detail = code.empty() ? "Signed in - no lobby yet" : "In lobby " + clean_network_text(code);
        rows.row("Internet Play", detail, lobby_action::internet_play);
    }
    // The row stays in place when there is nothing to read and is only dimmed.
    if (lobby.has_pending_item()) rows.row("Machine Logs", "Relayed from the network", lobby_action::machine_logs);
    else rows.row("Machine Logs", "Nothing relayed yet", lobby_action::machine_logs, true);
    rows.row("Stop Looking", "Turn network play off - Online Play is unaffected", lobby_action::stop_looking);
}

// What the lobby screen says goes to the session log at each change: a cabinet has no console, and its owner
// reads there what each machine showed (its place, the count, who is in).
void log_page(const network_play_page_content& page)
{
    // Kept for the whole run, not per visit: the page is rebuilt on every pass, and text equal to
    // the last one logged is dropped, even when the screen was closed and opened in between.
    static std::string last;  // the main thread's
    std::string text = page.title + ": " + page.note;
    for (const launcher_menu_item& row : page.rows)
        text += " | " + row.label + (row.detail.empty() ? "" : " (" + row.detail + ")");
    if (text == last) return;
    last = text;
    // The text is passed as an argument and not as the format, because a peer's name in it may
    // contain a percent sign.
    log_line("Lobby screen: %s", text.c_str());
}

// A failed save still leaves the lobby switched as asked for this run.
void store_network_play(bool on)
{
    // All settings are read, one field is changed and the whole is written back, so the others
    // keep the values just loaded.
    emulator_settings settings = load_settings();
    settings.network_play = on;
    save_settings(settings);
}

std::optional<launch_request> network_play_off(network_play_context& context)
{
    const std::vector<launcher_menu_item> rows = {{"Turn It On", "Find cabinets on this network", 0, 0, false, ""},
                                                  {"Leave It Off", "Online Play only", 0, 0, false, ""}};
    const std::int32_t result = context.menu.choose(
        "Network Play is off",
        "This cabinet is not looking for the others on your network, and they cannot see it. Online Play is separate "
        "and works either way - it reaches machines anywhere, including one in the next room.",
        rows, "Back", 0);
    // The menu returns -7 for a closed window, which must travel up as an exit request and not be
    // taken for Back.
    if (result == -7) return exit_request();
    if (result == 0) {
        store_network_play(true);
        context.lobby->set_network_play(true);
        context.lobby->set_installed_games(context.library);
    }
    return std::nullopt;
}

// Only the three play styles are passed in, so the default case stands for System Link here and in
// style_detail.
const char* style_title(lobby_action style)
{
    switch (style) {
    case lobby_action::take_turns: return "Take Turns";
    case lobby_action::play_together: return "Play Together";
    default: return "Arcade System Link";
    }
}

const char* style_detail(lobby_action style)
{
    switch (style) {
    case lobby_action::take_turns: return "Take turns";
    case lobby_action::play_together: return "Play together";
    default: return "System Link";
    }
}

// Nothing means back to the lobby screen.
std::optional<launch_request> host_game_list(network_play_context& context, lobby_action style)
{
    lobby_view& lobby = *context.lobby;
    // System Link takes everyone who is in, up to 8: ten machines give 8, three give 3. The other
    // two styles are for two players, so they use 2 even when more machines have accepted.
    const std::int32_t machines = style == lobby_action::system_link ? std::min(lobby.machine_count(), 8) : 2;
    // The pointers lead into context.library, which must stay unchanged while the list is open.
    // The rows below are built in the same order, so the menu's result indexes this list directly.
    const std::vector<const rom_choice*> games = host_games(lobby, context.library, style, machines);
    const std::string title = style_title(style);
    if (games.empty()) {
        context.menu.show_message(title,
                                  style == lobby_action::system_link
                                      ? "No System Link game is installed on every machine in the session."
                                      : "No game of this style is installed on every machine. Try the other style, "
                                        "or check the same game is present on each.",
                                  "Back to the Lobby");
        return std::nullopt;
    }
    std::vector<launcher_menu_item> rows;
    for (const rom_choice* game : games) rows.emplace_back(library_title(*game), style_detail(style), 0, 0, false, "");
    // The poll ends the list when this machine is no longer player one, since it then has no right
    // to choose for the others.
    const std::int32_t result =
        context.menu.choose(title, "Choose once here. The other machines start the same game automatically.", rows,
                            "Back to the Lobby", 0, [&lobby] { return no_longer_player_one(lobby); });
    if (result == -7) return exit_request();
    // Back and the other negative results return to the lobby screen with nothing chosen.
    if (result < 0 || static_cast<std::size_t>(result) >= games.size()) return std::nullopt;
    const rom_choice& picked = *games[static_cast<std::size_t>(result)];
    // Identified before anything is announced: if the set cannot be recognised, the function
    // returns while the lobby still knows of no chosen game.
    const auto set = identify_rom_set(picked);
    if (!set) return std::nullopt;
    lobby.choose_game(set->set_name, machines);
    show_cabinet_card(context.menu, picked);
    // This machine, as the host, is node 1. The lower bound covers a guest dropping out after the
    // page was drawn: a System Link count of 1 still gives a linked game for 2.
    return linked_play(picked, 1, std::max(machines, 2));
}

std::optional<launch_request> internet_play(network_play_context& context)
{
    // Online Play shares this visit's start check, so its link time-out runs on from the lobby's.
    online_play_context online{context.online, context.lobby, context.start, {}, context.menu};
    // A request from there ends the lobby screen too; an empty result returns to its loop.
    return show_online_play_and_follow(online, context.library, context.browser);
}

}  // namespace

// Reads the lobby and changes nothing in it, so it can be called on every pass. The result is a
// snapshot that show_network_play uses both to draw and to interpret the answer.
network_play_page_content network_play_page(const lobby_view& lobby, const online_view* online)
{
    network_play_page_content page;
    // Taken first: a change between it and the reads below then rebuilds the page at once.
    page.digest = make_lobby_peer_digest(lobby);
    const std::vector<lobby_peer> peers = lobby.peers();
    const std::vector<lobby_peer> inviters = lobby.invitations();
    const bool hosting = lobby.is_host();
    const std::int32_t player = lobby.player_number();
    page.title = "Multiplayer Lobby";
    page_builder rows(page);
    // The order is the priority. An invitation is shown even to a machine that is hosting, and an
    // ended session hides the host page until it is cleared. Player numbers 0 and 1 without
    // hosting fall through to the list of found machines.
    if (peers.empty()) looking_rows(lobby, page, rows);
    else if (!inviters.empty()) invitation_rows(inviters, page, rows);
    else if (lobby.session_ended()) declined_rows(peers, page, rows);
    else if (hosting) host_rows(lobby, peers, page, rows);
    else if (player > 1) guest_rows(player, lobby.machine_count(), page, rows);
    else found_rows(lobby, peers, page, rows);
    // The machines listed are never all there are while one of another version is heard: the list says so.
    const bool lists_machines = inviters.empty() && (lobby.session_ended() || hosting || player <= 1);
    // Appended only now because the functions above assign page.note and would overwrite it. An
    // empty list is excluded since looking_rows has its own note for this case, and the Invitation
    // and guest pages list no machines to qualify.
    if (!peers.empty() && lists_machines && lobby.other_version_heard())
        page.note += " A VELK of another version is on this network too: it is not listed here. Install the same "
                     "version of VELK on every computer to play together.";
    common_rows(lobby, online, rows);
    return page;
}

// Lists the library entries that fit the style and that the lobby reports for all players, in
// library order. Entries that cannot be identified or are not in the catalogue are skipped, and
// two entries holding the same set both stay. The pointers are valid only as long as the library
// vector is not changed.
std::vector<const rom_choice*> host_games(const lobby_view& lobby, const std::vector<rom_choice>& library,
                                          lobby_action style, std::int32_t machines)
{
    std::vector<const rom_choice*> games;
    for (const rom_choice& choice : library) {
        const auto set = identify_rom_set(choice);
        if (!set) continue;
        const game_catalogue_entry* game = find_game(set->set_name);
        if (!game) continue;
        bool fits = false;
        // System Link asks only for a twin cabinet. The other styles need local two-player support
        // and a matching layout: alternating for Take Turns, shared screen for Play Together.
        if (style == lobby_action::system_link) fits = game->is_twin_cabinet();
        else
            fits = game->supports_local_two_player() &&
                   game->layout == (style == lobby_action::take_turns ? cabinet_layout::alternating
                                                                      : cabinet_layout::shared_screen);
        if (fits && lobby.all_players_have_game(set->set_name, machines)) games.push_back(&choice);
    }
    return games;
}

// Runs the screen until the player goes back, stops network play, closes the window or a game
// starts. Without a lobby it shows a message and returns, and everything after that relies on the
// pointer being set.
std::optional<launch_request> show_network_play(network_play_context& context)
{
    if (!context.lobby) {
        context.menu.show_message(
            "Multiplayer Lobby",
            "Automatic multiplayer discovery is available when VELK is opened without a ROM on the command line.",
            "Back");
        return std::nullopt;
    }
    lobby_view& lobby = *context.lobby;
    if (!lobby.network_play_enabled()) return network_play_off(context);

    // Remembers the last row picked, so the highlight returns there on the next pass. A rebuild
    // caused by the poll leaves it as it was.
    std::int32_t preselected = 0;
    for (;;) {
        // Checked before every draw, because this is how a guest learns of the host's choice or of
        // losing its place. Only a play request leaves the screen; after any other outcome the
        // page is built anew.
        if (lobby.has_launch_game() || lobby.left_out()) {
            launch_request request = take_lobby_launch_request(&lobby, context.library, context.menu);
            if (request.kind == launch_request::play) return request;
        }
        // Held unchanged for the whole pass, so the chosen index is matched with the rows that
        // were drawn, even if the lobby has moved on since.
        const network_play_page_content page = network_play_page(lobby, context.online);
        // The status line's count too: the page is built again whenever the list changes.
        lobby_status_line(context.online, static_cast<std::int32_t>(lobby.peer_count()), context.menu, &lobby);
        log_page(page);
        // The Invitation page asks for consent: a press meant for the page it replaced does not answer it.
        const launcher_menu::consent_page asking(
            context.menu, std::find(page.actions.begin(), page.actions.end(), lobby_action::allow) != page.actions.end());
        // The consent object above is a named local so that it lives through this call; a
        // temporary would be gone before the menu opened.
        const std::int32_t result =
            context.menu.choose(page.title, page.note, page.rows, "Back", preselected,
                                [&lobby, &page] { return lobby_peer_digest_changed(lobby, page.digest); });
        if (result == -7) return exit_request();
        // Back also leaves the session, so this machine does not stay host or guest with its lobby
        // screen closed.
        if (result == -1) {
            lobby.reset_session();
            return std::nullopt;
        }
        // A rebuild asked for by the poll arrives here as no valid row: the loop starts again with
        // a fresh page and keeps the old highlight.
        if (result < 0 || static_cast<std::size_t>(result) >= page.actions.size()) continue;
        preselected = result;
        const auto row = static_cast<std::size_t>(result);
        switch (page.actions[row]) {
        case lobby_action::none: break;
        case lobby_action::ask_one:
            // The ended flag goes first, because network_play_page tests it before hosting and
            // would otherwise show the Declined page again in place of the new invitation's
            // progress.
            lobby.clear_session_ended();
            lobby.invite(page.peer_ids[row]);
            break;
        case lobby_action::ask_everyone: lobby.invite_all(); break;
        case lobby_action::allow: lobby.answer_invitation(true, page.peer_ids[row]); break;
        case lobby_action::deny:
            // Goes by the hosts on the drawn page and not by those asking now: one that asked in
            // the meantime gets no answer here.
            for (const std::uint64_t inviter : page.inviters) lobby.answer_invitation(false, inviter);
            break;
        case lobby_action::leave:
            // Shared by Leave It, Withdraw and Leave. Clearing the flag matters for the first,
            // which is offered on the Declined page.
            lobby.clear_session_ended();
            lobby.reset_session();
            break;
        case lobby_action::machine_logs: show_machine_logs(context.menu, lobby); break;
        case lobby_action::do_not_disturb:
            // Any state other than not accepting turns into not accepting; only that one turns
            // back to available.
            lobby.set_ready(lobby.ready() != lobby_ready::not_accepting ? lobby_ready::not_accepting
                                                                        : lobby_ready::available);
            break;
        case lobby_action::take_turns:
        case lobby_action::play_together:
        case lobby_action::system_link:
            // No request means the host backed out of the game list or found it empty, and the
            // lobby page comes up again.
            if (auto request = host_game_list(context, page.actions[row])) return request;
            break;
        case lobby_action::internet_play:
            if (auto request = internet_play(context)) return request;
            break;
        case lobby_action::stop_looking:
            // The choice is saved for later runs, then the session is dropped before the network
            // is switched off. It must return, since network_play_enabled is tested only ahead of
            // the loop.
            store_network_play(false);
            lobby.reset_session();
            lobby.set_network_play(false);
            return std::nullopt;
        }
    }
}

// One tile per peer in the given order, so a result from the menu indexes the same vector. A
// machine without logs stays listed but dimmed.
std::vector<launcher_menu_item> machine_log_tiles(const std::vector<lobby_peer>& peers)
{
    std::vector<launcher_menu_item> tiles;
    for (const lobby_peer& peer : peers) {
        const std::string address = clean_network_text(peer.address_text);
        tiles.emplace_back(shown_name(peer), peer.has_logs ? address : address + " - nothing yet", 12, 0,
                           !peer.has_logs, "");
    }
    return tiles;
}

void show_machine_logs(launcher_menu& menu, const lobby_view& lobby)
{
    // The peers are read again on each pass, so closing a log returns to an up-to-date list. With
    // a single machine there is nothing to choose: its log opens at once and closing it leaves the
    // screen.
    for (;;) {
        const std::vector<lobby_peer> peers = lobby.peers();
        if (peers.empty()) {
            menu.show_message("Machine Logs", "No other machine is answering, so there is nothing being relayed to read.",
                              "Back");
            return;
        }
        if (peers.size() == 1) {
            show_machine_log(menu, lobby, peers.front());
            return;
        }
        const std::int32_t result =
            menu.choose("Machine Logs", "Every machine relays what it prints to every other. Choose one to read.",
                        machine_log_tiles(peers), "Back", 0);
        // Checked against the same peers the tiles were made from, as the lobby's own list may
        // have changed while the menu was open.
        if (result < 0 || static_cast<std::size_t>(result) >= peers.size()) return;
        show_machine_log(menu, lobby, peers[static_cast<std::size_t>(result)]);
    }
}

void show_machine_log(launcher_menu& menu, const lobby_view& lobby, const lobby_peer& peer)
{
    std::string text;
    // Each line is cleaned by itself and the line break added afterwards, so the breaks between
    // lines are put in here and do not depend on what the cleaning does with them. The text is a
    // snapshot and does not grow while the message is open.
    for (const std::string& line : lobby.peer_log_lines(peer.id)) text += clean_network_text(line) + '\n';
    if (text.empty())
        text = "Nothing received from this machine yet. Every machine relays its output continuously once they have "
               "found each other, so this fills in as they pair - and what a machine printed just before it stopped "
               "stays here.";
    menu.show_message("Log from " + shown_name(peer) + "  (" + clean_network_text(peer.address_text) + ")", text,
                      "Back");
}
