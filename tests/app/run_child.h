// Runs a program with its stdout and stderr collected separately; it is ended after a minute unless told
// otherwise, which a slow, loaded machine meets.
#pragma once

#include "platform/process.h"

#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace test_env {

// Both output pipes are drained together through poll until each reaches its end, and only then is
// the child's exit awaited. Reading just one could leave a child blocked on the other once that
// pipe is full.
struct child_output {
    std::string out;
    std::string err;
    int pid = -1;
    bool finished = false;
    int exit_status = -1;
};

inline child_output run_child(const std::vector<std::string>& argv, int timeout_ms = 60000)
{
    child_output result;
    auto out = platform::make_pipe(0);
    auto err = platform::make_pipe(0);
    if (!out || !err) return result;
    auto child = platform::spawn_process(argv, {out->write_fd, err->write_fd});
    // The parent's copies of the write ends must go, or the reads would never see end of file. If
    // the spawn failed, both pipes then end at once and pid stays -1.
    close(out->write_fd);
    close(err->write_fd);
    std::string* texts[2] = {&result.out, &result.err};
    int fds[2] = {out->read_fd, err->read_fd};
    char buffer[65536];
    while (fds[0] >= 0 || fds[1] >= 0) {
        // A finished stream has descriptor -1, which poll ignores, leaving its revents zero.
        pollfd entries[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        if (poll(entries, 2, timeout_ms) <= 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i] < 0 || !entries[i].revents) continue;
            ssize_t got = read(fds[i], buffer, sizeof buffer);
            if (got > 0) {
                texts[i]->append(buffer, static_cast<size_t>(got));
            } else {
                close(fds[i]);
                fds[i] = -1;
            }
        }
    }
    // Leaving the loop on a timeout or poll error can leave read ends open.
    for (int fd : fds)
        if (fd >= 0) close(fd);
    if (child) {
        result.pid = child->pid;
        result.finished = platform::wait_process(*child, timeout_ms);
        platform::terminate_process(*child, 0);
        result.exit_status = child->exit_status;
    }
    return result;
}

} // namespace test_env
