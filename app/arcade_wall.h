// Several games side by side: this process is column 0, one child process per further column.
#pragma once

#include "launcher/wall_capacity.h"
#include "platform/process.h"

#include <functional>
#include <string>
#include <vector>

// wall_column_limit for this machine, computed once per process.
int max_wall_columns();

class arcade_wall {
public:
    // Runs one command through the shell and returns its status; std::system by default.
    using command_runner = std::function<int(const std::string&)>;

    arcade_wall();
    explicit arcade_wall(command_runner runner);
    ~arcade_wall();
    arcade_wall(const arcade_wall&) = delete;
    arcade_wall& operator=(const arcade_wall&) = delete;

    void set_command_runner(command_runner runner) { run_command_ = std::move(runner); }

    void spawn(const std::string& program, const std::vector<std::string>& games);
    void spawn(const std::string& program, const std::vector<std::string>& games, int column_limit);
    // Ends every column (SIGTERM, then SIGKILL after 2 s), reaps it and removes the focus file.
    void stop();

    const std::vector<platform::child_process>& processes() const { return processes_; }

private:
    void install_window_rules();

    command_runner run_command_;
    std::vector<platform::child_process> processes_;
};
