/*
 * Checks how a save that cannot be read is moved out of the way: the name it gets, the line
 * printed on stderr, and the result when there is nothing to move. The tests use real files in a
 * scratch folder and compare their bytes.
 */
#include "saves/bad_file.h"
#include "tests/app/test_env.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

// The unnamed stream closes at the end of the statement, so the text is in the file before the
// next call looks.
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::string read(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(BadFile, MovesToTheFirstFreeNameAndKeepsEarlierOnes)
{
    const test_env::temp_dir scratch;
    const fs::path dir = scratch.path();
    const fs::path file = dir / "game.nv";
    // With this name taken, the second file has to go to game.nv.bad.2.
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
    const test_env::temp_dir scratch;
    const fs::path file = scratch.path() / "bad_file_missing.nv";
    EXPECT_FALSE(move_bad_file_aside(file).has_value());
}
