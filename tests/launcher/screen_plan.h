#pragma once
// Screens driven by a plan: at the first frame of a screen with the planned title (and the planned row,
// when one is given), a check runs on that frame and the planned keys are queued. Every distinct frame is
// kept in `shown`.
#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/launcher/launcher_screen_fixture.h"

namespace {

// A tile page compared as text.
struct tile_text {
    std::string label, detail, tag;
    bool dimmed;
    bool operator==(const tile_text&) const = default;
};
inline void PrintTo(const tile_text& t, std::ostream* os)
{
    *os << '{' << t.label << " / " << t.detail << " / " << t.tag << (t.dimmed ? " / dimmed}" : "}");
}

inline std::vector<tile_text> texts(const std::vector<launcher_menu_item>& tiles)
{
    std::vector<tile_text> out;
    for (const auto& t : tiles) out.push_back({t.label, t.detail, t.tag, t.dimmed});
    return out;
}

inline std::array<std::uint8_t, 3> pixel(const std::vector<std::uint8_t>& frame, std::size_t i)
{
    return {frame[i * 4], frame[i * 4 + 1], frame[i * 4 + 2]};
}

inline int count_colour(const std::vector<std::uint8_t>& frame, std::array<std::uint8_t, 3> colour)
{
    int n = 0;
    for (std::size_t i = 0; i * 4 + 3 < frame.size(); ++i)
        if (pixel(frame, i) == colour) ++n;
    return n;
}

class PlannedScreens : public LauncherScreens {
protected:
    void SetUp() override
    {
        LauncherScreens::SetUp();
        on_frame = [this](const launcher_screen_record& r) { drive(r); };
    }

    void when(const std::string& title, std::vector<step> steps,
              std::function<void(const launcher_screen_record&)> check = {}, const std::string& row = {})
    {
        plan.push_back({title, row, std::move(steps), std::move(check)});
    }

    void drive(const launcher_screen_record& r)
    {
        std::string signature = r.screen + r.title + r.prompt + std::to_string(r.selected);
        for (const auto& row : r.rows) signature += "|" + row;
        if (signature == last_signature) return;
        last_signature = signature;
        shown.push_back(r);
        if (first_tile_only && r.selected > 0) return;
        if (plan.empty() || plan.front().title != r.title) return;
        if (!plan.front().row.empty() && std::find(r.rows.begin(), r.rows.end(), plan.front().row) == r.rows.end())
            return;
        auto entry = std::move(plan.front());
        plan.pop_front();
        if (entry.check) entry.check(r);
        script(entry.steps);
    }

    struct planned {
        std::string title, row;
        std::vector<step> steps;
        std::function<void(const launcher_screen_record&)> check;
    };
    std::deque<planned> plan;
    std::vector<launcher_screen_record> shown;
    std::string last_signature;
    // Plans only on frames whose first tile is selected: a page picked from and shown again starts
    // there, while the frames that move towards a pick do not.
    bool first_tile_only = false;
};

} // namespace
