#include "tests/boards/largest_allocation.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> armed{false};
std::atomic<std::size_t> largest{0};
std::atomic<std::size_t> count{0};
// Blocks are counted by their usable size at both ends, so a block made before arm and freed while
// armed lowers the count below the start, as it lowers what the process holds.
std::atomic<long long> held{0};
std::atomic<long long> most_held{0};

void release(void* p)
{
    if (armed && p)
        held -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
}  // namespace

void* operator new(std::size_t size)
{
    if (armed) {
        count.fetch_add(1, std::memory_order_relaxed);
        if (size > largest)
            largest = size;
    }
    if (void* p = std::malloc(size ? size : 1)) {
        if (armed) {
            const long long now = held += static_cast<long long>(malloc_usable_size(p));
            if (now > most_held)
                most_held = now;
        }
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }

namespace largest_allocation {
void arm()
{
    largest = 0;
    count = 0;
    held = 0;
    most_held = 0;
    armed = true;
}
std::size_t disarm()
{
    armed = false;
    return largest;
}
std::size_t allocations() { return count; }
std::size_t peak() { return static_cast<std::size_t>(most_held.load()); }
void held_outside(long long bytes)
{
    if (!armed) return;
    if (bytes > 0 && static_cast<std::size_t>(bytes) > largest) largest = static_cast<std::size_t>(bytes);
    const long long now = held += bytes;
    if (now > most_held) most_held = now;
}
}  // namespace largest_allocation
