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

// The output a bezel is drawn in: it is kept no larger than it is drawn there. 0 x 0 keeps it at
// its own size. The game's picture shape (0: not known) gives the generated frame's window its shape
// and tells whether a downloaded bezel's window suits the picture.
struct drawn_size {
    int32_t width = 0;
    int32_t height = 0;
    int32_t picture_width = 0;
    int32_t picture_height = 0;
    bool operator==(const drawn_size&) const = default;
};

struct finished_bezel {
    std::string name;
    std::vector<uint8_t> rgba; // rows top first
    int32_t width = 0;
    int32_t height = 0;
    bezel_window window;
    drawn_size made_for; // the size it was asked for
};

class source {
public:
    virtual ~source() = default;
    // A name asked again, at any size, is made again from what was fetched the first time.
    virtual void request(const std::string& name, drawn_size size) = 0;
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
    // Below this on a side (a minimised window) a bezel already asked for is not made again.
    static constexpr int32_t smallest_side = 64;

    renderer_bezels()
    {
        if (const source_maker maker = installed_source_maker())
            fetcher = maker();
    }

    // Empty names are ignored; each name is listed once. The source is asked whenever the name or the
    // size differs from the last ask, so a resized window gets its bezel made again at its new size.
    void request(const std::string& name, drawn_size size = {})
    {
        if (name.empty())
            return;
        {
            std::lock_guard lock(mutex);
            if (requested.insert(name).second)
                queued.push_back(name);
            const bool too_small = size.width < smallest_side || size.height < smallest_side;
            if (name == last_name && (size == last_size || (too_small && size != drawn_size{})))
                return;
            last_name = name;
            last_size = size;
        }
        if (fetcher)
            fetcher->request(name, size);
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
    std::string last_name;
    drawn_size last_size;
    std::unique_ptr<source> fetcher;
};

} // namespace bezel
