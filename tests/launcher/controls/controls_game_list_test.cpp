// The controls game list over library rows that identify without ROM contents: installed plugins,
// System 246 manifests and the Killer Instinct disc image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/controls/controls_game_list.h"
#include "romset/catalogue.h"
#include "tests/app/test_env.h"

namespace {

// For zeta the path becomes /plugins/zeta/zeta.so, the same text the library rows below carry. No
// such file is created.
plugin_game plugin(const std::string& name, const std::string& title)
{
    plugin_game game;
    game.short_name = name;
    game.title = title;
    game.library_path = "/plugins/" + name + "/" + name + ".so";
    return game;
}

rom_choice row(const std::string& path, const std::string& label, board_type board)
{
    return {path, label, board, ""};
}

class ControlsGameList : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registered out of order, so a sorted result cannot come from the order of registration.
        // The accented title is split in two literals because the c of clair is a hex digit and
        // would otherwise join the escape before it.
        set_plugin_games({plugin("zeta", "Zeta"), plugin("alpha2", "Alpha 2"), plugin("alpha", "Alpha"),
                          plugin("eclair", "\xc3\x89" "clair")});
        // An empty manifest is enough: the expected key foo matches the file's name without its
        // extension.
        test_env::write_file(dir.path() / "foo.acgame", "");
    }
    // The plugin list is shared by the whole process, so it is emptied for the next test.
    void TearDown() override { set_plugin_games({}); }

    test_env::temp_dir dir;
};

std::vector<std::string> keys_of(const std::vector<controls_game>& games)
{
    std::vector<std::string> keys;
    for (const auto& g : games) keys.push_back(g.key);
    return keys;
}

} // namespace

TEST_F(ControlsGameList, EmptyLibraryHoldsOnlyGeneral)
{
    const auto games = controls_game_list({});
    // A fatal check, since the lines below index the first element.
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].key, "");
    EXPECT_EQ(games[0].label, "General Defaults");
}

// Eight rows give seven entries: the second kinst.chd repeats a key, unknown.zip matches no game,
// and General is added in front, so 8 - 2 + 1 = 7.
TEST_F(ControlsGameList, OneRowPerSetSortedByBoardThenLabel)
{
    const std::string manifest = (dir.path() / "foo.acgame").string();
    const auto games = controls_game_list({
        row("/chd/kinst.chd", "Killer Instinct  [ready]", board_type::midway),
        row("/other/kinst.chd", "second copy", board_type::midway),
        row(manifest, "Foo Install  (installed)", board_type::system246),
        row("/roms/unknown.zip", "Not a game", board_type::system22),
        row("/plugins/zeta/zeta.so", "z", board_type::games),
        row("/plugins/alpha2/alpha2.so", "a2", board_type::games),
        row("/plugins/alpha/alpha.so", "a", board_type::games),
        row("/plugins/eclair/eclair.so", "e", board_type::games),
    });
    // Bytes compare unsigned: the accented capital sorts after every ASCII letter.
    EXPECT_EQ(keys_of(games), (std::vector<std::string>{"", "alpha", "alpha2", "zeta", "eclair", "foo", "kinst"}));
    // Plugin rows take the plugin's title and the disc image its catalogue name, while the
    // manifest keeps the label of its library row.
    std::vector<std::string> labels;
    for (const auto& g : games) labels.push_back(g.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"General Defaults", "Alpha", "Alpha 2", "Zeta", "\xc3\x89" "clair",
                                                "Foo Install  (installed)", "Killer Instinct (v1.5d)"}));
    // The board outranks the label: Foo and Killer Instinct come after Zeta because their boards
    // sort later.
    EXPECT_EQ(games[5].board, board_type::system246);
    EXPECT_EQ(games[6].board, board_type::midway);
}

TEST_F(ControlsGameList, BoardGamesLeaveOutGeneralAndTheExcludedKey)
{
    const auto games = controls_game_list({
        row("/plugins/zeta/zeta.so", "z", board_type::games),
        row("/plugins/alpha/alpha.so", "a", board_type::games),
        row("/chd/kinst.chd", "k", board_type::midway),
    });
    // The results are positions in the sorted list, not in the input: General is 0, alpha 1, zeta
    // 2 and kinst 3, although zeta was passed first.
    EXPECT_EQ(board_games(games, board_type::games, ""), (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(board_games(games, board_type::games, "alpha"), (std::vector<std::size_t>{2}));
    EXPECT_EQ(board_games(games, board_type::midway, ""), (std::vector<std::size_t>{3}));
    // The General row carries System 22's value but never belongs to a board.
    EXPECT_TRUE(board_games(games, board_type::system22, "").empty());
    // Excluding a board's one game leaves an empty result.
    EXPECT_TRUE(board_games(games, board_type::midway, "kinst").empty());
}
