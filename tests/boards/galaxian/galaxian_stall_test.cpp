// The whole program stopped for 40 ms every 400 ms (a machine that stalls now and then): the game loses real time
// that fewer pictures cannot give back, so the picture spacing may try fewer but keeps none, and the player goes on
// seeing nearly every frame.
#include <gtest/gtest.h>

#include "tests/boards/galaxian/discrete_fixture.h"
#include "tests/boards/program_run.h"
#include "tests/boards/rom_set_kit.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

TEST(galaxian_stalls, a_machine_that_stalls_keeps_its_pictures)
{
    rom_fixture::temp_home home;
    const board_kit::end_to_end_env env(home.root());
    const auto zip = board_kit::write_rom_zip(home.root() / "roms" / "galaxian.zip",
                                              discrete_fixture::set_files(discrete_fixture::galaxian_kind));

    board_kit::program_run velk({VELK_PROGRAM, zip.string()});
    ASSERT_TRUE(velk.started());
    ASSERT_TRUE(velk.focus_window("VELK", board_kit::window_deadline_ms)) << velk.out() << velk.err();
    ASSERT_TRUE(velk.wait_for_output("Galaxian frame 600 ", board_kit::window_deadline_ms)) << velk.out();
    // 16 s of stalls: long enough for the spacing's trials of fewer pictures (the first after two seconds that
    // lost time) to be made and measured.
    for (int k = 0; k < 40 && velk.running(); ++k) {
        ::kill(velk.pid(), SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        ::kill(velk.pid(), SIGCONT);
        std::this_thread::sleep_for(std::chrono::milliseconds(360));
    }
    EXPECT_EQ(velk.terminate(), 0) << velk.err();
    const std::string log = test_env::read_file(home.data() / "VELK" / "session.log");
    bool found = false;
    const std::string line = board_kit::line_after(log, "Pictures: ", &found);
    ASSERT_TRUE(found) << log;
    std::printf("%s\n", line.c_str());
    unsigned long long drawn = 0, frames = 0;
    double widest = 0;
    int tried = 0, kept = 0, narrowed = 0, undone = 0;
    ASSERT_EQ(std::sscanf(line.c_str(),
                          "%llu of the game's %llu frames drawn, spaced up to %lf ms apart for the game's pace "
                          "(fewer tried %d times, kept %d; more tried %d times, undone %d)",
                          &drawn, &frames, &widest, &tried, &kept, &narrowed, &undone),
              7)
        << line;
    EXPECT_EQ(kept, 0) << line;
    // Fewer pictures only for the trials (96 % of the frames drawn on a quiet machine, 99 % with no spacing, 79 %
    // beside three other tests on two cores); a rule that keeps them wider showed 37 %. The bound lies between, with
    // room for a busy machine's renderer.
    EXPECT_GE(drawn * 100, frames * 60) << line;
}

} // namespace
