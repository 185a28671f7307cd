#pragma once
// Counts the textures the launcher's code has made and not destroyed, by standing in front of SDL's
// texture functions in this test program (they pass every call on), so a test reads what a screen holds.
#include <cstddef>

namespace texture_census {
void reset();
std::size_t live_count();
std::size_t live_bytes(); // width * height * 4 of each
std::size_t made_count(int w, int h); // textures of that size made since the last reset
} // namespace texture_census
