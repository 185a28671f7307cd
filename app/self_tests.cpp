#include "app/self_tests.h"

#include "app/frame_pacing.h"
#include "input/input_controller.h"

#include <cstdio>
#include <memory>

namespace {

void sleep_ms(int64_t milliseconds) { sleep_until_ns(steady_now_ns() + milliseconds * 1'000'000); }

} // namespace

int run_rumble_test()
{
    auto controller = std::make_unique<input_controller>();
    if (!controller->open("controller_test"))
        return 1;
    if (!controller->gamepad) {
        std::fprintf(stderr, "No SDL gamepad is connected\n");
        controller->close();
        return 1;
    }
    std::printf("Controller rumble test: low motor, then high motor\n");
    std::fflush(stdout);
    controller->rumble(0xA000, 0, 350);
    sleep_ms(500);
    controller->rumble(0, 0xA000, 350);
    sleep_ms(500);
    controller->close();
    return 0;
}
