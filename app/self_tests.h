#pragma once
// The hardware-facing self-tests of the tool modes. Each returns the process exit code.

// "--rumble-test": both motors of the chosen game controller in turn. 0 done, 1 no controller or
// no gamepad subsystem.
int run_rumble_test();

// "--c139-link-test": two System 22 buses send one three-word frame from cabinet 1 to cabinet 2
// over UDP 17512/17513 of this computer. 0 delivered; 1 a transport failed to open; 2 a transport
// has no node; 3 never linked; 4 no receive-ready bit; 5 wrong word count; 6 wrong words.
int run_c139_link_test();
