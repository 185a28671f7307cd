/*
 * Swaps descriptor 2 for a temporary file, with the original kept in saved_, which doubles as the
 * state: -1 means nothing is held. The destructor and pass_on both go through take, so text
 * already taken is not written again.
 */
#include "platform/stderr_hold.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

stderr_hold::stderr_hold() : file_(std::tmpfile())
{
    if (!file_) return;
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    if (saved_ >= 0 && ::dup2(::fileno(file_), STDERR_FILENO) >= 0) return;
    if (saved_ >= 0) ::close(saved_);
    saved_ = -1;
}

stderr_hold::~stderr_hold()
{
    pass_on();
    if (file_) std::fclose(file_);
}

std::string stderr_hold::take()
{
    if (saved_ < 0) return {};
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
    std::string text;
    // The file shares its offset with descriptor 2, which the held writes moved to the end.
    std::rewind(file_);
    char buffer[1024];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) text.append(buffer, got);
    return text;
}

void stderr_hold::pass_on()
{
    const std::string text = take();
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t written = ::write(STDERR_FILENO, text.data() + at, text.size() - at);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        at += static_cast<std::size_t>(written);
    }
}

} // namespace platform
