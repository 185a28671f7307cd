// BMP through stb_image, behind header checks of our own: stb fills a palette entry only where the
// file holds one and pads a short file with zeros, so every file whose pixels would reach past what
// it holds is refused before stb sees it.
#include "media/picture_formats.h"

#include <cstdlib>
#include <limits>
#include <memory>

namespace picture::formats {
namespace {

// stb's one large allocation for a BMP is the picture it returns. When it is the picture kept, it
// is made inside the vector handed on, so that the picture is held once and never copied.
struct adopted_output {
    std::vector<uint8_t>* into = nullptr;
    std::size_t size = 0;  // the bytes of the picture, the one allocation that goes into `into`
};
thread_local adopted_output adopting;

void* stb_allocate(std::size_t size)
{
    if (adopting.into && adopting.into->empty() && size == adopting.size && size > 0) {
        adopting.into->resize(size);
        return adopting.into->data();
    }
    return std::malloc(size);
}

bool adopted(const void* p)
{
    return p && adopting.into && !adopting.into->empty() && p == adopting.into->data();
}

void stb_release(void* p)
{
    if (adopted(p)) {
        *adopting.into = {};
        return;
    }
    std::free(p);
}

[[maybe_unused]] void* stb_resize(void* p, std::size_t size)
{
    if (adopted(p)) {
        adopting.into->resize(size);
        return adopting.into->data();
    }
    return std::realloc(p, size);
}

}  // namespace
}  // namespace picture::formats

#define STBI_NO_STDIO
// PNG and JPEG go to their own libraries, which stop at their limits; stb decodes BMP alone.
#define STBI_ONLY_BMP
#define STBI_MALLOC(size) picture::formats::stb_allocate(size)
#define STBI_REALLOC(p, size) picture::formats::stb_resize(p, size)
#define STBI_FREE(p) picture::formats::stb_release(p)
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace picture::formats {

namespace {

uint32_t little_endian(const std::string& bytes, std::size_t at, int count)
{
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// What a BMP file's headers state: the height as drawn (a top-down file too), whether the pixels are
// compressed (run-length, JPEG or PNG inside), where they start and how many bytes they need, and
// the palette stb reads for them.
struct bmp_facts {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t bits = 0;
    bool compressed = false;
    uint64_t data_at = 0;
    uint64_t row_bytes = 0;  // a stored row, padded to 4 bytes
    uint64_t bytes_needed = 0;
    // For 8 bits or fewer: the bytes the headers and the palette take, and the palette entries stb
    // fills (those the header states, as far as the file holds them before its pixels; it reckons
    // an OS/2 file's room 12 bytes short).
    uint64_t palette_end = 0;
    int64_t entries = 0;
};

bool bmp_header(const std::string& bytes, bmp_facts& facts)
{
    if (bytes.size() < 26 || bytes[0] != 'B' || bytes[1] != 'M') return false;
    const uint32_t data_at = little_endian(bytes, 10, 4);
    const uint32_t header_size = little_endian(bytes, 14, 4);
    int64_t width = 0, height = 0;
    uint32_t bits = 0, compression = 0, colours = 0;
    if (header_size == 12) {
        width = little_endian(bytes, 18, 2);
        height = little_endian(bytes, 20, 2);
        bits = little_endian(bytes, 24, 2);
    } else {
        if (header_size < 16 || bytes.size() < 34) return false;
        width = static_cast<int32_t>(little_endian(bytes, 18, 4));
        height = static_cast<int32_t>(little_endian(bytes, 22, 4));
        bits = little_endian(bytes, 28, 2);
        compression = little_endian(bytes, 30, 4);
        if (header_size >= 40 && bytes.size() >= 50) colours = little_endian(bytes, 46, 4);
    }
    if (height < 0) height = -height;  // stored top row first
    if (width < 1 || height < 1 || width > std::numeric_limits<int32_t>::max() ||
        height > std::numeric_limits<int32_t>::max() || bits < 1 || bits > 32)
        return false;
    facts.width = static_cast<int32_t>(width);
    facts.height = static_cast<int32_t>(height);
    facts.bits = bits;
    // Run-length 8 and 4 bits, and JPEG or PNG pixels inside.
    facts.compressed = compression == 1 || compression == 2 || compression == 4 || compression == 5;
    facts.data_at = data_at;
    facts.row_bytes = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    facts.bytes_needed = data_at + facts.row_bytes * static_cast<uint64_t>(height);
    if (bits <= 8) {
        const int64_t entry = header_size == 12 ? 3 : 4;
        const int64_t stated = colours == 0 ? int64_t{1} << bits : int64_t{colours};
        facts.palette_end = 14 + uint64_t{header_size} + static_cast<uint64_t>(stated) * static_cast<uint64_t>(entry);
        const int64_t room = header_size == 12 ? (int64_t{data_at} - 38) / 3 : (int64_t{data_at} - 14 - header_size) / 4;
        facts.entries = std::min(stated, room);
    }
    return compression <= 5;
}

// Whether every pixel of a palette picture names an entry the palette holds; `in` at the pixels.
bool pixels_within_palette(byte_source& in, const bmp_facts& facts)
{
    if (facts.entries >= (int64_t{1} << facts.bits)) return true;
    if (facts.entries < 1) return false;
    const auto entries = static_cast<uint32_t>(facts.entries);
    const std::size_t used = (static_cast<std::size_t>(facts.width) * facts.bits + 7) / 8;
    std::vector<uint8_t> row(used);
    for (int32_t y = 0; y < facts.height; ++y) {
        if (!in.seek(facts.data_at + static_cast<uint64_t>(y) * facts.row_bytes) || in.read(row.data(), used) != used)
            return false;
        const int per_byte = 8 / static_cast<int>(facts.bits);
        const uint32_t mask = (1u << facts.bits) - 1;
        for (int32_t x = 0; x < facts.width; ++x) {
            const int shift = 8 - static_cast<int>(facts.bits) * (x % per_byte + 1);
            if ((row[static_cast<std::size_t>(x / per_byte)] >> shift & mask) >= entries) return false;
        }
    }
    return true;
}

int read_stb(void* user, char* out, int size)
{
    return static_cast<int>(static_cast<byte_source*>(user)->read(out, static_cast<std::size_t>(std::max(size, 0))));
}

void skip_stb(void* user, int count)
{
    if (count > 0) static_cast<byte_source*>(user)->skip(static_cast<uint64_t>(count));
}

int stb_ended(void* user)
{
    const auto* in = static_cast<byte_source*>(user);
    return in->ran_out() || in->at() >= in->size();
}

}  // namespace

bool bmp_stated_size(const std::string& bytes, int32_t& width, int32_t& height)
{
    bmp_facts facts;
    if (!bmp_header(bytes, facts)) return false;
    width = facts.width;
    height = facts.height;
    return true;
}

outcome decode_bmp(byte_source& in, bound box, const std::atomic<bool>*, int64_t max_pixels)
{
    outcome result;
    bmp_facts facts;
    if (!bmp_header(in.head(), facts)) result.refusal = "damaged BMP";
    else if (facts.compressed) result.refusal = "compressed BMP";
    else if (too_large(facts.width, facts.height, max_pixels)) result.refusal = over_size(facts.width, facts.height);
    // Pixels that start inside the headers or the palette, or a palette the file does not hold.
    else if (facts.bits <= 8 && (facts.data_at < facts.palette_end || facts.entries < 1)) result.refusal = "damaged BMP";
    else if (in.size() < facts.bytes_needed) result.refusal = "truncated BMP";
    else if (facts.bits <= 8 && !pixels_within_palette(in, facts)) result.refusal = "damaged BMP";
    if (!result.refusal.empty() || !in.seek(0)) {
        if (result.refusal.empty()) result.refusal = "cannot be read";
        return result;
    }
    const stbi_io_callbacks callbacks{read_stb, skip_stb, stb_ended};
    const size kept = kept_size(facts.width, facts.height, box);
    int width = 0, height = 0, channels = 0;
    if (kept.width == facts.width && kept.height == facts.height) {
        // Kept whole: stb writes RGBA straight into the picture.
        std::vector<uint8_t> rgba;
        adopting = {&rgba, static_cast<std::size_t>(facts.width) * static_cast<std::size_t>(facts.height) * 4};
        stbi_uc* pixels = stbi_load_from_callbacks(&callbacks, &in, &width, &height, &channels, 4);
        const bool whole = pixels && adopted(pixels);
        adopting = {};
        if (!whole || width != facts.width || height != facts.height) {
            if (pixels && !whole) stbi_image_free(pixels);
            result.refusal = "damaged BMP";
            return result;
        }
        result.picture = image{std::move(rgba), width, height};
        return result;
    }
    // Reduced: stb's picture as it made it (3 bytes a pixel for a 24-bit file), averaged row by row.
    std::unique_ptr<stbi_uc, void (*)(void*)> samples(stbi_load_from_callbacks(&callbacks, &in, &width, &height, &channels, 0),
                                                      stbi_image_free);
    if (!samples || width != facts.width || height != facts.height || channels < 1 || channels > 4) {
        result.refusal = "damaged BMP";
        return result;
    }
    row_scaler scaler(kept_area(width, height, box), kept);
    const auto across = static_cast<std::size_t>(width), step = static_cast<std::size_t>(channels);
    std::vector<uint8_t> row(across * 4);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* from = samples.get() + static_cast<std::size_t>(y) * across * step;
        for (std::size_t x = 0; x < across; ++x, from += step) {
            uint8_t* to = row.data() + x * 4;
            const bool gray = step < 3;
            to[0] = from[0];
            to[1] = gray ? from[0] : from[1];
            to[2] = gray ? from[0] : from[2];
            to[3] = step == 2 || step == 4 ? from[step - 1] : 255;
        }
        scaler.push(row.data());
    }
    result.picture = scaler.finish();
    return result;
}

}  // namespace picture::formats
