#include "tests/boards/largest_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> armed{false};
std::atomic<std::size_t> largest{0};
std::atomic<std::size_t> count{0};
}  // namespace

void* operator new(std::size_t size)
{
    if (armed) {
        count.fetch_add(1, std::memory_order_relaxed);
        if (size > largest)
            largest = size;
    }
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace largest_allocation {
void arm()
{
    largest = 0;
    count = 0;
    armed = true;
}
std::size_t disarm()
{
    armed = false;
    return largest;
}
std::size_t allocations() { return count; }
}  // namespace largest_allocation
