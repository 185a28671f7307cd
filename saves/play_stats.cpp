#include "saves/play_stats.h"

#include "config/paths.h"
#include "platform/atomic_file.h"
#include "saves/saved_data.h"

#include <chrono>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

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

    // The writer's own folder lock, held for the whole load-modify-write: two VELKs never lose a play. It is not
    // on a frame, so it may wait longer than a save of the play loop.
    const platform::folder_lock lock(path.parent_path(), std::chrono::seconds(5));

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
    failure.after(!lock.timed_out() && platform::write_file_atomically(path, text.str(), {.held = &lock}),
                  "Could not save play statistics to " + path_to_utf8(path));
}
