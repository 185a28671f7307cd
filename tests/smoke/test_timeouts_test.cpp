// Every test CTest knows ends: each has a TIMEOUT, so that one that hangs fails instead of holding CI, and the
// sanitised builds, several times slower, make every bound longer, a test's own too.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <string>

namespace {

// Each test of this build with its TIMEOUT (0 without one); a program that was not built stands for its tests
// with a placeholder of no properties, which is left out.
std::map<std::string, double> listed_timeouts()
{
    const std::string command = std::string("'") + CTEST_COMMAND + "' --show-only=json-v1 --test-dir '" +
                                TEST_BUILD_DIR + "' 2>/dev/null";
    std::map<std::string, double> timeouts;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << command;
        return timeouts;
    }
    std::string listing;
    char chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        listing.append(chunk, got);
    EXPECT_EQ(pclose(pipe), 0) << command;
    const nlohmann::json tests = nlohmann::json::parse(listing, nullptr, false).value("tests", nlohmann::json());
    EXPECT_TRUE(tests.is_array()) << listing.substr(0, 200);
    if (!tests.is_array())
        return timeouts;
    for (const nlohmann::json& test : tests) {
        const std::string name = test.value("name", "");
        if (name.ends_with("_NOT_BUILT"))
            continue;
        double timeout = 0;
        for (const nlohmann::json& property : test.value("properties", nlohmann::json::array())) {
            const nlohmann::json value = property.value("value", nlohmann::json());
            if (property.value("name", "") == "TIMEOUT" && value.is_number())
                timeout = value.get<double>();
        }
        timeouts[name] = timeout;
    }
    return timeouts;
}

TEST(test_timeouts, every_registered_test_has_a_timeout)
{
    const std::map<std::string, double> timeouts = listed_timeouts();
    std::size_t unbounded = 0;
    std::string named;
    for (const auto& [name, timeout] : timeouts)
        if (timeout <= 0 && ++unbounded <= 10)
            named += "\n  " + name;
    EXPECT_GT(timeouts.size(), 1u);
    EXPECT_EQ(unbounded, 0u) << "of " << timeouts.size() << " tests, without a TIMEOUT:" << named;
}

// A bound a test gives itself (the whole-program lobby tests' 240 s through velk_test, the bootstrap lock test's
// 120 s through set_tests_properties) is scaled for the build as the default is: a sanitised run of a test that
// passes in its own time in a plain build must not end on that time.
TEST(test_timeouts, a_tests_own_bound_is_scaled_with_the_build)
{
    const std::map<std::string, double> timeouts = listed_timeouts();
    const struct {
        const char* name;
        double own;
    } rows[] = {
        {"LobbyLaunchers.ThreeMachinesStartSystemLinkTogetherAndTakeTurnsTellsTheThirdItHasNoPlace", 240},
        {"bootstrap_lock_test", 120},
    };
    for (const auto& row : rows) {
        const auto found = timeouts.find(row.name);
        if (found == timeouts.end())
            continue;  // not part of this build (the thread-sanitised one builds a few programs only)
        EXPECT_EQ(found->second, row.own * VELK_TEST_TIMEOUT_SCALE) << row.name;
    }
    const auto defaulted = timeouts.find("test_timeouts.every_registered_test_has_a_timeout");
    ASSERT_NE(defaulted, timeouts.end());
    EXPECT_EQ(defaulted->second, 600 * VELK_TEST_TIMEOUT_SCALE);
}

}  // namespace
