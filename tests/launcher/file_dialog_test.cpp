// The open dialog through SDL's zenity driver, with a fake zenity first on PATH that logs its
// arguments and prints what the test asks for; without zenity, the typed-path fallback.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "launcher/file_dialog.h"
#include "tests/catalog/rom_fixture.h"
#include "tests/launcher/launcher_screen_fixture.h"

namespace {

class FileDialog : public LauncherScreens {
protected:
    void SetUp() override
    {
        LauncherScreens::SetUp();
        saved_cwd = std::filesystem::current_path();
        saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        bin = home.root() / "bin";
        std::filesystem::create_directories(bin);
        log = home.root() / "zenity.log";
        setenv("SDL_FILE_DIALOG_DRIVER", "zenity", 1);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        setenv("PATH", bin.c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", saved_path.c_str(), 1);
        std::filesystem::current_path(saved_cwd);
        unsetenv("SDL_FILE_DIALOG_DRIVER");
        LauncherScreens::TearDown();
    }

    // body runs after the arguments are logged, one per line.
    void fake_zenity(const std::string& body)
    {
        const auto script = bin / "zenity";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log.string()
                              << "'; done\necho --- >> '" << log.string() << "'\n" << body << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    std::string logged() const
    {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    rom_fixture::temp_home home;
    std::string saved_path;
    std::filesystem::path saved_cwd;
    std::filesystem::path bin, log;
};

TEST_F(FileDialog, ZenityAnswersComeBackAsUtf8OrEmpty)
{
    const std::string folder = (home.root() / "R\xc3\xb6ms \xe6\x97\xa5").string();
    fake_zenity("printf '%s\\n' '" + folder + "'");
    EXPECT_EQ(pick_files_dialog(true, false, "Choose a folder"), std::vector<std::string>{folder});
    EXPECT_NE(logged().find("Choose a folder"), std::string::npos) << logged();

    fake_zenity("printf '/tmp/bad\\377name\\n'");
    EXPECT_TRUE(pick_files_dialog(false, false, "One").empty());
    fake_zenity("exit 1");
    EXPECT_TRUE(pick_files_dialog(false, false, "One").empty());
}

TEST_F(FileDialog, OnlySeveralFilesGetTheZipFilterFirst)
{
    fake_zenity("exit 1");
    pick_files_dialog(false, true, "Several");
    std::string text = logged();
    const auto zip = text.find("MAME ROM archives (*.zip)");
    const auto all = text.find("All files");
    ASSERT_NE(zip, std::string::npos) << text;
    ASSERT_NE(all, std::string::npos) << text;
    EXPECT_LT(zip, all);
    EXPECT_NE(text.find("--multiple"), std::string::npos) << text;

    std::filesystem::remove(log);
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
