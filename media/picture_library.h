// Pictures from the media folders for the screens that draw them: looked up, decoded and reduced to
// the size asked for on a worker thread (picture::worker), and held in a cache bounded by bytes, least
// recently used out.
#pragma once

#include "media/picture_decode.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace picture {

// One picture as a screen asks for it. For each folder in order, each root in order, every file the
// box-art lookup finds is tried in its order until one can be shown.
struct request {
    std::vector<std::filesystem::path> roots;
    std::vector<std::string> names;
    std::vector<std::string> folders;
    bound box;
    auto operator<=>(const request&) const = default;
};

// Pictures in view are decoded before those ahead of the cursor.
enum class urgency : uint8_t { in_view = 0, ahead = 1 };

inline constexpr std::size_t default_byte_bound = 256u << 20;

// Thread: one screen's thread calls every member; lookups and decodes run on the worker, as do the lines.
class library {
public:
    // `say` takes the one line about a refused file, once per file per run ("Box art gng.png not shown:
    // truncated PNG", named by the folder the file is in); standard error when empty.
    explicit library(std::size_t byte_bound = default_byte_bound, std::function<void(const std::string&)> say = {});
    ~library();
    library(const library&) = delete;
    library& operator=(const library&) = delete;

    // The held picture (empty when the lookup found nothing that can be shown), or null while it is not
    // decoded yet: it is then asked for. Never waits. What it returns stays valid until the next pump.
    const image* find(const request& wanted, urgency when = urgency::in_view);

    // Hands this turn's asks to the worker and takes in what it finished, pushing out the least recently
    // used pictures beyond the bound. Waits for nothing: when the worker holds the hand-over, the next
    // pump does it. True when a picture that can be shown came in.
    bool pump();

    std::size_t held_bytes() const { return held_bytes_; }
    std::size_t byte_bound() const { return byte_bound_; }

    struct shared;

private:
    struct held_entry {
        image picture;
        std::size_t bytes = 0;
        std::list<const request*>::iterator order;  // in recency, most recent first
    };
    struct ask {
        urgency when = urgency::in_view;
        uint64_t stamp = 0;
    };

    void evict_beyond_bound(const request* keep);

    std::size_t byte_bound_;
    std::map<request, held_entry> held_;
    std::list<const request*> recency_;
    std::size_t held_bytes_ = 0;
    std::map<request, ask> asked_;  // since the last hand-over
    uint64_t stamp_ = 0;
    std::unique_ptr<shared> shared_;
};

// The one line about a picture that cannot be shown, "<kind> <file name> not shown: <refusal>", said once
// per file per run whichever library or thread meets it (nothing for an empty refusal); standard error
// when `say` is empty. Any thread.
void tell_refused(std::string_view kind, const std::filesystem::path& file, const std::string& refusal,
                  const std::function<void(const std::string&)>& say = {});

}  // namespace picture
