#include "platform/driver_load.h"

namespace platform {

namespace {
// Constant-initialised, so reading it needs no set-up on a thread a library just started.
constinit thread_local int loads = 0;
} // namespace

driver_load::driver_load() { ++loads; }

driver_load::~driver_load() { --loads; }

bool loading_driver() { return loads > 0; }

} // namespace platform
