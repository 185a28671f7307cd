/*
 * Covers where each game's save files live, how they are probed, and how they are read and
 * written. The layout tests check names, paths and sizes; the rest check file information, atomic
 * replacement and the loading and saving of System 22 EEPROM images. Loading accepts just the
 * exact size: a wrong file is moved aside under a free .bad name, and may_save tells the caller
 * whether a later save may use the original path. The fixture supplies the folders, so tests can
 * switch to a working-folder setup or another cabinet node without touching real saves.
 */
#include "platform/atomic_file.h"
#include "saves/saved_data.h"
#include "saves/system22_eeprom.h"

#include "tests/saves/saves_fixture.h"

#include <sys/time.h>

namespace saves_test {
namespace {

using saved_data = saves_fixture;

TEST_F(saved_data, LayoutsFollowTheCatalogueForTheFourSavingBoards)
{
    const auto layouts = collect_saved_data_layouts();
    std::vector<std::string> games;
    size_t files = 0;
    for (const auto& layout : layouts) {
        games.push_back(layout.game);
        files += layout.files.size();
        // Role names become file names in backups and exports, so two equal names in one layout
        // would overwrite each other.
        for (size_t i = 0; i < layout.files.size(); ++i)
            for (size_t j = i + 1; j < layout.files.size(); ++j) EXPECT_NE(layout.files[i].name, layout.files[j].name);
    }
    const std::vector<std::string> expected{"ridgerac", "ridgera2", "raverace", "acedrive", "victlap", "cybrcomm",
                                            "timecris", "dirtdash", "aquajet",  "rrvac",    "motogp",  "vformula",
                                            "vf",       "swa",      "wingwar",  "srallyc",  "vcop2",   "vcop",
                                            "daytona",  "vf2",      "manxttc",  "motoraid"};
    EXPECT_EQ(games, expected);
    // 22 games with one file each, plus a second file for the seven Model 2 games in the loop
    // below: 22 + 7 = 29.
    EXPECT_EQ(files, 29u);

    const auto vformula = find_saved_data_layout(layouts, "vformula");
    ASSERT_TRUE(vformula);
    ASSERT_EQ(vformula->files.size(), 1u);
    EXPECT_EQ(vformula->title, "Virtua Formula");
    EXPECT_EQ(vformula->files[0].name, "eeprom");
    // The role is called eeprom, but the live file is vformula.nv directly under nvram, without a
    // folder of its own.
    EXPECT_EQ(vformula->files[0].path, (nvram() / "vformula.nv").string());
    EXPECT_EQ(vformula->files[0].expected_size, 128u);
    EXPECT_EQ(vformula->files[0].label, "128-byte operator EEPROM");

    const auto rrvac = find_saved_data_layout(layouts, "rrvac");
    ASSERT_TRUE(rrvac);
    // Backup RAM lives outside nvram, in the play folder, with the game name as part of the file
    // name.
    EXPECT_EQ(rrvac->files[0].path, (data_ / "VELK" / "play" / "arcadesaves" / "rrvac.backupram").string());
    EXPECT_EQ(rrvac->files[0].expected_size, 65536u);

    const auto ridgerac = find_saved_data_layout(layouts, "ridgerac");
    ASSERT_TRUE(ridgerac);
    EXPECT_EQ(ridgerac->files[0].path, (nvram() / "ridgerac" / "eeprom").string());
    EXPECT_EQ(ridgerac->files[0].label, "8 KiB board EEPROM");

    for (const char* model2 : {"srallyc", "vcop2", "vcop", "daytona", "vf2", "manxttc", "motoraid"}) {
        const auto layout = find_saved_data_layout(layouts, model2);
        ASSERT_TRUE(layout) << model2;
        ASSERT_EQ(layout->files.size(), 2u);
        EXPECT_EQ(layout->files[0].name, "eeprom");
        EXPECT_EQ(layout->files[1].name, "backup1");
        EXPECT_EQ(layout->files[1].path, (nvram() / model2 / "backup1").string());
        EXPECT_EQ(layout->files[1].expected_size, 16384u);
    }
    // The lookup is exact: another letter case, a trailing space or an empty name finds nothing,
    // and neither does a game without a layout.
    for (const char* none : {"ridgeracf", "galaga", "kinst", "RIDGERAC", "", "ridgerac "})
        EXPECT_FALSE(find_saved_data_layout(layouts, none)) << none;
    EXPECT_EQ(list_saved_data().size(), layouts.size());
}

TEST_F(saved_data, ProbeReportsOnlyRegularFilesWithSizeAndLocalTime)
{
    fs::create_directories(nvram() / "ridgerac" / "eeprom");  // a folder is not a file
    auto probe = saved_data_file_info("eeprom", "label", nvram() / "ridgerac" / "eeprom", 8192);
    EXPECT_FALSE(probe.exists);
    EXPECT_EQ(probe.size, 0u);
    EXPECT_EQ(probe.last_changed, "");

    const fs::path file = nvram() / "raverace" / "eeprom";
    write_bytes(file, pattern(8193));
    // A fixed time makes the expected text constant; the 30 seconds are cut off, not rounded.
    const timeval times[2] = {{1714586850, 0}, {1714586850, 0}};  // 2024-05-01 18:07:30 UTC
    ASSERT_EQ(::utimes(file.c_str(), times), 0);
    probe = saved_data_file_info("eeprom", "8 KiB board EEPROM", file, 8192);
    EXPECT_TRUE(probe.exists);
    // The real size is reported even though it is one byte over the expected 8192, so the caller
    // can judge the mismatch.
    EXPECT_EQ(probe.size, 8193u);
    EXPECT_EQ(probe.last_changed, "2024-05-01 18:07");
    EXPECT_EQ(probe.name, "eeprom");
    EXPECT_EQ(probe.expected_size, 8192u);

    std::vector<uint8_t> buffer(8192);
    // The buffer length is also the required file length: one byte more or one byte less is
    // refused, and so is a missing file.
    EXPECT_FALSE(read_whole_file(file, buffer.data(), buffer.size()));
    write_bytes(file, pattern(8191));
    EXPECT_FALSE(read_whole_file(file, buffer.data(), buffer.size()));
    write_bytes(file, pattern(8192, 9));
    ASSERT_TRUE(read_whole_file(file, buffer.data(), buffer.size()));
    EXPECT_EQ(buffer, pattern(8192, 9));
    EXPECT_FALSE(read_whole_file(nvram() / "missing", buffer.data(), buffer.size()));
}

TEST_F(saved_data, WithoutPerUserFoldersEverythingLivesUnderTheWorkingFolder)
{
    // Both kinds of save move together: nvram files and backup RAM are found under the same VELK
    // folder.
    const fs::path cwd = use_working_folder_only();
    EXPECT_EQ(nvram_directory(), cwd / "VELK" / "nvram");
    const auto layouts = collect_saved_data_layouts();
    EXPECT_EQ(find_saved_data_layout(layouts, "ridgerac")->files[0].path, (cwd / "VELK/nvram/ridgerac/eeprom").string());
    EXPECT_EQ(find_saved_data_layout(layouts, "motogp")->files[0].path,
              (cwd / "VELK/play/arcadesaves/motogp.backupram").string());
}

TEST_F(saved_data, AtomicWriteCreatesFoldersAndLeavesNoTemporaryFile)
{
    const fs::path target = nvram() / "newgame" / "eeprom";
    const auto bytes = pattern(128);
    ASSERT_TRUE(platform::write_file_atomically(target, bytes.data(), bytes.size()));
    EXPECT_EQ(read_bytes(target), bytes);
    // Lists the whole folder instead of testing one name, so a temporary file under any name would
    // be noticed.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(target.parent_path())) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"eeprom"});

    // Replacing keeps readers on either the old or the new image, never a mix.
    const auto second = pattern(64, 3);
    // The new image is shorter than the old, 64 bytes against 128, so old bytes left at the end
    // would fail the comparison.
    ASSERT_TRUE(platform::write_file_atomically(target, second.data(), second.size()));
    EXPECT_EQ(read_bytes(target), second);
}

TEST_F(saved_data, AtomicWriteReportsFailuresAndKeepsTheTarget)
{
    const auto bytes = pattern(16);
    // A regular file where the folder must be created.
    write_bytes(nvram() / "blocked", {1});
    // The folder cannot be made because a file has its name; the call must report this and leave
    // that file as it was.
    EXPECT_FALSE(platform::write_file_atomically(nvram() / "blocked" / "eeprom", bytes.data(), bytes.size()));
    EXPECT_EQ(read_bytes(nvram() / "blocked"), std::vector<uint8_t>{1});
}

TEST_F(saved_data, System22EepromNeedsExactlyEightKibibytes)
{
    const fs::path file = nvram() / "ridgerac" / "eeprom";
    std::vector<uint8_t> buffer(8192);
    EXPECT_FALSE(load_system22_eeprom("ridgerac", buffer.data(), buffer.size()));  // first run

    // A refused file is moved aside with one line, never overwritten; the next save goes in its place.
    for (size_t wrong : {8191u, 8193u}) {
        write_bytes(file, pattern(wrong));
        // The first refused file takes .bad. In the second round that name is occupied, so the
        // 8193-byte file goes to .bad.2 and both are kept.
        const fs::path kept = file.string() + (wrong == 8191 ? ".bad" : ".bad.2");
        // Starts as false, so the true checked below must have been set by the loader.
        bool may_save = false;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(load_system22_eeprom("ridgerac", buffer.data(), buffer.size(), &may_save)) << wrong;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "System 22 EEPROM: " + file.string() + " could not be read (expected 8192 bytes, found " +
                      std::to_string(wrong) + "); kept as " + kept.string() + ", starting from the defaults.\n");
        EXPECT_TRUE(may_save);
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(read_bytes(kept), pattern(wrong));
        const auto image = pattern(8192, 5);
        // The path is free after the move, so saving works at once and does not touch the kept
        // file.
        ASSERT_TRUE(save_system22_eeprom("ridgerac", image.data(), image.size()));
        EXPECT_EQ(read_bytes(file), image);
    }
    ASSERT_TRUE(load_system22_eeprom("ridgerac", buffer.data(), buffer.size()));
    EXPECT_EQ(buffer, pattern(8192, 5));

    // Caller errors: the length guard comes before any file access.
    std::vector<uint8_t> half(4096);
    EXPECT_FALSE(load_system22_eeprom("ridgerac", half.data(), half.size()));
    // The game has no folder yet, so its absence afterwards shows that the length was checked
    // before anything was created.
    EXPECT_FALSE(save_system22_eeprom("acedrive", half.data(), half.size()));
    EXPECT_FALSE(fs::exists(nvram() / "acedrive"));
    // An empty set name would otherwise lead to nvram/eeprom, a file that belongs to no game.
    EXPECT_FALSE(save_system22_eeprom("", buffer.data(), buffer.size()));
    EXPECT_FALSE(fs::exists(nvram() / "eeprom"));
}

TEST_F(saved_data, ARefusedSystem22EepromThatCannotBeMovedIsNotToBeSavedOver)
{
    const fs::path file = nvram() / "ridgerac" / "eeprom";
    write_bytes(file, pattern(100));
    write_bytes(file.string() + ".bad", {});
    // Together with .bad this occupies 100 names, .bad and .bad.2 to .bad.100, which leaves the
    // loader none to move the file to.
    for (int n = 2; n <= 100; ++n) write_bytes(file.string() + ".bad." + std::to_string(n), {});
    std::vector<uint8_t> buffer(8192);
    bool may_save = true;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(load_system22_eeprom("ridgerac", buffer.data(), buffer.size(), &may_save));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("could not be moved aside"), std::string::npos) << said;
    // The refused file is still in place, so permission to save would let the next save destroy
    // it.
    EXPECT_FALSE(may_save);
    EXPECT_EQ(read_bytes(file), pattern(100));

    // A folder where the file should be is no file at all: a first run, nothing moved.
    fs::remove(file);
    fs::create_directories(file);
    may_save = false;
    EXPECT_FALSE(load_system22_eeprom("ridgerac", buffer.data(), buffer.size(), &may_save));
    EXPECT_TRUE(may_save);
    EXPECT_TRUE(fs::is_directory(file));
}

TEST_F(saved_data, OtherCabinetsKeepTheirOwnSystem22Folder)
{
    const auto first = pattern(8192, 1);
    ASSERT_TRUE(save_system22_eeprom("ridgerac", first.data(), first.size()));
    struct node_case {
        const char* node;
        const char* folder;
    };
    // Nodes 2 and 3 get a -cab suffix on the folder, while node 1 and an empty value share the
    // plain one, so a single cabinet keeps its usual path.
    for (const node_case& c : {node_case{"2", "ridgerac-cab2"}, node_case{"3", "ridgerac-cab3"},
                               node_case{"1", "ridgerac"}, node_case{"", "ridgerac"}}) {
        set("VELK_CABINET_NODE", c.node);
        EXPECT_EQ(system22_eeprom_path("ridgerac"), nvram() / c.folder / "eeprom") << c.node;
    }
    set("VELK_CABINET_NODE", "2");
    std::vector<uint8_t> buffer(8192);
    // Node 1 has a valid image by now, so this failure shows that cabinet 2 does not fall back to
    // it.
    EXPECT_FALSE(load_system22_eeprom("ridgerac", buffer.data(), buffer.size()));
    const auto second = pattern(8192, 2);
    ASSERT_TRUE(save_system22_eeprom("ridgerac", second.data(), second.size()));
    EXPECT_EQ(read_bytes(nvram() / "ridgerac-cab2" / "eeprom"), second);
    // Saving as cabinet 2 must leave the first cabinet's image unchanged.
    EXPECT_EQ(read_bytes(nvram() / "ridgerac" / "eeprom"), first);
    // The launcher's layouts never carry the suffix.
    EXPECT_EQ(find_saved_data_layout(collect_saved_data_layouts(), "ridgerac")->files[0].path,
              (nvram() / "ridgerac" / "eeprom").string());
}

} // namespace
} // namespace saves_test
