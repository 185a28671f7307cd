/*
 * Scans folders filled with small test modules and checks which games are installed, which
 * libraries are rejected and why, and how an installed game is found again. A scan fills a result
 * with two lists; the installed one is then handed to a process-wide catalogue that the find
 * functions read, so the fixture empties it after each test. One test runs the real program as a
 * child to see what it prints, and the last loads and unloads single libraries without a scan.
 */
#include "session/plugin_library.h"

#include "romset/catalogue.h"
#include "platform/dynamic_library.h"
#include "tests/app/run_child.h"
#include "tests/app/test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct game_plugins : ::testing::Test {
    test_env::fake_home home;
    // Initialised from home, so it must stay declared after it.
    fs::path games = home.home() / "VELK" / "games";

    void SetUp() override
    {
        // The child program inherits this variable and so looks for its games in the folder the
        // tests fill.
        setenv("XDG_DATA_HOME", home.home().c_str(), 1);
        fs::create_directories(games);
    }
    void TearDown() override { set_plugin_games({}); }

    // Copies a built test module to any name, making its parent folders first, so one module can
    // stand in for several plugins.
    void install(const char* module, const fs::path& as)
    {
        fs::create_directories(as.parent_path());
        fs::copy_file(module, as, fs::copy_options::overwrite_existing);
    }
    // The folder of the start-up example: two pongs, a tennis, an old ABI, two names that are
    // not ".so" and a folder plugin.
    void install_example()
    {
        install(TEST_PLUGIN_PONG, games / "a.so");
        install(TEST_PLUGIN_PONG, games / "b.so");
        install(TEST_PLUGIN_TENNIS, games / "c.so");
        install(TEST_PLUGIN_ABI1, games / "abi1.so");
        install(TEST_PLUGIN_TENNIS, games / "x.SO");
        install(TEST_PLUGIN_TENNIS, games / "x.dll");
        install(TEST_PLUGIN_RACER, games / "racer" / "racer.so");
    }
    std::string at(const std::string& name) const { return (games / name).string(); }
    plugin_scan_result scan() const
    {
        plugin_scan_result result;
        // The scan must clear what the result already holds: were this entry kept, each check on
        // the number or order of rejections would be off by one.
        result.rejected.push_back({"stale", "stale"});
        scan_game_plugins(result, games.string());
        return result;
    }
};

} // namespace

TEST_F(game_plugins, start_up_reports_every_rejection_then_the_installed_count)
{
    install_example();
    const auto child = test_env::run_child({VELK_PROGRAM, "--session-factory-test"}, 60000);
    ASSERT_TRUE(child.finished);
    EXPECT_NE(child.out.find("Session factory: "), std::string::npos) << child.out;
    const std::string folder = games.string();
    // Rejections come in file name order, abi1.so before b.so, and the count comes last. Of the
    // two pongs a.so wins because it sorts first. x.SO and x.dll are not mentioned, as files
    // without the ".so" ending are passed over silently.
    const std::string expected = "game plugin ignored: " + folder + "/abi1.so\n"
                                 "  built for plugin ABI 1, this arcade speaks 2\n"
                                 "game plugin ignored: " + folder + "/b.so\n"
                                 "  short name 'pong' already provided by " + folder + "/a.so\n"
                                 "3 game plugin(s) installed in " + folder + "\n";
    // Searched for as one block, so the lines must be adjacent and in order, while other output
    // may surround them.
    EXPECT_NE(child.err.find(expected), std::string::npos) << child.err;
}

TEST_F(game_plugins, the_scan_lists_games_by_short_name_under_paths_of_their_own)
{
    install_example();
    const plugin_scan_result result = scan();
    // Seven libraries were copied: three are installed, two are rejected (abi1.so and b.so) and
    // two are passed over for their names.
    ASSERT_EQ(result.installed.size(), 3u);
    // The order is by short name, not by file: c.so holds tennis and comes after the racer folder.
    const plugin_game& pong = result.installed[0];
    const plugin_game& racer = result.installed[1];
    const plugin_game& tennis = result.installed[2];
    EXPECT_EQ(pong.short_name, "pong");
    EXPECT_EQ(pong.title, "pong");  // no title: the short name
    EXPECT_EQ(pong.publisher, "");
    EXPECT_EQ(pong.module_path, at("a.so"));
    EXPECT_EQ(pong.library_path, at("a.so"));
    // A single-file plugin takes its resources from the folder it lies in, here the games folder
    // itself.
    EXPECT_EQ(pong.bundle_folder, games.string());
    EXPECT_TRUE(pong.flag);

    EXPECT_EQ(racer.short_name, "racer");
    EXPECT_EQ(racer.module_path, at("racer/racer.so"));
    // A folder plugin is listed under its folder, which is also its bundle; only module_path names
    // the library inside.
    EXPECT_EQ(racer.library_path, at("racer"));
    EXPECT_EQ(racer.bundle_folder, at("racer"));
    EXPECT_EQ(racer.seats, 2u);

    EXPECT_EQ(tennis.title, "Tennis");
    EXPECT_EQ(tennis.publisher, "VELK Tests");
    EXPECT_EQ(tennis.module_path, at("c.so"));
    EXPECT_EQ(tennis.seats, 1u);  // described as 0
    EXPECT_EQ(tennis.refresh_hz, 60.0);  // described as 0

    ASSERT_EQ(result.rejected.size(), 2u);
    EXPECT_EQ(result.rejected[0].library_path, at("abi1.so"));
    EXPECT_EQ(result.rejected[1].library_path, at("b.so"));
}

TEST_F(game_plugins, each_faulty_library_is_rejected_with_its_reason)
{
    struct row {
        const char* module;
        const char* reason;
    };
    const row rows[] = {
        {TEST_PLUGIN_NULL_ENTRY, "plugin table has a null entry"},
        {TEST_PLUGIN_NO_ENTRY, "not a game plugin: no velk_game_entry symbol"},
        {TEST_PLUGIN_NULL_RESULT, "plugin entry point returned nothing"},
        {TEST_PLUGIN_NO_NAME, "plugin describes no short name"},
        {TEST_PLUGIN_ABI1, "built for plugin ABI 1, this arcade speaks 2"},
    };
    for (const row& r : rows) {
        // Starts each round with nothing left from the last, so exactly one rejection can appear;
        // install makes the folder again.
        fs::remove_all(games);
        install(r.module, games / "faulty.so");
        const plugin_scan_result result = scan();
        EXPECT_TRUE(result.installed.empty());
        ASSERT_EQ(result.rejected.size(), 1u) << r.reason;
        EXPECT_EQ(result.rejected[0].library_path, at("faulty.so"));
        EXPECT_EQ(result.rejected[0].reason, r.reason);
    }

    // Not a shared library at all: the loader's own text, without its line end.
    fs::remove_all(games);
    test_env::write_file(games / "notes.so", "these are not the instructions you are looking for\n");
    const plugin_scan_result result = scan();
    ASSERT_EQ(result.rejected.size(), 1u);
    const std::string& reason = result.rejected[0].reason;
    EXPECT_FALSE(reason.empty());
    // The text goes into a line of the report, so a trailing line end from the loader would break
    // the layout.
    EXPECT_NE(reason.back(), '\n');
    EXPECT_NE(reason.find("notes.so"), std::string::npos) << reason;
}

TEST_F(game_plugins, folders_need_their_own_named_library_and_an_empty_folder_yields_nothing)
{
    EXPECT_TRUE(scan().installed.empty());
    EXPECT_TRUE(scan().rejected.empty());

    // The library must carry its folder's name, as in racer/racer.so. A folder without such a file
    // is no plugin at all, so it is neither installed nor reported as rejected.
    install(TEST_PLUGIN_RACER, games / "racer" / "game.so");
    fs::create_directories(games / "empty");
    EXPECT_TRUE(scan().installed.empty());
    EXPECT_TRUE(scan().rejected.empty());

    // Now the games folder itself is missing, which must count as having no games rather than as
    // an error.
    fs::remove_all(games);
    EXPECT_TRUE(scan().installed.empty());
    EXPECT_TRUE(scan().rejected.empty());

    // A link to a library counts as the library.
    install(TEST_PLUGIN_RACER, home.home() / "elsewhere" / "r.so");
    // The folder was removed above, and the install just before only made "elsewhere".
    fs::create_directories(games);
    fs::create_symlink(home.home() / "elsewhere" / "r.so", games / "linked.so");
    ASSERT_EQ(scan().installed.size(), 1u);
}

TEST_F(game_plugins, the_catalogue_finds_a_game_by_its_listing_path_or_short_name)
{
    install_example();
    plugin_scan_result result = scan();
    set_plugin_games(std::move(result.installed));
    ASSERT_NE(find_plugin_game(at("c.so")), nullptr);
    EXPECT_EQ(find_plugin_game(at("c.so"))->short_name, "tennis");
    ASSERT_NE(find_plugin_game(at("racer")), nullptr);
    EXPECT_EQ(find_plugin_game(at("racer"))->short_name, "racer");
    // The games folder is the bundle folder of pong and tennis, but not the listing path of
    // either, so it must not match.
    EXPECT_EQ(find_plugin_game(games.string()), nullptr);
    ASSERT_NE(find_plugin_game("pong"), nullptr);
    EXPECT_EQ(find_plugin_game("pong")->module_path, at("a.so"));
    // The general catalogue lookup finds plugin games by short name as well.
    EXPECT_EQ(find_game("racer")->layout, cabinet_layout::shared_screen);
}

TEST_F(game_plugins, a_library_that_will_not_load_leaves_nothing_loaded)
{
    std::string error;
    EXPECT_EQ(open_plugin_library(at("missing.so"), error), nullptr);
    EXPECT_NE(error.find("missing.so"), std::string::npos) << error;

    install(TEST_PLUGIN_NULL_RESULT, games / "void.so");
    plugin_library library;
    // This library opens and has the entry symbol, but the entry returns null. The load must then
    // fail as a whole and leave no table behind.
    EXPECT_FALSE(library.load(at("void.so"), error));
    EXPECT_EQ(error, "plugin entry point returned nothing");
    EXPECT_EQ(library.table(), nullptr);

    install(TEST_PLUGIN_PONG, games / "a.so");
    auto loaded = open_plugin_library(at("a.so"), error);
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->table(), nullptr);
    EXPECT_EQ(loaded->table()->abi_version, 2);
    loaded->unload();
    // After an unload table() answers null, so callers must not keep using a table they fetched
    // earlier.
    EXPECT_EQ(loaded->table(), nullptr);

    // On POSIX systems dlopen(nullptr) returns a handle to the main program, and glibc's dlsym
    // takes a null handle to mean a search of the global scope. The wrappers must answer null
    // themselves, or a failed open could seem to succeed.
    EXPECT_EQ(platform::open_dynamic_library(nullptr), nullptr);
    EXPECT_EQ(platform::dynamic_library_symbol(nullptr, "velk_game_entry"), nullptr);
    platform::close_dynamic_library(nullptr);
}
