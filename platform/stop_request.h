// SIGTERM, SIGINT and SIGHUP, answered for the whole run: a cabinet's shutdown sends one and kills a moment
// later, and the terminal or remote session that started the program sends SIGHUP as it closes (one ignored at
// the start, under nohup, stays ignored).
// The signal only sets a flag that the program's waits look at (every launcher screen, the desktop's dialog,
// each game frame), which then end as on a quit, with the saves. A stretch of the main thread that looks at
// nothing for a while (a game's start: the board's set-up, the renderer's shader builds, a window system that
// does not answer) is marked abandonable: a stop during it ends the program from the signal's own thread once
// the saves handed to the background saver are written.
#pragma once

#include <functional>

namespace platform {

// First thing in main, before SDL starts (SDL leaves a signal that has a handler alone, so no quit event of its
// own comes from one). Later calls do nothing.
void answer_stop_signals();
// A SIGTERM, SIGINT or SIGHUP has arrived (for good: a stop is never taken back).
bool stop_requested();
// "SIGTERM", "SIGINT" or "SIGHUP" for the signal that asked, empty before one did.
const char* stop_signal_name();

// Run on the signal's thread when a stop ends an abandonable stretch, before the saves: what must end with the
// program (an arcade wall's columns). Set by the owner of what it ends, and cleared before that goes.
void set_abandon_hook(std::function<void()> hook);

// While one lives on the main thread, ending the program loses nothing but what the saver already holds; what()
// names the stretch in the last line. Not nested in practice; a deeper one counts as the same stretch.
class abandonable_stretch {
public:
    explicit abandonable_stretch(const char* what);
    ~abandonable_stretch();
    abandonable_stretch(const abandonable_stretch&) = delete;
    abandonable_stretch& operator=(const abandonable_stretch&) = delete;
};

// A program with no window has nothing else that looks for a stop: its game polls this. Without
// answer_stop_signals, watching installs the same answer until stop_watching puts the previous handlers back.
// Any thread; not nested.
void watch_stop_signals();
void stop_watching_stop_signals();
bool stop_signal_received();

} // namespace platform
