/*
 * Lists the machine's active IPv4 interfaces and turns them into addresses where a peer on the
 * local network might be found. The scan object carries the position between calls, so each call
 * yields a limited slice of hosts and the next resumes there; reloading the interfaces starts it
 * over. Addresses are held in network byte order and converted only for counting through hosts.
 */
#include "net/local_interfaces.h"

#include "net/udp_socket.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

std::vector<local_interface> list_local_interfaces()
{
    std::vector<local_interface> found;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return found;
    for (const ifaddrs* each = list; each; each = each->ifa_next) {
        if (!(each->ifa_flags & IFF_UP) || (each->ifa_flags & IFF_LOOPBACK)) continue;
        // An entry may come without an address, so the pointer is tested before its family is
        // read.
        if (!each->ifa_addr || each->ifa_addr->sa_family != AF_INET || !each->ifa_netmask) continue;
        local_interface one;
        one.address = reinterpret_cast<const sockaddr_in*>(each->ifa_addr)->sin_addr.s_addr;
        one.netmask = reinterpret_cast<const sockaddr_in*>(each->ifa_netmask)->sin_addr.s_addr;
        if (one.address == 0 || one.netmask == 0) continue;
        one.broadcast = one.address | ~one.netmask;
        found.push_back(one);
    }
    ::freeifaddrs(list);
    return found;
}

bool is_local_address(uint32_t address, const std::vector<local_interface>& interfaces)
{
    if (address == net::loopback_address()) return true;
    for (const local_interface& each : interfaces)
        if (each.address == address) return true;
    return false;
}

bool is_local_address(uint32_t address) { return is_local_address(address, list_local_interfaces()); }

void reload_local_interfaces(interface_scan& scan)
{
    scan.interfaces = list_local_interfaces();
    // The cursor is an index into the list just replaced, so the whole position is reset with it.
    scan.cursor = 0;
    scan.next_host = 0;
    scan.passes = 0;
}

void refresh_local_interfaces(interface_scan& scan) { reload_local_interfaces(scan); }

interface_scan refresh_local_interfaces()
{
    interface_scan scan;
    reload_local_interfaces(scan);
    return scan;
}

// The broadcast addresses come first in every call and do not count towards `max_hosts`, which
// limits only the single hosts.
std::vector<uint32_t> link_candidate_addresses(interface_scan& scan, std::size_t max_hosts)
{
    std::vector<uint32_t> out;
    out.reserve(max_hosts + scan.interfaces.size() + 1);
    out.push_back(0xFFFFFFFFu);
    for (const local_interface& each : scan.interfaces) out.push_back(each.broadcast);
    const std::size_t count = scan.interfaces.size();
    if (count == 0 || max_hosts == 0) return out;
    if (scan.cursor >= count) scan.cursor = 0;

    std::size_t produced = 0;
    // One more position than interfaces: finish where the last call stopped, and start it once more.
    for (std::size_t position = 0; position <= count; ++position) {
        const local_interface& here = scan.interfaces[scan.cursor];
        // The inverted mask is the highest host number. A /24 gives 255, so hosts 1 to 254 are
        // tried; a /22 gives 1023 and is still scanned, while a /21 with 2047 is passed over, as
        // are /31 and /32.
        uint32_t h = ~ntohl(here.netmask);
        if (h == 0) h = 1;
        if (h >= 2 && h <= 1025) {
            const uint32_t hosts = h - 1;
            const uint32_t base = ntohl(here.address & here.netmask);
            while (scan.next_host < hosts) {
                // Returning before the increment leaves `next_host` at the last host handled. With
                // a limit of 100 on a /24 where we are .20, the first call gives .1 to .101
                // without .20, and the next starts at .102.
                if (produced == max_hosts) return out;
                ++scan.next_host;
                const uint32_t address = htonl(base + scan.next_host);
                if (address == here.address) continue;
                out.push_back(address);
                ++produced;
            }
        }
        scan.next_host = 0;
        scan.cursor = (scan.cursor + 1) % count;
        // Back at the first interface, every one has had its turn, so one pass is complete.
        if (scan.cursor == 0) ++scan.passes;
        if (produced == max_hosts) return out;
    }
    return out;
}

// Known peers keep their place and contents; new ones are added behind them.
std::vector<peer_endpoint> merge_peer_candidates(const std::vector<peer_endpoint>& known,
                                                 const std::vector<std::pair<uint32_t, uint16_t>>& remote,
                                                 uint32_t own_address, uint16_t own_port)
{
    std::vector<peer_endpoint> out = known;
    for (const auto& [address, port] : remote) {
        if (address == 0 || port == 0) continue;
        // Only the exact own pair is left out, so another program on this machine with a different
        // port stays a candidate.
        if (own_address != 0 && address == own_address && port == own_port) continue;
        bool listed = false;
        // Compares against the growing result, which also catches duplicates within `remote`.
        for (const peer_endpoint& each : out) listed = listed || (each.address == address && each.port == port);
        if (!listed) out.push_back({address, port, false});
    }
    return out;
}
