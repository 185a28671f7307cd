#include "platform/dynamic_library.h"

#include <dlfcn.h>

namespace platform {

void* open_dynamic_library(const char* path)
{
    if (!path)
        return nullptr;
    dlerror();  // a failure reported later is this call's, not an older one
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* dynamic_library_symbol(void* library, const char* name)
{
    if (!library || !name)
        return nullptr;
    return dlsym(library, name);
}

void close_dynamic_library(void* library)
{
    if (library)
        dlclose(library);
}

std::string dynamic_library_error()
{
    const char* text = dlerror();
    return text ? std::string(text) : std::string();
}

} // namespace platform
