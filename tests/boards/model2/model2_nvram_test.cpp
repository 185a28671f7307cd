// Saved memory on real files under a temporary home: folders per cabinet, exact sizes, the
// autosave's timing and retries, atomic replacement, and the presets of the linked games.
#include "saves/operator_data.h"
#include "tests/boards/model2/model2_board_kit.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

using model2_kit::cabinet_board;
using model2_kit::fake_environment;
namespace fs = std::filesystem;

// Reads a whole file; one that cannot be opened gives an empty vector. A caller that indexes the
// result has to know that the file is there, so after a save it waits for the saver first.
std::vector<uint8_t> file_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    // Creates the folders above the file, so it can be placed after a test has removed them. The
    // stream is a temporary that closes at the end of its statement, so the bytes are written out
    // before the next board is built.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> deflated(const std::vector<uint8_t>& raw)
{
    // compressBound gives the largest size the result can take. compress then replaces it with the
    // length used, and the resize drops the tail so that the image ends where its stream does.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> out(size);
    compress(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    out.resize(size);
    return out;
}

// Environment of a linked cabinet with node number n. The ports are picked from free ones, so the
// tests do not depend on fixed ports being unused.
fake_environment node(int n)
{
    fake_environment env;
    env.set("MODEL2_COMM_NODE", std::to_string(n));
    env.set("MODEL2_COMM_LOCAL_PORT", std::to_string(model2_kit::free_udp_port()));
    env.set("MODEL2_COMM_PEER_PORT", std::to_string(model2_kit::free_udp_port()));
    return env;
}

// Calls the frame tick alone, with no slices between; the autosave's 60 frames are counted in
// these ticks.
void run_frames(model2_board& b, unsigned frames)
{
    for (unsigned i = 0; i < frames; ++i) b.frame_tick();
}

} // namespace

TEST(Model2SavedMemory, FolderNamesFollowBothNodeVariables)
{
    // A null pointer leaves the variable unset. Nodes 1 and 9 add no suffix, and each variable
    // adds its own, so both set to 2 give -cab2-cab2. A name that changed would hide a cabinet's
    // saved files from it.
    const struct {
        const char* comm_node;
        const char* cabinet_node;
        const char* name;
    } rows[] = {
        {nullptr, nullptr, "srallyc"}, {"1", nullptr, "srallyc"},      {"3", nullptr, "srallyc-cab3"},
        {"2", "2", "srallyc-cab2-cab2"}, {nullptr, "2", "srallyc-cab2"}, {"9", nullptr, "srallyc"},
    };
    for (const auto& row : rows) {
        fake_environment env;
        if (row.comm_node) env.set("MODEL2_COMM_NODE", row.comm_node);
        if (row.cabinet_node) env.set("VELK_CABINET_NODE", row.cabinet_node);
        EXPECT_EQ(model2_nvram_folder_name("srallyc", env.lookup()), row.name);
    }
    EXPECT_EQ(model2_nvram_folder_name("", fake_environment{}.lookup()), "srallyc");
}

TEST(Model2SavedMemory, FilesHaveTheirSizesAndVirtuaCopKeepsOnlyItsIoBoardEeprom)
{
    cabinet_board rally(model2_set::srallyc);
    EXPECT_EQ(rally.folder(), rally.home.config() / "VELK" / "nvram" / "srallyc");
    // Saving hands the files over and returns. finish_nvram_files waits until they are dealt with,
    // so the folder may be checked after it but not before.
    ASSERT_TRUE(rally.board->save_nvram_files());
    rally.board->finish_nvram_files();
    EXPECT_EQ(fs::file_size(rally.folder() / "backup1"), 16384u);
    EXPECT_EQ(fs::file_size(rally.folder() / "eeprom"), 128u);
    for (const auto& entry : fs::directory_iterator(rally.folder()))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();

    cabinet_board cop(model2_set::vcop);
    cop.board->io_board_eeprom[3] = 0x42;
    ASSERT_TRUE(cop.board->save_nvram_files());
    cop.board->finish_nvram_files();
    std::vector<std::string> names;
    // The whole list of names is compared, so a backup1 or eeprom beside the one expected file
    // would fail the test.
    for (const auto& entry : fs::directory_iterator(cop.folder())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"ioboard_eeprom"});
    EXPECT_EQ(file_bytes(cop.folder() / "ioboard_eeprom")[3], 0x42);
}

TEST(Model2SavedMemory, WrongSizedFilesAndAStaleRallyImageLeaveTheDefaults)
{
    cabinet_board rally(model2_set::srallyc);
    const fs::path folder = rally.folder();
    rally.board.reset();  // its last save first; the files below are the next start's
    write_bytes(folder / "backup1", std::vector<uint8_t>(16383, 0x11));
    const model2_eeprom_image rally_default = sega_rally_default_eeprom();
    std::vector<uint8_t> stale(rally_default.begin(), rally_default.end());
    // The size is right, but byte 9 set to 1 gets the image refused. Byte 40 is a marker: 0x99 in
    // the board would mean that the file was taken.
    stale[9] = 1;
    stale[40] = 0x99;
    write_bytes(folder / "eeprom", stale);
    rally.build();
    EXPECT_EQ(rally.board->backup_ram, std::vector<uint8_t>(16384, 0xFF));
    EXPECT_EQ(rally.board->eeprom.image, sega_rally_default_eeprom());
    EXPECT_EQ(file_bytes(folder / "eeprom.bad"), stale);  // kept for the player, not written over

    // Destroying the board saves once more, so it has to come before the next two files are laid
    // down.
    rally.board.reset();
    std::vector<uint8_t> kept = stale;
    // Byte 9 is the one difference from the refused image, and the value 2 is enough for the file
    // to be taken, marker included.
    kept[9] = 2;
    write_bytes(folder / "eeprom", kept);
    write_bytes(folder / "backup1", std::vector<uint8_t>(16384, 0x22));
    rally.build();
    EXPECT_EQ(rally.board->eeprom.image[40], 0x99);
    EXPECT_EQ(rally.board->backup_ram[100], 0x22);
}

TEST(Model2SavedMemory, ARefusedFileIsKeptAsABadFileAndTheBoardStartsFromTheDefaults)
{
    const model2_eeprom_image rally_default = sega_rally_default_eeprom();
    std::vector<uint8_t> not_rally(rally_default.begin(), rally_default.end());
    not_rally[9] = 1;
    not_rally[50] = 0x77;
    const struct {
        model2_set set;
        const char* file;
        std::vector<uint8_t> bytes;
        const char* reason;
        bool earlier_bad;  // a .bad from an earlier refusal is already there
    } rows[] = {
        {model2_set::srallyc, "backup1", std::vector<uint8_t>(16383, 0x11), "expected 16384 bytes, found 16383", false},
        {model2_set::srallyc, "backup1", std::vector<uint8_t>(16385, 0x12), "expected 16384 bytes, found 16385", true},
        {model2_set::srallyc, "eeprom", std::vector<uint8_t>(127, 0x13), "expected 128 bytes, found 127", false},
        {model2_set::srallyc, "eeprom", not_rally, "not Sega Rally settings", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.file) + " " + row.reason);
        cabinet_board cabinet(row.set);
        const fs::path file = cabinet.folder() / row.file;
        cabinet.board.reset();
        // The destroyed board left its own saved files. Clearing the folder makes the row's file
        // the only saved memory the next start finds.
        fs::remove_all(file.parent_path());
        write_bytes(file, row.bytes);
        fs::path bad = file;
        // Appending with += extends the file name to backup1.bad, where the / operator would name
        // a file inside a folder.
        bad += ".bad";
        // With .bad taken, the refused file has to go to .bad.2, and the earlier one must keep its
        // single byte 0xEE.
        if (row.earlier_bad) {
            write_bytes(bad, {0xEE});
            bad += ".2";
        }
        testing::internal::CaptureStderr();
        cabinet.build();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("Model 2 saved memory: " + file.string() + " could not be read (" + row.reason +
                            "); kept as " + bad.string() + ", starting from the defaults.\n"),
                  std::string::npos)
            << said;
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(file_bytes(bad), row.bytes);
        if (row.earlier_bad) {
            EXPECT_EQ(file_bytes(file.string() + ".bad"), std::vector<uint8_t>{0xEE});
        }

        const model2_board& b = *cabinet.board;
        const std::string name = row.file;
        if (name == "backup1") {
            EXPECT_EQ(b.backup_ram, std::vector<uint8_t>(16384, 0xFF));
        } else {
            EXPECT_EQ(b.eeprom.image, rally_default);
        }
        // The next save writes a whole new file beside the kept one.
        cabinet.board.reset();
        EXPECT_EQ(fs::file_size(file), name == "backup1" ? 16384u : 128u);
        EXPECT_EQ(file_bytes(bad), row.bytes);
    }
}

TEST(Model2SavedMemory, ARefusedFileThatCannotBeMovedAsideIsNeitherReadNorWritten)
{
    cabinet_board rally(model2_set::srallyc);
    const fs::path folder = rally.folder();
    rally.board.reset();
    fs::remove_all(folder);
    const std::vector<uint8_t> refused(16383, 0x11);
    write_bytes(folder / "backup1", refused);
    // Every name it could go to is taken.
    write_bytes(folder / "backup1.bad", {1});
    // The names tried are .bad and then .bad.2 to .bad.100. With all 100 taken, the refused file
    // has nowhere to go.
    for (int n = 2; n <= 100; ++n) write_bytes(folder / ("backup1.bad." + std::to_string(n)), {1});
    testing::internal::CaptureStderr();
    rally.build();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("it could not be moved aside"), std::string::npos) << said;
    EXPECT_EQ(rally.board->backup_ram, std::vector<uint8_t>(16384, 0xFF));
    // Gives backup RAM a change worth saving. The file must still hold the refused bytes at the
    // end, so neither the save below nor the one on destruction may write over it.
    rally.board->write_backup_byte(0, 0x01);
    EXPECT_TRUE(rally.board->save_nvram_files());  // the other file still saves
    rally.board->finish_nvram_files();
    EXPECT_EQ(fs::file_size(folder / "eeprom"), 128u);
    rally.board->reset_cabinet_state();  // a reset does not take it up either
    // Neither the unsaved 0x01 nor the file's 0x11 shows, so the reset went back to the defaults.
    EXPECT_EQ(rally.board->backup_ram[0], 0xFF);
    rally.board.reset();
    EXPECT_EQ(file_bytes(folder / "backup1"), refused);
}

TEST(Model2SavedMemory, AutosaveWritesChangesSixtyFramesAfterTheLastSave)
{
    cabinet_board rally(model2_set::srallyc);
    model2_board& b = *rally.board;
    // The change made at frame 10 is saved at frame 60, not 70: the interval runs from the last
    // save, or from the start, and not from the change.
    run_frames(b, 10);
    b.write_backup_byte(5, 0x01);
    run_frames(b, 49);
    EXPECT_FALSE(fs::exists(rally.folder() / "backup1"));
    run_frames(b, 1);  // frame 60
    EXPECT_EQ(b.last_save_frame, 60u);
    b.finish_nvram_files();
    EXPECT_EQ(file_bytes(rally.folder() / "backup1")[5], 0x01);
    run_frames(b, 5);
    b.write_backup_byte(6, 0x02);
    b.write_backup_byte(6, 0x02);
    // 60 + 5 + 54 = 119, one tick short of the second save, so the file still shows the 0xFF of
    // the first.
    run_frames(b, 54);  // frame 119
    EXPECT_EQ(file_bytes(rally.folder() / "backup1")[6], 0xFF);
    run_frames(b, 1);
    EXPECT_EQ(b.last_save_frame, 120u);
    b.finish_nvram_files();
    EXPECT_EQ(file_bytes(rally.folder() / "backup1")[6], 0x02);
    b.write_backup_byte(6, 0x02);  // no change, no save due
    EXPECT_FALSE(b.nvram_changed);
}

// A save due at a tick only hands the files over: a failing one is tried again by the saver, a pace apart, and
// told once until a save goes through; the file that did not change is not written again beside it.
TEST(Model2SavedMemory, AFailingSaveIsToldOnceAndTriedAgainUntilItGoesThrough)
{
    cabinet_board rally(model2_set::srallyc);
    model2_board& b = *rally.board;
    b.finish_nvram_files();  // what the start handed over, first
    // A file where the folder should be: nothing can be created there.
    fs::remove_all(rally.folder());
    write_bytes(rally.folder(), {1});
    testing::internal::CaptureStderr();
    b.write_backup_byte(0, 0x33);
    // 600 frames are ten save periods, yet the captured text is compared whole, so the message
    // must have been printed once.
    run_frames(b, 600);
    b.finish_nvram_files();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not save Model 2 saved memory for srallyc\n");
    EXPECT_FALSE(b.nvram_changed) << "a due save is handed over, and the saver retries it";
    fs::remove(rally.folder());
    const auto freed = std::chrono::steady_clock::now();
    // No frame ticks drive the retry here; the saver makes it at its own pace. The test therefore
    // polls every 10 ms, and gives up after 30 seconds instead of hanging.
    while (!fs::exists(rally.folder() / "backup1") && std::chrono::steady_clock::now() - freed < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    b.finish_nvram_files();
    EXPECT_EQ(file_bytes(rally.folder() / "backup1")[0], 0x33);

    // A target that cannot be renamed over stays; so does the other file, and no .tmp is left. The eeprom is
    // written on its own, and only when its bytes changed.
    fs::remove(rally.folder() / "backup1");
    // A file cannot be renamed over a folder, so the save of backup1 fails. The file placed inside
    // shows later that the folder was not cleared away to force the save through.
    fs::create_directory(rally.folder() / "backup1");
    write_bytes(rally.folder() / "backup1" / "keep", {7});
    const std::vector<uint8_t> old_eeprom = file_bytes(rally.folder() / "eeprom");
    // Equal bytes would not show whether the eeprom was written again, so its write time is
    // compared as well.
    const auto eeprom_written = fs::last_write_time(rally.folder() / "eeprom");
    testing::internal::CaptureStderr();
    b.write_backup_byte(1, 0x44);
    // True means that the files were handed over, not that they were written; the failure arrives
    // as the message. It is printed again because a save went through since the last one.
    EXPECT_TRUE(b.save_nvram_files());
    b.finish_nvram_files();
    EXPECT_EQ(file_bytes(rally.folder() / "eeprom"), old_eeprom);
    EXPECT_EQ(fs::last_write_time(rally.folder() / "eeprom"), eeprom_written);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not save Model 2 saved memory for srallyc\n");
    // The image now differs from its file, so this save writes the eeprom even though backup1
    // still fails beside it.
    b.eeprom.image[100] ^= 0xFF;
    EXPECT_TRUE(b.save_nvram_files());
    b.finish_nvram_files();
    EXPECT_TRUE(fs::exists(rally.folder() / "backup1" / "keep"));
    EXPECT_FALSE(fs::exists(rally.folder() / "backup1.tmp"));
    EXPECT_NE(file_bytes(rally.folder() / "eeprom"), old_eeprom);  // written on its own
}

TEST(Model2SavedMemory, ProvidedVirtuaFighter2ImageSetsItsEepromOnlyWhenItInflatesExactly)
{
    std::vector<uint8_t> backup(16384, 0x5C);
    backup[0x3350] = 2;  // the block is already in place
    const std::vector<uint8_t> good = deflated(backup);
    // This inflates without error, but to 16383 bytes, one short, so it has to count as no image.
    const std::vector<uint8_t> short_image = deflated(std::vector<uint8_t>(16383, 0x5C));
    // The provider captures this pointer by reference, so switching it changes what the same board
    // is offered at its next load.
    const std::vector<uint8_t>* offered = &good;

    cabinet_board fighter(model2_set::vf2);
    fighter.board->backup_images = [&](model2_backup_image which) {
        return which == model2_backup_image::virtua_fighter2 ? *offered : std::vector<uint8_t>{};
    };
    // The board was built before it had a provider, so it has to load again to ask for the image.
    fighter.board->load_nvram_files();
    EXPECT_EQ(fighter.board->eeprom.image, virtua_fighter2_default_eeprom());
    EXPECT_EQ(fighter.board->backup_ram, backup);

    offered = &short_image;
    fighter.board->load_nvram_files();
    // The settings of the first load are gone again: a load starts over from the default instead
    // of keeping what the board held.
    EXPECT_EQ(fighter.board->eeprom.image, sega_rally_default_eeprom());
    // Without an image the block still goes in.
    EXPECT_TRUE(std::equal(virtua_fighter2_backup_block().begin(), virtua_fighter2_backup_block().end(),
                           fighter.board->backup_ram.begin() + 0x3300));
}

TEST(Model2SavedMemory, MotorRaidFollowsTheCabinetRoleAndKeepsItOnceSaved)
{
    std::vector<uint8_t> following(16384, 0x02);
    cabinet_board raid(model2_set::motoraid);  // alone first: no image offered, nothing changes
    EXPECT_EQ(raid.board->eeprom.image, sega_rally_default_eeprom());
    // The images differ in their fill, 0x00 for a cabinet alone and 0x02 for one that follows, so
    // the backup RAM tells which was loaded.
    const auto provider = [&](model2_backup_image which) {
        if (which == model2_backup_image::motor_raid_alone) return deflated(std::vector<uint8_t>(16384, 0x00));
        if (which == model2_backup_image::motor_raid_following) return deflated(following);
        return std::vector<uint8_t>{};
    };
    raid.board->backup_images = provider;
    raid.board->reset_cabinet_state();
    EXPECT_EQ(raid.board->eeprom.image, motor_raid_eeprom({0}));
    raid.board.reset();  // saves

    // The settings on disk are those of a cabinet alone. They do not fit node 2, so the reset
    // below replaces them with the following image.
    raid.env = node(2);
    raid.build();
    raid.board->backup_images = provider;
    raid.board->reset_cabinet_state();
    EXPECT_EQ(raid.board->eeprom.image, motor_raid_eeprom({2}));
    EXPECT_EQ(raid.board->backup_ram, following);
    // No offered image holds this byte, so finding it after the next start proves that the RAM
    // came from the saved file.
    raid.board->backup_ram[9] = 0x99;
    raid.board.reset();

    raid.build();
    raid.board->backup_images = provider;
    raid.board->reset_cabinet_state();
    EXPECT_EQ(raid.board->backup_ram[9], 0x99);  // kept: the saved settings fit the role
}

TEST(Model2SavedMemory, ManxTtAndDaytonaRoleImages)
{
    for (const char* count : {"3", "2", ""}) {
        fake_environment env = node(2);
        if (*count) env.set("MODEL2_COMM_COUNT", count);
        cabinet_board manx(model2_set::manxttc, env);
        manx.board->backup_images = [](model2_backup_image which) {
            return which == model2_backup_image::manx_tt_following ? deflated(std::vector<uint8_t>(16384, 1))
                                                                   : std::vector<uint8_t>{};
        };
        manx.board->load_nvram_files();
        // Byte 11 follows the cabinet count: 3 for a count of 3, and 2 for the other two rows, one
        // of which leaves the variable unset.
        EXPECT_EQ(manx.board->eeprom.image[11], std::string(count) == "3" ? 3 : 2) << count;
        EXPECT_EQ(manx.board->eeprom.image[12], 1);
        // The first word is the inverted CRC of the 54 bytes from 2 to 55, started at 0xFFFF. It
        // covers bytes 11 and 12, so it has to be worked out after they are set.
        EXPECT_EQ(manx.board->eeprom.word(0),
                  static_cast<uint16_t>(~crc16_ccitt(manx.board->eeprom.image.data() + 2, 54, 0xFFFF)));
    }
    EXPECT_EQ(manx_tt_eeprom({0}, nullptr)[0], 0x53);
    EXPECT_EQ(manx_tt_eeprom({1}, nullptr)[0], 0x91);

    // Node 1 is alone; the image's CRC covers bytes 10..127.
    cabinet_board first(model2_set::daytona, node(1));
    EXPECT_EQ(first.board->io_board_eeprom, daytona_io_board_eeprom({0}));
    // The CRC is stored low byte first: 0xC7 and 0x17 read as 0x17C7, in the same order as the two
    // words checked below.
    EXPECT_EQ(first.board->io_board_eeprom[8], 0xC7);
    EXPECT_EQ(first.board->io_board_eeprom[9], 0x17);
    const model2_eeprom_image second_image = daytona_io_board_eeprom({2});
    EXPECT_EQ(second_image[8] | second_image[9] << 8, 0x70E6);
    const model2_eeprom_image last_image = daytona_io_board_eeprom({8});
    EXPECT_EQ(last_image[8] | last_image[9] << 8, 0xC5C4);

    // The linked image reaches the file through the autosave, 60 frames after the reset.
    cabinet_board second(model2_set::daytona, node(2));
    EXPECT_EQ(second.board->io_board_eeprom, second_image);
    // The linked image is also kept in backup RAM, from byte 128 on.
    EXPECT_TRUE(std::equal(second_image.begin(), second_image.end(), second.board->backup_ram.begin() + 128));
    run_frames(*second.board, 59);
    EXPECT_FALSE(fs::exists(second.folder() / "ioboard_eeprom"));
    run_frames(*second.board, 1);
    second.board->finish_nvram_files();
    const std::vector<uint8_t> saved = file_bytes(second.folder() / "ioboard_eeprom");
    EXPECT_EQ(saved, std::vector<uint8_t>(second_image.begin(), second_image.end()));
}
