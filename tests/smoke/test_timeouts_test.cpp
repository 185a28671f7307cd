// Every test CTest knows ends: each has a TIMEOUT, so that one that hangs fails instead of holding CI.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

namespace {

TEST(test_timeouts, every_registered_test_has_a_timeout)
{
    const std::string command = std::string("'") + CTEST_COMMAND + "' --show-only=json-v1 --test-dir '" +
                                TEST_BUILD_DIR + "' 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr) << command;
    std::string listing;
    char chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        listing.append(chunk, got);
    ASSERT_EQ(pclose(pipe), 0) << command;
    const nlohmann::json tests = nlohmann::json::parse(listing, nullptr, false).value("tests", nlohmann::json());
    ASSERT_TRUE(tests.is_array()) << listing.substr(0, 200);

    std::size_t unbounded = 0;
    std::string named;
    for (const nlohmann::json& test : tests) {
        const std::string name = test.value("name", "");
        // A program that was not built stands for its tests with a placeholder of no properties.
        if (name.ends_with("_NOT_BUILT"))
            continue;
        bool bounded = false;
        for (const nlohmann::json& property : test.value("properties", nlohmann::json::array())) {
            const nlohmann::json value = property.value("value", nlohmann::json());
            if (property.value("name", "") == "TIMEOUT" && value.is_number() && value.get<double>() > 0)
                bounded = true;
        }
        if (!bounded && ++unbounded <= 10)
            named += "\n  " + name;
    }
    EXPECT_GT(tests.size(), 1u);
    EXPECT_EQ(unbounded, 0u) << "of " << tests.size() << " tests, without a TIMEOUT:" << named;
}

}  // namespace
