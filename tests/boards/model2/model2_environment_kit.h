// A private environment per board under test, and free loopback ports, so that the link and
// saved-memory tests of several cabinets run side by side in one process and in parallel.
#pragma once

#include "boards/model2/model2_environment.h"
#include "net/udp_socket.h"

#include <map>
#include <memory>
#include <string>

namespace model2_kit {

class fake_environment {
public:
    void set(const std::string& name, const std::string& value) { (*vars_)[name] = value; }
    void unset(const std::string& name) { vars_->erase(name); }
    // Shares the variables: later set and unset calls are seen.
    model2_environment lookup() const
    {
        return [vars = vars_](const char* name) -> const char* {
            const auto at = vars->find(name);
            return at == vars->end() ? nullptr : at->second.c_str();
        };
    }

private:
    std::shared_ptr<std::map<std::string, std::string>> vars_ = std::make_shared<std::map<std::string, std::string>>();
};

// A port nothing on 127.0.0.1 is bound to at the time of the call.
inline uint16_t free_udp_port()
{
    const int fd = net::open_udp_socket();
    net::bind_ipv4(fd, net::loopback_address(), 0);
    const uint16_t port = net::bound_port(fd);
    net::close_socket(fd);
    return port;
}

}  // namespace model2_kit
