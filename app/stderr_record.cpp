#include "app/stderr_record.h"

#include <unistd.h>

#include <cerrno>

namespace {

// Points descriptor 2 at the file; the descriptor it had, or -1 when it could not be moved.
int redirect_stderr(std::FILE* file)
{
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    if (saved >= 0 && ::dup2(::fileno(file), STDERR_FILENO) >= 0) return saved;
    if (saved >= 0) ::close(saved);
    return -1;
}

void restore_stderr(int saved)
{
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
}

// Still on the console and in its history, as if it had never been recorded.
void pass_on(const std::string& text)
{
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t written = ::write(STDERR_FILENO, text.data() + at, text.size() - at);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        at += static_cast<std::size_t>(written);
    }
}

} // namespace

stderr_record::stderr_record() = default;

stderr_record::~stderr_record() { finish(); }

std::string stderr_record::finish()
{
    std::string text = hold_.take();
    pass_on(text);
    return text;
}

stderr_tap::stderr_tap() : file_(std::tmpfile()) {}

stderr_tap::~stderr_tap()
{
    end();
    if (file_) std::fclose(file_);
}

void stderr_tap::begin()
{
    if (file_ && saved_ < 0) saved_ = redirect_stderr(file_);
}

std::string stderr_tap::end()
{
    if (saved_ < 0) return {};
    restore_stderr(saved_);
    saved_ = -1;
    // Descriptor 2 shared the file's offset: it says how much the stretch wrote.
    const int fd = ::fileno(file_);
    const off_t size = ::lseek(fd, 0, SEEK_CUR);
    if (size <= 0) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    if (::ftruncate(fd, 0) != 0) {
        // A file that cannot be emptied would pass the same text on again: stop tapping.
        std::fclose(file_);
        file_ = nullptr;
    } else {
        ::lseek(fd, 0, SEEK_SET);
    }
    pass_on(text);
    return text;
}
