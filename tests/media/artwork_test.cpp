#include "config/paths.h"
#include "net/http.h"
#include "media/artwork_transfer.h"
#include "media/banner_library.h"
#include "media/bezel_library.h"
#include "media/picture_decode.h"


#include "tests/catalog/rom_fixture.h"
#include "tests/media/artwork_png.h"
#include "tests/support/fake_cloud.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

template <typename Library>
// The bound is for a hung worker, not a slow one: a sanitized build on a busy machine takes seconds a download.
auto wait_results(Library& library, std::size_t count, std::chrono::milliseconds limit = 60s)
{
    decltype(library.take_finished()) results;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (results.size() < count && std::chrono::steady_clock::now() < end) {
        for (auto& r : library.take_finished()) results.push_back(std::move(r));
        std::this_thread::sleep_for(5ms);
    }
    return results;
}

// A temporary home and the artwork hosts pointed at a local fake service.
class artwork : public ::testing::Test {
protected:
    rom_fixture::temp_home home;
    test_env::scoped_env env{"VELK_ARTWORK_BASE_URL"};
    std::optional<fake_cloud::service> server{std::in_place};

    void SetUp() override { setenv("VELK_ARTWORK_BASE_URL", server->origin().c_str(), 1); }
    fs::path banners() const { return home.data() / "VELK" / "artwork" / "banners"; }
    fs::path bezels() const { return home.data() / "VELK" / "artwork" / "bezels"; }
};

TEST(url_encode, keeps_unreserved_bytes_and_escapes_the_rest)
{
    EXPECT_EQ(url_encode("Phoenix_(1980_video_game)"), "Phoenix_%281980_video_game%29");
    EXPECT_EQ(url_encode("Namco_System_246/256"), "Namco_System_246%2F256");
    EXPECT_EQ(url_encode("a b-c.d~\xC3\xA9"), "a%20b-c.d%7E%C3%A9");
}

TEST_F(artwork, article_banner_is_fetched_cached_and_read_back_without_the_network)
{
    const std::string png = artwork_png::solid(6, 3);
    server->script("/api/rest_v1/page/summary/Namco_System_22",
                   {200, nlohmann::json{{"thumbnail", {{"source", server->origin() + "/thumb/s22.png"}}}}.dump()});
    server->script("/thumb/s22.png", {200, png});
    {
        banner::library library;
        library.request("board_system22", banner::library::kind::article, "Namco System 22");
        library.request("board_system22", banner::library::kind::logo, "Other");  // a name is accepted once
        const auto results = wait_results(library, 1);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].name, "board_system22");
        EXPECT_EQ(results[0].image.width, 6);
        EXPECT_EQ(results[0].image.height, 3);
        EXPECT_EQ(results[0].image.rgba.size(), 6u * 3 * 4);
        EXPECT_TRUE(library.take_finished().empty());
    }
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/api/rest_v1/page/summary/Namco_System_22");
    EXPECT_EQ(requests[0].header("user-agent").value_or(""), "VELK (Velkanet)");
    EXPECT_EQ(requests[1].path, "/thumb/s22.png");
    EXPECT_EQ(slurp(banners() / "board_system22.img"), png);
    EXPECT_FALSE(fs::exists(banners() / "board_system22.img.part"));

    server.reset();
    banner::library again;
    again.request("board_system22", banner::library::kind::article, "Namco System 22");
    EXPECT_EQ(wait_results(again, 1).size(), 1u);
}

TEST_F(artwork, logo_lookup_walks_pages_in_key_order)
{
    nlohmann::json pages = {{"-1", {{"title", "none"}}},
                            {"7", {{"imageinfo", {{{"thumburl", server->origin() + "/logo.png"}}}}}}};
    server->script("/w/api.php", {200, nlohmann::json{{"query", {{"pages", pages}}}}.dump()});
    server->script("/logo.png", {200, artwork_png::solid(4, 4)});
    banner::library library;
    library.request("pub_Taito", banner::library::kind::logo, "Taito");
    library.request("", banner::library::kind::logo, "Taito");
    library.request("pub_x", banner::library::kind::logo, "");
    ASSERT_EQ(wait_results(library, 1).size(), 1u);
    const auto lookups = server->requests("GET", "/w/api.php");
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_NE(lookups[0].query.find("titles=File:Taito%20logo.svg"), std::string::npos);
    EXPECT_NE(lookups[0].query.find("action=query"), std::string::npos);
    EXPECT_TRUE(fs::exists(banners() / "pub_Taito.img"));
}

TEST_F(artwork, failures_publish_nothing_and_an_undecodable_cache_stays)
{
    fs::create_directories(banners());
    std::ofstream(banners() / "pub_Sega_Enterprises.img") << "not a picture";
    server->script("/api/rest_v1/page/summary/Galaga", {200, R"({"thumbnail":{"source":7}})"});
    // A lookup answer above 4 MiB is cut off: no address, no image request.
    const std::string padded = R"({"thumbnail":{"source":")" + server->origin() + R"(/big.png"},"pad":")" +
                               std::string(4u << 20, 'x') + "\"}";
    server->script("/api/rest_v1/page/summary/Big", {200, padded});
    server->script("/big.png", {200, artwork_png::solid(2, 2)});
    banner::library library;
    library.request("pub_Sega Enterprises", banner::library::kind::logo, "Sega Enterprises");
    library.request("board_namco_galaga", banner::library::kind::article, "Galaga");
    library.request("big", banner::library::kind::article, "Big");
    ASSERT_TRUE(server->wait_for([&] { return server->requests().size() >= 2; }, 5000));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(library.take_finished().empty());
    EXPECT_TRUE(fs::exists(banners() / "pub_Sega_Enterprises.img"));
    EXPECT_FALSE(fs::exists(banners() / "board_namco_galaga.img"));
    EXPECT_TRUE(server->requests("GET", "/w/api.php").empty());  // the cache answered
    EXPECT_TRUE(server->requests("GET", "/big.png").empty());
}

TEST_F(artwork, destroying_a_library_aborts_the_transfer_in_flight)
{
    server->script("/api/rest_v1/page/summary/Sega_Model_2",
                   {200, nlohmann::json{{"thumbnail", {{"source", server->origin() + "/slow.png"}}}}.dump()});
    server->script("/slow.png", {200, artwork_png::solid(4, 4), {}, 20000});
    auto library = std::make_unique<banner::library>();
    library->request("board_model2", banner::library::kind::article, "Sega Model 2");
    ASSERT_TRUE(server->wait_for([&] { return !server->requests("GET", "/slow.png").empty(); }, 5000));
    const auto start = std::chrono::steady_clock::now();
    library.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_FALSE(fs::exists(banners() / "board_model2.img"));
}

TEST(bezel_window, finds_the_longest_open_runs)
{
    std::vector<uint8_t> px(8 * 8 * 4, 255);
    auto open = [&](int x, int y, uint8_t alpha = 0) { px[(y * 8 + x) * 4 + 3] = alpha; };
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 6; ++x) open(x, y);
    auto w = find_bezel_window(px.data(), 8, 8, 16);
    EXPECT_TRUE(w.found);
    EXPECT_EQ(std::vector<int>({w.x, w.y, w.width, w.height}), std::vector<int>({2, 2, 4, 4}));
    open(2, 4, 17);  // alpha 17 is closed: the row run shrinks to 3
    w = find_bezel_window(px.data(), 8, 8, 16);
    EXPECT_EQ(w.x, 3);
    EXPECT_EQ(w.width, 3);
    open(2, 4, 16);
    EXPECT_EQ(find_bezel_window(px.data(), 8, 8, 16).width, 4);

    // Two runs of two on the middle row: the left one wins, and a quarter of the width is enough.
    std::vector<uint8_t> two(8 * 8 * 4, 255);
    for (int y = 0; y < 8; ++y) two[(y * 8 + 4) * 4 + 3] = 0;
    for (int x : {0, 1, 5}) two[(4 * 8 + x) * 4 + 3] = 0;
    w = find_bezel_window(two.data(), 8, 8, 16);
    EXPECT_TRUE(w.found);
    EXPECT_EQ(std::vector<int>({w.x, w.width, w.y, w.height}), std::vector<int>({0, 2, 0, 8}));
    two[(4 * 8 + 1) * 4 + 3] = two[(4 * 8 + 5) * 4 + 3] = 255;  // runs of one: under a quarter
    EXPECT_FALSE(find_bezel_window(two.data(), 8, 8, 16).found);
    EXPECT_FALSE(find_bezel_window(nullptr, 8, 8, 16).found);
    EXPECT_FALSE(find_bezel_window(px.data(), 0, 8, 16).found);
}

TEST(bezel_fallback, frame_line_and_window)
{
    const auto px = make_fallback_bezel(1000, 100, 4, 3);
    auto at = [&](int x, int y) {
        const uint8_t* p = &px[(static_cast<std::size_t>(y) * 1000 + x) * 4];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    const std::vector<int> clear = {0, 0, 0, 0}, line = {56, 198, 255, 255}, frame = {13, 29, 39, 255};
    // Window 120 x 90 at (440, 5), a line two pixels thick around it.
    for (auto [x, y] : {std::pair{440, 5}, {559, 94}, {500, 50}}) EXPECT_EQ(at(x, y), clear) << x << "," << y;
    for (auto [x, y] : {std::pair{438, 50}, {439, 5}, {560, 50}, {561, 96}, {500, 3}, {500, 96}})
        EXPECT_EQ(at(x, y), line) << x << "," << y;
    for (auto [x, y] : {std::pair{437, 50}, {562, 50}, {500, 2}, {500, 97}, {0, 0}})
        EXPECT_EQ(at(x, y), frame) << x << "," << y;
    EXPECT_TRUE(make_fallback_bezel(0, 10, 4, 3).empty());
    const auto big = make_fallback_bezel(1920, 1440, 0, 0);
    const auto bw = find_bezel_window(big.data(), 1920, 1440, 16);
    EXPECT_EQ(std::vector<int>({bw.x, bw.y, bw.width, bw.height}), std::vector<int>({120, 90, 1680, 1260}));
}

TEST_F(artwork, bezel_download_missing_list_and_unsafe_names)
{
    const std::string png = artwork_png::solid(8, 8, 100, 2, 2, 4, 4);
    const std::string path = "/thebezelproject/bezelproject-MAME/master/retroarch/overlay/ArcadeBezels/";
    server->script(path + "vf.png", {200, png});
    {
        bezel::library library;
        library.request("vf");
        library.request("daytona");  // 404
        library.request("../x");
        library.request(".hidden");
        auto results = wait_results(library, 4);
        ASSERT_EQ(results.size(), 4u);
        std::map<std::string, bezel::library::finished_bezel> by_name;
        for (auto& r : results) by_name[r.name] = std::move(r);
        const auto& vf = by_name["vf"];
        EXPECT_EQ(std::vector<int>({vf.window.x, vf.window.y, vf.window.width, vf.window.height, vf.width}),
                  std::vector<int>({2, 2, 4, 4, 8}));
        for (const char* name : {"daytona", "../x", ".hidden"}) {
            const auto& g = by_name[name];
            EXPECT_EQ(std::vector<int>({g.width, g.height, g.window.x, g.window.y, g.window.width, g.window.height}),
                      std::vector<int>({1920, 1440, 120, 90, 1680, 1260}))
                << name;
        }
    }
    EXPECT_EQ(slurp(bezels() / "vf.png"), png);
    EXPECT_FALSE(fs::exists(bezels() / "vf.png.part"));
    EXPECT_EQ(slurp(bezels() / "missing.txt"), "daytona\n");
    EXPECT_FALSE(fs::exists(bezels().parent_path() / "x.png"));
    EXPECT_FALSE(fs::exists(bezels() / ".hidden.png"));
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2u);  // neither unsafe name reached the network
    EXPECT_EQ(requests[0].header("user-agent").value_or(""), "VELK");

    // A new library: the listed name comes at once, without a request, even over a cached file.
    std::ofstream(bezels() / "daytona.png", std::ios::binary) << png;
    std::ofstream(bezels() / "missing.txt", std::ios::app) << "\n\r\nlast";
    bezel::library again;
    again.request("daytona");
    again.request("last");
    const auto results = wait_results(again, 2);
    ASSERT_EQ(results.size(), 2u);
    for (const auto& r : results) EXPECT_EQ(r.width, 1920);
    EXPECT_EQ(server->requests().size(), 2u);
}

TEST_F(artwork, opaque_bezel_is_cached_listed_and_replaced)
{
    const std::string path = "/thebezelproject/bezelproject-MAME/master/retroarch/overlay/ArcadeBezels/";
    server->script(path + "galaga.png", {200, artwork_png::solid(8, 8)});
    bezel::library library;
    library.request("galaga");
    const auto results = wait_results(library, 1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].width, 1920);
    EXPECT_TRUE(fs::exists(bezels() / "galaga.png"));
    EXPECT_EQ(slurp(bezels() / "missing.txt"), "galaga\n");
}

// A bezel made for a 4K screen is used, not replaced by the generated frame.
TEST_F(artwork, a_4k_bezel_with_a_window_is_shown)
{
    fs::create_directories(bezels());
    std::ofstream(bezels() / "vf.png", std::ios::binary) << artwork_png::solid(3840, 2160, 100, 480, 0, 2880, 2160);
    bezel::library library;
    library.request("vf");
    const auto results = wait_results(library, 1, 120s);
    ASSERT_EQ(results.size(), 1u);
    const auto& shown = results[0];
    EXPECT_EQ(std::vector<int>({shown.width, shown.height, shown.window.x, shown.window.y, shown.window.width,
                                shown.window.height}),
              std::vector<int>({3840, 2160, 480, 0, 2880, 2160}));
    EXPECT_FALSE(fs::exists(bezels() / "missing.txt"));
}

TEST_F(artwork, destroying_a_bezel_library_mid_download_records_nothing)
{
    const std::string path = "/thebezelproject/bezelproject-MAME/master/retroarch/overlay/ArcadeBezels/";
    server->script(path + "slow.png", {200, artwork_png::solid(8, 8, 1, 2, 2, 4, 4), {}, 20000});
    auto library = std::make_unique<bezel::library>();
    library->request("slow");
    ASSERT_TRUE(server->wait_for([&] { return !server->requests().empty(); }, 5000));
    const auto start = std::chrono::steady_clock::now();
    library.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_FALSE(fs::exists(bezels() / "missing.txt"));
    EXPECT_FALSE(fs::exists(bezels() / "slow.png"));
}

// Kept at the size of the window it is drawn in, whether cached, downloaded or generated, and made
// again at a new size, without the network, when the window changes.
TEST_F(artwork, a_bezel_is_kept_at_the_window_size_and_made_again_when_it_changes)
{
    const std::string path = "/thebezelproject/bezelproject-MAME/master/retroarch/overlay/ArcadeBezels/";
    fs::create_directories(bezels());
    std::ofstream(bezels() / "vf.png", std::ios::binary) << artwork_png::solid(1920, 1080, 100, 240, 0, 1440, 1080);
    server->script(path + "dl.png", {200, artwork_png::solid(800, 600, 100, 100, 100, 600, 400)});
    const struct {
        const char* name;
        bezel::drawn_size size;
        std::vector<int> shown;  // width, height, window x, y, width, height
    } rows[] = {
        {"vf", {960, 540}, {960, 540, 120, 0, 720, 540}},          // cached
        {"dl", {400, 400}, {400, 300, 50, 50, 300, 200}},          // downloaded
        {"daytona", {1280, 720}, {960, 720, 60, 45, 840, 630}},    // none to be had: generated, the game's shape
        {"vf", {640, 640}, {640, 360, 80, 0, 480, 360}},           // each made again at the new size
        {"dl", {1600, 1200}, {800, 600, 100, 100, 600, 400}},      // never enlarged
        {"daytona", {640, 480}, {640, 480, 40, 30, 560, 420}},
    };
    bezel::library library;
    for (const auto& row : rows) {
        library.request(row.name, row.size);
        const auto results = wait_results(library, 1);
        ASSERT_EQ(results.size(), 1u) << row.name;
        const auto& made = results[0];
        EXPECT_EQ(made.name, row.name);
        EXPECT_EQ(std::vector<int>({made.width, made.height, made.window.x, made.window.y, made.window.width,
                                    made.window.height}),
                  row.shown)
            << row.name << " at " << row.size.width << " x " << row.size.height;
        EXPECT_EQ(made.rgba.size(), static_cast<std::size_t>(made.width) * made.height * 4);
        EXPECT_LE(made.rgba.size(), static_cast<std::size_t>(row.size.width) * row.size.height * 4) << row.name;
        EXPECT_TRUE(made.made_for == row.size) << row.name;
    }
    EXPECT_EQ(server->requests().size(), 2u);  // dl and daytona, each asked once
    EXPECT_EQ(slurp(bezels() / "missing.txt"), "daytona\n");
}

// The generated frame stands where the bare picture would (the game's shape, as large as the output holds it) and
// its window is the game's shape, an eighth smaller than the picture would be without a bezel; a bezel made for another shape, whose window would shrink the picture below 70 % of
// that, is not used (the generated frame is, and the file is kept and not listed as missing).
TEST_F(artwork, the_generated_bezel_takes_the_games_shape_on_every_screen_and_an_ill_fitting_one_gives_way)
{
    fs::create_directories(bezels());
    // As the bezel repository's are: 16:9, a vertical game's with a 3:4 window, a landscape game's with a 4:3 one.
    std::ofstream(bezels() / "vertical.png", std::ios::binary) << artwork_png::solid(1920, 1080, 100, 555, 0, 810, 1080);
    std::ofstream(bezels() / "landscape.png", std::ios::binary)
        << artwork_png::solid(1920, 1080, 100, 240, 0, 1440, 1080);
    const struct {
        const char* name;
        bezel::drawn_size size;
        std::vector<int> shown;  // width, height, window x, y, width, height
    } rows[] = {
        {"daytona", {1080, 1920, 3, 4}, {1080, 1440, 67, 90, 945, 1260}},   // a vertical game on a portrait screen
        {"daytona", {1920, 1080, 3, 4}, {810, 1080, 50, 67, 709, 945}},     // on a landscape one
        {"daytona", {1920, 1080, 4, 3}, {1440, 1080, 90, 67, 1260, 945}},   // a landscape game: a 4:3 frame
        {"daytona", {1080, 1920, 4, 3}, {1080, 810, 67, 50, 945, 709}},
        {"daytona", {3840, 2160, 4, 3}, {1920, 1440, 120, 90, 1680, 1260}}, // no larger than 1920 on a side
        {"daytona", {1920, 1080}, {1440, 1080, 90, 67, 1260, 945}},         // the game's shape not known: 4:3
        {"vertical", {1920, 1080, 3, 4}, {1920, 1080, 555, 0, 810, 1080}},  // suits: used
        // Drawn 1080 x 608 on a portrait screen, its window leaves the picture 456 wide of 1080: generated.
        {"vertical", {1080, 1920, 3, 4}, {1080, 1440, 67, 90, 945, 1260}},
        // A landscape game's bezel there keeps 810 of 1080 (75 %): used.
        {"landscape", {1080, 1920, 4, 3}, {1080, 608, 135, 0, 810, 608}},
        // Passed over again at another size, and by another library of the same run.
        {"vertical", {1200, 1920, 3, 4}, {1200, 1600, 75, 100, 1050, 1400}},
        {"vertical", {1080, 1920, 3, 4}, {1080, 1440, 67, 90, 945, 1260}},
    };
    std::filesystem::create_directories(log_directory());
    ASSERT_TRUE(open_session_log());
    std::optional<bezel::library> library{std::in_place};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        if (i + 1 == std::size(rows)) library.emplace();
        library->request(row.name, row.size);
        const auto results = wait_results(*library, 1);
        ASSERT_EQ(results.size(), 1u) << row.name;
        const auto& made = results[0];
        EXPECT_EQ(std::vector<int>({made.width, made.height, made.window.x, made.window.y, made.window.width,
                                    made.window.height}),
                  row.shown)
            << row.name << " at " << row.size.width << " x " << row.size.height << " for " << row.size.picture_width
            << ":" << row.size.picture_height;
    }
    EXPECT_EQ(slurp(bezels() / "missing.txt"), "daytona\n");
    EXPECT_TRUE(fs::exists(bezels() / "vertical.png"));
    // The session log names the file that gave way and why, once in the run; nothing for those that were used.
    const std::string log = slurp(session_log_path());
    const std::string line = "Bezel vertical.png passed over: its window would leave the picture 42 % of its size "
                             "without a bezel (less than 70 %); the generated frame is shown\n";
    const std::size_t at = log.find(line);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find("Bezel", at + 1), std::string::npos) << log;
}

// A download is checked before it is kept: bytes that are no picture are not cached, and the name is listed.
TEST_F(artwork, a_downloaded_bezel_that_does_not_decode_is_not_kept)
{
    const std::string path = "/thebezelproject/bezelproject-MAME/master/retroarch/overlay/ArcadeBezels/";
    server->script(path + "junk.png", {200, "\x89PNG not a picture"});
    bezel::library library;
    library.request("junk", {640, 480});
    const auto results = wait_results(library, 1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(std::vector<int>({results[0].width, results[0].height}), std::vector<int>({640, 480}));
    EXPECT_FALSE(fs::exists(bezels() / "junk.png"));
    EXPECT_EQ(slurp(bezels() / "missing.txt"), "junk\n");
}

TEST(artwork_hosts, plain_http_needs_the_override_and_a_loopback_host)
{
    test_env::scoped_env env{"VELK_ARTWORK_BASE_URL", "VELK_ONLINE_BASE_URL", "VELK_LOBBY_URL"};
    unsetenv("VELK_ONLINE_BASE_URL");
    unsetenv("VELK_LOBBY_URL");
    unsetenv("VELK_ARTWORK_BASE_URL");
    EXPECT_FALSE(http_url_allowed("http://127.0.0.1:9/x.png"));
    EXPECT_EQ(bezel_download_url("vf").rfind("https://", 0), 0u);
    setenv("VELK_ARTWORK_BASE_URL", "http://127.0.0.1:9/", 1);
    EXPECT_TRUE(http_url_allowed("http://127.0.0.1:9/x.png"));
    EXPECT_FALSE(http_url_allowed("http://example.com/x.png"));
    EXPECT_EQ(bezel_download_url("vf"),
              "http://127.0.0.1:9/thebezelproject/bezelproject-MAME/master/retroarch/overlay/ArcadeBezels/vf.png");
}

}  // namespace

namespace {
TEST(artwork_decode, refuses_pictures_wider_than_8192)
{
    EXPECT_EQ(::picture::decode_memory(artwork_png::solid(8192, 1), {}).picture.width, 8192);
    EXPECT_TRUE(::picture::decode_memory(artwork_png::solid(8193, 1), {}).picture.rgba.empty());
    EXPECT_TRUE(::picture::decode_memory("garbage", {}).picture.rgba.empty());
}

// A BMP header alone states its size: the count of pixels bounds it before anything is decoded, and
// a header within the bound holds no pixels, so it is refused as cut short (never shown padded).
std::string bmp_header(int32_t width, int32_t height)
{
    std::string header = artwork_png::bmp(1, 1).substr(0, 54);
    for (int i = 0; i < 4; ++i) {
        header[18 + i] = static_cast<char>(width >> (8 * i));
        header[22 + i] = static_cast<char>(height >> (8 * i));
    }
    return header;
}

TEST(artwork_decode, refuses_pictures_of_more_than_4096_by_4096_pixels)
{
    EXPECT_EQ(::picture::decode_memory(bmp_header(8192, 2048), {}).refusal, "truncated BMP");
    EXPECT_EQ(::picture::decode_memory(bmp_header(8192, 2049), {}).refusal, "8192 x 2049 pixels, over 4096 x 4096");
    EXPECT_EQ(::picture::decode_memory(artwork_png::bmp(4096, 4096), {}).picture.height, 4096);
}

// PNG, JPEG and BMP are the media folders' pictures; every other format is refused at its header.
TEST(artwork_decode, shows_png_jpeg_and_bmp_and_refuses_every_other_format)
{
    const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00"
                          "\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02" "D\x01\x00;",
                          43);
    const struct {
        const char* format;
        std::string bytes;
        int32_t width;  // 0: refused
    } cases[] = {
        {"PNG", artwork_png::solid(3, 2), 3},
        {"JPEG", artwork_png::jpeg(16, 8), 16},
        {"BMP of a 4K screen", artwork_png::bmp(3840, 2160), 3840},
        {"GIF", gif, 0},
        {"PNM", std::string("P6\n2 1\n255\n") + std::string(6, '\x40'), 0},
        {"grey PNM", std::string("P5\n2 1\n255\n") + std::string(2, '\x40'), 0},
        {"TGA", artwork_png::tga(4, 4), 0},
    };
    for (const auto& row : cases) {
        const ::picture::image image = ::picture::decode_memory(row.bytes, {}).picture;
        EXPECT_EQ(image.width, row.width) << row.format;
        EXPECT_EQ(image.rgba.empty(), row.width == 0) << row.format;
    }
}

// A Huffman table may hold at most 256 codes: the decoder refuses a longer one where it reads it, a
// download as a file. Past the last scan it reads none, so there the picture shows from both.
TEST(artwork_decode, refuses_a_jpeg_with_a_huffman_table_of_more_than_256_codes_where_it_is_read)
{
    rom_fixture::temp_home home;
    const std::string good = artwork_png::jpeg(16, 8);
    ASSERT_EQ(::picture::decode_memory(good, {}).picture.width, 16);
    // AC table 3, which the picture never uses: 45 codes of 15 bits and 255 of 16 bits.
    std::string table = {'\xFF', '\xC4', 0x01, 0x3F, 0x13};  // length 2 + 17 + 300
    table.append(14, '\0');
    table += {45, '\xFF'};
    for (int i = 0; i < 300; ++i) table += static_cast<char>(i);
    const std::size_t frame = good.find("\xFF\xC0");
    const std::size_t end = good.rfind("\xFF\xD9");
    ASSERT_NE(frame, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    for (const std::size_t at : {frame, end}) {
        std::string bad = good;
        bad.insert(at, table);
        const ::picture::outcome downloaded = ::picture::decode_memory(bad, {});
        EXPECT_EQ(downloaded.refusal, at == frame ? "damaged JPEG" : "") << "table at " << at;
        std::ofstream(home.root() / "bad.jpg", std::ios::binary | std::ios::trunc) << bad;
        const ::picture::outcome local = ::picture::decode_file(home.root() / "bad.jpg", {});
        EXPECT_EQ(local.refusal, downloaded.refusal) << "table at " << at;
        EXPECT_EQ(local.picture.rgba, downloaded.picture.rgba) << "table at " << at;
        // The same table cut to 256 codes decodes.
        std::string fitting = good;
        std::string cut = table;
        cut[3] = 0x13;  // length 2 + 17 + 256
        cut[4 + 1 + 15] = static_cast<char>(211);
        cut.resize(4 + 1 + 16 + 256);
        fitting.insert(at, cut);
        EXPECT_EQ(::picture::decode_memory(fitting, {}).picture.width, 16) << "table at " << at;
    }
}
}  // namespace

// A banner or bezel that cannot be shown gives the one line box art gives, naming its file, once per run.
TEST_F(artwork, a_banner_or_bezel_that_cannot_be_shown_is_told_as_box_art_is)
{
    const std::string png = artwork_png::solid(40, 30, 100, 10, 5, 20, 20);
    const std::string cut = png.substr(0, png.size() / 2);
    const std::string path = "/thebezelproject/bezelproject-MAME/master/retroarch/overlay/ArcadeBezels/";
    fs::create_directories(bezels());
    fs::create_directories(banners());
    server->script(path + "cut.png", {200, cut});
    write(bezels() / "kept.png", cut);
    server->script("/api/rest_v1/page/summary/Cut", {200, R"({"thumbnail":{"source":")" + server->origin() + "/cut.png\"}}"});
    server->script("/cut.png", {200, cut});
    server->script("/api/rest_v1/page/summary/Shown", {200, R"({"thumbnail":{"source":")" + server->origin() + "/ok.png\"}}"});
    server->script("/ok.png", {200, png});
    write(banners() / "pub_Sega_Enterprises.img", "not a picture");

    testing::internal::CaptureStderr();
    for (int visit = 0; visit < 2; ++visit) {
        {
            bezel::library library;
            library.request("cut");
            library.request("kept");
            // Each refused bezel is replaced by the generated frame and listed (only the first time).
            EXPECT_EQ(wait_results(library, 2).size(), 2u) << "visit " << visit;
        }
        banner::library library;
        library.request("board_cut", banner::library::kind::article, "Cut");
        library.request("pub_Sega Enterprises", banner::library::kind::logo, "Sega Enterprises");
        // Taken in order: once the last one is in (fetched, then cached), the two before it are done.
        library.request("board_shown", banner::library::kind::article, "Shown");
        EXPECT_EQ(wait_results(library, 1).size(), 1u) << "visit " << visit;
    }
    const std::string said = testing::internal::GetCapturedStderr();
    for (const char* line : {"Bezel cut.png not shown: truncated PNG\n", "Bezel kept.png not shown: truncated PNG\n",
                             "Banner board_cut.img not shown: truncated PNG\n",
                             "Banner pub_Sega_Enterprises.img not shown: not a PNG, JPEG or BMP picture\n"}) {
        const std::size_t at = said.find(line);
        EXPECT_NE(at, std::string::npos) << line << "in:\n" << said;
        EXPECT_EQ(said.find(line, at + 1), std::string::npos) << "told twice: " << line;
    }
    EXPECT_EQ(said.find("undecodable"), std::string::npos) << said;
    EXPECT_EQ(slurp(bezels() / "missing.txt"), "cut\nkept\n");
    EXPECT_FALSE(fs::exists(bezels() / "cut.png"));
}
