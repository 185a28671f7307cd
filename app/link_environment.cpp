/*
 * Publishes a cabinet's place in a link as environment variables. set_cabinet_environment checks
 * the node, then sets or removes the variables group by group, so one call replaces whatever an
 * earlier call left. A node outside the link clears the three groups and ends there.
 */
#include "app/link_environment.h"

#include "platform/process.h"

#include <algorithm>
#include <string>

namespace {

constexpr const char* model2_variables[] = {"MODEL2_COMM_NODE", "MODEL2_COMM_COUNT", "MODEL2_COMM_LOCAL_PORT",
                                            "MODEL2_COMM_PEER_PORT", "MODEL2_COMM_NETWORK"};
constexpr const char* system22_variables[] = {"SYSTEM22_C139_NODE", "SYSTEM22_C139_LOCAL_PORT",
                                              "SYSTEM22_C139_PEER_PORT", "SYSTEM22_C139_NETWORK"};
constexpr const char* other_variables[] = {"VELK_CABINET_NODE", "VELK_CABINET_COUNT", "VELK_INPUT_LINK",
                                           "VELK_NETPLAY",      "VELK_VIDEO_ROLE",    "VELK_VIDEO_PORT",
                                           "DUDUVO_CONTROLLER", "VELK_CABINET_ALONE"};

template <typename List>
void remove_all(const List& names)
{
    for (const char* name : names) platform::env_remove(name);
}

void set_number(const char* name, long value) { platform::env_set(name, std::to_string(value)); }

// Readers test presence only, so "off" must be absent rather than "0".
void set_flag(const char* name, bool on)
{
    if (on) platform::env_set(name, "1");
    else platform::env_remove(name);
}

} // namespace

void set_cabinet_environment(int32_t node, int32_t count, uint16_t port_base, bool model2_link, bool system22_link,
                             bool network, bool input_link, bool alone_on_machine)
{
    // Clamped before the node is checked against it: a count of 12 becomes 8, so node 9 clears
    // everything, while a count of 1 becomes 2 and lets node 2 through.
    count = std::clamp(count, 2, 8);
    if (node <= 0 || node > count) {
        remove_all(other_variables);
        remove_all(model2_variables);
        remove_all(system22_variables);
        return;
    }
    set_number("VELK_CABINET_NODE", node);
    set_number("VELK_CABINET_COUNT", count);
    set_flag("VELK_CABINET_ALONE", alone_on_machine);

    if (model2_link) {
        // A ring: each cabinet sends to the next one's local port, the last to the first's.
        set_number("MODEL2_COMM_NODE", node);
        set_number("MODEL2_COMM_COUNT", count);
        // With base 5000 and 3 cabinets, node 1 has 5000 as its own port and sends to 5001; node 3
        // has 5002 and, as 3 % 3 is 0, sends to 5000.
        set_number("MODEL2_COMM_LOCAL_PORT", long{port_base} + node - 1);
        set_number("MODEL2_COMM_PEER_PORT", long{port_base} + node % count);
        set_flag("MODEL2_COMM_NETWORK", network);
    } else {
        remove_all(model2_variables);
    }

    if (system22_link) {
        // The C139 link only runs between nodes 1 and 2; other nodes get the base for both.
        set_number("SYSTEM22_C139_NODE", node);
        // The two ports cross: with base 5000, node 1 has 5000 local and 5001 as peer, node 2 the
        // reverse.
        set_number("SYSTEM22_C139_LOCAL_PORT", static_cast<uint16_t>(port_base + (node == 2 ? 1 : 0)));
        set_number("SYSTEM22_C139_PEER_PORT", static_cast<uint16_t>(port_base + (node == 1 ? 1 : 0)));
        set_flag("SYSTEM22_C139_NETWORK", network);
    } else {
        remove_all(system22_variables);
    }

    set_flag("VELK_INPUT_LINK", input_link);
    set_flag("VELK_NETPLAY", input_link);
    // Removed on this path too, since nothing here sets them and an inherited value would remain.
    platform::env_remove("VELK_VIDEO_ROLE");
    platform::env_remove("VELK_VIDEO_PORT");
    // Counts from 0, so node 1 gets 0.
    set_number("DUDUVO_CONTROLLER", node - 1);
}
