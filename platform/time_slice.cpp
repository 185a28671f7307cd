#include "platform/time_slice.h"

#include <atomic>
#include <cerrno>
#include <system_error>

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

constexpr uint64_t reset_on_fork = 0x01;  // SCHED_FLAG_RESET_ON_FORK: children start with the defaults

std::atomic<bool> refusal_told{false};

bool read_own(sched_attributes& now)
{
    now = {};
    return syscall(SYS_sched_getattr, 0, &now, sizeof now, 0) == 0;
}

// The nice value is given again as it is, since the call sets it too.
bool set_slice(int32_t nice, uint64_t runtime_ns, uint64_t flags)
{
    sched_attributes wanted{};
    wanted.size = sizeof wanted;
    wanted.policy = SCHED_OTHER;
    wanted.flags = flags;
    wanted.nice = nice;
    wanted.runtime = runtime_ns;
    return syscall(SYS_sched_setattr, 0, &wanted, 0) == 0;
}

}  // namespace

short_time_slice::short_time_slice(int64_t slice_ns, const std::function<void(const std::string&)>& tell)
{
    sched_attributes now{};
    // Only the normal policy: a thread its user put under another keeps it.
    if (slice_ns <= 0 || !read_own(now) || now.policy != SCHED_OTHER) return;
    flags_ = now.flags & reset_on_fork;
    // Threads inherit the slice; reset on fork gives the ones started meanwhile the scheduler's turn. It would
    // also reset a negative nice value to 0 in them, so such a thread's children keep the slice instead.
    const uint64_t flags = now.nice >= 0 ? flags_ | reset_on_fork : flags_;
    if (!set_slice(now.nice, uint64_t(slice_ns), flags)) {
        refusal_ = "the scheduler refused them (" + std::generic_category().message(errno) + ")";
    } else {
        applied_ = true;
        // A kernel before the per-thread slice accepts the request and keeps nothing of it.
        sched_attributes after{};
        taken_ = read_own(after) && after.runtime == uint64_t(slice_ns);
        if (!taken_)
            refusal_ = "this kernel keeps no per-thread time slice (Linux 6.12 and later do)";
    }
    if (!refusal_.empty() && tell && !refusal_told.exchange(true)) tell(refusal_);
}

short_time_slice::~short_time_slice()
{
    if (!applied_) return;
    sched_attributes now{};
    if (!read_own(now)) return;
    // 0: the scheduler's own turn again. Clearing reset on fork needs a privilege most users lack; where it is
    // refused the flag stays, which changes nothing for a thread of nice value 0 or more.
    if (!set_slice(now.nice, 0, flags_)) set_slice(now.nice, 0, now.flags & reset_on_fork);
}
#else
short_time_slice::short_time_slice(int64_t, const std::function<void(const std::string&)>&) {}
short_time_slice::~short_time_slice() = default;
#endif

}  // namespace platform
