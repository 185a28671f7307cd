#pragma once
// Bezel artwork for the running game. The renderer asks for bezels through `renderer_bezels`;
// the artwork library installs the source that fetches them. Without one, names are only
// remembered and no bezel ever arrives.
#include <cstdint>
#include <memory>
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

struct finished_bezel {
    std::string name;
    std::vector<uint8_t> rgba; // rows top first
    int32_t width = 0;
    int32_t height = 0;
    bezel_window window;
};

class source {
public:
    virtual ~source() = default;
    virtual void request(const std::string& name) = 0;
    virtual std::vector<finished_bezel> take_finished() = 0;
};

using source_maker = std::unique_ptr<source> (*)();

// Set once at start-up, before any renderer exists.
inline source_maker& installed_source_maker()
{
    static source_maker maker = nullptr;
    return maker;
}

class renderer_bezels {
public:
    renderer_bezels()
    {
        if (const source_maker maker = installed_source_maker())
            fetcher = maker();
    }

    // Empty names are ignored; each name is requested once.
    void request(const std::string& name)
    {
        if (name.empty())
            return;
        {
            std::lock_guard lock(mutex);
            if (!requested.insert(name).second)
                return;
            queued.push_back(name);
        }
        if (fetcher)
            fetcher->request(name);
    }
    std::vector<finished_bezel> take_finished()
    {
        return fetcher ? fetcher->take_finished() : std::vector<finished_bezel>{};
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
    std::unique_ptr<source> fetcher;
};

} // namespace bezel
