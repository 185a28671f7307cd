// How often, and when last, each game was started: <data>/VELK/play_stats.txt,
// one "<set> <plays> <last played, Unix seconds>" line per game, sorted by name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

struct play_record {
    int32_t plays = 0;
    int64_t last_played = 0;
};

using play_stats = std::map<std::string, play_record, std::less<>>;

std::filesystem::path play_stats_path();
play_stats load_play_stats();
// Every process of the user shares the file, so the update runs under an exclusive lock on
// play_stats.txt.lock and lands by rename: counts are never lost or garbled.
void record_play(std::string_view set_name);
