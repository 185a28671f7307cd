/*
 * Answers whether the link partner is heard: a live override's function, held in one slot shared
 * by the whole program, goes first, and otherwise the netplay link decides.
 */
#include "tests/boards/namco/galaga_test_parts.h"

#include "boards/namco/galaga_parts.h"
#include "net/netplay_link.h"

#include <utility>

namespace {

std::function<bool()>& peer_override()
{
    static std::function<bool()> heard;
    return heard;
}

}  // namespace

bool galaga_peer_heard()
{
    if (const auto& heard = peer_override())
        return heard();
    return netplay_peer_connected();
}

galaga_peer_override::galaga_peer_override(std::function<bool()> heard) { peer_override() = std::move(heard); }

galaga_peer_override::~galaga_peer_override() { peer_override() = nullptr; }
