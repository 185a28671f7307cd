#pragma once
// The hardware-facing self-tests of the tool modes. Each returns the process exit code.

// "--rumble-test": both motors of the chosen game controller in turn. 0 done, 1 no controller or
// no gamepad subsystem.
int run_rumble_test();
