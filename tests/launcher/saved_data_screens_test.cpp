// The EEPROM / NVRAM manager over the real save store in a temporary home; answers are pushed from
// the screen observer as each screen appears, and the picker is SDL's zenity driver with a fake zenity.
#include <gtest/gtest.h>

#include <fstream>

#include "launcher/launcher_pages.h"
#include "saves/saved_data.h"
#include "tests/catalog/rom_fixture.h"
#include "tests/launcher/fake_zenity.h"
#include "tests/launcher/answered_screens.h"

namespace {

// Picks its subjects from the store's own list instead of naming games: one layout of two files
// and one of a single .nv file, so both forms of the import picker can be exercised.
class SavedData : public AnsweredScreens {
protected:
    void SetUp() override
    {
        AnsweredScreens::SetUp();
        // The first match of each kind wins, because a filled game name stops later layouts from
        // replacing it.
        for (const saved_data_layout& layout : list_saved_data()) {
            if (layout.files.size() == 2 && two.game.empty()) two = layout;
            if (layout.files.size() == 1 && layout.files[0].path.ends_with(".nv") && one.game.empty()) one = layout;
        }
        // The tests index files[0] and files[1] directly. A fatal failure here keeps their bodies
        // from running on an empty layout.
        ASSERT_FALSE(two.game.empty());
        ASSERT_FALSE(one.game.empty());
    }

    // Declared before zenity, which is built from its root, and so also destroyed after it.
    rom_fixture::temp_home home;
    fake_zenity zenity{home.root()};
    saved_data_layout one, two;
};

// Walks one visit through the manager: reset is chosen but Enter is pressed on the confirmation's
// default row, then an import is pointed at an empty folder and must end in the error box.
TEST_F(SavedData, ResetKeepsDataOnEnterAndAFailedImportIsAnError)
{
    std::filesystem::create_directories(std::filesystem::path(two.files[0].path).parent_path());
    // Only the first of the two files is written, at its full expected size. The second stays
    // absent, which is what makes the list row read "[incomplete]" further down.
    std::ofstream(two.files[0].path, std::ios::binary) << std::string(two.files[0].expected_size, '\x11');
    const auto empty_folder = home.root() / "empty";
    std::filesystem::create_directories(empty_folder);
    // The fake picker runs this shell text as its answer, printing the chosen folder on its output
    // as a real zenity would.
    zenity.answer("printf '%s\\n' '" + empty_folder.string() + "'");

    const std::string games = "Sega Model 2 Saved Data";
    // Entries are answered in order, so the game's title appears three times: three downs and
    // Enter reach the reset, two downs and Enter reach the import, and Escape leaves. The last two
    // Escapes climb back out through the list and the system page.
    plan = {{"EEPROM / NVRAM Manager", [](auto& r) { return pick_row(r, "Sega Model 2  ("); }},
            {games, [&](auto& r) { return pick_row(r, two.title + "  ["); }},
            {two.title, [](auto&) { return down_enter(3); }},
            {"Confirm factory reset", [](auto&) { return down_enter(0); }},
            {two.title, [](auto&) { return down_enter(2); }},
            {"Saved data - Error", [](auto&) { return down_enter(0); }},
            {two.title, [](auto&) { return std::vector<step>{key(SDL_SCANCODE_ESCAPE)}; }},
            {games, [](auto&) { return std::vector<step>{key(SDL_SCANCODE_ESCAPE)}; }},
            {"EEPROM / NVRAM Manager", [](auto&) { return std::vector<step>{key(SDL_SCANCODE_ESCAPE)}; }}};
    show_saved_data_manager(*menu);
    // The streamed title is evaluated only on failure, when the plan still has a front entry: it
    // names the first screen that never appeared.
    EXPECT_TRUE(plan.empty()) << plan.front().title;

    const auto* list = screen(games);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->prompt, "Choose a game. Storage root: " + nvram_directory_utf8());
    bool listed = false;
    for (const auto& row : list->rows) listed |= row == two.title + "  [incomplete]";
    EXPECT_TRUE(listed);
    const auto* game = screen(two.title);
    ASSERT_NE(game, nullptr);
    // Skips the prompt's first line and compares the rest, which starts with the missing second
    // file. Without a line break, npos + 1 wraps to 0 and the whole prompt is compared.
    EXPECT_EQ(game->prompt.substr(game->prompt.find('\n') + 1),
              two.files[1].label + ": not created\n\nChanges take effect the next time the game starts.");
    const auto* confirm = screen("Confirm factory reset");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->selected, 1);  // on "Keep current data"
    EXPECT_TRUE(std::filesystem::exists(two.files[0].path));  // reset did not run
    const std::string log = zenity.logged();
    EXPECT_NE(log.find("Choose a folder containing eeprom and backup1"), std::string::npos) << log;
    // A save of two files needs a folder picker, not a file picker.
    EXPECT_NE(log.find("--directory"), std::string::npos) << log;
}

TEST_F(SavedData, OneChipImportAsksForAFileAndACancelChangesNothing)
{
    // A non-zero exit with no output is how zenity reports a cancelled dialog.
    zenity.answer("exit 1");
    const std::string games = "Sega Model 1 Saved Data";
    plan = {{"EEPROM / NVRAM Manager", [](auto& r) { return pick_row(r, "Sega Model 1  ("); }},
            {games, [&](auto& r) { return pick_row(r, one.title + "  ["); }},
            // The cancelled picker redraws the same screen, which the queued Escape then leaves.
            {one.title, [](auto&) { auto keys = down_enter(2); keys.push_back(key(SDL_SCANCODE_ESCAPE)); return keys; }},
            {games, [](auto&) { return std::vector<step>{key(SDL_SCANCODE_ESCAPE)}; }},
            {"EEPROM / NVRAM Manager", [](auto&) { return std::vector<step>{key(SDL_SCANCODE_ESCAPE)}; }}};
    show_saved_data_manager(*menu);
    EXPECT_TRUE(plan.empty());
    const std::string log = zenity.logged();
    EXPECT_NE(log.find("Choose an EEPROM file"), std::string::npos) << log;
    EXPECT_EQ(log.find("--directory"), std::string::npos) << log;
    // Cancelling is not a failure, so no message box may appear anywhere in the visit.
    for (const auto& r : seen) EXPECT_NE(r.screen, "show_message") << r.title;
    const auto* list = screen(games);
    ASSERT_NE(list, nullptr);
    bool listed = false;
    // Nothing was written beforehand, so the row shows the state of a game without a save.
    for (const auto& row : list->rows) listed |= row == one.title + "  [no save yet]";
    EXPECT_TRUE(listed);
}

} // namespace
