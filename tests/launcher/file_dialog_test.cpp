// The open dialog through SDL's zenity driver, with a fake zenity first on PATH that logs its
// arguments and prints what the test asks for; without zenity, the typed-path fallback.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "launcher/file_dialog.h"
#include "tests/catalog/rom_fixture.h"
#include "tests/launcher/fake_zenity.h"
#include "tests/launcher/launcher_screen_fixture.h"
#include "tests/support/unreadable_folder.h"

#include <signal.h>

#include <algorithm>
#include <numeric>
#include <random>

namespace {

class FileDialog : public LauncherScreens {
protected:
    void SetUp() override
    {
        LauncherScreens::SetUp();
        saved_cwd = std::filesystem::current_path();
    }
    void TearDown() override
    {
        std::filesystem::current_path(saved_cwd);
        LauncherScreens::TearDown();
    }
    void answer(const std::string& body) { zenity.answer(body); }
    std::string logged() const { return zenity.logged(); }

    rom_fixture::temp_home home;
    fake_zenity zenity{home.root()};
    std::filesystem::path saved_cwd;
};

TEST_F(FileDialog, ZenityAnswersComeBackAsUtf8OrEmpty)
{
    const std::string folder = (home.root() / "R\xc3\xb6ms \xe6\x97\xa5").string();
    answer("printf '%s\\n' '" + folder + "'");
    EXPECT_EQ(pick_files_dialog(true, false, "Choose a folder"), std::vector<std::string>{folder});
    EXPECT_NE(logged().find("Choose a folder"), std::string::npos) << logged();

    answer("printf '/tmp/bad\\377name\\n'");
    EXPECT_TRUE(pick_files_dialog(false, false, "One").empty());
    answer("exit 1");
    EXPECT_TRUE(pick_files_dialog(false, false, "One").empty());
}

TEST_F(FileDialog, OnlySeveralFilesGetTheZipFilterFirst)
{
    answer("exit 1");
    pick_files_dialog(false, true, "Several");
    std::string text = logged();
    const auto zip = text.find("MAME ROM archives (*.zip)");
    const auto all = text.find("All files");
    ASSERT_NE(zip, std::string::npos) << text;
    ASSERT_NE(all, std::string::npos) << text;
    EXPECT_LT(zip, all);
    EXPECT_NE(text.find("--multiple"), std::string::npos) << text;

    zenity.forget();
    pick_files_dialog(false, false, "One");
    text = logged();
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find("MAME ROM archives"), std::string::npos) << text;
    EXPECT_EQ(text.find("--multiple"), std::string::npos) << text;
}

// Keys that reach the launcher's window while the dialog is open (typed before it came up, or at one that never
// had the keyboard) are dropped: acted on after it closes they would move the screens unseen. Keys queued before
// it opened stay.
TEST_F(FileDialog, KeysPressedWhileTheDialogIsOpenAreDropped)
{
    const std::string folder = home.root().string();
    const auto go = home.root() / "typed";
    // Open until the test has typed at the launcher's window, for 30 s at most (the PATH holds only the fake).
    answer("i=0; while [ ! -e '" + go.string() + "' ] && [ $i -lt 600 ]; do /bin/sleep 0.05; i=$((i+1)); done\n"
           "printf '%s\\n' '" + folder + "'");
    script({key(SDL_SCANCODE_DOWN)});
    std::thread typist([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (logged().find("--file-selection") == std::string::npos && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        SDL_Event press{};
        press.type = SDL_EVENT_KEY_DOWN;
        press.key.windowID = window_id;
        press.key.scancode = SDL_SCANCODE_RETURN;
        press.key.key = SDLK_RETURN;
        press.key.down = true;
        SDL_PushEvent(&press);
        SDL_Event text{};
        text.type = SDL_EVENT_TEXT_INPUT;
        text.text.windowID = window_id;
        text.text.text = "x";
        SDL_PushEvent(&text);
        std::ofstream{go};
    });
    EXPECT_EQ(pick_files_dialog(true, false, "Choose a folder"), std::vector<std::string>{folder});
    typist.join();
    SDL_Event left[8];
    const int count = SDL_PeepEvents(left, 8, SDL_PEEKEVENT, SDL_EVENT_KEY_DOWN, SDL_EVENT_TEXT_INPUT);
    ASSERT_EQ(count, 1) << "a key typed while the dialog was open is still queued\n" << logged();
    EXPECT_EQ(left[0].key.scancode, SDL_SCANCODE_DOWN);
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
}

// Without zenity the launcher's own browser: a folder's rows, its parent, and a row to type a path.
TEST_F(FileDialog, WithoutZenityTheLaunchersBrowserChoosesOrTakesATypedPath)
{
    const auto folder = home.root() / "roms";
    std::filesystem::create_directories(folder / "inner");
    std::filesystem::current_path(home.root());

    EXPECT_TRUE(pick_files_dialog(true, false, "Choose a folder").empty());  // nobody to ask
    // Typed: "Choose this folder", then "Type a path...".
    script({key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_RETURN), typed("./roms/../roms/"), key(SDL_SCANCODE_RETURN)});
    EXPECT_EQ(pick_files_dialog(true, false, "Choose a folder", menu.get()),
              std::vector<std::string>{(folder / "").string()});
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().screen, "choose_line");
    EXPECT_EQ(records.front().title, "Choose a folder");
    EXPECT_EQ(records.back().screen, "input_text");
    EXPECT_EQ(records.back().title, "Choose a folder");

    // A path that names no folder says so on the browser, which Escape leaves.
    script({key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_RETURN), typed("missing"), key(SDL_SCANCODE_RETURN),
            key(SDL_SCANCODE_ESCAPE)});
    EXPECT_TRUE(pick_files_dialog(true, false, "Choose a folder", menu.get()).empty());
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().prompt.rfind("No folder at missing.", 0), 0u) << records.back().prompt;

    // By the arrows: from the home folder up to its parent and that one taken; then into a folder's folder.
    const test_env::scoped_env saved_home{"HOME"};
    setenv("HOME", (folder / "inner").c_str(), 1);
    script({key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_RETURN), key(SDL_SCANCODE_RETURN)});
    EXPECT_EQ(pick_files_dialog(true, false, "Choose a folder", menu.get()), std::vector<std::string>{folder.string()});
    setenv("HOME", folder.c_str(), 1);
    script({key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_RETURN),
            key(SDL_SCANCODE_RETURN)});
    EXPECT_EQ(pick_files_dialog(true, false, "Choose a folder", menu.get()),
              std::vector<std::string>{(folder / "inner").string()});
    ASSERT_FALSE(records.empty());
    ASSERT_GE(records.front().rows.size(), 4u);
    EXPECT_EQ(records.front().rows[3], "inner/");

    std::ofstream(folder / "a.zip") << "x";
    // Files: the folder's files are rows too, and a typed file is taken.
    script({key(SDL_SCANCODE_RETURN), typed("roms/a.zip"), key(SDL_SCANCODE_RETURN)});
    EXPECT_EQ(pick_files_dialog(false, false, "Choose an EEPROM file", menu.get()),
              std::vector<std::string>{(folder / "a.zip").string()});
}

// The host's game (the launcher's interrupt watch), a quit or SIGTERM while the desktop's dialog is open closes it
// at once, as every screen of the launcher ends on them; the screens after it end too.
TEST_F(FileDialog, TheDialogClosesWhenTheLauncherMustLeave)
{
    const auto pid_file = home.root() / "zenity.pid";
    // It would answer after 20 s; closed, it answers nothing.
    answer("echo $$ > '" + pid_file.string() + "'\n/bin/sleep 20\nprintf '%s\\n' '" + home.root().string() + "'");
    // Once it is up and has said who it is: a watch on its argument log alone could close it before that.
    menu->watch_for_interrupt([&] { return !test_env::read_file(pid_file).empty(); });
    const auto asked = std::chrono::steady_clock::now();
    const std::vector<std::string> chosen = pick_files_dialog(true, false, "Choose a folder", menu.get());
    const auto took = std::chrono::steady_clock::now() - asked;
    menu->watch_for_interrupt({});
    EXPECT_TRUE(chosen.empty()) << "the dialog stayed open until it answered";
    EXPECT_LT(took, std::chrono::seconds(15));
    const std::string pid_text = test_env::read_file(pid_file);
    ASSERT_FALSE(pid_text.empty()) << logged();
    EXPECT_NE(kill(std::stoi(pid_text), 0), 0) << "the dialog's process is still there";
}

// A folder of 2,000 names lists its first 1,000 in name order, and says the rest are reached by typing.
TEST_F(FileDialog, TheBrowserListsTheFirstThousandNamesOfABigFolder)
{
    const auto folder = home.root() / "big";
    std::vector<int> order(2000);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(135));
    for (const int n : order) {
        char name[16];
        std::snprintf(name, sizeof name, "n%04d", n);
        std::filesystem::create_directories(folder / name);
    }
    const test_env::scoped_env saved_home{"HOME"};
    setenv("HOME", folder.c_str(), 1);
    script({key(SDL_SCANCODE_ESCAPE)});
    EXPECT_TRUE(pick_files_dialog(true, false, "Choose a folder", menu.get()).empty());
    ASSERT_FALSE(records.empty());
    const auto& shown = records.back();
    EXPECT_NE(shown.prompt.find("Only the first 1000 names are listed"), std::string::npos) << shown.prompt;
    std::vector<std::string> names;
    for (const std::string& row : shown.rows)
        if (row.size() == 6 && row[0] == 'n' && row.back() == '/') names.push_back(row.substr(0, 5));
    ASSERT_EQ(names.size(), 1000u);
    for (int n = 0; n < 1000; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "n%04d", n);
        if (names[static_cast<std::size_t>(n)] != name) {
            ADD_FAILURE() << "row " << n << " is " << names[static_cast<std::size_t>(n)] << ", not " << name;
            break;
        }
    }
}

// A folder that cannot be read says so in the browser, rather than looking empty.
TEST_F(FileDialog, TheBrowserSaysAFolderCannotBeRead)
{
    const auto folder = home.root() / "locked";
    const unreadable_folder locked(folder);
    ASSERT_TRUE(locked.unreadable()) << "this process lists a folder of mode 000 even without its override";
    const test_env::scoped_env saved_home{"HOME"};
    setenv("HOME", folder.c_str(), 1);
    script({key(SDL_SCANCODE_ESCAPE)});
    EXPECT_TRUE(pick_files_dialog(true, false, "Choose a folder", menu.get()).empty());
    ASSERT_FALSE(records.empty());
    EXPECT_NE(records.back().prompt.find("This folder cannot be read (Permission denied)."), std::string::npos)
        << records.back().prompt;
}

} // namespace

namespace {

// The locale of a kiosk session (none at all) or a desktop's.
void take_locale(bool utf8)
{
    for (const char* name : {"LANG", "LC_ALL", "LC_CTYPE"}) unsetenv(name);
    if (utf8) setenv("LANG", "C.UTF-8", 1);
}

}  // namespace

// A name the dialog cannot hand over as UTF-8 (zenity answers "(null)" for a folder of Latin-1 bytes; another dialog
// may give the bytes themselves) is no missing folder: the player is told it cannot be used, and nothing is chosen,
// with a UTF-8 locale and with none.
TEST_F(FileDialog, ANameTheDialogCannotHandOverIsToldToBeUnusable)
{
    const test_env::scoped_env locale{"LANG", "LC_ALL", "LC_CTYPE"};
    for (const bool utf8 : {true, false}) {
        take_locale(utf8);
        for (const char* said : {"printf '(null)\\n'", "printf '/tmp/Caf\\351\\n'"}) {
            SCOPED_TRACE(std::string(said) + (utf8 ? " with a UTF-8 locale" : " with no locale"));
            answer(said);
            script({key(SDL_SCANCODE_RETURN)});
            EXPECT_TRUE(pick_files_dialog(true, false, "Choose your MAME ROM folder", menu.get()).empty());
            ASSERT_FALSE(records.empty());
            EXPECT_EQ(records.back().screen, "show_message");
            EXPECT_EQ(records.back().title, "This name cannot be used");
            EXPECT_EQ(records.back().prompt,
                      "The folder chosen has a name that is not UTF-8 text (perhaps in an older character set such as "
                      "Latin-1), which VELK cannot use. Rename it, then choose it again.");
        }
    }
}

// The launcher's own browser says which names of a folder it cannot use (not UTF-8), rather than hiding them unsaid;
// the others are listed as ever.
TEST_F(FileDialog, TheBrowserSaysWhichNamesItCannotUse)
{
    const auto folder = home.root() / "latin";
    std::filesystem::create_directories(folder / "fine");
    std::filesystem::create_directories(folder / "Caf\xe9");
    const test_env::scoped_env saved{"HOME", "LANG", "LC_ALL", "LC_CTYPE"};
    setenv("HOME", folder.c_str(), 1);
    for (const bool utf8 : {true, false}) {
        SCOPED_TRACE(utf8 ? "a UTF-8 locale" : "no locale");
        take_locale(utf8);
        script({key(SDL_SCANCODE_ESCAPE)});
        EXPECT_TRUE(pick_files_dialog(true, false, "Choose a folder", menu.get()).empty());
        ASSERT_FALSE(records.empty());
        EXPECT_NE(records.back().prompt.find("\nNot listed: \"Caf?\" has a name that is not UTF-8 text, which VELK "
                                             "cannot use. Rename it to choose it."),
                  std::string::npos)
            << records.back().prompt;
        EXPECT_NE(std::find(records.back().rows.begin(), records.back().rows.end(), "fine/"), records.back().rows.end());
    }
    for (const char* name : {"N\xe4he", "\xdc" "ber", "Gr\xf6\xdf" "e", "M\xfc" "he"})
        std::filesystem::create_directories(folder / name);
    script({key(SDL_SCANCODE_ESCAPE)});
    EXPECT_TRUE(pick_files_dialog(true, false, "Choose a folder", menu.get()).empty());
    ASSERT_FALSE(records.empty());
    EXPECT_NE(records.back().prompt.find(" and 2 more have names that are not UTF-8 text, which VELK cannot use. "
                                         "Rename them to choose them."),
              std::string::npos)
        << records.back().prompt;
}
