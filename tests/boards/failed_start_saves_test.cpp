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

rom_set broken(rom_set set, const std::string& wrong_crc, const std::string& missing)
{
    set.flip_byte(wrong_crc, 0).drop(missing);
    return set;
}

struct saving_board {
    const char* name;
    ::board_type board;
    // Writes the broken set into the folder and gives the path the session starts on.
    std::function<fs::path(const fs::path& folder)> write_broken_set;
    // The saved files the board reads when it starts, relative to the temporary home.
    std::vector<std::pair<std::string, bytes>> saved;
};

void PrintTo(const saving_board& board, std::ostream* out)
{
    *out << board.name;
}

const std::vector<saving_board>& saving_boards()
{
    static const std::vector<saving_board> boards{
        {"system22", board_type::system22,
         [](const fs::path& folder) {
             const system22_kit::images none;
             system22_kit::write_companions(folder, none);
             return broken(system22_kit::ridgerac_set(none), "rr1data.6r", "rr1wav3.10l")
                 .write_folder(folder / "ridgerac");
         },
         {{"config/VELK/nvram/ridgerac/eeprom", pattern(8192, 1)}}},
        {"model1", board_type::model1,
         [](const fs::path& folder) {
             const model1_set_kind vf = 2;
             const std::string reset = model1_kit::reset_file(vf);
             const std::string other = model1_kit::rows(vf).front().name;
             return model1_kit::write_set(broken(model1_kit::complete_set(vf), other, reset), vf, folder, true);
         },
         {{"config/VELK/nvram/vf.nv", pattern(128, 2)}}},
        {"model2", board_type::model2,
         [](const fs::path& folder) {
             const rom_set complete = model2_kit::complete_set(model2_set::srallyc);
             const std::string other = complete.files().back().name;
             return model2_kit::write_set(broken(complete, other, "epr-17890a.30"), model2_set::srallyc, folder,
                                          true);
         },
         {{"config/VELK/nvram/srallyc/eeprom", pattern(128, 3)},
          {"config/VELK/nvram/srallyc/backup1", pattern(16384, 4)}}},
        {"wolfunit", board_type::midway,
         [](const fs::path& folder) {
             const rom_set complete = wolfunit_kit::kinst_set({mips_code::nop()});
             const fs::path set = broken(complete, "ki-l15d.u98", "u10-l1").write_folder(folder / "kinst");
             rom_fixture::write_file(set / "kinst.chd", bytes(1048576, 0));
             return set;
         },
         {{"home/.local/share/VELK/nvram/kinst.nvram", sector_record(1)}}},
        {"system16b", board_type::system16b,
         [](const fs::path& folder) {
             return broken(system16b_fixture::shinobi4(bytes(0x40000, 0)), "mpr-11363.a14", "mpr-11365.a16")
                 .write_folder(folder / "shinobi4");
         },
         {{"config/VELK/hi/shinobi4.hi", pattern(64, 5)}}},
        {"gng", board_type::capcom_gng,
         [](const fs::path& folder) {
             const rom_set complete(gng_fixture::set_files());
             return broken(complete, complete.files().front().name, complete.files().back().name)
                 .write_zip(folder / "gng.zip");
         },
         {{"config/VELK/hi/gng.hi", pattern(64, 6)}}},
        {"galaxian", board_type::galaxian,
         [](const fs::path& folder) {
             const auto& layout = discrete_fixture::layout(discrete_fixture::mooncrst_kind);
             const rom_set complete(discrete_fixture::set_files(discrete_fixture::mooncrst_kind));
             return broken(complete, layout.program.front(), layout.graphics.front())
                 .write_zip(folder / "mooncrst.zip");
         },
         {{"config/VELK/hi/mooncrst.hi", pattern(64, 7)}}},
        {"phoenix", board_type::phoenix,
         [](const fs::path& folder) {
             return broken(rom_set(phoenix_fixture::set_files()), "ic45", "ic23.3d").write_zip(folder / "phoenix.zip");
         },
         {{"config/VELK/hi/phoenix.hi", pattern(64, 8)}}},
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

TEST_P(failed_start, keeps_every_saved_file_byte_for_byte)
{
    const saving_board& board = GetParam();
    const fs::path set = board.write_broken_set(home.root() / "sets");
    for (const auto& [file, data] : board.saved)
        rom_fixture::write_file(home.root() / file, data);
    const auto before = saved_files();
    ASSERT_EQ(before.size(), board.saved.size());
    {
        auto session = make_arcade_session(board.board, worker, cabinet);
        ASSERT_TRUE(session);
        std::string out, err;
        EXPECT_FALSE(board_kit::initialize_captured(*session, set.string(), &out, &err)) << out << err;
    }
    EXPECT_EQ(changes(before, saved_files()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(saving_boards, failed_start, ::testing::ValuesIn(saving_boards()),
                         [](const ::testing::TestParamInfo<saving_board>& info) { return info.param.name; });

}  // namespace
