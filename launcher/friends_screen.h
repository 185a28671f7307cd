#pragma once
// The Friends screen's page, built from copies of the online client and the LAN lobby, and its poll.
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/launcher_menu.h"
#include "launcher/network_views.h"

struct friends_action {
    enum what_kind : std::uint8_t { add_friend, friend_tile, lobby_member_tile, local_machine };
    what_kind what = add_friend;
    std::size_t index = 0; // into the friend list, member list or peer list of the page
};

struct friends_page_content {
    std::string note;
    std::vector<launcher_menu_item> tiles;
    std::vector<friends_action> actions; // one per pickable tile, in tile order
    std::vector<friend_record> friends;
};

friends_page_content friends_page(const online_view& online, const lobby_view* lobby);
bool friends_screen_changed(const online_view& online, const lobby_view* lobby, std::uint64_t revision);
