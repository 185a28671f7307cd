// One connection of this process's own to the X server, kept from the first video start to the exit.
//
// The launcher (main thread) and each game's render thread take turns with SDL's video, and each
// brings it up from zero, so between two owners the process holds no X connection at all. An X
// server that resets when its last client leaves (the X server's default: Xvfb, xvfb-run, a bare
// server on a cabinet) then resets in that gap and drops the next owner's connection while it is
// being set up: SDL's start fails with "No available video device". Held here, the process never
// leaves the server, so the server never resets under it.
#pragma once

#include <string>

namespace platform {

// Opens the connection once per process when video_driver is "x11" (SDL's current driver after
// its video start); any other driver, or a connection already held, does nothing. A failed open
// is tried again by the next call. Never closed: the exit closes it. Any thread.
void keep_display_connection(const char* video_driver);

// The X server going away (it ended, the connection broke) ends the process inside the X library at once,
// with none of the program's saves written. For the connection given (a Display*, SDL's for a game's
// window) that end is replaced by a note: the X library returns, display_lost() reads true from then on
// and the game can end as a closed window does. The first loss on any connection says so in one line on
// standard error and in the log, in place of the X library's lines. Any thread; null does nothing.
void watch_display_loss(void* x_display);
bool display_lost();

// Connects to the X server DISPLAY names and lets go again, with standard error held: why a video start on it
// failed, in one line: "the X server on D refused the connection: " and the words the X library printed
// ("Authorization required, but no authorization protocol specified", "Maximum number of clients reached"), or
// "no X server answered on the display D" when it failed without a word. Empty when it connected or DISPLAY is
// not set. Main thread, or the one thread that starts video.
std::string x_server_failure();

} // namespace platform
