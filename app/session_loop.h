// The launcher and session loop that start-up hands over to.
#pragma once

struct shell_context;

// Runs until the player exits; returns the process exit code.
int run_session_loop(shell_context& context);
