#include "platform/time_slice.h"

#if defined(__linux__)
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace platform {

#if defined(__linux__) && defined(SYS_sched_setattr) && defined(SYS_sched_getattr)
namespace {

// The kernel's own layout (not every C library declares it).
struct sched_attributes {
    uint32_t size;
    uint32_t policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime;
    uint64_t deadline;
    uint64_t period;
};

// Only the normal policy: a thread its user put under another keeps it. The nice value is given again as it is,
// since the call sets it too.
bool set_slice(uint64_t runtime_ns)
{
    sched_attributes now{};
    if (syscall(SYS_sched_getattr, 0, &now, sizeof now, 0) != 0 || now.policy != SCHED_OTHER) return false;
    sched_attributes wanted{};
    wanted.size = sizeof wanted;
    wanted.policy = SCHED_OTHER;
    wanted.nice = now.nice;
    wanted.runtime = runtime_ns;
    return syscall(SYS_sched_setattr, 0, &wanted, 0) == 0;
}

}  // namespace

short_time_slice::short_time_slice(int64_t slice_ns) : taken_(slice_ns > 0 && set_slice(uint64_t(slice_ns))) {}

short_time_slice::~short_time_slice()
{
    // 0: the scheduler's own turn again.
    if (taken_) set_slice(0);
}
#else
short_time_slice::short_time_slice(int64_t) {}
short_time_slice::~short_time_slice() = default;
#endif

}  // namespace platform
