#pragma once
// The body of the "--session-factory-test" tool mode: every board's session is created and
// destroyed 25 times over without keeping a share of the worker or touching the DIP state.
#include <functional>
#include <memory>

#include "session/emulator_session.h"
#include "video/arcade_video_worker.h"

// Returns the tool's exit code: 0 passed; 1 no session or the wrong board type; 2 the worker still
// shared after a session was destroyed; 3 the System 22 DIP word changed; 4 type 255 accepted;
// 5 an empty worker accepted; 6 a boundary count other than 300. Only a pass prints its count on
// standard output.
int run_session_factory_test();

// As above with the caller's never-started worker, moved in; the test must hold its only share.
int run_session_factory_test(std::shared_ptr<arcade_video_worker> worker);

using session_factory_function = std::function<std::unique_ptr<emulator_session>(
    ::board_type, std::shared_ptr<arcade_video_worker>, std::shared_ptr<arcade_cabinet_state>)>;
// As above against another factory (make_arcade_session in the program).
int run_session_factory_test(std::shared_ptr<arcade_video_worker> worker, const session_factory_function& factory);
