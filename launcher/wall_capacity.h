#pragma once
// How many arcade-wall columns this machine can drive; the launcher asks it each time its wall
// screen opens, the shell when it spawns the columns.

// Columns a display of `display_width` pixels (0: unknown) and `hardware_threads` (0: unknown) can carry, 2..8.
int wall_column_limit(int display_width, unsigned hardware_threads);
// The primary display's desktop width when SDL's video is up, else 0.
int primary_display_width();
