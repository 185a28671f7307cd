/*
 * Plugs a software gamepad into SDL so that tests can move its axes, press its buttons and watch
 * the motor levels SDL sends back. SDL holds this object's address as callback data while the pad
 * is attached, so the object must not move or die before detach. A rumble request runs on_rumble,
 * which stores the levels, tells the observer and then reports success or failure.
 */
#pragma once
// An SDL virtual gamepad with six axes and a rumble callback that keeps the last levels SDL passed on.
#include <SDL3/SDL.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

class virtual_pad {
public:
    explicit virtual_pad(bool with_rumble = true) : rumble(with_rumble) { attach(); }
    ~virtual_pad() { detach(); }

    void attach()
    {
        SDL_VirtualJoystickDesc desc;
        SDL_INIT_INTERFACE(&desc);
        desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
        desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
        desc.name = "VELK Test Pad";
        desc.userdata = this;
        if (rumble)
            desc.Rumble = on_rumble;
        id = SDL_AttachVirtualJoystick(&desc);
        if (!id)
            throw std::runtime_error(std::string("virtual joystick: ") + SDL_GetError());
        joystick = SDL_OpenJoystick(id);
        // Triggers rest at the bottom of their travel.
        set_axis(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, -32768);
        set_axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, -32768);
        // SDL applies virtual axis values at its next joystick update, so without this call the
        // triggers would not yet read as released.
        SDL_UpdateJoysticks();
    }

    void detach()
    {
        // The handle is closed before its device goes. Both fields are then cleared, so the
        // destructor does nothing more after a manual detach.
        if (joystick)
            SDL_CloseJoystick(joystick);
        joystick = nullptr;
        if (id)
            SDL_DetachVirtualJoystick(id);
        id = 0;
    }

    void set_axis(int axis, std::int16_t value) { SDL_SetJoystickVirtualAxis(joystick, axis, value); }
    void set_button(int button, bool down) { SDL_SetJoystickVirtualButton(joystick, button, down); }

    SDL_JoystickID id = 0;
    std::atomic<bool> rumble_fails{false};
    std::atomic<std::uint32_t> rumble_calls{0};
    std::atomic<std::uint16_t> last_low{0}, last_high{0};
    // Sees every request SDL passes on, on the thread that made it.
    std::function<void(std::uint16_t low, std::uint16_t high)> observer;

private:
    static bool SDLCALL on_rumble(void* user, std::uint16_t low, std::uint16_t high)
    {
        auto* self = static_cast<virtual_pad*>(user);
        // Levels are stored before the counter rises, so a test that waits for rumble_calls reads
        // levels at least that new.
        self->last_low = low;
        self->last_high = high;
        ++self->rumble_calls;
        if (self->observer)
            self->observer(low, high);
        if (self->rumble_fails)
            return SDL_SetError("test pad motor jammed");
        return true;
    }

    bool rumble;
    SDL_Joystick* joystick = nullptr;
};
