// One connection of this process's own to the X server, kept from the first video start to the exit.
//
// The launcher (main thread) and each game's render thread take turns with SDL's video, and each
// brings it up from zero, so between two owners the process holds no X connection at all. An X
// server that resets when its last client leaves (the X server's default: Xvfb, xvfb-run, a bare
// server on a cabinet) then resets in that gap and drops the next owner's connection while it is
// being set up: SDL's start fails with "No available video device". Held here, the process never
// leaves the server, so the server never resets under it.
#pragma once

namespace platform {

// Opens the connection once per process when video_driver is "x11" (SDL's current driver after
// its video start); any other driver, or a connection already held, does nothing. A failed open
// is tried again by the next call. Never closed: the exit closes it. Any thread.
void keep_display_connection(const char* video_driver);

} // namespace platform
