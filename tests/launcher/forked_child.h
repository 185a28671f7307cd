#pragma once
// Runs a function in a forked child with a chosen environment; collects what it wrote to stdout and
// stderr. The child is killed after a time limit (a minute unless given: a slow, loaded machine meets it), so
// a screen that waits forever fails the test.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

struct forked_result {
    std::string out;
    std::string err;
    bool finished = false;
    double seconds = 0;
};

inline forked_result run_forked(const std::function<void()>& body, int timeout_ms = 60000)
{
    forked_result result;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return result;
    std::fflush(stdout);
    std::fflush(stderr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(0);
    }
    close(out[1]);
    close(err[1]);
    int fds[2] = {out[0], err[0]};
    std::string* texts[2] = {&result.out, &result.err};
    char buffer[4096];
    while (fds[0] >= 0 || fds[1] >= 0) {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        const int left = timeout_ms - static_cast<int>(spent.count());
        pollfd entries[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        if (left <= 0 || poll(entries, 2, left) <= 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i] < 0 || !entries[i].revents) continue;
            const ssize_t got = read(fds[i], buffer, sizeof buffer);
            if (got > 0) {
                texts[i]->append(buffer, static_cast<size_t>(got));
            } else {
                close(fds[i]);
                fds[i] = -1;
            }
        }
    }
    for (int fd : fds)
        if (fd >= 0) close(fd);
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 200 && (done = waitpid(pid, &status, WNOHANG)) == 0; ++i) usleep(10000);
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    } else {
        result.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}
