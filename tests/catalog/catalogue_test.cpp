/*
 * Pins down the built-in game table, the lookups over it and the way plugin records are appended
 * to it. Tests call free functions that share one process-wide catalogue, so the fixture empties
 * the plugin list after each test. Rows at fixed indexes, row totals and pointer comparisons make
 * these tests sensitive to inserting or moving a catalogue row.
 */
#include "romset/catalogue.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

class CatalogueTest : public ::testing::Test {
protected:
    // Without this a failed assertion could leave plugin rows behind, and the next test would
    // count more than 46 games.
    void TearDown() override { set_plugin_games({}); }

    static plugin_game plugin(std::string name, std::string path, uint32_t seats = 1)
    {
        plugin_game game;
        game.short_name = std::move(name);
        // The title is built from game.short_name because name has already been moved from.
        game.title = game.short_name + " title";
        game.library_path = std::move(path);
        game.seats = seats;
        return game;
    }
};

TEST_F(CatalogueTest, BuiltInRowsAndFindGame)
{
    const auto& games = game_catalogue();
    ASSERT_EQ(games.size(), 46u);
    // The addresses are compared: both functions must hand out the same table, not equal copies.
    EXPECT_EQ(&supported_games(), &games);
    EXPECT_STREQ(games[0].short_name, "ridgerac");
    EXPECT_STREQ(games[39].short_name, "contcirc");
    EXPECT_STREQ(games[40].short_name, "gng");
    EXPECT_STREQ(games[45].short_name, "kinst2");
    int not_working = 0;
    for (const auto& game : games)
        not_working += game.working ? 0 : 1;
    EXPECT_EQ(not_working, 3);

    EXPECT_EQ(find_game("ridgerac"), &games[0]);
    // Lookup is exact: other letter case, an archive extension or an empty name gives a null
    // pointer instead of a near match.
    EXPECT_EQ(find_game("RIDGERAC"), nullptr);
    EXPECT_EQ(find_game("ridgerac.zip"), nullptr);
    EXPECT_EQ(find_game(""), nullptr);
    EXPECT_STREQ(find_game("bayroute1")->parent_archive, "bayroute.zip");
    EXPECT_EQ(board_table_index(board_type::games), 0u);
    // 13 lies outside the board table, and such a value must throw instead of reading past the
    // end.
    EXPECT_THROW(board_info(static_cast<board_type>(13)), std::invalid_argument);
}

TEST_F(CatalogueTest, PlayStyles)
{
    const struct {
        const char* name;
        cabinet_layout style;
    } cases[] = {{"ridgera2", cabinet_layout::linked_network}, {"raverace", cabinet_layout::linked_network},
                 {"srallyc", cabinet_layout::linked_network},  {"daytona", cabinet_layout::linked_network},
                 {"manxttc", cabinet_layout::twin_cabinet},    {"motoraid", cabinet_layout::twin_cabinet},
                 {"vcop", cabinet_layout::shared_screen},      {"galaxian", cabinet_layout::alternating},
                 {"contcirc", cabinet_layout::single_screen}};
    for (const auto& c : cases)
        EXPECT_EQ(game_play_style(*find_game(c.name)), c.style) << c.name;
    // A layout value with no name of its own falls back to the single-screen text instead of
    // throwing, unlike board_info above.
    EXPECT_STREQ(cabinet_layout_name(static_cast<cabinet_layout>(9)), "Single-screen cabinet");
    EXPECT_STREQ(cabinet_layout_name(game_play_style(*find_game("ridgera2"))), "Linked cabinet network");
    EXPECT_TRUE(is_twin_game_set("shinobia"));
    EXPECT_FALSE(is_twin_game_set(nullptr));
    // Twin sets match by whole name: manxttc is a twin cabinet, but the shortened manxtt is not
    // accepted.
    EXPECT_FALSE(is_twin_game_set("manxtt"));
    EXPECT_TRUE(find_game("manxttc")->is_twin_cabinet());
    EXPECT_TRUE(find_game("vcop")->supports_local_two_player());
    EXPECT_FALSE(find_game("kinst")->supports_local_two_player());  // not working
}

TEST_F(CatalogueTest, SystemTwoFortySixSetsAreListedButNotPlayableInThisBuild)
{
    for (const board_descriptor& board : board_table())
        EXPECT_EQ(board_has_core(board.id), board.id != board_type::system246) << board.key;
    int playable = 0;
    for (const auto& game : game_catalogue()) {
        // A row needs both its own working flag and a board with a core. Of 46 rows, 3 are not
        // working and the 2 System 246/256 rows lack a core, which leaves 41.
        EXPECT_EQ(game.playable(), game.working && game.board != board_type::system246) << game.short_name;
        playable += game.playable() ? 1 : 0;
    }
    EXPECT_EQ(playable, 41);
    for (const char* name : {"rrvac", "motogp"}) {
        const game_catalogue_entry* game = find_game(name);
        ASSERT_NE(game, nullptr) << name;
        EXPECT_FALSE(game->playable()) << name;
        EXPECT_FALSE(game->supports_local_two_player()) << name;
    }
    EXPECT_TRUE(find_game("ridgerac")->playable());
    EXPECT_FALSE(find_game("kinst")->playable());
}

TEST_F(CatalogueTest, PluginRowsFollowTheBuiltInRows)
{
    std::vector<plugin_game> list{plugin("pong", "/games/pong.so", 2), plugin("solo", "/games/solo.so")};
    list[1].publisher = "Me";
    const auto& games = set_plugin_games(std::move(list));
    // The call takes over the vector's contents, so the caller must not expect to find its records
    // there afterwards.
    EXPECT_TRUE(list.empty());
    ASSERT_EQ(games.size(), 48u);
    EXPECT_STREQ(games[46].short_name, "pong");
    EXPECT_EQ(games[46].board, board_type::games);
    // The layout follows from seats: pong with 2 gets a shared screen, solo with the default 1 a
    // single screen.
    EXPECT_EQ(games[46].layout, cabinet_layout::shared_screen);
    EXPECT_EQ(games[47].layout, cabinet_layout::single_screen);
    EXPECT_TRUE(games[47].working);
    EXPECT_STREQ(games[47].publisher, "Me");
    EXPECT_STREQ(games[47].extra_files, "Installed game plugin; no ROM set required");
    EXPECT_EQ(find_game("solo"), &games[47]);

    set_plugin_games({});
    EXPECT_EQ(game_catalogue().size(), 46u);
    EXPECT_EQ(find_game("solo"), nullptr);
}

TEST_F(CatalogueTest, FindPluginTestsEachRecordOnBothTexts)
{
    // The first record's library path wins over the second record's short name.
    set_plugin_games({plugin("alpha", "beta"), plugin("beta", "/games/beta.so")});
    // Records are tried in order, each on short name and path. A search through all short names
    // first would return the second record here.
    ASSERT_NE(find_plugin_game("beta"), nullptr);
    EXPECT_EQ(find_plugin_game("beta")->short_name, "alpha");
    EXPECT_EQ(find_plugin_game("/games/beta.so")->short_name, "beta");
    EXPECT_EQ(find_plugin_game("gamma"), nullptr);
}

}  // namespace
