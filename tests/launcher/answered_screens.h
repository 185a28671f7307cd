#pragma once
// Screens answered from the observer: each planned screen gets its keys at its first frame, in plan
// order; an unplanned screen is left with Escape. Progress splashes take no keys (they drop the queue).
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "tests/launcher/launcher_screen_fixture.h"

namespace {

struct planned_screen {
    std::string title;
    std::function<std::vector<step>(const launcher_screen_record&)> keys;
};

// Down to the first row starting with prefix, then Enter.
inline std::vector<step> pick_row(const launcher_screen_record& r, const std::string& prefix)
{
    std::vector<step> keys;
    for (const std::string& row : r.rows) {
        if (row.rfind(prefix, 0) == 0) break;
        keys.push_back(key(SDL_SCANCODE_DOWN));
    }
    keys.push_back(key(SDL_SCANCODE_RETURN));
    return keys;
}
inline std::vector<step> down_enter(int downs)
{
    std::vector<step> keys(static_cast<std::size_t>(downs), key(SDL_SCANCODE_DOWN));
    keys.push_back(key(SDL_SCANCODE_RETURN));
    return keys;
}
inline std::vector<step> escape() { return {key(SDL_SCANCODE_ESCAPE)}; }

class AnsweredScreens : public LauncherScreens {
protected:
    void SetUp() override
    {
        LauncherScreens::SetUp();
        on_frame = [this](const launcher_screen_record& r) { answer(r); };
    }

    // Plans a screen answered by moving `moves` items on (Right on tiles, Down on lists) and Enter.
    void then(const std::string& title, int moves)
    {
        plan.push_back({title, [moves](const launcher_screen_record& r) {
                            std::vector<step> keys(static_cast<std::size_t>(moves),
                                                   key(r.screen == "choose" ? SDL_SCANCODE_RIGHT : SDL_SCANCODE_DOWN));
                            keys.push_back(key(SDL_SCANCODE_RETURN));
                            return keys;
                        }});
    }
    // Plans a screen answered by moving from its highlighted item to item `index` and Enter: for a screen shown
    // again with the item last taken highlighted.
    void then_item(const std::string& title, int index)
    {
        plan.push_back({title, [index](const launcher_screen_record& r) {
                            const bool tiles = r.screen == "choose";
                            const int from = std::max(0, r.selected);
                            std::vector<step> keys(
                                static_cast<std::size_t>(std::abs(index - from)),
                                key(index > from ? (tiles ? SDL_SCANCODE_RIGHT : SDL_SCANCODE_DOWN)
                                                 : (tiles ? SDL_SCANCODE_LEFT : SDL_SCANCODE_UP)));
                            keys.push_back(key(SDL_SCANCODE_RETURN));
                            return keys;
                        }});
    }
    void then_keys(const std::string& title, std::vector<step> keys)
    {
        plan.push_back({title, [keys](auto&) { return keys; }});
    }

    const launcher_screen_record* screen(const std::string& title, int nth = 0) const
    {
        for (const auto& r : seen)
            if (r.title == title && nth-- == 0) return &r;
        return nullptr;
    }
    std::vector<std::string> titles() const
    {
        std::vector<std::string> shown;
        for (const auto& r : seen) shown.push_back(r.title);
        return shown;
    }

    std::deque<planned_screen> plan;
    std::vector<launcher_screen_record> seen;
    std::vector<launcher_screen_record> frames;  // every frame, progress splashes included
    std::string last;

private:
    void answer(const launcher_screen_record& r)
    {
        frames.push_back(r);
        if (r.screen == "show_progress") return;
        const std::string signature = r.screen + r.title + r.prompt + std::to_string(r.rows.size());
        if (signature == last) return;
        last = signature;
        seen.push_back(r);
        if (plan.empty() || r.title != plan.front().title) {
            script(escape());
            return;
        }
        const auto keys = plan.front().keys(r);
        plan.pop_front();
        script(keys);
    }
};

} // namespace
