/*
 * Exercises backup, factory reset, export and import of a game's save files, checking the returned
 * ok flag and message as well as what is left on disk. Copies are stored under role names such as
 * eeprom and backup1, whatever the live file is called. Reset and import make a backup of existing
 * files before they change them, and a failed backup stops them. Import validates its source
 * before that backup, so a refused import leaves neither a backup nor a changed file. The messages
 * carry the resulting folder after a newline, which is how the tests find it.
 */
#include "saves/save_operations.h"

#include "tests/saves/saves_fixture.h"
#include "tests/support/unreadable_folder.h"

#include <regex>

namespace saves_test {
namespace {

using save_operations = saves_fixture;

// A missing folder gives an empty list. The names are sorted because directory_iterator promises
// no order.
std::vector<std::string> folder_names(const fs::path& folder)
{
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// TZ is UTC in every test, so the local stamp is the UTC one.
std::string utc_stamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    // Gives 15 characters, such as 20240501-180730. The fields have fixed width and run from year
    // to second, so comparing two stamps as strings compares their times.
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
    return text;
}

fs::path folder_after_newline(const std::string& message)
{
    // Without a newline, find returns npos, and npos + 1 wraps to 0, so the whole message would
    // become the path.
    return fs::path(message.substr(message.find('\n') + 1));
}

TEST_F(save_operations, GamesWithoutLayoutAreRefused)
{
    // The four operations have run before the loop body starts; the body only inspects their
    // results.
    for (const auto& result : {backup_game_save("galaga"), factory_reset_saved_data("galaga"),
                               export_saved_data("galaga", root_.string()), import_saved_data("galaga", root_.string())}) {
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, "Unknown game save: galaga");
    }
    EXPECT_FALSE(fs::exists(nvram()));
}

TEST_F(save_operations, BackupCopiesExistingFilesUnderRoleNames)
{
    auto result = backup_game_save("daytona");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "No saved operator data exists yet.");
    EXPECT_FALSE(fs::exists(nvram() / "backups"));  // nothing to keep makes no folder, which would stay for good

    write_bytes(nvram() / "daytona" / "eeprom", pattern(128));
    // Stamps taken on both sides of the call bracket the one in the folder name, so the test holds
    // even if the second changes meanwhile.
    const std::string before = utc_stamp();
    result = backup_game_save("daytona");
    const std::string after = utc_stamp();
    ASSERT_TRUE(result.ok) << result.message;
    ASSERT_TRUE(result.message.starts_with("Backup created at:\n"));
    const fs::path folder = folder_after_newline(result.message);
    EXPECT_EQ(folder.parent_path(), nvram() / "backups" / "daytona");
    EXPECT_TRUE(std::regex_match(folder.filename().string(), std::regex(R"(\d{8}-\d{6}(-\d+)?)")));
    // Cuts off a possible suffix: 20240501-180730-2 becomes 20240501-180730.
    const std::string stamp = folder.filename().string().substr(0, 15);
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
    // The game has two files but only one was written; a missing file is left out of the backup
    // and does not make it fail.
    EXPECT_EQ(folder_names(folder), std::vector<std::string>{"eeprom"});
    EXPECT_EQ(read_bytes(folder / "eeprom"), pattern(128));
}

TEST_F(save_operations, BackupsInOneSecondNeverShareAFolder)
{
    write_bytes(nvram() / "vformula.nv", pattern(128, 1));
    // Retry if the clock ticks between the two backups.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const auto first = backup_game_save("vformula");
        write_bytes(nvram() / "vformula.nv", pattern(128, 2));
        const auto second = backup_game_save("vformula");
        ASSERT_TRUE(first.ok && second.ok);
        const fs::path a = folder_after_newline(first.message), b = folder_after_newline(second.message);
        // The first 15 characters are the stamp. Different stamps mean the two backups could not
        // have competed for one folder name, so the attempt proves nothing.
        if (b.filename().string().substr(0, 15) != a.filename().string().substr(0, 15)) continue;
        // The first backup of a second takes the plain stamp and the next one gets "-2".
        EXPECT_EQ(b.filename().string(), a.filename().string() + "-2");
        EXPECT_EQ(read_bytes(a / "eeprom"), pattern(128, 1));
        EXPECT_EQ(read_bytes(b / "eeprom"), pattern(128, 2));
        return;
    }
    FAIL() << "no two backups landed in the same second";
}

TEST_F(save_operations, FactoryResetRemovesFilesOnlyAfterABackup)
{
    write_bytes(nvram() / "vcop" / "eeprom", pattern(128, 1));
    write_bytes(nvram() / "vcop" / "backup1", pattern(16384, 2));
    const auto result = factory_reset_saved_data("vcop");
    ASSERT_TRUE(result.ok) << result.message;
    ASSERT_TRUE(result.message.starts_with("Factory reset complete. The previous data is recoverable at:\n"));
    const fs::path folder = folder_after_newline(result.message);
    EXPECT_EQ(read_bytes(folder / "eeprom"), pattern(128, 1));
    EXPECT_EQ(read_bytes(folder / "backup1"), pattern(16384, 2));
    EXPECT_FALSE(fs::exists(nvram() / "vcop" / "eeprom"));
    EXPECT_FALSE(fs::exists(nvram() / "vcop" / "backup1"));
    EXPECT_TRUE(fs::is_directory(nvram() / "vcop"));  // only files go

    // The first reset removed both files, so a second one has nothing to back up and is refused
    // with the same message that a plain backup gives.
    const auto again = factory_reset_saved_data("vcop");
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.message, "No saved operator data exists yet.");
}

TEST_F(save_operations, FailedBackupStopsResetAndImport)
{
    write_bytes(nvram() / "ridgerac" / "eeprom", pattern(8192, 1));
    write_bytes(nvram() / "backups", {0});  // a file where the backup folder must go
    const auto reset = factory_reset_saved_data("ridgerac");
    EXPECT_FALSE(reset.ok);
    EXPECT_TRUE(reset.message.starts_with("Could not create backup folder: ")) << reset.message;
    // Something must follow the prefix, namely the reason for the failure; its wording is left
    // open because it comes from the system.
    EXPECT_GT(reset.message.size(), std::string("Could not create backup folder: ").size());
    EXPECT_EQ(read_bytes(nvram() / "ridgerac" / "eeprom"), pattern(8192, 1));

    // The size is right, so the import passes validation and reaches the backup step, where it
    // fails with the same message as the reset.
    write_bytes(root_ / "new.bin", pattern(8192, 2));
    const auto import = import_saved_data("ridgerac", (root_ / "new.bin").string());
    EXPECT_FALSE(import.ok);
    EXPECT_EQ(import.message, reset.message);
    EXPECT_EQ(read_bytes(nvram() / "ridgerac" / "eeprom"), pattern(8192, 1));
}

TEST_F(save_operations, ExportThenImportRoundTripsVirtuaFormula)
{
    write_bytes(nvram() / "vformula.nv", pattern(128, 3));
    // Neither level exists yet, so the export has to create the whole chain.
    const fs::path chosen = root_ / "chosen" / "deeper";
    const auto exported = export_saved_data("vformula", chosen.string());
    ASSERT_TRUE(exported.ok) << exported.message;
    EXPECT_EQ(exported.message, "Exported to:\n" + (chosen / "VELK-vformula-save").string());
    EXPECT_EQ(read_bytes(chosen / "VELK-vformula-save" / "eeprom"), pattern(128, 3));

    // The live file now differs from the export. After the import, seed 3 must be live again and
    // seed 4, the data just replaced, must be in the backup.
    write_bytes(nvram() / "vformula.nv", pattern(128, 4));
    const auto imported = import_saved_data("vformula", (chosen / "VELK-vformula-save").string());
    ASSERT_TRUE(imported.ok) << imported.message;
    EXPECT_EQ(imported.message, "Imported and validated saved data for Virtua Formula.");
    EXPECT_EQ(read_bytes(nvram() / "vformula.nv"), pattern(128, 3));
    const auto backups = folder_names(nvram() / "backups" / "vformula");
    ASSERT_EQ(backups.size(), 1u);
    // No suffix is allowed here, since this is the only backup made for the game.
    EXPECT_TRUE(std::regex_match(backups[0], std::regex(R"(\d{8}-\d{6})")));
    EXPECT_EQ(read_bytes(nvram() / "backups" / "vformula" / backups[0] / "eeprom"), pattern(128, 4));

    // An export that fails leaves nothing behind: no folder when there is nothing to export.
    const auto nothing = export_saved_data("swa", chosen.string());
    EXPECT_FALSE(nothing.ok);
    EXPECT_EQ(nothing.message, "No saved operator data exists yet.");
    EXPECT_FALSE(fs::exists(chosen / "VELK-swa-save"));
    // Here the chosen folder does not exist either, and the refusal must come before it is
    // created.
    const auto nowhere = export_saved_data("swa", (root_ / "never made").string());
    EXPECT_EQ(nowhere.message, "No saved operator data exists yet.");
    EXPECT_FALSE(fs::exists(root_ / "never made"));
}

// A file that cannot be copied ends the export with nothing of it left: neither the files copied before it nor
// the folders it made.
TEST_F(save_operations, AnExportThatFailsHalfwayLeavesNothing)
{
    write_bytes(nvram() / "vcop" / "eeprom", pattern(128, 1));
    write_bytes(nvram() / "vcop" / "backup1", pattern(16384, 2));
    // The eeprom file comes before backup1 in the layout, so one file can already be copied when
    // this one refuses to open.
    fs::permissions(nvram() / "vcop" / "backup1", fs::perms::none);
    const fs::path chosen = root_ / "new" / "place";
    saved_data_result result;
    {
        // Permission bits do not stop a superuser from reading, so the export runs while this
        // object is alive. Its scope ends before the permissions are restored.
        const without_read_override as_a_user;
        result = export_saved_data("vcop", chosen.string());
    }
    fs::permissions(nvram() / "vcop" / "backup1", fs::perms::owner_all);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.message.starts_with("Could not export ")) << result.message;
    EXPECT_NE(result.message.find("Permission denied"), std::string::npos) << result.message;
    // Checks the upper of the two new folders: removing just "place" or the save folder inside it
    // would not be enough.
    EXPECT_FALSE(fs::exists(root_ / "new"));
}

TEST_F(save_operations, ExportIntoAFileFails)
{
    write_bytes(nvram() / "vformula.nv", pattern(128));
    // A folder cannot be created beneath a regular file, so the export fails before it copies
    // anything.
    write_bytes(root_ / "plain", {1});
    const auto result = export_saved_data("vformula", (root_ / "plain").string());
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.message.starts_with("Could not create export folder: ")) << result.message;
}

TEST_F(save_operations, ImportValidatesEveryFileBeforeTouchingAnything)
{
    write_bytes(nvram() / "ridgerac" / "eeprom", pattern(8192, 1));
    write_bytes(root_ / "small.bin", pattern(4096));
    auto result = import_saved_data("ridgerac", (root_ / "small.bin").string());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Wrong size for eeprom: expected 8192 bytes, got 4096.");
    EXPECT_EQ(read_bytes(nvram() / "ridgerac" / "eeprom"), pattern(8192, 1));
    // The size check comes before the backup, so a refused file does not leave a needless backup
    // folder.
    EXPECT_FALSE(fs::exists(nvram() / "backups"));

    struct refusal {
        const char* game;
        fs::path source;
        const char* message;
    };
    const fs::path model2_folder = root_ / "m2";
    write_bytes(model2_folder / "eeprom", pattern(128));
    fs::create_directories(root_ / "emptyfolder");
    // The refusals depend on the number of files. A two-chip game accepts only a folder and names
    // the role that is missing; a one-chip game takes a file, and a folder without its eeprom
    // counts as no file at all.
    for (const refusal& r : {
             refusal{"srallyc", model2_folder, "Import folder is missing backup1."},
             refusal{"srallyc", model2_folder / "eeprom",
                     "This game has multiple save chips. Select a folder containing files named eeprom and backup1."},
             refusal{"srallyc", root_ / "nowhere",
                     "This game has multiple save chips. Select a folder containing files named eeprom and backup1."},
             refusal{"ridgerac", root_ / "emptyfolder", "Selected save file does not exist."},
             refusal{"ridgerac", root_ / "nowhere.bin", "Selected save file does not exist."},
         }) {
        result = import_saved_data(r.game, r.source.string());
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, r.message) << r.game << " " << r.source;
    }
    // This also shows that the eeprom that was present in the incomplete folder was not installed
    // on its own.
    EXPECT_FALSE(fs::exists(nvram() / "srallyc"));
    EXPECT_FALSE(fs::exists(nvram() / "backups"));
}

TEST_F(save_operations, ImportOfASingleFileAcceptsAnyNameAndSkipsBackupWhenNothingExists)
{
    // With a single chip there is no doubt where the file goes, so its name is not checked, just
    // its size.
    write_bytes(root_ / "whatever.name", pattern(8192, 6));
    const auto result = import_saved_data("timecris", (root_ / "whatever.name").string());
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.message, "Imported and validated saved data for Time Crisis (World, TS2 Ver.B).");
    EXPECT_EQ(read_bytes(nvram() / "timecris" / "eeprom"), pattern(8192, 6));
    EXPECT_FALSE(fs::exists(nvram() / "backups"));

    // A Model 2 folder with both chips installs both.
    write_bytes(root_ / "m2" / "eeprom", pattern(128, 1));
    write_bytes(root_ / "m2" / "backup1", pattern(16384, 2));
    // A name that matches no role does not make the import fail.
    write_bytes(root_ / "m2" / "extra", pattern(5));
    ASSERT_TRUE(import_saved_data("vf2", (root_ / "m2").string()).ok);
    EXPECT_EQ(read_bytes(nvram() / "vf2" / "eeprom"), pattern(128, 1));
    EXPECT_EQ(read_bytes(nvram() / "vf2" / "backup1"), pattern(16384, 2));
}

TEST_F(save_operations, ImportReportsAFileThatCannotBeInstalled)
{
    // A non-empty folder where the live file goes: no existing file, so no backup; install fails.
    write_bytes(nvram() / "dirtdash" / "eeprom" / "inner", {1});
    // A valid size takes the import past validation, so the failure comes from the install step.
    // The message names the chip by its label.
    write_bytes(root_ / "good.bin", pattern(8192));
    const auto result = import_saved_data("dirtdash", (root_ / "good.bin").string());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Could not install 8 KiB board EEPROM.");
}

} // namespace
} // namespace saves_test
