// The background worker every picture library runs: one job at a time in its queue's order, a stop that
// drops what is queued, and an owner that never waits on the work.
#include "media/picture_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Opens once told to, or after the fail-safe, so a test that goes wrong ends instead of hanging.
class gate {
public:
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // False when the fail-safe opened it.
    bool pass(std::chrono::milliseconds fail_safe = 20s)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, fail_safe, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// The largest number first: a queue with an order of its own, unlike the order the jobs came in.
struct largest_first {
    std::multiset<int> waiting;
    bool empty() const { return waiting.empty(); }
    int take()
    {
        const auto last = std::prev(waiting.end());
        const int next = *last;
        waiting.erase(last);
        return next;
    }
};

using worker = picture::worker<largest_first, int>;

template <class Done>
bool wait_until(Done done, std::chrono::milliseconds limit = 20s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::vector<int> collect(worker& w, std::size_t count)
{
    std::vector<int> got;
    wait_until([&] {
        for (int r : w.take_finished()) got.push_back(r);
        return got.size() >= count;
    });
    return got;
}

void give(worker& w, std::initializer_list<int> jobs)
{
    w.hand_over([&](largest_first& q, const int*) {
        q.waiting.insert(jobs);
        return true;
    });
}

int threads_of_this_process()
{
    // A sanitizer starts a thread of its own with the first thread made: that one is made here first.
    static const bool settled = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)settled;
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == "Threads:" && status >> word) return std::stoi(word);
    return -1;
}

// A joined thread may leave the process's count a moment after the join.
bool threads_come_to(int count)
{
    return wait_until([&] { return threads_of_this_process() == count; }, 5s);
}

TEST(picture_worker, works_one_job_at_a_time_in_the_order_its_queue_gives)
{
    gate first_held;
    std::atomic<int> running{0}, most_running{0};
    worker w([&](const int& job, const std::atomic<bool>&) -> std::optional<int> {
        const int now = ++running;
        most_running = std::max(most_running.load(), now);
        if (job == 0) first_held.pass();
        --running;
        if (job != 0 && job % 2 == 0) return std::nullopt;
        return job * 10;
    });
    give(w, {0});
    // While 0 is worked, the owner sees it in work and queues more behind it, in no particular order.
    bool saw_in_work = false;
    ASSERT_TRUE(wait_until([&] {
        w.hand_over([&](largest_first&, const int* in_work) {
            saw_in_work = in_work && *in_work == 0;
            return false;
        });
        return saw_in_work;
    }));
    give(w, {3, 1});
    give(w, {2, 5});
    first_held.open();
    // Even jobs but 0 give nothing: the rest come in the queue's order, largest first.
    EXPECT_EQ(collect(w, 4), (std::vector<int>{0, 50, 30, 10}));
    EXPECT_EQ(most_running.load(), 1);
    w.hand_over([&](largest_first&, const int* in_work) {
        EXPECT_EQ(in_work, nullptr);
        return false;
    });
}

TEST(picture_worker, starts_its_thread_on_the_first_hand_over_that_gives_work_and_joins_it_idle)
{
    const int before = threads_of_this_process();
    ASSERT_GT(before, 0);
    auto w = std::make_unique<worker>([](const int& job, const std::atomic<bool>&) { return std::optional<int>(job); });
    w->hand_over([](largest_first&, const int*) { return false; });
    EXPECT_TRUE(w->take_finished().empty());
    EXPECT_EQ(threads_of_this_process(), before);
    give(*w, {7});
    EXPECT_EQ(collect(*w, 1), std::vector<int>{7});
    EXPECT_EQ(threads_of_this_process(), before + 1);
    give(*w, {8});
    EXPECT_EQ(collect(*w, 1), std::vector<int>{8});
    EXPECT_EQ(threads_of_this_process(), before + 1);
    // Waiting with nothing queued, it wakes to the stop and ends.
    w.reset();
    EXPECT_TRUE(threads_come_to(before)) << threads_of_this_process() << " threads, not " << before;
}

// Stopping with work queued: the job in hand sees the stop, nothing queued is worked, and the thread is joined.
TEST(picture_worker, a_stop_ends_the_job_in_hand_and_drops_the_queued_ones)
{
    const int before = threads_of_this_process();
    std::atomic<int> worked{0};
    std::atomic<bool> saw_stop{false};
    auto w = std::make_unique<worker>([&](const int&, const std::atomic<bool>& stop) -> std::optional<int> {
        ++worked;
        saw_stop = wait_until([&] { return stop.load(); });
        return 1;
    });
    give(*w, {9});
    ASSERT_TRUE(wait_until([&] { return worked.load() == 1; }));
    give(*w, {1, 2, 3, 4});
    w.reset();
    EXPECT_TRUE(saw_stop.load());
    EXPECT_EQ(worked.load(), 1);
    EXPECT_TRUE(threads_come_to(before)) << threads_of_this_process() << " threads, not " << before;
}

// The owner's calls take the lock only as long as a hand-over does, never for the work.
TEST(picture_worker, the_owner_never_waits_on_the_work)
{
    gate work_held;
    std::atomic<bool> released_by_fail_safe{false};
    worker w([&](const int& job, const std::atomic<bool>&) -> std::optional<int> {
        if (job == 1) released_by_fail_safe = !work_held.pass();
        return job;
    });
    give(w, {1});
    ASSERT_TRUE(wait_until([&] {
        bool in_work = false;
        w.hand_over([&](largest_first&, const int* job) {
            in_work = job != nullptr;
            return false;
        });
        return in_work;
    }));
    // The work is held: every call of the owner still returns.
    give(w, {2});
    EXPECT_TRUE(w.take_finished().empty());
    std::vector<int> finished;
    EXPECT_TRUE(w.try_hand_over([](largest_first& q, const int*) { return !q.empty(); }, finished));
    EXPECT_TRUE(finished.empty());

    // A hand-over of another thread holds the lock: the try returns at once, having done nothing.
    gate edit_held;
    std::atomic<bool> editing{false};
    std::thread other([&] {
        w.hand_over([&](largest_first&, const int*) {
            editing = true;
            edit_held.pass();
            return false;
        });
    });
    ASSERT_TRUE(wait_until([&] { return editing.load(); }));
    bool edited = false;
    EXPECT_FALSE(w.try_hand_over(
        [&](largest_first&, const int*) {
            edited = true;
            return false;
        },
        finished));
    EXPECT_FALSE(edited);
    edit_held.open();
    other.join();

    work_held.open();
    std::vector<int> all;
    ASSERT_TRUE(wait_until([&] {
        std::vector<int> more;
        if (w.try_hand_over([](largest_first&, const int*) { return false; }, more))
            all.insert(all.end(), more.begin(), more.end());
        return all.size() >= 2;
    }));
    EXPECT_EQ(all, (std::vector<int>{1, 2}));
    EXPECT_FALSE(released_by_fail_safe.load());
}

}  // namespace
