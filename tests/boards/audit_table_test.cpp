// Every board's kit set through the ROM audit, every file of it taken away in turn, and put in again as a folder:
// the audit never passes such a set, and its line names the file. Run in the test's own process with the rows the
// program installs; VELK_PRINT_AUDIT_TABLE=1 prints each case's line.
#include "catalog/audit.h"
#include "catalog/library.h"
#include "tests/app/test_env.h"
#include "tests/boards/audit_rows.h"
#include "tests/boards/galaxian/discrete_fixture.h"
#include "tests/boards/galaxian/phoenix_fixture.h"
#include "tests/boards/gng/gng_fixture.h"
#include "tests/boards/model1/model1_kit.h"
#include "tests/boards/model1/vformula_boot.h"
#include "tests/boards/model2/model2_boot_kit.h"
#include "tests/boards/model2/model2_kit.h"
#include "tests/boards/namco/galaga_fixture.h"
#include "tests/boards/namco/system1_fixture.h"
#include "tests/boards/system16b/system16b_coin_set.h"
#include "tests/boards/system22/board_sets.h"
#include "tests/boards/taitoz/taitoz_fixture.h"
#include "tests/boards/wolfunit/wolfunit_kit.h"
#include "tests/catalog/rom_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct kit_board {
    const char* label;
    std::function<fs::path(const fs::path& roms)> write;  // the set's folder
    const char* kit_says;  // the audit's line for the kit set as it is; null: it passes
    std::vector<std::string> not_needed = {};  // files of the kit the board never reads for this set
};

std::vector<kit_board> kit_boards()
{
    using namespace discrete_fixture;
    return {
        {"system22", [](const fs::path& roms) { return system22_kit::write_boot_folder(roms); }, nullptr},
        {"model1",
         [](const fs::path& roms) {
             return model1_kit::write_set(vformula_boot::set(), vformula_boot::kind, roms, false);
         },
         // Virtua Formula's cabinet runs without the Z80 I/O board's program, which only vf and swa run.
         nullptr, {"epr-14869.25"}},
        {"model2",
         [](const fs::path& roms) {
             return model2_kit::write_set(model2_kit::boot_set(), model2_set::srallyc, roms, false);
         },
         nullptr},
        {"system16b", [](const fs::path& roms) { return system16b_fixture::coin_set().write_folder(roms / "aliensyn"); },
         nullptr},
        {"taitoz", [](const fs::path& roms) { return taitoz_fixture::set_files().write_folder(roms / "contcirc"); },
         nullptr},
        {"gng", [](const fs::path& roms) { return board_kit::write_rom_folder(roms / "gng", gng_fixture::set_files()); },
         nullptr},
        {"galaxian",
         [](const fs::path& roms) { return board_kit::write_rom_folder(roms / "galaxian", set_files(galaxian_kind)); },
         nullptr},
        {"phoenix",
         [](const fs::path& roms) { return board_kit::write_rom_folder(roms / "phoenix", phoenix_fixture::set_files()); },
         nullptr},
        {"galaga",
         [](const fs::path& roms) { return board_kit::write_rom_folder(roms / "galaga", galaga_fixture::set_files()); },
         nullptr},
        {"system1",
         [](const fs::path& roms) {
             return board_kit::write_rom_folder(roms / "pacmania", system1_fixture::pacmania_files());
         },
         nullptr},
        {"wolfunit",
         [](const fs::path& roms) {
             board_kit::rom_set kinst = wolfunit_kit::kinst_set(wolfunit_kit::disc_boot_program());
             kinst.add("kinst.chd", wolfunit_kit::lzma_disc(wolfunit_kit::disc_program()));
             return kinst.write_folder(roms / "kinst");
         },
         "Set is recognised but marked not working."},
    };
}

std::vector<fs::path> files_of(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

bool print_table()
{
    const char* asked = std::getenv("VELK_PRINT_AUDIT_TABLE");
    return asked && *asked == '1';
}

TEST(audit_table, every_file_of_every_kit_set_taken_away_or_made_a_folder_is_named)
{
    const board_kit::program_audit_rows rows;
    const rom_fixture::temp_home home;
    for (const kit_board& board : kit_boards()) {
        SCOPED_TRACE(board.label);
        const fs::path roms = home.root() / board.label;
        const fs::path folder = board.write(roms);
        const rom_audit_result whole = audit_rom_set(folder.string());
        if (board.kit_says)
            ASSERT_EQ(whole.message, board.kit_says);
        else
            ASSERT_TRUE(whole.passed) << whole.message;
        const fs::path aside = home.root() / "aside";
        for (const fs::path& file : files_of(folder)) {
            const std::string name = file.filename().string();
            if (std::find(board.not_needed.begin(), board.not_needed.end(), name) != board.not_needed.end())
                continue;
            SCOPED_TRACE(name);
            fs::rename(file, aside);
            for (const char* way : {"taken away", "a folder"}) {
                if (way[0] == 'a') fs::create_directory(file);
                const rom_audit_result result = audit_rom_set(folder.string());
                if (print_table())
                    std::printf("%s %s %s: %s %s\n", board.label, name.c_str(), way, result.passed ? "OK" : "FAIL",
                                result.message.c_str());
                EXPECT_FALSE(result.passed) << way << ": " << result.message;
                EXPECT_NE(result.message.find(name), std::string::npos) << way << ": " << result.message;
                if (way[0] == 'a') fs::remove(file);
            }
            fs::rename(aside, file);
        }
    }
}

// The kit set as a stored zip beside its folder (companion archives and the disc image beside it, as a zip set's
// are), every member's data damaged in turn: the audit says it is damaged, and how, naming it.
TEST(audit_table, every_member_of_every_kit_set_as_a_zip_with_a_crc_error_is_named_damaged)
{
    const board_kit::program_audit_rows rows;
    const rom_fixture::temp_home home;
    for (const kit_board& board : kit_boards()) {
        SCOPED_TRACE(board.label);
        const fs::path folder = board.write(home.root() / board.label / "folder");
        const fs::path roms = home.root() / board.label / "zip";
        fs::create_directories(roms);
        std::vector<rom_fixture::member> members;
        for (const fs::path& file : files_of(folder)) {
            const std::string ext = file.extension().string();
            if (ext == ".zip" || ext == ".chd")
                fs::copy_file(file, roms / file.filename(), fs::copy_options::overwrite_existing);
            else
                members.push_back({file.filename().string(), rom_fixture::bytes()});
        }
        for (rom_fixture::member& member : members) {
            const std::string data = test_env::read_file(folder / member.name);
            member.data.assign(data.begin(), data.end());
        }
        const fs::path zip = roms / (folder.filename().string() + ".zip");
        rom_fixture::write_zip(zip, members, true);
        const rom_audit_result whole = audit_rom_set(zip.string());
        if (board.kit_says)
            ASSERT_EQ(whole.message, board.kit_says);
        else
            ASSERT_TRUE(whole.passed) << whole.message;
        for (const rom_fixture::member& member : members) {
            if (std::find(board.not_needed.begin(), board.not_needed.end(), member.name) != board.not_needed.end())
                continue;
            SCOPED_TRACE(member.name);
            board_kit::flip_member_byte_in_place(zip, member.name, member.data.size() / 2);
            const rom_audit_result result = audit_rom_set(zip.string());
            if (print_table())
                std::printf("%s %s CRC error: %s %s\n", board.label, member.name.c_str(),
                            result.passed ? "OK" : "FAIL", result.message.c_str());
            EXPECT_FALSE(result.passed) << result.message;
            EXPECT_NE(result.message.find("Damaged ROM (CRC error in the zip): " + member.name + " in " + zip.string()),
                      std::string::npos)
                << result.message;
            board_kit::flip_member_byte_in_place(zip, member.name, member.data.size() / 2);
        }
    }
}

}  // namespace
