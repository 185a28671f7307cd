// The factory's entry for System 246/256 sets, which this build recognises but cannot run.
#pragma once

#include "session/emulator_session.h"

#include <memory>

// Prints why to standard error and returns no session; never throws.
std::unique_ptr<emulator_session> make_system246_session();
