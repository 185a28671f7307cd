#include "media/banner_library.h"

#include "media/artwork_transfer.h"
#include "media/picture_decode.h"
#include "platform/atomic_file.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

#ifndef VELK_ENCYCLOPEDIA_ORIGIN
#define VELK_ENCYCLOPEDIA_ORIGIN "https://en.wikipedia.org"
#endif
#ifndef VELK_MEDIA_REPOSITORY_ORIGIN
#define VELK_MEDIA_REPOSITORY_ORIGIN "https://commons.wikimedia.org"
#endif

std::string url_encode(std::string text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            c == '-' || c == '.' || c == '_') {
            out += c;
        } else if (c == ' ') {
            out += "%20";
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

namespace banner {

struct library::state {
    std::thread worker;
    std::mutex mutex;
    std::condition_variable wake;
    std::atomic<bool> stop{false};
    std::deque<pending_request> queue;
    std::set<std::string> requested;
    std::vector<finished_banner> finished;
    bool worker_started = false;
};

namespace {

// One GET: redirects followed, 5 s to connect, 20 s in all, aborted once the library stops.
std::string http_get_for_banner(const std::string& url, std::size_t body_limit, const std::atomic<bool>& stop)
{
    return artwork::get(url, "VELK (Velkanet)", 20, body_limit, &stop);
}

fs::path cache_path(const std::string& name)
{
    std::string stem = name;
    for (char& c : stem) {
        const auto byte = static_cast<unsigned char>(c);
        if (!((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9'))) c = '_';
    }
    return artwork::folder("banners") / (stem + ".img");
}

std::string string_member(const nlohmann::json& object, const char* key)
{
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string thumbnail_from_article(const std::string& body)
{
    if (body.empty()) return {};
    const nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
    if (!doc.is_object()) return {};
    const auto thumbnail = doc.find("thumbnail");
    return thumbnail == doc.end() ? std::string() : string_member(*thumbnail, "source");
}

std::string thumbnail_from_logo(const std::string& body)
{
    if (body.empty()) return {};
    const nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
    if (!doc.is_object()) return {};
    const auto query = doc.find("query");
    if (query == doc.end() || !query->is_object()) return {};
    const auto pages = query->find("pages");
    if (pages == query->end() || !(pages->is_object() || pages->is_array())) return {};
    // nlohmann's object keeps its keys in byte order, so plain iteration walks them sorted.
    for (const auto& page : *pages) {
        if (!page.is_object()) continue;
        const auto info = page.find("imageinfo");
        if (info == page.end() || !info->is_array() || info->empty()) continue;
        const nlohmann::json& first = (*info)[0];
        if (first.is_object() && first.contains("thumburl") && first["thumburl"].is_string())
            return first["thumburl"].get<std::string>();
    }
    return {};
}

namespace {

std::string lookup_address(const library::pending_request& request, const std::atomic<bool>& stop)
{
    if (request.kind == library::kind::logo) {
        const std::string url = artwork::origin(VELK_MEDIA_REPOSITORY_ORIGIN) +
                                "/w/api.php?action=query&titles=File:" + url_encode(request.extra + " logo.svg") +
                                "&prop=imageinfo&iiprop=url&iiurlwidth=640&format=json";
        return thumbnail_from_logo(http_get_for_banner(url, artwork::json_body_limit, stop));
    }
    std::string title = request.extra;
    for (char& c : title)
        if (c == ' ') c = '_';
    const std::string url =
        artwork::origin(VELK_ENCYCLOPEDIA_ORIGIN) + "/api/rest_v1/page/summary/" + url_encode(title);
    return thumbnail_from_article(http_get_for_banner(url, artwork::json_body_limit, stop));
}

// Written beside the cache file, then renamed, so a reader never sees half a picture.
void store_cache(const fs::path& path, const std::string& bytes)
{
    static platform::save_failure_line failure;
    failure.after(platform::write_file_atomically(path, bytes, {.temporary_suffix = ".part"}),
                  "Could not save a banner to " + path.string());
}

}  // namespace

library::library() : state_(std::make_unique<state>()) {}

library::~library()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->stop = true;
    }
    state_->wake.notify_all();
    if (state_->worker.joinable()) state_->worker.join();
}

void library::request(const std::string& name, kind what, const std::string& extra)
{
    if (name.empty() || extra.empty()) return;
    std::lock_guard lock(state_->mutex);
    if (!state_->requested.insert(name).second) return;
    state_->queue.push_back(pending_request{name, what == kind::logo ? kind::logo : kind::article, extra});
    if (!state_->worker_started) {
        state_->worker_started = true;
        state_->worker = std::thread(&library::worker_thread, this);
    }
    state_->wake.notify_one();
}

std::vector<library::finished_banner> library::take_finished()
{
    std::lock_guard lock(state_->mutex);
    return std::exchange(state_->finished, {});
}

void library::worker_thread(library* owner) { worker_loop(*owner->state_); }

void library::worker_loop(state& s)
{
    while (true) {
        pending_request request;
        {
            std::unique_lock lock(s.mutex);
            s.wake.wait(lock, [&] { return s.stop.load() || !s.queue.empty(); });
            if (s.stop) return;
            request = std::move(s.queue.front());
            s.queue.pop_front();
        }
        const fs::path path = cache_path(request.name);
        std::string bytes = artwork::read_file(path, artwork::image_body_limit);
        if (bytes.empty()) {
            const std::string address = lookup_address(request, s.stop);
            if (s.stop) return;
            if (address.empty()) {
                std::fprintf(stderr, "banner: no image found for %s (%s)\n", request.name.c_str(),
                             request.extra.c_str());
                continue;
            }
            bytes = http_get_for_banner(address, artwork::image_body_limit, s.stop);
            if (s.stop) return;
            if (bytes.empty()) {
                std::fprintf(stderr, "banner: download failed for %s\n", request.name.c_str());
                continue;
            }
            store_cache(path, bytes);
        }
        picture::outcome decoded = picture::decode_memory(bytes, {});
        if (!decoded.picture.usable()) {
            std::fprintf(stderr, "banner: undecodable image for %s\n", request.name.c_str());
            continue;
        }
        finished_banner result{request.name, banner_image{std::move(decoded.picture.rgba), decoded.picture.width,
                                                              decoded.picture.height}};
        std::lock_guard lock(s.mutex);
        s.finished.push_back(std::move(result));
    }
}

}  // namespace banner
