// The trace switches are read once per process, so this program sets them before its first run.
#include "boards/model2/model2_geometry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>

#include "tests/boards/model2/model2_video_kit.h"

namespace {

using namespace model2_video;
using namespace model2_video_kit;

int count_of(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(model2_geometry_trace, CommandLinesUpToTheLimitAndNonFiniteVertices)
{
    setenv("MODEL2_TRACE_GEO", "0x3", 1);
    setenv("MODEL2_TRACE_INF", "", 1);
    model2_geometry_state state;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    object_data data({nan, 0, 1}, {0, 0, 1});
    data.end();
    std::copy(data.words.begin(), data.words.end(), state.data_ram_a.begin() + 0x42);
    command_list list;
    list.mode(0).object(0, 0, 0x42, 1).mode(1).jump(list.at + 4).focus(2, 3).mode(0).end();
    const std::vector<uint8_t> no_rom;
    ::testing::internal::CaptureStdout();
    for (int frame = 0; frame < 20; ++frame)
        process_geometry(state, list.window, 0, no_rom, no_rom, 255);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Commands before a run's first object are not traced (its list stays empty); three lines in all.
    EXPECT_EQ(count_of(out, "GEO cmd="), 3);
    EXPECT_NE(out.find("GEO cmd=07 opcode=03800000 focus=1/1 matrix=1,0,0/0,1,0/0,0,1/0,0,0\n"), std::string::npos);
    EXPECT_EQ(count_of(out, "INF oba=00000042 p0=nan,nan,nan focus="), 8); // at most eight per process
}

} // namespace
