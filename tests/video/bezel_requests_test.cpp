// What the renderer's bezel requests hand the bezel source: a name when it is new or shown again,
// and again whenever the window it is drawn in changes size.
#include "video/bezel_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct forwarded_ask {
    std::string name;
    bezel::drawn_size size;
    bool operator==(const forwarded_ask&) const = default;
};

std::vector<forwarded_ask>& forwarded()
{
    static std::vector<forwarded_ask> asks;
    return asks;
}

class recording_source final : public bezel::source {
public:
    void request(const std::string& name, bezel::drawn_size size) override { forwarded().push_back({name, size}); }
    std::vector<bezel::finished_bezel> take_finished() override { return {}; }
};

struct installed_recording_source {
    installed_recording_source()
    {
        forwarded().clear();
        bezel::installed_source_maker() = []() -> std::unique_ptr<bezel::source> {
            return std::make_unique<recording_source>();
        };
    }
    ~installed_recording_source() { bezel::installed_source_maker() = nullptr; }
};

TEST(bezel_requests, the_source_is_asked_again_when_the_window_changes_size)
{
    installed_recording_source installed;
    bezel::renderer_bezels bezels;
    const struct {
        const char* name;
        bezel::drawn_size size;
        bool passed_on;
    } rows[] = {
        {"vf", {1280, 720}, true},
        {"vf", {1280, 720}, false},  // every frame asks: the same size is asked once
        {"vf", {1920, 1080}, true},  // resized
        {"vf", {1, 1}, false},       // minimised: the bezel it has stays
        {"vf", {1920, 1080}, false},
        {"vf", {1920, 1080, 3, 4}, true},  // the game's shape known: made again for it
        {"", {1920, 1080}, false},
        {"daytona", {1920, 1080}, true},
        {"vf", {1920, 1080}, true},  // shown again: made again
        {"vf", {0, 0}, true},        // no window: its own size
    };
    std::vector<forwarded_ask> expected;
    for (const auto& row : rows) {
        bezels.request(row.name, row.size);
        if (row.passed_on) expected.push_back({row.name, row.size});
        EXPECT_EQ(forwarded().size(), expected.size())
            << row.name << " at " << row.size.width << " x " << row.size.height;
    }
    EXPECT_TRUE(forwarded() == expected);
    EXPECT_EQ(bezels.requests(), (std::vector<std::string>{"vf", "daytona"}));
}

}  // namespace
