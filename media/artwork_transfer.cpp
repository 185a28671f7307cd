#include "media/artwork_transfer.h"

#include "config/paths.h"
#include "media/picture_decode.h"
#include "net/http.h"
#include "platform/process.h"

#define STBI_NO_STDIO
// PNG and JPEG go to their own libraries, which stop at their limits; stb decodes BMP alone.
#define STBI_ONLY_BMP
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

namespace artwork {

namespace {

// Reads a zero for every byte past the end.
struct jpeg_reader {
    const uint8_t* bytes;
    std::size_t size;
    std::size_t at = 0;

    int get() { return at < size ? bytes[at++] : 0; }
    int get16()
    {
        const int high = get();
        return high << 8 | get();
    }
    void skip(std::size_t count) { at = count > size - std::min(at, size) ? size : at + count; }
    // A marker after its 0xFF fill bytes, or -1 where the next byte is no 0xFF.
    int marker()
    {
        int x = get();
        if (x != 0xFF) return -1;
        while (x == 0xFF) x = get();
        return x;
    }
};

enum class segment { fits, overflows, stops };

// A define-Huffman-table segment, the reader just past its marker, walked as the decoder walks it.
segment huffman_tables(jpeg_reader& in)
{
    int left = in.get16() - 2;
    while (left > 0) {
        const int q = in.get();
        if ((q >> 4) > 1 || (q & 15) > 3) return segment::stops;
        int codes = 0;
        for (int i = 0; i < 16; ++i) codes += in.get();
        if (codes > 256) return segment::overflows;
        in.skip(static_cast<std::size_t>(codes));
        left -= 17 + codes;
    }
    return left == 0 ? segment::fits : segment::stops;
}

// A Huffman table holds at most 256 codes. The library refuses a longer one only where it reads it,
// and it reads no table after the last scan, so a downloaded JPEG is walked for one first: before the
// frame header segment by segment, after it every marker to the end.
bool jpeg_huffman_tables_fit(const uint8_t* bytes, std::size_t size)
{
    jpeg_reader in{bytes, size};
    if (in.marker() != 0xD8) return true;
    int m = in.marker();
    while (m != 0xC0 && m != 0xC1 && m != 0xC2) {
        if (m == 0xC4) {
            const segment read = huffman_tables(in);
            if (read == segment::overflows) return false;
            if (read == segment::stops) return true;
        } else if (m == 0xDD) {
            if (in.get16() != 4) return true;
            in.skip(2);
        } else if (m == 0xDB) {
            int left = in.get16() - 2;
            while (left > 0) {
                const int q = in.get();
                if ((q >> 4) > 1 || (q & 15) > 3) return true;
                in.skip((q >> 4) ? 128 : 64);
                left -= (q >> 4) ? 129 : 65;
            }
            if (left != 0) return true;
        } else if ((m >= 0xE0 && m <= 0xEF) || m == 0xFE) {
            const int length = in.get16();
            if (length < 2) return true;
            in.skip(static_cast<std::size_t>(length - 2));
        } else {
            return true;  // the decoder stops at any other marker, and at none
        }
        m = in.marker();
        while (m == -1) {
            if (in.at >= size) return true;
            m = in.marker();
        }
    }
    for (std::size_t i = in.at; i < size; ++i) {
        if (bytes[i] != 0xFF) continue;
        std::size_t next = i + 1;
        while (next < size && bytes[next] == 0xFF) ++next;
        if (next >= size || bytes[next] != 0xC4) continue;
        jpeg_reader table{bytes, size, next + 1};
        if (huffman_tables(table) == segment::overflows) return false;
    }
    return true;
}

uint32_t little_endian(const std::string& bytes, std::size_t at, int count)
{
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

uint32_t big_endian(const std::string& bytes, std::size_t at, int count)
{
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// The frame header's size, walking the segments before it; false at the first scan or the end.
bool jpeg_frame_size(const std::string& bytes, int32_t& width, int32_t& height)
{
    if (bytes.size() < 4 || static_cast<uint8_t>(bytes[0]) != 0xFF || static_cast<uint8_t>(bytes[1]) != 0xD8) return false;
    std::size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (static_cast<uint8_t>(bytes[at]) != 0xFF) return false;
        const auto marker = static_cast<uint8_t>(bytes[at + 1]);
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return false;
        const uint32_t length = big_endian(bytes, at + 2, 2);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 8 || at + 9 > bytes.size()) return false;
            height = static_cast<int32_t>(big_endian(bytes, at + 5, 2));
            width = static_cast<int32_t>(big_endian(bytes, at + 7, 2));
            return true;
        }
        if (length < 2) return false;
        at += 2 + length;
    }
    return false;
}

int read_stb_file(void* user, char* out, int size)
{
    return static_cast<int>(std::fread(out, 1, static_cast<std::size_t>(std::max(size, 0)), static_cast<std::FILE*>(user)));
}

void skip_stb_file(void* user, int count)
{
    std::fseek(static_cast<std::FILE*>(user), count, SEEK_CUR);
}

int stb_file_ended(void* user)
{
    auto* file = static_cast<std::FILE*>(user);
    return std::feof(file) || std::ferror(file);
}

// What `decode` and `decode_bmp` hand to stb: sides within 8192, pixels within `max_pixels`, and no
// compressed BMP (stb takes run-length pixels as damage).
bool bmp_fits(const bmp_facts& facts, int64_t max_pixels)
{
    return !facts.compressed && facts.width <= max_image_side && facts.height <= max_image_side &&
           int64_t{facts.width} * facts.height <= max_pixels;
}

}  // namespace

bool bmp_header(const std::string& bytes, bmp_facts& facts)
{
    if (bytes.size() < 26 || bytes[0] != 'B' || bytes[1] != 'M') return false;
    const uint32_t data_at = little_endian(bytes, 10, 4);
    const uint32_t header_size = little_endian(bytes, 14, 4);
    int64_t width = 0, height = 0;
    uint32_t bits = 0, compression = 0;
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
    }
    if (height < 0) height = -height;  // stored top row first
    if (width < 1 || height < 1 || width > std::numeric_limits<int32_t>::max() ||
        height > std::numeric_limits<int32_t>::max() || bits < 1 || bits > 32)
        return false;
    facts.width = static_cast<int32_t>(width);
    facts.height = static_cast<int32_t>(height);
    // Run-length 8 and 4 bits, and JPEG or PNG pixels inside.
    facts.compressed = compression == 1 || compression == 2 || compression == 4 || compression == 5;
    facts.bytes_needed = data_at + (static_cast<uint64_t>(width) * bits + 31) / 32 * 4 * static_cast<uint64_t>(height);
    return compression <= 5;
}

std::string origin(const char* default_origin)
{
    if (auto value = platform::env_get("VELK_ARTWORK_BASE_URL"); value && !value->empty()) {
        while (!value->empty() && value->back() == '/') value->pop_back();
        return *value;
    }
    return default_origin;
}

std::string get(const std::string& url, const char* user_agent, uint32_t timeout_seconds, std::size_t body_limit,
                const std::atomic<bool>* stop)
{
    http_request_options options;
    options.url = url;
    options.user_agent = user_agent;
    options.connect_timeout_seconds = 5;
    options.timeout_seconds = timeout_seconds;
    options.body_limit = body_limit;
    options.cancel_flag = stop;
    http_response response = http_request(options);
    if (response.status != 200) return {};
    return std::move(response.body);
}

rgba_image decode(const std::string& bytes, int64_t max_pixels)
{
    rgba_image image;
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return image;
    if (bytes[0] != 'B') {
        if (!jpeg_huffman_tables_fit(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) return image;
        picture::outcome decoded = picture::decode_memory(bytes, {}, max_pixels);
        image.rgba = std::move(decoded.picture.rgba);
        image.width = decoded.picture.width;
        image.height = decoded.picture.height;
        if (image.rgba.empty()) image = {};
        return image;
    }
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = static_cast<int>(bytes.size());
    int width = 0;
    int height = 0;
    int channels = 0;
    bmp_facts bmp;
    if (!bmp_header(bytes, bmp) || !bmp_fits(bmp, max_pixels)) return image;
    if (!stbi_info_from_memory(data, length, &width, &height, &channels)) return image;
    height = bmp.height;
    if (width < 1 || height < 1 || width > max_image_side || height > max_image_side) return image;
    if (int64_t{width} * height > max_pixels) return image;
    stbi_uc* pixels = stbi_load_from_memory(data, length, &width, &height, &channels, 4);
    if (!pixels) return image;
    image.width = width;
    image.height = height;
    image.rgba.assign(pixels, pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    stbi_image_free(pixels);
    return image;
}

bool stated_size(const std::string& bytes, int32_t& width, int32_t& height)
{
    static constexpr char png[] = "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR";
    if (bytes.size() >= 24 && bytes.compare(0, 16, png, 16) == 0) {
        const uint32_t w = big_endian(bytes, 16, 4), h = big_endian(bytes, 20, 4);
        if (w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) return false;
        width = static_cast<int32_t>(w);
        height = static_cast<int32_t>(h);
        return true;
    }
    bmp_facts bmp;
    if (bmp_header(bytes, bmp)) {
        width = bmp.width;
        height = bmp.height;
        return true;
    }
    return jpeg_frame_size(bytes, width, height);
}

bmp_pixels decode_bmp(std::FILE* file, int64_t max_pixels)
{
    bmp_pixels image;
    std::string head(64, '\0');
    head.resize(std::fread(head.data(), 1, head.size(), file));
    std::rewind(file);
    bmp_facts facts;
    if (!bmp_header(head, facts) || !bmp_fits(facts, max_pixels)) return image;
    const stbi_io_callbacks callbacks{read_stb_file, skip_stb_file, stb_file_ended};
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_callbacks(&callbacks, file, &width, &height, &channels, 0);
    image.samples = {pixels, stbi_image_free};
    if (!pixels || width != facts.width || height != facts.height || channels < 1 || channels > 4) return {};
    image.width = width;
    image.height = height;
    image.channels = channels;
    return image;
}

std::string read_file(const std::filesystem::path& path, uintmax_t limit)
{
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > limit) return {};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::filesystem::path folder(const char* leaf)
{
    std::filesystem::path data = data_directory();
    if (data.empty()) {
        std::error_code error;
        data = std::filesystem::current_path(error);
    }
    return data / "VELK" / "artwork" / leaf;
}

}  // namespace artwork
