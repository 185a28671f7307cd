// This machine's IPv4 interfaces and the addresses where another copy of VELK may listen: the
// broadcasts and a sweep of the small subnets. No state of its own: each caller owns its scan,
// and a scan belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Three network-order values; `broadcast` is always address | ~netmask, never what the system says.
struct local_interface {
    uint32_t address = 0;
    uint32_t netmask = 0;
    uint32_t broadcast = 0;
};

struct interface_scan {
    std::vector<local_interface> interfaces;
    uint64_t cursor = 0;     // interface being swept
    uint32_t next_host = 0;  // host positions of that interface passed, its own address included
    uint32_t passes = 0;     // wraps of the cursor back to the first interface
};

struct peer_endpoint {
    uint32_t address = 0;  // network order
    uint16_t port = 0;     // host order
    bool known = false;    // from the machines already heard
};

// Up, not loopback, IPv4, address and netmask non-zero; in the order the system lists them.
// Empty when the query fails.
std::vector<local_interface> list_local_interfaces();
// 127.0.0.1 or the address of one of `interfaces` (the system's list when none is given).
bool is_local_address(uint32_t address);
bool is_local_address(uint32_t address, const std::vector<local_interface>& interfaces);

interface_scan refresh_local_interfaces();
void refresh_local_interfaces(interface_scan& scan);
void reload_local_interfaces(interface_scan& scan);

// 255.255.255.255, every interface's broadcast, then up to `max_hosts` swept hosts (advancing the
// scan). Network order.
std::vector<uint32_t> link_candidate_addresses(interface_scan& scan, std::size_t max_hosts);

// `known` first, then each usable remote pair not already listed and not our own public endpoint.
std::vector<peer_endpoint> merge_peer_candidates(const std::vector<peer_endpoint>& known,
                                                 const std::vector<std::pair<uint32_t, uint16_t>>& remote,
                                                 uint32_t own_address, uint16_t own_port);
