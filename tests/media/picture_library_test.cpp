// Pictures decoded at the size they are drawn, in a cache bounded by bytes, on a worker thread.
#include "media/picture_library.h"

#include "media/artwork_transfer.h"
#include "tests/catalog/rom_fixture.h"
#include "tests/media/artwork_png.h"
#include "tests/media/picture_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A PNG of any colour type and depth, every filter seen.
std::string patterned_png(int width, int height, int colour, int depth, bool transparency = false)
{
    return picture_files::png(width, height, {colour, depth, transparency}).bytes;
}

void write(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Rows decoded one at a time give what the whole-file decoder gives, for every colour type and depth.
TEST(picture_decode, rows_decode_as_the_whole_file_decoder_does)
{
    rom_fixture::temp_home home;
    const struct {
        int colour, depth;
        bool transparency;
    } kinds[] = {{0, 1, false}, {0, 2, false}, {0, 4, false}, {0, 8, true}, {0, 16, false}, {2, 8, true},
                 {2, 16, false}, {3, 1, false}, {3, 2, true}, {3, 4, false}, {3, 8, true}, {4, 8, false},
                 {4, 16, false}, {6, 8, false}, {6, 16, false}};
    for (const auto& kind : kinds) {
        const std::string png = patterned_png(13, 9, kind.colour, kind.depth, kind.transparency);
        const fs::path file = home.root() / "p.png";
        write(file, png);
        const picture::image expected = picture::decode_memory(png, {}).picture;
        ASSERT_FALSE(expected.rgba.empty()) << kind.colour << "/" << kind.depth;
        const picture::outcome got = picture::decode_file(file, {});
        EXPECT_TRUE(got.refusal.empty()) << got.refusal;
        EXPECT_EQ(got.picture.width, 13);
        EXPECT_EQ(got.picture.height, 9);
        EXPECT_EQ(got.picture.rgba, expected.rgba) << "colour " << kind.colour << " depth " << kind.depth;
    }
}

TEST(picture_decode, kept_at_the_size_drawn_never_larger)
{
    const struct {
        int32_t w, h;
        picture::bound box;
        int32_t kept_w, kept_h;
    } rows[] = {
        {4096, 4096, {192, 256, picture::fit::cover}, 256, 256},    // covers the tile
        {4096, 4096, {1220, 828, picture::fit::inside}, 828, 828},  // fits inside the row
        {4096, 2048, {1280, 720, picture::fit::cover}, 1440, 720},
        {4096, 4096, {1280, 720, picture::fit::cut}, 1280, 720},    // the screen's part of it
        {1000, 1000, {1280, 720, picture::fit::cut}, 1000, 720},
        {100, 50, {1220, 828, picture::fit::inside}, 100, 50},      // never enlarged
        {300, 200, {}, 300, 200},                                   // no box: as it is
        {8192, 1, {100, 100, picture::fit::inside}, 100, 1},
    };
    for (const auto& row : rows) {
        const picture::size kept = picture::kept_size(row.w, row.h, row.box);
        EXPECT_EQ(kept.width, row.kept_w) << row.w << "x" << row.h;
        EXPECT_EQ(kept.height, row.kept_h) << row.w << "x" << row.h;
    }

    // Left half red, right half transparent: averaged, the left stays red, the right transparent,
    // and the column where they meet is red at half alpha, not darkened.
    picture::image source;
    source.width = 40;
    source.height = 20;
    source.rgba.assign(40 * 20 * 4, 0);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            uint8_t* p = &source.rgba[(static_cast<std::size_t>(y) * 40 + x) * 4];
            p[0] = 255;
            p[3] = 255;
        }
    const picture::image half = picture::scaled(source, {10, 10, picture::fit::inside});
    ASSERT_EQ(half.width, 10);
    ASSERT_EQ(half.height, 5);
    EXPECT_EQ(half.rgba[0], 255);
    EXPECT_EQ(half.rgba[3], 255);
    EXPECT_EQ(half.rgba[9 * 4 + 3], 0);
    const picture::image odd = picture::scaled(source, {3, 3, picture::fit::inside});
    ASSERT_EQ(odd.width, 3);
    EXPECT_EQ(odd.rgba[1 * 4 + 0], 255);  // the middle column holds both halves
    EXPECT_GT(odd.rgba[1 * 4 + 3], 100);
    EXPECT_LT(odd.rgba[1 * 4 + 3], 160);

    // A PNG decoded at a bound is the whole-file picture reduced the same way.
    rom_fixture::temp_home home;
    const std::string png = patterned_png(300, 200, 6, 8);
    write(home.root() / "big.png", png);
    const picture::image whole = picture::decode_memory(png, {}).picture;
    const picture::image reduced = picture::scaled({whole.rgba, whole.width, whole.height}, {64, 64, picture::fit::inside});
    const picture::outcome got = picture::decode_file(home.root() / "big.png", {64, 64, picture::fit::inside});
    EXPECT_EQ(got.picture.width, 64);
    EXPECT_EQ(got.picture.height, 43);
    EXPECT_EQ(got.picture.rgba, reduced.rgba);
    // Cut to a wide box: the middle rows only, and the same either way.
    const picture::bound wide{64, 16, picture::fit::cut};
    const picture::outcome cut = picture::decode_file(home.root() / "big.png", wide);
    EXPECT_EQ(cut.picture.width, 64);
    EXPECT_EQ(cut.picture.height, 16);
    EXPECT_EQ(cut.picture.rgba, picture::scaled({whole.rgba, whole.width, whole.height}, wide).rgba);
}

class line_log {
public:
    std::function<void(const std::string&)> sink()
    {
        return [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        };
    }
    std::vector<std::string> lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Pumps, as a screen does once a frame, until `done` holds; the deadline is only a fail-safe.
template <typename Done>
bool pump_until(picture::library& pictures, Done done)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        pictures.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

picture::request box_art(const fs::path& root, const std::string& name, picture::bound box = {64, 64, picture::fit::inside})
{
    return {{root}, {name}, {"box2d"}, box};
}

TEST(picture_library, a_frame_never_waits_and_a_bounded_cache_decodes_again)
{
    rom_fixture::temp_home home;
    const fs::path root = home.root() / "media";
    for (int i = 0; i < 6; ++i) write(root / "box2d" / ("g" + std::to_string(i) + ".png"),
                                      artwork_png::solid(600, 600, static_cast<uint8_t>(40 * i)));
    // 64 x 64 is kept: 16 KB of pixels each. Room for three.
    const std::size_t one = 64 * 64 * 4;
    picture::library pictures(3 * one + 3 * 1024);

    // The first ask answers at once, with nothing yet; the picture comes in through later pumps.
    EXPECT_EQ(pictures.find(box_art(root, "g0")), nullptr);
    ASSERT_TRUE(pump_until(pictures, [&] { return pictures.find(box_art(root, "g0")) != nullptr; }));
    const picture::image* g0 = pictures.find(box_art(root, "g0"));
    ASSERT_TRUE(g0->usable());
    EXPECT_EQ(g0->width, 64);
    EXPECT_EQ(g0->rgba[0], 0);
    // Each picture taken in has a name of its own: a screen tells it from one made at the same address.
    std::set<uint64_t> generations{g0->generation};
    EXPECT_NE(g0->generation, 0u);

    // Five more: the cache stays within its bound, and g0, least recently used, goes.
    for (int i = 1; i < 6; ++i) {
        const picture::request r = box_art(root, "g" + std::to_string(i));
        ASSERT_TRUE(pump_until(pictures, [&] { return pictures.find(r) != nullptr; }));
        EXPECT_LE(pictures.held_bytes(), pictures.byte_bound());
        EXPECT_TRUE(generations.insert(pictures.find(r)->generation).second);
    }
    EXPECT_EQ(pictures.find(box_art(root, "g0")), nullptr);
    // Back in view, it is decoded again and comes back the same.
    ASSERT_TRUE(pump_until(pictures, [&] { return pictures.find(box_art(root, "g0")) != nullptr; }));
    EXPECT_EQ(pictures.find(box_art(root, "g0"))->rgba[0], 0);
    EXPECT_EQ(pictures.find(box_art(root, "g0"))->width, 64);
    EXPECT_TRUE(generations.insert(pictures.find(box_art(root, "g0"))->generation).second) << "decoded again, named anew";
    EXPECT_LE(pictures.held_bytes(), pictures.byte_bound());

    // A miss is held as an empty picture, so it is looked up once.
    ASSERT_TRUE(pump_until(pictures, [&] { return pictures.find(box_art(root, "none")) != nullptr; }));
    EXPECT_FALSE(pictures.find(box_art(root, "none"))->usable());
}

// Least recently used, not first in first out: a picture looked at again before the bound is reached
// outlives one taken in after it.
TEST(picture_library, a_picture_looked_at_again_outlives_one_taken_in_after_it)
{
    rom_fixture::temp_home home;
    const fs::path root = home.root() / "media";
    for (const char* name : {"a", "b", "c", "d"}) write(root / "box2d" / (std::string(name) + ".png"), artwork_png::solid(200, 200));
    const std::size_t one = 64 * 64 * 4;
    picture::library pictures(3 * one + 3 * 1024);
    const auto take_in = [&](const char* name) {
        return pump_until(pictures, [&] { return pictures.find(box_art(root, name)) != nullptr; });
    };
    ASSERT_TRUE(take_in("a"));
    ASSERT_TRUE(take_in("b"));
    ASSERT_TRUE(take_in("c"));
    // a, the first in, is looked at again: b is now the least recently used.
    ASSERT_NE(pictures.find(box_art(root, "a")), nullptr);
    ASSERT_TRUE(take_in("d"));
    EXPECT_NE(pictures.find(box_art(root, "a")), nullptr);
    EXPECT_EQ(pictures.find(box_art(root, "b")), nullptr);
    EXPECT_NE(pictures.find(box_art(root, "c")), nullptr);
}

TEST(picture_library, pictures_in_view_come_before_those_ahead)
{
    rom_fixture::temp_home home;
    const fs::path root = home.root() / "media";
    for (const char* name : {"a", "b", "c", "d"}) write(root / "box2d" / (std::string(name) + ".png"), artwork_png::solid(900, 900));
    picture::library pictures;
    // Asked in one turn: three ahead first, then the one in view.
    for (const char* name : {"a", "b", "c"}) pictures.find(box_art(root, name), picture::urgency::ahead);
    pictures.find(box_art(root, "d"), picture::urgency::in_view);
    const auto held = [&](const char* name) { return pictures.find(box_art(root, name), picture::urgency::ahead) != nullptr; };
    ASSERT_TRUE(pump_until(pictures, [&] { return held("a") || held("b") || held("c") || held("d"); }));
    EXPECT_TRUE(held("d"));
}

// Each candidate that cannot be shown is told once per file per run, and the next one is tried.
TEST(picture_library, refused_pictures_are_told_once_and_the_next_file_is_tried)
{
    rom_fixture::temp_home home;
    const fs::path root = home.root() / "media" / "box2d";
    const std::string png = artwork_png::solid(40, 30);
    const std::string jpeg = artwork_png::jpeg(40, 30);
    write(root / "shown.webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16));
    write(root / "shown.bmp", artwork_png::bmp(40, 30));
    write(root / "cut.png", png.substr(0, png.size() / 2));
    write(root / "cut.jpg", jpeg.substr(0, 200));
    write(root / "gif.png", std::string("GIF89a\x01\0\x01\0\0\0\0;", 14));
    write(root / "psd.png", std::string("8BPS\0\x01", 6) + std::string(30, '\0'));
    write(root / "pnm.png", "P6\n2 2\n255\n" + std::string(12, '\x7f'));
    write(root / "huge.png", artwork_png::solid(4097, 4096));

    line_log log;
    for (int visit = 0; visit < 2; ++visit) {
        picture::library pictures(picture::default_byte_bound, log.sink());
        const char* names[] = {"shown", "cut", "gif", "psd", "pnm", "huge"};
        // A background lookup searches every folder and meets the same files: they are told once, as box art.
        const auto background = [&](const char* name) {
            return picture::request{{home.root() / "media"}, {name}, {"fanart"}, {640, 360, picture::fit::cut}};
        };
        ASSERT_TRUE(pump_until(pictures, [&] {
            bool all = true;
            for (const char* name : names)
                all = pictures.find(box_art(home.root() / "media", name)) && pictures.find(background(name)) && all;
            return all;
        }));
        const picture::image* shown = pictures.find(box_art(home.root() / "media", "shown"));
        EXPECT_TRUE(shown->usable());
        EXPECT_EQ(shown->width, 40);
        for (const char* name : {"cut", "gif", "psd", "pnm", "huge"})
            EXPECT_FALSE(pictures.find(box_art(home.root() / "media", name))->usable()) << name;
    }
    std::vector<std::string> lines = log.lines();
    std::sort(lines.begin(), lines.end());
    const std::vector<std::string> expected = {
        "Box art cut.jpg not shown: truncated JPEG",
        "Box art cut.png not shown: truncated PNG",
        "Box art gif.png not shown: a GIF picture under a .png name",
        "Box art huge.png not shown: 4097 x 4096 pixels, over 4096 x 4096",
        "Box art pnm.png not shown: a PNM picture under a .png name",
        "Box art psd.png not shown: a PSD picture under a .png name",
        "Box art shown.webp not shown: WebP pictures are not decoded by this build",
    };
    EXPECT_EQ(lines, expected);
}

// A refused file is named by the table's word for the folder it lies in, whichever folder that is.
TEST(picture_library, a_refused_file_is_named_by_its_folder)
{
    rom_fixture::temp_home home;
    const fs::path root = home.root() / "media";
    const std::string png = artwork_png::solid(40, 30);
    const struct {
        const char* folder;
        const char* line;
    } rows[] = {
        {"box2d", "Box art gng.png not shown: truncated PNG"},
        {"box3d", "3D box art gng.png not shown: truncated PNG"},
        {"covers", "Box art gng.png not shown: truncated PNG"},
        {"cover", "Box art gng.png not shown: truncated PNG"},
        {"flyers", "Flyer gng.png not shown: truncated PNG"},
        {"boxback", "Box back gng.png not shown: truncated PNG"},
        {"titles", "Title picture gng.png not shown: truncated PNG"},
        {"title", "Title picture gng.png not shown: truncated PNG"},
        {"images", "Screen snap gng.png not shown: truncated PNG"},
        {"snap", "Screen snap gng.png not shown: truncated PNG"},
        {"snaps", "Screen snap gng.png not shown: truncated PNG"},
        {"thumbnails", "Screen snap gng.png not shown: truncated PNG"},
        {"marquee", "Marquee gng.png not shown: truncated PNG"},
        {"marquees", "Marquee gng.png not shown: truncated PNG"},
        {"fanarts", "Background gng.png not shown: truncated PNG"},
        {"cartridges", "Cartridge picture gng.png not shown: truncated PNG"},
        {"cabinets", "Cabinet picture gng.png not shown: truncated PNG"},
        {"artwork", "Artwork gng.png not shown: truncated PNG"},
        {"icons", "Icon gng.png not shown: truncated PNG"},
        {"icon", "Icon gng.png not shown: truncated PNG"},
    };
    for (const auto& row : rows) write(root / row.folder / "gng.png", png.substr(0, png.size() / 2));
    line_log log;
    picture::library pictures(picture::default_byte_bound, log.sink());
    const auto asked = [&](const char* folder) {
        return picture::request{{root}, {"gng"}, {folder}, {64, 64, picture::fit::inside}};
    };
    ASSERT_TRUE(pump_until(pictures, [&] {
        bool all = true;
        for (const auto& row : rows) all = pictures.find(asked(row.folder)) && all;
        return all;
    }));
    std::vector<std::string> lines = log.lines();
    std::vector<std::string> expected;
    for (const auto& row : rows) expected.emplace_back(row.line);
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
}

}  // namespace
