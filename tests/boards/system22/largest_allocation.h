// The largest single allocation of the process while armed (operator new is replaced).
#pragma once

#include <cstddef>

namespace largest_allocation {
void arm();
std::size_t disarm();  // the largest size seen since arm
}  // namespace largest_allocation
