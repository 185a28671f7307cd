#include <gtest/gtest.h>

#include "session/detached_video_worker.h"
#include "session/factory_self_test.h"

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
    auto worker = std::make_shared<detached_video_worker>();
    const auto other_owner = worker;
    ::testing::internal::CaptureStdout();
    const int code = run_session_factory_test(std::move(worker));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(code, 2);
}
