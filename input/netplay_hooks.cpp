// The controller's side of the netplay input link, in the form it takes while no lobby channel is
// installed: the environment is read and reported, an asked-for link is refused, nothing is exchanged.
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "input/input_controller.h"

namespace {

std::uint32_t ipv4_of(const sockaddr* address)
{
    if (!address || address->sa_family != AF_INET)
        return 0;
    return ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
}

} // namespace

void netplay_link_state::reset()
{
    node = 0;
    peer = neutral_cabinet_input_state;
    sent.fill(neutral_cabinet_input_state);
    received.fill(neutral_cabinet_input_state);
    received_flags.fill(false);
    local_frame = peer_frame = 0;
    session_nonce = 0;
}

void refresh_local_interfaces(local_interface_list& list)
{
    list.interfaces.clear();
    list.cursor = 0;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0)
        return;
    for (const ifaddrs* entry = all; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        local_interface found;
        found.address = ipv4_of(entry->ifa_addr);
        found.netmask = ipv4_of(entry->ifa_netmask);
        found.broadcast = (entry->ifa_flags & IFF_BROADCAST) ? ipv4_of(entry->ifa_broadaddr) : 0;
        list.interfaces.push_back(found);
    }
    freeifaddrs(all);
}

bool input_controller::open_netplay_link()
{
    const char* lockstep = std::getenv("VELK_NETPLAY");
    const char* two_players = std::getenv("VELK_TWO_PLAYER");
    const char* node = std::getenv("VELK_CABINET_NODE");
    const char* link = std::getenv("VELK_INPUT_LINK");
    netplay.lockstep = lockstep && std::string_view(lockstep).starts_with("1");
    netplay.two_players = two_players && std::string_view(two_players) == "1";
    std::fprintf(stderr, "Netplay link: %s (node %s)\n", netplay.lockstep ? "ON" : "off", node ? node : "?");
    if (netplay.lockstep) {
        netplay.sent.fill(neutral_cabinet_input_state);
        netplay.received.fill(neutral_cabinet_input_state);
        netplay.received_flags.fill(false);
        netplay.local_frame = netplay.peer_frame = 0;
    }
    if (!link || !*link || std::string_view(link) == "0")
        return true;
    const auto number = parse_int_field(node ? node : "");
    if (!number || *number < 1 || *number > 8)
        return false;
    // No lobby channel can be installed yet, so an asked-for link cannot be carried.
    std::fprintf(stderr, "Netplay needs the lobby: start VELK without a ROM on the command line and choose Multiplayer.\n");
    return false;
}

void input_controller::close_netplay_link() { netplay.reset(); }

void input_controller::exchange_netplay_inputs(input_controller&, cabinet_input_state&)
{
    // Without a lobby channel there is no peer record to merge.
}
