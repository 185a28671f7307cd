/*
 * Passes one datagram to the UDP socket helper unchanged and returns its result.
 */
#include "boards/model2/model2_link.h"
#include "net/udp_socket.h"

bool send_link_datagram(const model2_link&, int fd, const uint8_t* datagram, std::size_t length, uint32_t address,
                        uint16_t port)
{
    return net::send_datagram(fd, datagram, length, address, port);
}
