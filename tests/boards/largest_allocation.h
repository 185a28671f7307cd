// The largest single allocation of the process while armed, and how many there were
// (operator new is replaced).
#pragma once

#include <cstddef>

namespace largest_allocation {
void arm();
std::size_t disarm();       // the largest size seen since arm
std::size_t allocations();  // calls between the last arm and disarm
}  // namespace largest_allocation
