// Hints to the system about large memory blocks, and blocks that go back to it when freed.
#pragma once

#include <cstddef>
#include <new>

namespace platform {

// Asks for the whole 2 MiB stretches of a block not yet touched to come as huge pages, so that
// filling a block of tens of megabytes takes a few page faults instead of thousands. Only a hint:
// where the system offers no such thing, nothing happens.
void prefer_huge_pages(void* data, std::size_t size);

// Pages of their own for a large block, given back to the system by unmap_pages; nullptr when none
// can be had. The C library keeps a freed block of up to 32 MiB for later once its threshold has
// grown, so a buffer that lives for one decode is made here instead.
void* map_pages(std::size_t size);
void unmap_pages(void* data, std::size_t size);
// Gives the whole pages inside a block whose bytes are no longer needed back to the system; the
// block stays usable (those bytes read as zero).
void drop_pages(void* data, std::size_t size);

// For a container that lives for one decode: blocks of 1 MiB and more come from map_pages.
template <typename T>
struct returned_allocator {
    using value_type = T;
    static constexpr std::size_t own_pages_from = std::size_t{1} << 20;

    returned_allocator() = default;
    template <typename U>
    returned_allocator(const returned_allocator<U>&) {}

    T* allocate(std::size_t count)
    {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < own_pages_from) return static_cast<T*>(::operator new(bytes));
        if (void* p = map_pages(bytes)) return static_cast<T*>(p);
        throw std::bad_alloc();
    }
    void deallocate(T* p, std::size_t count)
    {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < own_pages_from) ::operator delete(p);
        else unmap_pages(p, bytes);
    }
    template <typename U>
    bool operator==(const returned_allocator<U>&) const { return true; }
};

}  // namespace platform
