#include "media/artwork_transfer.h"

#include "config/paths.h"
#include "net/http.h"
#include "platform/process.h"

#define STBI_NO_STDIO
// The media folders hold PNG, JPEG and BMP pictures; the decoders of other formats are left out.
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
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

// Reads as the decoder does: a zero for every byte past the end.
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

// stb_image 2.27 writes past its code tables for a Huffman table of more than 256 codes, so such a
// JPEG is refused before it gets there. Before the frame header the segments are walked as the
// decoder walks them; after it a table may follow any scan, so every marker to the end is checked.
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

// stb_image 2.27 grows its image-data buffer to a chunk's stated length before reading it, so an
// image-data chunk longer than the rest of the file is refused. It also copies an empty first
// image-data chunk into the buffer it has not made yet, so that is refused too.
bool png_chunks_fit(const uint8_t* bytes, std::size_t size)
{
    static constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 8 || !std::equal(signature, signature + 8, bytes)) return true;
    bool image_data_seen = false;
    for (std::size_t at = 8; size - at >= 8;) {
        const uint64_t length = uint64_t{bytes[at]} << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
        const bool image_data = std::equal(bytes + at + 4, bytes + at + 8, "IDAT");
        if (image_data && (length > size - at - 8 || (length == 0 && !image_data_seen))) return false;
        image_data_seen = image_data_seen || image_data;
        if (length > size - at - 8) break;
        at += 8 + length;
        if (size - at < 4) break;
        at += 4;
    }
    return true;
}

}  // namespace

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
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = static_cast<int>(bytes.size());
    int width = 0;
    int height = 0;
    int channels = 0;
    if (!jpeg_huffman_tables_fit(data, bytes.size()) || !png_chunks_fit(data, bytes.size())) return image;
    if (!stbi_info_from_memory(data, length, &width, &height, &channels)) return image;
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
    int w = 0, h = 0, channels = 0;
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
    if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()), &w, &h,
                               &channels))
        return false;
    width = w;
    height = h;
    return true;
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
