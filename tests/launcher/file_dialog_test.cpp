// The open dialog through SDL's zenity driver, with a fake zenity first on PATH that logs its
// arguments and prints what the test asks for; without zenity, the typed-path fallback.
#include <gtest/gtest.h>

#include <fstream>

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

TEST_F(FileDialog, WithoutZenityThePathIsTyped)
{
    const auto folder = home.root() / "roms";
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(home.root());

    EXPECT_TRUE(pick_files_dialog(true, false, "Choose a folder").empty());  // nobody to ask
    script({typed("./roms/../roms/"), key(SDL_SCANCODE_RETURN)});
    EXPECT_EQ(pick_files_dialog(true, false, "Choose a folder", menu.get()),
              std::vector<std::string>{(folder / "").string()});
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().screen, "input_text");
    EXPECT_EQ(records.back().title, "Choose a folder");

    script({typed("missing"), key(SDL_SCANCODE_RETURN)});
    EXPECT_TRUE(pick_files_dialog(true, false, "Choose a folder", menu.get()).empty());
    std::ofstream(folder / "a.zip") << "x";
    script({typed("roms/a.zip"), key(SDL_SCANCODE_RETURN)});
    EXPECT_TRUE(pick_files_dialog(true, false, "Choose a folder", menu.get()).empty());  // not a folder
    script({typed("roms/a.zip"), key(SDL_SCANCODE_RETURN)});
    EXPECT_EQ(pick_files_dialog(false, false, "Choose an EEPROM file", menu.get()),
              std::vector<std::string>{(folder / "a.zip").string()});
}

} // namespace
