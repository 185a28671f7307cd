/*
 * Turns the command line into launch_options: known words set fields, other words become ROM
 * paths, and the numbers are brought into range after the whole line is read, so a node may come
 * before its count.
 */
#include "app/options.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// strtol's rules, then saturated to 32 bits so huge values cannot wrap into range.
int32_t read_number(const char* text)
{
    // Text without a leading number gives 0, and 3x gives 3.
    long value = std::strtol(text, nullptr, 10);
    return static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

} // namespace

launch_options parse_launch_options(int argc, char** argv)
{
    launch_options options;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        int32_t* target = nullptr;
        if (std::strcmp(word, "--cabinet-node") == 0) target = &options.cabinet_node;
        else if (std::strcmp(word, "--cabinet-count") == 0) target = &options.cabinet_count;
        else if (std::strcmp(word, "--wall-slot") == 0) target = &options.wall_slot;
        else if (std::strcmp(word, "--wall-count") == 0) target = &options.wall_count;

        if (target && i + 1 < argc) {
            *target = read_number(argv[++i]);
        } else if (std::strcmp(word, "--twin-one-screen") == 0) {
            options.twin_one_screen = true;
        } else if (std::strcmp(word, "--two-player") == 0) {
            options.two_player = true;
        } else {
            options.rom_paths.emplace_back(word);
        }
    }
    options.cabinet_count = std::clamp(options.cabinet_count, 2, 8);
    // The count is already clamped here: 12 became 8, so node 9 falls back to 0.
    if (options.cabinet_node <= 0 || options.cabinet_node > options.cabinet_count) options.cabinet_node = 0;
    // A count out of range switches the wall off instead of being clamped: 9 columns give none,
    // while slot 7 of 4 becomes 3.
    if (options.wall_count < 2 || options.wall_count > 8) {
        options.wall_slot = 0;
        options.wall_count = 0;
    } else {
        options.wall_slot = std::clamp(options.wall_slot, 0, options.wall_count - 1);
    }
    return options;
}
