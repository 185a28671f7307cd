// For tests only: the Model 2 link's sender, linked in place of the real one (velk_recorded_link_sends), records
// where a link's blocks go and keeps them on this computer.
#pragma once

#include "boards/model2/model2_link.h"

#include <cstdint>
#include <vector>

// One destination a block was sent to.
struct model2_link_destination {
    uint32_t address = 0;  // network order
    uint16_t port = 0;
    bool operator==(const model2_link_destination&) const = default;
};

// While alive, every destination `link` sends to is appended to `sent`, and only 127.0.0.1 is really sent to.
class recorded_link_sends {
public:
    recorded_link_sends(const model2_link& link, std::vector<model2_link_destination>& sent);
    ~recorded_link_sends();
    recorded_link_sends(const recorded_link_sends&) = delete;
    recorded_link_sends& operator=(const recorded_link_sends&) = delete;

private:
    const model2_link& link_;
};
