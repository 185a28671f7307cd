// The one writer of every file VELK saves: a new temporary beside the target, forced to disk, renamed over it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// A folder's lock, the one the writer takes: writers of one folder, in this process or another, take turns.
// It is waited for at most `wait`, and no longer once `give_up` is set (another thread may set it); a folder
// without read rights cannot be locked and is only held by path.
class folder_lock {
public:
    static constexpr std::chrono::milliseconds default_wait{1000};
    explicit folder_lock(const std::filesystem::path& folder, std::chrono::milliseconds wait = default_wait,
                         const std::atomic<bool>* give_up = nullptr);
    ~folder_lock();
    folder_lock(const folder_lock&) = delete;
    folder_lock& operator=(const folder_lock&) = delete;

    // The folder is open, and locked unless it could only be held by path.
    bool held() const { return fd_ >= 0 && !timed_out_; }
    // Another holder kept the lock for the whole wait.
    bool timed_out() const { return timed_out_; }
    int fd() const { return fd_; }
    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    int fd_ = -1;
    bool timed_out_ = false;
};

// Why a write failed, as a player is told it.
enum class write_failure : unsigned char { none, held, no_permission, no_space, not_a_folder, other };
// "held by another program", "no permission to write there", "no space left on the disk", "a file stands where
// its folder should be", or "" (none, other).
const char* write_failure_words(write_failure why);
// The failure an errno value names.
write_failure write_failure_of(int error);

struct atomic_write_options {
    bool make_folders = true;               // create the folders above the target first
    mode_t mode = 0666;                     // permission bits of a new file, less the umask
    const char* temporary_suffix = ".tmp";  // "<target><suffix>" beside the target
    bool replace_existing = true;           // false: a file already under the name stays, and the write fails
    // A target that is a symbolic link keeps it: the file it leads to is replaced, beside itself.
    bool keep_link = false;
    // The lock of the target's folder, already held by the caller (a load-modify-write); else one is taken.
    const folder_lock* held = nullptr;
    std::chrono::milliseconds lock_wait = folder_lock::default_wait;
    // Set by another thread: the wait for the lock ends at once, as if it had run out.
    const std::atomic<bool>* give_up = nullptr;
    // When given, set to why the write failed (left alone when it succeeds).
    write_failure* why = nullptr;
};

// Writes the bytes to a new "<path>.tmp" (whatever stands under that name, a planted link or a temporary a cut
// run left, is removed and replaced, never followed or written through), forces it to disk and renames it over
// `path`. A file already there keeps its permission bits (within `mode`). When any step fails, what stood under
// `path` stays as it was, no temporary is left and the result is false. Writers of the same folder take turns
// on its lock; one that cannot have it within `lock_wait` fails.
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
    // The same; true when it printed the line.
    bool told_after(bool saved, const std::string& line);
    // A try whose failure its caller tells: it counts as told, and nothing is printed.
    void after_quietly(bool saved);
    // The last word of a save that failed at its end (a session's end, the program's exit): printed even when
    // the failure was told before, once until a save goes through.
    void tell_at_end(const std::string& line);

private:
    std::atomic<bool> told_{false};
    std::atomic<bool> told_at_end_{false};
};

}  // namespace platform
