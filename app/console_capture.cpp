/*
 * Routes descriptors 1 and 2 into two pipes, which one relay thread reads, echoes to the saved
 * console descriptors and splits into lines for a fixed ring. Readers ask for lines by a running
 * number and get copies under lines_mutex, while run_mutex guards starting and stopping and
 * done_mutex the relay's end. Stopping restores the descriptors, which lets the relay reach end of
 * file, and waits for it a limited time. A capture runs once per process: after a stop it can't be
 * started again.
 */
#include "app/console_capture.h"

#include "platform/process.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr size_t kept_lines = 400;
constexpr size_t kept_line_length = 400;
// Bounds the memory of a line that arrives in parts; store_line then cuts it to kept_line_length.
constexpr size_t assembled_line_limit = 1600;
constexpr int pipe_capacity = 65536;
constexpr auto drain_timeout = std::chrono::seconds(2);
constexpr auto batch_pause = std::chrono::microseconds(40);

struct capture_state {
    std::atomic<bool> started{false};
    std::mutex lines_mutex;
    // The kept lines as a ring of reused slots, so a busy console allocates nothing per line.
    std::vector<std::string> lines = std::vector<std::string>(kept_lines);
    size_t oldest_slot = 0;
    size_t kept_count = 0;
    std::atomic<uint32_t> total_count{0};
    // Doubles as the number of the oldest kept line: after 450 lines it is 50 and the ring holds
    // 50 to 449.
    uint32_t dropped_count = 0;

    std::mutex run_mutex;  // guards the fields below against a concurrent stop
    bool active = false;
    int console_fd[2] = {-1, -1};  // the original stdout and stderr
    std::thread relay;

    std::mutex done_mutex;
    std::condition_variable done_signal;
    // Lets stop wait with a time limit, which std::thread::join can't do.
    bool relay_done = false;

    // The first error echoing stdout and stderr to the console (0 while none).
    std::atomic<int> echo_error[2] = {0, 0};
};

// Never destroyed: a relay that outlived its bounded join may still touch it during exit.
capture_state& state()
{
    static capture_state* instance = new capture_state;
    return *instance;
}

// 0, or the error that ended the echo: a console that went away only loses its echo.
int write_all(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}

struct stream_relay {
    int pipe_fd = -1;
    int console_fd = -1;
    std::string current;
    int index = 0;  // 0 stdout, 1 stderr
};

// Caller holds lines_mutex.
void store_line(capture_state& s, std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.size() > kept_line_length) line = line.substr(0, kept_line_length);
    if (s.kept_count < kept_lines) {
        s.lines[(s.oldest_slot + s.kept_count++) % kept_lines].assign(line);
    } else {
        s.lines[s.oldest_slot].assign(line);
        s.oldest_slot = (s.oldest_slot + 1) % kept_lines;
        ++s.dropped_count;
    }
    s.total_count.fetch_add(1, std::memory_order_release);
}

// Keeps an unfinished tail in stream.current between reads: "ab\ncd" stores ab and holds cd, and a
// following "e\n" completes it to cde.
void split_lines(capture_state& s, stream_relay& stream, const char* data, size_t size)
{
    std::lock_guard lock(s.lines_mutex);
    while (size > 0) {
        const char* newline = static_cast<const char*>(std::memchr(data, '\n', size));
        size_t piece = newline ? static_cast<size_t>(newline - data) : size;
        // A line lying wholly in the buffer skips the copy into current.
        bool whole_line_here = newline && stream.current.empty();
        if (!whole_line_here && stream.current.size() < assembled_line_limit)
            stream.current.append(data, std::min(piece, assembled_line_limit - stream.current.size()));
        if (!newline) return;
        if (whole_line_here) {
            store_line(s, std::string_view(data, std::min(piece, assembled_line_limit)));
        } else {
            store_line(s, stream.current);
            stream.current.clear();
        }
        data += piece + 1;
        size -= piece + 1;
    }
}

// Polls both pipes until both have ended or poll fails. The buffer can be static because started
// lets a single relay exist.
void relay_main(stream_relay out, stream_relay err)
{
    capture_state& s = state();
    stream_relay* streams[2] = {&out, &err};
    static char buffer[pipe_capacity];
    for (;;) {
        pollfd entries[2];
        nfds_t count = 0;
        stream_relay* polled[2];
        for (stream_relay* stream : streams) {
            if (stream->pipe_fd < 0) continue;
            entries[count] = {stream->pipe_fd, POLLIN, 0};
            polled[count++] = stream;
        }
        if (count == 0) break;
        if (poll(entries, count, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        bool got_some = false, got_full = false;
        for (nfds_t i = 0; i < count; ++i) {
            // A closed write end can show as POLLHUP without POLLIN, so any event leads to the
            // read, which then returns 0.
            if (!entries[i].revents) continue;
            stream_relay& stream = *polled[i];
            ssize_t got = read(stream.pipe_fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                // An unfinished last line never enters the history.
                close(stream.pipe_fd);
                stream.pipe_fd = -1;
                continue;
            }
            got_some = true;
            got_full = got_full || static_cast<size_t>(got) == sizeof buffer;
            if (const int error = write_all(stream.console_fd, buffer, static_cast<size_t>(got))) {
                int none = 0;
                // Succeeds while the slot is 0, so the first error stays. Lines still enter the
                // history after a failed echo.
                s.echo_error[stream.index].compare_exchange_strong(none, error);
            }
            split_lines(s, stream, buffer, static_cast<size_t>(got));
        }
        // A busy writer that is not yet filling the pipe: let a batch gather instead of waking
        // for every line it writes.
        if (got_some && !got_full) std::this_thread::sleep_for(batch_pause);
    }
    std::lock_guard lock(s.done_mutex);
    s.relay_done = true;
    s.done_signal.notify_all();
}

void close_fd(int& fd)
{
    if (fd >= 0) close(fd);
    fd = -1;
}

} // namespace

void start_console_capture()
{
    capture_state& s = state();
    // Stays set even when the set-up below fails, so a later call doesn't try again.
    if (s.started.exchange(true)) return;
    // An echo to a console that closed must not kill the process.
    std::signal(SIGPIPE, SIG_IGN);

    auto out_pipe = platform::make_pipe(pipe_capacity);
    if (!out_pipe) return;
    auto err_pipe = platform::make_pipe(pipe_capacity);
    // The copies start at 3 to keep clear of the standard descriptors, and close-on-exec keeps
    // them from passing to executed children.
    int console_out = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    int console_err = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (!err_pipe || console_out < 0 || console_err < 0) {
        for (int* fd : {&out_pipe->read_fd, &out_pipe->write_fd, &console_out, &console_err}) close_fd(*fd);
        if (err_pipe) {
            close_fd(err_pipe->read_fd);
            close_fd(err_pipe->write_fd);
        }
        return;
    }

    std::lock_guard lock(s.run_mutex);
    // Text buffered so far belongs to the console, so it must leave before 1 and 2 change.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(out_pipe->write_fd, STDOUT_FILENO);
    dup2(err_pipe->write_fd, STDERR_FILENO);
    // 1 and 2 are now write ends themselves; a spare one left open would keep the relay from
    // seeing end of file.
    close(out_pipe->write_fd);
    close(err_pipe->write_fd);
    // On a pipe stdout would normally be buffered in blocks, and lines would reach the relay late.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    std::setvbuf(stderr, nullptr, _IONBF, 0);

    try {
        s.relay = std::thread(relay_main, stream_relay{out_pipe->read_fd, console_out, {}, 0},
                              stream_relay{err_pipe->read_fd, console_err, {}, 1});
    } catch (const std::system_error&) {
        // No relay: give the console back rather than fill a pipe nobody reads.
        dup2(console_out, STDOUT_FILENO);
        dup2(console_err, STDERR_FILENO);
        for (int* fd : {&out_pipe->read_fd, &err_pipe->read_fd, &console_out, &console_err}) close_fd(*fd);
        return;
    }
    // The relay writes to these same descriptors, so they stay open until it has been joined.
    s.console_fd[0] = console_out;
    s.console_fd[1] = console_err;
    s.active = true;
    std::atexit(stop_console_capture);
}

void stop_console_capture()
{
    capture_state& s = state();
    std::lock_guard lock(s.run_mutex);
    // Turns the exit handler into a no-op after an earlier stop, and covers a capture that never
    // became active.
    if (!s.active) return;
    s.active = false;
    // Done while 1 and 2 still lead into the pipes, so the last buffered text is echoed and kept
    // too.
    std::fflush(stdout);
    std::fflush(stderr);
    // Giving 1 and 2 back closes the pipes' last writers, so the relay drains and ends.
    dup2(s.console_fd[0], STDOUT_FILENO);
    dup2(s.console_fd[1], STDERR_FILENO);

    bool drained;
    {
        std::unique_lock done_lock(s.done_mutex);
        drained = s.done_signal.wait_for(done_lock, drain_timeout, [&] { return s.relay_done; });
    }
    if (drained) {
        s.relay.join();
        close_fd(s.console_fd[0]);
        close_fd(s.console_fd[1]);
    } else {
        // Someone else (a child) still holds a write end; leave the relay and its descriptors.
        s.relay.detach();
    }
}

int console_echo_error(int fd)
{
    if (fd != STDOUT_FILENO && fd != STDERR_FILENO) return 0;
    return state().echo_error[fd == STDOUT_FILENO ? 0 : 1].load();
}

uint32_t console_line_count() { return state().total_count.load(std::memory_order_acquire); }

std::vector<std::string> console_lines_since(uint32_t first, size_t max_lines, int32_t* first_returned)
{
    capture_state& s = state();
    std::lock_guard lock(s.lines_mutex);
    uint32_t oldest = s.dropped_count;
    uint32_t end = oldest + static_cast<uint32_t>(s.kept_count);
    uint32_t start = static_cast<int32_t>(first - oldest) < 0 ? oldest : first;
    if (first_returned) *first_returned = static_cast<int32_t>(start);
    std::vector<std::string> result;
    for (uint32_t n = start; n < end && result.size() < max_lines; ++n)
        result.push_back(s.lines[(s.oldest_slot + (n - oldest)) % kept_lines]);
    return result;
}

int console_stdout_fd()
{
    capture_state& s = state();
    std::lock_guard lock(s.run_mutex);
    return s.active ? s.console_fd[0] : -1;
}

int console_stderr_fd()
{
    capture_state& s = state();
    std::lock_guard lock(s.run_mutex);
    return s.active ? s.console_fd[1] : -1;
}
