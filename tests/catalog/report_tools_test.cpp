// The report tools as a user runs them: the real binary, a private HOME and XDG folders.
#include "tests/catalog/rom_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <set>
#include <sys/wait.h>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Outcome of one run of the binary. A status of -1 means that the shell did not exit normally.
struct run_result {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the binary through the shell inside a temporary home. The variables set by the home are
// inherited by the child process, so the library it reads is the one a test has built under
// home.data().
class ReportTools : public ::testing::Test {
protected:
    rom_fixture::temp_home home;
    test_env::scoped_env installs{"VELK_SYSTEM246_ACGAME_ROOT"};

    // An install root set in the developer's own shell would add games to the audits. Tests that
    // want one pass it to velk() for a single run.
    void SetUp() override { unsetenv("VELK_SYSTEM246_ACGAME_ROOT"); }

    // Both strings are pasted into a shell command as they are. Paths in arguments need their own
    // quotes, and environment must end with a space, as in "VELK_HEADLESS=1 ", or it would run
    // into the program's path.
    run_result velk(const std::string& arguments, const std::string& environment = "")
    {
        // Each run overwrites these two files. The result holds their text, so an earlier result
        // stays valid after the next run.
        const fs::path out = home.root() / "stdout.txt";
        const fs::path err = home.root() / "stderr.txt";
        const std::string command = environment + "'" + VELK_BINARY + "' " + arguments + " >'" + out.string() +
                                    "' 2>'" + err.string() + "' </dev/null";
        run_result result;
        const int raw = std::system(command.c_str());
        // std::system returns a wait status, not the exit code: on Linux an exit code of 1 arrives
        // as 256 and has to be unpacked.
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = test_env::read_file(out);
        result.err = test_env::read_file(err);
        return result;
    }
};

using test_env::lines_of;

TEST_F(ReportTools, ListRoms)
{
    const run_result run = velk("--list-roms");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const auto lines = lines_of(run.out);
    // Stops the test before the fixed indices below could run past the end of a short list.
    ASSERT_GT(lines.size(), 10u);
    EXPECT_EQ(lines[0], "Use current MAME ZIP/CHD files. VELK keeps them unchanged; merged, split and non-merged "
                        "layouts are accepted.");
    EXPECT_EQ(lines[2], "Native Games:");
    EXPECT_EQ(lines[3], "  None installed.");  // not a heading with nothing under it
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "Namco System 22:");
    EXPECT_EQ(lines.back(), "In a non-merged collection each game ZIP is self-contained, so split parent "
                            "companions are not needed.");
    // Searching for both lines with their newlines also proves that the second directly follows
    // its game.
    EXPECT_NE(run.out.find("  vformula - Virtua Formula\n    Split parent: vr.zip\n"), std::string::npos);
    EXPECT_NE(run.out.find("  kinst - Killer Instinct (v1.5d) [not working]\n    Additional: kinst.chd\n"),
              std::string::npos);
}

TEST_F(ReportTools, ListRomsIntoAClosedPipe)
{
    // head leaves after one line, so the program may find its pipe closed while still writing.
    // PIPESTATUS[0] gives the program's own exit code where the pipeline would give head's. It
    // needs bash, and its dollar sign is escaped so that the outer shell passes it on unexpanded.
    const std::string command = std::string("bash -c \"'") + VELK_BINARY +
                                "' --list-roms 2>'" + (home.root() / "err.txt").string() +
                                "' | head -1 >/dev/null; exit \\${PIPESTATUS[0]}\"";
    const int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
    EXPECT_EQ(test_env::read_file(home.root() / "err.txt"), "");
}

// Output that never arrived is a failure with a reason, not an empty success.
TEST_F(ReportTools, ReportsThatCannotBeWrittenFail)
{
    const fs::path folder = home.root() / "a folder";
    fs::create_directories(folder);
    // /dev/full opens but refuses every write, and >&- starts the program with no standard output
    // at all; both must give the system's reason. A folder and a new file under /proc cannot be
    // opened for writing, and there the message names only the path.
    const struct {
        std::string arguments;
        // Compared with the whole of stderr, so an extra line before or after it fails the case.
        std::string error_start;
    } cases[] = {
        {"--list-roms >/dev/full", "Could not write the ROM list: No space left on device\n"},
        {"--list-roms >&-", "Could not write the ROM list: Bad file descriptor\n"},
        {"--catalogue-json >/dev/full", "Cannot write the catalogue JSON: No space left on device\n"},
        {"--catalogue-json /dev/full", "Cannot write /dev/full: No space left on device\n"},
        {"--catalogue-json '" + folder.string() + "'", "Cannot write " + folder.string() + "\n"},
        {"--catalogue-json /proc/x.json", "Cannot write /proc/x.json\n"},
    };
    for (const auto& c : cases) {
        const fs::path err = home.root() / "stderr.txt";
        // velk() cannot be used here: it adds its own stdout redirection after the arguments, and
        // the later one would win over >/dev/full or >&-.
        const std::string command = "'" + std::string(VELK_BINARY) + "' " + c.arguments + " 2>'" + err.string() +
                                    "' </dev/null";
        const int raw = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << c.arguments << ": " << raw;
        EXPECT_EQ(test_env::read_file(err), c.error_start) << c.arguments;
    }
}

TEST_F(ReportTools, CatalogueJson)
{
    const fs::path file = home.root() / "out.json";
    const run_result run = velk("--catalogue-json '" + file.string() + "'");
    EXPECT_EQ(run.status, 0);
    const std::string text = test_env::read_file(file);
    // With exceptions turned off, malformed JSON comes back as a discarded value, so the assertion
    // can print the text that failed to parse.
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << text;
    const auto& games = parsed["games"];
    // The exact count has to change whenever a game enters or leaves the catalogue. It also guards
    // the index used below.
    ASSERT_EQ(games.size(), 41u);
    // Checked on the raw text because parsing loses the layout: one game per line, four spaces of
    // indent and this order of keys.
    EXPECT_NE(text.find("\n    {\"shortName\": \"ridgerac\", \"name\": \"Ridge Racer (World, RR2 Ver.B)\", "
                        "\"publisher\": \"Namco\", \"board\": \"Namco System 22\", \"mode\": \"single\"},\n"),
              std::string::npos);
    std::set<std::string> names;
    for (const auto& game : games)
        names.insert(game["shortName"].get<std::string>());
    EXPECT_TRUE(names.count("timecris"));
    // Not working, and System 246/256 sets, which this build has no core to start.
    for (const char* absent : {"ridgeracf", "kinst", "kinst2", "rrvac", "motogp"})
        EXPECT_FALSE(names.count(absent)) << absent;
    // Relies on catalogue order, with ridgera2 as the second entry.
    EXPECT_EQ(games[1]["mode"], "native_link");  // ridgera2

    // An empty second argument means standard output.
    const run_result to_stdout = velk("--catalogue-json ''");
    EXPECT_EQ(to_stdout.status, 0);
    EXPECT_EQ(to_stdout.out, text);

    // A missing parent folder is an error; the tool does not create it.
    const run_result missing = velk("--catalogue-json /missing/dir/x.json");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "Cannot write /missing/dir/x.json\n");
}

TEST_F(ReportTools, AuditRomsOfAnEmptyLibrary)
{
    const run_result run = velk("--audit-roms");
    // Finding nothing to audit counts as failure, with the reason on stderr and stdout left empty.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "No supported ROM sets found.\n");
    // Reading the library makes no folder.
    EXPECT_FALSE(fs::exists(home.data() / "VELK" / "roms"));
    EXPECT_FALSE(fs::exists(home.data() / "VELK" / "chd"));
}

TEST_F(ReportTools, AuditRomsNamesTheArchivesTheLibraryLeftOut)
{
    const fs::path roms = home.data() / "VELK" / "roms";
    // Only the four signature bytes that open a zip entry: the file starts like an archive but has
    // no directory to read.
    rom_fixture::write_file(roms / "galaga.zip", {'P', 'K', 3, 4});
    const run_result run = velk("--audit-roms");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "LEFT OUT  " + (roms / "galaga.zip").string() +
                           ": cannot be read (damaged or incomplete zip)\n");
    EXPECT_EQ(run.err, "No supported ROM sets found.\n");
}

// A set folder whose key file is a folder: the audit of the library leaves it out naming the file and why, and fails;
// named, the audit and the start say the same.
TEST_F(ReportTools, ASetWhoseKeyFileDoesNotReadIsNamedByTheAuditAndTheStart)
{
    const fs::path roms = home.data() / "VELK" / "roms";
    const fs::path set = roms / "pacmania";
    // Creates a folder under the name of a ROM file, so the name is found but cannot be read as a
    // file.
    fs::create_directories(set / "pn_prg-6.bin");
    rom_fixture::write_file(set / "pn2_p7.bin", rom_fixture::bytes(16, 1));
    const run_result library = velk("--audit-roms");
    EXPECT_EQ(library.status, 1);
    EXPECT_EQ(library.out, "LEFT OUT  " + set.string() + ": pn_prg-6.bin cannot be read (it is a folder)\n");
    // One text for both the audit and the start, so the two reports cannot drift apart unnoticed.
    const std::string fault = "ROM cannot be read (it is a folder): " + (set / "pn_prg-6.bin").string();
    const run_result named = velk("--audit-roms '" + set.string() + "'");
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(named.out, "FAIL  pacmania: " + fault + "\n");
    const run_result start = velk("'" + set.string() + "'", "VELK_HEADLESS=1 ");
    EXPECT_EQ(start.status, 1);
    // Searches instead of comparing, since a start may write other lines to stderr too.
    EXPECT_NE(start.err.find("The pacmania set cannot be told: " + fault + "\n"), std::string::npos) << start.err;
}

TEST_F(ReportTools, AuditRomsOfTheLibraryAndOfNamedArchives)
{
    const fs::path roms = home.data() / "VELK" / "roms";
    // An empty member is enough to get the set recognised by name, though not for it to pass the
    // audit.
    rom_fixture::write_zip(roms / "ridgeracf.zip", {{"rrf2_prgll.4d", {}}});
    test_env::write_file(home.root() / "installs" / "a" / "mine.acgame", "");
    const std::string root = (home.root() / "installs").string();
    // The library audit covers the ROM folder and the installs under the given root. One FAIL
    // makes the exit code 1 even though the manifest passes.
    const run_result library = velk("--audit-roms", "VELK_SYSTEM246_ACGAME_ROOT='" + root + "' ");
    EXPECT_EQ(library.status, 1);
    EXPECT_EQ(library.out, "FAIL  ridgeracf: Set is recognised but marked not working. One or more game ROMs or "
                           "required device firmware archives are missing or invalid.\nOK  mine: \n");

    rom_fixture::write_file(home.root() / "unknown.zip", {1, 2, 3});
    const std::string unknown = (home.root() / "unknown.zip").string();
    const std::string manifest = root + "/a/mine.acgame";
    // Here the variable is not set, so the manifest is reached by its path alone. Results come in
    // the order of the arguments.
    const run_result named = velk("--audit-roms '" + manifest + "' '" + unknown + "'");
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(named.out, "OK  mine: \nFAIL  " + unknown + ": Archive cannot be read (damaged or incomplete zip): " +
                             unknown + ".\n");
    // The same manifest without the unreadable archive exits with 0, which shows that the archive
    // caused the failure above.
    EXPECT_EQ(velk("--audit-roms '" + manifest + "'").status, 0);
}

}  // namespace
