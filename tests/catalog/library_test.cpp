// The library as a user's folders make it: ROM folder, board folders, the current archive,
// System 246 installs and installed plugins.
#include "catalog/library.h"

#include "config/settings.h"

#include "romset/catalogue.h"
#include "tests/catalog/library_fixture.h"
#include "tests/catalog/rom_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace fs = std::filesystem;
using rom_fixture::bytes;
using rom_fixture::member;
using rom_fixture::write_file;

namespace {

constexpr const char* ridgerac = "Ridge Racer (World, RR2 Ver.B)";
constexpr const char* timecris = "Time Crisis (World, TS2 Ver.B)";

// Gives each test an empty home with its own data folder, so a scan sees just the files that test
// wrote. ROMs go to the default ROM folder unless the test saves another one in the settings.
class LibraryScan : public ::testing::Test {
protected:
    rom_fixture::temp_home home;
    test_env::scoped_env env{"VELK_SYSTEM246_ACGAME_ROOT"};
    // Depends on home, which must therefore stay declared above it.
    fs::path roms = home.data() / "VELK" / "roms";

    // An install root set in the environment of whoever runs the tests would otherwise add rows
    // and break the exact counts.
    void SetUp() override { unsetenv("VELK_SYSTEM246_ACGAME_ROOT"); }
    void TearDown() override { set_plugin_games({}); }

    // Writes an archive for boards that are matched by member names; the contents are filler.
    // Returning the path lets a test create a file and keep its location in one expression.
    static fs::path zip(const fs::path& path, std::initializer_list<const char*> names)
    {
        std::vector<member> members;
        for (const char* name : names)
            members.push_back({name, bytes(16, 0x11)});
        rom_fixture::write_zip(path, members);
        return path;
    }

    // The folder of the first "Must show" case.
    void typical_rom_folder()
    {
        // Lacks both sound programs. The namcoc71.zip written further down lies in the tc
        // subfolder, which does not serve a set in the folder above, so this row still needs both
        // archives.
        zip(roms / "ridgerac.zip", {"rr2_prgllb.4d"});
        // Carries both programs itself, so its label shows that a game marked not working says so
        // even when its files are complete.
        zip(roms / "ridgeracf.zip", {"rrf2_prgll.4d", "c71.bin", "c74.bin"});
        zip(roms / "vformula.zip", {"epr-15638.14", "epr-15639.15"});
        // Becomes ready through the namcoc71.zip beside it in the same folder.
        zip(roms / "tc" / "timecris.zip", {"ts2verb.1"});
        zip(roms / "tc" / "namcoc71.zip", {"c71.bin"});
    }
};

std::vector<std::string> labels(const std::vector<rom_choice>& choices)
{
    std::vector<std::string> out;
    for (const rom_choice& choice : choices)
        out.push_back(choice.label);
    return out;
}

TEST_F(LibraryScan, ListsEachSetWithItsReadinessInLibraryOrder)
{
    typical_rom_folder();
    const auto library = scan_library("");
    // The three System 22 rows come before the Model 1 row, and within a board the labels are in
    // byte order. The index checks below rely on this.
    EXPECT_EQ(labels(library),
              (std::vector<std::string>{std::string(ridgerac) + "  [needs namcoc71.zip, namcoc74.zip]",
                                        "Ridge Racer Full Scale (World, RRF2)  [not working]",
                                        std::string(timecris) + "  [ready]",
                                        "Virtua Formula  [needs vr.zip (split parent)]"}));
    ASSERT_EQ(library.size(), 4u);
    EXPECT_EQ(library[2].path, (roms / "tc" / "timecris.zip").string());
    EXPECT_EQ(library[2].board, board_type::system22);
    EXPECT_EQ(library[2].publisher, "Namco");
    EXPECT_EQ(library[3].board, board_type::model1);
    EXPECT_EQ(library[3].publisher, "Sega");
    // A scan reads the folders and makes none.
    EXPECT_FALSE(fs::exists(home.data() / "VELK" / "chd"));
}

// A chosen ROM folder that is not there (a name the desktop's dialog mangled, a drive not mounted) is never made by
// a scan: it stays missing, which the grid says (LibraryGridWindow).
TEST_F(LibraryScan, AMissingRomFolderIsNamedAndNeverMade)
{
    const fs::path chosen = home.root() / "Spiele f?r Gro? und Klein";
    emulator_settings settings = load_settings();
    settings.rom_directory = chosen.string();
    settings.chd_directory = (home.root() / "chd").string();
    // The scan is given no ROM folder and reads the saved settings, so the choice must be on disk
    // before it runs.
    ASSERT_TRUE(save_settings(settings));
    EXPECT_TRUE(scan_library("").empty());
    EXPECT_FALSE(fs::exists(chosen));
    EXPECT_FALSE(fs::exists(home.root() / "chd"));
}

TEST_F(LibraryScan, EveryCatalogueGameIsListedOnce)
{
    library_fixture::write_game_archives(roms);
    test_env::write_file(home.root() / "installs" / "m" / "motogp.acgame", "");
    // Supplies motogp, the one game without an archive; the 45 archives and this install add up to
    // builtin_game_count.
    setenv("VELK_SYSTEM246_ACGAME_ROOT", (home.root() / "installs").c_str(), 1);
    const auto library = scan_library("");
    ASSERT_EQ(library.size(), builtin_game_count) << ::testing::PrintToString(labels(library));
    std::vector<std::string> titles;
    // Two spaces separate the title from its state, so cutting there leaves the bare title. A
    // label without them would be kept whole, since find then returns npos.
    for (const rom_choice& choice : library)
        titles.push_back(choice.label.substr(0, choice.label.find("  ")));
    for (const game_catalogue_entry& game : game_catalogue())
        EXPECT_EQ(std::count(titles.begin(), titles.end(), game.title), 1) << game.short_name;
    EXPECT_TRUE(std::is_sorted(library.begin(), library.end(), library_order));
}

TEST_F(LibraryScan, CurrentArchiveIsMarkedOnceAndLosesToTheRomFolder)
{
    typical_rom_folder();
    // Kept as the expected path for the second half, where another copy of the same game is the
    // current archive.
    const std::string inside = (roms / "tc" / "timecris.zip").string();
    // A path that normalises to the same archive.
    const auto marked = labels(scan_library((roms / "tc" / ".." / "tc" / "timecris.zip").string()));
    EXPECT_EQ(std::count(marked.begin(), marked.end(), std::string(timecris) + "  [ready]  [current]"), 1);
    EXPECT_EQ(marked.size(), 4u);

    const fs::path outside = home.root() / "elsewhere" / "timecris.zip";
    zip(outside, {"ts2verb.1"});
    const auto library = scan_library(outside.string());
    // The outside copy does not add a fifth row. The ROM folder's copy wins, and as that one is
    // not the current archive, no row carries the mark.
    ASSERT_EQ(library.size(), 4u);
    for (const rom_choice& choice : library)
        EXPECT_EQ(choice.label.find("[current]"), std::string::npos) << choice.label;
    EXPECT_EQ(library[2].path, inside);
}

TEST_F(LibraryScan, CurrentFolderAndItsSiblingArchivesComeFirst)
{
    const fs::path folder = home.root() / "mine";
    write_file(folder / "ts2verb.1", bytes(4, 1));
    // Found because it lies in the current folder, though that folder is outside the ROM folder.
    zip(folder / "anything.zip", {"rr2_prgllb.4d"});
    zip(folder / "again.zip", {"rr2_prgllb.4d"});  // same game twice: the first one listed stays
    const auto library = scan_library(folder.string());
    ASSERT_EQ(library.size(), 2u);
    // Just the title is compared, because the state after it is not what this test is about.
    EXPECT_EQ(library[0].label.substr(0, std::string(ridgerac).size()), ridgerac);
    EXPECT_EQ(library[1].label, std::string(timecris) + "  [needs namcoc71.zip]  [current]");
    // The loose program makes the folder itself the set, so the row's path is the folder and not a
    // file in it.
    EXPECT_EQ(library[1].path, folder.string());
}

TEST_F(LibraryScan, BoardFoldersOfferTheirSetFoldersNeverThemselves)
{
    // The odd capitals show that a board folder is known by its name in any letter case.
    write_file(roms / "SyStEm22" / "timecris" / "ts2verb.1", bytes(4, 1));
    write_file(roms / "SyStEm22" / "ts2verb.1", bytes(4, 1));  // would make the board folder a set
    write_file(roms / "timecris" / "readme.txt");              // named like a set, holds nothing
    zip(roms / "ridgerac.zip", {"rr2_prgllb.4d"});
    zip(roms / "old" / "ridgerac.zip", {"rr2_prgllb.4d"});
    const auto library = scan_library("");
    // Two rows remain: timecris from inside the board folder and one ridgerac, although two
    // archives hold that game.
    ASSERT_EQ(library.size(), 2u) << ::testing::PrintToString(labels(library));
    EXPECT_EQ(library[1].path, (roms / "SyStEm22" / "timecris").string());
    EXPECT_EQ(library[0].label.substr(0, std::string(ridgerac).size()), ridgerac);
}

TEST_F(LibraryScan, UnzippedSetFolderReplacesTheArchiveOfItsGame)
{
    zip(roms / "timecris.zip", {"ts2verb.1"});
    // The folder's name says nothing about the game; its program file identifies it as timecris,
    // and the folder then takes over the archive's row.
    write_file(roms / "unzipped" / "ts2ver-b.1", bytes(4, 1));
    const auto library = scan_library("");
    ASSERT_EQ(library.size(), 1u);
    EXPECT_EQ(library[0].path, (roms / "unzipped").string());
}

TEST_F(LibraryScan, LinksToFilesAreFollowedLinksToFoldersAreNot)
{
    const fs::path elsewhere = home.root() / "elsewhere";
    zip(elsewhere / "real.zip", {"ts2verb.1"});
    zip(elsewhere / "folder" / "vformula.zip", {"epr-15638.14", "epr-15639.15"});
    // create_symlink does not make parent folders, so the ROM folder has to exist first.
    fs::create_directories(roms);
    fs::create_symlink(elsewhere / "real.zip", roms / "timecris.zip");
    // If this link were followed, Virtua Formula would appear as a second row.
    fs::create_symlink(elsewhere / "folder", roms / "linked");
    const auto library = scan_library("");
    ASSERT_EQ(library.size(), 1u) << ::testing::PrintToString(labels(library));
    // The row keeps the path of the link, not that of the archive it leads to.
    EXPECT_EQ(library[0].path, (roms / "timecris.zip").string());
}

TEST_F(LibraryScan, FoldersThatDenyPermissionAreSkipped)
{
    zip(roms / "a" / "timecris.zip", {"ts2verb.1"});
    zip(roms / "b" / "vformula.zip", {"epr-15638.14", "epr-15639.15"});
    zip(roms / "locked" / "ridgerac.zip", {"rr2_prgllb.4d"});
    // Done before the fork so that the child already meets the closed folder.
    fs::permissions(roms / "locked", fs::perms::none);
    // The walk must be made by someone the permission applies to.
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    // The scan runs in a child because giving up root cannot be undone, and the test process still
    // has to clean up. The child sends its labels through the pipe and reports trouble by its exit
    // code.
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        // Root is not held back by permission bits, so the locked folder would be read. The child
        // therefore switches to the unprivileged id 65534.
        if (geteuid() == 0) {
            // Opens the path from the ROM folder up to the temporary root, both included, so that
            // the new user can reach the files at all.
            for (fs::path p = roms; p != home.root().parent_path(); p = p.parent_path())
                chmod(p.c_str(), 0755);
            // The group has to change first: after setuid the process no longer has the right to
            // call setgid.
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(2);
        }
        std::string text;
        for (const std::string& label : labels(scan_library("")))
            text += label + "\n";
        const ssize_t written = write(pipe_ends[1], text.data(), text.size());
        // _exit skips destructors and exit handlers, so the child does not tear down the fixture
        // that the parent is still using.
        _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 3);
    }
    // The parent must close its own write end, or read would wait forever for an end of file that
    // cannot come.
    close(pipe_ends[1]);
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    close(pipe_ends[0]);
    int status = 0;
    // Waiting comes after the pipe is drained; the other way round, a child blocked on a full pipe
    // would never exit.
    waitpid(child, &status, 0);
    // Access is given back before the assertions, since a failed ASSERT leaves the test at once
    // and the folder must be removable.
    fs::permissions(roms / "locked", fs::perms::owner_all);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(text, std::string(timecris) + "  [needs namcoc71.zip]\nVirtua Formula  [needs vr.zip (split parent)]\n");
}

// A tile says what the audit would: a set folder with a ROM this user cannot read, or a link to nothing, is not ready.
TEST_F(LibraryScan, ASetFolderWithAFileThatDoesNotOpenIsNotReady)
{
    const std::vector<library_fixture::game_archive> games = library_fixture::game_archives();
    const auto galaga =
        std::find_if(games.begin(), games.end(), [](const auto& game) { return game.short_name == "galaga"; });
    ASSERT_NE(galaga, games.end());
    // Writes the members as loose files, so the game is an unpacked folder and not an archive.
    for (const rom_fixture::member& file : galaga->members)
        rom_fixture::write_file(roms / "galaga" / file.name, file.data);
    const std::string title = find_game("galaga")->title;
    EXPECT_EQ(labels(scan_library("")), std::vector<std::string>{title + "  [ready]"});
    fs::remove(roms / "galaga" / "gg1_5b.3f");
    // The target gone does not exist, so the name is listed in the folder but cannot be opened.
    // The label must name that file instead of saying ready.
    fs::create_symlink(roms / "galaga" / "gone", roms / "galaga" / "gg1_5b.3f");
    EXPECT_EQ(labels(scan_library("")), std::vector<std::string>{title + "  [cannot be read: gg1_5b.3f]"});
}

TEST_F(LibraryScan, System246InstallsUnderTheirRoot)
{
    const fs::path root = home.root() / "acgame";
    // Spaces around keys and values and the carriage returns must be dropped, and the first name
    // line wins over Later. The game.elf it refers to is not written, which gives the missing
    // files state.
    test_env::write_file(root / "mine" / "mygame.acgame", "  name  =  My Game \r\nelf = game.elf\r\nname = Later\r\n");
    // Has no name line, so the title comes from the manifest's file name. Its dongle file is
    // written next, which makes the install complete.
    test_env::write_file(root / "ok" / "Other.acgame", "dongle=key.bin\r\n");
    write_file(root / "ok" / "key.bin");
    test_env::write_file(root / "rr" / "RRVAC.acgame", "");
    // A folder without a manifest gives no row.
    test_env::write_file(root / "none" / "notes.txt", "");
    // The same game as a ROM set: the install is not listed again.
    rom_fixture::write_zip(roms / "rrvac.zip", {{"rrv3vera.ic002", rom_fixture::forge_crc(0x800000, 0xdd20c4a2)}});
    write_file(roms / "rrv1-a.chd", rom_fixture::rrv_header("GDDD"));
    // The extra dot stays in the expected path below: an install's path is built on the root as
    // given and is not normalised.
    const std::string as_given = (root / ".").string();
    setenv("VELK_SYSTEM246_ACGAME_ROOT", as_given.c_str(), 1);

    const auto library = scan_library("");
    // Two installs and one ROM set: the RRVAC manifest is dropped in favour of the archive.
    ASSERT_EQ(library.size(), 3u) << ::testing::PrintToString(labels(library));
    EXPECT_EQ(library[0].label, "My Game  [missing files]");
    EXPECT_EQ(library[0].board, board_type::system246);
    EXPECT_EQ(library[0].publisher, "Namco");
    EXPECT_EQ(library[0].path, (fs::path(as_given) / "mine" / "mygame.acgame").string());
    // Complete, and still not ready: this build has no System 246/256 core to start them with.
    EXPECT_EQ(library[1].label, "Other  [not working]");
    EXPECT_EQ(library[2].label, "Ridge Racer V: Arcade Battle (RRV3 Ver.A)  [not working]");
    EXPECT_EQ(library[2].path, (roms / "rrvac.zip").string());
}

TEST_F(LibraryScan, PluginsAreListedUnderTheirOwnLibraryAfterEveryRomSet)
{
    zip(roms / "timecris.zip", {"ts2verb.1"});
    const fs::path games = home.data() / "VELK" / "games";
    plugin_game alpha, beta;
    alpha.short_name = "alpha";
    alpha.title = "Alpha";
    alpha.publisher = "Us";
    alpha.library_path = (games / "alpha.so").string();
    beta.short_name = "beta";
    beta.title = "Beta";
    // Unlike the install root above, this dot disappears: the row's path is expected in normalised
    // form.
    beta.library_path = (games / "." / "beta.so").string();
    set_plugin_games({alpha, beta});

    const auto library = scan_library(alpha.library_path);
    // Plugins show that they are installed instead of a readiness state, and they can still be
    // marked as current. Neither library file exists on disk, so the rows come from the registered
    // records.
    EXPECT_EQ(labels(library), (std::vector<std::string>{std::string(timecris) + "  [needs namcoc71.zip]",
                                                         "Alpha  (installed)  [current]", "Beta  (installed)"}));
    ASSERT_EQ(library.size(), 3u);
    EXPECT_EQ(library[1].path, alpha.library_path);
    EXPECT_EQ(library[1].publisher, "Us");
    EXPECT_EQ(library[2].path, (games / "beta.so").string());
    EXPECT_EQ(library[2].board, board_type::games);
}

// Drives the step below a full scan, one candidate at a time. The context is shared by all offers
// of a test and carries the rows, the paths already seen, the current path and the count of
// recognitions.
class LibraryCandidates : public LibraryScan {
protected:
    library_scan_context context;

    std::string offer(const fs::path& path, bool replace = true)
    {
        add_library_candidate(context, path, replace);
        // An offer counts as listed when the last row has its path, so a refused one gives (none)
        // even if older rows exist. The empty check has to come first, because back() on an empty
        // vector is undefined.
        const bool listed = !context.choices.empty() && context.choices.back().path == library_path_form(path);
        return listed ? context.choices.back().label : "(none)";
    }
};

TEST_F(LibraryCandidates, ReadinessRules)
{
    const fs::path dir = home.root() / "sets";
    // A companion is not asked for when the archive already holds its contents: with c74.bin
    // inside, ridgerac needs just namcoc71.zip. Letter case and subfolders inside the archive do
    // not matter. The shinobi rows share one game, yet Shinobi.zip is ready as it is, while
    // shinobi4.zip needs shinobi6.zip unless epr-11361.a10 is included.
    const struct {
        fs::path file;
        std::initializer_list<const char*> members;
        std::string label;
    } cases[] = {
        {dir / "merged" / "ridgerac.zip", {"rr2_prgllb.4d", "C71.BIN", "sub/c74.bin"}, std::string(ridgerac) + "  [ready]"},
        {dir / "split" / "ridgerac.zip", {"rr2_prgllb.4d"}, std::string(ridgerac) + "  [needs namcoc71.zip, namcoc74.zip]"},
        {dir / "half" / "ridgerac.zip", {"rr2_prgllb.4d", "c74.bin"}, std::string(ridgerac) + "  [needs namcoc71.zip]"},
        {dir / "vr" / "vformula.zip", {"epr-15638.14", "epr-15639.15"}, "Virtua Formula  [ready]"},
        {dir / "vf" / "vformula.zip", {"epr-15638.14", "epr-15639.15", "mpr-14890.26"}, "Virtua Formula  [ready]"},
        {dir / "shin" / "Shinobi.zip", {"epr-11360.a7"}, "Shinobi (System 16B, set 4)  [ready]"},
        {dir / "shin4" / "shinobi4.zip", {"epr-11360.a7"}, "Shinobi (System 16B, set 4)  [needs shinobi6.zip (sound)]"},
        {dir / "shin6" / "shinobi4.zip", {"epr-11360.a7", "epr-11361.a10"}, "Shinobi (System 16B, set 4)  [ready]"},
        {dir / "gal" / "galaxian.zip", {"galmidw.u", "1h.bin"}, "Galaxian (Namco set 1)  [ready]"},
    };
    // The split parent is accepted by its name in any letter case; the single member x shows that
    // its contents are not examined at this point.
    zip(dir / "vr" / "VR.ZIP", {"x"});
    for (const auto& c : cases) {
        // A new context for each case, since four cases are Ridge Racer or Virtua Formula sets
        // that would otherwise meet as duplicates of one game.
        library_scan_context fresh;
        zip(c.file, c.members);
        add_library_candidate(fresh, c.file, true);
        ASSERT_EQ(fresh.choices.size(), 1u) << c.file;
        EXPECT_EQ(fresh.choices[0].label, c.label) << c.file;
    }
}

TEST_F(LibraryCandidates, DeduplicationByPathAndByGame)
{
    const fs::path first = zip(home.root() / "a" / "timecris.zip", {"ts2verb.1"});
    const fs::path second = zip(home.root() / "b" / "timecris.zip", {"ts2verb.1"});
    write_file(home.root() / "empty" / "x.txt");
    EXPECT_EQ(offer(home.root() / "empty"), "(none)");
    // Another spelling of the same folder, which must be reduced to the path already seen.
    EXPECT_EQ(offer(home.root() / "empty" / ".." / "empty"), "(none)");
    EXPECT_EQ(context.recognitions, 1u);  // the second offer met a seen path
    EXPECT_EQ(offer(home.root() / "a" / "timecris.7z"), "(none)");
    EXPECT_EQ(offer(first, false), std::string(timecris) + "  [needs namcoc71.zip]");
    // Same game under a new path: with replace off, the row that came first stays.
    EXPECT_EQ(offer(second, false), "(none)");  // listed already, kept
    ASSERT_EQ(context.choices.size(), 1u);
    EXPECT_EQ(context.choices[0].path, first.string());

    const fs::path third = zip(home.root() / "c" / "timecris.zip", {"ts2verb.1"});
    // Set before the offer because the mark is part of the label made then, and in library form so
    // that the two paths compare equal.
    context.current_path = library_path_form(third);
    EXPECT_EQ(offer(third, true), std::string(timecris) + "  [needs namcoc71.zip]  [current]");
    // With replace on, the third archive takes the place of the first, so the list does not grow.
    ASSERT_EQ(context.choices.size(), 1u);
    EXPECT_EQ(context.choices[0].path, third.string());
}

TEST(LibraryOrder, BoardThenLabelBytes)
{
    std::vector<rom_choice> list{
        {"", "native", board_type::games, ""},
        {"", "Ridge Racer Full Scale (World, RRF2)", board_type::system22, ""},
        {"", "Virtua Formula", board_type::model1, ""},
        {"", "aqua", board_type::system22, ""},
        {"", "Ridge Racer 2 (World, RRS2)", board_type::system22, ""},
        {"", "Ridge Racer (World, RR2 Ver.B)", board_type::system22, ""},
        {"", "Z", board_type::system246, ""},
    };
    // Boards follow their own order, not the alphabet: System 22, System 246/256, Model 1, then
    // native games, which is why Z precedes Virtua Formula. Within a board bytes are compared, so
    // after "Ridge Racer " the bracket (0x28) sorts before 2 (0x32) and F (0x46), and lower-case
    // aqua comes after the capitals.
    sort_library(list);
    EXPECT_EQ(labels(list), (std::vector<std::string>{"Ridge Racer (World, RR2 Ver.B)", "Ridge Racer 2 (World, RRS2)",
                                                      "Ridge Racer Full Scale (World, RRF2)", "aqua", "Z",
                                                      "Virtua Formula", "native"}));
    std::vector<rom_choice> empty;
    // A library with no games is a normal result of a scan and must pass through sorting
    // unchanged.
    sort_library(empty);
    EXPECT_TRUE(empty.empty());
}

}  // namespace
