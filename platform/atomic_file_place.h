// The writer's last step, kept in an object of its own so that a test program can link a file system that
// refuses it in its place.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform {

// Renames the temporary over the name, both in the held folder. Without replacing, a hard link (or, where the
// file system has none, a rename that refuses to replace) fails on whatever appeared under the name meanwhile;
// the temporary is removed by the caller.
inline bool rename_into_place(int folder, const std::string& temporary, const std::string& name, bool replace)
{
    if (replace) return ::renameat(folder, temporary.c_str(), folder, name.c_str()) == 0;
    if (::linkat(folder, temporary.c_str(), folder, name.c_str(), 0) == 0) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return true;
    }
    if (errno == EEXIST) return false;
    return ::renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0;
}

// What the writer calls: rename_into_place.
bool put_in_place(int folder, const std::string& temporary, const std::string& name, bool replace);

}  // namespace platform
