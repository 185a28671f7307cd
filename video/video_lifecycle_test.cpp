/*
 * Starts one video worker, then twenty times starts it again without a stop, presents a frame and
 * resets the session, alternating between 640x480 and 320x224 so that the picture size changes at
 * each boundary.
 */
#include "video/video_lifecycle_test.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "video/arcade_video_worker.h"

int run_video_lifecycle_test()
{
    auto worker = std::make_shared<arcade_video_worker>();
    const emulator_settings settings;
    if (!worker->start(settings))
        return 1;
    // Sized for the larger picture; the smaller one uses just its beginning.
    const std::vector<unsigned char> frame(640 * 480 * 4, 0x40);
    for (int iteration = 0; iteration < 20; ++iteration) {
        if (!worker->start(settings))
            return 2;
        const bool even = iteration % 2 == 0;
        worker->present_rgba_frame(frame.data(), even ? 640 : 320, even ? 480 : 224, 0, 0);
        worker->reset_session();
        if (worker->host_stop_code() != 0)
            return 3;
    }
    worker->stop();
    std::printf("Persistent video worker: 20 session boundaries passed\n");
    return 0;
}
