#pragma once
// For test programs only: the Galaga session's link partner, linked in place of the program's
// (velk_galaga_test_parts), so the shipped program holds none. Made and dropped while no frame runs.
#include <functional>

// While alive, `heard` answers whether the link partner is heard, in place of the netplay link.
class galaga_peer_override {
public:
    explicit galaga_peer_override(std::function<bool()> heard);
    ~galaga_peer_override();
    galaga_peer_override(const galaga_peer_override&) = delete;
    galaga_peer_override& operator=(const galaga_peer_override&) = delete;
};
