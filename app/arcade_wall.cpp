/*
 * Starts the further columns of a wall as child processes and ends them again. A spawn stops the
 * previous wall first, caps the column count, then launches columns 1 and up and keeps them in
 * processes_ for stop to end. The destructor stops too, so the children end with the object.
 */
#include "app/arcade_wall.h"

#include "app/console_capture.h"
#include "config/paths.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

constexpr int stop_grace_ms = 2000;

void remove_focus_file() { unlink(wall_focus_path().c_str()); }

} // namespace

int max_wall_columns()
{
    static const int limit = wall_column_limit(primary_display_width(), std::thread::hardware_concurrency());
    return limit;
}

arcade_wall::arcade_wall() : arcade_wall([](const std::string& command) { return std::system(command.c_str()); }) {}

arcade_wall::arcade_wall(command_runner runner) : run_command_(std::move(runner)) {}

arcade_wall::~arcade_wall() { stop(); }

void arcade_wall::spawn(const std::string& program, const std::vector<std::string>& games)
{
    spawn(program, games, max_wall_columns());
}

void arcade_wall::spawn(const std::string& program, const std::vector<std::string>& games, int column_limit)
{
    stop();
    // Clamping to 0 before the cast matters: -1 as a size_t would be huge and lift the cap. A
    // limit of 4 with 6 games gives 4, so children 1 to 3 start.
    size_t count = std::min(static_cast<size_t>(std::max(column_limit, 0)), games.size());
    if (count > 1) open_wall_column_log(0, static_cast<int32_t>(count));
    log_line("wall of %zu columns, this process is column 0", count);
    remove_focus_file();
    if (std::getenv("HYPRLAND_INSTANCE_SIGNATURE")) install_window_rules();

    // Columns write to the console itself, not into this process's capture pipe.
    platform::spawn_options streams{console_stdout_fd(), console_stderr_fd()};
    for (size_t column = 1; column < count; ++column) {
        const std::string& game = games[column];
        auto child = platform::spawn_process(
            {program, "--wall-slot", std::to_string(column), "--wall-count", std::to_string(count), game}, streams);
        if (!child) {
            std::fprintf(stderr, "Could not start arcade wall column %zu (%s)\n", column, game.c_str());
            log_line("column %zu FAILED TO SPAWN (%s)", column, game.c_str());
            // A column that fails leaves a gap: the others keep their slot numbers and the same
            // count.
            continue;
        }
        log_line("spawned column %zu pid %d (%s)", column, child->pid, game.c_str());
        processes_.push_back(*child);
    }
}

void arcade_wall::install_window_rules()
{
    // The rules name the class our own output windows carry.
    static const char* const rules[] = {"float, class:^(VELK)$", "noborder, class:^(VELK)$",
                                        "rounding 0, class:^(VELK)$"};
    for (const char* keyword : {"windowrule", "windowrulev2"}) {
        for (const char* rule : rules) {
            std::string command = std::string("hyprctl keyword ") + keyword + " \"" + rule + "\" >/dev/null 2>&1";
            // Leaves the inner loop alone, so a keyword refused at its first rule is dropped and
            // the next keyword is still tried.
            if (run_command_(command) != 0) break;
        }
    }
}

void arcade_wall::stop()
{
    platform::terminate_processes(processes_, stop_grace_ms);
    // The system may reuse reaped pids, so a second stop must find none here.
    processes_.clear();
    remove_focus_file();
}
