/*
 * Builds PNG, JPEG and BMP pictures in memory, byte by byte or through zlib and libjpeg, for
 * decoder tests. The functions that return a made compute each pixel from its coordinates with a
 * fixed formula and use it twice: once encoded into bytes, once written to rgba as the expected
 * picture, top row first with four bytes per pixel. The expectation therefore never passes through
 * a decoder, and a change to a formula must reach both sides. The PNG pieces (signature, header,
 * chunk, deflated, zero_stream) return plain strings that can be joined into other files,
 * well-formed or damaged.
 */
#include "tests/media/picture_files.h"

#include <cstdio>

#include <jpeglib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>

namespace picture_files {

namespace {

// Appends v with its highest byte first, the order PNG uses for lengths, sizes and checksums and
// zlib uses for its trailer.
void put32(std::string& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// Appends the lowest bytes of v, low byte first, as BMP headers need. A value of 54 over 4 bytes
// becomes 36 00 00 00 in hex.
void put_le(std::string& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Samples per pixel for a PNG colour type: 3 for RGB, 2 for grey with alpha, 4 for RGB with alpha.
// Types 0 (grey) and 3 (palette) both fall through to 1.
int channels_of(int colour)
{
    return colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
}

// Depths 1 and 2 give full palettes of 2 and 4 entries. Depths 4 and 8 stop at 7, so their palette
// is shorter than the index range, and sample() has to keep indices below this count.
int palette_entries(int depth)
{
    return std::min(7, 1 << depth);
}

// The sample stored for channel `c` of pixel (x, y).
uint32_t sample(int x, int y, int c, const png_kind& kind)
{
    // Taken mod 65536 so both bytes of the sample carry data; pixel (1, 0) channel 0 gives 4099 +
    // 17 = 4116.
    if (kind.depth == 16) return static_cast<uint32_t>(x * 4099 + y * 1237 + c * 311 + 17) & 0xFFFF;
    // The modulus keeps a sample within its bit depth, which packed_row relies on when it shifts
    // samples into shared bytes. For palette pictures it is the entry count instead, so no pixel
    // names a missing entry.
    const uint32_t range = kind.colour == 3 ? static_cast<uint32_t>(palette_entries(kind.depth)) : 1u << kind.depth;
    return static_cast<uint32_t>(x * 37 + y * 11 + c * 5) % range;
}

// Scales a sample to the 8 bits of the expected picture. Small depths stretch so that the largest
// value becomes 255: at depth 2, a 1 becomes 1 * 255 / 3 = 85. At depth 8 the value is unchanged,
// and at depth 16 the low byte is dropped.
uint8_t to_8(uint32_t v, int depth)
{
    if (depth == 16) return static_cast<uint8_t>(v >> 8);
    return static_cast<uint8_t>(v * 255 / ((1u << depth) - 1));
}

// Used both for the PLTE chunk and for the expected pixels, so the two agree. With indices up to 6
// the values stay within a byte: entry 6 is 180, 80, 54.
uint8_t palette_colour(int index, int channel)
{
    const int values[3] = {index * 30, 200 - index * 20, index * 9};
    return static_cast<uint8_t>(values[channel]);
}

// Alpha for the first three palette entries: clear, half and opaque. PNG treats entries beyond the
// end of the tRNS list as opaque, which png() mirrors with 255.
constexpr uint8_t palette_alpha[3] = {0, 0x80, 0xFF};

// Filters the rows of one (sub)image, row r with filter (r + first_filter) mod 5.
void filter_rows(const std::vector<std::vector<uint8_t>>& rows, std::size_t bpp, int first_filter, std::string& raw)
{
    // The row above the first one counts as zeros. Because this starts afresh on each call, every
    // interlace pass is filtered as a picture of its own.
    std::vector<uint8_t> previous(rows.empty() ? 0 : rows[0].size(), 0);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::vector<uint8_t>& row = rows[r];
        const int filter = static_cast<int>((r + static_cast<std::size_t>(first_filter)) % 5);
        raw += static_cast<char>(filter);
        for (std::size_t i = 0; i < row.size(); ++i) {
            // a is the byte one pixel to the left, b the byte above and c the byte above-left. All
            // three come from unfiltered rows, since a decoder predicts from bytes it has already
            // restored.
            const int a = i >= bpp ? row[i - bpp] : 0, b = previous[i], c = i >= bpp ? previous[i - bpp] : 0;
            int predicted = 0;
            if (filter == 1) predicted = a;
            if (filter == 2) predicted = b;
            if (filter == 3) predicted = (a + b) / 2;
            if (filter == 4) {
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                // Ties go to a, then b, then c. PNG fixes this order, and a different one would
                // make the decoder undo the filter with another neighbour.
                predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            // The difference wraps mod 256, and the decoder's addition wraps back: 3 - 10 is
            // stored as 249, and 249 + 10 gives 3 again.
            raw += static_cast<char>(static_cast<uint8_t>(row[i] - predicted));
        }
        previous = row;
    }
}

// One stored row of the pixels at x = first, first + step, ... of image row y.
std::vector<uint8_t> packed_row(int width, int y, int first, int step, const png_kind& kind)
{
    const int channels = channels_of(kind.colour);
    int count = 0;
    for (int x = first; x < width; x += step) ++count;
    // Rows end on a whole byte, so the bit count is rounded up: five 1-bit pixels take one byte,
    // and the unused low bits stay 0.
    std::vector<uint8_t> row((static_cast<std::size_t>(count) * channels * kind.depth + 7) / 8, 0);
    int n = 0;
    for (int x = first; x < width; x += step, ++n)
        for (int c = 0; c < channels; ++c) {
            const uint32_t v = sample(x, y, c, kind);
            const std::size_t index = static_cast<std::size_t>(n) * channels + c;
            if (kind.depth == 16) {
                row[index * 2] = static_cast<uint8_t>(v >> 8);
                row[index * 2 + 1] = static_cast<uint8_t>(v);
            } else if (kind.depth == 8) {
                row[index] = static_cast<uint8_t>(v);
            } else {
                const std::size_t bit = index * kind.depth;
                // Pixels fill a byte from the high bits down. At depth 2, index 1 starts at bit 2,
                // so the shift is 8 - 2 - 2 = 4 and a sample of 3 sets 0x30. The OR needs the row
                // to start zeroed.
                row[bit / 8] |= static_cast<uint8_t>(v << (8 - kind.depth - bit % 8));
            }
        }
    return row;
}

}  // namespace

std::string signature()
{
    return std::string("\x89PNG\r\n\x1a\n", 8);
}

// Lays out a PNG chunk: length, four-letter type, data, CRC. The length counts the data alone,
// while the CRC covers type and data, so an empty chunk still takes 12 bytes. type must point to
// at least four characters.
std::string chunk(const char* type, const std::string& data)
{
    std::string out;
    put32(out, static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    return out;
}

// Spoils only the last byte, which belongs to the CRC, so length, type and data stay intact. XOR
// with a nonzero value is certain to change it. The argument must not be empty.
std::string crc_broken(std::string chunk_bytes)
{
    chunk_bytes.back() = static_cast<char>(chunk_bytes.back() ^ 0x5A);
    return chunk_bytes;
}

// Writes the values as given without checking them, so impossible sizes, depths or colour types
// can be produced too. The two fixed zeros are the compression and filter methods, the only ones
// PNG defines.
std::string header(uint32_t width, uint32_t height, int depth, int colour, bool interlaced)
{
    std::string data;
    put32(data, width);
    put32(data, height);
    data += {static_cast<char>(depth), static_cast<char>(colour), 0, 0, static_cast<char>(interlaced ? 1 : 0)};
    return chunk("IHDR", data);
}

std::string deflated(const std::string& raw, int level)
{
    // compressBound gives the worst-case size, so the output always has room. compress2 then
    // replaces size with the length really written, and the string is cut down to it.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), level);
    out.resize(size);
    return out;
}

// Makes a zlib stream that unpacks to prefix followed by the given number of zeros, without
// compressing all of them. Full 16 MiB runs are compressed at most twice and then copied. For 100
// MiB, two runs are compressed, four are copied, and the last 4 MiB go through the final feed.
std::string zero_stream(const std::string& prefix, uint64_t zeros)
{
    constexpr std::size_t run = 16u << 20;
    z_stream z{};
    // Negative window bits ask for raw deflate with no zlib header or checksum. Both are added by
    // hand here, because zlib never sees the copied runs and could not compute the right checksum.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_RLE);
    std::string out("\x78\xDA", 2);
    std::vector<uint8_t> buffer(1u << 20);
    const auto feed = [&](const uint8_t* data, std::size_t size, int flush) {
        std::string piece;
        z.next_in = const_cast<uint8_t*>(data);
        z.avail_in = static_cast<uInt>(size);
        // A completely filled buffer may mean more output is waiting, so deflate is called again
        // until it leaves room. Successive feeds continue the same stream, as z is captured by
        // reference.
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, flush);
            piece.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - z.avail_out);
        } while (z.avail_out == 0);
        return piece;
    };
    // A full flush ends on a byte boundary and forgets earlier data. Without both, the compressed
    // runs could not be repeated by copying bytes.
    out += feed(reinterpret_cast<const uint8_t*>(prefix.data()), prefix.size(), Z_FULL_FLUSH);
    const std::vector<uint8_t> nothing(run, 0);
    uint64_t left = zeros;
    // Once flushed, the next run of zeros packs to the same bytes; the second one is kept and repeated.
    std::string repeated;
    for (int i = 0; i < 2 && left >= run; ++i, left -= run) {
        repeated = feed(nothing.data(), run, Z_FULL_FLUSH);
        out += repeated;
    }
    for (; left >= run; left -= run) out += repeated;
    // Runs even when nothing is left, because Z_FINISH writes the final block that ends the
    // deflate data.
    out += feed(nothing.data(), static_cast<std::size_t>(left), Z_FINISH);
    deflateEnd(&z);
    // The checksum of what the stream holds: zeros leave the first sum at 1 and add 1 to the second each.
    const uLong zero_sum = 1 | ((zeros % 65521) << 16);
    const uLong prefix_sum = adler32(1, reinterpret_cast<const Bytef*>(prefix.data()), static_cast<uInt>(prefix.size()));
    // adler32_combine joins the two sums as if the zeros had followed the prefix, so the zeros
    // need not be read again. The trailer is stored high byte first.
    put32(out, static_cast<uint32_t>(adler32_combine(prefix_sum, zero_sum, static_cast<z_off_t>(zeros))));
    return out;
}

made png(int width, int height, png_kind kind)
{
    made m;
    m.width = width;
    m.height = height;
    const int channels = channels_of(kind.colour);
    // Filters work on whole bytes, so the distance to the left neighbour is at least 1: 16-bit RGB
    // gives 6, while 1-bit grey would give 0 and is raised to 1.
    const std::size_t bpp = std::max<std::size_t>(1, static_cast<std::size_t>(channels * kind.depth / 8));
    std::string raw;
    if (!kind.interlaced) {
        std::vector<std::vector<uint8_t>> rows;
        for (int y = 0; y < height; ++y) rows.push_back(packed_row(width, y, 0, 1, kind));
        filter_rows(rows, bpp, 0, raw);
    } else {
        // The Adam7 pattern: first column and column step, then first row and row step, for each
        // of the seven passes.
        static constexpr int x0[7] = {0, 4, 0, 2, 0, 1, 0}, dx[7] = {8, 8, 4, 4, 2, 2, 1};
        static constexpr int y0[7] = {0, 0, 4, 0, 2, 0, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
        for (int pass = 0; pass < 7; ++pass) {
            // A pass with no columns must add nothing, yet filter_rows would still write a filter
            // byte for each empty row. At width 4 this skips the second pass, which starts at
            // column 4. A pass with no rows needs no check, as its list stays empty.
            if (x0[pass] >= width) continue;
            std::vector<std::vector<uint8_t>> rows;
            for (int y = y0[pass]; y < height; y += dy[pass]) rows.push_back(packed_row(width, y, x0[pass], dx[pass], kind));
            // The pass number shifts the filter sequence, so passes with only one or two rows do
            // not all begin with filter 0.
            filter_rows(rows, bpp, pass, raw);
        }
    }
    // A key that the pixel at (1, 0) matches, so transparency is seen.
    std::vector<uint32_t> key(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) key[static_cast<std::size_t>(c)] = sample(1, 0, c, kind);
    m.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &m.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            const auto s = [&](int c) { return sample(x, y, c, kind); };
            switch (kind.colour) {
            case 0:
                p[0] = p[1] = p[2] = to_8(s(0), kind.depth);
                // The key is compared at full depth, before to_8. Two 16-bit samples that share a
                // high byte look equal in rgba, but only an exact match is transparent.
                p[3] = kind.transparency && s(0) == key[0] ? 0 : 255;
                break;
            case 2:
                for (int c = 0; c < 3; ++c) p[c] = to_8(s(c), kind.depth);
                p[3] = kind.transparency && s(0) == key[0] && s(1) == key[1] && s(2) == key[2] ? 0 : 255;
                break;
            case 3: {
                const int index = static_cast<int>(s(0));
                for (int c = 0; c < 3; ++c) p[c] = palette_colour(index, c);
                p[3] = kind.transparency && index < 3 ? palette_alpha[index] : 255;
                break;
            }
            case 4:
                p[0] = p[1] = p[2] = to_8(s(0), kind.depth);
                p[3] = to_8(s(1), kind.depth);
                break;
            default:
                for (int c = 0; c < 4; ++c) p[c] = to_8(s(c), kind.depth);
                break;
            }
        }
    m.bytes = signature() + header(static_cast<uint32_t>(width), static_cast<uint32_t>(height), kind.depth, kind.colour,
                                   kind.interlaced);
    // PNG requires PLTE before tRNS and both before the image data, so this order must stay.
    if (kind.colour == 3) {
        std::string palette;
        for (int i = 0; i < palette_entries(kind.depth); ++i)
            for (int c = 0; c < 3; ++c) palette += static_cast<char>(palette_colour(i, c));
        m.bytes += chunk("PLTE", palette);
        if (kind.transparency) m.bytes += chunk("tRNS", std::string(reinterpret_cast<const char*>(palette_alpha), 3));
    } else if (kind.transparency && (kind.colour == 0 || kind.colour == 2)) {
        std::string data;
        // Key samples take two bytes each whatever the depth, so an 8-bit key of 37 is written as
        // 0, 37.
        for (const uint32_t v : key) data += {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
        m.bytes += chunk("tRNS", data);
    }
    const std::string packed = deflated(raw);
    // Split over two image-data chunks, as writers do.
    m.bytes += chunk("IDAT", packed.substr(0, packed.size() / 2));
    // The halves form one zlib stream only when joined, so a reader must carry its inflate state
    // across chunks. With an odd size the second half gets the extra byte.
    m.bytes += chunk("IDAT", packed.substr(packed.size() / 2));
    m.bytes += chunk("IEND", "");
    return m;
}

// Encodes a colour gradient through libjpeg. JPEG is lossy, so rgba holds the colours before
// encoding and decoded pixels should be compared with some tolerance. components is 1 for grey, 4
// for CMYK and otherwise 3.
made jpeg(int width, int height, bool progressive, bool subsampled, int components)
{
    made m;
    m.width = width;
    m.height = height;
    std::vector<uint8_t> rgb(static_cast<std::size_t>(width) * height * static_cast<std::size_t>(components));
    m.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The max() calls avoid a division by zero when the picture is one pixel wide or high.
            const uint8_t colour[3] = {static_cast<uint8_t>(x * 255 / std::max(1, width - 1)),
                                       static_cast<uint8_t>(y * 255 / std::max(1, height - 1)),
                                       static_cast<uint8_t>(96 + (x + y) * 64 / std::max(1, width + height))};
            const std::size_t at = static_cast<std::size_t>(y) * width + x;
            uint8_t* stored = &rgb[at * static_cast<std::size_t>(components)];
            uint8_t* shown = &m.rgba[at * 4];
            shown[3] = 255;
            if (components == 1) {
                stored[0] = shown[0] = shown[1] = shown[2] = colour[0];
            } else if (components == 4) {
                // The CMYK bytes count light left rather than ink, so 255 means no ink and the
                // shown colour is the product with k. With colour[2] at 96, k is 159 and a stored
                // 128 shows as 128 * 159 / 255 = 79.
                const unsigned k = 255u - colour[2];
                for (int c = 0; c < 3; ++c) {
                    stored[c] = colour[c];
                    shown[c] = static_cast<uint8_t>(colour[c] * k / 255);
                }
                stored[3] = static_cast<uint8_t>(k);
            } else {
                std::copy(colour, colour + 3, stored);
                std::copy(colour, colour + 3, shown);
            }
        }
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error handler must be in place before jpeg_create_compress, which can already report
    // errors. The standard handler ends the program on a fatal one.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    // Reads in_color_space to choose the file's colour space and resets the other settings, so the
    // input format must be set before it and quality, sampling and progression after it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    // Factors are relative: 2 by 2 on the first component leaves the others at half resolution
    // both ways. The 1 is needed too, because the defaults for RGB input already subsample.
    info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = subsampled ? 2 : 1;
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = &rgb[static_cast<std::size_t>(info.next_scanline) * width * static_cast<std::size_t>(components)];
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Flushes the last data and sets the final out and size, so neither may be read earlier.
    // libjpeg allocated the buffer but does not release it on destroy, hence the free after the
    // copy.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    m.bytes.assign(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return m;
}

// Writes an uncompressed BMP with 32 bits per pixel, or 24 for any other value of bits. Colours
// wrap at 256 in the file and the expectation alike.
made bmp(int width, int height, bool top_down, int bits)
{
    made m;
    m.width = width;
    m.height = height;
    const std::size_t bytes_per_pixel = bits == 32 ? 4 : 3;
    // BMP rows are padded to a multiple of 4 bytes: three 24-bit pixels take 9 bytes and are
    // stored in 12.
    const std::size_t stride = (static_cast<std::size_t>(width) * bytes_per_pixel + 3) / 4 * 4;
    std::string pixels(stride * height, '\0');
    m.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t r = static_cast<uint8_t>(x * 20 + y), g = static_cast<uint8_t>(y * 30), b = static_cast<uint8_t>(x ^ y);
            // BMP normally stores the bottom row first, while rgba starts at the top. Top-down
            // files keep the order and announce it with the negative height in the header.
            const int stored = top_down ? y : height - 1 - y;
            char* p = &pixels[static_cast<std::size_t>(stored) * stride + static_cast<std::size_t>(x) * bytes_per_pixel];
            // Bytes go in blue, green, red order. At 32 bits the fourth byte stays 0, yet the
            // expected alpha is 255, so that byte is not to be read as alpha.
            p[0] = static_cast<char>(b);
            p[1] = static_cast<char>(g);
            p[2] = static_cast<char>(r);
            uint8_t* o = &m.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            o[0] = r;
            o[1] = g;
            o[2] = b;
            o[3] = 255;
        }
    m.bytes = "BM";
    put_le(m.bytes, static_cast<uint32_t>(54 + pixels.size()), 4);
    put_le(m.bytes, 0, 4);
    // Pixels start after the 14-byte file header and the 40-byte info header, 54 bytes in all.
    put_le(m.bytes, 54, 4);
    put_le(m.bytes, 40, 4);
    put_le(m.bytes, static_cast<uint32_t>(width), 4);
    put_le(m.bytes, static_cast<uint32_t>(top_down ? -height : height), 4);
    put_le(m.bytes, 1, 2);
    put_le(m.bytes, static_cast<uint32_t>(bits == 32 ? 32 : 24), 2);
    put_le(m.bytes, 0, 4);
    put_le(m.bytes, static_cast<uint32_t>(pixels.size()), 4);
    put_le(m.bytes, 2835, 4);
    put_le(m.bytes, 2835, 4);
    put_le(m.bytes, 0, 4);
    put_le(m.bytes, 0, 4);
    m.bytes += pixels;
    return m;
}

// Writes an 8-bit palette BMP. entries is the palette size, and indexed is how many different
// indices the pixels cycle through, which must be above zero. The two are separate, so pixels can
// name entries the palette lacks.
made bmp8(int width, int height, int entries, int indexed, int64_t data_at)
{
    made m;
    m.width = width;
    m.height = height;
    const std::size_t stride = (static_cast<std::size_t>(width) + 3) / 4 * 4;
    std::string pixels(stride * static_cast<std::size_t>(height), '\0');
    std::string palette;
    // Palette entries are blue, green, red and a zero byte. Entry 2 is 6, 10, 14, 0, which the
    // expected pixels show as red 14, green 10, blue 6.
    for (int i = 0; i < entries; ++i) palette += {static_cast<char>(i * 3), static_cast<char>(i * 5), static_cast<char>(i * 7), '\0'};
    m.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int index = (x + y) % indexed;
            pixels[static_cast<std::size_t>(height - 1 - y) * stride + static_cast<std::size_t>(x)] = static_cast<char>(index);
            uint8_t* o = &m.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4];
            o[0] = static_cast<uint8_t>(index * 7);
            o[1] = static_cast<uint8_t>(index * 5);
            o[2] = static_cast<uint8_t>(index * 3);
            o[3] = 255;
        }
    // A negative data_at means the true offset, just after the palette. Any other value changes
    // only this header field; the pixels stay where they are, so the header can point elsewhere.
    const auto at = static_cast<uint32_t>(data_at < 0 ? 54 + static_cast<int64_t>(palette.size()) : data_at);
    m.bytes = "BM";
    put_le(m.bytes, static_cast<uint32_t>(54 + palette.size() + pixels.size()), 4);
    put_le(m.bytes, 0, 4);
    put_le(m.bytes, at, 4);
    put_le(m.bytes, 40, 4);
    put_le(m.bytes, static_cast<uint32_t>(width), 4);
    put_le(m.bytes, static_cast<uint32_t>(height), 4);
    put_le(m.bytes, 1, 2);
    put_le(m.bytes, 8, 2);
    put_le(m.bytes, 0, 4);
    put_le(m.bytes, static_cast<uint32_t>(pixels.size()), 4);
    put_le(m.bytes, 2835, 4);
    put_le(m.bytes, 2835, 4);
    put_le(m.bytes, static_cast<uint32_t>(entries), 4);
    put_le(m.bytes, 0, 4);
    m.bytes += palette + pixels;
    return m;
}

// Writes a run-length BMP whose rows alternate between the two palette colours, black and white.
// It returns only the file bytes, with no expected pixels.
std::string rle8_bmp(int width, int height)
{
    std::string runs;
    for (int y = 0; y < height; ++y) {
        // A run's count is one byte, so long rows are split: width 300 becomes runs of 255 and 45.
        // A count of 0 would be read as an escape, and the loop never writes one.
        for (int left = width; left > 0; left -= 255) runs += {static_cast<char>(std::min(left, 255)), static_cast<char>(y % 2)};
        runs += {0, 0};  // end of line
    }
    runs += {0, 1};  // end of picture
    std::string out = "BM";
    put_le(out, static_cast<uint32_t>(54 + 8 + runs.size()), 4);
    put_le(out, 0, 4);
    put_le(out, 54 + 8, 4);
    put_le(out, 40, 4);
    put_le(out, static_cast<uint32_t>(width), 4);
    put_le(out, static_cast<uint32_t>(height), 4);
    put_le(out, 1, 2);
    put_le(out, 8, 2);
    put_le(out, 1, 4);  // run-length, 8 bits
    put_le(out, static_cast<uint32_t>(runs.size()), 4);
    put_le(out, 2835, 4);
    put_le(out, 2835, 4);
    put_le(out, 2, 4);
    put_le(out, 0, 4);
    // The explicit length is needed because the palette contains zero bytes, which would otherwise
    // end the string at once.
    out += std::string("\0\0\0\0\xff\xff\xff\0", 8);
    return out + runs;
}

}  // namespace picture_files
