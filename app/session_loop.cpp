#include "app/session_loop.h"

#include "app/shell.h"

// Neither the launcher nor any board is built in yet: nothing to play, a clean exit.
int run_session_loop(shell_context&) { return 0; }
