// The one background thread of every picture library (box art, banners, bezels): jobs handed over under a
// lock, taken one at a time in the order the library's queue gives and worked outside the lock, results
// kept until the owner collects them. A kind of picture brings its queue and its work, never a loop.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace picture {

// The plain queue: first in, first out. A library adds what it keeps under the same lock.
template <class Job>
struct first_in_first_out {
    std::deque<Job> waiting;

    bool empty() const { return waiting.empty(); }
    Job take()
    {
        Job next = std::move(waiting.front());
        waiting.pop_front();
        return next;
    }
};

// `Queue` is the library's own (guarded by the worker's lock): `empty()`, and `take()` that removes and
// returns the next job. The thread starts on the first hand-over that gives it work.
// Thread: one owner thread calls everything but the work; the work runs on the worker's thread.
template <class Queue, class Result>
class worker {
public:
    using job = decltype(std::declval<Queue&>().take());
    // One job, outside the lock; a job that gives nothing publishes nothing. It should give up soon
    // once `stop` is set: what it gives then is dropped.
    using work_function = std::function<std::optional<Result>(const job&, const std::atomic<bool>& stop)>;

    explicit worker(work_function work) : work_(std::move(work)) {}

    // Sets the stop flag and joins: the job in hand ends at its work's next look at the flag, queued jobs
    // are dropped unworked, and no result comes of either.
    ~worker()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    worker(const worker&) = delete;
    worker& operator=(const worker&) = delete;

    // `edit(queue, in_work)` under the lock, where `in_work` is the job being worked (null when none);
    // it returns true when it gave the queue work, which starts the thread the first time and wakes it.
    // Waits only while the worker takes a job or puts a result.
    template <class Edit>
    void hand_over(Edit&& edit)
    {
        bool more = false;
        {
            std::lock_guard lock(mutex_);
            more = locked_edit(edit);
        }
        if (more) wake_.notify_one();
    }

    // The same, and the finished results taken too, without waiting: false, with nothing done, while the
    // worker holds the lock (the next call does it).
    template <class Edit>
    bool try_hand_over(Edit&& edit, std::vector<Result>& finished)
    {
        bool more = false;
        {
            std::unique_lock lock(mutex_, std::try_to_lock);
            if (!lock.owns_lock()) return false;
            more = locked_edit(edit);
            finished = std::exchange(finished_, {});
        }
        if (more) wake_.notify_one();
        return true;
    }

    // Each result once, in the order the work finished them.
    std::vector<Result> take_finished()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(finished_, {});
    }

private:
    template <class Edit>
    bool locked_edit(Edit& edit)
    {
        const job* in_work = in_work_ ? &*in_work_ : nullptr;
        const bool more = edit(queue_, in_work);
        if (more && !thread_.joinable()) thread_ = std::thread([this] { run(); });
        return more;
    }

    void run()
    {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stop_.load() || !queue_.empty(); });
                if (stop_) return;
                in_work_.emplace(queue_.take());
            }
            // Only this thread changes the job in work, and only under the lock: owners read it there.
            std::optional<Result> result = work_(*in_work_, stop_);
            if (stop_) return;
            std::lock_guard lock(mutex_);
            in_work_.reset();
            if (result) finished_.push_back(std::move(*result));
        }
    }

    work_function work_;  // called on the worker's thread only
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stop_{false};
    Queue queue_;
    std::optional<job> in_work_;
    std::vector<Result> finished_;
    std::thread thread_;  // started under the lock by the owner's thread
};

}  // namespace picture
