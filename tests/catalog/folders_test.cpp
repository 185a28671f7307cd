/*
 * Covers where ROM and disc image folders are looked for and the text that tells a user which sets
 * are needed. Folder lookups read the saved settings and fall back to a place under the data root,
 * which itself falls back to the working folder. The report is built from the catalogue, so
 * installing a plugin changes its first section.
 */
#include "catalog/folders.h"

#include "config/settings.h"
#include "romset/catalogue.h"
#include "tests/catalog/rom_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace fs = std::filesystem;

namespace {

class Folders : public ::testing::Test {
protected:
    rom_fixture::temp_home home;
    void TearDown() override { set_plugin_games({}); }
};

TEST_F(Folders, DefaultsLieInTheDataFolder)
{
    EXPECT_EQ(rom_directory(), (home.data() / "VELK" / "roms").string());
    EXPECT_EQ(chd_directory(), (home.data() / "VELK" / "chd").string());
}

TEST_F(Folders, SettingsAreMadeAbsoluteAndNormalised)
{
    emulator_settings settings;
    // A relative setting is resolved against the working folder, and the step into a and back out
    // disappears from the result.
    settings.rom_directory = "a/../roms";
    settings.chd_directory = "/disc//images/./chd";
    ASSERT_TRUE(save_settings(settings));
    EXPECT_EQ(rom_directory(), (fs::current_path() / "roms").string());
    EXPECT_EQ(chd_directory(), "/disc/images/chd");
}

TEST_F(Folders, WithoutADataFolderTheWorkingFolderServes)
{
    // All three variables have to go, since one left set could still supply a data folder.
    unsetenv("XDG_DATA_HOME");
    unsetenv("LOCALAPPDATA");
    unsetenv("HOME");
    EXPECT_EQ(data_root(), fs::current_path());
}

TEST_F(Folders, RequiredSetsReport)
{
    const std::string report = describe_required_sets();
    EXPECT_TRUE(report.starts_with("Use current MAME ZIP/CHD files. VELK keeps them unchanged; merged, split and "
                                   "non-merged layouts are accepted.\n\nNative Games:\n  None installed.\n\n"
                                   "Namco System 22:\n"));
    // A set that has a split parent gets an extra indented line naming the parent archive.
    EXPECT_NE(report.find("\n  vformula - Virtua Formula\n    Split parent: vr.zip\n"), std::string::npos);
    EXPECT_NE(report.find("\n  kinst - Killer Instinct (v1.5d) [not working]\n    Additional: kinst.chd\n"),
              std::string::npos);
    // This build has no System 246/256 core: its sets are listed, as not working.
    EXPECT_NE(report.find("\nNamco System 246/256:\n  rrvac - Ridge Racer V: Arcade Battle (RRV3 Ver.A) [not working]\n"
                          "    Additional: rrv1-a.chd\n  motogp - MotoGP [not working]\n    Additional: motogp_hdd.chd\n"),
              std::string::npos)
        << report;
    // A working set without companions is one plain line, with no status mark after the title.
    EXPECT_NE(report.find("\n  ridgerac - Ridge Racer (World, RR2 Ver.B)\n"), std::string::npos);
    EXPECT_NE(report.find("  bayroute1 - Bay Route (System 16B, set 1 US)\n    Split parent: bayroute.zip\n"
                          "    Additional: bayroute1.zip for the unprotected set-1 chips\n"),
              std::string::npos);
    EXPECT_TRUE(report.ends_with("\n\nIn a non-merged collection each game ZIP is self-contained, so split parent "
                                 "companions are not needed."));

    plugin_game pong;
    pong.short_name = "pong";
    pong.title = "Pong";
    set_plugin_games({pong});
    EXPECT_NE(describe_required_sets().find(
                  "Native Games:\n  pong - Pong\n    Additional: Installed game plugin; no ROM set required\n\n"),
              std::string::npos);
    // The placeholder gives way to the plugin row, and no other board section may print it.
    EXPECT_EQ(describe_required_sets().find("None installed"), std::string::npos);
}

}  // namespace
