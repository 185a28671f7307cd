/*
 * Runs the online account screen: signing in and out, the current lobby, the list of lobbies to
 * join, and the way on to hosting and friends. Page builders turn the client's state into tiles
 * with a parallel list of actions or lobby ids, and the loops show a page, act on the picked index
 * and build the page afresh. Requests are posted to the online view, and their effect appears when
 * a later page reads its state. Hosting and friends are not opened from inside the loop: it sets a
 * flag in the shared context and returns, and show_online_play_and_follow opens the next screen.
 */
#include "launcher/online_play_screen.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "launcher/launcher_pages.h"
#include "net/http.h"

namespace {

// Why the shell made no online client: it makes one only when the service can be reached and has a key.
std::string online_off_text()
{
    // The build alone decides between the two texts: with network support present, the missing key
    // is given as the cause.
    const std::string reason =
        network_support_available()
            ? "No key for the online service is set, so this copy of VELK does not sign in anywhere. Start VELK with "
              "the environment variable VELK_FIREBASE_KEY set to the service's Web API key to turn it on."
            : "This copy of VELK was built without network support, so it cannot reach the online service.";
    return reason + "\n\nEverything else still works: games, Network Play with the machines on this network, "
                    "and the other System pages.";
}

// Keeps the field order of launcher_menu_item in one place; the two numeric fields stay 0 for the
// tiles built here.
launcher_menu_item tile(std::string label, std::string detail, bool dimmed = false, std::string tag = {})
{
    return {std::move(label), std::move(detail), 0, 0, dimmed, std::move(tag)};
}

// Pushes an action with each tile, information rows included, because show_online_play looks the
// action up by the picked row's index. A tile without one would shift all later rows onto the
// wrong action.
void add_lobby_tiles(const online_view& online, const lobby_view* lobby, const std::string& code,
                     online_play_page_content& page)
{
    const std::vector<lobby_member> members = online.lobby_members();
    // One figure from the LAN lobby serves all members, so connected ones show the same value.
    // Without a lobby view it is 0, and the milliseconds are left out below.
    const std::int32_t rtt = lobby ? lobby->max_peer_rtt_ms() : 0;
    const std::int32_t places = online.lobby_places();
    const bool starting = online.lobby_starting();

    // The title falls back from the game's name to the game string and then to the lobby code.
    // Emptiness is tested after cleaning, so a name that loses all its characters falls through as
    // well.
    std::string label = clean_network_text(online.lobby_game_name());
    if (label.empty()) label = clean_network_text(online.lobby_game());
    if (label.empty()) label = "Lobby " + code;
    // The place count is shown as at least 2: one member in a lobby that reports 0 places reads "1
    // of 2 here".
    page.tiles.push_back(tile(std::move(label),
                              "Lobby " + code + "  -  " + std::to_string(members.size()) + " of " +
                                  std::to_string(std::max(2, places)) + " here",
                              true, starting ? "STARTING" : "CODE"));
    page.actions.push_back(online_action::none);

    for (const lobby_member& m : members) {
        const std::string name = m.name.empty() ? "Cabinet" : clean_network_text(m.name);
        std::string detail, tag;
        // A missing game decides the tag whatever the link state. At 45 ms, a connected member
        // with the game reads "Here, and has the game  -  45 ms - GOOD".
        if (m.link_state == "connected") {
            detail = m.has_game ? "Here, and has the game" : "Does not have this game";
            tag = m.has_game ? "READY" : "NO GAME";
            if (rtt > 0) detail += "  -  " + std::to_string(rtt) + " ms" + round_trip_band(rtt);
        } else {
            detail = m.has_game ? "Connecting" : "Does not have this game";
            tag = m.has_game ? "CONNECTING" : "NO GAME";
        }
        page.tiles.push_back(tile(name, std::move(detail), true, std::move(tag)));
        page.actions.push_back(online_action::none);
    }

    // Offered to the host of a lobby with more than two places. The member list is taken to
    // include this machine, so two entries mean somebody has joined; the row is dimmed while the
    // host is alone or a start is already under way.
    if (online.is_lobby_host() && places > 2) {
        const bool others = members.size() >= 2;
        page.tiles.push_back(tile("Start Now", others ? "Play with everybody who is here" : "Nobody else has joined yet",
                                  others ? starting : true));
        page.actions.push_back(online_action::start_now);
    }
    page.tiles.push_back(tile("Leave Lobby", "Stop connecting to these machines"));
    page.actions.push_back(online_action::leave_lobby);
}

void add_friends_and_account_tiles(const online_view& online, const std::string& mail, online_play_page_content& page)
{
    // Online friends count only once accepted, while requests are counted apart. Three accepted
    // friends, one of them online, and two requests give "1 of 3 online" with the tag "2 WAITING".
    std::size_t accepted = 0, online_now = 0, asking = 0;
    for (const friend_record& f : online.friends()) {
        if (f.accepted) ++accepted;
        if (f.accepted && f.online) ++online_now;
        if (f.asked_me) ++asking;
    }
    page.tiles.push_back(tile("Friends",
                              accepted == 0 ? "Add somebody by their name"
                                            : std::to_string(online_now) + " of " + std::to_string(accepted) + " online",
                              false, asking > 0 ? std::to_string(asking) + " WAITING" : ""));
    page.actions.push_back(online_action::friends);
    page.tiles.push_back(tile("Sign Out", mail));
    page.actions.push_back(online_action::sign_out);
    page.tiles.push_back(tile("Forget This Machine", "Wipe the saved account from this cabinet"));
    page.actions.push_back(online_action::forget_machine);
}

// Cancel and Esc answer "just this once" as well.
bool ask_stay_signed_in(launcher_menu& menu)
{
    return choose_one_of_two(menu, "Stay signed in?",
                             "This cabinet will sign you in by itself next time. Say no on a machine other people use.",
                             "Stay signed in", "Just this once");
}

// Hands the typed password to wipe_typed_text on every way out of the form, early returns
// included. Moving the string out leaves the optional engaged, so the destructor still runs the
// wipe on what remains there.
struct password_entry {
    std::optional<std::string> text;
    ~password_entry()
    {
        if (text) wipe_typed_text(*text);
    }
};

// Asks one field at a time. A cancelled or empty answer ends the form with nothing posted, and the
// user is back on the account page.
void create_account(launcher_menu& menu, online_view& online)
{
    const auto name = menu.input_text("Your name", "What your friends will see.", "", false, 32);
    if (!name || name->empty()) return;
    const auto mail = menu.input_text("Email address", "Used to sign in on any cabinet.", "", false, 128);
    if (!mail || mail->empty()) return;
    password_entry password{menu.input_text("Password", "At least six characters.", "", true, 64)};
    // The minimum is counted with character_count instead of the string's byte size: five
    // characters end the form, six go on.
    if (!password.text || character_count(*password.text) < 6) return;
    // Asked last, so a form given up earlier does not get this far.
    const bool stay = ask_stay_signed_in(menu);
    online.create_account(*name, *mail, std::move(*password.text), stay);
}

// Offers the client's known address, cleaned, as the starting text. Unlike create_account, it
// requires only that the password is not empty.
void sign_in(launcher_menu& menu, online_view& online)
{
    const auto mail = menu.input_text("Email address", "The address you registered with.",
                                      clean_network_text(online.email()), false, 128);
    if (!mail || mail->empty()) return;
    password_entry password{menu.input_text("Password", "", "", true, 64)};
    if (!password.text || password.text->empty()) return;
    const bool stay = ask_stay_signed_in(menu);
    online.sign_in(*mail, std::move(*password.text), stay);
}

// Shows the list until a lobby is picked or the user goes back. last_refresh belongs to the
// caller, so closing and reopening the list does not ask the service again before the interval has
// passed.
void run_join_list(online_play_context& context, std::int64_t& last_refresh)
{
    online_view& online = *context.online;
    for (;;) {
        const std::int64_t now = start_check_now(context.start_check);
        if (now - last_refresh > lobby_list_refresh_ns) {
            online.refresh_lobby_list();
            last_refresh = now;
        }
        // Read before the page is built, so a change that lands during building still differs from
        // the number the callback compares with.
        const std::uint64_t revision = online.revision();
        const join_list_content page = join_list_page(online);
        const std::int32_t picked =
            context.menu.choose("Join A Lobby", "Pick one and you are in.", page.tiles, "Back", 0,
                                [&] { return online_play_screen_changed(online, revision); });
        // -2 leads to another pass with a fresh page; other negative results fall through to the
        // return.
        if (picked == -2) continue;
        // The bound matters for the "Nothing To Join" row, which has no id: picking it gives index
        // 0 against an empty list, and nothing is joined.
        if (picked >= 0 && static_cast<std::size_t>(picked) < page.lobby_ids.size())
            online.join_lobby(page.lobby_ids[static_cast<std::size_t>(picked)]);
        return;
    }
}

// Every way out of the screen: the friends-screen flag cleared once, the launcher's own status line back.
struct leaving_online_play {
    // Its destructor uses context.online without a check, so it may be created only once that
    // pointer is known to be set. The lobby may be null and then counts as 0 machines.
    online_play_context& context;
    ~leaving_online_play()
    {
        context.online->set_friends_screen_open(false);
        const auto machines = context.lobby ? static_cast<std::int32_t>(context.lobby->peers().size()) : 0;
        lobby_status_line(context.online, machines, context.menu, context.lobby);
    }
};

} // namespace

// Upper limits are exclusive: 29 is LOCAL, 30 is GOOD, 149 is PLAYABLE and 150 is POOR. The text
// brings its own separator, so callers append it directly after the number.
const char* round_trip_band(std::int32_t ms)
{
    if (ms < 30) return " - LOCAL";
    if (ms < 80) return " - GOOD";
    if (ms < 150) return " - PLAYABLE";
    return " - POOR";
}

// Builds the page from the view alone and posts nothing. States 4 and 5 count as signed in and get
// lobby, friends and account rows; state 0 gets one dead row, and the others get the sign-in
// choices.
online_play_page_content online_play_page(const online_view& online, const lobby_view* lobby)
{
    online_play_page_content page;
    const online_state state = online.state();
    const bool signed_in = state == 4 || state == 5;
    const std::string name = clean_network_text(online.display_name());
    const std::string mail = clean_network_text(online.email());
    const std::string status = clean_network_text(online.status_text());

    // State 6 shows the client's own text in the status line. A signed-in user is shown by name,
    // else by email, else as plain ONLINE.
    if (state == 6) page.status = status;
    else if (signed_in) page.status = !name.empty() ? "ONLINE  " + name : !mail.empty() ? "ONLINE  " + mail : "ONLINE";
    else page.status = "OFFLINE";
    page.indicator = signed_in ? 1 : 0;
    // The inner parentheses confine the choice to the name prefix; without them a user with no
    // name would get an empty prompt instead of "Signed in as" and the address.
    page.prompt = signed_in ? (name.empty() ? "" : name + " - ") + "Signed in as " + mail : status;

    if (state == 0) {
        page.tiles.push_back(tile("Not Available", status, true));
        page.actions.push_back(online_action::none);
        return page;
    }
    // State 6 also comes here, so its message appears together with the rows for trying again.
    if (!signed_in) {
        page.tiles.push_back(tile("Create Account", "Name, email and a password"));
        page.actions.push_back(online_action::create_account);
        page.tiles.push_back(tile("Sign In", "You already have an account"));
        page.actions.push_back(online_action::sign_in);
        return page;
    }
    // A non-empty code is what marks being in a lobby, and it replaces the Host and Join rows with
    // the lobby's own.
    const std::string code = clean_network_text(online.lobby_code());
    if (!code.empty()) {
        add_lobby_tiles(online, lobby, code, page);
    } else {
        page.tiles.push_back(tile("Host A Lobby", "Get a code to read out to a friend"));
        page.actions.push_back(online_action::host_lobby);
        page.tiles.push_back(tile("Join A Lobby", "Pick from the lobbies you can see"));
        page.actions.push_back(online_action::join_lobby);
    }
    add_friends_and_account_tiles(online, mail, page);
    return page;
}

// Tiles and lobby_ids run in step, so a picked row's index finds its lobby. A row without a host
// name is titled by the lobby id and described as "Someone".
join_list_content join_list_page(const online_view& online)
{
    join_list_content page;
    for (const lobby_summary& l : online.lobby_list()) {
        const std::string host = clean_network_text(l.host);
        const std::string game = clean_network_text(l.game_title.empty() ? l.game : l.game_title);
        std::string detail = host.empty() ? "Someone" : host;
        if (!game.empty()) detail += "  -  " + game;
        // A lobby that reports 0 places gets no member count, which avoids a text such as "1 of
        // 0".
        if (l.places != 0) detail += "  -  " + std::to_string(l.members) + " of " + std::to_string(l.places);
        page.tiles.push_back(
            tile(host.empty() ? clean_network_text(l.id) : host + "'s lobby", std::move(detail), false,
                 l.open ? "OPEN" : "FRIENDS"));
        // The id is kept exactly as received, because it goes back to join_lobby; cleaning is only
        // for text that is drawn.
        page.lobby_ids.push_back(l.id);
    }
    if (page.tiles.empty())
        page.tiles.push_back(tile("Nothing To Join", "No open lobbies, and none of your friends is hosting.", true));
    return page;
}

void show_online_play_off(launcher_menu& menu) { menu.show_message("Online play is off", online_off_text(), "Back"); }

void set_online_play_off_page(launcher_menu& menu, bool off)
{
    if (off) menu.set_account_off_page("Online play is off", online_off_text());
    else menu.set_account_off_page({}, {});
}

// Does nothing without an online client. Otherwise it loops until a game starts, the user goes
// back, or a row leads to another screen; a start is left in context.result for the caller.
void show_online_play(online_play_context& context)
{
    if (!context.online) return;
    online_view& online = *context.online;
    online.set_friends_screen_open(true);
    // Created after the friends flag is set, so each later return clears the flag and restores the
    // launcher's status line.
    const leaving_online_play leaving{context};
    // Dated 60 seconds back so that the first Join A Lobby refreshes at once, provided
    // lobby_list_refresh_ns is shorter than that.
    std::int64_t last_refresh = start_check_now(context.start_check) - 60'000'000'000;
    for (;;) {
        // Checked at the top of every pass, before a page is drawn, so a lobby start takes
        // precedence over showing the menu again.
        launch_request started = check_online_lobby_start(context.start_check);
        if (started.kind == launch_request::play) {
            context.result = std::move(started);
            return;
        }
        const std::uint64_t revision = online.revision();
        const online_play_page_content page = online_play_page(online, context.lobby);
        context.menu.set_status_line(page.status, page.indicator);
        const std::int32_t picked =
            context.menu.choose("Account", page.prompt, page.tiles, "Back", 0,
                                [&] { return online_lobby_screen_changed(online, context.lobby, revision); });
        if (picked == -2) continue;
        // Back arrives as a negative index and leaves the screen; the upper bound protects the
        // lookup in actions.
        if (picked < 0 || static_cast<std::size_t>(picked) >= page.actions.size()) return;
        switch (page.actions[static_cast<std::size_t>(picked)]) {
        case online_action::create_account: create_account(context.menu, online); break;
        case online_action::sign_in: sign_in(context.menu, online); break;
        case online_action::sign_out: online.sign_out(); break;
        case online_action::forget_machine: online.forget_machine(); break;
        case online_action::leave_lobby: online.leave_lobby(); break;
        case online_action::start_now: online.start_lobby_game(); break;
        case online_action::join_lobby: run_join_list(context, last_refresh); break;
        // Only a flag is set here, so the cleanup of this screen has run before the caller opens
        // the next one.
        case online_action::host_lobby: context.open_host_lobby_next = true; return;
        case online_action::friends: context.open_friends_next = true; return;
        case online_action::none: break;
        }
    }
}

// Returns a request when the launcher must play or exit, and nullopt when it should simply carry
// on.
std::optional<launch_request> show_online_play_and_follow(online_play_context& context,
                                                          const std::vector<rom_choice>& library,
                                                          const library_browser& browser)
{
    show_online_play(context);
    if (context.result.kind == launch_request::play || context.result.kind == launch_request::exit)
        return std::move(context.result);
    // The exchange reads and clears the flag in one step, so a later call with the same context
    // does not open the screen again.
    if (std::exchange(context.open_host_lobby_next, false)) {
        // show_host_lobby reports through this reference that the user wants to quit, which
        // becomes an exit request instead of a return to the launcher.
        bool quit = false;
        show_host_lobby(context.menu, context.online, library, browser, quit);
        if (quit) return exit_request();
    }
    if (std::exchange(context.open_friends_next, false)) show_friends(context.menu, context.online, context.lobby);
    return std::nullopt;
}
