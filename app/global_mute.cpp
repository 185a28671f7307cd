#include "app/global_mute.h"

#include <atomic>

namespace {
// Read by the sound threads without a lock.
std::atomic<bool> muted_flag{false};
} // namespace

void set_global_mute(bool muted) { muted_flag.store(muted, std::memory_order_relaxed); }

bool global_mute() { return muted_flag.load(std::memory_order_relaxed); }
