/*
 * Runs the session factory self-test both in this process and through the program's command line,
 * checking the printed line and the exit code together. Success prints one summary and returns 0;
 * a worker that is still shared gives code 2 and no output.
 */
#include <gtest/gtest.h>

#include "session/factory_self_test.h"
#include "tests/app/run_child.h"
#include "tests/app/test_env.h"
#include "video/arcade_video_worker.h"

TEST(session_factory_self_test, passes_every_boundary)
{
    ::testing::internal::CaptureStdout();
    const int code = run_session_factory_test();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Session factory: 300 construct/destroy boundaries passed\n");
    EXPECT_EQ(code, 0);
}

TEST(session_factory_self_test, fails_quietly_when_the_worker_has_another_owner)
{
    auto worker = std::make_shared<arcade_video_worker>();
    // This second reference lives until the test ends, so the worker moved into the call still has
    // another owner.
    const auto other_owner = worker;
    ::testing::internal::CaptureStdout();
    const int code = run_session_factory_test(std::move(worker));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(code, 2);
}

TEST(session_factory_self_test, the_program_runs_it_as_a_tool_mode)
{
    const test_env::fake_home home; // the program may write its per-user files there
    const test_env::child_output run = test_env::run_child({VELK_PROGRAM, "--session-factory-test"});
    // The output and exit status are checked only once the child is known to have finished.
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.out, "Session factory: 300 construct/destroy boundaries passed\n");
    EXPECT_EQ(run.exit_status, 0);
}
