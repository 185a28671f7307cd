// A private Xvfb of the test's own on a free display number, without -noreset: it resets whenever its last
// client leaves, as an X server does by default. It names its display on a pipe when it is ready.
#pragma once

#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

class private_x_server {
public:
    // The extra arguments go on the server's command line (an -auth file, say).
    explicit private_x_server(const std::vector<std::string>& extra_arguments = {})
    {
        const auto pipe = platform::make_pipe(0);
        if (!pipe)
            return;
        std::vector<std::string> argv{"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
        argv.insert(argv.end(), extra_arguments.begin(), extra_arguments.end());
        // Its notes on the display numbers it found taken go nowhere.
        const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (auto child = platform::spawn_process(argv, {pipe->write_fd, quiet}))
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
    platform::child_process server_;
    std::string display_;
};
