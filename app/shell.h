// Process start-up and shutdown around the launcher and session loop.
#pragma once

#include "app/arcade_wall.h"
#include "app/options.h"
#include "config/settings.h"
#include "app/tool_mode.h"
#include "net/multiplayer_lobby.h"
#include "net/online_link.h"
#include "romset/rom_choice.h"
#include "session/arcade_cabinet_state.h"
#include "session/plugin_game.h"
#include "video/arcade_video_worker.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// What start-up prepared for the loop; owned by run_shell for the whole run.
struct shell_context {
    int argc = 0;
    char** argv = nullptr;
    launch_options options;
    std::string current_archive;
    std::string second_path;  // a session's second initialize path
    emulator_settings settings;
    std::shared_ptr<arcade_video_worker> video_worker;  // created once, started by each session
    std::shared_ptr<arcade_cabinet_state> cabinet_state;
    arcade_wall wall;
    std::unique_ptr<multiplayer_lobby> lobby;  // launcher mode only
    std::unique_ptr<online_link> online;       // launcher mode with an online project only
    bool launcher_mode = false;
};

// The neighbours start-up calls; tests replace them with stand-ins.
struct shell_services {
    std::function<void()> start_console_capture;
    std::function<plugin_scan_result(const std::string& folder)> scan_game_plugins;
    std::function<void(std::vector<plugin_game>)> set_plugin_games;
    std::function<tool_mode_result(int argc, char** argv)> run_tool_mode;
    // The launcher and session loop; returns the process exit code.
    std::function<int(shell_context&)> run_session_loop;
    arcade_wall::command_runner run_command;  // empty: std::system
};

shell_services default_shell_services();

// The archive's folder when it names a regular file, else the path itself; a second path wins.
std::string choose_second_path(const std::vector<std::string>& rom_paths);

// Start-up, the loop, then shutdown in order; returns the process exit code.
int run_shell(int argc, char** argv, const shell_services& services);

// The library's games as the lobby announces them: each entry's identified set with the catalogue's
// working flag and cabinet layout (the lobby sits below the catalogue and cannot ask it).
std::vector<lobby_game> lobby_games_of(const std::vector<rom_choice>& library);
