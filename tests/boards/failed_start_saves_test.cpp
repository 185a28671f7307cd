// Every board that keeps saved data, started on a broken set (one member with a wrong CRC, one member
// missing): the start fails, and the player's saved files stay byte for byte with nothing new beside them.
// OpenAL reads its configuration once per process, hence a program of its own with no sound device.
#include <gtest/gtest.h>

#include "boards/session_factory.h"
#include "tests/boards/galaxian/discrete_fixture.h"
#include "tests/boards/galaxian/phoenix_fixture.h"
#include "tests/boards/gng/gng_fixture.h"
#include "tests/boards/model1/model1_kit.h"
#include "tests/boards/model2/model2_kit.h"
#include "tests/boards/session_kit.h"
#include "tests/boards/system16b/system16b_fixture.h"
#include "tests/boards/system22/system22_kit.h"
#include "tests/boards/wolfunit/wolfunit_kit.h"

#include <SDL3/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using board_kit::bytes;
using board_kit::rom_set;

const bool no_audio_backend = [] {
    setenv("ALSOFT_DRIVERS", "velk-no-such-backend", 1);
    return true;
}();

bytes pattern(std::size_t size, uint8_t seed)
{
    bytes data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<uint8_t>(seed + 7 * i);
    return data;
}

// One Wolf unit record of a sector on the disc: a file the board would take.
bytes sector_record(uint8_t sector)
{
    bytes record = pattern(520, 3);
    std::fill(record.begin(), record.begin() + 8, 0);
    record[7] = sector;
    return record;
}

struct saving_board {
    const char* name;
    ::board_type board;
    // The whole set as the board takes it, and how it is written into a folder (gives the path to start on).
    std::function<rom_set()> complete;
    std::function<fs::path(const rom_set& set, const fs::path& folder)> write;
    // The member given a wrong CRC and the member left out, with what the start says about each. A board
    // that checks no member's CRC has none.
    std::string wrong_crc, missing;
    std::string wrong_crc_said, missing_said;
    // The saved files the board reads when it starts, relative to the temporary home.
    std::vector<std::pair<std::string, bytes>> saved;
};

void PrintTo(const saving_board& board, std::ostream* out)
{
    *out << board.name;
}

std::function<fs::path(const rom_set&, const fs::path&)> as_folder(const char* name)
{
    return [name](const rom_set& set, const fs::path& folder) { return set.write_folder(folder / name); };
}

std::function<fs::path(const rom_set&, const fs::path&)> as_zip(const char* name)
{
    return [name](const rom_set& set, const fs::path& folder) { return set.write_zip(folder / name); };
}

const std::vector<saving_board>& saving_boards()
{
    static const model1_set_kind vf = 2;
    static const std::vector<saving_board> boards{
        // The device firmware the kit provides lies in the set folder, so the board gets as far as the
        // set's own faults: its MCU needs both the C74 firmware and the data ROM.
        {"system22", board_type::system22,
         [] {
             const system22_kit::images none;
             rom_set set = system22_kit::ridgerac_set(none);
             set.add("c71.bin", system22_kit::c71_file(none)).add("c74.bin", system22_kit::c74_file(none));
             return set;
         },
         as_folder("ridgerac"), "c74.bin", "rr1data.6r", "Wrong CRC for c74.bin", "Missing ROM: rr1data.6r",
         {{"config/VELK/nvram/ridgerac/eeprom", pattern(8192, 1)}}},
        {"model1", board_type::model1, [] { return model1_kit::complete_set(vf); },
         [](const rom_set& set, const fs::path& folder) { return model1_kit::write_set(set, vf, folder, true); },
         model1_kit::rows(vf).front().name, model1_kit::reset_file(vf),
         std::string("Wrong CRC for ") + model1_kit::rows(vf).front().name, std::string("Missing ROM: ") + model1_kit::reset_file(vf),
         {{"config/VELK/nvram/vf.nv", pattern(128, 2)}}},
        {"model2", board_type::model2, [] { return model2_kit::complete_set(model2_set::srallyc); },
         [](const rom_set& set, const fs::path& folder) {
             return model2_kit::write_set(set, model2_set::srallyc, folder, true);
         },
         model2_kit::complete_set(model2_set::srallyc).files().back().name, "epr-17890a.30",
         "Wrong CRC for " + model2_kit::complete_set(model2_set::srallyc).files().back().name,
         "Missing ROM: epr-17890a.30",
         {{"config/VELK/nvram/srallyc/eeprom", pattern(128, 3)},
          {"config/VELK/nvram/srallyc/backup1", pattern(16384, 4)}}},
        {"wolfunit", board_type::midway, [] { return wolfunit_kit::kinst_set({mips_code::nop()}); },
         [](const rom_set& set, const fs::path& folder) {
             const fs::path written = set.write_folder(folder / "kinst");
             rom_fixture::write_file(written / "kinst.chd", bytes(1048576, 0));
             return written;
         },
         // A sound chip it goes without; the boot ROM it cannot.
         "", "ki-l15d.u98", "", "ROM LOAD FAILED: Archive is not a recognized Killer Instinct ROM set (missing boot ROM).",
         {{"home/.local/share/VELK/nvram/kinst.nvram", sector_record(1)}}},
        {"system16b", board_type::system16b, [] { return system16b_fixture::shinobi4(bytes(0x40000, 0)); },
         as_folder("shinobi4"), "", "mpr-11365.a16", "", "Missing one of the tile ROMs (mpr-11363/64/65)",
         {{"config/VELK/hi/shinobi4.hi", pattern(64, 5)}}},
        {"gng", board_type::capcom_gng, [] { return rom_set(gng_fixture::set_files()); }, as_zip("gng.zip"),
         rom_set(gng_fixture::set_files()).files().front().name, rom_set(gng_fixture::set_files()).files().back().name,
         "Not the supported Ghosts'n Goblins parent ROM set",
         "Missing ROM file: " + rom_set(gng_fixture::set_files()).files().back().name,
         {{"config/VELK/hi/gng.hi", pattern(64, 6)}}},
        {"galaxian", board_type::galaxian,
         [] { return rom_set(discrete_fixture::set_files(discrete_fixture::mooncrst_kind)); }, as_zip("mooncrst.zip"),
         "", discrete_fixture::layout(discrete_fixture::mooncrst_kind).graphics.front(), "",
         std::string("Moon Cresta graphics ROM missing: ") +
             discrete_fixture::layout(discrete_fixture::mooncrst_kind).graphics.front(),
         {{"config/VELK/hi/mooncrst.hi", pattern(64, 7)}}},
        {"phoenix", board_type::phoenix, [] { return rom_set(phoenix_fixture::set_files()); }, as_zip("phoenix.zip"),
         "", "ic23.3d", "", "Phoenix ROM missing: ic23.3d", {{"config/VELK/hi/phoenix.hi", pattern(64, 8)}}},
    };
    return boards;
}

struct failed_start : board_kit::headless_session_test, ::testing::WithParamInterface<saving_board> {
    test_env::scoped_env saves_env{"VELK_HISCORE_PATH", "VELK_CABINET_NODE", "MODEL2_COMM_NODE"};

    void SetUp() override
    {
        ASSERT_TRUE(no_audio_backend);
        headless_session_test::SetUp();
        for (const char* name : {"VELK_HISCORE_PATH", "VELK_CABINET_NODE", "MODEL2_COMM_NODE"})
            unsetenv(name);
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_EVENTS)) << SDL_GetError();
    }
    void TearDown() override
    {
        headless_session_test::TearDown();
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }

    // Every file in the folders where the boards keep saved data, with its bytes.
    std::map<fs::path, std::string> saved_files() const
    {
        std::map<fs::path, std::string> files;
        for (const fs::path& folder : {home.config() / "VELK", home.root() / "home" / ".local" / "share" / "VELK"}) {
            if (!fs::exists(folder))
                continue;
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
                if (entry.is_regular_file() && entry.path().extension() != ".log")
                    files[entry.path()] = test_env::read_file(entry.path());
        }
        return files;
    }
};

// What changed from `before` to `after`, one line a file.
std::vector<std::string> changes(const std::map<fs::path, std::string>& before,
                                 const std::map<fs::path, std::string>& after)
{
    std::vector<std::string> lines;
    for (const auto& [path, data] : before) {
        const auto now = after.find(path);
        if (now == after.end())
            lines.push_back("gone: " + path.string());
        else if (now->second != data)
            lines.push_back("rewritten: " + path.string() + " (" + std::to_string(now->second.size()) + " bytes)");
    }
    for (const auto& [path, data] : after)
        if (!before.count(path))
            lines.push_back("new: " + path.string() + " (" + std::to_string(data.size()) + " bytes)");
    return lines;
}

// Each fault alone stops the start, and says so; with both, the start fails on one of them. Every time
// the saved files stay as they were.
TEST_P(failed_start, keeps_every_saved_file_byte_for_byte)
{
    const saving_board& board = GetParam();
    for (const auto& [file, data] : board.saved)
        rom_fixture::write_file(home.root() / file, data);
    const auto before = saved_files();
    ASSERT_EQ(before.size(), board.saved.size());
    struct fault {
        const char* name;
        bool wrong_crc, missing;
    };
    // A board without a CRC case says nothing about one: its "both" set is its "missing" set.
    ASSERT_EQ(board.wrong_crc.empty(), board.wrong_crc_said.empty());
    ASSERT_FALSE(board.missing_said.empty());
    for (const fault& f : {fault{"wrong CRC", true, false}, fault{"missing", false, true}, fault{"both", true, true}}) {
        if (f.wrong_crc && board.wrong_crc.empty())
            continue;
        SCOPED_TRACE(f.name);
        rom_set set = board.complete();
        if (f.wrong_crc)
            set.flip_byte(board.wrong_crc, 0);
        if (f.missing)
            set.drop(board.missing);
        const fs::path folder = home.root() / "sets" / f.name;
        const fs::path path = board.write(set, folder);
        {
            auto session = make_arcade_session(board.board, worker, cabinet);
            ASSERT_TRUE(session);
            std::string out, err;
            EXPECT_FALSE(board_kit::initialize_captured(*session, path.string(), &out, &err)) << out << err;
            const std::string said = out + err;
            const bool crc_said = said.find(board.wrong_crc_said) != std::string::npos;
            const bool missing_said = said.find(board.missing_said) != std::string::npos;
            if (f.wrong_crc && f.missing)
                EXPECT_TRUE(crc_said || missing_said) << said;
            else
                EXPECT_TRUE(f.wrong_crc ? crc_said : missing_said) << said;
        }
        EXPECT_EQ(changes(before, saved_files()), std::vector<std::string>{});
    }
}

// A board started on its set's zip with a member's data spoilt says that member is damaged, and how.
TEST_P(failed_start, a_damaged_member_is_named_damaged)
{
    const saving_board& board = GetParam();
    rom_set set = board.complete();
    const fs::path path = board.write(set, home.root() / "sets" / "damaged");
    if (path.extension() != ".zip" || !set.has(board.missing))
        GTEST_SKIP() << "its set is kept as a folder";
    board_kit::flip_member_byte_in_place(path, board.missing, set.at(board.missing).size() / 2);
    auto session = make_arcade_session(board.board, worker, cabinet);
    ASSERT_TRUE(session);
    std::string out, err;
    EXPECT_FALSE(board_kit::initialize_captured(*session, path.string(), &out, &err)) << out << err;
    // How depends on where the data breaks: a stored member fails its CRC, a deflated one may no longer inflate.
    const std::string said = out + err;
    const std::size_t at = said.find("): " + board.missing + " in " + path.string());
    ASSERT_NE(at, std::string::npos) << said;
    EXPECT_NE(said.rfind("Damaged ROM (", at), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(saving_boards, failed_start, ::testing::ValuesIn(saving_boards()),
                         [](const ::testing::TestParamInfo<saving_board>& info) { return info.param.name; });

}  // namespace
