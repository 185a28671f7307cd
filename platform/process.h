// Process, pipe and environment services on POSIX.
#pragma once

#include "platform/stop_request.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

std::optional<std::string> env_get(const char* name);
bool env_set(const char* name, const std::string& value);
// Deletes the variable; it is never left present with an empty value.
bool env_remove(const char* name);

// Close-on-exec pipe; `buffer_size` > 0 asks the kernel for that pipe capacity.
struct pipe_ends {
    int read_fd = -1;
    int write_fd = -1;
};
std::optional<pipe_ends> make_pipe(int buffer_size);

// A started child held through a pidfd, so signals can never reach a reused pid.
struct child_process {
    int pid = -1;
    int pidfd = -1;
    int exit_status = -1;  // after reaping: the exit code, or 128 + the signal that ended it
};

struct spawn_options {
    int stdout_fd = -1;  // -1: inherit
    int stderr_fd = -1;
    int stdin_fd = -1;
    // Set in the child's copy of this process's environment (this one is left as it is).
    std::vector<std::pair<std::string, std::string>> environment{};
};

// Starts `argv[0]` (searched on PATH when it has no slash) with exactly `argv`, without a shell.
std::optional<child_process> spawn_process(const std::vector<std::string>& argv, const spawn_options& options = {});

// True when the child has ended (not yet reaped).
bool process_exited(const child_process& child);
// Waits up to `timeout_ms` for the child to end; true when it did.
bool wait_process(const child_process& child, int timeout_ms);
// SIGTERM, up to `grace_ms` to end, then SIGKILL; always reaps and closes the pidfd.
void terminate_process(child_process& child, int grace_ms);
// The same for several children sharing one grace period.
void terminate_processes(std::vector<child_process>& children, int grace_ms);

std::string computer_name();

} // namespace platform
