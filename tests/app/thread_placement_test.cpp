// The program's pthread_setaffinity_np (app/thread_affinity.cpp, linked and exported here as in the program):
// a move is refused with EPERM only when the thread that loads a video driver moves itself during the load;
// any other call moves the thread as the C library does, whoever makes it, a library included.
#include <gtest/gtest.h>

#include "platform/driver_load.h"
#include "tests/app/test_env.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

cpu_set_t mask_of(pthread_t thread)
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    pthread_getaffinity_np(thread, sizeof mask, &mask);
    return mask;
}

cpu_set_t only(int cpu)
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    CPU_SET(cpu, &mask);
    return mask;
}

// Each test's threads start with the process's processors and get them back at the end.
class ThreadPlacement : public testing::Test {
protected:
    void SetUp() override
    {
        allowed_ = mask_of(pthread_self());
        if (CPU_COUNT(&allowed_) < 2)
            GTEST_SKIP() << "a move needs two processors to be seen";
        // The highest processor this thread may use, and one other.
        for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && target_ < 0; --cpu)
            if (CPU_ISSET(cpu, &allowed_)) target_ = cpu;
        for (int cpu = 0; cpu < target_ && other_ < 0; ++cpu)
            if (CPU_ISSET(cpu, &allowed_)) other_ = cpu;
    }
    void TearDown() override { sched_setaffinity(0, sizeof allowed_, &allowed_); }

    // Moves the calling thread onto `cpu`; the call's code.
    static int move_self(int cpu)
    {
        const cpu_set_t mask = only(cpu);
        return pthread_setaffinity_np(pthread_self(), sizeof mask, &mask);
    }

    cpu_set_t allowed_{};
    int target_ = -1;
    int other_ = -1;
};

TEST_F(ThreadPlacement, AMoveOutsideADriverLoadIsMade)
{
    ASSERT_EQ(move_self(target_), 0);
    const cpu_set_t want = only(target_);
    const cpu_set_t now = mask_of(pthread_self());
    EXPECT_TRUE(CPU_EQUAL(&now, &want));
    EXPECT_EQ(sched_getcpu(), target_);
    ASSERT_EQ(move_self(other_), 0);
    EXPECT_EQ(sched_getcpu(), other_);
}

TEST_F(ThreadPlacement, TheLoadingThreadsMoveOfItselfIsRefusedAsNotPermittedUntilTheLoadEnds)
{
    {
        const platform::driver_load outer;
        {
            const platform::driver_load inner;
            EXPECT_EQ(move_self(target_), EPERM);
        }
        // The inner stretch ended inside the outer one: still loading.
        EXPECT_EQ(move_self(target_), EPERM);
        const cpu_set_t now = mask_of(pthread_self());
        EXPECT_TRUE(CPU_EQUAL(&now, &allowed_)) << "a refused move left the thread's processors changed";
    }
    EXPECT_FALSE(platform::loading_driver());
    ASSERT_EQ(move_self(target_), 0);
    EXPECT_EQ(sched_getcpu(), target_);
}

TEST_F(ThreadPlacement, DuringALoadOtherThreadsMovesAndTheLoadersMoveOfAnotherThreadAreMade)
{
    const platform::driver_load loading;
    // A driver's own thread placing itself while the load goes on.
    int code = -1;
    int ran_on = -1;
    std::thread own([&] {
        code = move_self(target_);
        ran_on = sched_getcpu();
    });
    own.join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ran_on, target_);

    // The loading thread placing a thread of the driver's.
    std::atomic<bool> placed{false};
    std::thread worker([&] {
        while (!placed) std::this_thread::yield();
    });
    const cpu_set_t want = only(other_);
    const int placed_code = pthread_setaffinity_np(worker.native_handle(), sizeof want, &want);
    const cpu_set_t now = mask_of(worker.native_handle());
    placed = true;
    worker.join();
    EXPECT_EQ(placed_code, 0);
    EXPECT_TRUE(CPU_EQUAL(&now, &want));
}

// A library loaded by the program calls the program's function, not the C library's, at its load (while the
// dynamic loader's lock is held, as a driver's start inside dlopen would) and after it.
TEST_F(ThreadPlacement, ALibrarysCallsAtItsLoadInsideADriverLoadAreRefusedOnTheLoadingThreadOnly)
{
    const test_env::temp_dir dir;
    const std::string record = (dir.path() / "placements").string();
    const test_env::scoped_env saved{"VELK_PLACEMENT_RECORD"};
    setenv("VELK_PLACEMENT_RECORD", record.c_str(), 1);
    void* library = nullptr;
    {
        const platform::driver_load loading;
        library = dlopen(PLACEMENT_PROBE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    }
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_EQ(test_env::read_file(record), "plain self=" + std::to_string(EPERM) + " own_thread=0\n");
    const auto move = reinterpret_cast<int (*)()>(dlsym(library, "velk_probe_move_self"));
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move(), 0);
    {
        const platform::driver_load loading;
        EXPECT_EQ(move(), EPERM);
    }
    dlclose(library);
}

}  // namespace
