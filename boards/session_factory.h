#pragma once
// The one place that knows which session class serves which board.
#include <memory>

#include "session/emulator_session.h"

// Makes the session for a board; both shared references are moved into it. An empty cabinet is
// replaced by a fresh record with the initial DIP values.
//
// Throws std::invalid_argument "An arcade session requires video output" for an empty worker
// (checked first) and "Unknown arcade board type" for a type above 12.
//
// System 246 (type 1) has no core: a line on standard error and an empty owner, no exception. The
// caller treats the empty owner as a failed initialize (the shell logs "initialise FAILED" and
// exits 1) and never calls through it.
std::unique_ptr<emulator_session> make_arcade_session(::board_type type, std::shared_ptr<arcade_video_worker> worker,
                                                      std::shared_ptr<arcade_cabinet_state> cabinet);
