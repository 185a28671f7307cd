// The short turns a game's thread asks for: on, with its nice value and policy kept, and off again after.
#include <gtest/gtest.h>

#include "platform/time_slice.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <thread>

namespace {

struct attributes {
    uint32_t size;
    uint32_t policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime;
    uint64_t deadline;
    uint64_t period;
};

attributes own()
{
    attributes a{};
    syscall(SYS_sched_getattr, 0, &a, sizeof a, 0);
    return a;
}

// Turns the thread asks for are kept from Linux 6.12 on.
bool kernel_keeps_slices()
{
    utsname name{};
    int major = 0, minor = 0;
    return uname(&name) == 0 && std::sscanf(name.release, "%d.%d", &major, &minor) == 2 &&
           (major > 6 || (major == 6 && minor >= 12));
}

// Runs the check on a thread of its own, so the test's own thread keeps its settings.
template <typename Check>
void on_a_thread(Check check)
{
    std::thread([&] { check(); }).join();
}

TEST(ShortTimeSlice, TheThreadGetsShortTurnsWithItsNiceValueAndGetsTheSchedulersBackAfter)
{
    if (!kernel_keeps_slices()) GTEST_SKIP() << "this kernel keeps no slice a thread asks for";
    on_a_thread([] {
        // A nice value of its own, which the request must not reset to 0.
        ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 4), 0);
        const attributes before = own();
        ASSERT_EQ(before.policy, uint32_t(SCHED_OTHER));
        ASSERT_EQ(before.nice, 4);
        {
            const platform::short_time_slice turns(1'000'000);
            EXPECT_TRUE(turns.taken());
            const attributes during = own();
            EXPECT_EQ(during.runtime, 1'000'000u);
            EXPECT_EQ(during.policy, uint32_t(SCHED_OTHER));
            EXPECT_EQ(during.nice, 4);
        }
        const attributes after = own();
        EXPECT_EQ(after.runtime, before.runtime);
        EXPECT_EQ(after.nice, 4);
    });
}

TEST(ShortTimeSlice, AThreadUnderAnotherPolicyIsLeftAsItIs)
{
    on_a_thread([] {
        const sched_param none{};
        ASSERT_EQ(sched_setscheduler(0, SCHED_BATCH, &none), 0);
        const attributes before = own();
        {
            const platform::short_time_slice turns(1'000'000);
            EXPECT_FALSE(turns.taken());
            EXPECT_EQ(own().policy, uint32_t(SCHED_BATCH));
            EXPECT_EQ(own().runtime, before.runtime);
        }
        EXPECT_EQ(own().policy, uint32_t(SCHED_BATCH));
    });
}

}  // namespace
