// What the artwork downloaders share: the service origins, the transfer limits and the fetching of
// bytes. Pictures are decoded by picture:: (media/picture_decode.h), never here.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

namespace artwork {

inline constexpr std::size_t json_body_limit = 4u << 20;
inline constexpr std::size_t image_body_limit = 32u << 20;
// What is read whole into memory from a local file (the picture files themselves are streamed).
inline constexpr uintmax_t max_local_image_bytes = 64u << 20;

// `default_origin` unless VELK_ARTWORK_BASE_URL is set and not empty (then that, trailing '/' dropped).
std::string origin(const char* default_origin);

// One GET; the body when the answer is 200, else empty. Aborts promptly once `stop` is set.
std::string get(const std::string& url, const char* user_agent, uint32_t timeout_seconds, std::size_t body_limit,
                const std::atomic<bool>* stop);

// The whole file, or empty when it cannot be read or is larger than `limit`.
std::string read_file(const std::filesystem::path& path, uintmax_t limit);

// data folder (or the working folder when that is empty) / VELK / artwork / <leaf>.
std::filesystem::path folder(const char* leaf);

}  // namespace artwork
