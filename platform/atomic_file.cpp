#include "platform/atomic_file.h"

#include "platform/atomic_file_place.h"
#include "platform/last_line.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace platform {

folder_lock::folder_lock(const fs::path& folder, std::chrono::milliseconds wait, const std::atomic<bool>* give_up)
    : folder_(folder)
{
    const char* name = folder.empty() ? "." : folder.c_str();
    fd_ = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        fd_ = ::open(name, O_PATH | O_DIRECTORY | O_CLOEXEC);
        return;
    }
    // A holder that was stopped (Ctrl-Z, a debugger) must not hold this writer, and whoever waits on it, for long.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::chrono::microseconds pause{500};
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EINTR) continue;
        if (error != EWOULDBLOCK) return;  // a file system without locks: held by its descriptor alone
        if (std::chrono::steady_clock::now() >= deadline || (give_up && give_up->load())) {
            timed_out_ = true;
            return;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
    }
}

folder_lock::~folder_lock()
{
    if (fd_ >= 0) ::close(fd_);
}

namespace {

bool write_all(int fd, const void* bytes, std::size_t length)
{
    const char* next = static_cast<const char*>(bytes);
    for (std::size_t left = length; left > 0;) {
        const ssize_t written = ::write(fd, next, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// A file of our own under the temporary's name: O_EXCL and O_NOFOLLOW never open what stood there.
int create_temporary(int folder, const char* name, mode_t mode)
{
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(folder, name, flags, mode);
    if (fd < 0 && errno == EEXIST && ::unlinkat(folder, name, 0) == 0) fd = ::openat(folder, name, flags, mode);
    return fd;
}

// Where a chain of symbolic links under `path` ends; `path` itself when it is none.
fs::path end_of_links(fs::path path)
{
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
        const fs::path to = fs::read_symlink(path, ec);
        if (ec) return path;
        path = to.is_absolute() ? to : path.parent_path() / to;
    }
    return path;
}

// The reason of a failure now, in the caller's slot.
bool failed(const atomic_write_options& options, write_failure why)
{
    if (options.why) *options.why = why;
    return false;
}

bool failed_by_errno(const atomic_write_options& options) { return failed(options, write_failure_of(errno)); }

}  // namespace

const char* write_failure_words(write_failure why)
{
    switch (why) {
    case write_failure::held: return "held by another program";
    case write_failure::no_permission: return "no permission to write there";
    case write_failure::no_space: return "no space left on the disk";
    case write_failure::not_a_folder: return "a file stands where its folder should be";
    case write_failure::none: case write_failure::other: break;
    }
    return "";
}

write_failure write_failure_of(int error)
{
    switch (error) {
    case EACCES: case EPERM: case EROFS: return write_failure::no_permission;
    case ENOSPC: case EDQUOT: return write_failure::no_space;
    case ENOTDIR: case EEXIST: return write_failure::not_a_folder;
    default: return write_failure::other;
    }
}

bool write_file_atomically(const fs::path& given, const void* bytes, std::size_t length,
                           const atomic_write_options& options)
{
    const fs::path path = options.keep_link ? end_of_links(given) : given;
    const fs::path folder = path.parent_path();
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return failed(options, write_failure::other);
    if (options.make_folders && !folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return failed(options, write_failure_of(ec.value()));
    }
    std::optional<folder_lock> own;
    const folder_lock* lock = options.held;
    if (!lock || lock->folder() != folder) {
        errno = 0;
        lock = &own.emplace(folder, options.lock_wait, options.give_up);
    }
    if (lock->timed_out()) return failed(options, write_failure::held);
    if (lock->fd() < 0) return failed_by_errno(options);
    const int at = lock->fd();
    const std::string temporary = name + options.temporary_suffix;
    const int fd = create_temporary(at, temporary.c_str(), options.mode);
    if (fd < 0) return failed_by_errno(options);
    // The player's own permission bits (a private 0600 file) stay with the file.
    struct stat before {};
    bool written = true;
    if (::fstatat(at, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(before.st_mode))
        written = ::fchmod(fd, before.st_mode & 07777 & options.mode) == 0;
    written = written && write_all(fd, bytes, length) && ::fsync(fd) == 0;
    int error = written ? 0 : errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written) {
        if (put_in_place(at, temporary, name, options.replace_existing)) {
            ::fsync(at);  // the rename itself on disk; the new file is in place whatever this answers
            return true;
        }
        error = errno;
    }
    // Whatever stands under the target's name (the last save, a folder) stays as it was.
    ::unlinkat(at, temporary.c_str(), 0);
    return failed(options, write_failure_of(error));
}

namespace {

// On standard error and in the log: a cabinet has no console, and the log is where its owner looks.
void say_save_failure(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
    say_in_log(line);
}

}  // namespace

bool save_failure_line::after(bool saved, const std::string& line)
{
    told_after(saved, line);
    return saved;
}

bool save_failure_line::told_after(bool saved, const std::string& line)
{
    if (saved) {
        after_quietly(true);
        return false;
    }
    if (told_.exchange(true)) return false;
    say_save_failure(line);
    return true;
}

void save_failure_line::after_quietly(bool saved)
{
    if (saved) told_at_end_.store(false);
    told_.store(!saved);
}

void save_failure_line::tell_at_end(const std::string& line)
{
    told_.store(true);
    if (!told_at_end_.exchange(true)) say_save_failure(line);
}

}  // namespace platform
