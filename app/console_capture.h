// Keeps a short history of everything the process prints, still echoing it to the console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Redirects stdout and stderr through pipes to a relay thread; only the first call does anything.
void start_console_capture();
// Flushes, gives descriptors 1 and 2 back to the console and waits (bounded) for the relay to
// drain. Runs at exit too; safe to call more than once.
void stop_console_capture();

// The first error met echoing descriptor 1 or 2 to the console (a full device, a closed pipe), or
// 0. Complete only once stop_console_capture has drained the relay.
int console_echo_error(int fd);

uint32_t console_line_count();
// Up to `max_lines` kept lines from line number `first` (or the oldest kept one when that is gone).
std::vector<std::string> console_lines_since(uint32_t first, size_t max_lines, int32_t* first_returned = nullptr);

// The console's own descriptors while capturing, for children that must not write into the
// pipe (-1 when not capturing: children then inherit 1 and 2).
int console_stdout_fd();
int console_stderr_fd();
