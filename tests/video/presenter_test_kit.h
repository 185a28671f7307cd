// Shared by the presenter tests: a private home with the session log open for the whole program,
// the log's text, and quick settings and test pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/paths.h"
#include "config/settings.h"
#include "tests/app/test_env.h"
#include "video/polygon_renderer_gpu.h"

namespace presenter_kit {

// Gives the presenter tests one home and one session log that last for the whole test program, and
// helpers to read that log and build inputs. A gtest global environment, registered during static
// initialisation, creates the home before the first test and deletes it after the last. Because
// the log is shared, a test that counts lines should compare the count before and after its own
// work.
inline test_env::fake_home* process_home = nullptr;

struct home_environment : testing::Environment {
    void SetUp() override
    {
        process_home = new test_env::fake_home;
        std::filesystem::create_directories(log_directory());
        open_session_log();
    }
    void TearDown() override
    {
        delete process_home;
        process_home = nullptr;
    }
};
// gtest owns the environment and deletes it. As an inline variable it is registered once, however
// many test files include this header.
inline const auto* const registered_home = testing::AddGlobalTestEnvironment(new home_environment);

inline std::string log_text() { return test_env::read_file(session_log_path()); }

inline std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    // Moving on by one character counts overlapping matches too: "aa" is found twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

inline emulator_settings quick_settings(int32_t renderer = 1)
{
    emulator_settings settings;
    settings.vsync = false;
    settings.show_renderer = false;
    settings.renderer = renderer;
    return settings;
}

// Top-down RGBA: red = column, green = row, blue 77.
inline std::vector<uint8_t> pattern(int w, int h)
{
    std::vector<uint8_t> pixels(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &pixels[(static_cast<std::size_t>(y) * w + x) * 4];
            // The cast keeps the low eight bits, so column 300 is stored as 44 and columns 256
            // apart look alike.
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = 77;
            p[3] = 255;
        }
    return pixels;
}

inline std::vector<uint8_t> solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
{
    std::vector<uint8_t> pixels(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
        pixels[i + 3] = a;
    }
    return pixels;
}

}  // namespace presenter_kit
