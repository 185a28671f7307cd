/*
 * Two atomic descriptors, each -1 until set, link the start of the program with its end: a
 * duplicate of descriptor 2 made here, and the log's, only borrowed. Both writers load them
 * without a lock. Whatever descriptor 2 leads to when keep_terminal_stderr first succeeds is what
 * later gets the last line.
 */
#include "platform/last_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace platform {

namespace {

std::atomic<int> terminal_fd{-1};
std::atomic<int> log_fd{-1};

void write_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

} // namespace

void keep_terminal_stderr()
{
    if (terminal_fd.load() >= 0) return;
    // Close-on-exec: children get descriptor 2 as it is when they start.
    const int kept = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    int none = -1;
    // When two first calls race, one wins the exchange and the other closes its own duplicate, so
    // none leaks.
    if (kept >= 0 && !terminal_fd.compare_exchange_strong(none, kept)) ::close(kept);
}

void keep_log_descriptor(int fd) { log_fd.store(fd); }

void say_last_line(std::string_view line)
{
    // One write a descriptor, so that the line is not split by another thread's words.
    char buffer[1024];
    // Cuts the line to 1023 bytes to leave room for the newline: 2000 bytes go out as 1024.
    const std::size_t size = std::min(line.size(), sizeof buffer - 1);
    std::memcpy(buffer, line.data(), size);
    buffer[size] = '\n';
    const int terminal = terminal_fd.load();
    write_all(terminal >= 0 ? terminal : STDERR_FILENO, buffer, size + 1);
    if (const int log = log_fd.load(); log >= 0) write_all(log, buffer, size + 1);
}

void say_in_log(std::string_view line)
{
    const int log = log_fd.load();
    if (log < 0) return;
    std::string text(line);
    text += '\n';
    write_all(log, text.data(), text.size());
}

void give_stderr_back_to_terminal()
{
    if (const int terminal = terminal_fd.load(); terminal >= 0) ::dup2(terminal, STDERR_FILENO);
}

} // namespace platform
