// The pages a decode maps for a block of its own count with what operator new holds: mmap and
// munmap are replaced in the test program (the C library's own allocator maps through its inner
// calls, which this does not see, and counts through operator new already).
#include "tests/boards/largest_allocation.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset)
{
    void* p = reinterpret_cast<void*>(syscall(SYS_mmap, address, length, protection, flags, fd, offset));
    if (p != MAP_FAILED && (flags & MAP_ANONYMOUS)) largest_allocation::held_outside(static_cast<long long>(length));
    return p;
}

extern "C" int munmap(void* address, size_t length)
{
    const int result = static_cast<int>(syscall(SYS_munmap, address, length));
    if (result == 0) largest_allocation::held_outside(-static_cast<long long>(length));
    return result;
}
