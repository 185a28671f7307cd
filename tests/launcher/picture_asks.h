#pragma once
// Counts the asks the code under test makes of picture::library::find, by request: the program links
// with --wrap on that function, and picture_asks.cpp stands in between and passes every call on.
#include <cstddef>
#include <map>

#include "media/picture_library.h"

namespace picture_asks {
// Starts counting afresh; asks before the first start are not counted.
void start();
std::map<picture::request, std::size_t> counted();
} // namespace picture_asks
