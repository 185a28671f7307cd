#include "net/multiplayer_lobby.h"

#include "platform/process.h"

#include <random>

multiplayer_lobby::multiplayer_lobby()
{
    auto name = platform::env_get("VELK_MACHINE_NAME");
    machine_name_ = (name && !name->empty()) ? *name : platform::computer_name();
    if (machine_name_.empty()) machine_name_ = "this machine";
    std::random_device entropy;
    // Zero is never a valid peer id.
    do peer_id_ = entropy(); while (peer_id_ == 0);
}

multiplayer_lobby::~multiplayer_lobby() = default;

void multiplayer_lobby::set_network_play(bool enabled) { network_play_ = enabled; }
