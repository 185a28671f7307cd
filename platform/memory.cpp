/*
 * Hands out and trims large blocks by whole pages on Linux, and falls back to malloc and free
 * elsewhere.
 */
#include "platform/memory.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace platform {

void prefer_huge_pages(void* data, std::size_t size)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t huge = 0x200000;
    // Rounds the start up and the end down, so only stretches wholly inside the block are advised:
    // 0x500000 bytes at 0x300000 give 0x400000 to 0x800000.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(huge - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

#if defined(__linux__)
void* map_pages(std::size_t size)
{
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null, while callers test for null.
    return p == MAP_FAILED ? nullptr : p;
}

void unmap_pages(void* data, std::size_t size)
{
    if (data) munmap(data, size);
}

void drop_pages(void* data, std::size_t size)
{
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // Rounds inwards because MADV_DONTNEED discards contents: a page shared with neighbouring data
    // must stay.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}
#else
void* map_pages(std::size_t size)
{
    return std::malloc(size);
}

void unmap_pages(void* data, std::size_t)
{
    std::free(data);
}

void drop_pages(void*, std::size_t) {}
#endif

}  // namespace platform
