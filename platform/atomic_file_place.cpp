/*
 * Forwards the atomic writer's final rename to the inline helper.
 */
#include "platform/atomic_file_place.h"

namespace platform {

bool put_in_place(int folder, const std::string& temporary, const std::string& name, bool replace)
{
    // On failure errno must reach the writer unchanged, which reads it next.
    return rename_into_place(folder, temporary, name, replace);
}

}  // namespace platform
