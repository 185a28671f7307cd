#include "platform/stop_request.h"

#include "platform/deadline_guard.h"
#include "platform/last_line.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <system_error>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

// Lock-free, so the handler may touch them.
std::atomic<int> signal_seen{0};
std::atomic<int> wake_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void on_stop_signal(int signal)
{
    const int saved_errno = errno;
    int none = 0;
    signal_seen.compare_exchange_strong(none, signal);
    if (const int fd = wake_fd.load(); fd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(fd, &one, sizeof one);
    }
    errno = saved_errno;
}

void install(struct sigaction* previous_term, struct sigaction* previous_int, struct sigaction* previous_hup)
{
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, previous_term);
    sigaction(SIGINT, &action, previous_int);
    // A hang-up that was ignored when the program started (nohup) stays ignored: the program outlives its terminal.
    struct sigaction hang_up {};
    sigaction(SIGHUP, nullptr, &hang_up);
    if (previous_hup) *previous_hup = hang_up;
    if (hang_up.sa_handler != SIG_IGN) sigaction(SIGHUP, &action, nullptr);
}

// Never destroyed: the watcher may still wait on it while the program's statics go.
struct stretches {
    std::mutex mutex;
    std::condition_variable entered;
    int depth = 0;
    const char* what = "";
    std::function<void()> hook;
};
stretches& stretch_state()
{
    static stretches* state = new stretches;
    return *state;
}

void watch_for_stop(int fd)
{
    std::uint64_t count = 0;
    while (read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    stretches& state = stretch_state();
    std::unique_lock lock(state.mutex);
    state.entered.wait(lock, [&] { return state.depth > 0; });
    // Held from here on, the main thread cannot leave the stretch while the program ends.
    say_last_line(std::string(stop_signal_name()) + " during " + state.what + ": VELK ends now, with its saves");
    give_stderr_back_to_terminal();
    if (state.hook) state.hook();
    end_program_after_saves(0, deadline_guard::default_save_bound);
}

bool answered = false;
bool watching = false;
struct sigaction watched_term {}, watched_int {}, watched_hup {};

} // namespace

void answer_stop_signals()
{
    if (answered) return;
    answered = true;
    int fd = eventfd(0, EFD_CLOEXEC);
    // Never one of the standard descriptors a parent left closed: a report written there must fail as it would.
    if (fd >= 0 && fd <= 2) {
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        close(fd);
        fd = moved;
    }
    if (fd >= 0) {
        wake_fd = fd;
        try {
            std::thread(watch_for_stop, fd).detach();
        } catch (const std::system_error&) {
            // No watcher: the waits still look at the flag.
        }
    }
    install(nullptr, nullptr, nullptr);
}

bool stop_requested() { return signal_seen.load() != 0; }

const char* stop_signal_name()
{
    switch (signal_seen.load()) {
    case 0: return "";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "SIGTERM";
    }
}

void set_abandon_hook(std::function<void()> hook)
{
    std::lock_guard lock(stretch_state().mutex);
    stretch_state().hook = std::move(hook);
}

abandonable_stretch::abandonable_stretch(const char* what)
{
    stretches& state = stretch_state();
    {
        std::lock_guard lock(state.mutex);
        if (state.depth++ == 0) state.what = what;
    }
    state.entered.notify_all();
}

abandonable_stretch::~abandonable_stretch()
{
    std::lock_guard lock(stretch_state().mutex);
    --stretch_state().depth;
}

void watch_stop_signals()
{
    if (answered || watching) return;
    signal_seen = 0;
    install(&watched_term, &watched_int, &watched_hup);
    watching = true;
}

void stop_watching_stop_signals()
{
    if (!watching) return;
    sigaction(SIGTERM, &watched_term, nullptr);
    sigaction(SIGINT, &watched_int, nullptr);
    sigaction(SIGHUP, &watched_hup, nullptr);
    watching = false;
}

bool stop_signal_received() { return stop_requested(); }

} // namespace platform
