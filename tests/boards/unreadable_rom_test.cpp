// Every board's loader on its kit set as a folder with one ROM this user cannot read (mode 000, the read override
// given up as root): the ROM is said to be unreadable, with why and where, not missing.
#include "boards/galaxian/galaxian_sets.h"
#include "boards/galaxian/phoenix_board.h"
#include "boards/gng/gng_sets.h"
#include "boards/namco/namco_sets.h"
#include "boards/system16b/system16b_sets.h"
#include "boards/taitoz/taitoz_sets.h"
#include "boards/wolfunit/wolfunit_sets.h"
#include "tests/app/test_env.h"
#include "tests/boards/galaxian/discrete_fixture.h"
#include "tests/boards/galaxian/phoenix_fixture.h"
#include "tests/boards/gng/gng_fixture.h"
#include "tests/boards/namco/galaga_fixture.h"
#include "tests/boards/namco/system1_fixture.h"
#include "tests/boards/system16b/system16b_coin_set.h"
#include "tests/boards/taitoz/taitoz_fixture.h"
#include "tests/boards/wolfunit/wolfunit_kit.h"
#include "tests/support/unreadable_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

// Each case writes a kit set to a folder, loads it once untouched, then locks one file and loads
// the same folder again. The loaders report failure through differently named fields or an out
// parameter, so small lambdas bring each down to one string. This function then drops the newlines
// at the end, which lets one expected sentence serve for all; newlines inside the text stay, so a
// second error line still makes the comparison fail.
std::string without_newline(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// What a Galaxian-family board interface says when it loads the folder.
std::string board_load(std::unique_ptr<galaxian_board_interface> board, const std::string& folder)
{
    std::string error;
    ::testing::internal::CaptureStdout();
    // Output printed during the load is captured and dropped, and only the error string counts. A
    // successful load returns a fixed word instead, which cannot match the expected message, so a
    // board that ignores the locked file fails the test.
    const bool loaded = board->load_roms_from_directory(folder, error);
    ::testing::internal::GetCapturedStdout();
    return loaded ? "loaded" : error;
}

// One row of the table. The test calls write once with an empty temporary folder and load twice on
// the folder that write returns, so load must not depend on state left by its first call.
struct board_case {
    const char* label;
    std::function<fs::path(const fs::path& root)> write;  // the set's folder
    // The file's name relative to the set's folder; it must be one that write creates.
    const char* locked;
    std::function<std::string(const std::string& folder)> load;  // the loader's text
};

std::vector<board_case> cases()
{
    using namespace discrete_fixture;
    const auto galaxian_folder = [](discrete_board_kind kind) {
        // kind is captured by value because the returned lambda is stored in the table and runs
        // after this function's locals are gone.
        return [kind](const fs::path& root) { return board_kit::write_rom_folder(root / "set", set_files(kind)); };
    };
    // Also used for the Moon Cresta and Phoenix folders: this loader is given only the path and
    // works out the set from the files.
    const auto galaxian_audit = [](const std::string& folder) { return load_galaxian_roms(folder).errors; };
    const auto galaxian_board = [](discrete_board_kind kind) {
        // Builds a new board on every call, so the second load cannot pass on data kept from the
        // first.
        return [kind](const std::string& folder) { return board_load(make_galaxian_discrete_board(kind), folder); };
    };
    const auto phoenix_folder = [](const fs::path& root) {
        return board_kit::write_rom_folder(root / "phoenix", phoenix_fixture::set_files());
    };
    const auto phoenix_board = [](const std::string& folder) { return board_load(make_phoenix_board(), folder); };
    const auto namco = [](const std::string& folder) { return load_namco_roms(folder).error; };
    const auto system16b = [](const std::string& folder) { return load_system16b_roms(folder).error_text; };
    const auto wolfunit = [](const fs::path& root) {
        board_kit::rom_set kinst = wolfunit_kit::kinst_set(wolfunit_kit::disc_boot_program());
        // The disc image goes in beside the ROMs, since load_wolfunit_roms is given this one
        // folder for both of its arguments.
        kinst.add("kinst.chd", wolfunit_kit::lzma_disc(wolfunit_kit::disc_program()));
        return kinst.write_folder(root / "kinst");
    };
    const auto wolfunit_load = [](const std::string& folder) { return load_wolfunit_roms(folder, folder).error; };
    return {
        {"galaga", [](const fs::path& root) {
             return board_kit::write_rom_folder(root / "galaga", galaga_fixture::set_files());
         },
         "gg1_2b.3m", namco},
        {"system 1", [](const fs::path& root) {
             return board_kit::write_rom_folder(root / "pacmania", system1_fixture::pacmania_files());
         },
         "pn2_s0.bin", namco},
        {"gng", [](const fs::path& root) {
             return board_kit::write_rom_folder(root / "gng", gng_fixture::set_files());
         },
         "gg2.bin", [](const std::string& folder) { return load_gng_roms(folder).error; }},
        {"taito z", [](const fs::path& root) { return taitoz_fixture::set_files().write_folder(root / "contcirc"); },
         "b33-07.64", [](const std::string& folder) { return taitoz::find_rom_set(folder).error; }},
        {"galaxian audit program", galaxian_folder(galaxian_kind), "galmidw.v", galaxian_audit},
        {"galaxian audit graphics", galaxian_folder(galaxian_kind), "1k.bin", galaxian_audit},
        {"galaxian audit palette", galaxian_folder(galaxian_kind), "6l.bpr", galaxian_audit},
        {"moon cresta audit", galaxian_folder(mooncrst_kind), "mc2", galaxian_audit},
        {"galaxian board program", galaxian_folder(galaxian_kind), "galmidw.v", galaxian_board(galaxian_kind)},
        {"galaxian board graphics", galaxian_folder(galaxian_kind), "1k.bin", galaxian_board(galaxian_kind)},
        {"galaxian board palette", galaxian_folder(galaxian_kind), "6l.bpr", galaxian_board(galaxian_kind)},
        {"phoenix audit program", phoenix_folder, "ic46", galaxian_audit},
        {"phoenix audit tiles", phoenix_folder, "ic24.4d", galaxian_audit},
        {"phoenix board", phoenix_folder, "ic24.4d", phoenix_board},
        {"system 16b program", [](const fs::path& root) {
             return system16b_fixture::coin_set().write_folder(root / "aliensyn");
         },
         "epr-11084.a5", system16b},
        {"system 16b tiles", [](const fs::path& root) {
             return system16b_fixture::coin_set().write_folder(root / "aliensyn");
         },
         "epr-10703.b10", system16b},
        {"wolf unit boot", wolfunit, "ki-l15d.u98", wolfunit_load},
        // A sound chip the board runs without: named among the files it goes without.
        {"wolf unit chips", wolfunit, "u10-l1", [](const std::string& folder) {
             // The locked chip is expected as the first entry of left_out. With an empty list the
             // load's error is returned instead, so a set that fails outright shows its reason in
             // the comparison.
             const wolfunit_rom_set set = load_wolfunit_roms(folder, folder);
             return set.left_out.empty() ? set.error : set.left_out.front();
         }},
    };
}

TEST(unreadable_rom, every_board_says_a_rom_it_cannot_read_is_so_not_missing)
{
    // An ASSERT that fails leaves the whole test, so later rows do not run; an EXPECT that fails
    // lets the loop go on.
    for (const board_case& c : cases()) {
        SCOPED_TRACE(c.label);
        const test_env::temp_dir dir;
        const fs::path folder = c.write(dir.path());
        const fs::path file = folder / c.locked;
        // Catches a wrong name in the table, which would otherwise look like a ROM the loader
        // calls missing.
        ASSERT_TRUE(fs::is_regular_file(file));
        const std::string loaded = c.load(folder.string());
        // Loaders return different texts on success, such as "loaded" from a board, so the first
        // load is checked only for the absence of the phrase the second must give.
        ASSERT_EQ(loaded.find("cannot be read"), std::string::npos) << "the kit set itself loads: " << loaded;
        // Declared after dir, so it is destroyed first, while the folder still exists. It must
        // live through the second load below.
        const unreadable_file locked(file);
        ASSERT_TRUE(locked.unreadable()) << "this process reads a file of mode 000 even without its override";
        // The whole text must match: the reason is the system's wording for EACCES, and the path
        // is the full one, not just the ROM's name.
        EXPECT_EQ(without_newline(c.load(folder.string())),
                  "ROM cannot be read (Permission denied): " + file.string());
    }
}

}  // namespace
