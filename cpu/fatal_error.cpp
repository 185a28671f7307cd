/*
 * Formats printf-style arguments through the C library's va_list functions, then throws, aborts or
 * returns, closing the argument list first in each case.
 */
#include "cpu/fatal_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

void throw_fatal_error(const char* format, ...) {
  char buffer[fatal_error_buffer_size];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // The exception copies the text, so it outlives the stack buffer.
  throw std::runtime_error(buffer);
}

void fatal_abort(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fflush(stderr);
  std::abort();
}

int print_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = std::vfprintf(stderr, format, args);
  va_end(args);
  return written;
}
