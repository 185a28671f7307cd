// The overlay's state, input tables and requests, the status text and the crosshair image, on a
// headless renderer (no window needed).
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/test_env.h"
#include "video/overlay_content.h"
#include "video/polygon_renderer_gpu.h"

namespace {

// Checks the overlay logic without a window, in two ways. The plain tests call free functions that
// build status text, row labels, steps and crosshair pixels, and compare exact results. The
// fixture tests drive one renderer per test through the keys, buttons and stick values a player
// would send, then read its state back. Changes and requests come out through take_ calls that
// hand over what is pending and clear it, so a second call shows whether something was raised once
// or twice. A fixture test calls start() first; its helpers then walk the menus by key.
struct overlay_state_test : testing::Test {
    // Declared before the renderer and so destroyed after it: the environment guard outlives
    // everything the renderer does.
    test_env::scoped_env env{"VELK_HEADLESS"};
    polygon_renderer_gpu renderer;
    // Has to stay void, because ASSERT_TRUE returns without a value. A failure there leaves this
    // function, not the test that called it.
    void start(const emulator_settings& settings = {})
    {
        // Set ahead of initialize() so the variable is in place when the renderer starts; the
        // final 1 replaces a value already present.
        setenv("VELK_HEADLESS", "1", 1);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(renderer.initialize(settings));
        // Fetching the text also ends the capture, and gtest allows one stdout capture at a time.
        testing::internal::GetCapturedStdout();
    }
    // P, then the pause item `item` chosen from the top.
    void open_pause_item(int item)
    {
        // Brings up the pause page from three states: a closed overlay is toggled open, an open
        // panel is left with Backspace, and an open pause page needs neither.
        if (!renderer.overlay_is_open())
            renderer.toggle_pause_overlay();
        else if (!renderer.overlay_pause_page())
            renderer.overlay_key(SDLK_BACKSPACE);
        // Relies on Down wrapping: from item 5, reaching 3 goes through 0, 1 and 2. There is no
        // step limit, so an index outside 0 to 5 would loop forever.
        while (renderer.pause_item_index() != item)
            renderer.overlay_key(SDLK_DOWN);
        renderer.overlay_key(SDLK_RETURN);
    }
    void open_settings_row(int row)
    {
        // Item 2 is the settings page. When that page is already open, this backs out to the pause
        // page and enters again, so the helper can be called repeatedly within a test.
        open_pause_item(2);
        while (renderer.settings_row_index() != row)
            renderer.overlay_key(SDLK_DOWN);
    }
    // Empties the renderer's queue in the order the edits were made, so a later call returns just
    // what was added since.
    std::vector<operator_menu_edit> edits()
    {
        std::vector<operator_menu_edit> taken;
        operator_menu_edit edit;
        while (renderer.take_operator_menu_edit(edit))
            taken.push_back(edit);
        return taken;
    }
};

bool same_edits(const std::vector<operator_menu_edit>& edits, const std::vector<std::pair<int, int>>& expected)
{
    // Comparing sizes first keeps the indexing below in range. Order counts: the same edits in
    // another sequence do not match.
    if (edits.size() != expected.size())
        return false;
    for (std::size_t i = 0; i < edits.size(); ++i)
        if (edits[i].id != expected[i].first || edits[i].value != expected[i].second)
            return false;
    return true;
}

TEST(status_text, joins_status_backend_and_rate)
{
    // The rate takes five characters with one decimal, so 59.94 becomes " 59.9" and leaves two
    // spaces after FPS, while 123.45 fills the width as "123.5". Backends 0, 1 and 2 read OPENGL,
    // VULKAN and SOFTWARE.
    EXPECT_EQ(build_status_text("", true, true, 0, 59.94), "OPENGL  |  FPS  59.9");
    EXPECT_EQ(build_status_text("", false, true, 0, 60.0), "FPS  60.0");
    // With every part absent the result is empty, with no separator left over.
    EXPECT_EQ(build_status_text("", false, false, 0, 60.0), "");
    EXPECT_EQ(build_status_text("LINKED", true, false, 2, 0.0), "LINKED  |  SOFTWARE");
    EXPECT_EQ(build_status_text("LINK WAIT", true, true, 1, 123.45), "LINK WAIT  |  VULKAN  |  FPS 123.5");
}

TEST(status_text, cuts_keep_whole_characters)
{
    const std::string a68(68, 'a');
    const std::string a69(69, 'a');
    // The last argument is the longest text left whole and the middle one is where a longer text
    // is cut. 65 bytes plus three dots is 68 again, so a cut text never exceeds the limit.
    EXPECT_EQ(cut_text(a68, 65, 68), a68);
    EXPECT_EQ(cut_text(a69, 65, 68), std::string(65, 'a') + "...");
    // A two-byte character at bytes 64 and 65 would be split by a cut at 65.
    const std::string accented = std::string(64, 'a') + "\xC3\xA9" + std::string(10, 'b');
    // The cut moves back to byte 64, before the lead byte \xC3, so the result is 67 bytes long and
    // remains valid UTF-8.
    EXPECT_EQ(cut_text(accented, 65, 68), std::string(64, 'a') + "...");
    EXPECT_EQ(cut_text(std::string(25, 'x'), 21, 24), std::string(21, 'x') + "...");
    EXPECT_EQ(cut_text(std::string(24, 'x'), 21, 24), std::string(24, 'x'));
}

// A status too wide for its window goes on in lines, broken between its parts, as many parts to a line as fit.
TEST(status_text, lines_break_between_parts_that_do_not_fit)
{
    // Stands in for font measurement with one unit per byte, which makes the widths below
    // countable by hand.
    const auto bytes = [](const std::string& line) { return static_cast<int32_t>(line.size()); };
    // The separator is five characters, so three four-letter parts need 4+5+4+5+4 = 22. At 21 the
    // third part moves down; at 12 even two parts (13) do not fit. The separator at a break is
    // dropped.
    struct row {
        const char* text;
        int32_t width;
        const char* lines;
    } rows[] = {
        {"AAAA  |  BBBB  |  CCCC", 22, "AAAA  |  BBBB  |  CCCC"},
        {"AAAA  |  BBBB  |  CCCC", 21, "AAAA  |  BBBB\nCCCC"},
        {"AAAA  |  BBBB  |  CCCC", 12, "AAAA\nBBBB\nCCCC"},
        {"AAAAAAAAAAAAAAA  |  B  |  C", 10, "AAAAAAAAAAAAAAA\nB  |  C"},  // the font wraps a part wider than a line
        {"ONE PART", 4, "ONE PART"},
        {"", 10, ""},
    };
    for (const row& r : rows) EXPECT_EQ(status_lines(r.text, r.width, bytes), r.lines) << r.text << " in " << r.width;
}

TEST(status_text, backend_order_and_stick_dead_zone)
{
    struct step {
        int32_t from;
        int direction;
        int32_t to;
    };
    // Steps go round 0, 1, 2 in both directions, and a direction of 0 counts as a step forward.
    for (const step& s : {step{0, 1, 1}, step{1, 1, 2}, step{2, 1, 0}, step{0, -1, 2}, step{2, -1, 1},
                          step{1, -1, 0}, step{0, 0, 1}})
        EXPECT_EQ(step_backend(s.from, s.direction), s.to) << s.from << " " << s.direction;
    // The dead zone includes its limits: 16000 is still at rest and 16001 is the first value that
    // counts.
    EXPECT_EQ(stick_direction(16000), 0);
    EXPECT_EQ(stick_direction(-16000), 0);
    EXPECT_EQ(stick_direction(16001), 1);
    EXPECT_EQ(stick_direction(-16001), -1);
}

TEST(status_text, settings_rows_read_as_labelled)
{
    emulator_settings s;
    s.master_volume = 150;
    s.window_width = 1300;
    s.linear_filtering = true;
    s.renderer = 2;
    s.output = 1;
    EXPECT_EQ(settings_row_value(0, s, false, false), "150%");
    EXPECT_EQ(settings_row_value(3, s, false, false), "OFF");
    // The height follows from the width at 4:3: 1300 * 3 / 4 = 975.
    EXPECT_EQ(settings_row_value(4, s, false, false), "1300 x 975");
    EXPECT_EQ(settings_row_value(7, s, false, false), "LINEAR");
    EXPECT_EQ(settings_row_value(8, s, false, false), "SOFTWARE");
    EXPECT_EQ(settings_row_value(11, s, false, false), "DUAL SCREEN");
    // The single-screen flag overrides the stored choice: output is still 1 here, which reads
    // "DUAL SCREEN" without the flag.
    EXPECT_EQ(settings_row_value(11, s, true, false), "SINGLE (GAME)");
    EXPECT_EQ(settings_row_value(12, s, false, true), "PAUSED");
    // Row 13 is an action with nothing to show, so its value is empty.
    EXPECT_EQ(settings_row_value(13, s, false, true), "");
    // The same words as the pause menu's item for the same action.
    EXPECT_STREQ(settings_row_label(13), pause_item_label(4));
    EXPECT_STREQ(settings_row_label(13), "Change game / ROM selector");
    EXPECT_STREQ(settings_row_label(14), "Operator / DIP settings");
    EXPECT_STREQ(pause_item_label(5), "Return to arcade selector");
}

TEST(crosshair, image_has_ring_arms_and_centre_in_player_colour)
{
    const auto pixel = [](const std::vector<uint8_t>& image, int x, int y) {
        // Pixels are stored row by row, four bytes each, so (x, y) starts at (y * crosshair_size +
        // x) * 4.
        const uint8_t* p = &image[(static_cast<std::size_t>(y) * crosshair_size + x) * 4];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    const auto first = crosshair_pixels(0);
    const auto second = crosshair_pixels(1);
    // An ASSERT, since pixel() indexes the image without a bounds check.
    ASSERT_EQ(first.size(), 44u * 44u * 4u);
    EXPECT_EQ(pixel(first, 0, 0), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(pixel(first, 22, 22), (std::vector<int>{32, 224, 255, 255}));
    EXPECT_EQ(pixel(second, 22, 22), (std::vector<int>{255, 48, 112, 255}));
    EXPECT_EQ(pixel(first, 20, 20), (std::vector<int>{0, 0, 0, 255}));  // centre's black frame
    // Here d is the squared distance from the centre (22, 22): 9*9 + 9*9 = 162 for this pixel, 8*8
    // + 8*8 = 128 and 11*11 + 11*11 = 242 for the next two.
    EXPECT_EQ(pixel(first, 31, 31), (std::vector<int>{32, 224, 255, 255})); // ring, d = 162
    EXPECT_EQ(pixel(first, 30, 30), (std::vector<int>{0, 0, 0, 255}));      // ring edge, d = 128
    EXPECT_EQ(pixel(first, 33, 33), (std::vector<int>{0, 0, 0, 0}));        // outside, d = 242
    // 17 pixels left of the centre gives d = 289, past the ring, so the colour here can come only
    // from an arm.
    EXPECT_EQ(pixel(first, 5, 22), (std::vector<int>{32, 224, 255, 255}));  // left arm
    EXPECT_EQ(pixel(first, 1, 19), (std::vector<int>{0, 0, 0, 255}));       // its black edge
    EXPECT_EQ(pixel(second, 22, 40), (std::vector<int>{255, 48, 112, 255})); // bottom arm
}

TEST_F(overlay_state_test, headless_pump_leaves_events_queued)
{
    start();
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_EVENTS));
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&quit);
    // Zero alone would not show that the event survived, so the queue is checked next.
    EXPECT_EQ(renderer.pump_events(), 0);
    EXPECT_TRUE(SDL_HasEvent(SDL_EVENT_QUIT));
    // SDL's event queue is shared by the whole process; emptying it keeps the quit event from
    // reaching another test.
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

TEST_F(overlay_state_test, pause_items_open_panels_and_raise_requests_once)
{
    start();
    renderer.toggle_pause_overlay();
    EXPECT_TRUE(renderer.overlay_is_open());
    EXPECT_TRUE(renderer.is_paused());
    EXPECT_TRUE(renderer.overlay_pause_page());
    renderer.overlay_key(SDLK_UP); // wraps to the last item
    EXPECT_EQ(renderer.pause_item_index(), 5);
    renderer.overlay_key(SDLK_LEFT); // nothing on the pause page
    EXPECT_EQ(renderer.pause_item_index(), 5);

    open_pause_item(3);
    open_pause_item(3); // merged with the first
    EXPECT_TRUE(renderer.overlay_pause_page());
    // Two choices of the item yield one request: the first take returns true and clears it, the
    // second finds nothing.
    EXPECT_TRUE(renderer.take_controls_request());
    EXPECT_FALSE(renderer.take_controls_request());
    open_pause_item(4);
    EXPECT_TRUE(renderer.overlay_pause_page());
    EXPECT_TRUE(renderer.take_change_game_request());
    EXPECT_FALSE(renderer.take_change_game_request());

    open_pause_item(1);
    EXPECT_TRUE(renderer.overlay_operator_panel());
    EXPECT_FALSE(renderer.overlay_pause_page());
    renderer.overlay_key(SDLK_BACKSPACE);
    EXPECT_TRUE(renderer.overlay_pause_page());
    EXPECT_FALSE(renderer.overlay_operator_panel());
    open_pause_item(2);
    EXPECT_FALSE(renderer.overlay_pause_page());
    EXPECT_FALSE(renderer.overlay_operator_panel()); // the settings panel
    renderer.overlay_button(SDL_GAMEPAD_BUTTON_EAST);
    EXPECT_TRUE(renderer.overlay_pause_page());
    renderer.overlay_button(SDL_GAMEPAD_BUTTON_EAST); // on the pause page: resume
    EXPECT_FALSE(renderer.overlay_is_open());
    EXPECT_FALSE(renderer.is_paused());

    renderer.toggle_pause_overlay();
    open_pause_item(0);
    EXPECT_FALSE(renderer.overlay_is_open());
    renderer.toggle_pause_overlay();
    // Walked by hand because open_pause_item() discards the result of Return, and that result is
    // what the next check needs.
    while (renderer.pause_item_index() != 5)
        renderer.overlay_key(SDLK_DOWN);
    EXPECT_TRUE(renderer.overlay_key(SDLK_RETURN));
    EXPECT_TRUE(renderer.overlay_button(SDL_GAMEPAD_BUTTON_SOUTH));
    EXPECT_TRUE(renderer.overlay_is_open()); // leaving keeps the overlay as it is
    renderer.toggle_pause_overlay();
    EXPECT_FALSE(renderer.overlay_is_open());
}

TEST_F(overlay_state_test, settings_rows_change_within_their_ranges)
{
    emulator_settings settings;
    settings.master_volume = 198;
    settings.music_volume = 3;
    settings.window_width = 330;
    start(settings);
    open_settings_row(0);
    renderer.overlay_key(SDLK_RIGHT);
    // A volume step is 5, so 198 would become 203 and is held at 200. The music volume below goes
    // from 3 to 0 in the same way.
    EXPECT_EQ(renderer.current_settings().master_volume, 200);
    emulator_settings taken;
    ASSERT_TRUE(renderer.take_settings_change(taken));
    EXPECT_EQ(taken.master_volume, 200);
    EXPECT_FALSE(renderer.take_settings_change(taken));
    renderer.overlay_key(SDLK_DOWN);
    renderer.overlay_key(SDLK_LEFT);
    EXPECT_EQ(renderer.current_settings().music_volume, 0);
    open_settings_row(4);
    renderer.overlay_key(SDLK_LEFT);
    EXPECT_EQ(renderer.current_settings().window_width, 320);
    // A second Left at the lower limit must leave 320 unchanged.
    renderer.overlay_key(SDLK_LEFT);
    EXPECT_EQ(renderer.current_settings().window_width, 320);
    open_settings_row(10);
    renderer.overlay_key(SDLK_SPACE);
    EXPECT_TRUE(renderer.current_settings().show_fps);
    // No frame has been ticked yet, so the rate reads 0.0, padded to five characters.
    EXPECT_EQ(renderer.status_text(), "OPENGL  |  FPS   0.0");

    // Single screen only: the row reads "SINGLE (GAME)" and a change sets nothing.
    renderer.take_settings_change(taken);
    renderer.set_single_screen_only(true);
    open_settings_row(11);
    renderer.overlay_key(SDLK_RIGHT);
    EXPECT_EQ(renderer.current_settings().output, 0);
    // Earlier changes were taken just before the flag was set, so false here means this key press
    // raised none.
    EXPECT_FALSE(renderer.take_settings_change(taken));
    renderer.set_single_screen_only(false);
    renderer.overlay_key(SDLK_RIGHT);
    EXPECT_EQ(renderer.current_settings().output, 1);

    renderer.overlay_key(SDLK_DOWN); // row 12 resumes
    renderer.overlay_key(SDLK_RETURN);
    EXPECT_FALSE(renderer.overlay_is_open());
    open_settings_row(13);
    renderer.overlay_key(SDLK_RETURN);
    // Row 13 raises the same request as pause item 4 and leaves the settings page open, so the
    // next Down reaches row 14.
    EXPECT_TRUE(renderer.take_change_game_request());
    renderer.overlay_key(SDLK_DOWN);
    renderer.overlay_key(SDLK_RETURN);
    EXPECT_TRUE(renderer.overlay_operator_panel());
}

TEST_F(overlay_state_test, held_stick_steps_once_until_it_returns_to_the_dead_zone)
{
    start();
    renderer.overlay_stick(SDL_GAMEPAD_AXIS_LEFTX, 20000); // closed: only clears the latch
    open_settings_row(0);
    const int32_t before = renderer.current_settings().master_volume;
    // Steps because the call made while closed left no direction latched; the repeat at the same
    // value is then ignored.
    renderer.overlay_stick(SDL_GAMEPAD_AXIS_LEFTX, 20000);
    renderer.overlay_stick(SDL_GAMEPAD_AXIS_LEFTX, 20000);
    EXPECT_EQ(renderer.current_settings().master_volume, before + 5);
    // 16000 lies within the dead zone, which releases the latch and lets the next push step again.
    renderer.overlay_stick(SDL_GAMEPAD_AXIS_LEFTX, 16000);
    renderer.overlay_stick(SDL_GAMEPAD_AXIS_LEFTX, 20000);
    EXPECT_EQ(renderer.current_settings().master_volume, before + 10);
    // The horizontal axis is still held from the call above, yet the vertical one steps. Positive
    // is down.
    renderer.overlay_stick(SDL_GAMEPAD_AXIS_LEFTY, 30000);
    renderer.overlay_stick(SDL_GAMEPAD_AXIS_LEFTY, 30000);
    EXPECT_EQ(renderer.settings_row_index(), 1);
    // A direct reversal steps at once, without passing through the dead zone.
    renderer.overlay_stick(SDL_GAMEPAD_AXIS_LEFTY, -30000);
    EXPECT_EQ(renderer.settings_row_index(), 0);
}

TEST_F(overlay_state_test, operator_panel_cycles_choices_and_runs_actions)
{
    start();
    operator_menu_definition page;
    page.title = "DIP";
    operator_menu_item choice;
    choice.id = 7;
    choice.label = "Lives";
    choice.options = {"3", "5"};
    choice.selectable = true;
    operator_menu_item info;
    info.id = 8;
    info.label = "Note";
    operator_menu_item action;
    action.id = 9;
    action.label = "Reset";
    // An action has no options to cycle; this value is sent unchanged with its edit, as {9, 4}
    // below.
    action.current = 4;
    action.action = true;
    action.selectable = true;
    page.items = {choice, info, action};
    renderer.set_operator_menu(page);
    open_pause_item(1);
    // Two presses on a two-option choice go 0, 1, 0, and both are queued as edits even though the
    // value ends where it began.
    renderer.overlay_key(SDLK_RETURN);
    renderer.overlay_key(SDLK_RETURN);
    EXPECT_EQ(renderer.operator_menu().items[0].current, 0);
    renderer.overlay_key(SDLK_DOWN); // skips the info line
    EXPECT_EQ(renderer.operator_item(), 2);
    renderer.overlay_key(SDLK_RETURN);
    // Left and Right do nothing on an action, so Return's edit is the only one for id 9.
    renderer.overlay_key(SDLK_LEFT);
    renderer.overlay_key(SDLK_RIGHT);
    EXPECT_TRUE(same_edits(edits(), {{7, 1}, {7, 0}, {9, 4}}));

    // A new page keeps the selection on the same id.
    renderer.set_operator_menu(page);
    EXPECT_EQ(renderer.operator_item(), 2);

    for (auto& item : page.items)
        item.selectable = false;
    renderer.set_operator_menu(page);
    const int32_t kept = renderer.operator_item();
    // With nothing selectable, the search for the next item has to end and leave the selection
    // where it was.
    renderer.overlay_key(SDLK_DOWN);
    EXPECT_EQ(renderer.operator_item(), kept);
    renderer.overlay_key(SDLK_UP);
    EXPECT_EQ(renderer.operator_item(), kept);
    renderer.overlay_key(SDLK_RETURN);
    EXPECT_TRUE(edits().empty());
}

TEST_F(overlay_state_test, session_reset_closes_and_drops_edits_and_controls)
{
    start();
    operator_menu_item choice;
    choice.id = 3;
    choice.options = {"A", "B"};
    choice.selectable = true;
    renderer.set_operator_menu({"DIP", "", {choice}});
    open_pause_item(1);
    // Each step from here leaves something pending: an operator edit, a controls request, a
    // change-game request and a settings change.
    renderer.overlay_key(SDLK_RIGHT);
    renderer.overlay_key(SDLK_BACKSPACE);
    open_pause_item(3);
    open_pause_item(4);
    open_pause_item(2);
    renderer.overlay_key(SDLK_RIGHT);
    renderer.reset_session();
    EXPECT_FALSE(renderer.overlay_is_open());
    EXPECT_FALSE(renderer.is_paused());
    EXPECT_TRUE(edits().empty());
    EXPECT_FALSE(renderer.take_controls_request());
    // The change-game request and the settings change survive the reset, while the edits and the
    // controls request are dropped.
    EXPECT_TRUE(renderer.take_change_game_request());
    emulator_settings taken;
    EXPECT_TRUE(renderer.take_settings_change(taken));
    std::string path;
    EXPECT_FALSE(renderer.take_rom_switch_request(path));
}

TEST_F(overlay_state_test, rom_choices_select_the_current_game)
{
    start();
    std::vector<rom_choice> list(3);
    list[0].label = "Galaga";
    list[1].label = "Pac-Man [current]";
    list[2].label = "Xevious";
    renderer.set_rom_choices(list);
    // The "[current]" mark in the label decides the selection.
    EXPECT_EQ(renderer.rom_choice_index(), 1);
    list[1].label = "Pac-Man";
    renderer.set_rom_choices(list);
    // Without a mark the selection goes back to the first entry instead of staying at 1.
    EXPECT_EQ(renderer.rom_choice_index(), 0);
    EXPECT_EQ(renderer.rom_choices().size(), 3u);
}

TEST_F(overlay_state_test, frame_rate_counts_only_with_a_status_line)
{
    emulator_settings settings;
    settings.show_renderer = false;
    start(settings);
    // Neither the backend nor the rate is shown, so there is no status line and the tick reports
    // false.
    EXPECT_FALSE(renderer.tick_fps());

    settings.show_fps = true;
    renderer.apply_display_settings(settings);
    for (int i = 0; i < 30; ++i)
        EXPECT_TRUE(renderer.tick_fps());
    // The rate stays at zero until enough time has passed to measure it; ticks alone do not
    // produce a figure.
    EXPECT_EQ(renderer.frames_per_second(), 0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(520));
    EXPECT_TRUE(renderer.tick_fps());
    // About 30 ticks over 0.52 s is close to 58 per second. The wide bounds allow for a late
    // wake-up, though a sleep stretched beyond roughly a second would fall below 30.
    EXPECT_GT(renderer.frames_per_second(), 30.0);
    EXPECT_LT(renderer.frames_per_second(), 70.0);
    // rfind with position 0 tests for a prefix: the line must begin with the rate, as the backend
    // name is switched off.
    EXPECT_EQ(renderer.status_text().rfind("FPS ", 0), 0u);
}

} // namespace
