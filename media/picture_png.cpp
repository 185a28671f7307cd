// PNG through libspng: rows decoded one at a time from the bytes as they are read, never the whole
// picture (but for an interlaced one whose sums would pass their bound, see below).
#include "media/picture_formats.h"

#include <spng.h>

#include <array>
#include <memory>

namespace picture::formats {

namespace {

// One ancillary chunk, and all of them kept together (inflated text included).
constexpr std::size_t png_chunk_limit = 4u << 20;
constexpr std::size_t png_chunk_cache_limit = 8u << 20;
// An interlaced picture that is scaled holds 16 bytes of sums a kept pixel; above this many kept
// pixels it is decoded at full size instead (at most 64 MiB) and reduced in place.
constexpr int64_t interlaced_kept_limit = 2 * 1024 * 1024;

constexpr std::array<char, 4> transparency = {'t', 'R', 'N', 'S'};

// What libspng reads: the bytes chunk by chunk, with every ancillary chunk but tRNS passed over
// unread. Only the pixels are drawn, so text, profiles and metadata are never inflated or kept,
// and no count or size of theirs can refuse a sound picture.
struct png_stream {
    byte_source* in;
    const std::atomic<bool>* stop;
    uint64_t left_in_chunk = 8;  // of the chunk being handed on, its CRC included; the signature first
    std::array<uint8_t, 8> header{};
    std::size_t header_left = 0;  // of a chunk's length and type, read and not yet handed on
};

uint32_t be32(const uint8_t* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

int read_png_stream(spng_ctx*, void* user, void* out, std::size_t length)
{
    auto* stream = static_cast<png_stream*>(user);
    if (stream->stop && stream->stop->load(std::memory_order_relaxed)) return SPNG_IO_ERROR;
    auto* to = static_cast<uint8_t*>(out);
    while (length > 0) {
        if (stream->header_left > 0) {
            const std::size_t n = std::min(length, stream->header_left);
            std::memcpy(to, stream->header.data() + (stream->header.size() - stream->header_left), n);
            stream->header_left -= n;
            to += n;
            length -= n;
            continue;
        }
        if (stream->left_in_chunk > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(length, stream->left_in_chunk));
            if (stream->in->read(to, n) != n) return SPNG_IO_EOF;
            stream->left_in_chunk -= n;
            to += n;
            length -= n;
            continue;
        }
        if (stream->in->read(stream->header.data(), stream->header.size()) != stream->header.size()) return SPNG_IO_EOF;
        const uint32_t data_length = be32(stream->header.data());
        const char* type = reinterpret_cast<const char*>(stream->header.data() + 4);
        const bool ancillary = (type[0] & 0x20) != 0;
        // A length the format does not allow goes on to the library, which refuses it.
        if (ancillary && data_length <= 0x7FFFFFFFu && !std::equal(transparency.begin(), transparency.end(), type)) {
            if (!stream->in->skip(uint64_t{data_length} + 4)) return SPNG_IO_EOF;
            continue;
        }
        stream->header_left = stream->header.size();
        stream->left_in_chunk = uint64_t{data_length} + 4;
    }
    return 0;
}

// The bytes ending before the picture does decides "truncated", whatever the library made of it.
std::string png_failure(int code, const byte_source& in)
{
    if (in.ran_out() || code == SPNG_IO_EOF || code == SPNG_EOF) return "truncated PNG";
    switch (code) {
    case SPNG_ECHUNK_LIMITS: return "damaged PNG: a chunk over libspng's limits of 4 MiB a chunk and 8 MiB in all";
    default: return "damaged PNG";
    }
}

// Adam7: where each pass's pixels start and how far apart they lie across a row.
constexpr int32_t adam7_first[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr int32_t adam7_step[7] = {8, 8, 4, 4, 2, 2, 1};

}  // namespace

bool png_stated_size(const std::string& bytes, int32_t& width, int32_t& height)
{
    static constexpr char png[] = "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR";
    if (bytes.size() < 24 || bytes.compare(0, 16, png, 16) != 0) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint32_t w = be32(p + 16), h = be32(p + 20);
    if (w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) return false;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
}

outcome decode_png(byte_source& in, bound box, const std::atomic<bool>* stop, int64_t max_pixels)
{
    outcome result;
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
    png_stream stream{&in, stop};
    const auto failed = [&](int code) {
        result.picture = {};
        result.refusal = stop && stop->load() ? std::string() : png_failure(code, in);
        return result;
    };
    if (!ctx) return failed(SPNG_EMEM);
    spng_set_image_limits(ctx.get(), max_image_side, max_image_side);
    spng_set_chunk_limits(ctx.get(), png_chunk_limit, png_chunk_cache_limit);
    spng_set_png_stream(ctx.get(), read_png_stream, &stream);
    spng_ihdr header{};
    if (const int e = spng_get_ihdr(ctx.get(), &header)) {
        int32_t stated_width = 0, stated_height = 0;
        if ((e == SPNG_EUSER_WIDTH || e == SPNG_EUSER_HEIGHT) && png_stated_size(in.head(), stated_width, stated_height)) {
            result.refusal = over_size(stated_width, stated_height);
            return result;
        }
        return failed(e);
    }
    const auto width = static_cast<int32_t>(header.width), height = static_cast<int32_t>(header.height);
    if (too_large(width, height, max_pixels)) {
        result.refusal = over_size(width, height);
        return result;
    }
    const area part = kept_area(width, height, box);
    const size target = kept_size(width, height, box);
    const bool interlaced = header.interlace_method != 0;
    const bool reduced = target.width != part.width || target.height != part.height;
    // Sums for so many kept pixels would pass what the whole picture takes: it is decoded at its own
    // size, written straight into place, and reduced after.
    const bool whole_first = interlaced && reduced && int64_t{target.width} * target.height > interlaced_kept_limit;
    if (const int e = spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE))
        return failed(e);
    std::vector<uint8_t> row(static_cast<std::size_t>(width) * 4);
    // Once the rows are in, the chunks after them are read to the end (image data passed over, not
    // inflated): a second header or a checksum that does not match there makes the file damaged.
    int e = 0;
    if (!interlaced) {
        row_scaler scaler(part, target);
        do {
            e = spng_decode_row(ctx.get(), row.data(), row.size());
            if (e == 0 || e == SPNG_EOI) scaler.push(row.data());
        } while (e == 0);
        if (e != SPNG_EOI || (e = spng_decode_chunks(ctx.get())) != 0) return failed(e);
        result.picture = scaler.finish();
        return result;
    }
    const auto spread_rows = [&](auto& scaler) {
        do {
            spng_row_info at{};
            if ((e = spng_get_row_info(ctx.get(), &at)) != 0) break;
            e = spng_decode_row(ctx.get(), row.data(), row.size());
            if ((e == 0 || e == SPNG_EOI) && at.pass >= 0 && at.pass < 7)
                scaler.add(static_cast<int32_t>(at.row_num), row.data(), adam7_first[at.pass], adam7_step[at.pass], width);
        } while (e == 0);
        if (e == SPNG_EOI) result.picture = scaler.finish();
    };
    if (whole_first) {
        spread_scaler<uint32_t> scaler({0, 0, width, height}, {width, height});
        spread_rows(scaler);
    } else if (spread_scaler<uint32_t>::holds(part, target)) {
        spread_scaler<uint32_t> scaler(part, target);
        spread_rows(scaler);
    } else {
        spread_scaler<uint64_t> scaler(part, target);
        spread_rows(scaler);
    }
    row = {};
    if (e != SPNG_EOI || (e = spng_decode_chunks(ctx.get())) != 0) return failed(e);
    if (whole_first) result.picture = scaled_in_place(std::move(result.picture), box);
    return result;
}

}  // namespace picture::formats
