/*
 * Forwards the shell's requests to the shared video worker and gives boards default hooks to
 * override. Operator menu edits travel from the worker through apply_operator_change, and the menu
 * rebuilt from the board's new state travels back. The default hooks do nothing or return the
 * stock menu, so a board overrides just the ones it has a use for.
 */
#include "session/emulator_session.h"

#include <cstdio>
#include <utility>

#include "net/netplay_link.h"

video_emulator_session::video_emulator_session(std::shared_ptr<arcade_video_worker> worker,
                                               std::shared_ptr<arcade_cabinet_state> cabinet,
                                               ::board_type board)
    : worker(std::move(worker)), cabinet(std::move(cabinet)), board(board)
{
}

::board_type video_emulator_session::board_type() const
{
    return board;
}

std::uint8_t video_emulator_session::poll_host_requests()
{
    // Read first so a stop asked for in the same turn as some edits is still reported.
    const std::uint8_t stop_code = worker->host_stop_code();
    bool applied = false;
    operator_menu_edit edit;
    while (worker->take_operator_menu_edit(edit)) {
        apply_operator_change(edit);
        applied = true;
    }
    // One rebuild follows the whole batch, so the menu shows the state after the last edit.
    if (applied)
        worker->set_operator_menu(build_operator_menu());
    return stop_code;
}

void video_emulator_session::set_rom_choices(const std::vector<rom_choice>& choices)
{
    worker->set_rom_choices(choices);
    worker->set_operator_menu(build_operator_menu());
}

bool video_emulator_session::take_rom_switch_request(std::string& out_path)
{
    return worker->take_rom_switch_request(out_path);
}

bool video_emulator_session::host_action_pending()
{
    return false;
}

bool video_emulator_session::take_controls_request()
{
    return worker->take_controls_request();
}

bool video_emulator_session::take_switch_game_request()
{
    return worker->take_change_game_request();
}

void video_emulator_session::run_host_action() {}

bool video_emulator_session::take_settings_change(emulator_settings& out)
{
    if (!worker->take_settings_change(out))
        return false;
    // The board gets the new settings before the shell sees them; when nothing was taken, the hook
    // is not run.
    apply_settings(out);
    return true;
}

bool video_emulator_session::is_paused() const
{
    return worker->is_paused();
}

void video_emulator_session::set_paused(bool paused)
{
    // Only the sound hook is told here; is_paused() reads the worker's own state.
    set_audio_paused(paused);
}

void video_emulator_session::refresh_output()
{
    worker->refresh_output();
}

void video_emulator_session::netplay_keepalive()
{
    netplay_end_frame();
}

void video_emulator_session::apply_settings(const emulator_settings&) {}

void video_emulator_session::set_audio_paused(bool) {}

operator_menu_definition video_emulator_session::build_operator_menu()
{
    return default_operator_menu();
}

void video_emulator_session::apply_operator_change(const operator_menu_edit&) {}

// The constant false lets a board's initialize return this call directly.
bool report_board_not_built(::board_type board)
{
    std::fprintf(stderr, "%s: this board is not available in this build yet\n", board_info(board).display_name);
    return false;
}
