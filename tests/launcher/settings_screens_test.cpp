// The ROM audit, the folder summary and the shared result box on a hidden window, over a temporary
// home whose settings.ini names a ROM folder of fixture archives and audit rows the test installs.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "catalog/audit.h"
#include "catalog/folders.h"
#include "launcher/settings_screens.h"
#include "media/media_lookup.h"
#include "platform/background_saver.h"
#include "tests/app/test_env.h"
#include "tests/catalog/library_fixture.h"
#include "tests/launcher/launcher_screen_fixture.h"
#include "tests/boards/rom_set_kit.h"
#include "tests/support/unreadable_folder.h"

namespace {

class SettingsScreens : public LauncherScreens {
protected:
    void SetUp() override
    {
        LauncherScreens::SetUp();
        saved_checks = audit_checks();
        roms = home.root() / "roms";
        std::filesystem::create_directories(roms);
        settings.rom_directory = roms.string();
        ASSERT_TRUE(save_settings(settings));
    }
    void TearDown() override
    {
        audit_checks() = saved_checks;
        LauncherScreens::TearDown();
    }

    void write_games(std::initializer_list<const char*> names)
    {
        for (const auto& game : library_fixture::game_archives())
            for (const char* wanted : names)
                if (game.short_name == wanted) rom_fixture::write_zip(roms / (game.short_name + ".zip"), game.members);
    }

    // Every board row loads completely, except for archives whose name holds `failing`.
    void install_checks(const std::string& failing)
    {
        for (auto& row : audit_checks().boards)
            row = [failing](const std::string& path, const std::string&) {
                if (!failing.empty() && path.find(failing) != std::string::npos)
                    return board_load_report{"Missing ROM: x.1", false};
                return board_load_report{"", true};
            };
    }

    // The one message the last screen showed: its title and text.
    std::pair<std::string, std::string> message() const
    {
        for (const auto& r : records)
            if (r.screen == "show_message") return {r.title, r.prompt};
        return {};
    }

    rom_fixture::temp_home home;
    rom_audit_checks saved_checks;
    std::filesystem::path roms;
    emulator_settings settings;
};

TEST_F(SettingsScreens, ResultBoxMarksFailureAndChoiceStartsOnFirstItem)
{
    script({key(SDL_SCANCODE_RETURN)});
    show_result_box(*menu, "Saved data", false, "gone");
    EXPECT_EQ(message(), std::make_pair(std::string("Saved data - Error"), std::string("gone")));
    script({key(SDL_SCANCODE_RETURN)});
    show_result_box(*menu, "Saved data", true, "kept");
    EXPECT_EQ(message().first, "Saved data");

    const std::vector<launcher_menu_item> items{{"One", "", 0, 0, false, ""}, {"Two", "", 0, 0, false, ""}};
    script({key(SDL_SCANCODE_RETURN)});
    EXPECT_EQ(choose_without_callbacks(*menu, "Pick", "sub", items, "Back"), 0);
    script({key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_RETURN)});
    EXPECT_EQ(choose_without_callbacks(*menu, "Pick", "sub", items, "Back"), 1);
    script({key(SDL_SCANCODE_ESCAPE)});
    EXPECT_EQ(choose_without_callbacks(*menu, "Pick", "sub", items, "Back"), -1);
    records.clear();
    EXPECT_EQ(choose_without_callbacks(*menu, "Pick", "sub", {}, "Back"), -1);
    EXPECT_TRUE(records.empty());
}

TEST_F(SettingsScreens, AuditListsEveryGameAndCountsThePassed)
{
    script({key(SDL_SCANCODE_RETURN)});
    run_rom_audit(*menu);
    EXPECT_EQ(message(), std::make_pair(std::string("ROM audit - Error"),
                                        std::string("No supported games were found to audit.")));

    write_games({"phoenix", "gng", "contcirc"});
    install_checks("gng");
    script({key(SDL_SCANCODE_RETURN)});
    run_rom_audit(*menu);
    const auto [title, text] = message();
    EXPECT_EQ(title, "ROM audit - Error");
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    ASSERT_EQ(lines.size(), 5u) << text;
    int ok = 0, fail = 0;
    for (int i = 0; i < 3; ++i) {
        if (lines[i].rfind("OK  ", 0) == 0) ++ok;
        if (lines[i] == "FAIL  gng - Missing ROM: x.1") ++fail;
    }
    EXPECT_EQ(ok, 2) << text;
    EXPECT_EQ(fail, 1) << text;
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "2 of 3 installed games passed.");

    install_checks("");
    script({key(SDL_SCANCODE_RETURN)});
    run_rom_audit(*menu);
    EXPECT_EQ(message().first, "ROM audit");
}

// Archives the library leaves out are named with the reason, whether or not any game is installed.
TEST_F(SettingsScreens, AuditNamesEveryArchiveTheLibraryCouldNotReadOrMatch)
{
    install_checks("");
    rom_fixture::write_file(roms / "galaga.zip", {'P', 'K', 3, 4, 0, 0});  // a download cut short
    rom_fixture::write_zip(roms / "more" / "mystery.zip", {{"notes.txt", {'h', 'i'}}});
    script({key(SDL_SCANCODE_RETURN)});
    run_rom_audit(*menu);
    EXPECT_EQ(message(), std::make_pair(std::string("ROM audit - Error"),
                                        std::string("No supported games were found to audit.\n\n"
                                                    "LEFT OUT  galaga.zip - cannot be read (damaged or "
                                                    "incomplete zip)\n"
                                                    "LEFT OUT  more/mystery.zip - matches no ROM set VELK supports")));

    write_games({"phoenix"});
    std::filesystem::copy_file(roms / "phoenix.zip", roms / "phoenix (1).zip");
    script({key(SDL_SCANCODE_RETURN)});
    run_rom_audit(*menu);
    const auto [title, text] = message();
    EXPECT_EQ(title, "ROM audit - Error");
    EXPECT_NE(text.find("\nLEFT OUT  galaga.zip - cannot be read"), std::string::npos) << text;
    EXPECT_NE(text.find("\nLEFT OUT  more/mystery.zip - matches no ROM set"), std::string::npos) << text;
    EXPECT_NE(text.find("\nLEFT OUT  phoenix (1).zip - holds the phoenix set; name it phoenix.zip to add it to the "
                        "library\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n1 of 1 installed games passed.\n3 archive(s) of the ROM folder left out of the library."),
              std::string::npos)
        << text;
}

// A board's firmware archive is its game's, not an archive left out, and archives that are only notes (one the
// library does not match) leave the verdict to the games: a complete Daytona USA passes, as a zip with
// model1io.zip beside it or as a folder holding it.
TEST_F(SettingsScreens, AuditTitleFollowsTheGamesWithTheirFirmwareBesideThem)
{
    install_checks("");
    const std::vector<library_fixture::game_archive> games = library_fixture::game_archives();
    const auto daytona =
        std::find_if(games.begin(), games.end(), [](const auto& game) { return game.short_name == "daytona"; });
    ASSERT_NE(daytona, games.end());
    const std::vector<rom_fixture::member> firmware{{"epr-14869c.25", {1, 2}}};
    const std::string passed = "OK  daytona\n\n1 of 1 installed games passed.";
    for (const bool zip : {true, false}) {
        SCOPED_TRACE(zip ? "zip" : "folder");
        std::filesystem::remove_all(roms);
        if (zip) {
            rom_fixture::write_zip(roms / "daytona.zip", daytona->members);
            rom_fixture::write_zip(roms / "model1io.zip", firmware);
        } else {
            for (const rom_fixture::member& file : daytona->members)
                rom_fixture::write_file(roms / "daytona" / file.name, file.data);
            rom_fixture::write_zip(roms / "daytona" / "model1io.zip", firmware);
        }
        script({key(SDL_SCANCODE_RETURN)});
        run_rom_audit(*menu);
        EXPECT_EQ(message(), std::make_pair(std::string("ROM audit"), passed));
    }

    rom_fixture::write_zip(roms / "more" / "mystery.zip", {{"notes.txt", {'h', 'i'}}});
    script({key(SDL_SCANCODE_RETURN)});
    run_rom_audit(*menu);
    EXPECT_EQ(message(), std::make_pair(std::string("ROM audit"),
                                        std::string("OK  daytona\nLEFT OUT  more/mystery.zip - matches no ROM set VELK "
                                                    "supports\n\n1 of 1 installed games passed.\n1 archive(s) of "
                                                    "the ROM folder left out of the library.")));
}

// A firmware archive in a set folder that this user cannot read is left out as such, and why: not as a damaged zip.
TEST_F(SettingsScreens, AuditNamesAnArchiveThisUserCannotReadAsSuch)
{
    install_checks("");
    const std::vector<library_fixture::game_archive> games = library_fixture::game_archives();
    const auto daytona =
        std::find_if(games.begin(), games.end(), [](const auto& game) { return game.short_name == "daytona"; });
    ASSERT_NE(daytona, games.end());
    for (const rom_fixture::member& file : daytona->members)
        rom_fixture::write_file(roms / "daytona" / file.name, file.data);
    rom_fixture::write_zip(roms / "daytona" / "model1io.zip", {{"epr-14869c.25", {1, 2}}});
    const unreadable_file locked(roms / "daytona" / "model1io.zip");
    ASSERT_TRUE(locked.unreadable()) << "this process reads a file of mode 000 even without its override";
    script({key(SDL_SCANCODE_RETURN)});
    run_rom_audit(*menu);
    EXPECT_EQ(message(), std::make_pair(std::string("ROM audit - Error"),
                                        std::string("OK  daytona\nLEFT OUT  daytona/model1io.zip - cannot be read "
                                                    "(Permission denied)\n\n1 of 1 installed games passed.\n1 "
                                                    "archive(s) of the ROM folder left out of the library.")));
}

// A set whose key file does not read is no set the library can tell: the audit leaves it out naming the file and why
// (a folder this user cannot read, a zip whose member fails its CRC), and finds it once it is mended.
TEST_F(SettingsScreens, AuditNamesASetWhoseKeyFileCannotBeReadAndFindsItMended)
{
    install_checks("");
    const std::vector<library_fixture::game_archive> games = library_fixture::game_archives();
    const auto galaga =
        std::find_if(games.begin(), games.end(), [](const auto& game) { return game.short_name == "galaga"; });
    ASSERT_NE(galaga, games.end());
    for (const rom_fixture::member& file : galaga->members)
        rom_fixture::write_file(roms / "galaga" / file.name, file.data);
    const auto audit = [&] {
        records.clear();
        script({key(SDL_SCANCODE_RETURN)});
        run_rom_audit(*menu);
        return message();
    };
    {
        const unreadable_file locked(roms / "galaga" / "gg1_1b.3p");
        ASSERT_TRUE(locked.unreadable()) << "this process reads a file of mode 000 even without its override";
        EXPECT_EQ(audit(), std::make_pair(std::string("ROM audit - Error"),
                                          std::string("No supported games were found to audit.\n\nLEFT OUT  galaga - "
                                                      "gg1_1b.3p cannot be read (Permission denied)")));
    }
    EXPECT_EQ(audit(), std::make_pair(std::string("ROM audit"),
                                      std::string("OK  galaga\n\n1 of 1 installed games passed.")));

    std::filesystem::remove_all(roms / "galaga");
    rom_fixture::write_zip(roms / "galaga.zip", galaga->members, true);
    board_kit::damage_member_data(roms / "galaga.zip", "gg1_1b.3p", 9);
    EXPECT_EQ(audit(), std::make_pair(std::string("ROM audit - Error"),
                                      std::string("No supported games were found to audit.\n\nLEFT OUT  galaga.zip - "
                                                  "gg1_1b.3p cannot be read (damaged: CRC error in the zip)")));
}

TEST_F(SettingsScreens, FolderSummaryShowsTheSavedFolders)
{
    write_games({"phoenix"});
    std::filesystem::create_directories(chd_directory());  // a folder that is there: no line says why it is empty
    setenv("VELK_MEDIA_ROOT", roms.c_str(), 1);  // the summary shows the raw setting all the same
    script({key(SDL_SCANCODE_RETURN)});
    show_folder_settings(*menu, settings);
    unsetenv("VELK_MEDIA_ROOT");
    EXPECT_TRUE(settings.library_setup_complete);
    EXPECT_TRUE(load_settings().library_setup_complete);
    const auto [title, text] = message();
    EXPECT_EQ(title, "Folders saved");
    EXPECT_EQ(text, "ROM folder:\n" + roms.string() + "\n\nCHD folder:\n" + chd_directory() +
                        "\n\nNAS media source:\nNot configured\n\nLocal curated media:\n" +
                        default_media_folder().string() + "\n\nInstalled supported games found: 1");

    settings.media_directory = "/nas/media";
    script({key(SDL_SCANCODE_RETURN)});
    show_folder_settings(*menu, settings);
    EXPECT_NE(message().second.find("\n\nNAS media source:\n/nas/media\n\n"), std::string::npos);
}

// A folder holding a line break cannot be saved at all: the error names the settings file.
TEST_F(SettingsScreens, FailedSaveNamesTheSettingsFile)
{
    settings.rom_directory = "/else\nwhere";
    script({key(SDL_SCANCODE_RETURN)});
    show_folder_settings(*menu, settings);
    EXPECT_EQ(message(), std::make_pair(std::string("Folder settings - Error"),
                                        "VELK could not save the selected folders to:\n\n" + settings_path_text()));
    EXPECT_TRUE(settings.library_setup_complete);
    EXPECT_EQ(settings.rom_directory, "/else\nwhere");
    EXPECT_EQ(load_settings().rom_directory, roms.string());
}

// A save the settings folder cannot take now is kept, in use and saved later: the screen says so, names the
// file and shows the folders as the library now sees them; the change lands once the folder can be written.
TEST_F(SettingsScreens, SaveThatMustWaitSaysTheFoldersAreKept)
{
    testing::internal::CaptureStderr();  // the kept save says so
    const auto folder = settings_path().parent_path();
    const std::filesystem::path elsewhere = home.root() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::remove_all(folder);
    std::ofstream(folder) << "in the way";
    settings.rom_directory = elsewhere.string();
    script({key(SDL_SCANCODE_RETURN)});
    show_folder_settings(*menu, settings);
    const auto [title, text] = message();
    EXPECT_EQ(title, "Folders kept - saving later");
    EXPECT_EQ(text.rfind("The settings file cannot be written just now. VELK keeps the selected folders and saves "
                         "them to:\n\n" + settings_path_text() + "\n\nonce its folder can be written.\n\n"
                         "ROM folder:\n" + elsewhere.string() + "\n\n",
                         0),
              0u)
        << text;
    EXPECT_EQ(load_settings().rom_directory, elsewhere.string());
    std::filesystem::remove(folder);
    platform::finish_background_saves();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(test_env::read_file(settings_path()).find("\nrom_directory=" + elsewhere.string() + "\n"),
              std::string::npos);
}

} // namespace
