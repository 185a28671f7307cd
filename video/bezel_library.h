#pragma once
// Bezel artwork for the running game. This stand-in remembers what was asked for and never
// finishes a download; the artwork library replaces it behind the same operations.
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace bezel {

struct bezel_window {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool found = false;
};

class library {
public:
    struct finished_bezel {
        std::string name;
        std::vector<uint8_t> rgba; // rows top first
        int32_t width = 0;
        int32_t height = 0;
        bezel_window window;
    };

    // Empty names are ignored; each name is requested once.
    void request(const std::string& name)
    {
        if (name.empty())
            return;
        std::lock_guard lock(mutex);
        if (requested.insert(name).second)
            queued.push_back(name);
    }
    std::vector<finished_bezel> take_finished()
    {
        std::lock_guard lock(mutex);
        return std::exchange(finished, {});
    }
    // The names in the order they were first requested.
    std::vector<std::string> requests() const
    {
        std::lock_guard lock(mutex);
        return queued;
    }

private:
    mutable std::mutex mutex;
    std::set<std::string> requested;
    std::vector<std::string> queued;
    std::vector<finished_bezel> finished;
};

} // namespace bezel
