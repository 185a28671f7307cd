/*
 * Gives the artwork downloaders a service origin, a bounded GET, a bounded file read and a cache
 * folder. Failures come back as empty values, so a caller tests for emptiness.
 */
#include "media/artwork_transfer.h"

#include "config/paths.h"
#include "net/http.h"
#include "platform/process.h"

#include <fstream>
#include <iterator>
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
    // A member of a local is not moved implicitly on return; without std::move the body would be
    // copied.
    return std::move(response.body);
}

std::string read_file(const std::filesystem::path& path, uintmax_t limit)
{
    // The error_code overload reports a missing file without throwing, and the size is checked
    // before a byte is read.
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
        // On failure this is an empty path, which makes the result a relative one.
        data = std::filesystem::current_path(error);
    }
    return data / "VELK" / "artwork" / leaf;
}

}  // namespace artwork
