// The line a bounded end says as the program ends (a window start that stood still): it must reach the
// terminal and the log whatever holds descriptor 2 by then (a hold's temporary file, the console capture's
// pipe, whose relay may never run again), so it goes straight to descriptors kept from the start, by write(2)
// alone: no stream, no lock another thread may hold.
#pragma once

#include <string_view>

namespace platform {

// Keeps a duplicate of descriptor 2 as it is now, the terminal's: first thing in main, before anything moves
// descriptor 2. Later calls keep the first.
void keep_terminal_stderr();
// The open log's descriptor, which its owner never closes; -1 forgets it.
void keep_log_descriptor(int fd);

// The line and a newline on the kept terminal and in the log; on descriptor 2 when no terminal was kept.
void say_last_line(std::string_view line);
// The line and a newline in the log alone, in one write: for a line said on standard error by a layer that
// has no log of its own. Nothing when no log is open.
void say_in_log(std::string_view line);
// Points descriptor 2 back at the kept terminal, so that what the program says on its way out is seen.
void give_stderr_back_to_terminal();

} // namespace platform
