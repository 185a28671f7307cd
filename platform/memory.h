// Hints to the system about large memory blocks.
#pragma once

#include <cstddef>

namespace platform {

// Asks for the whole 2 MiB stretches of a block not yet touched to come as huge pages, so that
// filling a block of tens of megabytes takes a few page faults instead of thousands. Only a hint:
// where the system offers no such thing, nothing happens.
void prefer_huge_pages(void* data, std::size_t size);

}  // namespace platform
