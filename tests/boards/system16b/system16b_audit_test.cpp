// The ROM audit of a System 16B folder, run as a new user would: the program on the command line.
#include <gtest/gtest.h>

#include "boards/system16b/system16b_machine.h"
#include "catalog/audit.h"
#include "tests/boards/audit_rows.h"
#include "tests/boards/program_run.h"
#include "tests/boards/system16b/system16b_coin_set.h"
#include "tests/boards/system16b/system16b_fixture.h"
#include "tests/support/unreadable_folder.h"

#include <filesystem>
#include <functional>

namespace {

using board_kit::bytes;
namespace fx = system16b_fixture;

struct audit_case {
    const char* what;
    bool blank_sprites;
    std::string line;
    int status;
};

TEST(system16b_audit, a_complete_aliensyn_folder_passes_and_blank_sprites_fail)
{
    const audit_case cases[] = {
        {"complete", false, "OK  aliensyn: All required entries passed this loader's validation checks.", 0},
        {"blank sprites", true,
         "FAIL  aliensyn: Gameplay ROMs were found, but sprite or unencrypted sound ROM data is incomplete.", 1},
    };
    for (const audit_case& c : cases) {
        SCOPED_TRACE(c.what);
        test_env::temp_dir dir;
        board_kit::m68k_code main(fx::main_origin);
        main.bra_self();
        auto set = fx::aliensyn(fx::program_image(0x30000, main, 0xFFFF00), fx::idle_z80());
        if (c.blank_sprites)
            for (const char* name : {"epr-10713.b5", "epr-10709.b1", "epr-10714.b6", "epr-10710.b2",
                                     "epr-10715.b7", "epr-10711.b3", "epr-10716.b8", "epr-10712.b4"})
                set.at(name) = bytes(0x10000, 0xFF);
        const auto folder = set.write_folder(dir.path() / "aliensyn");
        board_kit::run_options options;
        options.temporary_home = true;
        options.headless = true;
        board_kit::program_run run({VELK_PROGRAM, "--audit-roms", folder.string()}, options);
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.wait_exit(60000), c.status);
        EXPECT_NE(run.out().find(c.line + "\n"), std::string::npos) << run.out() << run.err();
    }
}

namespace fs = std::filesystem;

// aliensyn's sprite ROM epr-10712.b4 spoilt each way an owner's file goes bad: the audit names it, with why, and
// fails the set (which the board still runs, without that bank of sprites); the start says which file it goes
// without. As the program itself audits it: the folder as it is, and the zip with the CRC error.
TEST(system16b_audit, a_sprite_rom_it_cannot_have_is_named_by_the_audit_and_the_start)
{
    const board_kit::program_audit_rows rows;
    struct spoil {
        const char* how;
        std::function<void(const fs::path& rom)> make;
        std::string line;  // after "Incomplete set, the game runs without: "; <rom> for the file's path
    };
    const std::vector<spoil> spoils{
        {"mode 000", [](const fs::path& rom) { fs::permissions(rom, fs::perms::none); },
         "ROM cannot be read (Permission denied): <rom>"},
        {"a link to nowhere",
         [](const fs::path& rom) {
             fs::remove(rom);
             fs::create_symlink(rom.parent_path() / "gone", rom);
         },
         "ROM cannot be read (it is a link to nothing): <rom>"},
        {"a folder",
         [](const fs::path& rom) {
             fs::remove(rom);
             fs::create_directory(rom);
         },
         "ROM cannot be read (it is a folder): <rom>"},
        {"deleted", [](const fs::path& rom) { fs::remove(rom); }, "missing sprite pair epr-10716.b8 + epr-10712.b4"},
        {"a CRC error in aliensyn.zip", {}, "Damaged ROM (CRC error in the zip): epr-10712.b4 in <rom>"},
    };
    for (const spoil& s : spoils) {
        SCOPED_TRACE(s.how);
        const test_env::temp_dir dir;
        const without_read_override as_a_user;
        const board_kit::rom_set set = system16b_fixture::coin_set();
        fs::path path, rom;
        if (s.make) {
            path = set.write_folder(dir.path() / "aliensyn");
            rom = path / "epr-10712.b4";
            s.make(rom);
        } else {
            path = rom = set.write_zip(dir.path() / "aliensyn.zip");
            board_kit::flip_member_byte_in_place(path, "epr-10712.b4", 100);
        }
        std::string line = s.line;
        if (const std::size_t at = line.find("<rom>"); at != std::string::npos)
            line.replace(at, 5, rom.string());
        const rom_audit_result audit = audit_rom_set(path.string());
        EXPECT_FALSE(audit.passed);
        EXPECT_EQ(audit.message, "Incomplete set, the game runs without: " + line);

        system16b::machine machine;
        ::testing::internal::CaptureStderr();
        const bool started = machine.initialize(path.string());
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(started) << "the board runs a set without a bank of sprites";
        EXPECT_NE(said.find("shinobi: aliensyn runs without a file: " + line + "\n"), std::string::npos) << said;
        // The program's own audit of the locked folder (as root, without the read override) and of the zip.
        const bool locked = std::string(s.how) == "mode 000";
        if (s.make && !locked)
            continue;
        board_kit::run_options options;
        options.temporary_home = true;
        options.headless = true;
        options.without_read_override = true;
        board_kit::program_run run({VELK_PROGRAM, "--audit-roms", path.string()}, options);
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.wait_exit(60000), 1);
        EXPECT_EQ(run.out(), "FAIL  aliensyn: Incomplete set, the game runs without: " + line + "\n") << run.err();
        if (locked)
            fs::permissions(rom, fs::perms::owner_read | fs::perms::owner_write);
    }
}

}  // namespace
