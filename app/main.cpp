// Program entry: SDL's application entry hands us argc/argv on every platform.
#include "app/console_capture.h"
#include "app/shell.h"
#include "platform/background_saver.h"
#include "platform/display_connection.h"
#include "platform/last_line.h"
#include "platform/stop_request.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_main.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    // Before the console capture or a hold moves descriptor 2: a bounded end says its line there.
    platform::keep_terminal_stderr();
    // Before SDL, which then installs no answer of its own: a stop ends every screen, a dialog and a game's start.
    platform::answer_stop_signals();
    int exit_code = run_shell(argc, argv, default_shell_services());
    // Exit and SIGTERM (which ends run_shell as a quit does) wait for every save handed over, and a last save
    // that fails says so now.
    platform::finish_background_saves_at_exit();
    // Hand the console back and let the relay drain before the runtime tears down.
    stop_console_capture();
    // After a lost display the X library leaves that connection locked by the render thread, and the OpenGL
    // library's own teardown at exit would wait on it for ever: the saves are done, so end here.
    if (platform::display_lost()) {
        std::fflush(nullptr);
        std::_Exit(exit_code);
    }
    return exit_code;
}
