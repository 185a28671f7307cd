// Shared libraries loaded at run time, over the POSIX loader.
#pragma once

#include <string>

namespace platform {

// Resolves every symbol at once and keeps the library's symbols to itself; null on failure.
void* open_dynamic_library(const char* path);
// Null when the library does not export the name.
void* dynamic_library_symbol(void* library, const char* name);
void close_dynamic_library(void* library);
// The loader's text for its most recent failure (taken and cleared), or empty.
std::string dynamic_library_error();

} // namespace platform
