#include "saves/bad_file.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::string read(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(BadFile, MovesToTheFirstFreeNameAndKeepsEarlierOnes)
{
    const fs::path dir = fs::path(testing::TempDir()) / "bad_file_test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "game.nv";
    write(dir / "game.nv.bad", "first");
    write(file, "second");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(set_aside_bad_file(file, "NVRAM", "wrong size"));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(read(dir / "game.nv.bad"), "first");
    EXPECT_EQ(read(dir / "game.nv.bad.2"), "second");
    EXPECT_EQ(said, "NVRAM: " + file.string() + " could not be read (wrong size); kept as " +
                        (dir / "game.nv.bad.2").string() + ", starting from the defaults.\n");
}

TEST(BadFile, AMissingFileIsNotMoved)
{
    const fs::path file = fs::path(testing::TempDir()) / "bad_file_missing.nv";
    fs::remove(file);
    EXPECT_FALSE(move_bad_file_aside(file).has_value());
}
