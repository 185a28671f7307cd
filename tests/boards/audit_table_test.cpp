// Every board's kit set through the ROM audit, every file of it taken away in turn, and put in again as a folder:
// the audit never passes such a set, and its line names the file; two files taken away together are both named, by
// the audit and by the board's start, and a damaged member is named damaged wherever the board looks for it (the
// set's zip, a parent archive beside it). Run in the test's own process with the rows the program installs;
// VELK_PRINT_AUDIT_TABLE=1 prints each case's line.
#include "boards/session_factory.h"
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
#include "tests/boards/session_kit.h"
#include "tests/boards/system16b/system16b_coin_set.h"
#include "tests/boards/system22/board_sets.h"
#include "tests/boards/taitoz/taitoz_fixture.h"
#include "tests/boards/wolfunit/wolfunit_kit.h"
#include "tests/catalog/rom_fixture.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct kit_board {
    const char* label;
    ::board_type board;
    std::function<fs::path(const fs::path& roms)> write;  // the set's folder
    std::array<const char*, 2> two_regions;  // two files of different ROM regions, neither one the set is told by
    const char* kit_says;  // the audit's line for the kit set as it is; null: it passes
    std::vector<std::string> not_needed = {};  // files of the kit the board never reads for this set
    // Files the board also takes from a parent archive beside the set, with the archive it finds each in.
    std::vector<std::pair<const char*, const char*>> in_parents = {};
};

std::vector<kit_board> kit_boards()
{
    using namespace discrete_fixture;
    return {
        {"system22", ::board_type::system22, [](const fs::path& roms) { return system22_kit::write_boot_folder(roms); },
         {"rr2_prglmb.2d", "rr1cg1.bin"}, nullptr},
        {"model1", ::board_type::model1,
         [](const fs::path& roms) {
             return model1_kit::write_set(vformula_boot::set(), vformula_boot::kind, roms, false);
         },
         {"epr-15622.5", "mpr-14892.28"},
         // Virtua Formula's cabinet runs without the Z80 I/O board's program, which only vf and swa run.
         nullptr, {"epr-14869.25"}, {{"epr-15622.5", "vr.zip"}, {"mpr-14892.28", "vr.zip"}}},
        {"model2", ::board_type::model2,
         [](const fs::path& roms) {
             return model2_kit::write_set(model2_kit::boot_set(), model2_set::srallyc, roms, false);
         },
         {"mpr-17744.8", "epr-17890a.30"}, nullptr},
        {"system16b", ::board_type::system16b,
         [](const fs::path& roms) { return system16b_fixture::coin_set().write_folder(roms / "aliensyn"); },
         {"epr-11084.a5", "epr-10712.b4"}, nullptr, {},
         {{"epr-11084.a5", "shinobi.zip"}, {"epr-10703.b10", "bayroute.zip"}}},
        {"taitoz", ::board_type::taito_z,
         [](const fs::path& roms) { return taitoz_fixture::set_files().write_folder(roms / "contcirc"); },
         {"b33-xx.ic26", "b33-10.17"}, nullptr},
        {"gng", ::board_type::capcom_gng,
         [](const fs::path& roms) { return board_kit::write_rom_folder(roms / "gng", gng_fixture::set_files()); },
         {"mm_c_03", "gg12.bin"}, nullptr},
        {"galaxian", ::board_type::galaxian,
         [](const fs::path& roms) { return board_kit::write_rom_folder(roms / "galaxian", set_files(galaxian_kind)); },
         {"galmidw.v", "1k.bin"}, nullptr},
        {"phoenix", ::board_type::phoenix,
         [](const fs::path& roms) { return board_kit::write_rom_folder(roms / "phoenix", phoenix_fixture::set_files()); },
         {"ic46", "ic24.4d"}, nullptr},
        {"galaga", ::board_type::namco_galaga,
         [](const fs::path& roms) { return board_kit::write_rom_folder(roms / "galaga", galaga_fixture::set_files()); },
         {"gg1_2b.3m", "gg1_11.4d"}, nullptr},
        {"system1", ::board_type::namco_system1,
         [](const fs::path& roms) {
             return board_kit::write_rom_folder(roms / "pacmania", system1_fixture::pacmania_files());
         },
         {"pn2_p7.bin", "pn_chr-2.bin"}, nullptr},
        {"wolfunit", ::board_type::midway,
         [](const fs::path& roms) {
             board_kit::rom_set kinst = wolfunit_kit::kinst_set(wolfunit_kit::disc_boot_program());
             kinst.add("kinst.chd", wolfunit_kit::lzma_disc(wolfunit_kit::disc_program()));
             return kinst.write_folder(roms / "kinst");
         },
         {"u10-l1", "kinst.chd"}, "Set is recognised but marked not working."},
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

// One member's words in a line: damaged, and how, with the archive it lies in.
bool names_damaged(const std::string& text, const std::string& member, const fs::path& zip)
{
    const std::size_t at = text.find("): " + member + " in " + zip.string());
    return at != std::string::npos && text.rfind("Damaged ROM (", at) != std::string::npos;
}

struct session_test : board_kit::headless_session_test {
    void SetUp() override
    {
        headless_session_test::SetUp();
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_EVENTS)) << SDL_GetError();
    }
    void TearDown() override
    {
        headless_session_test::TearDown();
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }

    // What the board says as it starts on the set (standard output and error).
    std::string start(const kit_board& board, const fs::path& set, bool* started = nullptr)
    {
        auto session = make_arcade_session(board.board, worker, cabinet);
        EXPECT_TRUE(session);
        if (!session)
            return {};
        std::string out, err;
        const bool ok = board_kit::initialize_captured(*session, set.string(), &out, &err);
        if (started)
            *started = ok;
        return out + err;
    }
};

// Two members of different ROM regions of each kit set damaged together in its zip: the board's start names each
// one damaged, and how, itself.
TEST_F(session_test, two_damaged_members_of_a_kit_set_zip_are_named_damaged_by_the_start)
{
    const board_kit::program_audit_rows rows;
    for (const kit_board& board : kit_boards()) {
        SCOPED_TRACE(board.label);
        const fs::path folder = board.write(home.root() / board.label / "folder");
        const fs::path roms = home.root() / board.label / "zip";
        fs::create_directories(roms);
        std::vector<rom_fixture::member> members;
        for (const fs::path& file : files_of(folder)) {
            const std::string ext = file.extension().string();
            if (ext == ".zip" || ext == ".chd") {
                fs::copy_file(file, roms / file.filename(), fs::copy_options::overwrite_existing);
                continue;
            }
            const std::string data = test_env::read_file(file);
            members.push_back({file.filename().string(), rom_fixture::bytes(data.begin(), data.end())});
        }
        const fs::path zip = roms / (folder.filename().string() + ".zip");
        rom_fixture::write_zip(zip, members, true);
        std::vector<std::string> damaged;
        for (const char* name : board.two_regions)
            for (const rom_fixture::member& member : members)
                if (member.name == name) {
                    board_kit::flip_member_byte_in_place(zip, member.name, member.data.size() / 2);
                    damaged.push_back(name);
                }
        ASSERT_FALSE(damaged.empty());
        const std::string said = start(board, zip);
        if (print_table())
            std::printf("%s start on %s with %zu members damaged:\n%s", board.label, zip.string().c_str(),
                        damaged.size(), said.c_str());
        for (const std::string& name : damaged)
            EXPECT_TRUE(names_damaged(said, name, zip)) << name << ": " << said;
    }
}

// Files the board also takes from a parent archive beside the set, moved there and then damaged there in turn: the
// audit and the start name each one damaged in that archive, and how.
TEST_F(session_test, a_damaged_member_of_a_parent_archive_is_named_damaged_in_it)
{
    const board_kit::program_audit_rows rows;
    for (const kit_board& board : kit_boards()) {
        if (board.in_parents.empty())
            continue;
        SCOPED_TRACE(board.label);
        const fs::path roms = home.root() / board.label;
        const fs::path folder = board.write(roms);
        std::map<std::string, std::vector<rom_fixture::member>> parents;
        for (const auto& [name, parent] : board.in_parents) {
            const std::string data = test_env::read_file(folder / name);
            parents[parent].push_back({name, rom_fixture::bytes(data.begin(), data.end())});
            fs::remove(folder / name);
        }
        for (const auto& [parent, members] : parents)
            rom_fixture::write_zip(roms / parent, members, true);
        const rom_audit_result whole = audit_rom_set(folder.string());
        ASSERT_TRUE(whole.passed) << whole.message;
        for (const auto& [name, parent] : board.in_parents) {
            SCOPED_TRACE(name);
            const fs::path zip = roms / parent;
            board_kit::flip_member_byte_in_place(zip, name, 100);
            const rom_audit_result result = audit_rom_set(folder.string());
            bool started = true;
            const std::string said = start(board, folder, &started);
            if (print_table())
                std::printf("%s %s damaged in %s: %s %s\n--- start:\n%s", board.label, name, parent,
                            result.passed ? "OK" : "FAIL", result.message.c_str(), said.c_str());
            EXPECT_FALSE(result.passed) << result.message;
            EXPECT_TRUE(names_damaged(result.message, name, zip)) << result.message;
            EXPECT_FALSE(started);
            EXPECT_TRUE(names_damaged(said, name, zip)) << said;
            board_kit::flip_member_byte_in_place(zip, name, 100);
        }
    }
}

// Two files of different ROM regions of each kit set taken away together: the audit's line and what the board says
// as its start fails name both, not only the first one its loader met.
TEST_F(session_test, two_files_of_different_regions_taken_away_are_both_named_by_the_audit_and_the_start)
{
    const board_kit::program_audit_rows rows;
    for (const kit_board& board : kit_boards()) {
        SCOPED_TRACE(board.label);
        const fs::path folder = board.write(home.root() / "sets" / board.label);
        for (const char* name : board.two_regions)
            ASSERT_TRUE(fs::remove(folder / name)) << name;
        const rom_audit_result result = audit_rom_set(folder.string());
        bool started = true;
        const std::string said = start(board, folder, &started);
        EXPECT_FALSE(started) << said;
        if (print_table())
            std::printf("%s %s + %s taken away: %s %s\n--- start:\n%s", board.label, board.two_regions[0],
                        board.two_regions[1], result.passed ? "OK" : "FAIL", result.message.c_str(), said.c_str());
        EXPECT_FALSE(result.passed) << result.message;
        EXPECT_EQ(result.message.find('\n'), std::string::npos) << result.message;
        for (const char* name : board.two_regions) {
            EXPECT_NE(result.message.find(name), std::string::npos) << name << ": " << result.message;
            EXPECT_NE(said.find(name), std::string::npos) << name << ": " << said;
        }
    }
}

}  // namespace
