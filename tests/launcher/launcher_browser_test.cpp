// The game browser (cover flow, grid and list pages, multi-pick, the art layout editor) and the two
// page viewers in a hidden window, driven by pushed input; frames are read through the observer, and
// animations are inspected at chosen times through the launcher's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "launcher/launcher_menu_impl.h"
#include "launcher/launcher_pages.h"
#include "platform/background_saver.h"
#include "tests/launcher/frame_shots.h"
#include "tests/launcher/forked_child.h"
#include "tests/launcher/launcher_screen_fixture.h"
#include "tests/launcher/rendered_texts.h"
#include "tests/launcher/solid_art.h"
#include "tests/launcher/texture_census.h"
#include "tests/support/launcher_test_seams.h"

namespace {

// Each name carries its index, so a row's text tells which game it is; zero gives an empty list.
std::vector<std::string> games(int n)
{
    std::vector<std::string> items;
    for (int i = 0; i < n; ++i) items.push_back("Game " + std::to_string(i));
    return items;
}

// A file that is missing or cannot be opened reads as an empty string, so a comparison with an
// expected layout fails with a plain difference instead of an exception. Binary mode keeps the
// bytes as written.
std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Takes frames 1280 pixels wide with four bytes a pixel, and drops the alpha. (5, 400) is at (400
// * 1280 + 5) * 4 = 2048020. Nothing checks the range, so the frame must have been read before
// this is called.
std::array<int, 3> pixel(const std::vector<std::uint8_t>& frame, int x, int y)
{
    const std::size_t at = (static_cast<std::size_t>(y) * 1280 + x) * 4;
    return {frame[at], frame[at + 1], frame[at + 2]};
}

step pad_button(SDL_GamepadButton b) { return {step_kind::button, b}; }

// A key from inside a frame observer for the browser (which reads key codes) and the tile menu (scancodes).
void push_either_key(SDL_Keycode code)
{
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.key = code;
    // Both codes go into the one event, so the same call drives either screen. The scancode is
    // looked up from the key code in the current keyboard layout, and the repeat flag stays false,
    // which makes it a fresh press.
    e.key.scancode = SDL_GetScancodeFromKey(code, nullptr);
    e.key.down = true;
    SDL_PushEvent(&e);
}

// Gives each test an empty configuration folder, so that a layout saved by one test, or by the
// person running them, cannot change the positions another one expects. The helpers wrap the long
// browse_coverflow call and block until the scripted input ends the browser.
class Browser : public LauncherScreens {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/velk-browser-XXXXXX";
        config = mkdtemp(pattern);
        // The environment is prepared before the base class sets up, so that the launcher it
        // starts already sees the test's folder. The trace switch is cleared as well because one
        // test compares everything written to stderr.
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        unsetenv("VELK_TRACE_CF");
        LauncherScreens::SetUp();
        // The cover flow draws every turn; frames need not wait for the display.
        if (SDL_Window* window = SDL_GetWindowFromID(window_id)) SDL_SetRenderVSync(SDL_GetRenderer(window), 0);
    }
    void TearDown() override
    {
        LauncherScreens::TearDown();
        // Test clocks capture the test's own variables by reference, so one left in place would
        // read dead variables in the next test.
        set_launcher_clock({});
        // The error code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ignored;
        std::filesystem::remove_all(config, ignored);
    }
    // The fixture makes the folder above but not "VELK" inside it; a test that wants a layout in
    // place beforehand has to create that itself.
    std::filesystem::path layout_file() const { return config / "VELK" / "coverflow_layout.ini"; }

    // A cover flow of n games whose box art is the given picture.
    std::int32_t cover_flow(int n, int initial, bool paging = false, bool board_info = false,
                            const art_view* box = nullptr, const std::vector<std::string>* descriptions = nullptr)
    {
        // The list is a local, which is enough because the call below returns only when the
        // browser is left.
        const std::vector<std::string> items = games(n);
        // The view is copied afresh at each request. Without a box the art stays empty, and the
        // flow then shows the game's title in its place.
        const auto art = [box](std::int32_t) {
            coverflow_art a;
            if (box) a.box_art = *box;
            return a;
        };
        return menu->browse_coverflow("Library", "", items, "Back", initial, {}, {}, {}, paging, nullptr, board_info,
                                      false, true, art, descriptions);
    }
    // The grid with pictures: the callback is asked for a tile's art by the game's index.
    std::int32_t grid_with(int n, const std::function<tile_art(std::int32_t)>& tiles)
    {
        return menu->browse_coverflow("Library", "", games(n), "Back", 0, tiles, {}, {}, false, nullptr, false, false,
                                      false, {}, nullptr);
    }
    // The plain grid without pictures, for tests of movement and paging.
    std::int32_t grid(int n, int initial, bool paging)
    {
        return menu->browse_coverflow("Library", "", games(n), "Back", initial, {}, {}, {}, paging, nullptr, false,
                                      false, false, {}, nullptr);
    }

    // Removed with everything in it at teardown.
    std::filesystem::path config;
};

// What the editor writes when nothing was moved: each area has x and y as fractions of the screen
// and then its size, with four decimals. The tests compare whole files, so the order of the lines
// counts too.
const std::string default_layout = "version=2\n"
                                   "box=0.1800,0.4000,1.0000\n"
                                   "snap=0.8200,0.4000,1.0000\n"
                                   "marquee=0.5000,0.4000,1.0000\n"
                                   "text=0.5000,0.7200,1.0000\n";

std::string with_box(const std::string& box_line)
{
    std::string text = default_layout;
    // 25 is the length of the default box line with its line end: 4 for "box=", 7 and 7 for the
    // two positions with their commas, 6 for the size and 1 for the newline. The new line may have
    // another length.
    return text.replace(text.find("box="), 25, box_line + "\n");
}

} // namespace

// The expected files give the step sizes: an arrow moves by 0.01 of the screen, an arrow with
// Shift by 0.002, and the size stays between 0.3 and 2.5.
TEST_F(Browser, LayoutEditorStepsSizesResetsAndSaves)
{
    EXPECT_FALSE(std::filesystem::exists(layout_file()));
    // Each edit starts from the box's defaults (R) and leaves with Enter, then the browser with Escape.
    const auto edit = [&](const std::vector<step>& steps) {
        // The reset comes first because the same window keeps its layout from one edit to the
        // next; without it the steps would add up across the cases.
        std::vector<step> all{key(SDL_SCANCODE_R)};
        all.insert(all.end(), steps.begin(), steps.end());
        all.push_back(key(SDL_SCANCODE_RETURN));
        all.push_back(key(SDL_SCANCODE_ESCAPE));
        menu->request_layout_editor();
        script(all);
        EXPECT_EQ(cover_flow(3, 0), browse_cancelled);
        return read_file(layout_file());
    };
    EXPECT_EQ(edit({key(SDL_SCANCODE_RIGHT)}), with_box("box=0.1900,0.4000,1.0000"));
    EXPECT_EQ(records.front().screen, "layout_editor");
    // The first frame is drawn before any key is handled, so it still shows the default 0.180.
    EXPECT_EQ(records.front().hint, "Box art   x 0.180   y 0.400   size 1.00");
    EXPECT_EQ(records.back().screen, "browse_coverflow");
    EXPECT_EQ(edit({shifted(SDL_SCANCODE_RIGHT)}), with_box("box=0.1820,0.4000,1.0000"));
    // Forty steps are more than either limit needs, so both runs end at the limit itself. The
    // smaller run uses held keys to show that repeats count here, unlike a held Tab.
    std::vector<step> bigger(40, key(SDL_SCANCODE_EQUALS)), smaller(40, held(SDL_SCANCODE_MINUS));
    EXPECT_EQ(edit(bigger), with_box("box=0.1800,0.4000,2.5000"));
    EXPECT_EQ(edit(smaller), with_box("box=0.1800,0.4000,0.3000")) << "repeats step too";
    EXPECT_EQ(edit({key(SDL_SCANCODE_LEFT), key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_R)}), default_layout);
    // No temporary file may stay beside the layout after a save.
    EXPECT_FALSE(std::filesystem::exists(layout_file().string() + ".tmp"));

    // Tab walks box, snap, marquee, text and back to box; a held Tab stays.
    script({key(SDL_SCANCODE_TAB), key(SDL_SCANCODE_TAB), key(SDL_SCANCODE_TAB), held(SDL_SCANCODE_TAB),
            key(SDL_SCANCODE_TAB), key(SDL_SCANCODE_RETURN), key(SDL_SCANCODE_ESCAPE)});
    menu->request_layout_editor();
    cover_flow(3, 0);
    std::vector<std::string> areas;
    // Several frames can show the same area, so neighbours with an equal name count once. The name
    // is the part of the hint before the three spaces: "Box art   x 0.180" gives "Box art".
    for (const auto& r : records)
        if (r.screen == "layout_editor" && (areas.empty() || areas.back() != r.hint.substr(0, r.hint.find("   "))))
            areas.push_back(r.hint.substr(0, r.hint.find("   ")));
    EXPECT_EQ(areas, (std::vector<std::string>{"Box art", "Screenshot", "Marquee", "Text", "Box art"}));
}

TEST_F(Browser, LayoutEditorDragsTheAreaUnderThePointerAndSizesByWheel)
{
    const solid_art box(300, 400, 200, 20, 20);
    // The view refers to the pixels that box holds, so box has to live until the browser returns.
    const art_view view = box.view();
    // One tile of 0.75: 248 x 331 centred in its cell, its centre at (640, 288).
    script({key(SDL_SCANCODE_F2), click(640, 288), moved(640, 360), released(), moved(100, 100), wheel(2),
            key(SDL_SCANCODE_F2), key(SDL_SCANCODE_ESCAPE)});
    EXPECT_EQ(cover_flow(1, 0, false, false, &view), browse_cancelled);
    // The box ends where the pointer was on release: 640 / 1280 = 0.5 and 360 / 720 = 0.5. The
    // later move to (100, 100) has no button down and changes nothing, while the two wheel notches
    // still size the chosen box, 0.05 each, from 1.0 to 1.1.
    EXPECT_EQ(read_file(layout_file()), with_box("box=0.5000,0.5000,1.1000"));
    EXPECT_EQ(records.back().screen, "browse_coverflow");
}

TEST_F(Browser, LayoutIsReadOncePerWindow)
{
    // An output stream does not create folders, so this one must exist before the file is written.
    std::filesystem::create_directories(layout_file().parent_path());
    // Two rules in one file: of two box lines the last one wins, and a text line with two numbers
    // instead of three is ignored, leaving the default for that area.
    std::ofstream(layout_file()) << "version=2\nbox=0.3,0.6,2\nbox=0.25,0.5,1.5\ntext=0.1,0.2\n";
    script({key(SDL_SCANCODE_ESCAPE)});
    cover_flow(2, 0);
    std::filesystem::remove(layout_file());
    // Opened again with the file gone, the editor still holds what was read.
    script({key(SDL_SCANCODE_F2), key(SDL_SCANCODE_RETURN), key(SDL_SCANCODE_ESCAPE)});
    EXPECT_EQ(cover_flow(2, 0), browse_cancelled);
    // The file was removed before this visit, so these numbers can only have come from the layout
    // kept since the first one.
    EXPECT_EQ(read_file(layout_file()), with_box("box=0.2500,0.5000,1.5000"));
}

TEST_F(Browser, RequestedEditorIsActiveFromTheFirstFrameAndEscapeSavesIt)
{
    menu->request_layout_editor();
    // The first Escape closes the editor and the second one leaves the browser.
    script({key(SDL_SCANCODE_ESCAPE), key(SDL_SCANCODE_ESCAPE)});
    EXPECT_EQ(cover_flow(3, 1), browse_cancelled);
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records.front().screen, "layout_editor");
    EXPECT_EQ(records.back().screen, "browse_coverflow");
    // The layout is written even though nothing was changed, so the file holds the defaults.
    EXPECT_EQ(read_file(layout_file()), default_layout);
    // The request is used up.
    script({key(SDL_SCANCODE_ESCAPE)});
    cover_flow(3, 1);
    EXPECT_EQ(records.front().screen, "browse_coverflow");
}

// Two saves into a folder that cannot be made: the browser goes on, one line says the layout is kept, the screen
// says so too (a cabinet has no console), and it lands once the folder can be made.
TEST_F(Browser, UnwritableConfigurationFolderLeavesTheBrowserGoingAndSaysSoOnce)
{
    // A plain file with the folder's name stops the folder from being made whoever runs the test;
    // taking away permissions would not stop root.
    std::ofstream(config / "VELK") << "a file";
    menu->request_layout_editor();
    // Right moves the box to 0.19, Return leaves the editor, which brings up the message, and the
    // next Return closes it. The last two keys are for the cover flow: Right selects game 1 and
    // Return picks it, which shows that the browser still works.
    script({key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RETURN), key(SDL_SCANCODE_RETURN), key(SDL_SCANCODE_RIGHT),
            key(SDL_SCANCODE_RETURN)});
    // Stderr is compared in full, so any other line printed while the browser is open fails the
    // test.
    testing::internal::CaptureStderr();
    const std::int32_t picked = cover_flow(3, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cover flow layout kept but not saved yet: it will be saved to " +
                                                          layout_file().string() + " once its folder can be written\n");
    EXPECT_EQ(picked, 1);
    const auto kept = std::find_if(records.begin(), records.end(),
                                   [](const launcher_screen_record& r) { return r.screen == "show_message"; });
    ASSERT_NE(kept, records.end());
    EXPECT_EQ(kept->title, "Layout kept - saving later");
    EXPECT_EQ(kept->prompt, "The cover flow layout cannot be written just now (a file stands where its folder should "
                            "be). VELK keeps it and every change after it, uses it and saves it to:\n\n" +
                                layout_file().string() + "\n\nonce its folder can be written.");
    EXPECT_EQ(std::count_if(records.begin(), records.end(),
                            [](const launcher_screen_record& r) { return r.screen == "show_message"; }),
              1) << "the second change is kept without a word";
    EXPECT_EQ(read_file(config / "VELK"), "a file");
    // The obstacle has to go before the wait below: finishing the background saves can write the
    // kept layout only once the folder can be made.
    std::filesystem::remove(config / "VELK");
    platform::finish_background_saves();
    EXPECT_EQ(read_file(layout_file()), with_box("box=0.1900,0.4000,1.0000"));
}

// A cabinet owner's editor visits on a folder that stays unwritable: one left without a change says nothing, a
// change is told once (and why), the next change not again.
TEST_F(Browser, AKeptLayoutIsToldOnceAndOnlyAfterAChange)
{
    std::ofstream(config / "VELK") << "a file";
    // F2 opens and closes the editor. The first four presses are two visits without a change. The
    // third visit moves the box and brings the message, which Return closes; the fourth moves it
    // again and closes without one, so Escape goes to the browser.
    script({key(SDL_SCANCODE_F2), key(SDL_SCANCODE_F2), key(SDL_SCANCODE_F2), key(SDL_SCANCODE_F2),
            key(SDL_SCANCODE_F2), key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_F2), key(SDL_SCANCODE_RETURN),
            key(SDL_SCANCODE_F2), key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_F2), key(SDL_SCANCODE_ESCAPE)});
    int shots = 0;
    std::string last;
    // Takes a picture of a message when it first appears, not on each redraw. Any other screen in
    // between clears the remembered text, and at most four pictures are written.
    on_frame = [&](const launcher_screen_record& r) {
        if (r.screen == "show_message" && r.prompt != last && shots < 4) shoot_launcher_frame("layout-kept-" + std::to_string(++shots));
        last = r.screen == "show_message" ? r.prompt : std::string();
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(cover_flow(3, 0), browse_cancelled);
    // The captured text is dropped here, as the wording on stderr has its own test above; ending
    // the capture restores the stream.
    testing::internal::GetCapturedStderr();
    // The observer refers to this test's local variables, so it is taken off before anything else
    // can draw.
    on_frame = {};
    std::vector<std::string> told;
    // A message drawn on several frames in a row counts once.
    for (const launcher_screen_record& r : records)
        if (r.screen == "show_message" && (told.empty() || told.back() != r.prompt)) told.push_back(r.prompt);
    ASSERT_EQ(told.size(), 1u) << testing::PrintToString(told);
    EXPECT_NE(told[0].find("(a file stands where its folder should be)"), std::string::npos) << told[0];
    std::filesystem::remove(config / "VELK");
    platform::finish_background_saves();
    // Two visits moved the box by 0.01 each, from 0.18 to 0.20, and the late save carries both.
    EXPECT_EQ(read_file(layout_file()), with_box("box=0.2000,0.4000,1.0000"));  // both changes
}

// Each case ends the browser with its last step and checks two answers: the returned value, either
// a game's index or one of the browse codes, and the selection the menu still remembers
// afterwards.
TEST_F(Browser, CoverFlowInputsAnswerWithTheirCodes)
{
    // The selection is listed apart from the answer because a code such as browse_cancelled does
    // not say which game was selected when the browser closed.
    struct flow_case {
        const char* name;
        int n, initial;
        bool paging, board_info;
        std::vector<step> steps;
        std::int32_t expected;
        std::int32_t selection;
    };
    // Input that is meant to be ignored is followed by one that ends the browser, so a key wrongly
    // taken shows up as a different answer. With paging off, Down moves by a grid row of seven,
    // from game 0 to game 7 of 9, instead of asking for the next page.
    const flow_case cases[] = {
        {"down with paging", 3, 0, true, false, {key(SDL_SCANCODE_DOWN)}, browse_next_page, 0},
        {"up with paging", 3, 0, true, false, {key(SDL_SCANCODE_UP)}, browse_previous_page, 0},
        {"page up", 3, 0, true, false, {key(SDL_SCANCODE_PAGEUP)}, browse_previous_page, 0},
        {"left shoulder", 3, 0, true, false, {pad_button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER)}, browse_previous_page, 0},
        {"page down", 3, 0, true, false, {key(SDL_SCANCODE_PAGEDOWN)}, browse_next_page, 0},
        {"page keys without paging", 3, 0, false, false,
         {key(SDL_SCANCODE_PAGEDOWN), pad_button(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER), key(SDL_SCANCODE_ESCAPE)},
         browse_cancelled, 0},
        {"right on the last wraps", 3, 2, false, false, {key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_ESCAPE)},
         browse_cancelled, 0},
        {"left on the first wraps", 3, 0, false, false, {key(SDL_SCANCODE_LEFT), key(SDL_SCANCODE_RETURN)}, 2, 2},
        {"one game stays", 1, 0, false, false,
         {key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_LEFT), key(SDL_SCANCODE_RETURN)}, 0, 0},
        {"held right does not move", 3, 0, false, false, {held(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RETURN)}, 0, 0},
        {"tab", 3, 0, false, false, {key(SDL_SCANCODE_TAB)}, browse_next_view, 0},
        {"y", 3, 0, false, false, {pad_button(SDL_GAMEPAD_BUTTON_NORTH)}, browse_next_view, 0},
        {"i with board information", 3, 0, false, true, {key(SDL_SCANCODE_I)}, browse_board_info, 0},
        {"x with board information", 3, 0, false, true, {pad_button(SDL_GAMEPAD_BUTTON_WEST)}, browse_board_info, 0},
        {"i and x without", 3, 0, false, false,
         {key(SDL_SCANCODE_I), pad_button(SDL_GAMEPAD_BUTTON_WEST), pad_button(SDL_GAMEPAD_BUTTON_EAST)},
         browse_cancelled, 0},
        {"down without paging moves by the grid's columns", 9, 0, false, false,
         {key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_RETURN)}, 7, 7},
        {"quit", 3, 1, false, false, {quit()}, browse_cancelled, 1},
    };
    for (const auto& c : cases) {
        // The script has to be in place before the browser opens, since the call does not return
        // until some input ends it.
        script(c.steps);
        EXPECT_EQ(cover_flow(c.n, c.initial, c.paging, c.board_info), c.expected) << c.name;
        EXPECT_EQ(menu->coverflow_selection(), c.selection) << c.name;
    }
}

// An empty view stays on the screen as a page that says so, until the player changes the view or leaves.
TEST_F(Browser, EmptyViewIsAPageThatTakesTheViewAndBackKeys)
{
    const std::string header = "No games match this view. TAB changes the view.";
    struct empty_case {
        const char* name;
        bool cover_flow, paging;
        std::vector<step> steps;
        std::int32_t expected;
    };
    // Return and Right stand before the ending key in some cases: on an empty page neither may
    // pick or move anything, or the answer would differ.
    const empty_case cases[] = {
        {"tab in the carousel style", true, false, {key(SDL_SCANCODE_RETURN), key(SDL_SCANCODE_TAB)}, browse_next_view},
        {"y on the grid", false, false, {key(SDL_SCANCODE_RIGHT), pad_button(SDL_GAMEPAD_BUTTON_NORTH)},
         browse_next_view},
        {"escape", false, false, {key(SDL_SCANCODE_RETURN), key(SDL_SCANCODE_ESCAPE)}, browse_cancelled},
        {"next group", true, true, {key(SDL_SCANCODE_PAGEDOWN)}, browse_next_page},
        {"quit", true, false, {quit()}, browse_cancelled},
    };
    for (const auto& c : cases) {
        script(c.steps);
        // The initial selection of 3 lies past the end of the empty list, so the page has to cope
        // without using it as an index.
        EXPECT_EQ(menu->browse_coverflow("Library", header, {}, "Back to Platforms", 3, {}, {}, {}, c.paging, nullptr,
                                         false, false, c.cover_flow, {}, nullptr),
                  c.expected)
            << c.name;
        ASSERT_FALSE(records.empty()) << c.name << ": the page was shown";
        EXPECT_EQ(records.back().title, "Library") << c.name;
        EXPECT_EQ(records.back().prompt, header) << c.name;
        EXPECT_TRUE(records.back().rows.empty()) << c.name;
        // With nothing to start, the hint must not offer Play.
        EXPECT_EQ(records.back().hint.find("Play"), std::string::npos) << c.name << ": " << records.back().hint;
    }
    // Multi-pick has nothing to pick from and returns at once.
    script({});
    EXPECT_TRUE(menu->choose_several("Wall", "", {}, "Back", 2, {}).empty());
    EXPECT_TRUE(records.empty());
}

// Runs in forked children because the environment, stdout and stderr belong to the whole process;
// each run starts with a launcher of its own and its output is collected separately.
TEST(BrowserTrace, TraceLinesOnlyWithTheSwitchSet)
{
    const auto run = [](bool traced) {
        return run_forked([traced] {
            setenv("VELK_MENU_WINDOWED", "1", 1);
            // The child inherits this process's environment, so the quiet run has to clear the
            // switch and not merely leave it alone.
            if (traced) setenv("VELK_TRACE_CF", "", 1);
            else unsetenv("VELK_TRACE_CF");
            launcher_menu menu;
            // Hides the first window so that the run does not cover the desktop.
            SDL_HideWindow(SDL_GetWindows(nullptr)[0]);
            const std::vector<std::string> items{"Ridge Racer", "Tekken", "Soul Edge"};
            const auto art = [](std::int32_t) { return coverflow_art{}; };
            // One browser call per key: the event waits in the queue before the call, and with
            // paging on each of these four keys ends the browser at once.
            for (SDL_Keycode k : {SDLK_DOWN, SDLK_UP, SDLK_PAGEUP, SDLK_PAGEDOWN}) {
                SDL_Event e{};
                e.type = SDL_EVENT_KEY_DOWN;
                e.key.key = k;
                e.key.down = true;
                SDL_PushEvent(&e);
                std::printf("%d\n", menu.browse_coverflow("Library", "", items, "Back", 0, {}, {}, {}, true, nullptr,
                                                          false, false, true, art, nullptr));
            }
        });
    };
    const forked_result traced = run(true);
    // "finished" means that the child exited by itself with status 0; its stderr is printed
    // otherwise.
    ASSERT_TRUE(traced.finished) << traced.err;
    // Down and Page Down give -5, the next page; Up and Page Up give -4, the previous one.
    EXPECT_EQ(traced.out, "-5\n-4\n-4\n-5\n");
    for (const char* line : {"[cf] category +1\n", "[cf] category -1\n", "[cf] page -1\n", "[cf] page +1\n",
                             "[cf] selection now 0 of 3 (Ridge Racer)\n"})
        EXPECT_NE(traced.err.find(line), std::string::npos) << line << traced.err;
    const forked_result quiet = run(false);
    ASSERT_TRUE(quiet.finished) << quiet.err;
    // Tracing may add lines to stderr but must not change any answer.
    EXPECT_EQ(quiet.out, traced.out);
    EXPECT_EQ(quiet.err.find("[cf]"), std::string::npos) << quiet.err;
}

TEST_F(Browser, CoverFlowShowsTitleFactsArtAndDots)
{
    // Title: a set name in brackets after two spaces is cut; anything else is shown whole.
    const std::vector<std::string> items{"Ridge Racer  [ridger]", "Ridge Racer [ridger]", "Ridge Racer  [ridger] x",
                                         "Tekken"};
    const solid_art red(300, 400, 220, 10, 10), green(300, 400, 10, 220, 10), backdrop(64, 64, 200, 100, 50);
    // Not const because it is exchanged for the green picture further down; the art callback
    // refers to it and hands out whatever it holds at that moment.
    art_view box3 = red.view();
    const auto art = [&](std::int32_t i) {
        coverflow_art a;
        // The empty second fact is left out of the line together with its separator, as the
        // expected prompt shows.
        a.facts = {"Namco", "", "1993", "System 22"};
        if (i == 3) a.box_art = box3;
        if (i == 2) a.backdrop = backdrop.view();
        return a;
    };
    std::vector<std::uint8_t> frame;
    // Each frame replaces the one before, so after a run this holds the last frame drawn.
    on_frame = [&](const launcher_screen_record&) { frame = read_launcher_frame(); };
    // Opens the flow on one game, closes it with Escape and returns the first record, which shows
    // the screen before any input.
    const auto shown = [&](int initial) {
        script({key(SDL_SCANCODE_ESCAPE)});
        menu->browse_coverflow("Library", "", items, "Back", initial, {}, {}, {}, false, nullptr, false, false, true,
                               art, nullptr);
        return records.front();
    };
    EXPECT_EQ(shown(0).title, "Ridge Racer");
    EXPECT_EQ(shown(1).title, "Ridge Racer [ridger]");
    EXPECT_EQ(shown(2).title, "Ridge Racer  [ridger] x");
    EXPECT_EQ(records.front().prompt, "Namco  \u00b7  1993  \u00b7  System 22");
    // The backdrop covers the screen at alpha 150 over (4, 8, 16), dimmed by black at 120.
    const std::array<int, 3> seen = pixel(frame, 5, 400), expected{63, 33, 19};
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(seen[c], expected[c], 3) << c;
    // Searches the whole frame, so these checks do not depend on where the box art is placed.
    const auto has_colour = [&](auto test) {
        for (std::size_t at = 0; at + 3 < frame.size(); at += 4)
            if (test(frame[at], frame[at + 1], frame[at + 2])) return true;
        return false;
    };
    const launcher_screen_record with_box = shown(3);
    EXPECT_EQ(with_box.title, "") << "box art hides the title";
    EXPECT_EQ(with_box.rows, std::vector<std::string>{"BOX"});
    // (4, 8, 16) times 135 / 255 gives (2, 4, 8) after rounding down.
    EXPECT_EQ(pixel(frame, 640, 700), (std::array<int, 3>{2, 4, 8})) << "no backdrop: the dimmed clear colour";
    EXPECT_TRUE(has_colour([](int r, int g, int b) { return r > 200 && g < 30 && b < 30; }));
    box3 = green.view(); // a new pointer is a new picture
    shown(3);
    EXPECT_TRUE(has_colour([](int r, int g, int b) { return g > 200 && r < 30 && b < 30; }));
    // Finding green is not enough: the red texture of the same game must be gone as well.
    EXPECT_FALSE(has_colour([](int r, int g, int b) { return r > 200 && g < 30 && b < 30; }));

    // 45 games: 20 dots centred from x 500, 14 apart; dot j lit on selection j * 45 / 20.
    const std::vector<std::string> many = games(45);
    const auto lit_dots = [&](int selection) {
        script({key(SDL_SCANCODE_ESCAPE)});
        menu->browse_coverflow("Library", "", many, "Back", selection, {}, {}, {}, false, nullptr, false, false, true,
                               {}, nullptr);
        std::vector<int> lit;
        for (int j = 0; j < 20; ++j)
            if (pixel(frame, 500 + 14 * j - 3, 678) == std::array<int, 3>{70, 208, 255}) lit.push_back(j);
        return lit;
    };
    // With whole-number division dot 1 stands for selection 45 / 20 = 2 and dot 2 for 90 / 20 = 4,
    // so selection 3 lights none. Dot 19 stands for 855 / 20 = 42, so the last game, 44, lights
    // none either.
    EXPECT_EQ(lit_dots(2), std::vector<int>{1});
    EXPECT_EQ(lit_dots(3), std::vector<int>{});
    EXPECT_EQ(lit_dots(42), std::vector<int>{19});
    EXPECT_EQ(lit_dots(44), std::vector<int>{});
}

TEST_F(Browser, DescriptionStandsStillWhenItFitsAndScrollsNinetyPixelsASecond)
{
    std::uint64_t now = 1000;
    set_launcher_clock([&] { return now; });
    // Time moves only when a frame is drawn: 500 ms at 90 pixels a second makes each frame 45
    // pixels further than the last, however fast the machine is.
    on_frame = [&](const launcher_screen_record&) { now += 500; };
    std::string long_text;
    // The doubled space and the tab are there to be folded: the shown line may hold no two spaces
    // in a row.
    for (int i = 0; i < 20; ++i) long_text += "A long  description\tthat does not fit. ";
    const std::vector<std::string> descriptions{"  Short   and\n centred  ", long_text, long_text};
    // F5 moves nothing here; it brings another turn of the loop and so another frame. Right
    // changes the selection between two of them.
    script({key(SDL_SCANCODE_F5), key(SDL_SCANCODE_F5), key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_F5),
            key(SDL_SCANCODE_ESCAPE)});
    cover_flow(3, 1, false, false, nullptr, &descriptions);
    // Window events of the new window also draw frames; every frame moves the clock by 500 ms.
    const auto change = std::find_if(records.begin(), records.end(), [](const auto& r) { return r.selected == 2; });
    ASSERT_NE(change, records.end());
    ASSERT_NE(change + 1, records.end());
    for (auto r = records.begin(); r != change; ++r) EXPECT_EQ(r->scroll, 45 * (r - records.begin()));
    EXPECT_EQ(change->scroll, 0) << "restarts when the selection changes";
    EXPECT_EQ((change + 1)->scroll, 45);
    EXPECT_EQ(records[0].hint.find("  "), std::string::npos);
    // The screen is 1280 wide with margins of 30, so the text area ends at 1250, where a scrolling
    // line starts.
    EXPECT_EQ(records[0].first_row, 1250 - 0) << "enters from the right edge";

    script({key(SDL_SCANCODE_F5), key(SDL_SCANCODE_ESCAPE)});
    cover_flow(3, 0, false, false, nullptr, &descriptions);
    EXPECT_EQ(records[0].hint, "Short and centred");
    EXPECT_EQ(records[0].scroll, 0);
    // For a description first_row holds the left edge of the text. A line that fits keeps the same
    // edge while time goes on, and being centred it starts to the right of the margin.
    EXPECT_EQ(records[1].first_row, records[0].first_row);
    EXPECT_GT(records[0].first_row, 30);
}

TEST_F(Browser, DescriptionLineIsRenderedOncePerSelection)
{
    std::uint64_t now = 1000;
    set_launcher_clock([&] { return now; });
    // The clock moves on every frame, so each drawing is at a new time; a line rendered again for
    // each step of an animation would push the counts up.
    on_frame = [&](const launcher_screen_record&) { now += 500; };
    const std::vector<std::string> descriptions{"The first game.", "The second game."};
    // The counts are compared as differences, so renderings made before this test do not matter.
    const std::uint64_t first_before = rendered_texts::times(descriptions[0]);
    const std::uint64_t second_before = rendered_texts::times(descriptions[1]);
    script({key(SDL_SCANCODE_F5), key(SDL_SCANCODE_F5), key(SDL_SCANCODE_F5), key(SDL_SCANCODE_RIGHT),
            key(SDL_SCANCODE_F5), key(SDL_SCANCODE_F5), key(SDL_SCANCODE_LEFT), key(SDL_SCANCODE_F5),
            key(SDL_SCANCODE_ESCAPE)});
    cover_flow(2, 0, false, false, nullptr, &descriptions);
    ASSERT_GE(records.size(), 9u);
    EXPECT_EQ(records.back().hint, "The first game.");
    // Selections 0, 1 and 0 again.
    EXPECT_EQ(rendered_texts::times(descriptions[0]) - first_before, 2u);
    // Coming back to game 0 renders its line a second time, while game 1 was visited once; the
    // frames in between add nothing.
    EXPECT_EQ(rendered_texts::times(descriptions[1]) - second_before, 1u);
}

TEST_F(Browser, LongDescriptionIsDrawnPastTheLargestTextureUnderOpenGL)
{
    // The window again, with the renderer that takes textures of at most 16384 pixels here.
    menu.reset();
    // The hint is read when a renderer is created, so it is set just around the making of the new
    // menu and then reset, leaving later tests with the usual choice. The old menu is destroyed
    // first.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    menu = std::make_unique<launcher_menu>();
    SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
    ASSERT_EQ(menu->renderer_name(), "opengl");
    // The fixture still refers to the window of the menu that was just destroyed, so it has to
    // take up the new one before any input is scripted.
    ASSERT_NO_FATAL_FAILURE(take_window());

    std::string line;
    while (line.size() < 3600) line += "Drive the red car through the night, past every rival. ";
    // Cut to exactly 3600 characters. The line must come out wider than the 18000 pixels scrolled
    // below, or nothing would be left in view.
    line.resize(3600);
    const std::vector<std::string> descriptions{line};
    // The first frame starts the scroll; every later one is 200 s on, 18000 pixels into the line.
    std::uint64_t now = 1000;
    set_launcher_clock([&] { return now; });
    std::vector<std::uint8_t> frame;
    // The first frame is drawn at 1000 and is not kept. The clock then jumps to 201000 and stays
    // there: 200 s at 90 pixels a second is 18000, already past the 16384 pixels one texture can
    // hold.
    on_frame = [&](const launcher_screen_record&) {
        if (now > 1000) frame = read_launcher_frame();
        now = 201000;
    };
    script({key(SDL_SCANCODE_F5), key(SDL_SCANCODE_ESCAPE)});
    cover_flow(1, 0, false, false, nullptr, &descriptions);
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records.back().scroll, 18000);
    // Stops here if no full frame was read, because the pixel lookups below do not check their
    // range.
    ASSERT_EQ(frame.size(), 1280u * 720 * 4);
    // Counts bright pixels in the description's band, apart for inside and outside the margins at
    // 30 and 1250. The first count shows that text is still drawn this far along, the second that
    // none spills over.
    int lit = 0, outside = 0;
    for (int y = 56; y < 90; ++y)
        for (int x = 0; x < 1280; ++x)
            if (pixel(frame, x, y)[0] > 100) ++(x >= 30 && x < 1250 ? lit : outside);
    EXPECT_GT(lit, 500) << "the line's text in view";
    EXPECT_EQ(outside, 0) << "clipped to the margins";
}

// Unlike the cover flow, the grid does not wrap: at either end it stays where it is, or asks for
// the neighbouring page when paging is on.
TEST_F(Browser, GridPageMovesStopsAtTheEndsOrTurnsThePage)
{
    struct grid_case {
        const char* name;
        int n, initial;
        bool paging;
        std::vector<step> steps;
        std::int32_t expected;
    };
    // Down from game 3 of 9 would reach 3 + 7 = 10, past the end, so it stays. For the stick,
    // 20000 makes one step, and 25000 is still the same push, so it adds none; the button then
    // picks game 1.
    const grid_case cases[] = {
        {"right on the last stays", 5, 4, false, {key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RETURN)}, 4},
        {"left on the first stays", 5, 0, false, {key(SDL_SCANCODE_LEFT), key(SDL_SCANCODE_RETURN)}, 0},
        {"right on the last with paging", 5, 4, true, {key(SDL_SCANCODE_RIGHT)}, browse_next_page},
        {"left on the first with paging", 5, 0, true, {key(SDL_SCANCODE_LEFT)}, browse_previous_page},
        {"down below the last row stays", 9, 3, false, {key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_RETURN)}, 3},
        {"stick steps once per push", 9, 0, false,
         {{step_kind::axis, SDL_GAMEPAD_AXIS_LEFTX, 0}, {step_kind::axis, SDL_GAMEPAD_AXIS_LEFTX, 20000},
          {step_kind::axis, SDL_GAMEPAD_AXIS_LEFTX, 25000}, pad_button(SDL_GAMEPAD_BUTTON_SOUTH)},
         1},
        {"page down on the grid", 5, 0, true, {pad_button(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER)}, browse_next_page},
    };
    for (const auto& c : cases) {
        script(c.steps);
        EXPECT_EQ(grid(c.n, c.initial, c.paging), c.expected) << c.name;
    }
    // 7 columns and 2 rows at W 1280: the first row follows the selection.
    script({key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_UP),
            key(SDL_SCANCODE_ESCAPE)});
    // The selection runs 0, 7, 14, 21 and back to 14, which is rows 0, 1, 2, 3 and 2. Two rows
    // fit, so the page scrolls by as little as needed: the first row goes 0, 0, 1, 2 and stays at
    // 2 on the way up, because row 2 is still in view. Its first game is 2 * 7 = 14.
    EXPECT_EQ(grid(30, 0, false), browse_cancelled);
    std::vector<int> first_rows;
    for (const auto& r : records) first_rows.push_back(r.first_row);
    EXPECT_EQ(first_rows, (std::vector<int>{0, 0, 1, 2, 2}));
    EXPECT_EQ(records.back().rows.front(), "Game 14");
    EXPECT_EQ(records.back().hint, "+ Move    A Play    Y View    B Back");
}

// A pick is a toggle, and the answer lists the picks in the order they were made, not by index.
// The choice ends by itself once the wanted number is reached.
TEST_F(Browser, ChooseSeveralKeepsPicksInOrder)
{
    const std::vector<std::string> items = games(8);
    const step right = key(SDL_SCANCODE_RIGHT), left = key(SDL_SCANCODE_LEFT), pick = key(SDL_SCANCODE_RETURN);
    // Game 3 is picked and dropped again, then game 5 and, four steps back, game 1, which makes
    // two and ends the choice.
    script({right, right, right, pick, pick, right, right, pick, left, left, left, left, pick});
    EXPECT_EQ(menu->choose_several("Wall", "", items, "Back", 2, {}), (std::vector<std::int32_t>{5, 1}));
    // Picked but not selected: the pick number shows, and moves down when an earlier pick goes.
    bool seen = false;
    // Looks for a frame where game 5 is the first pick while the selection is elsewhere; the rows
    // carry the number and the hint the count.
    for (const auto& r : records) seen = seen || (r.rows.at(5) == "Game 5 #1" && r.hint.find("Hold (1 of 2)") != std::string::npos);
    EXPECT_TRUE(seen);

    // Games 1 and 2 are picked, then game 1 is dropped, so game 2 moves from second to first. The
    // Y button does not end the choice, and Escape gives up the pick that is left.
    script({right, pick, right, pick, left, pick, pad_button(SDL_GAMEPAD_BUTTON_NORTH), key(SDL_SCANCODE_ESCAPE)});
    EXPECT_EQ(menu->choose_several("Wall", "", items, "Back", 3, {}), std::vector<std::int32_t>{});
    EXPECT_EQ(records.back().rows.at(2), "Game 2 #1") << "after the first pick was removed";
    script({pick, pad_button(SDL_GAMEPAD_BUTTON_EAST)});
    EXPECT_EQ(menu->choose_several("Wall", "", items, "Back", 2, {}), std::vector<std::int32_t>{});
    // Closing the launcher differs from Escape and the B button, which return an empty list.
    script({pick, quit()});
    EXPECT_EQ(menu->choose_several("Wall", "", items, "Back", 2, {}), std::vector<std::int32_t>{0})
        << "a quit keeps the picks so far";
    script({});
    // Wanting none returns at once without a screen.
    EXPECT_EQ(menu->choose_several("Wall", "", items, "Back", 0, {}), std::vector<std::int32_t>{});
    EXPECT_TRUE(records.empty());
}

TEST_F(Browser, GridPageDrawsArtTagsBannerAndListThumbnails)
{
    // Three shapes for the thumbnails: a square, one three times as wide as high and one twice as
    // high as wide. The banner is five times as wide as high.
    const solid_art cover(100, 100, 30, 200, 40), wide(300, 100, 200, 40, 200), narrow(30, 60, 200, 200, 40),
        banner(1000, 200, 240, 120, 10);
    const auto tiles = [&](std::int32_t i) {
        tile_art t;
        t.art = i == 0 ? cover.view() : i == 1 ? wide.view() : narrow.view();
        // A null tag leaves the tile without a pill, so just the first tile has one.
        t.tag = i == 0 ? "NEW" : nullptr;
        t.tag_kind = 1;
        return t;
    };
    std::vector<std::uint8_t> frame;
    on_frame = [&](const launcher_screen_record&) { frame = read_launcher_frame(); };
    const art_view banner_view = banner.view();
    script({key(SDL_SCANCODE_ESCAPE)});
    menu->browse_coverflow("Library", "Pick one", games(3), "Back", 0, tiles, {}, {}, true, &banner_view, true,
                           false, false, {}, nullptr);
    // The header with a banner is taller; tiles of 158 x 210 start at 178.
    EXPECT_EQ(pixel(frame, 100, 250), (std::array<int, 3>{30, 200, 40}));
    EXPECT_EQ(pixel(frame, 180, 380), (std::array<int, 3>{86, 206, 255})) << "the tag pill of kind 1";
    EXPECT_EQ(pixel(frame, 27, 250), (std::array<int, 3>{70, 208, 255})) << "the selection's outline";
    // The banner ends at the right margin, 1250, so at 435 wide it starts at 1250 - 435 = 815: x
    // 816 is inside and x 813 outside.
    EXPECT_EQ(pixel(frame, 816, 60), (std::array<int, 3>{240, 120, 10})) << "banner 435 wide";
    EXPECT_NE(pixel(frame, 813, 60), (std::array<int, 3>{240, 120, 10}));
    // Paging adds the page-turn hint and board information adds its own; the plain grid above
    // shows neither.
    EXPECT_EQ(records.back().hint, "+ Move    A Play    Y View    X Board Info    LB RB Turn Page    B Back");

    // The same games as a list: the flag before the cover flow one chooses the rows with
    // thumbnails.
    script({key(SDL_SCANCODE_ESCAPE)});
    menu->browse_coverflow("Library", "", games(3), "Back", 0, tiles, {}, {}, false, nullptr, false, true, false, {},
                           nullptr);
    // List rows of 48 from y 116: a 300 x 100 thumbnail is 64 wide, a 30 x 60 one 24 wide and centred.
    const int row1 = 116 + 56 + 20, row2 = 116 + 112 + 20;
    EXPECT_EQ(pixel(frame, 31, row1), (std::array<int, 3>{200, 40, 200}));
    EXPECT_EQ(pixel(frame, 93, row1), (std::array<int, 3>{200, 40, 200}));
    EXPECT_NE(pixel(frame, 49, row2), (std::array<int, 3>{200, 200, 40}));
    EXPECT_EQ(pixel(frame, 51, row2), (std::array<int, 3>{200, 200, 40}));
    EXPECT_EQ(pixel(frame, 73, row2), (std::array<int, 3>{200, 200, 40}));
    EXPECT_NE(pixel(frame, 75, row2), (std::array<int, 3>{200, 200, 40}));
}

// One pass over as many games as the library fixture holds, each with its own box art and backdrop
// (about 4 MB of textures a game at 1280 x 720): what the browser holds stays within its bound.
TEST_F(Browser, CoverFlowPassHoldsArtTexturesWithinTheBound)
{
    // At about 4 MB a game, holding all 45 would take some 180 MB, so the pass cannot stay within
    // the bound unless textures are let go on the way.
    constexpr int n = 45;
    std::vector<solid_art> boxes, backdrops;
    for (int i = 0; i < n; ++i) {
        // The sources are tiny, since the cost measured here is that of the textures made for the
        // screen. Each picture has its own shade and its own pixels, so none can stand in for
        // another.
        boxes.emplace_back(8, 8, static_cast<std::uint8_t>(100 + i), 20, 20);
        backdrops.emplace_back(16, 9, 20, static_cast<std::uint8_t>(100 + i), 20);
    }
    const auto art = [&](std::int32_t i) {
        coverflow_art a;
        a.box_art = boxes[static_cast<std::size_t>(i)].view();
        a.backdrop = backdrops[static_cast<std::size_t>(i)].view();
        return a;
    };
    // Reset just before the pass, so that textures made earlier do not count towards the peak.
    texture_census::reset();
    std::size_t peak = 0;
    std::int32_t wanted = 0;
    on_frame = [&](const launcher_screen_record& r) {
        peak = std::max(peak, texture_census::live_bytes());
        // Moves on only after a frame has shown the wanted game, and pushes a single key for it;
        // redraws in between push nothing. Once Escape is pushed wanted equals n, and any further
        // frame is ignored.
        if (r.selected != wanted || wanted == n) return;
        // Each game is drawn once before the next step.
        ++wanted;
        push_key(wanted == n ? SDLK_ESCAPE : SDLK_RIGHT);
    };
    script({});
    EXPECT_EQ(menu->browse_coverflow("Library", "", games(n), "Back", 0, {}, {}, {}, false, nullptr, false, false,
                                     true, art, nullptr),
              browse_cancelled);
    EXPECT_EQ(wanted, n);
    // A lower limit too: without it the test would pass even if no art had been turned into
    // textures.
    EXPECT_GT(peak, std::size_t{16} << 20) << "the pass made the games' textures";
    // The frame's texts come on top of the art.
    EXPECT_LE(peak, art_texture_byte_bound + (std::size_t{4} << 20));
    EXPECT_LE(texture_census::live_bytes(), std::size_t{1} << 20) << "all of them go when the browser returns";
}

// A pass over more pictures than the bound holds, on each screen that draws them as they are: what
// the screen holds stays within the bound, and all of it goes when the screen returns.
TEST_F(Browser, TilePassesHoldArtTexturesWithinTheBound)
{
    constexpr int n = 40;
    std::vector<solid_art> pictures; // 2.25 MB each: 90 MB in all
    for (int i = 0; i < n; ++i) pictures.emplace_back(768, 768, static_cast<std::uint8_t>(100 + i), 20, 20);
    std::vector<launcher_menu_item> items;
    for (int i = 0; i < n; ++i) {
        items.emplace_back("Game " + std::to_string(i), "", 0, i, false, "");
        // The tile menu takes its picture from the item itself, while the grid asks a callback;
        // both use the same forty pictures.
        items.back().art = pictures[static_cast<std::size_t>(i)].view();
    }
    const std::function<tile_art(std::int32_t)> tiles = [&](std::int32_t i) {
        tile_art t;
        t.art = pictures[static_cast<std::size_t>(i)].view();
        return t;
    };
    // The same pass on both screens; the peak and the step counter start again for each.
    for (const bool tile_menu : {false, true}) {
        SCOPED_TRACE(tile_menu ? "tile menu" : "grid");
        texture_census::reset();
        std::size_t peak = 0;
        std::int32_t wanted = 0;
        on_frame = [&](const launcher_screen_record& r) {
            peak = std::max(peak, texture_census::live_bytes());
            if (r.selected != wanted || wanted == n) return;
            ++wanted;
            // The two screens read different codes from a key event, so the press has to carry
            // both.
            push_either_key(wanted == n ? SDLK_ESCAPE : SDLK_RIGHT);
        };
        script({});
        if (tile_menu)
            EXPECT_EQ(menu->choose("Games", "", items, "Back", 0), -1);
        else
            EXPECT_EQ(grid_with(n, tiles), browse_cancelled);
        EXPECT_EQ(wanted, n);
        EXPECT_GT(peak, std::size_t{16} << 20) << "the pass made the pictures' textures";
        EXPECT_LE(peak, art_texture_byte_bound + (std::size_t{4} << 20));
        EXPECT_LE(texture_census::live_bytes(), std::size_t{1} << 20) << "all of them go when the screen returns";
    }
}

// Past its bound the art cache lets the least recently drawn texture go: one found again for a drawing counts as
// drawn then, however long ago it was made.
TEST(ArtTextureCache, TheLeastRecentlyDrawnGoFirst)
{
    // A software renderer draws into a plain surface, so the cache can be tested without a window.
    SDL_Surface* surface = SDL_CreateSurface(16, 16, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(surface, nullptr) << SDL_GetError();
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    {
        // The inner block ends the cache's life before the renderer is destroyed: SDL destroys a
        // renderer's remaining textures with it, so the cache must not still be holding them then.
        const std::vector<std::uint8_t> pixels(16 * 16 * 4, 200);
        const auto view = [&](std::uint64_t generation) { return art_view{pixels.data(), 16, 16, generation}; };
        const auto made = [&] {
            return SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, 16, 16);
        };
        // A 16 x 16 texture of four bytes a pixel takes 1024 bytes, so the bound is 2048 and a
        // third texture has to push one out.
        art_texture_cache cache(2 * 16 * 16 * 4);  // room for two
        cache.next_frame();
        ASSERT_NE(cache.keep(1, view(1), made()), nullptr);
        cache.next_frame();
        ASSERT_NE(cache.keep(2, view(2), made()), nullptr);
        cache.next_frame();
        // Finding texture 1 in the third frame makes it more recent than texture 2, last used in
        // the second. When texture 3 arrives in the fourth, 2 goes, although 1 was made earlier.
        ASSERT_NE(cache.find(1, view(1), 16, 16), nullptr) << "the first, drawn again";
        cache.next_frame();
        ASSERT_NE(cache.keep(3, view(3), made()), nullptr);
        EXPECT_EQ(cache.bytes(), std::size_t{2 * 16 * 16 * 4});
        EXPECT_EQ(cache.find(2, view(2), 16, 16), nullptr) << "the least recently drawn went";
        EXPECT_NE(cache.find(1, view(1), 16, 16), nullptr) << "the one drawn last frame stays";
        EXPECT_NE(cache.find(3, view(3), 16, 16), nullptr);
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroySurface(surface);
}

// The header's banner is made into a texture once for its picture, however often the page is drawn.
TEST_F(Browser, HeaderBannerIsUploadedOncePerPicture)
{
    const solid_art banner(1000, 200, 240, 120, 10);
    const art_view banner_view = banner.view();
    texture_census::reset();
    int frames = 0;
    on_frame = [&](const launcher_screen_record&) {
        // Leaves after five frames, enough to show a second upload if each drawing made one.
        if (++frames == 5) push_key(SDLK_ESCAPE);
    };
    // Saying yes each time makes the page draw again without any input.
    const std::function<bool()> redraw = [] { return true; };
    script({});
    menu->browse_coverflow("Library", "Pick one", games(3), "Back", 0, {}, redraw, {}, true, &banner_view, true, false,
                           false, {}, nullptr);
    EXPECT_GE(frames, 5);
    // The census is asked by size, and no other picture in this test is 1000 x 200, so the count
    // is the banner's alone.
    EXPECT_EQ(texture_census::made_count(1000, 200), 1u);
}

// A tile's name is laid out with the font once: the drawings after the first measure no text again.
TEST_F(Browser, GridTileNamesAreMeasuredOnce)
{
    int frames = 0;
    std::uint64_t after_first = 0;
    on_frame = [&](const launcher_screen_record&) {
        // Noted after the first drawing is complete, when the names have been laid out; each later
        // frame must leave the count where it is.
        if (++frames == 1) after_first = rendered_texts::measured();
        if (frames == 4) push_key(SDLK_ESCAPE);
    };
    const std::function<bool()> redraw = [] { return true; };
    script({});
    menu->browse_coverflow("Library", "", games(12), "Back", 0, {}, redraw, {}, false, nullptr, false, false, false, {},
                           nullptr);
    EXPECT_GE(frames, 4);
    // Shows that the counter really sees the launcher's measuring; otherwise two equal zeros would
    // pass below.
    EXPECT_GT(after_first, 0u) << "the first drawing laid the names out";
    EXPECT_EQ(rendered_texts::measured(), after_first);
}

// A picture freed and another made at the same address, for the same game and place, has a new
// generation: the frame after shows the new one, never the texture of the old.
TEST_F(Browser, PictureRemadeAtTheSameAddressIsShownAnew)
{
    // One screen that draws a picture, with a point that lies inside that picture on it.
    struct place {
        const char* name;
        bool cover_flow, backdrop, tile_menu;
        int x, y;
    };
    // The backdrop is sampled near the right edge, away from the covers; the other points lie on
    // the tile or box itself.
    for (const place& p : {place{"cover flow box art", true, false, false, 640, 288},
                           place{"cover flow backdrop", true, true, false, 1275, 400},
                           place{"grid tile", false, false, false, 100, 200},
                           place{"tile menu", false, false, true, 640, 261}}) {
        SCOPED_TRACE(p.name);
        solid_art picture(64, 64, 220, 10, 10);
        std::uint64_t generation = 1;
        const auto view = [&] {
            art_view v = picture.view();
            // The test sets the generation itself, because the address and the size stay the same
            // and nothing else tells the two pictures apart.
            v.generation = generation;
            return v;
        };
        const auto art = [&](std::int32_t) {
            coverflow_art a;
            (p.backdrop ? a.backdrop : a.box_art) = view();
            return a;
        };
        const std::function<tile_art(std::int32_t)> tile = [&](std::int32_t) {
            tile_art t;
            t.art = view();
            return t;
        };
        bool remade = false, told = false;
        std::vector<std::array<int, 3>> seen;
        on_frame = [&](const launcher_screen_record&) {
            // After two samples no further frame is read and no second Escape is pushed, however
            // many frames still follow.
            if (seen.size() == 2) return;
            seen.push_back(pixel(read_launcher_frame(), p.x, p.y));
            if (seen.size() == 1) {
                // The same pixels' address, now another picture's.
                for (std::size_t at = 0; at < picture.pixels.size(); at += 4) {
                    // Turns (220, 10, 10) into (10, 220, 10) in place, so the data keeps its
                    // address. The new generation below is the only sign that the picture changed.
                    picture.pixels[at] = 10;
                    picture.pixels[at + 1] = 220;
                }
                ++generation;
                remade = true;
            } else {
                push_either_key(SDLK_ESCAPE);
            }
        };
        // The grid draws again when the poll says a picture came in.
        const std::function<bool()> poll = [&] { return remade && !std::exchange(told, true); };
        script({});
        // Named empty functions, because both sides of the conditional expressions below need the
        // same type and bare braces cannot stand there. The cover flow gets no poll since it draws
        // every turn anyway.
        const std::function<tile_art(std::int32_t)> no_tile;
        const std::function<bool()> no_poll;
        const std::function<coverflow_art(std::int32_t)> cover_art = art, no_art;
        std::vector<launcher_menu_item> items{launcher_menu_item("Game 0", "", 0, 0, false, "")};
        if (p.tile_menu) {
            // The item's picture is read again at each drawing, as the browser's callbacks are.
            const auto refresh = [&] {
                // The view must be renewed here: the item holds a copy, which would otherwise keep
                // the old generation.
                items[0].art = view();
                return poll();
            };
            items[0].art = view();
            menu->choose("Games", "", items, "Back", 0, {}, refresh);
        } else {
            menu->browse_coverflow("Library", "", games(1), "Back", 0, p.cover_flow ? no_tile : tile,
                                   p.cover_flow ? no_poll : poll, {}, false, nullptr, false, false, p.cover_flow,
                                   p.cover_flow ? cover_art : no_art, nullptr);
        }
        ASSERT_EQ(seen.size(), 2u);
        // Compares the channels with a margin of 40 instead of an exact colour, because a backdrop
        // is blended and dimmed before it reaches the frame.
        EXPECT_GT(seen[0][0], seen[0][1] + 40) << "the first picture, red";
        EXPECT_GT(seen[1][1], seen[1][0] + 40) << "the remade picture, green";
    }
}

TEST_F(Browser, ScrollingTextTurnsPagesAndCloses)
{
    std::vector<int> asked;
    // Keeps a list of the pages asked for, so the tests can tell a page turn from a key that did
    // nothing.
    const auto source = [&](std::int32_t i) {
        asked.push_back(i);
        return std::pair<std::string, std::string>{"Page " + std::to_string(i), "Body"};
    };
    script({});
    EXPECT_EQ(menu->show_scrolling_text("Back", "Notes", 0, source, 0), -1);
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(records.empty());

    script({key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_ESCAPE)});
    // The start page 7 is brought down to the last one, 2. Right has nowhere to go from there, so
    // the page is not asked for again, and Escape returns the page shown.
    EXPECT_EQ(menu->show_scrolling_text("Back", "Notes", 3, source, 7), 2);
    EXPECT_EQ(asked, std::vector<int>{2});
    EXPECT_EQ(records.front().title, "Page 2");
    EXPECT_EQ(records.front().prompt, "Notes");

    asked.clear();
    script({key(SDL_SCANCODE_LEFT), key(SDL_SCANCODE_LEFT), key(SDL_SCANCODE_LEFT), key(SDL_SCANCODE_RETURN)});
    EXPECT_EQ(menu->show_scrolling_text("Back", "Notes", 3, source, 2), 0);
    // Two steps left reach page 0; the third stays there and asks for nothing.
    EXPECT_EQ(asked, (std::vector<int>{2, 1, 0}));
    script({key(SDL_SCANCODE_RIGHT), quit()});
    // A quit gives -1 and not the page reached, unlike Escape and Return.
    EXPECT_EQ(menu->show_scrolling_text("Back", "Notes", 3, source, 0), -1);

    std::string tall;
    // Sixty lines do not fit on one page, which brings up the scroll hint and gives Down something
    // to move.
    for (int i = 0; i < 60; ++i) tall += "Line " + std::to_string(i) + "\n";
    script({key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_ESCAPE)});
    EXPECT_EQ(menu->show_scrolling_text("Back", "", 2, [&](std::int32_t i) {
        return std::pair<std::string, std::string>{"Tall", i == 0 ? tall : "Short"};
    }, 0), 1);
    EXPECT_EQ(records[0].hint, "SCROLL");
    EXPECT_EQ(records[1].scroll, 32);
    EXPECT_EQ(records[2].scroll, 0) << "a page turn scrolls back to the top";
    EXPECT_EQ(records[2].hint, "");

    script({});
    // Without a source there is nothing to show, so the viewer returns at once even though two
    // pages were announced.
    EXPECT_EQ(menu->show_scrolling_text("Back", "", 2, {}, 0), -1);
    EXPECT_TRUE(records.empty());
}

TEST_F(Browser, RankingPagesFlipOnceAndAnimateByTheClock)
{
    std::vector<int> asked;
    const auto source = [&](std::int32_t i) {
        asked.push_back(i);
        browse_page p{"Game " + std::to_string(i), "System 22", {}, {{"Played", "12"}, {"Best", "1:02"}}, "Note"};
        // Fourteen rows are more than the page shows, so the limit of ten can be seen in the
        // counts below.
        for (int r = 1; r <= 14; ++r) p.rows.push_back({r, "Player " + std::to_string(r), std::to_string(1000 - r)});
        return p;
    };
    script({});
    EXPECT_EQ(menu->browse_pages("Back", "Hall of Fame", 0, source, 0), -1);
    EXPECT_TRUE(asked.empty());

    // Left on the first page stays, Right turns to the second, and the held repeats are ignored. A
    // page is fetched once when it is turned to, hence just 0 and 1. The start of -3 is brought up
    // to 0.
    script({key(SDL_SCANCODE_LEFT), key(SDL_SCANCODE_RIGHT), held(SDL_SCANCODE_RIGHT), held(SDL_SCANCODE_RIGHT),
            key(SDL_SCANCODE_ESCAPE)});
    EXPECT_EQ(menu->browse_pages("Back", "Hall of Fame", 3, source, -3), -1);
    EXPECT_EQ(asked, (std::vector<int>{0, 1}));
    EXPECT_EQ(records.front().prompt, "Hall of Fame  \u00b7  1 / 3  \u00b7  \u2190 \u2192 next game");

    // Rows slide in from 140 ms, 90 apart; ten of the fourteen; details from 1160 ms.
    std::uint64_t now = 5000;
    set_launcher_clock([&] { return now; });
    std::vector<std::uint8_t> frame;
    std::vector<std::pair<int, std::size_t>> seen;
    // The times stand on either side of the two thresholds, 140 and 1160 ms, with one in the
    // middle of the rows' entrance.
    const std::uint64_t times[] = {0, 139, 140, 500, 1159, 1160};
    std::size_t k = 0;
    on_frame = [&](const launcher_screen_record& r) {
        // first_row counts the ranking rows that have started to appear; the record's rows hold
        // those and the details.
        seen.push_back({r.first_row, r.rows.size()});
        if (k == 0) frame = read_launcher_frame();
        // The clock goes to the next listed time after each frame, so every time is drawn once;
        // after the last one Return closes the viewer.
        if (++k < std::size(times)) {
            now = 5000 + times[k];
        } else {
            SDL_Event e{};
            e.type = SDL_EVENT_KEY_DOWN;
            e.key.key = SDLK_RETURN;
            e.key.down = true;
            SDL_PushEvent(&e);
        }
    };
    script({});
    asked.clear();
    EXPECT_EQ(menu->browse_pages("Back", "Hall of Fame", 1, source, 0), -1);
    ASSERT_GE(seen.size(), std::size(times));
    EXPECT_EQ(seen[0], (std::pair<int, std::size_t>{0, 0}));
    EXPECT_EQ(seen[1], (std::pair<int, std::size_t>{0, 0}));
    EXPECT_EQ(seen[2], (std::pair<int, std::size_t>{1, 1}));
    // At 500 ms (500 - 140) / 90 = 4 steps have passed since the first row, so five rows are in.
    // The tenth comes at 140 + 9 * 90 = 950 ms, and at 1160 ms the two details bring the total to
    // 12.
    EXPECT_EQ(seen[3], (std::pair<int, std::size_t>{5, 5}));
    EXPECT_EQ(seen[4], (std::pair<int, std::size_t>{10, 10}));
    EXPECT_EQ(seen[5], (std::pair<int, std::size_t>{10, 12}));
    EXPECT_EQ(records.front().prompt, "Hall of Fame") << "one page: the heading alone";
    // The accent bar lies along the bottom edge: y 716 is in it and y 713 is still background.
    EXPECT_EQ(pixel(frame, 5, 716), (std::array<int, 3>{56, 198, 255}));
    EXPECT_EQ(pixel(frame, 5, 713), (std::array<int, 3>{8, 13, 20}));
    EXPECT_EQ(pixel(frame, 30, 49), (std::array<int, 3>{8, 13, 20})) << "no progress at 0 ms";
}

TEST_F(Browser, HallOfFameHasAPagePerDecodedGameInCatalogueOrder)
{
    // The names are checked first on the list alone; the viewer's pages further down must then
    // come in the same order.
    std::vector<std::string> names;
    for (const game_catalogue_entry* entry : hall_of_fame_games()) {
        EXPECT_TRUE(entry->working);
        names.push_back(entry->short_name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"phoenix", "mooncrst", "shinobi4", "gng"}));

    // A key per frame, so that every page is drawn: right until the last page, then Escape.
    std::vector<std::uint8_t> frame;
    std::vector<std::string> titles;
    on_frame = [&](const launcher_screen_record& r) {
        if (frame.empty()) frame = read_launcher_frame();
        EXPECT_EQ(r.screen, "browse_pages");
        if (titles.empty() || titles.back() != r.title) titles.push_back(r.title);
        // Right goes out while the newest title belongs to the page on the screen: one title at
        // selection 0, two at selection 1, three at selection 2. The fourth title brings Escape.
        push_key(titles.size() < 4 && r.selected == static_cast<int>(titles.size()) - 1 ? SDLK_RIGHT : SDLK_ESCAPE);
    };
    script({});
    show_high_score_viewer(*menu);
    EXPECT_EQ(titles, (std::vector<std::string>{"Phoenix (Amstar, set 1)", "Moon Cresta (Nichibutsu)",
                                                "Shinobi (System 16B, set 4)", "Ghosts'n Goblins (World? set 1)"}));
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().prompt, "Hall of Fame  \u00b7  1 / 4  \u00b7  \u2190 \u2192 next game");
    EXPECT_EQ(records.back().prompt, "Hall of Fame  \u00b7  4 / 4  \u00b7  \u2190 \u2192 next game");
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(pixel(frame, 5, 716), (std::array<int, 3>{56, 198, 255})) << "the page's accent bar";
}

// The window is named after the viewer while it is shown, not after the System Menu it came from.
TEST_F(Browser, HallOfFameNamesTheWindow)
{
    SDL_Window* window = SDL_GetWindowFromID(window_id);
    ASSERT_NE(window, nullptr);
    // Set to a known title first, so that the name seen during the frames must have been put there
    // by the viewer.
    SDL_SetWindowTitle(window, "VELK");
    std::set<std::string> titles;
    on_frame = [&](const launcher_screen_record&) {
        // Read inside the observer, while the viewer is still open. A set makes repeated frames
        // count once, but a single frame with another title would show.
        titles.insert(SDL_GetWindowTitle(window));
        push_key(SDLK_ESCAPE);
    };
    script({});
    show_high_score_viewer(*menu);
    EXPECT_EQ(titles, std::set<std::string>{"Hall of Fame"});

    titles.clear();
    SDL_SetWindowTitle(window, "VELK");
    script({});
    menu->browse_pages("Back", "", 1, [](std::int32_t) { return browse_page{"Game", "", {}, {}, ""}; }, 0);
    EXPECT_EQ(titles, std::set<std::string>{"VELK - Velkanet"}) << "no heading: the launcher's own name";
}

TEST(BrowserWithoutDisplay, BrowserAndViewersFallBackAtOnce)
{
    const forked_result child = run_forked([] {
        // Cleared in the child, where it cannot affect the other tests, and before the launcher is
        // made, so that it finds no display to open a window on.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        launcher_menu menu;
        int calls = 0;
        // A pending editor request must not hold up the browser when there is no screen to edit
        // on.
        menu.request_layout_editor();
        std::printf("several %zu\n", menu.choose_several("t", "", {"a", "b"}, "Back", 2, {}).size());
        // The callback counts its calls: with no window no page may be fetched, although three are
        // announced.
        std::printf("pages %d\n", menu.browse_pages("Back", "", 3, [&](std::int32_t) {
            ++calls;
            return browse_page{};
        }, 0));
        std::printf("text %d\n", menu.show_scrolling_text("Back", "", 2, {}, 0));
        std::printf("calls %d selection %d\n", calls, menu.coverflow_selection());
    });
    ASSERT_TRUE(child.finished) << child.err;
    // Every screen falls back at once; the bound leaves room for a slow, loaded machine.
    EXPECT_LT(child.seconds, 5.0);
    // Each screen gives its "nothing chosen" answer: an empty list, then -1 twice, with the
    // selection still at 0.
    EXPECT_EQ(child.out, "several 0\npages -1\ntext -1\ncalls 0 selection 0\n");
}
