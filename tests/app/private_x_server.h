// A private Xvfb of the test's own on a free display number, without -noreset: it resets whenever its last
// client leaves, as an X server does by default. It names its display on a pipe when it is ready. It runs in a
// process group of its own and ends with the test.
#pragma once

#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

class private_x_server {
public:
    // The extra arguments go on the server's command line (an -auth file, say); `screen` is its size and depth.
    explicit private_x_server(const std::vector<std::string>& extra_arguments = {},
                              const std::string& screen = "1280x1024x24")
    {
        const auto pipe = platform::make_pipe(0);
        if (!pipe)
            return;
        std::vector<std::string> argv{"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"};
        argv.insert(argv.end(), extra_arguments.begin(), extra_arguments.end());
        // Its notes on the display numbers it found taken go nowhere.
        const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (auto child = spawn_server(argv, pipe->write_fd, quiet))
            server_ = *child;
        close(pipe->write_fd);
        if (quiet >= 0)
            close(quiet);
        // A loaded machine can take seconds to start a server; one that died ends the wait.
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (server_.pid > 0 && number.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd ready{pipe->read_fd, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            char buffer[16];
            const ssize_t got = read(pipe->read_fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            number.append(buffer, static_cast<std::size_t>(got));
        }
        close(pipe->read_fd);
        if (number.find('\n') != std::string::npos)
            display_ = ":" + number.substr(0, number.find('\n'));
    }
    ~private_x_server() { end(); }
    private_x_server(const private_x_server&) = delete;
    private_x_server& operator=(const private_x_server&) = delete;

    // Empty when the server did not start.
    const std::string& display() const { return display_; }
    // Stops the server (SIGSTOP): it still takes connections (the kernel queues them) and answers nothing.
    void stand_still()
    {
        if (server_.pid > 0)
            ::kill(server_.pid, SIGSTOP);
    }
    // Ends the server (SIGTERM, then SIGKILL after a bound) and reaps it; its clients lose it.
    void end()
    {
        if (server_.pid > 0) {
            ::kill(server_.pid, SIGCONT);  // a stopped server would take the SIGTERM only when the bound ran out
            platform::terminate_process(server_, 5000);
        }
        server_ = {};
    }

private:
    // The server in a process group of its own, killed when this process ends. A stopped server in the test's
    // group would be continued (and sent SIGHUP, which an X server takes for a reset) by the kernel the moment
    // that group is orphaned: a suite started in the background from a shell that then exits. It would then
    // answer the program that was to stand still before it.
    static std::optional<platform::child_process> spawn_server(const std::vector<std::string>& argv, int out_fd,
                                                               int err_fd)
    {
        // Everything the child needs is made before the fork: it only calls what is safe there.
        std::string path;
        const char* search = std::getenv("PATH");
        for (std::string dirs = search ? search : "/usr/bin:/bin"; path.empty() && !dirs.empty();) {
            const std::size_t colon = dirs.find(':');
            const std::string candidate = dirs.substr(0, colon) + "/" + argv.front();
            if (::access(candidate.c_str(), X_OK) == 0) path = candidate;
            dirs = colon == std::string::npos ? std::string() : dirs.substr(colon + 1);
        }
        if (path.empty()) return std::nullopt;
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            ::dup2(out_fd, STDOUT_FILENO);
            if (err_fd >= 0) ::dup2(err_fd, STDERR_FILENO);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::signal(SIGPIPE, SIG_DFL);
            ::execv(path.c_str(), args.data());
            ::_exit(127);
        }
        if (pid < 0) return std::nullopt;
        // Unreaped, the pid cannot be reused before the pidfd is taken.
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (pidfd < 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return std::nullopt;
        }
        return platform::child_process{static_cast<int>(pid), pidfd, -1};
    }

    platform::child_process server_;
    std::string display_;
};
