// The kit's busy set (68020 mix, both DSPs in a MAC/BANZ loop, the C74 writing a C352 register every few hundred
// cycles) on a System 22 session of its own, with a headless video worker and OpenAL's null output.
#pragma once

#include "boards/system22/system22_emulator.h"
#include "tests/boards/system22/board_sets.h"
#include "video/arcade_video_worker.h"

#include <cstdlib>
#include <memory>

struct busy_board {
    test_env::temp_dir dir;
    std::shared_ptr<arcade_video_worker> worker = std::make_shared<arcade_video_worker>();
    std::shared_ptr<arcade_cabinet_state> cabinet = std::make_shared<arcade_cabinet_state>();
    std::unique_ptr<system22_emulator> emulator;  // null when the set did not load

    // run_first_frame: one frame runs at once, in which the 68020 releases the DSPs and the C74.
    explicit busy_board(bool run_first_frame = false)
    {
        setenv("VELK_HEADLESS", "1", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        using namespace system22_kit;
        const images in = busy_images();
        const auto folder = ridgerac_set(in).write_folder(dir.path() / "ridgerac");
        write_companions(folder, in);
        emulator = std::make_unique<system22_emulator>(worker, cabinet);
        if (!emulator->initialize(folder.string(), folder.string(), emulator_settings{}))
            emulator.reset();
        else if (run_first_frame)
            emulator->run_frame();
    }
    ~busy_board()
    {
        emulator.reset();
        worker->stop();
    }
};
