// BMP through SDL's own reader, behind header checks of our own: the size bounds are held before SDL
// makes its surface, a file whose pixels would reach past what it holds is "truncated", and pixels
// naming no palette entry make it damaged.
#include "media/picture_formats.h"

#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_surface.h>

#include <limits>
#include <memory>
#include <optional>

namespace picture::formats {

namespace {

uint32_t little_endian(const std::string& bytes, std::size_t at, int count)
{
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

constexpr uint32_t bi_rgb = 0, bi_rle8 = 1, bi_rle4 = 2, bi_bitfields = 3, bi_jpeg = 4, bi_png = 5;

// What a BMP file's headers state: the height as drawn (a top-down file too), how the pixels are
// stored, where they start, and where the headers and the palette or masks end.
struct bmp_facts {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t bits = 0;
    uint32_t compression = bi_rgb;
    uint64_t data_at = 0;
    uint64_t bytes_needed = 0;  // for pixels stored as they are: to the end of the last row
    uint64_t headers_end = 0;
};

// The headers as SDL reads them: OS/2's of 12 bytes (16-bit sizes, 3-byte palette entries) and
// Windows' of 40 bytes and more. Any other size is refused before SDL sees it, so that the size
// bounded here is the one SDL allocates for.
bool bmp_header(const std::string& bytes, bmp_facts& facts)
{
    if (bytes.size() < 26 || bytes[0] != 'B' || bytes[1] != 'M') return false;
    const uint32_t data_at = little_endian(bytes, 10, 4);
    const uint32_t header_size = little_endian(bytes, 14, 4);
    int64_t width = 0, height = 0;
    uint32_t bits = 0, compression = bi_rgb, colours = 0;
    if (header_size == 12) {
        width = little_endian(bytes, 18, 2);
        height = little_endian(bytes, 20, 2);
        bits = little_endian(bytes, 24, 2);
    } else {
        if (header_size < 40 || bytes.size() < 50) return false;
        width = static_cast<int32_t>(little_endian(bytes, 18, 4));
        height = static_cast<int32_t>(little_endian(bytes, 22, 4));
        bits = little_endian(bytes, 28, 2);
        compression = little_endian(bytes, 30, 4);
        colours = little_endian(bytes, 46, 4);
    }
    if (height < 0) height = -height;  // stored top row first
    if (width < 1 || height < 1 || width > std::numeric_limits<int32_t>::max() ||
        height > std::numeric_limits<int32_t>::max() || bits < 1 || bits > 32 || compression > bi_png)
        return false;
    facts.width = static_cast<int32_t>(width);
    facts.height = static_cast<int32_t>(height);
    facts.bits = bits;
    facts.compression = compression;
    facts.data_at = data_at;
    const uint64_t row_bytes = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    facts.bytes_needed = data_at + row_bytes * static_cast<uint64_t>(height);
    facts.headers_end = 14 + uint64_t{header_size};
    if (bits <= 8) {
        const uint64_t stated = colours == 0 || colours > (1u << bits) ? uint64_t{1} << bits : colours;
        facts.headers_end += stated * (header_size == 12 ? 3 : 4);
    } else if (compression == bi_bitfields && header_size == 40) {
        facts.headers_end += 12;  // the three masks follow the header
    }
    return true;
}

// SDL reads the bytes through the same calls as every decoder.
Sint64 SDLCALL source_size(void* user)
{
    return static_cast<Sint64>(static_cast<byte_source*>(user)->size());
}

Sint64 SDLCALL source_seek(void* user, Sint64 offset, SDL_IOWhence whence)
{
    auto* in = static_cast<byte_source*>(user);
    const Sint64 from = whence == SDL_IO_SEEK_SET ? 0 : whence == SDL_IO_SEEK_CUR ? static_cast<Sint64>(in->at())
                                                                                   : static_cast<Sint64>(in->size());
    const Sint64 to = from + offset;
    if (to < 0 || !in->seek(static_cast<uint64_t>(to))) return -1;
    return to;
}

std::size_t SDLCALL source_read(void* user, void* out, std::size_t size, SDL_IOStatus* status)
{
    const std::size_t got = static_cast<byte_source*>(user)->read(out, size);
    if (got < size) *status = SDL_IO_STATUS_EOF;
    return got;
}

using surface_handle = std::unique_ptr<SDL_Surface, decltype(&SDL_DestroySurface)>;

// A 16-bit row, each channel widened as v * 255 / its largest value, and opaque: the mask of a fourth
// channel is not read as alpha, as the common readers have it.
bool rgba_row_16(const SDL_Surface& from, const uint8_t* row, uint8_t* to)
{
    const SDL_PixelFormatDetails* format = SDL_GetPixelFormatDetails(from.format);
    if (!format) return false;
    const auto widen = [](uint32_t pixel, uint32_t mask, int shift, int bits) {
        const uint32_t most = (1u << bits) - 1;
        return static_cast<uint8_t>(bits == 0 ? 0 : ((pixel & mask) >> shift) * 255 / most);
    };
    for (int32_t x = 0; x < from.w; ++x, to += 4) {
        uint16_t pixel = 0;
        std::memcpy(&pixel, row + static_cast<std::size_t>(x) * 2, 2);
        to[0] = widen(pixel, format->Rmask, format->Rshift, format->Rbits);
        to[1] = widen(pixel, format->Gmask, format->Gshift, format->Gbits);
        to[2] = widen(pixel, format->Bmask, format->Bshift, format->Bbits);
        to[3] = 255;
    }
    return true;
}

// Row `y` of `from` as RGBA; false for a pixel that names no entry of the palette the file holds.
bool rgba_row(const SDL_Surface& from, const SDL_Palette* palette, int32_t y, uint8_t* to)
{
    const auto* row = static_cast<const uint8_t*>(from.pixels) + static_cast<std::size_t>(y) * static_cast<std::size_t>(from.pitch);
    if (SDL_BYTESPERPIXEL(from.format) == 2 && !SDL_ISPIXELFORMAT_INDEXED(from.format)) return rgba_row_16(from, row, to);
    if (!SDL_ISPIXELFORMAT_INDEXED(from.format))
        return SDL_ConvertPixels(from.w, 1, from.format, row, from.pitch, SDL_PIXELFORMAT_RGBA32, to, from.w * 4);
    const int bits = static_cast<int>(SDL_BITSPERPIXEL(from.format));
    if (!palette || (bits != 1 && bits != 2 && bits != 4 && bits != 8)) return false;
    const unsigned mask = (1u << bits) - 1;
    for (int32_t x = 0; x < from.w; ++x, to += 4) {
        const auto bit = static_cast<std::size_t>(x) * static_cast<std::size_t>(bits);
        const unsigned index = row[bit / 8] >> (8 - bits - static_cast<int>(bit % 8)) & mask;  // first pixel highest
        if (static_cast<int>(index) >= palette->ncolors) return false;
        const SDL_Color& c = palette->colors[index];
        to[0] = c.r;
        to[1] = c.g;
        to[2] = c.b;
        to[3] = 255;
    }
    return true;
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
    const bool read = bmp_header(in.head(), facts);
    const bool run_length = facts.compression == bi_rle8 || facts.compression == bi_rle4;
    if (!read) result.refusal = "damaged BMP";
    else if (facts.compression == bi_jpeg || facts.compression == bi_png) result.refusal = "compressed BMP";
    else if (too_large(facts.width, facts.height, max_pixels)) result.refusal = over_size(facts.width, facts.height);
    // Pixels that start inside the headers, the palette or the masks.
    else if (facts.data_at < facts.headers_end) result.refusal = "damaged BMP";
    else if (in.size() < (run_length ? facts.data_at : facts.bytes_needed)) result.refusal = "truncated BMP";
    if (!result.refusal.empty()) return result;
    if (!in.seek(0)) {
        result.refusal = "cannot be read";
        return result;
    }
    SDL_IOStreamInterface reader;
    SDL_INIT_INTERFACE(&reader);
    reader.size = source_size;
    reader.seek = source_seek;
    reader.read = source_read;
    SDL_IOStream* stream = SDL_OpenIO(&reader, &in);
    surface_handle surface(stream ? SDL_LoadBMP_IO(stream, true) : nullptr, SDL_DestroySurface);
    if (!surface || surface->w != facts.width || surface->h != facts.height) {
        result.refusal = in.ran_out() ? "truncated BMP" : "damaged BMP";
        return result;
    }
    // A 32-bit file without masks keeps its fourth byte unused: opaque, as the format has it.
    const bool opaque = facts.bits == 32 && facts.compression == bi_rgb;
    const SDL_Palette* palette = SDL_GetSurfacePalette(surface.get());
    const size kept = kept_size(facts.width, facts.height, box);
    const auto across = static_cast<std::size_t>(facts.width) * 4;
    const bool whole = kept.width == facts.width && kept.height == facts.height;
    std::vector<uint8_t> row(whole ? 0 : across);
    image picture{std::vector<uint8_t>(whole ? across * static_cast<std::size_t>(facts.height) : 0), facts.width, facts.height};
    std::optional<row_scaler> scaler;
    if (!whole) scaler.emplace(kept_area(facts.width, facts.height, box), kept);
    for (int32_t y = 0; y < facts.height; ++y) {
        uint8_t* to = whole ? picture.rgba.data() + static_cast<std::size_t>(y) * across : row.data();
        if (!rgba_row(*surface, palette, y, to)) {
            result.refusal = "damaged BMP";
            return result;
        }
        if (opaque)
            for (std::size_t x = 3; x < across; x += 4) to[x] = 255;
        if (scaler) scaler->push(to);
    }
    result.picture = scaler ? scaler->finish() : std::move(picture);
    return result;
}

}  // namespace picture::formats
