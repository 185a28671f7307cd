// The link's receive pass, written over its source of datagrams and time so that a source that never
// runs dry can drive it. A source has
//   long receive(uint8_t* buffer, std::size_t capacity, uint32_t& from, uint16_t& from_port)
//     (bytes received, negative when nothing is waiting) and
//   int64_t now_ns() (a monotonic clock).
#pragma once

#include "boards/model2/model2_link.h"
#include "config/paths.h"

#include <algorithm>
#include <array>
#include <cstdio>

template <class source> void model2_link::receive_blocks_from(source& datagrams, std::vector<uint8_t>& comm)
{
    if (comm.size() < comm_ram_needed) return;
    // One byte more than a datagram, so a longer one is seen as too long instead of cut to size.
    std::array<uint8_t, model2_link_datagram::size + 1> buffer;
    // Drains the socket, so a flood cannot fill it and have the kernel drop the peer's blocks with the
    // junk; the budget keeps a flood that never stops from holding the frame.
    const int64_t deadline = datagrams.now_ns() + receive_budget_left_ns;
    int64_t now = 0;
    std::size_t blocks = 0;
    do {
        uint32_t from = 0;
        uint16_t from_port = 0;
        const long got = datagrams.receive(buffer.data(), buffer.size(), from, from_port);
        now = datagrams.now_ns();
        // Only an empty socket ends the pass early: a runt is dropped like any other stray datagram,
        // so it cannot hold back the blocks queued behind it.
        if (got < 0) break;
        if (take_datagram(comm, buffer.data(), static_cast<std::size_t>(got), from, from_port)) ++blocks;
    } while (blocks < max_blocks_per_pass && now < deadline);
    receive_budget_left_ns = std::max<int64_t>(0, deadline - now);
    if (peer_seen && !linked && countdown == 0) {
        linked = true;
        comm[0] = 1;
        comm[2] = static_cast<uint8_t>(node == 1 ? 1 : count + 2 - node);
        comm[3] = count;
        log_line("comm: linked, local port %u peer port %u", local_port, peer_port);
        std::printf("Model 2 cabinet %u: linked as node %u of %u\n", node, node, count);
    } else if (!linked) {
        write_unlinked_status(comm);
    }
}
