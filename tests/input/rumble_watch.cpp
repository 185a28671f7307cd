/*
 * Hands each motor command's levels, duration and frame number to one registered callback, on the
 * sending thread; while no callback is set the command passes unrecorded.
 */
#include "tests/input/rumble_watch.h"

#include "input/rumble.h"

namespace {

rumble_command_observer command_observer = nullptr;
void* command_observer_user = nullptr;

}  // namespace

void before_rumble_command(std::uint16_t low, std::uint16_t high, std::uint32_t ms, std::uint64_t frame)
{
    if (command_observer)
        command_observer(command_observer_user, low, high, ms, frame);
}

void set_rumble_command_observer(rumble_command_observer observer, void* user)
{
    command_observer = observer;
    command_observer_user = user;
}
