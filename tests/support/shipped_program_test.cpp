// The shipped program holds none of the test seams that test programs link in place of its own parts.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

TEST(ShippedProgram, HoldsNoTestSeamOfVideoLauncherOrLink)
{
    std::ifstream in(VELK_PROGRAM, std::ios::binary);
    ASSERT_TRUE(in) << VELK_PROGRAM;
    const std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* seam : {
             "renderer_hooks", "renderer_test_hooks",           // the renderer's outside parts
             "presenter_hooks", "presenter_test_hooks",         // the presenter's reports
             "screen_observer", "observed_renderer",            // the launcher's screen watcher
             "read_launcher_frame",
             "clock_override", "set_launcher_clock",            // the launcher's clock
             "recorded_destinations", "recorded_link_sends",    // the Model 2 link's sender
             "model2_link_destination",
         })
        EXPECT_EQ(program.find(seam), std::string::npos) << seam;
}

}  // namespace
