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

} // namespace
