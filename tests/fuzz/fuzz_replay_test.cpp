// Every harness over its seed corpus and every crash input found so far, so a fixed crash stays fixed.
#include <gtest/gtest.h>

#include "tests/fuzz/fuzz_targets.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Test names show the harness, not the bytes of its record.
void PrintTo(const fuzz_target& target, std::ostream* out) { *out << target.name; }

namespace {

std::vector<fs::path> inputs_of(const std::string& target)
{
    std::vector<fs::path> files;
    for (const char* kind : {"corpus", "crashes"}) {
        const fs::path folder = fs::path(VELK_FUZZ_DIR) / kind / target;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

class fuzz_replay : public ::testing::TestWithParam<fuzz_target> {};

TEST_P(fuzz_replay, every_seed_and_past_crash_runs_clean)
{
    const std::vector<fs::path> files = inputs_of(GetParam().name);
    ASSERT_FALSE(files.empty()) << "no seeds for " << GetParam().name;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        SCOPED_TRACE(file.string());
        EXPECT_EQ(GetParam().run(bytes.data(), bytes.size()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(harness, fuzz_replay, ::testing::ValuesIn(fuzz_targets().begin(), fuzz_targets().end()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
