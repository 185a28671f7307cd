/*
 * Carries out blocking HTTP exchanges with libcurl and reports every failure as status 0. The
 * request loop checks the URL, runs one exchange on a fresh handle, and takes a redirect target
 * back to the same check before following it. Within an exchange, the multi loop drives the
 * transfer and watches for a cancel while the write callback collects the body up to its limit.
 * Calls share nothing but the one-time libcurl initialisation, which has to come before the first
 * handle.
 */
#include "net/http.h"

#include "platform/process.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>

namespace {

// A variable that is set but empty counts as not set.
bool override_set(const char* name)
{
    const auto value = platform::env_get(name);
    return value && !value->empty();
}

// Takes its own copy to lower-case. The casts to unsigned char matter because the ctype functions
// are undefined for negative char values.
bool is_loopback_host(std::string host)
{
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (host == "localhost" || host == "::1" || host == "[::1]") return true;
    // 127.0.0.0/8 written as a dotted quad; curl has already normalised the text.
    if (host.rfind("127.", 0) != 0) return false;
    int dots = 0;
    for (char c : host) {
        if (c == '.') ++dots;
        else if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return dots == 3;
}

struct curl_url_deleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct curl_handle_deleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct curl_list_deleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What the write callback gets as its sink. The string is borrowed and must outlive the transfer;
// `cut_off` is what later tells a body over the limit from other failures.
struct capped_body {
    std::string* body;
    std::size_t limit;
    bool cut_off = false;
};

std::size_t append_capped(char* data, std::size_t size, std::size_t count, void* sink)
{
    auto* capped = static_cast<capped_body*>(sink);
    // Tested before appending, so the body never grows past the limit, though it may reach it.
    // With a limit of 10 and 8 bytes held, a chunk of 2 fits and a chunk of 3 ends the transfer
    // with the 8 kept.
    if (capped->body->size() + size * count > capped->limit) {
        capped->cut_off = true;
        return 0;  // aborts the transfer
    }
    return http_append_body(data, size, count, capped->body);
}

struct curl_multi_deleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// The easy handle driven through a multi handle, so that a cancel is seen within a few
// milliseconds even while the server sends nothing (the progress callback alone can lag).
CURLcode run_transfer(CURL* handle, const std::atomic<bool>* cancel_flag)
{
    std::unique_ptr<CURLM, curl_multi_deleter> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), handle) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    int running = 1;
    while (true) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        // Nothing running means the transfer is over, but not how it went: the result code comes
        // only from the message queue, and a missing message counts as failure.
        if (running == 0) {
            int queued = 0;
            CURLMsg* message = curl_multi_info_read(multi.get(), &queued);
            result = message && message->msg == CURLMSG_DONE ? message->data.result : CURLE_FAILED_INIT;
            break;
        }
        // Looked at after the completion test, so a transfer that finished in this pass keeps its
        // result even if a cancel has just come in.
        if (cancel_flag && cancel_flag->load()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // Socket activity ends the wait early. The timeout only bounds how long a quiet connection
        // can go without a look at the flag: 10 ms with one, a second without.
        curl_multi_poll(multi.get(), nullptr, 0, cancel_flag ? 10 : 1000, nullptr);
    }
    // The multi handle does not own the easy handle; the two are separated before either is
    // cleaned up, and the caller can still query the easy handle afterwards.
    curl_multi_remove_handle(multi.get(), handle);
    return result;
}

// One exchange with no redirect followed; `redirect` receives the Location target of a 3xx.
int32_t perform_once(const http_request_options& options, const std::string& url, std::string& body,
                     std::string& redirect, bool& cut_off, bool& too_slow)
{
    std::unique_ptr<CURL, curl_handle_deleter> handle(curl_easy_init());
    if (!handle) return 0;
    CURL* h = handle.get();
    // Lives on this stack frame, which is enough because the transfer ends before the function
    // returns.
    capped_body sink{&body, options.body_limit ? options.body_limit : http_body_limit};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);  // followed by hand, each hop checked
    curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout_seconds));
    curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(options.timeout_seconds));
    // Keeps libcurl from using signals for its timeouts, which would not do with requests on
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    if (options.path_as_is) curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_capped);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    if (options.cancel_flag) {
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, http_cancel_requested);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(options.cancel_flag));
    }
    switch (options.method) {
    case http_method::post: curl_easy_setopt(h, CURLOPT_POST, 1L); break;
    // Only the verb is replaced here. For put and patch, the POSTFIELDS set below make libcurl
    // send the body as it would for a post.
    case http_method::put: curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "PUT"); break;
    case http_method::del: curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "DELETE"); break;
    case http_method::patch: curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "PATCH"); break;
    case http_method::get: break;
    }
    curl_slist* lines = nullptr;
    auto add = [&](const std::string& line) {
        // On failure curl_slist_append returns null and leaves the old list intact, so `lines` is
        // replaced only by a real result and the earlier headers are not lost.
        if (curl_slist* grown = curl_slist_append(lines, line.c_str())) lines = grown;
    };
    if (options.method != http_method::get && options.method != http_method::del) {
        // libcurl keeps this pointer without copying, so `options` must stay unchanged until the
        // transfer ends. The explicit size lets a body contain zero bytes.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, options.body.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(options.body.size()));
        if (!options.content_type.empty()) add("Content-Type: " + options.content_type);
    }
    if (!options.bearer_token.empty()) add("Authorization: Bearer " + options.bearer_token);
    for (const std::string& line : options.headers)
        if (!line.empty()) add(line);
    // A header name with no value removes libcurl's own "Expect: 100-continue", which could hold
    // back a larger body while waiting for the server's go-ahead.
    add("Expect:");
    // Takes ownership once the list is complete, and keeps it alive through the transfer, since
    // libcurl does not copy it.
    std::unique_ptr<curl_slist, curl_list_deleter> header_list(lines);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, lines);

    const CURLcode transferred = run_transfer(h, options.cancel_flag);
    // Copied out before the early return below, because passing the limit is itself a failed
    // transfer.
    cut_off = sink.cut_off;
    if (transferred == CURLE_OPERATION_TIMEDOUT) {
        // The same code ends a connect that never completed: only a made connection is a slow answer.
        curl_off_t connected = 0;
        too_slow = curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connected) == CURLE_OK && connected > 0;
    }
    if (transferred != CURLE_OK) return 0;
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    char* location = nullptr;
    // libcurl gives the target as an absolute URL in memory owned by the handle, so it is copied
    // before the handle goes.
    if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) redirect = location;
    return static_cast<int32_t>(code);
}

} // namespace

void http_global_init()
{
    // A static local is initialised once even when several threads arrive together; the others
    // wait until it is done.
    static const bool initialised = (curl_global_init(CURL_GLOBAL_ALL), true);
    (void)initialised;
}

bool network_support_available() { return true; }

std::size_t http_append_body(char* data, std::size_t size, std::size_t count, void* body)
{
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// Any result but 0 makes libcurl abort the transfer; a null flag never cancels.
int http_cancel_requested(void* cancel_flag, long long, long long, long long, long long)
{
    const auto* flag = static_cast<const std::atomic<bool>*>(cancel_flag);
    return flag && flag->load() ? 1 : 0;
}

// Parsed with libcurl's own URL parser, so the rule judges the same scheme and host the transfer
// will use. Text that does not parse is refused.
bool http_url_allowed(const std::string& url)
{
    std::unique_ptr<CURLU, curl_url_deleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
    const std::string scheme_text = scheme;
    curl_free(scheme);
    if (scheme_text == "https") return true;
    if (scheme_text != "http") return false;
    if (!override_set("VELK_ONLINE_BASE_URL") && !override_set("VELK_LOBBY_URL") &&
        !override_set("VELK_ARTWORK_BASE_URL"))
        return false;
    if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return false;
    const std::string host_text = host;
    curl_free(host);
    return is_loopback_host(host_text);
}

http_response http_request(const http_request_options& options)
{
    http_response response;
    if (options.url.empty()) return response;
    http_global_init();
    // A redirect can lead to another host, which must not receive the token or the extra headers.
    const bool may_follow = options.method == http_method::get && options.bearer_token.empty() &&
                            options.headers.empty();
    std::string url = options.url;
    // Hop 0 is the original request, so up to ten redirects are followed; an eleventh gives an
    // empty response.
    for (int hop = 0; hop <= 10; ++hop) {
        // Repeated for every hop: an https address redirecting to plain http on a remote host ends
        // here, and the earlier answer is discarded.
        if (!http_url_allowed(url)) return http_response{};
        std::string redirect;
        // The write callback appends, so the body of the redirect answer would otherwise precede
        // the next one.
        response.body.clear();
        response.status = perform_once(options, url, response.body, redirect, response.cut_off, response.too_slow);
        const bool is_redirect = response.status >= 300 && response.status < 400 && !redirect.empty();
        if (!may_follow || !is_redirect) return response;
        url = redirect;
    }
    return http_response{};  // too many redirects
}
