// The files the user or another program leaves on disk, and the artwork hosts' answers.
#include "tests/fuzz/fuzz_targets.h"

#include "catalog/library.h"
#include "config/paths.h"
#include "launcher/coverflow_layout_file.h"
#include "media/artwork_transfer.h"
#include "media/banner_library.h"
#include "media/bezel_library.h"
#include "media/media_lookup.h"
#include "media/picture_decode.h"
#include "net/online_identity.h"
#include "net/secret_store.h"
#include "saves/operator_data.h"
#include "saves/play_stats.h"
#include "saves/saved_data.h"
#include "tests/media/artwork_png.h"
#include "video/window_placement.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

void clear(const fs::path& path)
{
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

bool within_bounds(const layout_area& area)
{
    return area.x >= 0.0f && area.x <= 1.0f && area.y >= 0.0f && area.y <= 1.0f && area.size >= 0.3f &&
           area.size <= 2.5f;
}

// Keeps the token in memory: the session's keyring is not the harness's to touch.
class memory_secret_store final : public secret_store {
public:
    std::optional<std::string> load() override { return token; }
    bool save(const std::string& value) override
    {
        token = value;
        return true;
    }
    void erase() override { token.reset(); }

private:
    std::optional<std::string> token;
};

}  // namespace

// play_stats.txt, then the next play of its first game, as the shell records it.
int fuzz_play_stats(const uint8_t* data, std::size_t size)
{
    fuzz_scratch::folder();
    fuzz_scratch::write(play_stats_path(), data, size);
    const play_stats before = load_play_stats();
    const std::string played = before.empty() ? std::string("gng") : before.begin()->first;
    record_play(played);
    // The rewrite keeps every game it read; the one played never loses plays.
    const play_stats after = load_play_stats();
    if (after.size() != before.size() + (before.count(played) ? 0 : 1))
        std::abort();
    for (const auto& [name, record] : before) {
        const auto found = after.find(name);
        if (found == after.end())
            std::abort();
        if (name == played ? found->second.plays < record.plays
                           : found->second.plays != record.plays || found->second.last_played != record.last_played)
            std::abort();
    }
    return 0;
}

int fuzz_coverflow_layout(const uint8_t* data, std::size_t size)
{
    fuzz_scratch::folder();
    coverflow_layout layout;
    read_coverflow_layout(std::string_view(reinterpret_cast<const char*>(data), size), layout);
    for (const layout_area& area : layout.areas)
        if (!within_bounds(area))
            std::abort();
    // What was read is saved, and the saved file reads back as the same text.
    save_coverflow_layout(layout);
    const std::string saved = artwork::read_file(coverflow_layout_path(), 1u << 20);
    coverflow_layout again;
    read_coverflow_layout(saved, again);
    if (saved != coverflow_layout_text(layout) || coverflow_layout_text(again) != saved)
        std::abort();
    return 0;
}

// cloud.ini as the online link reads it at start-up, written back as it leaves.
int fuzz_cloud_ini(const uint8_t* data, std::size_t size)
{
    fuzz_scratch::folder();
    fuzz_scratch::write(cloud_ini_path(), data, size);
    memory_secret_store store;
    const cloud_credentials read = read_cloud_credentials(store);
    write_cloud_credentials(read, store);
    const cloud_credentials again = read_cloud_credentials(store);
    if (again.machine_id != read.machine_id || again.uid != read.uid || again.email != read.email ||
        again.refresh_token != read.refresh_token)
        std::abort();
    return 0;
}

// The same file as the library's screens decode it: row by row, reduced to the box, or cut to it.
static void fuzz_picture_at_sizes(const fs::path& path, int64_t max_pixels)
{
    for (const picture::bound box : {picture::bound{192, 256, picture::fit::cover},
                                     picture::bound{64, 48, picture::fit::inside},
                                     picture::bound{96, 40, picture::fit::cut}}) {
        const picture::outcome decoded = picture::decode_file(path, box, nullptr, max_pixels);
        if (!decoded.picture.usable()) continue;
        const bool fits = box.how == picture::fit::cover ||
                          (decoded.picture.width <= box.width && decoded.picture.height <= box.height);
        if (!fits || decoded.picture.rgba.size() != static_cast<std::size_t>(decoded.picture.width) *
                                                        static_cast<std::size_t>(decoded.picture.height) * 4)
            std::abort();
    }
}

// A local or downloaded picture: the library's tiles, the banner cache and the bezels decode it,
// and a bezel's window is looked for in what it decoded to. The program's bound of pixels would take
// the decoder past the fuzz run's memory bound under the sanitizers, so a lower one is used here.
int fuzz_artwork_image(const uint8_t* data, std::size_t size)
{
    constexpr int64_t fuzz_image_pixels = 2048 * 2048;
    const fs::path path = fuzz_scratch::folder() / "media" / "box2d" / "fuzzed.png";
    fuzz_scratch::write(path, data, size);
    fuzz_picture_at_sizes(path, fuzz_image_pixels);
    const std::string bytes = artwork::read_file(path, artwork::max_local_image_bytes);
    int32_t width = 0, height = 0;
    if (picture::stated_size(bytes, width, height) && (width < 0 || height < 0)) std::abort();
    const picture::outcome downloaded = picture::decode_memory(bytes, {}, fuzz_image_pixels);
    // One file, one answer: the same bytes from a file and from memory give the same picture or the
    // same line (other bytes are named by the file name).
    if (size > 0 && size == bytes.size() && (data[0] == 0x89 || data[0] == 'B' || data[0] == 0xFF)) {
        const picture::outcome local = picture::decode_file(path, {}, nullptr, fuzz_image_pixels);
        if (local.refusal != downloaded.refusal || local.picture.rgba != downloaded.picture.rgba) std::abort();
    }
    const picture::image& image = downloaded.picture;
    if (image.rgba.empty())
        return 0;
    if (image.width < 1 || image.height < 1 || image.width > picture::max_image_side ||
        image.height > picture::max_image_side ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
        std::abort();
    find_bezel_window(image.rgba.data(), image.width, image.height, 16);
    return 0;
}

// One picture, one answer: the same bytes as a file (box art, a cached bezel) and as a download (a
// banner, a bezel) give the same picture or the same line, whole and at a tile's size. Bytes of no
// format decoded here are named from the file's name, so for them only the empty picture is compared.
int fuzz_picture_file_memory(const uint8_t* data, std::size_t size)
{
    constexpr int64_t fuzz_image_pixels = 2048 * 2048;
    const fs::path path = fuzz_scratch::folder() / "media" / "pictures" / "fuzzed.img";
    fuzz_scratch::write(path, data, size);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const bool decoded_format = bytes.starts_with("\x89PNG\r\n\x1A\n") || bytes.starts_with("\xFF\xD8\xFF") ||
                                bytes.starts_with("BM");
    // Whole, a grid tile, and a box small enough that the fuzzer's small pictures are scaled too.
    for (const picture::bound box : {picture::bound{}, picture::bound{192, 256, picture::fit::cover},
                                     picture::bound{16, 12, picture::fit::cover}}) {
        const picture::outcome local = picture::decode_file(path, box, nullptr, fuzz_image_pixels);
        const picture::outcome downloaded = picture::decode_memory(bytes, box, fuzz_image_pixels);
        if (local.picture.width != downloaded.picture.width || local.picture.height != downloaded.picture.height ||
            local.picture.rgba != downloaded.picture.rgba)
            std::abort();
        if (decoded_format && local.refusal != downloaded.refusal) std::abort();
    }
    return 0;
}


// A game's description in the media folder's metadata/<key>.txt, as the browser shows it.
int fuzz_description_file(const uint8_t* data, std::size_t size)
{
    const fs::path path = fuzz_scratch::folder() / "media" / "metadata" / "fuzzed.txt";
    fuzz_scratch::write(path, data, size);
    const std::string text = read_description_file(path);
    if (text.size() > description_bound || text.size() > size) std::abort();
    for (const char c : text)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) std::abort();
    return 0;
}

// An encyclopedia summary or a media repository query, as the banner library gets them.
int fuzz_banner_answer(const uint8_t* data, std::size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    banner::thumbnail_from_article(body);
    banner::thumbnail_from_logo(body);
    return 0;
}

// The bezels' missing.txt, read by a library asked for two names whose bezels are cached.
int fuzz_bezel_missing_list(const uint8_t* data, std::size_t size)
{
    static const std::string picture = [] {
        fuzz_scratch::folder();
        // Nothing may go to the network: every name asked for is cached, and the origin answers no one.
        setenv("VELK_ARTWORK_BASE_URL", "http://127.0.0.1:9", 1);
        return artwork_png::solid(16, 12, 200, 4, 3, 8, 6);
    }();
    const fs::path folder = bezel_folder();
    clear(folder);
    fuzz_scratch::write(bezel_missing_list_path(), data, size);
    const std::vector<std::string> names = {"vf", "daytona"};
    for (const std::string& name : names)
        fuzz_scratch::write(bezel_cache_path(folder.string(), name), reinterpret_cast<const uint8_t*>(picture.data()),
                            picture.size());
    bezel::library library;
    for (const std::string& name : names)
        library.request(name);
    // Each name gets a bezel, its own or the generated frame.
    std::size_t delivered = 0;
    for (int wait = 0; delivered < names.size(); ++wait) {
        if (wait == 20000)
            std::abort();
        delivered += library.take_finished().size();
        if (delivered < names.size())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return 0;
}

// A System 246 install's .acgame manifest under VELK_SYSTEM246_ACGAME_ROOT, found by the library scan.
int fuzz_acgame_manifest(const uint8_t* data, std::size_t size)
{
    static const fs::path root = [] {
        const fs::path made = fuzz_scratch::folder() / "installs";
        setenv("VELK_SYSTEM246_ACGAME_ROOT", made.c_str(), 1);
        return made;
    }();
    fuzz_scratch::write(root / "mine" / "mygame.acgame", data, size);
    const std::vector<rom_choice> library = scan_library("");
    std::size_t installs = 0;
    for (const rom_choice& choice : library)
        installs += choice.board == board_type::system246;
    if (installs != 1)
        std::abort();
    return 0;
}

// One game's saved chip as the saved-data screen reports it: the first byte picks the game (its
// top bit trims or pads the rest to the chip's size), the rest is the first file of its layout.
int fuzz_operator_data(const uint8_t* data, std::size_t size)
{
    fuzz_scratch::folder();
    static const std::vector<saved_data_layout> layouts = collect_saved_data_layouts();
    if (size == 0 || layouts.empty())
        return 0;
    const saved_data_layout& layout = layouts[(data[0] & 0x7F) % layouts.size()];
    if (layout.files.empty())
        return 0;
    const saved_data_file& file = layout.files.front();
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (data[0] & 0x80)
        bytes.resize(file.expected_size, 0);
    fuzz_scratch::write(path_from_utf8(file.path), bytes.data(), bytes.size());
    describe_operator_data(layout.game);
    saved_data_status(layout.game);
    clear(nvram_directory());
    return 0;
}

// The arcade wall's focus file, which the wall's own process writes.
int fuzz_wall_focus(const uint8_t* data, std::size_t size)
{
    static const bool placed = [] {
        const fs::path runtime = fuzz_scratch::folder() / "run";
        fs::create_directories(runtime);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        return true;
    }();
    (void)placed;
    fuzz_scratch::write(wall_focus_path(), data, size);
    read_wall_focus();
    return 0;
}
