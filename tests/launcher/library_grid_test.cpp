// The library page driven through a scripted launcher window: the cover flow, the View menu and the
// messages answer from queues and record what the page handed them.
#include "launcher/library_grid.h"
#include "catalog/folders.h"
#include "launcher/library_tiles.h"

#include "config/settings.h"
#include "romset/catalogue.h"
#include "tests/catalog/library_fixture.h"
#include "tests/catalog/rom_fixture.h"
#include "tests/launcher/picture_asks.h"
#include "tests/media/artwork_png.h"
#include "tests/support/fake_cloud.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <thread>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Runs browse_library_grid and the tile, picture and high score helpers against a temporary home,
// generated ROM archives and a fake web service, with no window open. The browser calls the menu,
// whose overrides take the next queued answer and store what they were given, so a test queues
// answers, browses, and then reads the stored calls. A non-negative answer picks a tile, and
// negative ones go back, open the View menu or change the group. Pictures and banners arrive on
// later polls, so a test that needs them polls inside while_shown, where the page's callbacks can
// still be used.
struct coverflow_call {
    std::string title, header;
    std::vector<std::string> items;
    // The item the page was asked to start on, which shows whether a browse came back to the same
    // tile.
    int32_t initial = 0;
    bool paging = false, has_banner = false, board_info = false, cover_flow = false;
    std::vector<bool> tile_art;  // as the first frame has it
    std::vector<std::string> tags;
    // The art of item 0 at the first frame, left at its defaults when the page has no items.
    coverflow_art first_art;
    std::vector<bool> tile_art_after;  // after while_shown
};

class scripted_menu : public launcher_menu {
public:
    // The two answer queues are used up from the front, and an empty one answers -1, so a script
    // that is too short ends the browse instead of hanging it. selections is read from the front
    // but not used up, so one entry holds for as long as the menu lives.
    std::deque<int32_t> coverflow_answers, choose_answers, selections;
    std::vector<coverflow_call> coverflows;
    std::vector<std::pair<std::string, std::string>> messages;
    std::vector<std::string> choose_titles;
    int layout_editor_requests = 0;
    std::function<void(const std::function<bool()>& poll)> while_shown;  // runs inside each cover flow
    const art_view* shown_banner = nullptr;  // valid inside while_shown
    std::function<tile_art(int32_t)> shown_tile;  // valid inside while_shown
    std::function<coverflow_art(int32_t)> shown_art;

    // Plays one whole visit to a page. It reads each tile as a first frame would, lends the
    // callbacks to while_shown, reads the tiles again and stores the call. Because the call is
    // stored last, coverflows does not yet hold the current page while while_shown runs.
    int32_t browse_coverflow(const std::string& title, const std::string& header, const std::vector<std::string>& items,
                             const std::string&, int32_t initial, const std::function<tile_art(int32_t)>& tile,
                             const std::function<bool()>& poll, const std::function<bool()>&, bool paging,
                             const art_view* banner, bool board_info, bool, bool cover_flow,
                             const std::function<coverflow_art(int32_t)>& art, const std::vector<std::string>*,
                             const std::function<std::string(int32_t)>&) override
    {
        coverflow_call call{title, header, items, initial, paging, banner != nullptr, board_info, cover_flow, {}, {}, {}, {}};
        for (int32_t i = 0; i < static_cast<int32_t>(items.size()); ++i) {
            const tile_art shown = tile(i);
            call.tile_art.push_back(shown.art.usable());
            // A tile without a tag has a null pointer, which is stored as an empty string because
            // a std::string cannot be built from null.
            call.tags.push_back(shown.tag ? shown.tag : "");
        }
        if (!items.empty()) call.first_art = art(0);
        shown_banner = banner;
        shown_tile = tile;
        shown_art = art;
        if (while_shown) while_shown(poll);
        for (int32_t i = 0; i < static_cast<int32_t>(items.size()); ++i) call.tile_art_after.push_back(tile(i).art.usable());
        coverflows.push_back(std::move(call));
        if (coverflow_answers.empty()) return -1;
        const int32_t answer = coverflow_answers.front();
        coverflow_answers.pop_front();
        return answer;
    }
    int32_t coverflow_selection() const override { return selections.empty() ? 0 : selections.front(); }
    int32_t choose(const std::string& title, const std::string&, const std::vector<launcher_menu_item>&,
                   const std::string&, int32_t, const std::function<bool()>&, const std::function<bool()>&) override
    {
        choose_titles.push_back(title);
        if (choose_answers.empty()) return -1;
        const int32_t answer = choose_answers.front();
        choose_answers.pop_front();
        return answer;
    }
    void show_message(const std::string& title, const std::string& text, const std::string&) override
    {
        messages.emplace_back(title, text);
    }
    void request_layout_editor() override { ++layout_editor_requests; }
};

// Pumps as the browser does between frames until the picture is held (shown or missing); the
// deadline is only a fail-safe.
bool held_soon(picture::library& pictures, const picture::request& wanted)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // find gives null while a picture is still undecided, and an entry once it is settled, even if
    // that entry is an empty one for a missing file. So true from this function means decided, not
    // shown.
    while (!pictures.find(wanted)) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        pictures.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Standard error into a file for as long as it lives, read while the code under test runs.
class stderr_to_file {
public:
    explicit stderr_to_file(const fs::path& file) : path_(file)
    {
        // Text already in the buffer belongs to the old destination, so it is flushed before
        // descriptor 2 is changed.
        std::fflush(stderr);
        saved_ = dup(2);
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        // dup2 has made descriptor 2 refer to the same open file, so closing fd does not close the
        // file for standard error.
        close(fd);
    }
    ~stderr_to_file()
    {
        // The order matters: what is still buffered goes to the file first, then descriptor 2 is
        // pointed back at the saved copy, and after that the copy can be closed.
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
    }
    // Reads the whole file through its path with a handle of its own. That leaves the write
    // position of descriptor 2 alone, so it can be called repeatedly while output goes on.
    std::string text() const
    {
        std::fflush(stderr);
        std::ifstream in(path_);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    fs::path path_;
    int saved_ = -1;
};

// Counts the places where line is followed by a line break. The newline keeps a longer message
// that starts with the same words from counting. The start is not checked, so a prefix on the same
// line is allowed.
std::size_t count_of(const std::string& text, const std::string& line)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1)) ++n;
    return n;
}

// Without a display the base window stays closed; every screen this test meets is scripted.
struct no_display {
    // As a member it is built before the constructor body runs, while the variables still have
    // their old values. VELK_ARTWORK_BASE_URL is named here although SetUp is what sets it.
    test_env::scoped_env env{"DISPLAY", "WAYLAND_DISPLAY", "VELK_AUTOPILOT", "VELK_ARTWORK_BASE_URL", "VELK_MEDIA_ROOT"};
    no_display()
    {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("VELK_AUTOPILOT");
        unsetenv("VELK_MEDIA_ROOT");
    }
};

class library_grid : public ::testing::Test {
protected:
    // Declared first, so the display variables are gone before a menu is built.
    no_display display;
    rom_fixture::temp_home home;
    fake_cloud::service server;
    // Empty until SetUp has prepared the environment. A test may call emplace again for a fresh
    // menu, which destroys the old one with its queues and records, so whatever it recorded must
    // be checked before that.
    std::optional<scripted_menu> menu;
    std::vector<rom_choice> games;
    // Handed to each browse by reference, so a banner fetched during one visit is still there for
    // the next.
    std::map<std::string, banner::banner_image> banner_images;

    void SetUp() override
    {
        // The address has to be in the environment before a test builds its banner::library and
        // browses, so that downloads go to the fake service.
        setenv("VELK_ARTWORK_BASE_URL", server.origin().c_str(), 1);
        menu.emplace();
        const fs::path roms = home.root() / "roms";
        fs::create_directories(roms);
        for (const auto& game : library_fixture::game_archives()) {
            for (const char* name : {"ridgerac", "ridgeracf", "galaga", "daytona", "vf"}) {
                // games follows the order of game_archives and not the order of the names here.
                // Tests depend on the positions: index 0 is Ridge Racer.
                if (game.short_name != name) continue;
                const fs::path path = roms / (game.short_name + ".zip");
                rom_fixture::write_zip(path, game.members);
                const game_catalogue_entry* entry = find_game(name);
                games.push_back({path.string(), entry->title, entry->board, entry->publisher});
            }
        }
    }

    // Returns a position in games, whatever the order or filter of the page, or a negative code
    // when no game was picked.
    int32_t browse(banner::library& banners, std::function<bool(const rom_choice&)> filter = {})
    {
        return browse_library_grid(*menu, games, banners, banner_images, "All Games", filter, nullptr, {}, "Back", {});
    }
    // Changes one stored setting and keeps the rest as loaded. The page goes by the stored
    // settings, so this has to come before browse. A failed save is recorded as a failure but
    // returns from this helper alone, and the test goes on.
    void set(std::string emulator_settings::*field, const std::string& value)
    {
        emulator_settings settings = load_settings();
        settings.*field = value;
        ASSERT_TRUE(save_settings(settings));
    }
};

TEST_F(library_grid, publisher_groups_start_at_the_largest_and_wrap)
{
    banner::library banners;
    // Namco has three of the five games and Sega two, so the page starts on Namco. The answer -4
    // changes the group: the first goes to Sega, and the second wraps round to Namco.
    menu->coverflow_answers = {-4, -4, -1};
    EXPECT_EQ(browse(banners), -1);
    ASSERT_EQ(menu->coverflows.size(), 3u);
    EXPECT_EQ(menu->coverflows[0].title, "Namco");
    EXPECT_EQ(menu->coverflows[0].items.size(), 3u);
    EXPECT_TRUE(menu->coverflows[0].paging);
    EXPECT_TRUE(menu->coverflows[0].has_banner);  // room for the logo while it downloads
    EXPECT_EQ(menu->coverflows[1].title, "Sega");
    EXPECT_EQ(menu->coverflows[2].title, "Namco");
    // The logo is fetched in the background, so its request may reach the server after browse has
    // returned and has to be waited for.
    EXPECT_TRUE(server.wait_for(
        [&] {
            for (const auto& r : server.requests("GET", "/w/api.php"))
                if (r.query.find("titles=File:Namco%20logo.svg") != std::string::npos) return true;
            return false;
        },
        3000));
}

TEST_F(library_grid, most_played_runs_every_game_and_keeps_the_saved_grouping)
{
    fs::create_directories(home.data() / "VELK");
    // Each row is a set name and two numbers. The order expected below puts the higher first
    // number in front, vf with 9, and settles the tie at 5 by the second number, galaga with 200
    // before daytona with 100. The two sets without a row come last, by title.
    std::ofstream(home.data() / "VELK" / "play_stats.txt") << "daytona 5 100\ngalaga 5 200\nvf 9 50\n";
    banner::library banners;
    // The -3 opens the View menu, whose next queued answer, 5, picks the most played order. The
    // browser then opens the page again, and -1 leaves it.
    menu->coverflow_answers = {-3, -1};
    menu->choose_answers = {5};
    EXPECT_EQ(browse(banners), -1);
    ASSERT_EQ(menu->coverflows.size(), 2u);
    EXPECT_EQ(menu->choose_titles, std::vector<std::string>{"View"});
    EXPECT_FALSE(menu->coverflows[1].paging);
    EXPECT_EQ(menu->coverflows[1].title, "All Games");
    EXPECT_EQ(menu->coverflows[1].items,
              (std::vector<std::string>{"Virtua Fighter", "Galaga (Namco rev. B)", "Daytona USA (Revision A)",
                                        "Ridge Racer (World, RR2 Ver.B)", "Ridge Racer Full Scale (World, RRF2)"}));
    // Most played shows no groups, but choosing it must not overwrite the stored grouping, which
    // this test has not touched.
    EXPECT_EQ(load_settings().browse_group, "publisher");
}

TEST_F(library_grid, a_game_not_working_says_so_and_returns_to_its_tile)
{
    banner::library banners;
    // Item 2 cannot be played, so the browser shows a message and opens the page again on the tile
    // that coverflow_selection names. The second answer, 0, then picks Galaga.
    menu->coverflow_answers = {2, 0};
    menu->selections = {2};
    EXPECT_EQ(menu->coverflows.size(), 0u);
    const int32_t picked = browse(banners);
    ASSERT_EQ(menu->coverflows.size(), 2u);
    EXPECT_EQ(menu->coverflows[0].items[2], "Ridge Racer Full Scale (World, RRF2)");
    ASSERT_EQ(menu->messages.size(), 1u);
    EXPECT_EQ(menu->messages[0].first, "Ridge Racer Full Scale (World, RRF2) - Not Working");
    EXPECT_EQ(menu->messages[0].second,
              "This ROM set is recognised but is not supported by the current hardware implementation.");
    EXPECT_EQ(menu->coverflows[1].initial, 2);
    EXPECT_EQ(games[static_cast<std::size_t>(picked)].label, "Galaga (Namco rev. B)");

    // An archive no board recognises is returned at once.
    const fs::path junk = home.root() / "roms" / "mystery.zip";
    rom_fixture::write_zip(junk, {{"readme.txt", rom_fixture::bytes(4, 1)}});
    games.push_back({junk.string(), "Mystery", board_type::system22, "Nobody"});
    scripted_menu& second = menu.emplace();
    second.coverflow_answers = {0};
    // The filter leaves one tile, so the answer 0 stands for Mystery. browse gives back its place
    // in games, which is the last, and no message is shown.
    EXPECT_EQ(browse(banners, [](const rom_choice& c) { return c.label == "Mystery"; }),
              static_cast<int32_t>(games.size() - 1));
    EXPECT_TRUE(second.messages.empty());
    EXPECT_FALSE(second.coverflows[0].tile_art[0]);
}

// This build has no System 246/256 core: such a game's tile says so, and picking it explains it and
// starts nothing, whether the catalogue knows the set or only its install does.
TEST_F(library_grid, a_game_without_a_core_says_why_on_its_tile_and_never_starts)
{
    const fs::path installs = home.root() / "installs";
    rom_fixture::write_file(installs / "rrv" / "rrvac.acgame", {});
    rom_fixture::write_file(installs / "mine" / "Other.acgame", {});
    games.push_back({(installs / "rrv" / "rrvac.acgame").string(), "Ridge Racer V: Arcade Battle (RRV3 Ver.A)  [not working]",
                     board_type::system246, "Namco"});
    games.push_back({(installs / "mine" / "Other.acgame").string(), "Other  [not working]", board_type::system246,
                     "Namco"});
    banner::library banners;
    // The installs were added in the reverse of title order, and the page sorts them, so 0 is
    // Other and 1 is Ridge Racer V. Each pick brings up a message and then the page again, so
    // three pages are shown before -1 ends the browse.
    menu->coverflow_answers = {0, 1, -1};
    EXPECT_EQ(browse(banners, [](const rom_choice& c) { return c.board == board_type::system246; }), -1);
    ASSERT_EQ(menu->coverflows.size(), 3u);
    EXPECT_EQ(menu->coverflows[0].items, (std::vector<std::string>{"Other  [not working]",
                                                                   "Ridge Racer V: Arcade Battle (RRV3 Ver.A)  [not working]"}));
    EXPECT_EQ(menu->coverflows[0].tags, (std::vector<std::string>{"NO CORE IN THIS BUILD", "NO CORE IN THIS BUILD"}));
    EXPECT_EQ(menu->coverflows[0].first_art.facts[1], "Cannot start in this build");
    const std::string why = "This build of VELK has no Namco System 246/256 core, so it cannot start this game. It "
                            "stays in the library, and Settings, Audit ROMs still checks its files.";
    // The tile keeps the label's bracketed ending, while the message title drops it and adds its
    // own, so the same thing is not said twice.
    EXPECT_EQ(menu->messages, (std::vector<std::pair<std::string, std::string>>{
                                  {"Other - Not Working", why},
                                  {"Ridge Racer V: Arcade Battle (RRV3 Ver.A) - Not Working", why}}));

    // A game this build can start carries no such tag.
    scripted_menu& other = menu.emplace();
    other.coverflow_answers = {-1};
    browse(banners, [](const rom_choice& c) { return c.board == board_type::system22; });
    ASSERT_EQ(other.coverflows.size(), 1u);
    EXPECT_EQ(other.coverflows[0].tags, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(other.coverflows[0].first_art.facts[1], "");
}

TEST_F(library_grid, arrange_page_saves_the_carousel_and_asks_for_the_editor)
{
    banner::library banners;
    menu->coverflow_answers = {-3, -1};
    // Entry 12 of the View menu does two things: it stores coverflow as the artwork category and
    // asks the menu for the layout editor. The page is then opened again, and its cover_flow flag
    // shows that the new category was taken up.
    menu->choose_answers = {12};
    EXPECT_EQ(browse(banners), -1);
    EXPECT_EQ(load_settings().media_artwork_category, "coverflow");
    EXPECT_EQ(menu->layout_editor_requests, 1);
    ASSERT_EQ(menu->coverflows.size(), 2u);
    EXPECT_FALSE(menu->coverflows[0].cover_flow);
    EXPECT_TRUE(menu->coverflows[1].cover_flow);
}

TEST_F(library_grid, quit_in_the_view_menu_and_an_empty_view)
{
    banner::library banners;
    menu->coverflow_answers = {-3};
    menu->choose_answers = {-7};
    // A quit inside the View menu has to leave the whole browser and not just close that menu, so
    // -7 is passed on to the caller.
    EXPECT_EQ(browse(banners), -7);

    scripted_menu& empty = menu.emplace();
    empty.coverflow_answers = {-1};
    std::filesystem::create_directories(rom_directory());  // a folder the library reads: the view keeps no game
    EXPECT_EQ(browse(banners, [](const rom_choice&) { return false; }), -1);
    ASSERT_EQ(empty.coverflows.size(), 1u);
    EXPECT_TRUE(empty.coverflows[0].items.empty());
    EXPECT_FALSE(empty.coverflows[0].paging);  // no group: no grouping
    // An empty view is still shown as a page, with the explanation as its header, so the keys it
    // names can be used from there.
    EXPECT_EQ(empty.coverflows[0].header,
              "No games match this view. TAB changes the view; open Settings from the System Menu to choose ROM "
              "folders.");
}

TEST_F(library_grid, board_pages_carry_the_spec_sheet_and_the_banner_arrives_while_shown)
{
    set(&emulator_settings::browse_group, "board");
    const std::string png = artwork_png::solid(8, 4);
    // The banner takes two requests. The summary names a picture address that points back at this
    // server, and the second script answers it with an 8 x 4 PNG. The width 8 later tells the
    // download from the older picture, which is 2 wide.
    server.script("/api/rest_v1/page/summary/Namco_System_22",
                  {200, R"({"thumbnail":{"source":")" + server.origin() + R"(/s22.png"}})"});
    server.script("/s22.png", {200, png});
    // Box art in the local media folder shows as grid art and in the cover-flow item.
    const fs::path box = home.data() / "VELK" / "media" / "box2d" / "ridgerac.png";
    fs::create_directories(box.parent_path());
    std::ofstream(box, std::ios::binary) << png;

    for (const auto& game : library_fixture::game_archives())
        if (game.short_name == "phoenix") {
            const fs::path path = home.root() / "roms" / "phoenix.zip";
            rom_fixture::write_zip(path, game.members);
            games.push_back({path.string(), "Phoenix", board_type::phoenix, "Amstar"});
        }

    // An older picture under the same key is shown first, then replaced by the download.
    banner_images["board_system22"] = banner::banner_image{std::vector<uint8_t>(2 * 2 * 4, 255), 2, 2};
    banner::library banners;
    // Each -5 moves to another board. The pages start at System 22, the largest group with its two
    // games, and the fourth page is Phoenix.
    menu->coverflow_answers = {-5, -5, -5, -1};
    bool arrived = false;
    int32_t widths[2] = {0, 0};
    menu->while_shown = [&](const std::function<bool()>& poll) {
        // The hook runs for each of the four pages, but the first does the waiting. Once arrived
        // is true, later pages go straight on.
        if (arrived) return;
        // Read before the first poll, while the older picture is still in place.
        widths[0] = menu->shown_banner->width;
        // Polled as the browser does between frames, until the banner and both tiles' art are in.
        const auto all_in = [&] {
            return menu->shown_banner->width == 8 && menu->shown_tile(0).art.usable() &&
                   menu->shown_tile(1).art.usable() && menu->shown_art(0).box_art.usable();
        };
        // 12000 turns of 10 ms are about two minutes. The wait needs poll, since that is where
        // finished downloads and decoded pictures are taken into the page.
        for (int i = 0; i < 12000 && !arrived; ++i) {
            poll();
            arrived = all_in();
            if (!arrived) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Read through the pointer handed over at the start of the page, so the new width shows
        // that the banner was replaced in place. The -1 marks a banner that cannot be drawn.
        widths[1] = menu->shown_banner->usable() ? menu->shown_banner->width : -1;
    };
    EXPECT_EQ(browse(banners), -1);
    ASSERT_EQ(menu->coverflows.size(), 4u);
    const coverflow_call& page = menu->coverflows[0];
    EXPECT_EQ(page.title, "Namco System 22");
    EXPECT_FALSE(page.board_info);  // this board has no information sheet
    EXPECT_EQ(page.items.size(), 2u);
    EXPECT_EQ(page.tile_art_after, (std::vector<bool>{true, true}));  // ridgeracf is filed under ridgerac
    EXPECT_EQ(page.first_art.facts[0], "Namco");
    EXPECT_EQ(page.first_art.facts[3], "Namco System 22");
    EXPECT_EQ(menu->coverflows[1].title, "Sega Model 1");
    const coverflow_call& phoenix = menu->coverflows[3];
    EXPECT_EQ(phoenix.title, "Phoenix hardware");
    EXPECT_TRUE(phoenix.board_info);
    EXPECT_NE(phoenix.header.find("\nMain CPU: Z80 @ 2.75 MHz"), std::string::npos) << phoenix.header;
    EXPECT_TRUE(arrived);
    EXPECT_TRUE(menu->coverflows[0].has_banner);
    EXPECT_EQ(widths[0], 2);
    EXPECT_EQ(widths[1], 8);
    ASSERT_TRUE(banner_images.count("board_system22"));
    // The download also replaces the entry in the caller's map, so a later visit starts with the
    // new picture.
    EXPECT_EQ(banner_images["board_system22"].width, 8);
}

TEST_F(library_grid, pick_library_game_maps_quit_to_the_callers_flag)
{
    banner::library banners;
    bool quit = false;
    // Keeps a reference to quit and reports through it. An empty optional alone could not tell
    // leaving the page from quitting the program.
    const pick_library_game pick(*menu, games, banners, banner_images, quit);
    menu->coverflow_answers = {1};
    EXPECT_EQ(pick("Library", {}), std::optional<std::size_t>(0));  // Namco page: Galaga, Ridge Racer, ...
    menu->coverflow_answers = {-3};
    menu->choose_answers = {-7};
    EXPECT_EQ(pick("Library", {}), std::nullopt);
    EXPECT_TRUE(quit);
}

TEST(library_tiles, letters_publishers_and_filters)
{
    auto labelled = [](std::string label) { return rom_choice{"", std::move(label), board_type::system22, ""}; };
    // A leading article is skipped whatever its case, so THE NINJA is filed under N and a b under
    // B. It has to be a whole word with something after it: Anteater stays under A, and an article
    // followed by just a space stays under T. A digit, an accented first letter and an empty label
    // go to #.
    const std::pair<const char*, const char*> letters[] = {
        {"The Speed Rumbler", "S"}, {"THE NINJA", "N"}, {"The ", "T"}, {"an apple", "A"}, {"A", "A"},
        {"1942", "#"}, {"\xC3\x89lan", "#"}, {"", "#"}, {"Anteater", "A"}, {"a b", "B"}};
    for (const auto& [label, letter] : letters) EXPECT_EQ(letter_of(labelled(label)), letter) << label;
    rom_choice game{"", "x", board_type::model2, "Sega / AM2"};
    // The name is cut at the slash, so the divisions of a publisher share one group.
    EXPECT_EQ(publisher_of(game), "Sega");
    EXPECT_TRUE(publisher_filter(false, "Sega", game));
    EXPECT_FALSE(publisher_filter(false, "Namco", game));
    game.publisher = "";
    EXPECT_EQ(publisher_of(game), "");
    // A game without a publisher belongs to the group Other, although publisher_of itself returns
    // an empty string. With true as the first argument the group is not compared, so the same game
    // passes under Namco.
    EXPECT_TRUE(publisher_filter(false, "Other", game));
    EXPECT_TRUE(publisher_filter(true, "Namco", game));
}

TEST(library_tiles, play_info_media_names_and_pictures)
{
    rom_fixture::temp_home home;
    const fs::path roms = home.root() / "roms";
    fs::create_directories(roms);
    for (const auto& game : library_fixture::game_archives()) {
        if (game.short_name == "galaga" || game.short_name == "daytona")
            rom_fixture::write_zip(roms / (game.short_name + ".zip"), game.members);
        // The same archive under a file name that is not its set name. media_names then gives
        // both, the file's own name first, while galaga, where the two agree, is listed once.
        if (game.short_name == "daytona") rom_fixture::write_zip(roms / "Daytona USA.zip", game.members);
    }
    const rom_choice galaga{(roms / "galaga.zip").string(), "Galaga", board_type::namco_galaga, "Namco"};
    const rom_choice daytona{(roms / "Daytona USA.zip").string(), "Daytona", board_type::model2, "Sega"};
    const rom_choice unknown{(roms / "nothing.zip").string(), "?", board_type::model2, ""};
    EXPECT_EQ(media_names(galaga), std::vector<std::string>{"galaga"});
    EXPECT_EQ(media_names(daytona), (std::vector<std::string>{"Daytona USA", "daytona"}));
    EXPECT_EQ(media_names(unknown), std::vector<std::string>{"nothing"});
    // The struct keyword is needed because a function has the same name as the type, and the plain
    // name would mean the function.
    const struct game_play_info two = game_play_info(galaga);
    ASSERT_NE(two.entry, nullptr);
    EXPECT_EQ(two.cabinet_layout, 1);
    EXPECT_TRUE(two.local_two_player);
    EXPECT_TRUE(game_play_info(daytona).twin_cabinet);
    EXPECT_TRUE(lobby_game_filter(galaga) && lobby_game_filter(daytona));
    EXPECT_FALSE(lobby_game_filter(unknown));
    EXPECT_EQ(game_play_info(unknown).entry, nullptr);
    // A System 246 install named by its manifest: the two shared-screen games.
    rom_fixture::write_file(roms / "sc2" / "SoulCal2.acgame", rom_fixture::bytes(8, 'x'));
    rom_fixture::write_file(roms / "rrv" / "rrvac.acgame", rom_fixture::bytes(8, 'x'));
    // The install is given by its folder here, and the manifest inside decides which game it is.
    const struct game_play_info shared = game_play_info({(roms / "sc2").string(), "SC2", board_type::system246, ""});
    EXPECT_EQ(shared.cabinet_layout, 2);
    EXPECT_TRUE(shared.local_two_player);
    EXPECT_FALSE(game_play_info({(roms / "rrv").string(), "RRV", board_type::system246, ""}).local_two_player);

    // Pictures: held once decoded, a miss held as empty, the second root after the local one.
    const fs::path local = home.root() / "local", second = home.root() / "nas";
    fs::create_directories(second / "fanart");
    std::ofstream(second / "box2d.png");  // not a picture, and not where a lookup goes
    fs::create_directories(second / "marquees");
    std::ofstream(second / "marquees" / "galaga.png", std::ios::binary) << artwork_png::solid(3, 2);
    picture::library pictures;
    // Roots, names and folder names are lists of places to look. The first root has nothing, nor
    // is there a folder marquee, so the file is found under marquees in the second root.
    const picture::request marquee{{local, second}, {"galaga"}, {"marquee", "marquees"},
                                   coverflow_art_bound(1280)};
    ASSERT_TRUE(held_soon(pictures, marquee));
    EXPECT_EQ(pictures.find(marquee)->width, 3);
    // With the file gone, find still gives the picture, which shows that it is answered from what
    // is held in memory.
    fs::remove(second / "marquees" / "galaga.png");
    pictures.pump();
    EXPECT_EQ(pictures.find(marquee)->width, 3);
    const picture::request box = grid_art_request({"galaga"}, "box2d", local, second, 1280);
    ASSERT_TRUE(held_soon(pictures, box));
    // The miss is held as well: find gives an entry that is not null but has no picture. view_of
    // turns both such an entry and a null pointer into an unusable view, so a caller can test the
    // view alone.
    EXPECT_FALSE(pictures.find(box)->usable());
    EXPECT_FALSE(view_of(pictures.find(box)).usable());
    EXPECT_FALSE(view_of(nullptr).usable());

    launcher_menu_builder builder;
    add_menu_item(builder, launcher_menu_item("Play", "", 1, 0, false, ""), 42);
    // The builder keeps what an entry does apart from the item itself, in lists that grow with it:
    // 42 goes into actions, and 0 into slots when no slot is given.
    EXPECT_EQ(builder.actions, std::vector<int32_t>{42});
    EXPECT_EQ(builder.slots, std::vector<uint64_t>{0});
}

TEST(library_tiles, hall_of_fame_page_without_a_table_shows_the_message)
{
    rom_fixture::temp_home home;
    const std::vector<const game_catalogue_entry*> entries = {find_game("galaga")};
    // The temporary home holds no saved scores, so the page keeps its title and board name but has
    // no rows, and note carries the text to show in their place.
    const browse_page page = high_score_rows(entries, 0);
    EXPECT_EQ(page.title, "Galaga (Namco rev. B)");
    EXPECT_EQ(page.subtitle, board_table()[board_table_index(board_type::namco_galaga)].display_name);
    EXPECT_TRUE(page.rows.empty());
    EXPECT_FALSE(page.note.empty());
}

}  // namespace

namespace {

// Writes the archive of one set and adds the set to games. A name that game_archives does not hold
// adds nothing and reports nothing, so the caller checks the count. The name must also be in the
// catalogue, because entry is used without a null check.
void add_game(std::vector<rom_choice>& games, const fs::path& roms, const std::string& short_name)
{
    for (const auto& game : library_fixture::game_archives()) {
        if (game.short_name != short_name) continue;
        const fs::path path = roms / (short_name + ".zip");
        rom_fixture::write_zip(path, game.members);
        const game_catalogue_entry* entry = find_game(short_name);
        games.push_back({path.string(), entry->title, entry->board, entry->publisher});
    }
}

// The page is handed over before any picture is decoded: its first frame has the names only, and
// the art fills in while it is shown, kept at the size the screens draw it.
TEST_F(library_grid, a_page_shows_at_once_and_its_pictures_fill_in_at_the_size_drawn)
{
    set(&emulator_settings::browse_group, "none");
    const fs::path box2d = home.data() / "VELK" / "media" / "box2d";
    fs::create_directories(box2d);
    // Four files serve five tiles, since Ridge Racer Full Scale uses the picture of ridgerac. They
    // are far larger than a tile, so the sizes checked at the end show the scaling.
    for (const char* name : {"ridgerac", "galaga", "daytona", "vf"})
        std::ofstream(box2d / (std::string(name) + ".png"), std::ios::binary) << artwork_png::solid(1500, 2000);
    banner::library banners;
    menu->coverflow_answers = {-1};
    art_view grid_view, cover_view;
    bool filled = false;
    menu->while_shown = [&](const std::function<bool()>& poll) {
        // One deadline covers both waits below, so a picture that does not arrive ends the hook
        // and fails the checks instead of hanging the test.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!filled && std::chrono::steady_clock::now() < give_up) {
            poll();
            filled = true;
            // The tile is asked for before filled is looked at. Turned round, the expression would
            // stop asking after the first missing tile, and the rest would not be requested in
            // that pass.
            for (int32_t i = 0; i < 5; ++i) filled = menu->shown_tile(i).art.usable() && filled;
            if (!filled) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        grid_view = menu->shown_tile(0).art;
        // The cover flow draws from a larger copy than the grid, so a usable tile does not mean
        // that this one is ready, and it needs a wait of its own.
        while (!menu->shown_art(0).box_art.usable() && std::chrono::steady_clock::now() < give_up) {
            poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        cover_view = menu->shown_art(0).box_art;
    };
    EXPECT_EQ(browse(banners), -1);
    ASSERT_EQ(menu->coverflows.size(), 1u);
    EXPECT_EQ(menu->coverflows[0].tile_art, std::vector<bool>(5, false));  // nothing waited for
    EXPECT_FALSE(menu->coverflows[0].first_art.box_art.usable());
    EXPECT_TRUE(filled);
    EXPECT_EQ(menu->coverflows[0].tile_art_after, std::vector<bool>(5, true));
    // A grid tile keeps what the tile shows at this width (800: 171 x 228); the cover flow's row, at most 828 tall.
    ASSERT_EQ(launcher_menu::logical_width(), 800);
    // The source is 1500 x 2000, three to four, and both copies keep that shape: 228 * 3 / 4 = 171
    // and 828 * 3 / 4 = 621.
    EXPECT_EQ(grid_view.width, 171);
    EXPECT_EQ(grid_view.height, 228);
    EXPECT_EQ(cover_view.width, 621);
    EXPECT_EQ(cover_view.height, 828);
}

// A drawing asks for each tile's picture once: the tiles it draws, then those just past the last of
// them, once the drawing is done.
TEST_F(library_grid, a_drawing_asks_for_each_tile_once)
{
    set(&emulator_settings::browse_group, "none");
    banner::library banners;
    menu->coverflow_answers = {-1};
    struct drawing {
        int32_t tiles;                   // drawn: 0 up to this
        std::vector<std::size_t> asked;  // then the asks of each tile, in the page's order
    };
    std::vector<drawing> drawings{{5, {}}, {2, {}}};
    std::vector<std::string> items;
    menu->while_shown = [&](const std::function<bool()>& poll) {
        for (drawing& d : drawings) {
            // The count starts afresh for each drawing, so the asks of the first are not added to
            // those of the second.
            picture_asks::start();
            for (int32_t i = 0; i < d.tiles; ++i) menu->shown_tile(i);
            // The tiles past the last drawn one are asked for in this poll, so it has to come
            // before the count is read.
            poll();  // between frames
            const auto asks = picture_asks::counted();
            for (const auto& [wanted, times] : asks) d.asked.push_back(times);
        }
    };
    EXPECT_EQ(browse(banners), -1);
    ASSERT_EQ(menu->coverflows.size(), 1u);
    ASSERT_EQ(menu->coverflows[0].items.size(), 5u);
    // Five recognised games: the drawing of all five asks each once; that of two asks them, then the
    // three past them (fewer than the lookahead of eight), each once.
    for (const drawing& d : drawings) {
        SCOPED_TRACE(d.tiles);
        EXPECT_EQ(d.asked, std::vector<std::size_t>(5, 1));
    }
}

// The next file is tried when one cannot be shown, and each that cannot says why, once per run.
TEST_F(library_grid, a_picture_that_cannot_be_shown_says_so_and_the_next_file_is_tried)
{
    set(&emulator_settings::browse_group, "none");
    // Drops the fixture's five games, so the page holds the seven sets of the cases and nothing
    // else.
    games.clear();
    const fs::path roms = home.root() / "roms";
    const fs::path box2d = home.data() / "VELK" / "media" / "box2d";
    fs::create_directories(box2d);
    const std::string png = artwork_png::solid(40, 30);
    const std::string jpeg = artwork_png::jpeg(40, 30);
    // gng has two files, and its .bmp must show after the .webp has been refused. The other six
    // have one file each, which cannot be shown. Literals with zero bytes in them are given a
    // length, since they would otherwise end at the first zero. The vf picture is over the limit
    // by a single column, 4097 against 4096.
    const struct {
        const char* game;
        std::vector<std::pair<std::string, std::string>> files;
        const char* line;  // empty: the picture shows
    } cases[] = {
        {"gng", {{"gng.webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16)}, {"gng.bmp", artwork_png::bmp(40, 30)}},
         "Box art gng.webp not shown: WebP pictures are not decoded by this build"},
        {"galaga", {{"galaga.png", png.substr(0, png.size() - 20)}}, "Box art galaga.png not shown: truncated PNG"},
        {"phoenix", {{"phoenix.jpg", jpeg.substr(0, 200)}}, "Box art phoenix.jpg not shown: truncated JPEG"},
        {"vf", {{"vf.png", artwork_png::solid(4097, 4096)}},
         "Box art vf.png not shown: 4097 x 4096 pixels, over 4096 x 4096"},
        {"galaxian", {{"galaxian.png", std::string("GIF89a\x01\0\x01\0\0\0\0;", 14)}},
         "Box art galaxian.png not shown: a GIF picture under a .png name"},
        {"aurail", {{"aurail.png", std::string("8BPS\0\x01", 6) + std::string(30, '\0')}},
         "Box art aurail.png not shown: a PSD picture under a .png name"},
        {"altbeast", {{"altbeast.png", "P6\n2 2\n255\n" + std::string(12, '\x7f')}},
         "Box art altbeast.png not shown: a PNM picture under a .png name"},
    };
    for (const auto& c : cases) {
        add_game(games, roms, c.game);
        for (const auto& [name, bytes] : c.files) std::ofstream(box2d / name, std::ios::binary) << bytes;
    }
    ASSERT_EQ(games.size(), 7u);
    // Declared before banners, so it is destroyed after it, and what the library prints until its
    // end still goes to the file.
    stderr_to_file captured(home.root() / "stderr.txt");
    banner::library banners;
    bool told = false;
    std::vector<bool> shown;
    std::vector<std::string> labels;
    menu->while_shown = [&](const std::function<bool()>& poll) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < give_up) {
            poll();
            const std::string text = captured.text();
            told = true;
            // told starts each pass as true, and a line that is not there yet clears it. It
            // therefore ends as true only when a single reading held the lines of the seven cases.
            for (const auto& c : cases) told = count_of(text, c.line) >= 1 && told;
            bool bmp_in = false;
            // The call stands first in the expression, so each of the seven tiles is asked for
            // even after one has been found usable.
            for (int32_t i = 0; i < 7; ++i) bmp_in = menu->shown_tile(i).art.usable() || bmp_in;
            // Both are needed: the messages show that the bad files were tried, and the usable
            // tile that gng went on to its second file.
            if (told && bmp_in) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        shown.clear();
        for (int32_t i = 0; i < 7; ++i) shown.push_back(menu->shown_tile(i).art.usable());
    };
    menu->coverflow_answers = {-1};
    EXPECT_EQ(browse(banners), -1);
    ASSERT_EQ(menu->coverflows.size(), 1u);
    EXPECT_TRUE(told);
    for (std::size_t i = 0; i < 7; ++i) {
        // gng is found by its title, because the page sorts its items and does not keep the order
        // of the cases.
        const bool is_gng = menu->coverflows[0].items[i].find("Ghosts") != std::string::npos;
        EXPECT_EQ(shown[i], is_gng) << menu->coverflows[0].items[i];  // only gng's .bmp shows
    }
    // Another visit in the same run tells nothing again.
    scripted_menu& again = menu.emplace();
    again.coverflow_answers = {-1};
    again.while_shown = [&](const std::function<bool()>& poll) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < give_up) {
            poll();
            bool bmp_in = false;
            for (int32_t i = 0; i < 7; ++i) bmp_in = again.shown_tile(i).art.usable() || bmp_in;
            // No new message is expected on this visit, so the one thing to wait for is the .bmp
            // picture.
            if (bmp_in) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    EXPECT_EQ(browse(banners), -1);
    const std::string text = captured.text();
    // The file covers both visits, so a count of exactly one means that the first reported each
    // refusal once and the second added nothing.
    for (const auto& c : cases) EXPECT_EQ(count_of(text, c.line), 1u) << c.line << "\n" << text;
}

}  // namespace
