// Writes the user's files over and over until it is killed: save_writer_child once A|B, or loop; `time`
// prints how many microseconds one round takes in this build (sanitizers slow it many times over).
// Every file alternates between two known contents, so a reader can tell old from new.
#include "config/settings.h"
#include "input/input_mapping_file.h"
#include "saves/high_score_store.h"
#include "saves/play_stats.h"
#include "saves/system22_eeprom.h"
#include "tests/saves/save_writer_contents.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

bool write_all(bool second)
{
    using namespace save_writer_contents;
    const std::vector<uint8_t> eeprom = eeprom_bytes(second);
    return save_settings(settings(second)) && write_input_mapping(mapping(second), input_mapping_path()) &&
           save_system22_eeprom(eeprom_set, eeprom.data(), eeprom.size()) &&
           write_high_score_file(high_score_path(score_set), score_bytes(second));
}

}  // namespace

static bool round_of_writes(unsigned round)
{
    if (!write_all(round % 2 == 1))
        return false;
    record_play(save_writer_contents::play_set);
    return true;
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "once") == 0)
        return write_all(argv[2][0] == 'B') ? 0 : 1;
    if (argc == 2 && std::strcmp(argv[1], "time") == 0) {
        constexpr unsigned rounds = 4;
        const auto start = std::chrono::steady_clock::now();
        for (unsigned round = 1; round <= rounds; ++round)
            if (!round_of_writes(round))
                return 1;
        const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        std::printf("%lld\n", static_cast<long long>(spent.count() / rounds));
        return 0;
    }
    if (argc != 2 || std::strcmp(argv[1], "loop") != 0)
        return 2;
    // The parent kills us only after this line, when every file holds a whole content.
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (unsigned round = 1;; ++round)
        if (!round_of_writes(round))
            return 1;
}
