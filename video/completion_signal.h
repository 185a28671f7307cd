#pragma once
// One-shot hand-back from a render-thread task to the caller waiting for it. The task alone owns
// the sending end; destroying it unsent marks the signal discarded, so a wait always ends. An
// error moves across whole under the lock, so the render thread keeps no share of it.
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

enum class completion_outcome { done, discarded, timed_out };

template <class T>
class completion_state {
public:
    void finish(T result)
    {
        {
            std::lock_guard lock(mutex);
            if (status != state::pending)
                return;
            value = std::move(result);
            status = state::done;
        }
        signal.notify_all();
    }

    void fail(std::exception_ptr failure)
    {
        {
            std::lock_guard lock(mutex);
            if (status != state::pending)
                return;
            error = std::move(failure);
            status = state::failed;
        }
        signal.notify_all();
    }

    void discard()
    {
        {
            std::lock_guard lock(mutex);
            if (status != state::pending)
                return;
            status = state::discarded;
        }
        signal.notify_all();
    }

    // Rethrows the task's error; `result` receives the value when done.
    completion_outcome wait(T* result, std::optional<std::chrono::steady_clock::duration> limit = std::nullopt)
    {
        std::unique_lock lock(mutex);
        auto settled = [this] { return status != state::pending; };
        if (limit) {
            if (!signal.wait_for(lock, *limit, settled))
                return completion_outcome::timed_out;
        } else {
            signal.wait(lock, settled);
        }
        if (status == state::failed) {
            std::exception_ptr failure = std::move(error);
            lock.unlock();
            std::rethrow_exception(failure);
        }
        if (status == state::discarded)
            return completion_outcome::discarded;
        if (result)
            *result = std::move(value);
        return completion_outcome::done;
    }

private:
    enum class state { pending, done, failed, discarded };
    std::mutex mutex;
    std::condition_variable signal;
    state status = state::pending;
    T value{};
    std::exception_ptr error;
};

// The sending end, carried by the task.
template <class T>
class completion_sender {
public:
    explicit completion_sender(std::shared_ptr<completion_state<T>> state) : target(std::move(state)) {}
    completion_sender(completion_sender&&) noexcept = default;
    completion_sender& operator=(completion_sender&&) = delete;
    ~completion_sender()
    {
        if (target)
            target->discard();
    }

    void finish(T result) { target->finish(std::move(result)); }
    void fail(std::exception_ptr failure) { target->fail(std::move(failure)); }

private:
    std::shared_ptr<completion_state<T>> target;
};

struct completion_none {};
