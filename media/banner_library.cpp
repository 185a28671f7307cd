/*
 * Turns a name into a decoded heading picture without making the asking thread wait. A request is
 * queued once per name; the worker then runs fetch, which reads the cache file or, failing that,
 * asks a web service for a picture address, downloads that picture and caches it. The bytes from
 * either source go through the same decoding, and take_finished hands the results back. A step
 * that yields nothing ends the work for that name, so a caller may never see a result for it.
 */
#include "media/banner_library.h"

#include "media/artwork_transfer.h"
#include "media/picture_decode.h"
#include "media/picture_library.h"
#include "media/picture_worker.h"
#include "platform/atomic_file.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

#ifndef VELK_ENCYCLOPEDIA_ORIGIN
// Both origins are defaults passed to artwork::origin, so one VELK_ARTWORK_BASE_URL replaces the
// two together.
#define VELK_ENCYCLOPEDIA_ORIGIN "https://en.wikipedia.org"
#endif
#ifndef VELK_MEDIA_REPOSITORY_ORIGIN
#define VELK_MEDIA_REPOSITORY_ORIGIN "https://commons.wikimedia.org"
#endif

std::string url_encode(std::string text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Each byte becomes at most three characters, so the string never has to grow again.
    out.reserve(text.size() * 3);
    for (const char c : text) {
        // Plain char may be signed; without the cast a byte from 0x80 up could give a negative
        // index into hex. '&' is 0x26 and becomes "%26".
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

namespace {

// One GET: redirects followed, 5 s to connect, 20 s in all, aborted once the library stops.
std::string http_get_for_banner(const std::string& url, std::size_t body_limit, const std::atomic<bool>& stop)
{
    return artwork::get(url, "VELK (Velkanet)", 20, body_limit, &stop);
}

fs::path cache_path(const std::string& name)
{
    // Only ASCII letters and digits survive, so no separator or dot from the name reaches the
    // path: "Pac-Man" is kept as "Pac_Man.img".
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
    // The type check comes before get, which would throw on a number or null.
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string thumbnail_from_article(const std::string& body)
{
    if (body.empty()) return {};
    // With exceptions turned off, malformed JSON gives a discarded value, which the is_object test
    // below turns away.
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
    // Pages may come as an object keyed by page or as an array; the loop below visits the values
    // of either.
    if (pages == query->end() || !(pages->is_object() || pages->is_array())) return {};
    // nlohmann's object keeps its keys in byte order, so plain iteration walks them sorted.
    for (const auto& page : *pages) {
        if (!page.is_object()) continue;
        const auto info = page.find("imageinfo");
        if (info == page.end() || !info->is_array() || info->empty()) continue;
        const nlohmann::json& first = (*info)[0];
        // The contains test must come first: operator[] on a const object requires the key to
        // exist.
        if (first.is_object() && first.contains("thumburl") && first["thumburl"].is_string())
            return first["thumburl"].get<std::string>();
    }
    return {};
}

namespace {

std::string lookup_address(const library::pending_request& request, const std::atomic<bool>& stop)
{
    if (request.kind == library::kind::logo) {
        // iiurlwidth is what makes the service add "thumburl", the member thumbnail_from_logo
        // reads. An extra of "Acme" asks for "File:Acme%20logo.svg".
        const std::string url = artwork::origin(VELK_MEDIA_REPOSITORY_ORIGIN) +
                                "/w/api.php?action=query&titles=File:" + url_encode(request.extra + " logo.svg") +
                                "&prop=imageinfo&iiprop=url&iiurlwidth=640&format=json";
        return thumbnail_from_logo(http_get_for_banner(url, artwork::json_body_limit, stop));
    }
    // Spaces turn into underscores before encoding, since url_encode leaves those alone: "Space
    // Game" is asked for as "Space_Game". A '/' in the title becomes "%2F" and so stays within one
    // path segment.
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

// A name is accepted once per library, whatever its kind.
struct request_queue : picture::first_in_first_out<library::pending_request> {
    std::set<std::string> requested;  // every name ever accepted
};

// The cached or downloaded picture, decoded whole; nothing when it cannot be had (said on standard error).
std::optional<library::finished_banner> fetch(const library::pending_request& request, const std::atomic<bool>& stop)
{
    const fs::path path = cache_path(request.name);
    // Empty stands for a missing, unreadable, oversized or zero-length file alike, and each of
    // them leads to a download.
    std::string bytes = artwork::read_file(path, artwork::image_body_limit);
    if (bytes.empty()) {
        const std::string address = lookup_address(request, stop);
        // An aborted GET also returns empty, so stop is tested first; otherwise shutting down
        // would be logged as a missing image.
        if (stop) return std::nullopt;
        if (address.empty()) {
            std::fprintf(stderr, "banner: no image found for %s (%s)\n", request.name.c_str(), request.extra.c_str());
            return std::nullopt;
        }
        bytes = http_get_for_banner(address, artwork::image_body_limit, stop);
        if (stop) return std::nullopt;
        if (bytes.empty()) {
            std::fprintf(stderr, "banner: download failed for %s\n", request.name.c_str());
            return std::nullopt;
        }
        // The result of saving is not consulted: a banner that could not be cached is still
        // decoded from memory.
        store_cache(path, bytes);
    }
    picture::outcome decoded = picture::decode_memory(bytes, {});
    if (!decoded.picture.usable()) {
        // The line box art gives, naming the cache file the bytes are kept in.
        picture::tell_refused("Banner", path, decoded.refusal.empty() ? "cannot be decoded" : decoded.refusal);
        return std::nullopt;
    }
    return library::finished_banner{
        request.name, banner_image{std::move(decoded.picture.rgba), decoded.picture.width, decoded.picture.height}};
}

}  // namespace

struct library::state {
    picture::worker<request_queue, finished_banner> fetcher{&fetch};
};

library::library() : state_(std::make_unique<state>()) {}

// Defaulted here, where state is complete, because unique_ptr needs the full type to delete it.
library::~library() = default;

void library::request(const std::string& name, kind what, const std::string& extra)
{
    // The name is the key for duplicates and the cache file, and extra forms the lookup address,
    // so neither can be missing.
    if (name.empty() || extra.empty()) return;
    state_->fetcher.hand_over([&](request_queue& queue, const pending_request*) {
        // The name is recorded when accepted, not when fetched, so one whose download failed is
        // not tried again by this library.
        if (!queue.requested.insert(name).second) return false;
        queue.waiting.push_back(pending_request{name, what == kind::logo ? kind::logo : kind::article, extra});
        return true;
    });
}

std::vector<library::finished_banner> library::take_finished() { return state_->fetcher.take_finished(); }

}  // namespace banner
