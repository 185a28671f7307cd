// Heading pictures of the game library: an encyclopedia article's thumbnail (boards) or a media
// repository's logo (publishers), fetched, cached and decoded on one background thread (picture::worker).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Letters, digits and "-._" stay; a space is "%20"; every other byte is %XX.
std::string url_encode(std::string text);

namespace banner {

struct banner_image {
    std::vector<uint8_t> rgba;  // rows top first
    int32_t width = 0;
    int32_t height = 0;
};

// The picture address in an encyclopedia article summary ("thumbnail"."source") or a media
// repository's image query (the first page's first "imageinfo" entry's "thumburl"); empty when the
// answer holds none.
std::string thumbnail_from_article(const std::string& body);
std::string thumbnail_from_logo(const std::string& body);

// Thread: one screen's thread calls every member; fetching and decoding run on the library's worker.
class library {
public:
    enum class kind : int { article = 0, logo = 1 };

    struct pending_request {
        std::string name;
        banner::library::kind kind = kind::article;
        std::string extra;
    };
    struct finished_banner {
        std::string name;
        banner_image image;
    };

    library();
    ~library();
    library(const library&) = delete;
    library& operator=(const library&) = delete;

    // Empty name or extra: ignored. A name is accepted once per library, whatever its kind.
    void request(const std::string& name, kind what, const std::string& extra);
    // Each result is delivered once.
    std::vector<finished_banner> take_finished();

    struct state;

private:
    std::unique_ptr<state> state_;
};

}  // namespace banner
