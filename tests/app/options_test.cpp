/*
 * Checks how command-line words turn into launch_options: the defaults, the limits put on numbers,
 * and what becomes of words that are not recognised. Each test goes through parse, which builds
 * the argument array a program would receive.
 */
#include "app/options.h"

#include <gtest/gtest.h>

namespace {

// The words are taken by value because the parser wants writable char pointers; they point into
// this copy, which lives until the call returns.
launch_options parse(std::vector<std::string> words)
{
    // The program name must go in before any pointer is taken, as inserting moves the strings. The
    // null added to argv below is not counted in the size passed on.
    words.insert(words.begin(), "velk");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return parse_launch_options(static_cast<int>(words.size()), argv.data());
}

} // namespace

TEST(options_test, defaults)
{
    launch_options o = parse({});
    EXPECT_EQ(o.cabinet_node, 0);
    EXPECT_EQ(o.cabinet_count, 2);
    EXPECT_EQ(o.wall_slot, 0);
    EXPECT_EQ(o.wall_count, 0);
    EXPECT_EQ(o.link_port_base, 35112);
    EXPECT_FALSE(o.twin_one_screen);
    EXPECT_FALSE(o.two_player);
    EXPECT_TRUE(o.rom_paths.empty());
}

TEST(options_test, values_are_read_and_normalised)
{
    struct option_case {
        std::vector<std::string> words;
        int node, count, slot, walls;
    };
    // A node above the count falls back to 0 (3 of 2), while a count of 12 is cut to 8 and a slot
    // of 9 among 4 walls becomes 3. 4294967298 is 2^32 + 2, so a parser that wrapped to 32 bits
    // would wrongly give 2.
    const option_case cases[] = {
        {{"--cabinet-node", "2"}, 2, 2, 0, 0},
        {{"--cabinet-node", "3", "--cabinet-count", "2"}, 0, 2, 0, 0},
        {{"--cabinet-node", "3", "--cabinet-count", "4"}, 3, 4, 0, 0},
        {{"--cabinet-count", "12"}, 0, 8, 0, 0},
        {{"--cabinet-count", "1"}, 0, 2, 0, 0},
        {{"--cabinet-count", "many"}, 0, 2, 0, 0},
        {{"--cabinet-node", "2x"}, 2, 2, 0, 0},
        {{"--cabinet-node", " +2"}, 2, 2, 0, 0},
        {{"--cabinet-node", "abc"}, 0, 2, 0, 0},
        {{"--cabinet-node", "99999999999"}, 0, 2, 0, 0},
        {{"--cabinet-node", "4294967298"}, 0, 2, 0, 0},
        {{"--cabinet-node", "1", "--cabinet-node", "2"}, 2, 2, 0, 0},
        {{"--wall-count", "4", "--wall-slot", "9"}, 0, 2, 3, 4},
        {{"--wall-count", "4", "--wall-slot", "-2"}, 0, 2, 0, 4},
        {{"--wall-count", "9", "--wall-slot", "2"}, 0, 2, 0, 0},
        {{"--wall-count", "1", "--wall-slot", "0"}, 0, 2, 0, 0},
        {{"--wall-slot", "-99999999999", "--wall-count", "8"}, 0, 2, 0, 8},
    };
    for (const option_case& c : cases) {
        launch_options o = parse(c.words);
        std::string label = testing::PrintToString(c.words);
        EXPECT_EQ(o.cabinet_node, c.node) << label;
        EXPECT_EQ(o.cabinet_count, c.count) << label;
        EXPECT_EQ(o.wall_slot, c.slot) << label;
        EXPECT_EQ(o.wall_count, c.walls) << label;
        EXPECT_TRUE(o.rom_paths.empty()) << label;
    }
}

TEST(options_test, words_that_are_not_options_become_paths)
{
    // Matching is case-sensitive, and an option that lacks its value, like the last word here, is
    // kept as a path. Paths keep their order although options stand between them.
    launch_options o = parse({"a b.zip", "--Two-Player", "--list-roms", "second.zip", "--two-player",
                              "--twin-one-screen", "--wall-slot"});
    EXPECT_EQ(o.rom_paths, (std::vector<std::string>{"a b.zip", "--Two-Player", "--list-roms", "second.zip",
                                                     "--wall-slot"}));
    EXPECT_TRUE(o.two_player);
    EXPECT_TRUE(o.twin_one_screen);
}
