/*
 * Each test starts the helper as a child process in one mode, waits for it to finish, then
 * compares its exit status and both streams with exact text. What the history itself held comes
 * back separately, through a report file or a count on stderr.
 */
#include "run_child.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(console_capture_test, history_keeps_400_lines_of_400_characters)
{
    test_env::temp_dir dir;
    auto report_path = dir.path() / "report";
    auto run = test_env::run_child({CONSOLE_CAPTURE_HELPER, "history", report_path.string()});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_status, 0);
    // Lines count from 0 and 450 are printed, so the 400 kept are 50 to 449 and a request from 0
    // starts at 50.
    EXPECT_EQ(test_env::read_file(report_path),
              "line0=abc\n"
              "line1_length=400\n"
              "line2=[]\n"
              "count=450\n"
              "since0_size=400\n"
              "since0_first=50\n"
              "since0_front=line 50\n"
              "since440_first=440\n"
              "since440=line 440..line 444 (5)\n"
              "since450_size=0\n");
    // Everything still reaches the console, each stream on its own descriptor.
    EXPECT_EQ(run.out.substr(0, 5), "abc\r\n");
    EXPECT_NE(run.out.find("line 449\nunfinished"), std::string::npos);
    EXPECT_EQ(run.err, "\n");
}

TEST(console_capture_test, output_printed_just_before_exit_all_arrives)
{
    std::string expected;
    for (int i = 0; i < 10000; ++i) expected += "out " + std::to_string(i) + "\n";
    for (int run = 0; run < 50; ++run) {
        auto result = test_env::run_child({CONSOLE_CAPTURE_HELPER, "flood"});
        ASSERT_TRUE(result.finished) << "run " << run;
        ASSERT_EQ(result.exit_status, 0) << "run " << run;
        // Sizes first: a loss then fails with two numbers, not two texts of 88890 bytes.
        ASSERT_EQ(result.out.size(), expected.size()) << "run " << run;
        ASSERT_EQ(result.out, expected) << "run " << run;
        ASSERT_EQ(result.err, "err last\n") << "run " << run;
    }
}

TEST(console_capture_test, wall_columns_write_to_the_console_not_the_pipe)
{
    test_env::temp_dir dir;
    test_env::scoped_env env{"VELK_TEST_WALL_DIR"};
    // The helper gets the same folder as an argument and waits there for the column's .argv
    // record.
    setenv("VELK_TEST_WALL_DIR", dir.path().c_str(), 1);
    auto run = test_env::run_child({CONSOLE_CAPTURE_HELPER, "wall", WALL_CHILD_HELPER, dir.path().string()});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "parent line\ncolumn 1 says hello\n");
    // Only "parent line" was counted, though the column's line reached stdout too.
    EXPECT_EQ(run.err, "history=1\n");
}
