// What the artwork downloaders share: the service origins, the transfer limits and the decoder.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace artwork {

inline constexpr std::size_t json_body_limit = 4u << 20;
inline constexpr std::size_t image_body_limit = 32u << 20;
inline constexpr int32_t max_image_side = 8192;
// A bezel for a 4K screen fits.
inline constexpr int64_t max_image_pixels = 4096 * 4096;
// What is read whole into memory from a local file (the picture files themselves are streamed).
inline constexpr uintmax_t max_local_image_bytes = 64u << 20;

// `default_origin` unless VELK_ARTWORK_BASE_URL is set and not empty (then that, trailing '/' dropped).
std::string origin(const char* default_origin);

// One GET; the body when the answer is 200, else empty. Aborts promptly once `stop` is set.
std::string get(const std::string& url, const char* user_agent, uint32_t timeout_seconds, std::size_t body_limit,
                const std::atomic<bool>* stop);

struct rgba_image {
    std::vector<uint8_t> rgba;
    int32_t width = 0;
    int32_t height = 0;
};

// RGBA, rows top first; empty for anything but a PNG, JPEG or BMP picture, bytes that do not
// decode, a side above 8192 pixels or more than `max_pixels` in all. PNG and JPEG are decoded as
// picture::decode_memory decodes them, at full size.
rgba_image decode(const std::string& bytes, int64_t max_pixels = max_image_pixels);

// The width and height a PNG, JPEG or BMP header states (read here, not by the decoder); false when
// the bytes hold no such header.
bool stated_size(const std::string& bytes, int32_t& width, int32_t& height);

// What a BMP file's headers state: the height as drawn (a top-down file too), whether the pixels are
// compressed (run-length, JPEG or PNG inside), and how many bytes the file needs for its pixels.
struct bmp_facts {
    int32_t width = 0;
    int32_t height = 0;
    bool compressed = false;
    uint64_t bytes_needed = 0;
};
bool bmp_header(const std::string& bytes, bmp_facts& facts);

// An uncompressed BMP read from `file` as it is decoded, so the file is never held whole; no pixels
// when its header is refused as `decode` refuses it, or they do not decode. Held as the decoder made
// them (3 bytes a pixel for a 24-bit file), so that they are reduced without a copy.
struct bmp_pixels {
    std::unique_ptr<uint8_t, void (*)(void*)> samples{nullptr, nullptr};  // rows top first
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;  // 1 to 4: gray, gray and alpha, RGB, RGBA
};
bmp_pixels decode_bmp(std::FILE* file, int64_t max_pixels = max_image_pixels);

// The whole file, or empty when it cannot be read or is larger than `limit`.
std::string read_file(const std::filesystem::path& path, uintmax_t limit);

// data folder (or the working folder when that is empty) / VELK / artwork / <leaf>.
std::filesystem::path folder(const char* leaf);

}  // namespace artwork
