// "--rumble-test" in-process against an SDL virtual gamepad whose rumble callback records each
// request SDL hands on, with the time it arrived.
#include "app/self_tests.h"
#include "tests/input/input_test_env.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct motor_request {
    uint16_t low, high;
    std::chrono::steady_clock::time_point at;
};

struct recording_pad {
    std::mutex lock;
    std::vector<motor_request> requests;
    SDL_JoystickID id = 0;
    SDL_Joystick* joystick = nullptr;

    static bool SDLCALL on_rumble(void* user, uint16_t low, uint16_t high)
    {
        auto* self = static_cast<recording_pad*>(user);
        std::lock_guard guard(self->lock);
        self->requests.push_back({low, high, std::chrono::steady_clock::now()});
        return true;
    }
};

} // namespace

TEST(rumble_self_test, drives_the_low_then_the_high_motor)
{
    isolated_input_env env;
    test_env::scoped_env node{"VELK_CABINET_NODE"};
    unsetenv("VELK_CABINET_NODE");
    ASSERT_TRUE(SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMEPAD)) << SDL_GetError();
    recording_pad pad;
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.name = "VELK Rumble Pad";
    desc.userdata = &pad;
    desc.Rumble = recording_pad::on_rumble;
    pad.id = SDL_AttachVirtualJoystick(&desc);
    ASSERT_NE(pad.id, 0u) << SDL_GetError();
    pad.joystick = SDL_OpenJoystick(pad.id);

    // SDL ends a timed rumble when the joysticks are updated past its end.
    std::atomic<bool> updating{true};
    std::thread updater([&] {
        while (updating) {
            SDL_UpdateJoysticks();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    ::testing::internal::CaptureStdout();
    const int code = run_rumble_test();
    const std::string out = ::testing::internal::GetCapturedStdout();
    updating = false;
    updater.join();
    SDL_CloseJoystick(pad.joystick);
    SDL_DetachVirtualJoystick(pad.id);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMEPAD);

    EXPECT_EQ(code, 0);
    EXPECT_NE(out.find("Controller rumble test: low motor, then high motor\n"), std::string::npos);
    std::lock_guard guard(pad.lock);
    std::vector<motor_request> moving;
    std::vector<motor_request> stops;
    for (const motor_request& request : pad.requests)
        (request.low || request.high ? moving : stops).push_back(request);
    ASSERT_EQ(moving.size(), 2u);
    EXPECT_EQ(moving[0].low, 0xA000);
    EXPECT_EQ(moving[0].high, 0);
    EXPECT_EQ(moving[1].low, 0);
    EXPECT_EQ(moving[1].high, 0xA000);
    const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    EXPECT_GE(ms(moving[1].at - moving[0].at), 495);
    // Each request ran for its 350 ms before SDL stopped the motors.
    ASSERT_FALSE(stops.empty());
    const motor_request* first_stop = nullptr;
    for (const motor_request& stop : stops)
        if (stop.at > moving[0].at) {
            first_stop = &stop;
            break;
        }
    ASSERT_NE(first_stop, nullptr);
    EXPECT_GE(ms(first_stop->at - moving[0].at), 345);
    EXPECT_LT(ms(first_stop->at - moving[0].at), 495);
}
