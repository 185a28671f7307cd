#include "platform/background_saver.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace platform {

using clock = std::chrono::steady_clock;

namespace detail {

struct saved_entry {
    fs::path path;
    std::string line;
    std::string final_line;  // a one-off's word at the exit, when not `line`
    atomic_write_options options;
    std::shared_ptr<save_failure_line> failure;
    bool one_off = false;
    // Guarded by the saver's mutex. One-off entries: what follows the write of the bytes pending, and the
    // writer of those bytes when it is not the atomic writer itself (one that tells its own failure).
    std::function<void()> after_write;
    std::function<bool(const std::vector<uint8_t>&)> write;
    bool quiet = false;  // the next try's failure is told by the one waiting for it
    // The bytes of the last failure the player was told of: an end that fails with the same bytes says nothing new.
    std::optional<std::vector<uint8_t>> told;
    std::optional<std::vector<uint8_t>> pending;
    std::optional<std::vector<uint8_t>> in_flight;  // a one-off's bytes being written
    bool writing = false;
    bool urgent = false;
    bool listed = false;
    bool ok = true;
    write_failure why = write_failure::none;  // of the last failed try
    bool kept_told = false;  // the player read that this one-off is kept for later
    uint64_t tries = 0;
    clock::time_point due{};
    // Set while a try in place waits for the one being made: that one's wait for the lock ends.
    std::atomic<bool> give_up{false};
    // The thread making the try (`writing` set) only.
    std::optional<std::vector<uint8_t>> written;
};

}  // namespace detail

namespace {

using detail::saved_entry;

bool still_there(const fs::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class saver {
public:
    static saver& get()
    {
        static saver one;
        return one;
    }

    ~saver()
    {
        finish_all(true);
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    void hand_over(const std::shared_ptr<saved_entry>& entry, std::vector<uint8_t> bytes)
    {
        {
            std::lock_guard lock(mutex_);
            list(entry, std::move(bytes));
        }
        work_.notify_one();
    }

    // The bytes, their line, their writer and what follows their write replace what waits, together.
    std::shared_ptr<saved_entry> one_off(const fs::path& path, std::vector<uint8_t> bytes, std::string line,
                                         const atomic_write_options& options, std::function<void()> after_write,
                                         std::function<bool(const std::vector<uint8_t>&)> write = {},
                                         std::string final_line = {})
    {
        std::shared_ptr<saved_entry> entry;
        {
            std::lock_guard lock(mutex_);
            entry = hand_over_one_off(path, std::move(bytes), std::move(line), options, std::move(after_write),
                                      std::move(write), std::move(final_line));
        }
        work_.notify_one();
        return entry;
    }

    // One try of these bytes now, on the calling thread, that never waits for the folder's lock: a try of the
    // saver's thread in progress gives up its wait for this one. Failed, the bytes stay for the saver's thread.
    bool save_now(const fs::path& path, std::vector<uint8_t> bytes, std::string line,
                  const atomic_write_options& options, std::string final_line)
    {
        bool ok = false;
        {
            std::unique_lock lock(mutex_);
            const std::shared_ptr<saved_entry> entry =
                hand_over_one_off(path, std::move(bytes), std::move(line), options, {}, {}, std::move(final_line));
            entry->give_up = true;
            done_.wait(lock, [&] { return !entry->writing; });
            entry->give_up = false;
            // A finish from elsewhere may have had the saver's thread write these very bytes meanwhile.
            ok = entry->pending ? try_once(lock, entry, std::chrono::milliseconds(0)) : entry->ok;
        }
        work_.notify_one();  // a failed try is due again a pace from now
        return ok;
    }

    // A one-off entry lives from its first failed try until a write puts it in place: its word is said once.
    std::optional<write_failure> kept_notice(const fs::path& path)
    {
        std::lock_guard lock(mutex_);
        const auto found = one_offs_.find(path);
        if (found == one_offs_.end()) return std::nullopt;
        saved_entry& entry = *found->second;
        if (entry.ok || !(entry.pending || entry.writing) || entry.kept_told) return std::nullopt;
        entry.kept_told = true;
        return entry.why;
    }

    // The exit's words of the saves that fail now: each one-off whose last try failed, and each saver gone unsaved.
    std::vector<std::string> failing_lines()
    {
        std::lock_guard lock(mutex_);
        std::vector<std::string> lines;
        for (const auto& entry : queue_)
            if (!entry->write && !entry->ok && entry->pending)
                lines.push_back(entry->final_line.empty() ? entry->line : entry->final_line);
        for (const lost_save& save : lost_) lines.push_back(save.line);
        return lines;
    }

    std::optional<std::vector<uint8_t>> not_yet_written(const fs::path& path)
    {
        std::lock_guard lock(mutex_);
        const auto found = one_offs_.find(path);
        if (found == one_offs_.end()) return std::nullopt;
        const saved_entry& entry = *found->second;
        if (entry.pending) return entry.pending;
        if (entry.writing) return entry.in_flight;
        return std::nullopt;
    }

    // `quiet`: a failure of the try made here is the caller's to tell.
    bool finish(const std::shared_ptr<saved_entry>& entry, bool quiet = false)
    {
        std::unique_lock lock(mutex_);
        if (entry->writing) {
            const uint64_t tries = entry->tries;
            done_.wait(lock, [&] { return entry->tries > tries; });
        }
        if (entry->pending) {
            const uint64_t tries = entry->tries;
            entry->urgent = true;
            entry->quiet = quiet;
            work_.notify_all();
            done_.wait(lock, [&] { return entry->tries > tries; });
        }
        return entry->ok && !entry->pending;
    }

    // A try whose failure the caller tells in its own words.
    bool finish_quietly(const std::shared_ptr<saved_entry>& entry)
    {
        if (finish(entry, true)) return true;
        std::lock_guard lock(mutex_);
        entry->told = entry->pending;
        return false;
    }

    // Bytes still failing that the player was not told of (newer than those of the line printed, or none).
    static bool untold(const saved_entry& entry)
    {
        return !entry.write && (!entry.ok || entry.pending) && entry.told != entry.pending;
    }

    // The last try of a one-off at the program's exit: a failure is told then even when it was told before, unless
    // what fails is what the player was last told of.
    void finish_at_exit(const std::shared_ptr<saved_entry>& entry)
    {
        if (finish(entry, true)) return;
        std::string line;
        bool tell = false;
        {
            std::lock_guard lock(mutex_);
            // A failure told as kept for later is told as lost now.
            const bool own_final = !entry->final_line.empty();
            line = own_final ? entry->final_line : entry->line;
            tell = untold(*entry) || (own_final && !entry->write && (!entry->ok || entry->pending));
        }
        if (tell) entry->failure->tell_at_end(line);
    }

    // A file's saver goes (its session has ended): its last bytes, when they failed untold, are told at the exit.
    void end(const std::shared_ptr<saved_entry>& entry)
    {
        finish(entry);
        std::lock_guard lock(mutex_);
        if (untold(*entry)) lost_.push_back({entry->failure, entry->line});
        entry->pending.reset();
        unlist(entry);
    }

    std::vector<fs::path> not_finished()
    {
        // The lock is held only for moments; a bounded look still ends when another thread never lets it go.
        std::unique_lock lock(mutex_, std::defer_lock);
        for (int tries = 0; !lock.try_lock(); ++tries) {
            if (tries == 200) return {};
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::vector<fs::path> paths;
        for (const auto& entry : queue_)
            if (entry->pending || entry->writing) paths.push_back(entry->path);
        return paths;
    }

    bool up_to_date(const saved_entry& entry)
    {
        std::lock_guard lock(mutex_);
        return entry.ok && !entry.pending && !entry.writing;
    }

    void finish_all(bool at_end)
    {
        std::vector<std::shared_ptr<saved_entry>> held;
        {
            std::lock_guard lock(mutex_);
            held = queue_;
        }
        for (const auto& entry : held) {
            if (at_end) finish_at_exit(entry);
            else finish(entry);
        }
        if (!at_end) return;
        std::vector<lost_save> lost;
        {
            std::lock_guard lock(mutex_);
            lost.swap(lost_);
        }
        for (const lost_save& save : lost) save.failure->tell_at_end(save.line);
    }

private:
    void list(const std::shared_ptr<saved_entry>& entry, std::vector<uint8_t> bytes)
    {
        entry->pending = std::move(bytes);
        if (!entry->listed) {
            entry->listed = true;
            queue_.push_back(entry);
        }
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }

    // Under the lock: the bytes, their lines, their writer and what follows their write replace what waits.
    std::shared_ptr<saved_entry> hand_over_one_off(const fs::path& path, std::vector<uint8_t> bytes, std::string line,
                                                   const atomic_write_options& options,
                                                   std::function<void()> after_write,
                                                   std::function<bool(const std::vector<uint8_t>&)> write,
                                                   std::string final_line)
    {
        std::shared_ptr<saved_entry>& kept = one_offs_[path];
        if (!kept) {
            kept = std::make_shared<saved_entry>();
            kept->path = path;
            kept->options = options;
            kept->failure = std::make_shared<save_failure_line>();
            kept->one_off = true;
        }
        kept->line = std::move(line);
        kept->final_line = std::move(final_line);
        kept->after_write = std::move(after_write);
        kept->write = std::move(write);
        list(kept, std::move(bytes));
        return kept;
    }

    void unlist(const std::shared_ptr<saved_entry>& entry)
    {
        if (!entry->listed) return;
        entry->listed = false;
        queue_.erase(std::find(queue_.begin(), queue_.end(), entry));
        if (entry->one_off && entry->ok) one_offs_.erase(entry->path);
    }

    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            const clock::time_point now = clock::now();
            std::shared_ptr<saved_entry> next;
            std::optional<clock::time_point> wake;
            for (const auto& entry : queue_) {
                if (!entry->pending || entry->writing) continue;
                if (entry->urgent || entry->due <= now) {
                    next = entry;
                    if (entry->urgent) break;
                } else if (!wake || entry->due < *wake) {
                    wake = entry->due;
                }
            }
            if (!next) {
                if (stopping_) return;
                if (wake) work_.wait_until(lock, *wake);
                else work_.wait(lock);
                continue;
            }
            try_once(lock, next, next->options.lock_wait);
        }
    }

    // One try of the entry's pending bytes, made with the lock held (and let go while writing), by whichever
    // thread calls it. True when the file holds them.
    bool try_once(std::unique_lock<std::mutex>& lock, const std::shared_ptr<saved_entry>& next,
                  std::chrono::milliseconds lock_wait)
    {
        std::vector<uint8_t> bytes = std::move(*next->pending);
        next->pending.reset();
        next->writing = true;
        next->urgent = false;  // one try, then the pace again
        if (next->one_off) next->in_flight = bytes;
        // A one-off handed in meanwhile replaces these; the write goes on with the ones it took.
        const std::function<void()> after_write = next->after_write;
        const std::function<bool(const std::vector<uint8_t>&)> write = next->write;
        const std::string line = next->line;
        const bool quiet = std::exchange(next->quiet, false);
        lock.unlock();

        const bool held = next->written && *next->written == bytes && still_there(next->path);
        atomic_write_options options = next->options;
        options.held = nullptr;
        options.lock_wait = lock_wait;
        options.give_up = &next->give_up;
        write_failure why = write_failure::other;
        options.why = &why;
        const bool ok =
            held || (write ? write(bytes) : write_file_atomically(next->path, bytes.data(), bytes.size(), options));
        // A skip is no save of its own; a writer of its own tells its own failure; a try that gave up for a newer
        // one leaves the telling to that one.
        bool told = false;
        if (!held && !write) {
            if (quiet) next->failure->after_quietly(ok);
            else if (ok || !next->give_up) told = next->failure->told_after(ok, line);
        }
        if (ok) next->written = bytes;
        if (ok && after_write) after_write();

        lock.lock();
        next->writing = false;
        next->in_flight.reset();
        next->ok = ok;
        if (!ok) next->why = why;
        ++next->tries;
        if (told) next->told = bytes;
        if (ok) next->told.reset();
        if (!ok && !next->pending) next->pending = std::move(bytes);  // tried again a pace later
        next->due = clock::now() + background_save_pace;
        if (ok && !next->pending) {
            next->after_write = {};
            next->write = {};
        }
        if (!next->pending) unlist(next);
        done_.notify_all();
        return ok;
    }

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::vector<std::shared_ptr<saved_entry>> queue_;  // entries with bytes waiting or being written
    std::map<fs::path, std::shared_ptr<saved_entry>> one_offs_;
    struct lost_save {
        std::shared_ptr<save_failure_line> failure;
        std::string line;
    };
    std::vector<lost_save> lost_;  // told at the exit
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

background_file::background_file(fs::path path, std::string failure_line, atomic_write_options options,
                                 std::shared_ptr<save_failure_line> failure)
    : entry_(std::make_shared<saved_entry>())
{
    saver::get();  // made before any saver that uses it, so it outlives them all
    entry_->path = std::move(path);
    entry_->line = std::move(failure_line);
    entry_->options = options;
    entry_->failure = failure ? std::move(failure) : std::make_shared<save_failure_line>();
}

background_file::~background_file() { saver::get().end(entry_); }

void background_file::save(const void* bytes, std::size_t length)
{
    const auto* first = static_cast<const uint8_t*>(bytes);
    saver::get().hand_over(entry_, std::vector<uint8_t>(first, first + length));
}

bool background_file::finish() { return saver::get().finish(entry_); }

bool background_file::finish_quietly() { return saver::get().finish_quietly(entry_); }

bool background_file::up_to_date() const { return saver::get().up_to_date(*entry_); }

const fs::path& background_file::path() const { return entry_->path; }

void save_in_background(const fs::path& path, std::vector<uint8_t> bytes, std::string failure_line,
                        atomic_write_options options, std::function<void()> after_write, std::string final_line)
{
    saver::get().one_off(path, std::move(bytes), std::move(failure_line), options, std::move(after_write), {},
                         std::move(final_line));
}

bool save_in_place(const fs::path& path, std::vector<uint8_t> bytes, std::string failure_line,
                   atomic_write_options options, std::string final_line)
{
    return saver::get().save_now(path, std::move(bytes), std::move(failure_line), options, std::move(final_line));
}

std::optional<write_failure> kept_notice_due(const fs::path& path) { return saver::get().kept_notice(path); }

std::vector<std::string> failing_save_lines() { return saver::get().failing_lines(); }

std::optional<std::vector<uint8_t>> bytes_not_yet_written(const fs::path& path)
{
    return saver::get().not_yet_written(path);
}

void save_in_background(const fs::path& path, std::vector<uint8_t> bytes,
                        std::function<bool(const std::vector<uint8_t>&)> write, std::function<void()> after_write)
{
    saver::get().one_off(path, std::move(bytes), {}, {}, std::move(after_write), std::move(write));
}

void finish_background_saves() { saver::get().finish_all(false); }

std::vector<fs::path> background_saves_not_finished() { return saver::get().not_finished(); }

void finish_background_saves_at_exit() { saver::get().finish_all(true); }

}  // namespace platform
