// The error routines the cores share: a runtime error the board catches, an immediate abort for callers
// that cannot go on at all, and a plain report on standard error.
#pragma once

#include <cstddef>

// Formatted text, cut to this many bytes with the terminator (511 characters).
inline constexpr std::size_t fatal_error_buffer_size = 512;

// Throws std::runtime_error carrying the formatted text.
[[noreturn]] void throw_fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the formatted text to standard error and aborts the process.
[[noreturn]] void fatal_abort(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the formatted text to standard error; returns the number of characters written.
int print_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
