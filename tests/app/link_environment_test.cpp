/*
 * Checks what set_cabinet_environment leaves in the process environment by looking at it from
 * outside: each check spawns an "env" child and compares the link variables it prints with an
 * expected map. The fixture first plants stale video and netplay values, so a test also sees
 * whether leftovers are cleared. The environment is shared by the whole process and carries over
 * from one call to the next within a test, which both tests rely on.
 */
#include "app/link_environment.h"

#include "platform/process.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <map>
#include <unistd.h>

namespace {

// Acts as the filter for the child's output: a variable missing here goes unnoticed by both tests,
// even when it is set wrongly.
const char* const link_variables[] = {
    "VELK_CABINET_NODE",     "VELK_CABINET_COUNT",       "MODEL2_COMM_NODE",        "MODEL2_COMM_COUNT",
    "MODEL2_COMM_LOCAL_PORT", "MODEL2_COMM_PEER_PORT",   "MODEL2_COMM_NETWORK",     "SYSTEM22_C139_NODE",
    "SYSTEM22_C139_LOCAL_PORT", "SYSTEM22_C139_PEER_PORT", "SYSTEM22_C139_NETWORK", "VELK_INPUT_LINK",
    "VELK_NETPLAY",          "VELK_VIDEO_ROLE",          "VELK_VIDEO_PORT",         "DUDUVO_CONTROLLER",
    "VELK_CABINET_ALONE"};

// The link variables as a child process sees them.
std::map<std::string, std::string> child_link_environment()
{
    auto ends = platform::make_pipe(0);
    auto child = platform::spawn_process({"env"}, {ends->write_fd, -1});
    // The parent's copy of the write end must be closed before reading, or read would never report
    // end of file and the loop below would hang.
    close(ends->write_fd);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(ends->read_fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(ends->read_fd);
    // By now the output has been read to its end. If the spawn failed there is no child to end,
    // and the map comes out empty.
    if (child) platform::terminate_process(*child, 1000);
    std::map<std::string, std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Only the first '=' splits the line, so a value that contains '=' itself is kept whole.
        auto equals = line.find('=');
        std::string name = line.substr(0, equals);
        for (const char* variable : link_variables)
            if (name == variable) found[name] = line.substr(equals + 1);
    }
    return found;
}

struct link_environment_test : ::testing::Test {
    // Names the same variables as link_variables; keep the two lists in step.
    test_env::scoped_env saved{"VELK_CABINET_NODE",       "VELK_CABINET_COUNT",       "MODEL2_COMM_NODE",
                               "MODEL2_COMM_COUNT",       "MODEL2_COMM_LOCAL_PORT",   "MODEL2_COMM_PEER_PORT",
                               "MODEL2_COMM_NETWORK",     "SYSTEM22_C139_NODE",       "SYSTEM22_C139_LOCAL_PORT",
                               "SYSTEM22_C139_PEER_PORT", "SYSTEM22_C139_NETWORK",    "VELK_INPUT_LINK",
                               "VELK_NETPLAY",            "VELK_VIDEO_ROLE",          "VELK_VIDEO_PORT",
                               "DUDUVO_CONTROLLER",       "VELK_CABINET_ALONE"};
    void SetUp() override
    {
        // None of the expected maps holds the two video variables, so these values must be gone
        // after the first call.
        setenv("VELK_VIDEO_ROLE", "1", 1);
        setenv("VELK_VIDEO_PORT", "4000", 1);
        setenv("VELK_NETPLAY", "1", 1);
    }
};

using env_map = std::map<std::string, std::string>;

} // namespace

TEST_F(link_environment_test, cabinet_roles_write_the_whole_set)
{
    struct link_case {
        int node, count;
        uint16_t base;
        bool model2, system22, network, input, alone;
        // The complete set, not a subset: a variable that should be absent, such as
        // VELK_CABINET_ALONE when alone is false, fails the comparison if present.
        env_map expected;
    };
    // Node 2 of 2 on base 35112 listens on 35112 + 1 = 35113 and has its peer at 35112; node 3 of
    // 3 listens on 35114 and wraps round to 35112. DUDUVO_CONTROLLER is the node less one. A count
    // of 12 comes out as 8.
    const link_case cases[] = {
        {2, 2, 35112, true, true, true, false, true,
         {{"VELK_CABINET_NODE", "2"}, {"VELK_CABINET_COUNT", "2"}, {"VELK_CABINET_ALONE", "1"}, {"MODEL2_COMM_NODE", "2"},
          {"MODEL2_COMM_COUNT", "2"}, {"MODEL2_COMM_LOCAL_PORT", "35113"}, {"MODEL2_COMM_PEER_PORT", "35112"},
          {"MODEL2_COMM_NETWORK", "1"}, {"SYSTEM22_C139_NODE", "2"}, {"SYSTEM22_C139_LOCAL_PORT", "35113"},
          {"SYSTEM22_C139_PEER_PORT", "35112"}, {"SYSTEM22_C139_NETWORK", "1"}, {"DUDUVO_CONTROLLER", "1"}}},
        {1, 2, 35112, true, true, false, true, false,
         {{"VELK_CABINET_NODE", "1"}, {"VELK_CABINET_COUNT", "2"}, {"MODEL2_COMM_NODE", "1"},
          {"MODEL2_COMM_COUNT", "2"}, {"MODEL2_COMM_LOCAL_PORT", "35112"}, {"MODEL2_COMM_PEER_PORT", "35113"},
          {"SYSTEM22_C139_NODE", "1"}, {"SYSTEM22_C139_LOCAL_PORT", "35112"}, {"SYSTEM22_C139_PEER_PORT", "35113"},
          {"VELK_INPUT_LINK", "1"}, {"VELK_NETPLAY", "1"}, {"DUDUVO_CONTROLLER", "0"}}},
        {3, 3, 35112, true, false, false, false, false,
         {{"VELK_CABINET_NODE", "3"}, {"VELK_CABINET_COUNT", "3"}, {"MODEL2_COMM_NODE", "3"},
          {"MODEL2_COMM_COUNT", "3"}, {"MODEL2_COMM_LOCAL_PORT", "35114"}, {"MODEL2_COMM_PEER_PORT", "35112"},
          {"DUDUVO_CONTROLLER", "2"}}},
        {8, 12, 100, false, true, false, false, false,
         {{"VELK_CABINET_NODE", "8"}, {"VELK_CABINET_COUNT", "8"}, {"SYSTEM22_C139_NODE", "8"},
          {"SYSTEM22_C139_LOCAL_PORT", "100"}, {"SYSTEM22_C139_PEER_PORT", "100"}, {"DUDUVO_CONTROLLER", "7"}}},
        {2, 2, 65535, true, true, false, false, false,
         {{"VELK_CABINET_NODE", "2"}, {"VELK_CABINET_COUNT", "2"}, {"MODEL2_COMM_NODE", "2"},
          {"MODEL2_COMM_COUNT", "2"}, {"MODEL2_COMM_LOCAL_PORT", "65536"}, {"MODEL2_COMM_PEER_PORT", "65535"},
          {"SYSTEM22_C139_NODE", "2"}, {"SYSTEM22_C139_LOCAL_PORT", "0"}, {"SYSTEM22_C139_PEER_PORT", "65535"},
          {"DUDUVO_CONTROLLER", "1"}}},
    };
    // Nothing is reset between rows, so the third row also proves that VELK_INPUT_LINK and
    // VELK_NETPLAY from the second are removed.
    for (const link_case& c : cases) {
        set_cabinet_environment(c.node, c.count, c.base, c.model2, c.system22, c.network, c.input, c.alone);
        EXPECT_EQ(child_link_environment(), c.expected) << "node " << c.node << " of " << c.count;
    }
}

TEST_F(link_environment_test, no_link_removes_them_all)
{
    set_cabinet_environment(2, 2, 35112, true, true, true, true, true);
    // Without this, a child that printed nothing would let the empty comparisons below pass.
    ASSERT_FALSE(child_link_environment().empty());
    // Nodes outside 1 to count mean no link: zero, negative, and 3 of 2.
    for (int node : {0, -1, 3}) {
        // Fills the full set again, so each node has something to remove.
        set_cabinet_environment(2, 2, 35112, true, true, true, true, true);
        set_cabinet_environment(node, 2, 35112, true, true, true, true, true);
        EXPECT_EQ(child_link_environment(), env_map{}) << "node " << node;
    }
}
