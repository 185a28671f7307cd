// The shipped program holds none of the test seams that test programs link in place of its own parts: not by name,
// and not in what it is linked from (its link map), which a stripped program cannot hide.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string whole_file(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ShippedProgram, HoldsNoTestSeamOfVideoLauncherLinkOrBoards)
{
    const std::string program = whole_file(VELK_PROGRAM);
    ASSERT_FALSE(program.empty()) << VELK_PROGRAM;
    for (const char* seam : {
             "renderer_hooks", "renderer_test_hooks",           // the renderer's outside parts
             "presenter_hooks", "presenter_test_hooks",         // the presenter's reports
             "screen_observer", "observed_renderer",            // the launcher's screen watcher
             "read_launcher_frame", "launcher_screen_record",   // and the records it fills
             "screen_note", "hint_text",
             "clock_override", "set_launcher_clock",            // the launcher's clock
             "font_override", "set_launcher_font_candidates",   // the launcher's font list
             "recorded_destinations", "recorded_link_sends",    // the Model 2 link's sender
             "model2_link_destination",
             "set_clock", "set_system1_clock", "input_filter",  // the System 1 session's clock and input filter
             "rumble_command_observer", "notify_rumble_command", // the record of motor commands
             "system22_slice_watch", "set_slice_observer",      // the System 22 session's slices
             "model2_slice_watch", "slice_hook",                // the Model 2 machine's slices
             "galaga_peer_override", "set_peer_probe",          // the Galaga session's link partner
             "wolfunit_keys_override", "set_keyboard_source",   // the Wolf unit session's player keys
         })
        EXPECT_EQ(program.find(seam), std::string::npos) << seam;
}

// Every object file the link map names, as "path.o" or "archive.a(member.o)"; the linkers write
// "archive.a(member.o):(.section)" (mold, lld) or the name on its own (gold, ld).
std::set<std::string> linked_objects(const std::string& map)
{
    std::set<std::string> objects;
    std::istringstream in(map);
    std::string token;
    while (in >> token) {
        if (const auto section = token.find(":("); section != std::string::npos) token.resize(section);
        if (token.ends_with(".o") || (token.ends_with(".o)") && token.find(".a(") != std::string::npos))
            objects.insert(token);
    }
    return objects;
}

TEST(ShippedProgram, IsLinkedFromNoTestObjectAndFromEachShippedPart)
{
    const std::string map = whole_file(VELK_PROGRAM_MAP);
    ASSERT_FALSE(map.empty()) << "no link map at " << VELK_PROGRAM_MAP;
    const std::set<std::string> objects = linked_objects(map);
    const std::string build = VELK_BUILD_DIR;
    // Objects and archives built from the test and benchmark folders: the test-support libraries among them.
    for (const std::string& o : objects)
        for (const std::string& folder : {std::string("tests/"), std::string("bench/")})
            EXPECT_FALSE(o.starts_with(folder) || o.starts_with(build + "/" + folder))
                << o << " is built from " << folder;
    // The program's own forms of the parts test programs replace, each taken from its library's archive: a seam
    // linked in their place would leave one out.
    for (const char* part : {"libvelk_video.a(renderer_parts.cpp.o)", "libvelk_video.a(presenter_reports.cpp.o)",
                             "libvelk_video.a(frame_rate_clock.cpp.o)", "libvelk_launcher.a(launcher_clock.cpp.o)",
                             "libvelk_launcher.a(launcher_fonts.cpp.o)", "libvelk_launcher.a(screen_watch.cpp.o)",
                             "libvelk_model2_link.a(model2_link_send.cpp.o)",
                             "libvelk_platform.a(atomic_file_place.cpp.o)", "libvelk_input.a(rumble_watch.cpp.o)",
                             "libvelk_namco.a(system1_parts.cpp.o)", "libvelk_namco.a(galaga_parts.cpp.o)",
                             "libvelk_system22.a(system22_parts.cpp.o)",
                             "libvelk_model2_machine.a(model2_machine_parts.cpp.o)",
                             "libvelk_wolfunit.a(wolfunit_parts.cpp.o)"}) {
        bool found = false;
        for (const std::string& o : objects) found = found || o.ends_with(std::string("/") + part) || o == part;
        EXPECT_TRUE(found) << part << " is not in the program's link";
    }
}

}  // namespace
