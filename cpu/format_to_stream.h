// printf-style formatting into a stream through a 512-byte stack buffer: longer text is cut to its first
// 511 characters. Keeps no state.
#pragma once

#include <cstdio>
#include <ostream>

namespace util {

template <typename... Args>
std::ostream& format_to_stream(std::ostream& stream, const char* format, Args... args) {
  char buffer[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(buffer, sizeof buffer, format, args...);
#pragma GCC diagnostic pop
  return stream << buffer;
}

}  // namespace util
