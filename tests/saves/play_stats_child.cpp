// Records plays from a separate process: play_stats_child <set> <count>.
#include "saves/play_stats.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3) return 2;
    const int count = std::atoi(argv[2]);
    for (int i = 0; i < count; ++i) record_play(argv[1]);
    return 0;
}
