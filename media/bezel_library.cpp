#include "media/bezel_library.h"

#include "config/paths.h"
#include "media/artwork_transfer.h"
#include "media/picture_decode.h"
#include "media/picture_library.h"
#include "media/picture_worker.h"
#include "platform/atomic_file.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

#ifndef VELK_BEZEL_ORIGIN
#define VELK_BEZEL_ORIGIN "https://raw.githubusercontent.com"
#endif

namespace {

constexpr int32_t fallback_width = 1920;
constexpr int32_t fallback_height = 1440;
// A generated frame takes the output's shape, at most this on a side (the GPU draws it larger).
constexpr int32_t generated_side_limit = 1920;
constexpr int32_t alpha_threshold = 16;
// A downloaded bezel is used only when the picture in its window keeps at least this share (in tenths) of
// the width and height it has without a bezel: about half its area.
constexpr int32_t least_kept_tenths = 7;

// The largest a:b rectangle inside w x h (a and b at least 1).
struct shape_fit {
    int64_t width = 1;
    int64_t height = 1;
};
shape_fit largest_shaped(int64_t w, int64_t h, int64_t a, int64_t b)
{
    if (a * h > b * w)
        return {std::max<int64_t>(w, 1), std::max<int64_t>(b * w / a, 1)};
    return {std::max<int64_t>(a * h / b, 1), std::max<int64_t>(h, 1)};
}

// The dark frame with its light-blue line around the clear window x, y, w x h of a W x H picture.
std::vector<uint8_t> paint_frame(int32_t W, int32_t H, int64_t x, int64_t y, int64_t w, int64_t h)
{
    std::vector<uint8_t> pixels(static_cast<std::size_t>(W) * static_cast<std::size_t>(H) * 4, 0);
    const int64_t smaller = std::min(W, H);
    const int64_t t = smaller < 320 ? 2 : smaller / 160;
    static constexpr uint8_t line[4] = {56, 198, 255, 255};
    static constexpr uint8_t frame[4] = {13, 29, 39, 255};
    auto fill = [&](uint8_t* at, int64_t count, const uint8_t* colour) {
        for (int64_t i = 0; i < count; ++i, at += 4) std::copy(colour, colour + 4, at);
    };
    // Each row is frame, then line, then window (left untouched), then line, then frame.
    for (int64_t row = 0; row < H; ++row) {
        uint8_t* base = pixels.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(W) * 4;
        const bool in_line_rows = row >= y - t && row < y + h + t;
        const bool in_window_rows = row >= y && row < y + h;
        if (!in_line_rows) {
            fill(base, W, frame);
            continue;
        }
        const int64_t line_left = std::clamp<int64_t>(x - t, 0, W);
        const int64_t line_right = std::clamp<int64_t>(x + w + t, 0, W);
        fill(base, line_left, frame);
        if (in_window_rows) {
            const int64_t window_left = std::clamp<int64_t>(x, 0, W);
            const int64_t window_right = std::clamp<int64_t>(x + w, 0, W);
            fill(base + line_left * 4, window_left - line_left, line);
            fill(base + window_right * 4, line_right - window_right, line);
        } else {
            fill(base + line_left * 4, line_right - line_left, line);
        }
        fill(base + line_right * 4, W - line_right, frame);
    }
    return pixels;
}

// The share of the size the game's picture has without a bezel that it keeps in the window of a bezel (its
// window found) drawn as large as the output holds it; 1 without the output's size or the picture's shape.
double kept_share(int32_t bezel_width, int32_t bezel_height, const bezel::bezel_window& window,
                  const bezel::drawn_size& drawn)
{
    if (drawn.width < 1 || drawn.height < 1 || drawn.picture_width < 1 || drawn.picture_height < 1)
        return 1.0;
    const double a = drawn.picture_width, b = drawn.picture_height;
    const double scale = std::min(double(drawn.width) / bezel_width, double(drawn.height) / bezel_height);
    const double framed = std::min(window.width * scale, window.height * scale * a / b);
    const double bare = std::min(double(drawn.width), drawn.height * a / b);
    return framed / bare;
}

// The session log names a bezel that gave way once per file a run, as a refused picture is told: a window
// resized each frame asks again and again.
void tell_passed_over(const std::string& path, double share)
{
    static std::mutex mutex;
    static std::set<std::string> told;
    {
        std::lock_guard lock(mutex);
        if (told.size() >= 65536 || !told.insert(path).second) return;
    }
    const std::string file = fs::path(path).filename().string();
    log_line("Bezel %s passed over: its window would leave the picture %d %% of its size without a bezel (less "
             "than %d %%); the generated frame is shown",
             file.c_str(), static_cast<int>(share * 100), least_kept_tenths * 10);
}

// The generated frame's picture: the game's shape (4:3 until it is known) as large as the output holds it, at most
// `generated_side_limit` on a side; 1920 x 1440 without an output. The frame ends where the bare picture would:
// the rest of the screen stays clear, so a presenter draws no more of the frame than a bare picture's edges.
picture::size generated_size(const bezel::drawn_size& drawn)
{
    if (drawn.width < 1 || drawn.height < 1)
        return {fallback_width, fallback_height};
    const bool shape_known = drawn.picture_width >= 1 && drawn.picture_height >= 1;
    const shape_fit framed = largest_shaped(drawn.width, drawn.height, shape_known ? drawn.picture_width : 4,
                                            shape_known ? drawn.picture_height : 3);
    return picture::kept_size(static_cast<int32_t>(framed.width), static_cast<int32_t>(framed.height),
                              {generated_side_limit, generated_side_limit, picture::fit::inside});
}

// Longest run of open pixels along a line of `count` pixels `stride` bytes apart (first wins ties).
void longest_open_run(const uint8_t* alpha, int32_t count, std::size_t stride, int32_t threshold, int32_t& start,
                      int32_t& length)
{
    start = 0;
    length = 0;
    int32_t run_start = 0;
    int32_t run = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (alpha[static_cast<std::size_t>(i) * stride] <= threshold) {
            if (run == 0) run_start = i;
            ++run;
            if (run > length) {
                length = run;
                start = run_start;
            }
        } else {
            run = 0;
        }
    }
}

// A name is used as a file name and a URL path: nothing that could leave the folder or need encoding.
bool safe_bezel_name(const std::string& name)
{
    if (name.empty() || name[0] == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
               c == '-';
    });
}

std::set<std::string> read_missing_list()
{
    std::set<std::string> names;
    std::ifstream in(bezel_missing_list_path());
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) names.insert(line);
    }
    return names;
}

// One GET: redirects followed, 5 s to connect, 30 s in all, aborted once the library stops.
std::string http_get_for_bezel(const std::string& url, const std::atomic<bool>& stop)
{
    return artwork::get(url, "VELK", 30, artwork::image_body_limit, &stop);
}

void write_cache(const std::string& path, const std::string& bytes)
{
    static platform::save_failure_line failure;
    failure.after(platform::write_file_atomically(fs::path(path), bytes, {.temporary_suffix = ".part"}),
                  "Could not save a bezel to " + path);
}

}  // namespace

bezel::bezel_window find_bezel_window(const uint8_t* rgba, int32_t width, int32_t height, int32_t threshold)
{
    bezel::bezel_window window;
    if (!rgba || width <= 0 || height <= 0) return window;
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
    int32_t x = 0, w = 0, y = 0, h = 0;
    longest_open_run(rgba + static_cast<std::size_t>(height / 2) * row_bytes + 3, width, 4, threshold, x, w);
    longest_open_run(rgba + static_cast<std::size_t>(width / 2) * 4 + 3, height, row_bytes, threshold, y, h);
    if (w > 0 && h > 0 && int64_t{w} * 100 >= int64_t{width} * 25 && int64_t{h} * 100 >= int64_t{height} * 25)
        window = bezel::bezel_window{x, y, w, h, true};
    return window;
}

std::vector<uint8_t> make_fallback_bezel(int32_t W, int32_t H, int32_t A, int32_t B)
{
    if (W <= 0 || H <= 0) return {};
    if (A <= 0 || B <= 0) {
        A = 4;
        B = 3;
    }
    int64_t w = W - W / 8;
    int64_t h = B * w / A;
    if (h > H - H / 10) {
        h = H - H / 10;
        w = A * h / B;
    }
    w = std::max<int64_t>(w, 1);
    h = std::max<int64_t>(h, 1);
    return paint_frame(W, H, (W - w) / 2, (H - h) / 2, w, h);
}

std::vector<uint8_t> make_generated_bezel(int32_t W, int32_t H, int32_t A, int32_t B)
{
    if (W <= 0 || H <= 0) return {};
    if (A <= 0 || B <= 0) {
        A = 4;
        B = 3;
    }
    // The picture as large as it would be without a bezel, less an eighth: the frame is a sixteenth of the
    // picture's limiting side on each side, whatever the output's and the game's shapes.
    const shape_fit bare = largest_shaped(W, H, A, B);
    const int64_t w = std::max<int64_t>(bare.width - bare.width / 8, 1);
    const int64_t h = std::max<int64_t>(bare.height - bare.height / 8, 1);
    return paint_frame(W, H, (W - w) / 2, (H - h) / 2, w, h);
}

fs::path bezel_folder() { return artwork::folder("bezels"); }

fs::path bezel_missing_list_path() { return bezel_folder() / "missing.txt"; }

void bezel_missing_list_append(const std::string& name)
{
    std::error_code error;
    fs::create_directories(bezel_folder(), error);
    std::ofstream out(bezel_missing_list_path(), std::ios::app);
    if (out) out << name << '\n';
}

std::string bezel_cache_path(const std::string& folder, const std::string& name)
{
    std::string path = folder;
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    return path + name + ".png";
}

std::string bezel_download_url(const std::string& name)
{
    return artwork::origin(VELK_BEZEL_ORIGIN) +
           "/thebezelproject/bezelproject-MAME/master/retroarch/overlay/ArcadeBezels/" + name + ".png";
}

namespace bezel {

namespace {

struct asked {
    std::string name;
    drawn_size size;
};

// One waiting ask a name: a window dragged to a new size each frame does not grow the queue.
using asked_queue = picture::first_in_first_out<asked>;

// What the worker keeps for its whole life, read and written on its thread only.
class bezel_maker {
public:
    std::optional<finished_bezel> operator()(const asked& asked, const std::atomic<bool>& stop);

private:
    void mark_missing(const std::string& name)
    {
        missing_->insert(name);
        bezel_missing_list_append(name);
    }

    std::optional<std::set<std::string>> missing_;  // read from missing.txt at the first ask
    // Names fetched once: asked again (a new window size, the game shown again), they are made from
    // the cache and never fetched anew.
    std::set<std::string> worked_;
};

std::optional<finished_bezel> bezel_maker::operator()(const asked& asked, const std::atomic<bool>& stop)
{
    if (!missing_) missing_ = read_missing_list();
    const std::string& name = asked.name;
    const picture::bound box{asked.size.width, asked.size.height, picture::fit::inside};
    const bool first = worked_.insert(name).second;
    if (safe_bezel_name(name) && !missing_->count(name)) {
        const std::u8string folder = bezel_folder().u8string();
        const std::string path = bezel_cache_path(std::string(folder.begin(), folder.end()), name);
        std::error_code error;
        const bool cached = fs::is_regular_file(path, error) && fs::file_size(path, error) > 0 && !error;
        std::optional<picture::outcome> decoded;
        if (cached) {
            // Decoded as every other picture is: straight to the size drawn, never held whole.
            decoded = picture::decode_file(path, box, &stop);
            if (stop) return std::nullopt;
        } else if (first) {
            std::string bytes = http_get_for_bezel(bezel_download_url(name), stop);
            if (stop) return std::nullopt;
            if (bytes.empty()) {
                mark_missing(name);
            } else {
                // A download is decoded straight to the size drawn, as a file is. Only bytes that
                // decode are kept.
                decoded = picture::decode_memory(bytes, box);
                if (decoded->picture.usable()) write_cache(path, bytes);
            }
        }
        if (decoded) {
            const picture::image& image = decoded->picture;
            // The line box art gives, naming the file as it is kept (or would have been).
            if (!image.usable())
                picture::tell_refused("Bezel", path, decoded->refusal.empty() ? "cannot be decoded" : decoded->refusal);
            const bezel_window window = find_bezel_window(image.usable() ? image.rgba.data() : nullptr, image.width,
                                                          image.height, alpha_threshold);
            if (!window.found) {
                if (first) mark_missing(name);
            } else if (const double share = kept_share(image.width, image.height, window, asked.size);
                       share * 10 >= least_kept_tenths) {
                return finished_bezel{name, std::move(decoded->picture.rgba), image.width, image.height, window,
                                      asked.size};
            } else {
                // Made for another shape of screen or game, it would shrink the picture: the generated frame is
                // shown here, and the file stays for a screen it suits.
                tell_passed_over(path, share);
            }
        }
    }
    const picture::size size = generated_size(asked.size);
    std::vector<uint8_t> pixels = make_generated_bezel(size.width, size.height, asked.size.picture_width,
                                                       asked.size.picture_height);
    const bezel_window window = find_bezel_window(pixels.data(), size.width, size.height, alpha_threshold);
    if (!window.found) return std::nullopt;
    return finished_bezel{name, std::move(pixels), size.width, size.height, window, asked.size};
}

}  // namespace

struct library::state {
    picture::worker<asked_queue, finished_bezel> maker{bezel_maker{}};
};

library::library() : state_(std::make_unique<state>()) {}

library::~library() = default;

void library::request(const std::string& name, drawn_size size)
{
    if (name.empty()) return;
    state_->maker.hand_over([&](asked_queue& queue, const asked*) {
        const auto waiting = std::find_if(queue.waiting.begin(), queue.waiting.end(),
                                          [&](const asked& a) { return a.name == name; });
        if (waiting != queue.waiting.end()) {
            waiting->size = size;
            return false;
        }
        queue.waiting.push_back({name, size});
        return true;
    });
}

std::vector<finished_bezel> library::take_finished() { return state_->maker.take_finished(); }

void install_library()
{
    installed_source_maker() = []() -> std::unique_ptr<source> { return std::make_unique<library>(); };
}

}  // namespace bezel
