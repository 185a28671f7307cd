// The board test kit's runner on a program that closes its first window and shows another.
#include "tests/boards/program_run.h"

#include <gtest/gtest.h>

namespace {

TEST(board_kit_window, follows_the_programs_window_when_the_one_it_held_closes)
{
    board_kit::program_run run({WINDOW_SWAP_PROBE});
    ASSERT_TRUE(run.focus_window("VELK", board_kit::window_deadline_ms));
    EXPECT_TRUE(run.tap_key("space"));
    EXPECT_TRUE(run.wait_for_title("Capcom", board_kit::window_deadline_ms));
    EXPECT_TRUE(run.tap_key("Return"));
    EXPECT_EQ(run.wait_exit(board_kit::window_deadline_ms), 0);
    EXPECT_EQ(run.out(), "Return on the second window\n");
}

}  // namespace
