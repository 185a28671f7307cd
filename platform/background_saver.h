// The one background saver: savers of the thread that plays hand their bytes over and go on; one thread writes
// them through the atomic writer, so no frame waits for the disk or a folder's lock.
#pragma once

#include "platform/atomic_file.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A file is written at most once a pace; the newest bytes handed in are always written in the end.
inline constexpr std::chrono::milliseconds background_save_pace{1000};

namespace detail {
struct saved_entry;
}

// One file a saver keeps. Bytes handed in before the last write was done replace the ones still waiting (only
// the newest are written); bytes the file already holds (the last written, still there) are not written again.
// A failed write prints `failure_line` once (until a write goes through) and is tried again a pace later.
class background_file {
public:
    // Savers of several files that fail together may share one line's state.
    background_file(std::filesystem::path path, std::string failure_line, atomic_write_options options = {},
                    std::shared_ptr<save_failure_line> failure = {});
    // Finishes what it holds first; when that last try fails with bytes newer than the failure told, the
    // program's exit tells it again.
    ~background_file();
    background_file(const background_file&) = delete;
    background_file& operator=(const background_file&) = delete;

    // Returns at once: the bytes are copied.
    void save(const void* bytes, std::size_t length);
    template <class Bytes>
    void save(const Bytes& bytes)
    {
        save(bytes.data(), bytes.size());
    }
    // Writes what it holds now, without waiting for the pace, and waits for that one try: for a session's end,
    // never for a frame. True when the file holds the newest bytes handed in.
    bool finish();
    // The same, but a failure of the try made here is the caller's to tell (it counts as told): for a session
    // that says the failure in its own words.
    bool finish_quietly();
    // Nothing waits and the last write went through.
    bool up_to_date() const;
    const std::filesystem::path& path() const;

private:
    std::shared_ptr<detail::saved_entry> entry_;
};

// A one-off save of a file no saver keeps (a title capture, an in-game settings change): written like the rest.
// `after_write`, when given, runs on the saver's thread after the write that puts these bytes in place.
// `final_line`, when given, is what the program's exit tells of these bytes when they still cannot be saved then
// (`failure_line` having said they are kept for later); else the exit says `failure_line` again.
void save_in_background(const std::filesystem::path& path, std::vector<uint8_t> bytes, std::string failure_line,
                        atomic_write_options options = {}, std::function<void()> after_write = {},
                        std::string final_line = {});

// The same file's one-off saves, in the order they are made, with one try of these bytes now on the calling
// thread, for a save made where waiting for the disk is fine but never for a lock (the launcher's settings): it
// does not wait for the folder's lock, and a try of the saver's that waits for it gives up for this one. True when
// the file holds these bytes; else they stay queued as a one-off and are tried again a pace later.
bool save_in_place(const std::filesystem::path& path, std::vector<uint8_t> bytes, std::string failure_line,
                   atomic_write_options options = {}, std::string final_line = {});

// The newest one-off bytes of the file handed in and not yet known to be in place (waiting, being written, or
// kept after a failed try): what a load of the file reads in place of the disk. Nothing when there are none.
// Any thread.
std::optional<std::vector<uint8_t>> bytes_not_yet_written(const std::filesystem::path& path);

// For the one notice a player reads of a file kept for later: why the newest one-off bytes of the file are not in
// place (its last try failed), the first time it is asked after that failure; nothing when none are kept or it was
// answered since the file was last written. Any thread.
std::optional<write_failure> kept_notice_due(const std::filesystem::path& path);

// What the program's exit would say now of the saves that fail (each kept one-off whose last try failed, each
// file whose saver went unsaved): for a screen that says it while the player is there. Any thread.
std::vector<std::string> failing_save_lines();

// A one-off save whose bytes `write` puts in place and whose failure `write` tells, run on the saver's thread.
void save_in_background(const std::filesystem::path& path, std::vector<uint8_t> bytes,
                        std::function<bool(const std::vector<uint8_t>&)> write, std::function<void()> after_write);

// Writes everything handed in so far, without waiting for any pace, and returns once each has been tried: for a
// session's end.
void finish_background_saves();
// The same for the program's exit and SIGTERM: a save that still fails, and a file whose saver went with its last
// bytes unsaved, is told then, even when it was told before (not when what failed is what was told last).
void finish_background_saves_at_exit();
// The files of the saves handed in and not yet tried to the end (waiting, or being written): what an end that
// cannot wait for them names. Waits a moment at most for the saver; nothing when it could not look.
std::vector<std::filesystem::path> background_saves_not_finished();

}  // namespace platform
