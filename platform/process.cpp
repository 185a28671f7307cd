/*
 * Takes child processes from start to reaping, with the pipes and environment they need.
 * spawn_process pairs the child's pid with a pidfd; waiting polls that pidfd and later signals go
 * through it. Waiting alone leaves the ended child unreaped, so a started child still has to go
 * through terminate_processes, which collects its status, closes the pidfd and resets the handle.
 * A handle whose pidfd is -1 counts as already ended.
 */
#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>

extern char** environ;

namespace platform {
namespace {

int open_pidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

int send_signal(int pidfd, int signal) { return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0)); }

} // namespace

std::optional<std::string> env_get(const char* name)
{
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

bool env_set(const char* name, const std::string& value) { return setenv(name, value.c_str(), 1) == 0; }

bool env_remove(const char* name) { return unsetenv(name) == 0; }

std::optional<pipe_ends> make_pipe(int buffer_size)
{
    int fds[2];
    // Close-on-exec on both ends keeps stray copies out of children: a write end left open in one
    // would hold off end of file for the reader.
    if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    // A smaller pipe only means writers block sooner; not worth failing over.
    if (buffer_size > 0) (void)fcntl(fds[1], F_SETPIPE_SZ, buffer_size);
    return pipe_ends{fds[0], fds[1]};
}

std::optional<child_process> spawn_process(const std::vector<std::string>& argv, const spawn_options& options)
{
    if (argv.empty()) return std::nullopt;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy dup2 makes lacks close-on-exec, so a pipe end from make_pipe reaches the child
    // under its standard number only.
    if (options.stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, options.stdin_fd, STDIN_FILENO);
    if (options.stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, options.stdout_fd, STDOUT_FILENO);
    if (options.stderr_fd >= 0) posix_spawn_file_actions_adddup2(&actions, options.stderr_fd, STDERR_FILENO);
    // Children start with default SIGPIPE handling even when this process ignores it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> changed;
    std::vector<char*> environment;
    if (!options.environment.empty()) {
        for (const auto& [name, value] : options.environment) changed.push_back(name + "=" + value);
        for (char** entry = environ; entry && *entry; ++entry) {
            const std::string_view text(*entry);
            // Drops inherited entries that are being set, so the child does not see a name twice.
            // The '=' test ends the name: setting PATH drops PATH=/bin but keeps PATHS=x.
            const bool replaced = std::any_of(options.environment.begin(), options.environment.end(),
                                              [&](const auto& variable) {
                                                  return text.starts_with(variable.first) &&
                                                         text.size() > variable.first.size() &&
                                                         text[variable.first.size()] == '=';
                                              });
            if (!replaced) environment.push_back(*entry);
        }
        // Pointers are taken only now that changed has stopped growing: growth moves the strings,
        // and a short one may keep its characters inside the object.
        for (std::string& entry : changed) environment.push_back(entry.data());
        environment.push_back(nullptr);
    }
    pid_t pid = -1;
    // An empty environment vector means no changes were asked for; with changes it holds at least
    // the closing null.
    int result = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(),
                              environment.empty() ? environ : environment.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) return std::nullopt;

    // The child is unreaped, so its pid cannot be reused before the pidfd is taken.
    int pidfd = open_pidfd(pid);
    // Without a pidfd the child could be neither waited for nor signalled through its handle, so
    // it is killed and reaped here instead of being left running.
    if (pidfd < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return std::nullopt;
    }
    return child_process{static_cast<int>(pid), pidfd, -1};
}

bool wait_process(const child_process& child, int timeout_ms)
{
    if (child.pidfd < 0) return true;
    // Fixed once, so a poll interrupted by a signal resumes with what is left: of 500 ms, an
    // interruption after 200 leaves about 300.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        pollfd entry{child.pidfd, POLLIN, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A negative timeout would make poll wait without end, hence the floor of 0, which still
        // looks once.
        int result = poll(&entry, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (result > 0) return true;
        if (result == 0) return false;
        if (errno != EINTR) return false;
    }
}

bool process_exited(const child_process& child) { return wait_process(child, 0); }

void terminate_processes(std::vector<child_process>& children, int grace_ms)
{
    // Every child gets SIGTERM before the first wait, so they shut down side by side: with 1000 ms
    // of grace, a first child that takes 700 leaves about 300 for the second.
    for (child_process& child : children)
        if (child.pidfd >= 0) send_signal(child.pidfd, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
    for (child_process& child : children) {
        if (child.pidfd < 0) continue;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!wait_process(child, static_cast<int>(std::max<long long>(0, left.count()))))
            send_signal(child.pidfd, SIGKILL);
        siginfo_t info{};
        while (waitid(P_PIDFD, static_cast<id_t>(child.pidfd), &info, WEXITED) != 0 && errno == EINTR) {
        }
        // si_status is the exit code after a normal exit and the signal's number otherwise:
        // exit(3) gives 3, an end by SIGKILL (9) gives 137.
        child.exit_status = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
        close(child.pidfd);
        child.pidfd = -1;
        child.pid = -1;
    }
}

void terminate_process(child_process& child, int grace_ms)
{
    // Works on a copy, so the result is assigned back; otherwise the caller would keep the number
    // of a closed pidfd.
    std::vector<child_process> one{child};
    terminate_processes(one, grace_ms);
    child = one[0];
}

std::string computer_name()
{
    // Zero-filled and offered one byte short, so the name ends in a null even if it is cut.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

} // namespace platform
