/*
 * Builds the friends page as plain data and runs the loop that shows it. A turn of the loop takes
 * a fresh page and the client's revision, then hands the menu a callback that watches for a
 * change. The number the menu answers with selects an action, and for a friend's tile the action's
 * index selects the record in the page's own copy. The client is told that the screen is open
 * before the loop and that it is closed after it.
 */
#include "launcher/friends_screen.h"

#include "launcher/launcher_pages.h"

namespace {

std::string friend_label(const friend_record& record)
{
    return record.display_name.empty() ? "Somebody" : clean_network_text(record.display_name);
}

} // namespace

friends_page_content friends_page(const online_view& online, const lobby_view* lobby)
{
    friends_page_content page;
    const auto members = online.lobby_members();
    const std::string code = clean_network_text(online.lobby_code());
    if (!online.signed_in()) {
        page.note = "This cabinet is not signed in. Press the account button in the corner to sign in, and your "
                    "friends appear here.";
        page.tiles.emplace_back("Not Signed In", clean_network_text(online.status_text()), 12, 0, true, "");
    } else {
        page.note = clean_network_text(online.status_text());
        page.tiles.emplace_back("Add A Friend", "Find somebody by the name they signed up with", 1, 0, false, "");
        page.actions.push_back({friends_action::add_friend, 0});
        // Copied into the page because the indices in the friend actions point into this list,
        // which has to stay as it was drawn while the menu waits for an answer.
        page.friends = online.friends();
        for (std::size_t i = 0; i < page.friends.size(); ++i) {
            const friend_record& f = page.friends[i];
            std::string detail, tag;
            // The order of the tests matters: a request to this cabinet wins over the other flags,
            // so a record with both asked_me and accepted set is tagged ASKED YOU. The same flag
            // decides in show_friends whether a press opens the question.
            if (f.asked_me) detail = "Wants to be friends - press to answer", tag = "ASKED YOU";
            else if (f.accepted && f.online) detail = "Online now", tag = "ONLINE";
            else if (f.accepted) detail = "Not online just now", tag = "OFFLINE";
            else detail = "Waiting for them to answer", tag = "ASKED";
            page.tiles.emplace_back(friend_label(f), detail, 4, 0, false, tag);
            page.actions.push_back({friends_action::friend_tile, i});
        }
    }
    if (!code.empty()) {
        for (std::size_t i = 0; i < members.size(); ++i) {
            const lobby_member& m = members[i];
            const std::string name = m.name.empty() ? "Cabinet" : clean_network_text(m.name);
            if (m.link_state == "connected") {
                page.tiles.emplace_back(name,
                                        "In lobby " + code +
                                            (m.has_game ? " - has the game" : " - does not have the game"),
                                        4, 0, false, "IN LOBBY");
            } else {
                page.tiles.emplace_back(name, m.link_state.empty() ? "Waiting" : clean_network_text(m.link_state), 4,
                                        0, true, "CONNECTING");
            }
            page.actions.push_back({friends_action::lobby_member_tile, i});
        }
    }
    if (lobby) {
        const auto peers = lobby->peers();
        for (std::size_t i = 0; i < peers.size(); ++i) {
            const lobby_peer& p = peers[i];
            const std::string address = clean_network_text(p.address_text);
            // A machine without a name goes by its address, which then stands in both the title
            // and the detail.
            page.tiles.emplace_back(p.name.empty() ? address : clean_network_text(p.name),
                                    "On this network - " + address, 4, 0, false, "LOCAL");
            page.actions.push_back({friends_action::local_machine, i});
        }
    }
    return page;
}

bool friends_screen_changed(const online_view& online, const lobby_view* lobby, std::uint64_t revision)
{
    if (online.revision() != revision) return true;
    return lobby && lobby->found_machines();
}

void show_friends(launcher_menu& menu, online_view* online, lobby_view* lobby)
{
    if (!online) return;
    online->set_friends_screen_open(true);
    online->refresh_friends_now();
    std::int32_t preselected = 0;
    for (;;) {
        const friends_page_content page = friends_page(*online, lobby);
        const std::uint64_t revision = online->revision();
        const std::int32_t result = menu.choose("Friends", page.note, page.tiles, "Back", preselected,
                                                [&] { return friends_screen_changed(*online, lobby, revision); });
        if (result == -2) continue;
        // Leaves by break and not by return, so that the call after the loop still tells the
        // client the screen is closed.
        if (result < 0 || static_cast<std::size_t>(result) >= page.actions.size()) break;
        const friends_action action = page.actions[static_cast<std::size_t>(result)];
        if (action.what == friends_action::lobby_member_tile || action.what == friends_action::local_machine) break;
        // Set before the action runs, so the rebuilt page opens on the tile that was just used.
        preselected = result;
        if (action.what == friends_action::add_friend) {
            const auto name = menu.input_text("Add a friend", "Their name, exactly as they signed up with it.", "",
                                              false, 32);
            // A cancelled entry gives no value and an empty one gives an empty string; neither
            // sends a request.
            if (name && !name->empty()) online->ask_friend(*name);
            continue;
        }
        // The other three kinds were dealt with above, so the index is one into the friend list.
        // The reference stays valid during the question below, since the page lives until the end
        // of this turn.
        const friend_record& f = page.friends[action.index];
        if (!f.asked_me) continue;
        const std::vector<launcher_menu_item> answers = {{"Yes, we are friends", "", 1, 0, false, ""},
                                                         {"No thanks", "", 23, 0, false, ""}};
        const std::int32_t answer =
            menu.choose(friend_label(f) + " wants to be friends",
                        "Friends can see when you are online, and can join the lobbies you make for them.", answers,
                        "Ask me later", 0);
        // Answer 0 accepts and 1 declines. With another result nothing is sent, and the next turn
        // shows the page again.
        if (answer == 0 || answer == 1) online->answer_friend_request(f.uid, answer == 0);
    }
    online->set_friends_screen_open(false);
}
