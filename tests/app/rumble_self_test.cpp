// "--rumble-test" in-process against an SDL virtual gamepad; each request SDL hands on is
// recorded with the time it arrived.
#include "app/self_tests.h"
#include "tests/input/input_test_env.h"
#include "tests/input/virtual_pad.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The test calls the rumble routine on its own thread while a second thread keeps updating SDL,
// and the pad's observer appends each motor request to a list under a mutex. Once the second
// thread has ended, the list is split into starts and stops, whose values and arrival times are
// checked.
struct motor_request {
    uint16_t low, high;
    std::chrono::steady_clock::time_point at;
};

} // namespace

TEST(rumble_self_test, drives_the_low_then_the_high_motor)
{
    isolated_input_env env;
    test_env::scoped_env node{"VELK_CABINET_NODE"};
    unsetenv("VELK_CABINET_NODE");
    ASSERT_TRUE(SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMEPAD)) << SDL_GetError();
    std::mutex lock;
    std::vector<motor_request> requests;
    auto pad = std::make_unique<virtual_pad>();
    pad->observer = [&](uint16_t low, uint16_t high) {
        std::lock_guard guard(lock);
        requests.push_back({low, high, std::chrono::steady_clock::now()});
    };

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
    // The updater must have ended before the pad goes and SDL shuts down, or an update could still
    // run during either.
    updater.join();
    pad.reset();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMEPAD);

    EXPECT_EQ(code, 0);
    EXPECT_NE(out.find("Controller rumble test: low motor, then high motor\n"), std::string::npos);
    std::lock_guard guard(lock);
    std::vector<motor_request> moving;
    std::vector<motor_request> stops;
    // A request with both motors at zero is a stop: {0xA000, 0} goes to moving, {0, 0} to stops.
    // Arrival order is kept in both.
    for (const motor_request& request : requests)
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
    // Stops that arrived before the first start say nothing about its length, so they are passed
    // over.
    const motor_request* first_stop = nullptr;
    for (const motor_request& stop : stops)
        if (stop.at > moving[0].at) {
            first_stop = &stop;
            break;
        }
    ASSERT_NE(first_stop, nullptr);
    EXPECT_GE(ms(first_stop->at - moving[0].at), 345);
    // With the second start at 495 ms or later, a stop below 495 ms is known to belong to the
    // first request.
    EXPECT_LT(ms(first_stop->at - moving[0].at), 495);
}
