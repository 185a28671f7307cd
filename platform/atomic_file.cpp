#include "platform/atomic_file.h"

#include "platform/atomic_file_test_seam.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

namespace platform {

namespace {

std::atomic<bool> renames_refused{false};

// The target's folder, held open for the whole write: names are taken relative to it, and its lock makes
// writers of the folder take turns. Without read rights it is held by path alone, unlocked.
class held_folder {
public:
    explicit held_folder(const fs::path& folder)
    {
        const char* name = folder.empty() ? "." : folder.c_str();
        fd_ = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) {
            fd_ = ::open(name, O_PATH | O_DIRECTORY | O_CLOEXEC);
            return;
        }
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~held_folder()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    held_folder(const held_folder&) = delete;
    held_folder& operator=(const held_folder&) = delete;
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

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

// Without replacing, a hard link (or, where the file system has none, a rename that refuses to replace)
// fails on whatever appeared under the name meanwhile; the temporary is removed by the caller.
bool put_in_place(int folder, const std::string& temporary, const std::string& name, bool replace)
{
    if (replace) return ::renameat(folder, temporary.c_str(), folder, name.c_str()) == 0;
    if (::linkat(folder, temporary.c_str(), folder, name.c_str(), 0) == 0) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return true;
    }
    if (errno == EEXIST) return false;
    return ::renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0;
}

}  // namespace

bool write_file_atomically(const fs::path& path, const void* bytes, std::size_t length,
                           const atomic_write_options& options)
{
    const fs::path folder = path.parent_path();
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return false;
    if (options.make_folders && !folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return false;
    }
    const held_folder held(folder);
    if (held.fd() < 0) return false;
    const std::string temporary = name + options.temporary_suffix;
    const int fd = create_temporary(held.fd(), temporary.c_str(), options.mode);
    if (fd < 0) return false;
    bool written = write_all(fd, bytes, length) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (written && !renames_refused.load() && put_in_place(held.fd(), temporary, name, options.replace_existing)) {
        ::fsync(held.fd());  // the rename itself on disk; the new file is in place whatever this answers
        return true;
    }
    // Whatever stands under the target's name (the last save, a folder) stays as it was.
    ::unlinkat(held.fd(), temporary.c_str(), 0);
    return false;
}

bool save_failure_line::after(bool saved, const std::string& line)
{
    if (saved) {
        told_.store(false);
        return true;
    }
    if (!told_.exchange(true)) std::fprintf(stderr, "%s\n", line.c_str());
    return false;
}

void test_seam_refuse_file_renames(bool refuse) { renames_refused.store(refuse); }

}  // namespace platform
