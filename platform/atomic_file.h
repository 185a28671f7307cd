// The one writer of every file VELK saves: a new temporary beside the target, forced to disk, renamed over it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

struct atomic_write_options {
    bool make_folders = true;            // create the folders above the target first
    mode_t mode = 0666;                  // permission bits of the new file, less the umask
    const char* temporary_suffix = ".tmp";  // "<target><suffix>" beside the target
    bool replace_existing = true;           // false: a file already under the name stays, and the write fails
};

// Writes the bytes to a new "<path>.tmp" (whatever stands under that name, a planted link or a temporary a cut
// run left, is removed and replaced, never followed or written through), forces it to disk and renames it over
// `path`. When any step fails, what stood under `path` stays as it was, no temporary is left and the result is
// false. Writers of the same folder, in this process or another, take turns, so none renames another's half.
bool write_file_atomically(const std::filesystem::path& path, const void* bytes, std::size_t length,
                           const atomic_write_options& options = {});
inline bool write_file_atomically(const std::filesystem::path& path, std::string_view text,
                                  const atomic_write_options& options = {})
{
    return write_file_atomically(path, text.data(), text.size(), options);
}

// A saver's one line about a failing save: printed to standard error at the first failure, then not again until
// a save has gone through. Returns `saved`.
class save_failure_line {
public:
    bool after(bool saved, const std::string& line);

private:
    std::atomic<bool> told_{false};
};

}  // namespace platform
