/*
 * Keeps a process-wide map from each recorded link to the vector its destinations are appended to,
 * and consults it in send_link_datagram before anything is sent.
 */
#include "tests/support/recorded_link_sends.h"

#include "net/udp_socket.h"

#include <map>
#include <mutex>

namespace {

std::mutex recorders_mutex;
std::map<const model2_link*, std::vector<model2_link_destination>*> recorders;

}  // namespace

recorded_link_sends::recorded_link_sends(const model2_link& link, std::vector<model2_link_destination>& sent)
    : link_(link)
{
    std::lock_guard lock(recorders_mutex);
    // Holds only the vector's address, so the vector must outlive this object.
    recorders[&link] = &sent;
}

recorded_link_sends::~recorded_link_sends()
{
    std::lock_guard lock(recorders_mutex);
    recorders.erase(&link_);
}

bool send_link_datagram(const model2_link& link, int fd, const uint8_t* datagram, std::size_t length,
                        uint32_t address, uint16_t port)
{
    {
        std::lock_guard lock(recorders_mutex);
        const auto found = recorders.find(&link);
        if (found != recorders.end()) {
            found->second->push_back({address, port});
            // Comes after the append, so a destination that is turned away is still in the record.
            if (address != net::loopback_address()) return false;
        }
    }
    return net::send_datagram(fd, datagram, length, address, port);
}
