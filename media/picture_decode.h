// A picture file or a download decoded straight to the size it is drawn at, with the reason when it
// cannot be shown. Every picture of the program is decoded here: PNG through libspng, JPEG through
// libjpeg-turbo, BMP through SDL's reader (each in a file of its own); the downloaders only fetch bytes.
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace picture {

// No side above 8192 pixels, and no more than 4096 x 4096 pixels in all (a bezel for a 4K screen fits).
inline constexpr int32_t max_image_side = 8192;
inline constexpr int64_t max_image_pixels = 4096 * 4096;

// How a picture is drawn in its box: inside it whole; covering it, stretched to it (a grid tile); or
// covering it with what lies outside cut away (a backdrop). Only what that draws is kept, and a
// picture is never made larger than it is. No box (0 x 0) keeps the picture as it is.
enum class fit : uint8_t { inside, cover, cut };

struct bound {
    int32_t width = 0;
    int32_t height = 0;
    fit how = fit::inside;
    auto operator<=>(const bound&) const = default;
};

struct image {
    std::vector<uint8_t> rgba;  // rows top first, width * 4 bytes each
    int32_t width = 0;
    int32_t height = 0;
    // Given by the library as it takes the picture in, never the same twice in a process; 0 before.
    uint64_t generation = 0;
    bool usable() const { return !rgba.empty() && width >= 1 && height >= 1; }
};

struct size {
    int32_t width = 0;
    int32_t height = 0;
};
// The size a width x height picture is kept at for `box`.
size kept_size(int32_t width, int32_t height, bound box);
// The part of the picture that is kept: all of it, but for `fit::cut` the middle part the box shows.
struct area {
    int32_t x = 0, y = 0, width = 0, height = 0;
};
area kept_area(int32_t width, int32_t height, bound box);

// The picture reduced to kept_size by averaging (transparent pixels do not darken their neighbours).
image scaled(const image& source, bound box);

struct outcome {
    image picture;        // empty when the file could not be shown
    std::string refusal;  // why, for a line to the user: "truncated PNG"; empty when shown
};

// Decodes a PNG, JPEG or BMP file at the size `box` keeps. PNG and JPEG are read from the file a row
// at a time into the reduced picture (a JPEG scaled in its DCT first), so neither the file nor a
// full-size picture is held (but for an interlaced PNG whose sums at the kept size would pass the
// bound: it is decoded whole and reduced over itself, within 64 MiB); a BMP is held at full size by
// SDL's reader while its picture is taken. Stops early, with an empty result and no refusal, once
// `stop` is set. Any thread.
outcome decode_file(const std::filesystem::path& path, bound box, const std::atomic<bool>* stop = nullptr,
                    int64_t max_pixels = max_image_pixels);

// PNG, JPEG or BMP bytes held in memory (a download), decoded as decode_file decodes the same bytes
// in a file, with the same limits and lines; any other bytes are refused. `box` {} keeps the picture
// at its own size. Any thread.
outcome decode_memory(const std::string& bytes, bound box, int64_t max_pixels = max_image_pixels);

// The width and height a PNG, JPEG or BMP header states (read from the headers, not by a decoder);
// false when the bytes hold no such header.
bool stated_size(const std::string& bytes, int32_t& width, int32_t& height);

}  // namespace picture
