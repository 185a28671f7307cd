// The short turns a game's thread asks for: on, with its nice value and policy kept, its own and not the threads it
// starts, off again after; and a word when they are not given.
#include <gtest/gtest.h>

#include "platform/time_slice.h"

#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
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

// A thread the requester starts while it plays (a board's worker, a library's) gets the scheduler's own turns, with
// the nice value it inherits as ever.
TEST(ShortTimeSlice, AThreadStartedDuringTheRequestHasTheSchedulersTurns)
{
    if (!kernel_keeps_slices()) GTEST_SKIP() << "this kernel keeps no slice a thread asks for";
    on_a_thread([] {
        ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 3), 0);
        const attributes before = own();
        const platform::short_time_slice turns(1'000'000);
        ASSERT_TRUE(turns.taken());
        attributes started{};
        std::thread([&] { started = own(); }).join();
        EXPECT_EQ(started.runtime, before.runtime);
        EXPECT_EQ(started.nice, 3);
        EXPECT_EQ(started.policy, uint32_t(SCHED_OTHER));
        EXPECT_EQ(own().runtime, 1'000'000u) << "the requester keeps its own turns";
    });
}

// Without the privilege to clear what it set (most users), the requester still gets the scheduler's turn back.
TEST(ShortTimeSlice, AnUnprivilegedThreadGetsTheSchedulersTurnsBackAfter)
{
    if (!kernel_keeps_slices()) GTEST_SKIP() << "this kernel keeps no slice a thread asks for";
    on_a_thread([] {
        // Capabilities are per thread: this one gives up CAP_SYS_NICE for good.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
        data[0].effective &= ~(1u << CAP_SYS_NICE);
        data[0].permitted &= ~(1u << CAP_SYS_NICE);
        ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
        const attributes before = own();
        {
            const platform::short_time_slice turns(1'000'000);
            EXPECT_TRUE(turns.taken());
            EXPECT_EQ(own().runtime, 1'000'000u);
        }
        EXPECT_EQ(own().runtime, before.runtime);
        attributes started{};
        std::thread([&] { started = own(); }).join();
        EXPECT_EQ(started.runtime, before.runtime);
    });
}

// In a child process whose sched_setattr gives `answer` (an errno; 0: accepted, as a kernel before the per-thread
// slice does, keeping nothing): two requests, what the first says and how often the program is told.
std::string in_a_child_whose_kernel_answers(int answer)
{
    int out[2];
    if (pipe(out) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_sched_setattr, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (uint32_t(answer) & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{sizeof filter / sizeof filter[0], filter};
        std::string said = "no filter";
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0) {
            int told = 0;
            std::string heard;
            const auto tell = [&](const std::string& why) {
                ++told;
                heard = why;
            };
            bool taken = true;
            {
                const platform::short_time_slice first(1'000'000, tell);
                taken = first.taken();
                said = first.refusal();
            }
            { const platform::short_time_slice second(1'000'000, tell); }
            said = std::string(taken ? "taken" : "not taken") + ", told " + std::to_string(told) + ": " + heard +
                   (heard == said ? "" : " (refusal differs: " + said + ")");
        }
        (void)!write(out[1], said.data(), said.size());
        _exit(0);
    }
    close(out[1]);
    std::string said;
    char buffer[256];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, std::size_t(got));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return said;
}

// Where the turns are not given, the program hears it once, and why.
TEST(ShortTimeSlice, TurnsNotGivenAreToldOnceAndWhy)
{
    EXPECT_EQ(in_a_child_whose_kernel_answers(EPERM),
              "not taken, told 1: the scheduler refused them (Operation not permitted)");
    EXPECT_EQ(in_a_child_whose_kernel_answers(0),
              "not taken, told 1: this kernel keeps no per-thread time slice (Linux 6.12 and later do)");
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
