// The library Settings area and the media import on a hidden window, over a temporary home with a ROM
// folder of fixture archives; the folder pickers are SDL's zenity driver with a fake zenity, and the
// importer is a recording stand-in except where the real one shows the no-source path.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "catalog/audit.h"
#include "catalog/folders.h"
#include "config/settings.h"
#include "launcher/launcher_pages.h"
#include "launcher/library_settings.h"
#include "media/media_lookup.h"
#include "tests/catalog/library_fixture.h"
#include "tests/launcher/fake_zenity.h"
#include "tests/launcher/answered_screens.h"
#include "tests/support/launcher_test_seams.h"

namespace {

// Reads the bytes unchanged, so two calls can show that a file was not rewritten differently. A
// file that cannot be opened gives an empty string, not an error.
std::string file_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Pixels within 3 of the colour in each channel: translucent fills blend a little with the background.
std::size_t pixels_near(const std::vector<std::uint8_t>& frame, std::array<int, 3> colour)
{
    // The frame holds four bytes for each pixel. The first three are compared and the fourth is
    // ignored; a cut-off pixel at the end is left out by the i + 3 bound. For {19, 75, 101} a
    // pixel counts when its channels lie in 16 to 22, 72 to 78 and 98 to 104.
    std::size_t n = 0;
    for (std::size_t i = 0; i + 3 < frame.size(); i += 4) {
        bool near = true;
        // The bytes widen to int before the subtraction, so a channel darker than the colour gives
        // a negative difference instead of wrapping round.
        for (std::size_t c = 0; c < 3; ++c) near &= std::abs(frame[i + c] - colour[c]) <= 3;
        n += near;
    }
    return n;
}

// Fixture for tests that walk the settings screens by a plan of expected titles and answers.
// Settings reach the code under test through the saved file, so a test that alters the settings
// member must call save_settings before it opens a screen.
class LibrarySettings : public AnsweredScreens {
protected:
    // The base is set up first. The ROM folder is created but left empty, while the CHD folder is
    // only named in the settings and never created; the tests of the audit error and of the
    // missing-folder note depend on that difference.
    void SetUp() override
    {
        AnsweredScreens::SetUp();
        roms = home.root() / "roms";
        std::filesystem::create_directories(roms);
        settings.rom_directory = roms.string();
        settings.chd_directory = (home.root() / "chd").string();
        ASSERT_TRUE(save_settings(settings));
        // A value inherited from the shell that runs the tests would count as a media source and
        // spoil the tests that expect none.
        unsetenv("VELK_MEDIA_ROOT");
    }
    // Clears the variable that the import tests set, so it cannot reach a later test in the same
    // process.
    void TearDown() override
    {
        unsetenv("VELK_MEDIA_ROOT");
        AnsweredScreens::TearDown();
    }

    // Each picker call answers with the next folder; an empty one cancels. PATH holds only the fake,
    // so the script keeps to shell builtins.
    void picker_answers(const std::vector<std::string>& folders)
    {
        // Each picker call is a new process, so the script keeps its call number in a file. On the
        // first call there is no file, n goes from 0 to 1 and branch 1 runs; the second call reads
        // 1 and runs branch 2.
        const std::string count = "'" + (home.root() / "calls").string() + "'";
        std::string body = "n=0; [ -e " + count + " ] && read n < " + count + "; n=$((n+1)); echo $n > " + count +
                           "\ncase $n in\n";
        // The answers {"/a", ""} become branch 1, which prints /a, and branch 2, which exits with
        // 1 as a cancel. Paths stand in single quotes, so a folder name must not contain one.
        for (std::size_t i = 0; i < folders.size(); ++i)
            body += std::to_string(i + 1) + ") " +
                    (folders[i].empty() ? std::string("exit 1") : "printf '%s\\n' '" + folders[i] + "'") + ";;\n";
        // Calls beyond the list cancel too, so an unexpected extra picker cannot choose a folder.
        zenity.answer(body + "*) exit 1;;\nesac");
    }

    // A screen that never came yields a text naming its title, so a comparison fails with a
    // readable message instead of reading through a null pointer.
    std::string message_text(const std::string& title) const
    {
        const auto* shown = screen(title);
        return shown ? shown->prompt : "(not shown: " + title + ")";
    }

    // Must stay declared before zenity, which is built from home.root(); members are initialised
    // in the order of declaration.
    rom_fixture::temp_home home;
    fake_zenity zenity{home.root()};
    std::filesystem::path roms;
    // The test's own copy. Nothing the screens save comes back into it, so results are read with
    // load_settings().
    emulator_settings settings;
};

// The ROM folder is empty, which is why the audit ends on its error screen. The answers visit all
// four rows of the menu except the folders row, which has tests of its own.
TEST_F(LibrarySettings, MenuReachesTheAuditAndTheArchiveHelp)
{
    then("Settings", 1);
    then("ROM audit - Error", 0);
    then_item("Settings", 3);
    then("MAME archive layouts", 0);
    then_item("Settings", 2);
    then("Required MAME sets", 0);
    then_keys("Settings", escape());
    show_library_settings(*menu);
    // An answer left in the plan means that its screen never appeared. The text after << is
    // evaluated only when the check fails, so front() is not called on an empty plan.
    EXPECT_TRUE(plan.empty()) << plan.front().title;
    EXPECT_EQ(message_text("ROM audit - Error"), "No supported games were found to audit.");
    EXPECT_EQ(message_text("MAME archive layouts"),
              "Non-merged: each game ZIP contains every ROM it needs.\n\nSplit: clone ZIPs omit shared parent ROMs. "
              "Keep the named parent ZIP beside the game; VELK searches both.\n\nMerged: a parent ZIP contains parent "
              "and clone subfolders. VELK searches entries by basename, so the merged parent archive can be selected "
              "directly.\n\nSystem 22 C71/C74 device firmware remains in its two small MAME device archives for every "
              "layout.");
    // Compared with the function that makes the text, so the list of sets can change without an
    // edit here.
    EXPECT_EQ(message_text("Required MAME sets"), describe_required_sets());
    const auto* area = screen("Settings");
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->rows.size(), 4u);
}

TEST_F(LibrarySettings, FolderChangesSaveFromAFreshCopy)
{
    // Shared Folder with an empty ROM setting, then Restore Defaults, then back out.
    settings.rom_directory.clear();
    // Set only to show that neither folder change touches the media source.
    settings.media_directory = "/nas/media";
    ASSERT_TRUE(save_settings(settings));
    then("Settings", 0);
    then("Library and media folders", 3);
    then("Folders saved", 0);
    then_item("Library and media folders", 7);
    then("Folders saved", 0);
    then_keys("Library and media folders", escape());
    then_keys("Settings", escape());
    show_library_settings(*menu);
    EXPECT_TRUE(plan.empty()) << plan.front().title;
    // With the ROM setting empty, the message has to name the folder that the empty value stands
    // for, not a blank line.
    const std::string default_roms = (home.data() / "VELK" / "roms").string();
    EXPECT_NE(message_text("Folders saved").find("CHD folder:\n" + default_roms + "\n"), std::string::npos)
        << message_text("Folders saved");
    const emulator_settings after = load_settings();
    // SetUp saved a CHD path, so an empty value here proves that it was replaced. Restored
    // defaults are stored as empty strings, not as the path they lead to.
    EXPECT_EQ(after.rom_directory, "");
    EXPECT_EQ(after.chd_directory, "");
    EXPECT_EQ(after.media_directory, "/nas/media");
    EXPECT_TRUE(after.library_setup_complete);
}

// Two walks. The first asks for setup and backs out, and the flag must stay false on disk; the
// second asks again and then changes a folder, which must set it to true.
TEST_F(LibrarySettings, RunSetupAgainHoldsUntilTheNextFolderChange)
{
    settings.library_setup_complete = true;
    ASSERT_TRUE(save_settings(settings));
    then("Settings", 0);
    then("Library and media folders", 8);
    then("Setup will run next time VELK starts", 0);
    then_keys("Library and media folders", escape());
    then_keys("Settings", escape());
    show_library_settings(*menu);
    EXPECT_TRUE(plan.empty()) << plan.front().title;
    EXPECT_FALSE(load_settings().library_setup_complete);

    // The second walk passes through screens with the same titles and contents, so the record of
    // what was already shown is emptied before it starts.
    seen.clear();
    last.clear();
    then("Settings", 0);
    then("Library and media folders", 8);
    then("Setup will run next time VELK starts", 0);
    then_item("Library and media folders", 6);
    then("Folders saved", 0);
    then_keys("Library and media folders", escape());
    then_keys("Settings", escape());
    show_library_settings(*menu);
    EXPECT_TRUE(plan.empty()) << plan.front().title;
    EXPECT_TRUE(load_settings().library_setup_complete);
}

// Only the CHD folder carries the note about a missing folder, since SetUp created the ROM folder
// and not the other.
TEST_F(LibrarySettings, FoldersBodyNamesEveryFolderAndNoMediaSource)
{
    then("Settings", 0);
    then_keys("Library and media folders", escape());
    then_keys("Settings", escape());
    show_library_settings(*menu);
    const auto* folders = screen("Library and media folders");
    ASSERT_NE(folders, nullptr);
    // A folder that is not there is named so: the library finds nothing in it.
    EXPECT_EQ(folders->prompt, "ROM folder:\n" + roms.string() + "\n\nCHD folder:\n" + (home.root() / "chd").string() +
                                   "\n(this folder does not exist)\n\nNAS media source:\nNot configured\n\n"
                                   "Local curated media:\n" + default_media_folder().string());
    EXPECT_EQ(titles().back(), "Settings");  // backing out of the folders returns to the menu
}

TEST_F(LibrarySettings, CancelledDiscPickerKeepsTheRomFolderUnsaved)
{
    // Taken after SetUp has saved, so the comparison at the end covers the whole file and would
    // show a ROM folder saved by itself.
    const std::string before = file_text(settings_path());
    const auto chosen = home.root() / "new roms";
    std::filesystem::create_directories(chosen);
    // The first picker, for ROMs, gets a real folder; the second, for disc images, is cancelled.
    picker_answers({chosen.string(), ""});
    std::size_t line_fill = 0;
    then("Settings", 0);
    then("Library and media folders", 0);
    then("ROM and CHD folders", 0);
    // Pushed by hand because the frame must be read while the question is on the screen. The
    // answer then takes the first row, which opens the second picker.
    plan.push_back({"Disc image folder", [&](const launcher_screen_record&) {
                        line_fill = pixels_near(read_launcher_frame(), {19, 75, 101});
                        return down_enter(0);
                    }});
    then_keys("ROM and CHD folders", escape());
    then_keys("Library and media folders", escape());
    then_keys("Settings", escape());
    show_library_settings(*menu);
    EXPECT_TRUE(plan.empty()) << plan.front().title;
    EXPECT_EQ(file_text(settings_path()), before);
    EXPECT_GT(line_fill, 1000u) << "the selected row of the disc-image question";
    // Both titles must be in the log; otherwise the unchanged file could merely mean that a picker
    // was never opened.
    const std::string log = zenity.logged();
    EXPECT_NE(log.find("Choose your MAME ROM folder"), std::string::npos) << log;
    EXPECT_NE(log.find("Choose your arcade CHD folder"), std::string::npos) << log;
}

// A cancelled picker brings the folders screen back with its item still highlighted: Return asks again, as the
// player meant, rather than opening the ROM + CHD screen.
TEST_F(LibrarySettings, ACancelledPickerKeepsItsItemHighlighted)
{
    // Both picker calls cancel: the one from the chosen row and the one from the bare Return.
    picker_answers({"", ""});
    then("Settings", 0);
    then("Library and media folders", 2);
    // Return without any Down acts on whatever row is highlighted. Had the highlight fallen back
    // to row 0, this would open the ROM and CHD screen and the plan would go wrong.
    then_keys("Library and media folders", {key(SDL_SCANCODE_RETURN)});
    then_keys("Library and media folders", escape());
    then_keys("Settings", escape());
    // The screen after a picker is a new one even when it looks the same.
    std::size_t dialogs = 0;
    // The capture copies the old handler before the new one is assigned, so inner(r) calls the
    // fixture's handler and not this lambda again.
    on_frame = [this, &dialogs, inner = on_frame](const launcher_screen_record& r) {
        // The log grows with each picker call, so a changed size marks the first frame after one.
        // The last screen is forgotten before inner(r) runs, or the identical folders screen would
        // pass for the old one and get no answer.
        if (const std::size_t now = zenity.logged().size(); now != dialogs) {
            dialogs = now;
            last.clear();
        }
        inner(r);
    };
    show_library_settings(*menu);
    EXPECT_TRUE(plan.empty()) << plan.front().title;
    // Showings count from 0: number 0 is the screen before any picker, and 1 and 2 are those after
    // the two cancelled ones.
    for (int nth = 1; nth <= 2; ++nth) {
        const auto* again = screen("Library and media folders", nth);
        ASSERT_NE(again, nullptr) << titles().size();
        EXPECT_EQ(again->selected, 2) << "shown again after cancelled picker " << nth;
    }
    EXPECT_EQ(screen("ROM and CHD folders"), nullptr) << "Return opened another screen";
    const std::string log = zenity.logged();
    // The line break in the searched text ties the match to the end of a logged line, and each
    // search starts one character past the last hit.
    std::size_t asked = 0;
    for (std::size_t at = log.find("Choose your arcade CHD folder\n"); at != std::string::npos;
         at = log.find("Choose your arcade CHD folder\n", at + 1))
        ++asked;
    EXPECT_EQ(asked, 2u) << log;
}

TEST_F(LibrarySettings, RomAndChdTogetherSaveOnceBothAreChosen)
{
    const auto chosen = home.root() / "new roms";
    std::filesystem::create_directories(chosen);
    // One answer is enough, because the second row of the disc question uses the ROM folder again.
    // A needless second picker would cancel, and nothing would be saved.
    picker_answers({chosen.string()});
    then("Settings", 0);
    then("Library and media folders", 0);
    then("ROM and CHD folders", 0);
    then("Disc image folder", 1);
    then("Folders saved", 0);
    then_keys("Library and media folders", escape());
    then_keys("Settings", escape());
    show_library_settings(*menu);
    EXPECT_TRUE(plan.empty()) << plan.front().title;
    EXPECT_EQ(load_settings().rom_directory, chosen.string());
    EXPECT_EQ(load_settings().chd_directory, chosen.string());
}

TEST_F(LibrarySettings, FolderSaveThatMustWaitIsKeptAndNamesTheSettingsFile)
{
    then("Settings", 0);
    then("Library and media folders", 6);
    then("Folders kept - saving later", 0);
    then_keys("Library and media folders", escape());
    then_keys("Settings", escape());
    on_frame = [this, inner = on_frame](const launcher_screen_record& r) {
        // The settings folder becomes a regular file once the folders screen has read it.
        if (r.title == "Library and media folders" && !std::filesystem::is_regular_file(settings_path().parent_path())) {
            // The folder has to go before a file can take its path. With a file there, no settings
            // file can be created beneath it, whatever rights the user running the tests has.
            std::filesystem::remove_all(settings_path().parent_path());
            std::ofstream(settings_path().parent_path()) << "in the way";
        }
        inner(r);
    };
    testing::internal::CaptureStderr();  // the kept save says so
    show_library_settings(*menu);
    // Ends the capture; the text itself is not checked.
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(plan.empty()) << plan.front().title;
    // rfind with position 0 matches only at the start, so this compares the opening of the message
    // and leaves the folders listed after it unchecked.
    EXPECT_EQ(message_text("Folders kept - saving later").rfind("The settings file cannot be written just now. VELK "
                                                                "keeps the selected folders and saves them to:\n\n" +
                                                                    settings_path_text() + "\n\n",
                                                                0),
              0u)
        << message_text("Folders kept - saving later");
}

TEST_F(LibrarySettings, ImportWithoutASourceOnlySaysSo)
{
    // Both counters must stay 0: without a source, neither the copy nor the scan of the library
    // may start.
    int calls = 0, scans = 0;
    then("Import private media", 0);
    import_media_pack(
        *menu,
        [&](auto&, auto&, auto&) {
            ++calls;
            return media_import_result{};
        },
        [&] {
            ++scans;
            return std::vector<rom_choice>{};
        });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(scans, 0);
    EXPECT_EQ(titles(), std::vector<std::string>{"Import private media"});
    EXPECT_EQ(message_text("Import private media"),
              "Choose the mounted NAS media source first. For our pack, select the /Roms/v3_0.285/media folder.");
    // No progress screen may flash up before the message either.
    for (const auto& r : frames) EXPECT_NE(r.screen, "show_progress");

    // The folders screen's row reaches the same screen through the real importer.
    then("Settings", 0);
    then("Library and media folders", 5);
    then("Import private media", 0);
    then_keys("Library and media folders", escape());
    then_keys("Settings", escape());
    show_library_settings(*menu);
    EXPECT_TRUE(plan.empty()) << plan.front().title;
}

TEST_F(LibrarySettings, ImportHandsTheSortedMediaNamesAndReportsTheResult)
{
    // The ROM folder scan takes archives by their set names; a renamed set is listed when it is the
    // current game, so the library is handed in.
    std::vector<rom_choice> library;
    for (const auto& game : library_fixture::game_archives()) {
        // Only two of the fixture games are used. One file bears its set name and the other does
        // not, so the names handed over must cover both the file name and the set name; other
        // games give null and are skipped.
        const char* file = game.short_name == "gng" ? "gng.zip" : game.short_name == "phoenix" ? "Phoenix (set).zip" : nullptr;
        if (!file) continue;
        rom_fixture::write_zip(roms / file, game.members);
        const board_type board = game.short_name == "gng" ? board_type::capcom_gng : board_type::phoenix;
        library.push_back({(roms / file).string(), game.short_name, board, ""});
        if (board == board_type::capcom_gng) {  // a second copy of the same set adds no name
            rom_fixture::write_zip(roms / "spare" / file, game.members);
            library.push_back({(roms / "spare" / file).string(), game.short_name, board, ""});
        }
    }
    library.push_back({(roms / "plugin.so").string(), "Plugin", board_type::games, ""});  // plugins have no media names
    const auto source = home.root() / "pack";
    // The folder is never created, since the recording importer reads nothing from it.
    setenv("VELK_MEDIA_ROOT", source.c_str(), 1);
    std::vector<std::string> handed;
    std::filesystem::path handed_source, handed_local;
    const auto importer = [&](const std::filesystem::path& from, const std::filesystem::path& to,
                              const std::vector<std::string>& names) {
        handed_source = from;
        handed_local = to;
        handed = names;
        media_import_result result;
        result.ok = false;
        result.message = "Could not read the media source: gone";
        result.folders_created = 2;
        result.files_copied = 3;
        result.descriptions_written = 1;
        // One byte less than 5 x 1048576, so the report's 4 MB shows that the size is cut down to
        // whole megabytes and not rounded.
        result.bytes_copied = 5242879;
        return result;
    };
    then("Media import failed", 0);
    import_media_pack(*menu, importer, [&] { return library; });
    EXPECT_TRUE(plan.empty());
    // Five library entries give three names: gng is both file name and set name, its spare copy
    // repeats it, and the plugin adds none. The sort is by byte value, so the capital P comes
    // before g.
    EXPECT_EQ(handed, (std::vector<std::string>{"Phoenix (set)", "gng", "phoenix"}));
    EXPECT_EQ(handed_source, source);
    EXPECT_EQ(handed_local, default_media_folder());
    EXPECT_EQ(message_text("Media import failed"),
              "Could not read the media source: gone\n\nSource:\n" + source.string() + "\n\nLocal mirror:\n" +
                  default_media_folder().string() +
                  "\n\nNew folders created: 2\nFiles copied: 3\nDescriptions imported: 1\nData copied: 4 MB");
    // The splash is looked for among all recorded frames, because it takes no answer and so has no
    // place in the plan.
    bool splash = false;
    for (const auto& r : frames) splash |= r.screen == "show_progress" && r.prompt == "Copying artwork and game descriptions";
    EXPECT_TRUE(splash);
    const auto* report = screen("Media import failed");
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->rows, std::vector<std::string>{">  Back to Folders"});
    EXPECT_TRUE(load_settings().media_directory.empty());  // a source from the environment is not stored
}

// The importer's ok flag picks the title, even when no file was copied. No scan is passed here, so
// the default one is used.
TEST_F(LibrarySettings, SuccessfulImportIsTitledComplete)
{
    setenv("VELK_MEDIA_ROOT", (home.root() / "pack").c_str(), 1);
    then("Media import complete", 0);
    import_media_pack(*menu, [](auto&, auto&, auto&) {
        media_import_result result;
        result.ok = true;
        result.message = "Imported 0 media file(s) for 0 installed game(s), plus 0 game description(s).";
        return result;
    });
    EXPECT_TRUE(plan.empty());
    EXPECT_EQ(message_text("Media import complete").rfind("Imported 0 media file(s)", 0), 0u);
}

} // namespace
