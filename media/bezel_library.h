// The bezel framing the running game: a cached or downloaded PNG with a transparent window,
// else a generated frame, kept at the size it is drawn at. Names that gave no usable bezel are
// remembered in missing.txt.
#pragma once

#include "video/bezel_library.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// The longest open run (alpha <= threshold) across the middle row and down the middle column;
// found only when each covers at least a quarter of the picture.
bezel::bezel_window find_bezel_window(const uint8_t* rgba, int32_t width, int32_t height, int32_t threshold);
// A dark frame with a thin light-blue line around a transparent window of the given aspect.
std::vector<uint8_t> make_fallback_bezel(int32_t width, int32_t height, int32_t aspect_width, int32_t aspect_height);
// The frame made when no usable bezel exists, width x height (the library makes it the game's shape, as large as
// the output holds it): a window of the game's shape (4:3 when not known) an eighth smaller than the picture would
// be without a bezel, centred.
std::vector<uint8_t> make_generated_bezel(int32_t width, int32_t height, int32_t aspect_width, int32_t aspect_height);

std::filesystem::path bezel_folder();
std::filesystem::path bezel_missing_list_path();
void bezel_missing_list_append(const std::string& name);
std::string bezel_cache_path(const std::string& folder, const std::string& name);
std::string bezel_download_url(const std::string& name);

namespace bezel {

// Thread: the render thread calls every member; fetching, decoding and making run on the library's worker.
class library final : public source {
public:
    using finished_bezel = bezel::finished_bezel;

    library();
    ~library() override;
    library(const library&) = delete;
    library& operator=(const library&) = delete;

    // The first ask of a name fetches it; a later one, at any size, makes it again from the cache.
    // While it waits, an ask of the same name only changes the size it is made at. A bezel whose window
    // would leave the picture less than 70 % of its width and height without a bezel (one made for
    // another shape of screen or game) is not used: the generated frame is.
    void request(const std::string& name, drawn_size size = {}) override;
    std::vector<finished_bezel> take_finished() override;

    struct state;

private:
    std::unique_ptr<state> state_;
};

// Makes every renderer built from now on fetch its bezels through a `library`.
void install_library();

}  // namespace bezel
