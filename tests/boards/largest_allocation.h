// The largest single allocation of the process while armed, how many there were, and the most
// bytes that were held at once above what was held at arm (operator new is replaced).
#pragma once

#include <cstddef>

namespace largest_allocation {
void arm();
std::size_t disarm();       // the largest size seen since arm
std::size_t allocations();  // calls between the last arm and disarm
std::size_t peak();         // the most bytes held at once between the last arm and disarm
// Counts `bytes` (less when negative) as held or given back outside operator new, while armed:
// pages mapped for a block of their own.
void held_outside(long long bytes);
}  // namespace largest_allocation
