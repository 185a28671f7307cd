// One blocking HTTP exchange on the calling thread, through libcurl: the online client, the lobby
// service calls and the artwork downloaders all go through `http_request`. It never throws and
// never logs (a URL may carry "?key="); the caller decides what a status means.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class http_method : int { get = 0, post = 1, patch = 2, put = 3, del = 4 };

struct http_request_options {
    http_method method = http_method::get;
    std::string url;  // empty: nothing happens
    std::string body;  // sent only for post, patch and put
    std::string content_type;  // no Content-Type line when empty
    std::string bearer_token;  // "Authorization: Bearer <token>" when not empty
    std::vector<std::string> headers;  // complete lines; empty ones are skipped
    uint32_t connect_timeout_seconds = 5;
    uint32_t timeout_seconds = 15;
    const std::atomic<bool>* cancel_flag = nullptr;  // owned by the caller; set from any thread
    std::size_t body_limit = 0;  // 0: http_body_limit
    std::string user_agent = "VELK";
    bool path_as_is = false;  // send "/../" and "/./" as written instead of resolving them
};

struct http_response {
    int32_t status = 0;  // 0: no answer
    std::string body;
    bool cut_off = false;  // the body passed the limit, which ended the transfer (status 0)
    // The server took the connection but its answer did not end within timeout_seconds (status 0):
    // a slow server, not a missing one.
    bool too_slow = false;
};

// Larger bodies abort the transfer (status 0).
inline constexpr std::size_t http_body_limit = 4u << 20;

// Any thread, several at once. https everywhere; plain http only to a loopback host while
// VELK_ONLINE_BASE_URL, VELK_LOBBY_URL or VELK_ARTWORK_BASE_URL is set (else status 0, nothing sent). Redirects are
// followed only for a GET without bearer token or extra headers; otherwise the 3xx is the answer.
http_response http_request(const http_request_options& options);

// Whether URL may be fetched at all under the rule above.
bool http_url_allowed(const std::string& url);

bool network_support_available();

// libcurl callbacks, exposed for the download helpers that drive their own handles.
std::size_t http_append_body(char* data, std::size_t size, std::size_t count, void* body);
int http_cancel_requested(void* cancel_flag, long long, long long, long long, long long);

// The process-wide curl_global_init, exactly once; every handle maker calls it first.
void http_global_init();
