#include "saves/play_stats.h"

#include "config/paths.h"
#include "platform/atomic_file.h"
#include "saves/saved_data.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

play_stats parse(std::istream& in)
{
    play_stats stats;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        play_record record;
        if (!(fields >> name >> record.plays >> record.last_played) || name.empty()) continue;
        stats[name] = record;
    }
    return stats;
}

// Held for the whole load-modify-write; released (and the descriptor closed) on scope exit.
class exclusive_file_lock {
public:
    explicit exclusive_file_lock(const fs::path& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644))
    {
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~exclusive_file_lock()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    exclusive_file_lock(const exclusive_file_lock&) = delete;
    exclusive_file_lock& operator=(const exclusive_file_lock&) = delete;

private:
    int fd_;
};

} // namespace

fs::path play_stats_path()
{
    return or_working_directory(data_directory()) / "VELK" / "play_stats.txt";
}

play_stats load_play_stats()
{
    std::ifstream in(play_stats_path());
    if (!in) return {};
    return parse(in);
}

void record_play(std::string_view set_name)
{
    if (set_name.empty()) return;
    const fs::path path = play_stats_path();
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);

    fs::path lock_path = path;
    lock_path += ".lock";
    // Without the lock (folder not writable) the rewrite below fails too, so nothing is lost.
    exclusive_file_lock lock(lock_path);

    play_stats stats = load_play_stats();
    play_record& record = stats[std::string(set_name)];
    // A count already at the top stays there rather than wrapping to a negative one.
    if (record.plays < std::numeric_limits<int32_t>::max()) record.plays += 1;
    record.last_played = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();

    std::ostringstream text;
    for (const auto& [name, entry] : stats) text << name << ' ' << entry.plays << ' ' << entry.last_played << '\n';
    static platform::save_failure_line failure;
    failure.after(platform::write_file_atomically(path, text.str()), "Could not save play statistics to " +
                                                                         path_to_utf8(path));
}
