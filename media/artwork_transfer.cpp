#include "media/artwork_transfer.h"

#include "config/paths.h"
#include "net/http.h"
#include "platform/process.h"

#define STBI_NO_STDIO
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

namespace artwork {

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

rgba_image decode(const std::string& bytes)
{
    rgba_image image;
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return image;
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = static_cast<int>(bytes.size());
    int width = 0;
    int height = 0;
    int channels = 0;
    if (!stbi_info_from_memory(data, length, &width, &height, &channels)) return image;
    if (width < 1 || height < 1 || width > max_image_side || height > max_image_side) return image;
    stbi_uc* pixels = stbi_load_from_memory(data, length, &width, &height, &channels, 4);
    if (!pixels) return image;
    image.width = width;
    image.height = height;
    image.rgba.assign(pixels, pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    stbi_image_free(pixels);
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
