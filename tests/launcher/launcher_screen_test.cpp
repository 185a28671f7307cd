// The launcher's menus, text entry, key capture and message screens in a hidden window on the test
// X server, driven by input pushed into SDL's queue (tests/launcher/launcher_screen_fixture.h).
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "tests/input/virtual_pad.h"
#include "tests/launcher/forked_child.h"
#include "tests/launcher/launcher_screen_fixture.h"
#include "tests/support/launcher_test_seams.h"

namespace {

// Drives a launcher_menu through blocking calls and checks two things: the answer, and the frames
// drawn on the way. A test queues steps with script, makes a menu call that consumes them, then
// reads records, which holds an entry for each drawn frame. on_frame runs as a frame is drawn, so
// a test can push input at a known moment; where it is set it is cleared before the locals it
// refers to are used up. A pick answers with an index, and negative answers are codes: -1 back, -2
// ended by the poll, -7 quit, -8 the account button. The helper here builds the tiles, and its
// default of -1 dims none.
std::vector<launcher_menu_item> tiles(int count, int dimmed = -1)
{
    std::vector<launcher_menu_item> items;
    for (int i = 0; i < count; ++i) items.emplace_back("Tile " + std::to_string(i), "", 0, i, i == dimmed, "");
    return items;
}

} // namespace

TEST_F(LauncherScreens, TileMenuPicksMovesCancelsAndReachesTheAccountButton)
{
    // steps is the whole input of one choose call, so a list has to end in something that closes
    // the menu, or the call would go on waiting.
    struct tile_case {
        const char* name;
        std::string status;
        int preselected;
        int dimmed;
        std::vector<step> steps;
        int expected;
    };
    // Five tiles stand three to a row, so Down from tile 0 gives 3. Up from tile 1 has no row
    // above it and gives 0, unless a status line is shown: then it reaches the account button and
    // Return answers -8. The dimmed case starts on tile 2, where Return does nothing, and Left
    // then Return picks 1. A preselected 99 is brought back to the last tile, 4.
    const tile_case cases[] = {
        {"down then return", "", 0, -1, {key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_RETURN)}, 3},
        {"escape", "", 0, -1, {key(SDL_SCANCODE_ESCAPE)}, -1},
        {"tab", "", 0, -1, {key(SDL_SCANCODE_TAB)}, -8},
        {"quit event", "", 0, -1, {quit()}, -7},
        {"return on a dimmed tile stays", "", 2, 2, {key(SDL_SCANCODE_RETURN), key(SDL_SCANCODE_LEFT),
                                                     key(SDL_SCANCODE_RETURN)}, 1},
        {"up without a status line", "", 1, -1, {key(SDL_SCANCODE_UP), key(SDL_SCANCODE_RETURN)}, 0},
        {"up with a status line", "Signed in", 1, -1, {key(SDL_SCANCODE_UP), key(SDL_SCANCODE_RETURN)}, -8},
        {"down leaves the account button", "Signed in", 1, -1,
         {key(SDL_SCANCODE_UP), key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_RETURN)}, 1},
        {"held arrow repeats", "", 0, -1, {key(SDL_SCANCODE_RIGHT), held(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RETURN)}, 2},
        {"preselected beyond the end", "", 99, -1, {key(SDL_SCANCODE_RETURN)}, 4},
    };
    for (const auto& c : cases) {
        // The status line stays on the menu between calls, so each case sets its own, and an empty
        // one removes the text of the case before.
        menu->set_status_line(c.status, 0);
        script(c.steps);
        EXPECT_EQ(menu->choose("Main menu", "", tiles(5, c.dimmed), "Quit", c.preselected), c.expected) << c.name;
        ASSERT_FALSE(records.empty()) << c.name;
    }
    EXPECT_EQ(records.back().screen, "choose");
    EXPECT_EQ(records.back().title, "Main menu");
    // The close label given to choose, Quit here, names the Escape entry of the hint. The next
    // call passes an empty label and gets BACK instead.
    EXPECT_EQ(records.back().hint,
              "ACCOUNT: TAB / Y    MOVE: ARROWS / STICK    SELECT: ENTER / A    Quit: ESC / B");
    menu->set_status_line("", 0);
    script({key(SDL_SCANCODE_ESCAPE)});
    menu->choose("Main menu", "", tiles(2), "", 0);
    EXPECT_EQ(records.back().hint, "ACCOUNT: TAB / Y    MOVE: ARROWS / STICK    SELECT: ENTER / A    BACK: ESC / B");
}

// With no account to open, every way to the account button shows why and leaves the menu where it was.
TEST_F(LauncherScreens, TileMenuWithTheAccountOffShowsWhyAndStays)
{
    menu->set_status_line("OFFLINE", 0);
    menu->set_account_off_page("Online play is off", "This copy has no online client.");
    const step pad_y{step_kind::button, SDL_GAMEPAD_BUTTON_NORTH};
    const step pad_a{step_kind::button, SDL_GAMEPAD_BUTTON_SOUTH};
    const step right = key(SDL_SCANCODE_RIGHT), enter = key(SDL_SCANCODE_RETURN);
    // Each case goes through the page and then plays Right and Enter, so the answer 1 shows that
    // the menu came back with tile 0 selected. The Up case has one step more, since Up just
    // reaches the button and Enter has to open the page.
    const struct {
        const char* name;
        std::vector<step> steps;  // the second step dismisses the page
    } cases[] = {
        {"tab", {key(SDL_SCANCODE_TAB), enter, right, enter}},
        {"f1", {key(SDL_SCANCODE_F1), enter, right, enter}},
        {"gamepad y", {pad_y, pad_a, right, enter}},
        {"up to the button, then enter", {key(SDL_SCANCODE_UP), enter, enter, right, enter}},
        {"a click on the status line", {click(1240, 30), enter, right, enter}},
    };
    SDL_Window* window = SDL_GetWindowFromID(window_id);
    for (const auto& c : cases) {
        script(c.steps);
        EXPECT_EQ(menu->choose("Main menu", "", tiles(5), "Back", 0), 1) << c.name;
        // Frames of the menu and of the page land in the same list, so the page is counted by its
        // screen name. A count of one means it was opened once and drawn once.
        int pages = 0;
        for (const auto& r : records)
            if (r.screen == "show_message") {
                ++pages;
                EXPECT_EQ(r.title, "Online play is off") << c.name;
                EXPECT_EQ(r.prompt, "This copy has no online client.") << c.name;
            }
        EXPECT_EQ(pages, 1) << c.name;
        ASSERT_FALSE(records.empty()) << c.name;
        EXPECT_EQ(records.back().screen, "choose") << c.name;
        EXPECT_EQ(records.back().selected, 1) << c.name;
        EXPECT_STREQ(SDL_GetWindowTitle(window), "Main menu") << c.name;
    }

    // Empty strings switch the page off again. OFFLINE is still the status line, yet Tab now
    // answers -8 as it does for a working account button.
    menu->set_account_off_page("", "");
    script({key(SDL_SCANCODE_TAB)});
    EXPECT_EQ(menu->choose("Main menu", "", tiles(5), "Back", 0), -8);
    menu->set_status_line("", 0);
}

TEST_F(LauncherScreens, TileMenuEndsOnInterruptAndRedrawsOnRefresh)
{
    script({});
    int polls = 0;
    // A frame is drawn before each poll. The poll says no twice and yes on its third call, which
    // makes three frames and the answer -2. The second callback answers true each time, asking for
    // the redraws that this count depends on.
    EXPECT_EQ(menu->choose("t", "", tiles(3), "", 0, [&] { return ++polls == 3; }, [] { return true; }), -2);
    EXPECT_EQ(records.size(), 3u);
}

// A consent page takes no press that arrived before its first frame was drawn (queued before it ran, or
// stamped before it on the way), and takes those after; it names itself in the title only once drawn. A page
// without consent takes them all.
TEST_F(LauncherScreens, ConsentPageTakesOnlyThePressesMadeAfterItWasDrawn)
{
    SDL_Window* window = SDL_GetWindowFromID(window_id);
    // A Right that is taken moves from tile 0 to tile 1 before Return picks. So an answer of 1
    // means the Right counted, and 0 means it was dropped.
    const struct {
        const char* name;
        bool consent;
        std::vector<step> before;     // queued before the menu runs
        bool stamped_early;           // at its first frame, a Right stamped before that frame
        std::vector<step> after;      // pushed at its first frame
        int expected;
    } cases[] = {
        {"queued before", true, {key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RETURN)}, false,
         {key(SDL_SCANCODE_RETURN)}, 0},
        {"stamped before, delivered after", true, {}, true, {key(SDL_SCANCODE_RETURN)}, 0},
        {"after", true, {}, false, {key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RETURN)}, 1},
        {"without consent", false, {key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RETURN)}, false, {}, 1},
        {"without consent, stamped before", false, {}, true, {key(SDL_SCANCODE_RETURN)}, 1},
    };
    for (const auto& c : cases) {
        SDL_SetWindowTitle(window, "Before");
        std::string title_at_first_frame;
        // Taken before choose runs, so it is earlier than the first frame. The early Right carries
        // this time although it is pushed while that frame is drawn.
        const std::uint64_t queued_at = SDL_GetTicksNS();
        on_frame = [&](const launcher_screen_record&) {
            // The callback runs at each frame but may act at the first alone. The saved title
            // doubles as the flag, which works because the window title is not empty by then.
            if (!title_at_first_frame.empty()) return;
            title_at_first_frame = SDL_GetWindowTitle(window);
            if (c.stamped_early) {
                SDL_Event e{};
                e.type = SDL_EVENT_KEY_DOWN;
                e.key.windowID = window_id;
                e.key.scancode = SDL_SCANCODE_RIGHT;
                e.key.down = true;
                // SDL puts in the current time when an event is pushed with a zero timestamp, so
                // the old time has to be set here for the press to look early.
                e.common.timestamp = queued_at;
                SDL_PushEvent(&e);
            }
            script(c.after);
        };
        script(c.before);
        // The consent_page object marks the menu for as long as it lives. Held in an optional
        // inside the loop body, it ends with its case, so the cases without consent start
        // unmarked.
        const std::optional<launcher_menu::consent_page> asking =
            c.consent ? std::make_optional<launcher_menu::consent_page>(*menu) : std::nullopt;
        EXPECT_EQ(menu->choose("Invitation", "", tiles(2), "Later", 0), c.expected) << c.name;
        EXPECT_EQ(title_at_first_frame, c.consent ? "Before" : "Invitation") << c.name;
        EXPECT_STREQ(SDL_GetWindowTitle(window), "Invitation") << c.name;
    }
    // The callback refers to locals of the loop body, which no longer exist here, so it must not
    // be left in place for a later frame.
    on_frame = {};
}

// The same consent page built again at once (its poll fired) was on the screen all along: a press made since it
// was first drawn answers it; another page built then takes none.
TEST_F(LauncherScreens, AConsentPageBuiltAgainTakesThePressesMadeWhileItWasShown)
{
    // One consent_page covers both rounds and both choose calls in each. Whether the second page
    // counts as the same one therefore rests on what it shows: From A again, or From B.
    const launcher_menu::consent_page asking(*menu);
    for (const bool same : {true, false}) {
        std::uint64_t while_shown = 0;
        on_frame = [&](const launcher_screen_record&) {
            if (while_shown == 0) while_shown = SDL_GetTicksNS();
        };
        script({});
        // The poll is true at once, so the page is drawn and then left with -2, unanswered.
        EXPECT_EQ(menu->choose("Invitation", "From A", tiles(2), "Later", 0, [] { return true; }), -2);
        on_frame = {};
        SDL_Event e{};
        e.type = SDL_EVENT_KEY_DOWN;
        e.key.windowID = window_id;
        e.key.scancode = SDL_SCANCODE_RIGHT;
        e.key.down = true;
        // This press is stamped while the first page was up but delivered after that page ended.
        // If it is taken, it moves to tile 1, and the Return pushed at the second page's first
        // frame gives 1. If it is refused, the same Return gives 0.
        e.common.timestamp = while_shown;
        SDL_PushEvent(&e);
        bool pressed = false;
        on_frame = [&](const launcher_screen_record&) {
            // exchange returns the old value, so the Return is pushed at the first frame and not
            // again. Further ones could be left in the queue for the next call.
            if (!std::exchange(pressed, true)) script({key(SDL_SCANCODE_RETURN)});
        };
        EXPECT_EQ(menu->choose("Invitation", same ? "From A" : "From B", tiles(2), "Later", 0), same ? 1 : 0)
            << (same ? "the same page" : "another page");
        on_frame = {};
    }
}

// Presses made on a page whose poll then fires act on that page, not on the one that replaces it.
TEST_F(LauncherScreens, PressesMadeBeforeThePollFiresActOnTheirPage)
{
    bool pressed = false;
    on_frame = [&](const launcher_screen_record&) {
        if (!std::exchange(pressed, true)) script({key(SDL_SCANCODE_RIGHT), key(SDL_SCANCODE_RETURN)});
    };
    // The poll turns true in the same frame that pushes Right and Return, so both are ready
    // together. The queued presses have to be handled before the poll's result, which gives 1 and
    // not -2.
    EXPECT_EQ(menu->choose("t", "", tiles(3), "", 0, [&] { return pressed; }), 1);
    on_frame = {};
    script({});
    EXPECT_EQ(menu->choose("t", "", tiles(3), "", 0, [] { return true; }), -2) << "nothing pressed: the poll ends it";
}

TEST_F(LauncherScreens, LineMenuScrollsSkipsDisabledRowsAndPolls)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 12; ++i) lines.push_back("Line " + std::to_string(i));

    script({key(SDL_SCANCODE_END), key(SDL_SCANCODE_RETURN)});
    // End goes to the Back row, which follows the twelve lines as row 12 but answers -1 and not
    // its row number.
    EXPECT_EQ(menu->choose_line("Lines", "", lines, "Back", 0), -1);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().first_row, 0);
    EXPECT_EQ(records.back().selected, 12);
    EXPECT_EQ(records.back().first_row, 2); // 11 visible rows of 13
    EXPECT_EQ(records.back().rows.back(), "Back");

    script({key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_RETURN)});
    EXPECT_EQ(menu->choose_line("Lines", "", lines, "Back", 0), 3);

    script({key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_RETURN), key(SDL_SCANCODE_DOWN),
            key(SDL_SCANCODE_RETURN)});
    // The last argument lists rows that cannot be picked. With row 2 in it, two Downs and a Return
    // do not answer 2, and the call ends on 3.
    EXPECT_EQ(menu->choose_line("Lines", "", lines, "Back", 0, {2}), 3);

    // Row 2 of a list starting at 116: y from 212 to 260.
    script({click(200, 230), key(SDL_SCANCODE_ESCAPE)});
    // Rows are 48 high, so row 2 starts at 116 + 2 * 48 = 212 and the click at 230 falls in it.
    // The click selects the disabled row without answering, which leaves Escape to end the call.
    // With no row disabled, the same click answers 2.
    EXPECT_EQ(menu->choose_line("Lines", "", lines, "Back", 0, {2}), -1);
    EXPECT_EQ(records.back().selected, 2);
    script({click(200, 230)});
    EXPECT_EQ(menu->choose_line("Lines", "", lines, "Back", 0), 2);

    script({key(SDL_SCANCODE_DOWN), held(SDL_SCANCODE_DOWN), held(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_RETURN)});
    // The two repeats move nothing: the one real press gives row 1, whereas a held arrow in the
    // tile menu steps again.
    EXPECT_EQ(menu->choose_line("Lines", "", lines, "Back", 0), 1);

    script({key(SDL_SCANCODE_UP), key(SDL_SCANCODE_RETURN)});
    EXPECT_EQ(menu->choose_line("Lines", "", lines, "Back", 0), -1) << "up from the first line wraps to back";
    script({key(SDL_SCANCODE_RETURN)});
    EXPECT_EQ(menu->choose_line("Lines", "", {}, "Back", 0), -1);
    script({key(SDL_SCANCODE_RETURN)});
    // A preselected row past the end lands on the last line, 11, and not on the Back row after it,
    // so Return still picks a line.
    EXPECT_EQ(menu->choose_line("Lines", "", lines, "Back", 40), 11);

    script({});
    EXPECT_EQ(menu->choose_line_polling("Lines", "", lines, "Back", 0, [] { return true; }), -2);
    // The poll is asked after a frame is drawn, so even one that is true from the start leaves a
    // record.
    EXPECT_EQ(records.size(), 1u);
}

TEST_F(LauncherScreens, LineMenuStickAndWheelStepOncePerPush)
{
    virtual_pad pad;
    ASSERT_EQ(menu->connected_controllers().size(), 1u);
    const std::vector<std::string> lines{"a", "b", "c", "d", "e"};
    // The stick starts centred. 20000 is a push down and steps to row 1, and 25000 is the same
    // push still held, so it steps no further. The wheel's -1 steps to row 2, which the south
    // button picks. A step for both pushed positions would have ended on row 3.
    script({{step_kind::axis, SDL_GAMEPAD_AXIS_LEFTY, 0}, {step_kind::axis, SDL_GAMEPAD_AXIS_LEFTY, 20000},
            {step_kind::axis, SDL_GAMEPAD_AXIS_LEFTY, 25000}, {step_kind::wheel, 0, -1},
            {step_kind::button, SDL_GAMEPAD_BUTTON_SOUTH}},
           pad.id);
    EXPECT_EQ(menu->choose_line("Lines", "", lines, "Back", 0), 2);
}

TEST_F(LauncherScreens, TextEntryEditsWholeCharacters)
{
    // An empty expected stands for a cancelled entry, which differs from a finished entry with no
    // text. max counts characters and not bytes.
    struct text_case {
        const char* name;
        std::string initial;
        bool masked;
        std::size_t max;
        std::vector<step> steps;
        std::optional<std::string> expected;
    };
    // The cursor starts at the end: Left puts it before c, Backspace takes b, and Z goes in
    // between. With a maximum of 3, the second case keeps three characters in four bytes, because
    // the accented letter takes two. In the broken input, \xc3 opens a two-byte character but is
    // followed by a bracket, so the lone byte is dropped and the bracket kept. The gamepad types a
    // slash after Up and an a after Down, and Start finishes the entry.
    const text_case cases[] = {
        {"edit in the middle", "abc", false, 20,
         {key(SDL_SCANCODE_LEFT), key(SDL_SCANCODE_BACKSPACE), typed("Z"), key(SDL_SCANCODE_RETURN)}, "aZc"},
        {"initial text cut by characters", "h\xc3\xa9llo", false, 3, {key(SDL_SCANCODE_RETURN)}, "h\xc3\xa9l"},
        {"typed text cut by characters", "", false, 5,
         {typed("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3\x83\x88"),
          key(SDL_SCANCODE_RETURN)},
         "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x83\x86\xe3\x82\xad"},
        {"backspace removes a whole character", "a\xc3\xa9", false, 20,
         {key(SDL_SCANCODE_BACKSPACE), key(SDL_SCANCODE_RETURN)}, "a"},
        {"delete removes a whole character", "\xc3\xa9x", false, 20,
         {key(SDL_SCANCODE_HOME), key(SDL_SCANCODE_DELETE), key(SDL_SCANCODE_RETURN)}, "x"},
        {"control bytes and broken sequences skipped", "", false, 20,
         {typed("a\x01\xff\xc3(b"), key(SDL_SCANCODE_RETURN)}, "a(b"},
        {"typing at the maximum adds nothing", "ab", false, 2, {typed("c"), key(SDL_SCANCODE_RETURN)}, "ab"},
        {"escape", "abc", false, 20, {typed("d"), key(SDL_SCANCODE_ESCAPE)}, std::nullopt},
        {"gamepad picks from the character set", "", false, 20,
         {{step_kind::button, SDL_GAMEPAD_BUTTON_DPAD_UP}, {step_kind::button, SDL_GAMEPAD_BUTTON_SOUTH},
          {step_kind::button, SDL_GAMEPAD_BUTTON_DPAD_DOWN}, {step_kind::button, SDL_GAMEPAD_BUTTON_SOUTH},
          {step_kind::button, SDL_GAMEPAD_BUTTON_START}},
         "/a"},
    };
    for (const auto& c : cases) {
        script(c.steps);
        EXPECT_EQ(menu->input_text("Name", "Your name", c.initial, c.masked, c.max), c.expected) << c.name;
    }
    EXPECT_EQ(records.back().rows.at(2),
              "Type it, or use the stick: up and down pick a letter, left and right move along.");
    EXPECT_EQ(records.back().hint, "ENTER: DONE    ESC: CANCEL    BACKSPACE: DELETE");

    script({key(SDL_SCANCODE_LEFT), key(SDL_SCANCODE_ESCAPE)});
    // The literal is split because c is a hex digit and would otherwise be read as part of the
    // escape before it. The text is three characters in four bytes and is masked by three stars,
    // with the cursor shown as an underscore that Left moves back by one star.
    EXPECT_EQ(menu->input_text("Password", "", "a\xc3\xa9" "c", true, 20), std::nullopt);
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[0].rows.at(0), "***_");
    EXPECT_EQ(records[1].rows.at(0), "**_*");
}

TEST_F(LauncherScreens, KeyCaptureAnswersWithTheBinding)
{
    // An expected of {} is a capture that was given up, with captured false. Delete also yields
    // binding_kind::none, but with captured true, because clearing a binding is an answer.
    struct capture_case {
        const char* name;
        bool offer_general;
        std::vector<step> steps;
        captured_binding expected;
    };
    // Backspace depends on offer_general: with it the binding is inherited, without it Backspace
    // clears as Delete does. A repeat is not a new press, so the held A is passed over and B is
    // bound.
    const capture_case cases[] = {
        {"a key", true, {key(SDL_SCANCODE_A)}, {{binding_kind::key, SDL_SCANCODE_A, 0}, true}},
        {"delete clears", true, {key(SDL_SCANCODE_DELETE)}, {{binding_kind::none, -1, 0}, true}},
        {"backspace inherits", true, {key(SDL_SCANCODE_BACKSPACE)}, {{binding_kind::inherit, -1, 0}, true}},
        {"backspace clears", false, {key(SDL_SCANCODE_BACKSPACE)}, {{binding_kind::none, -1, 0}, true}},
        {"escape", true, {key(SDL_SCANCODE_ESCAPE)}, {}},
        {"repeats ignored", true, {held(SDL_SCANCODE_A), key(SDL_SCANCODE_B)},
         {{binding_kind::key, SDL_SCANCODE_B, 0}, true}},
    };
    for (const auto& c : cases) {
        script(c.steps);
        const captured_binding got = menu->capture_binding("Bind", "Coin 1", true, 0, c.offer_general);
        EXPECT_EQ(got.captured, c.expected.captured) << c.name;
        EXPECT_EQ(got.binding, c.expected.binding) << c.name;
    }
    EXPECT_EQ(records.back().rows, std::vector<std::string>{"Press the key now"});
    EXPECT_EQ(records.back().hint, "ESC: CANCEL    DELETE: CLEAR    BACKSPACE: USE GENERAL");

    script({});
    // This asks for a gamepad binding from an id that no pad here has. The call has to return
    // instead of waiting for a press that cannot come, and the empty records list shows that it
    // drew nothing.
    const captured_binding none = menu->capture_binding("Bind", "", false, 4242, false);
    EXPECT_FALSE(none.captured);
    EXPECT_EQ(none.binding, (input_binding{binding_kind::none, 0, 0}));
    EXPECT_TRUE(records.empty());
}

TEST_F(LauncherScreens, GamepadCaptureMeasuresAxesFromWhereTheyRest)
{
    // The hidden window never has focus; SDL drops pad input without it unless told otherwise.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    virtual_pad pad;
    const auto pads = menu->connected_controllers();
    pad.set_axis(SDL_GAMEPAD_AXIS_RIGHTX, 3000);
    // SDL_GetGamepadFromID finds a pad only once it has been opened, so null here would mean that
    // the axis cannot be read.
    SDL_Gamepad* seen = SDL_GetGamepadFromID(pad.id);
    ASSERT_NE(seen, nullptr);
    // The new axis value shows up in SDL after a joystick update, so this pumps for up to 100
    // tries. Starting the capture sooner could take 0 for the resting place and the step to 3000
    // for movement.
    for (int i = 0; i < 100 && SDL_GetGamepadAxis(seen, SDL_GAMEPAD_AXIS_RIGHTX) != 3000; ++i) {
        SDL_UpdateJoysticks();
        SDL_Delay(1);
    }
    ASSERT_EQ(SDL_GetGamepadAxis(seen, SDL_GAMEPAD_AXIS_RIGHTX), 3000);
    // With the axis resting at 3000, 18000 is a travel of 15000 and -13000 a travel of 16000 the
    // other way. Only the second is enough, so the answer is the negative direction. Measured from
    // zero, 18000 would be the larger of the two and would come first.
    script({{step_kind::axis, SDL_GAMEPAD_AXIS_RIGHTX, 18000}, {step_kind::axis, SDL_GAMEPAD_AXIS_RIGHTX, -13000}},
           pad.id);
    ASSERT_EQ(pads.size(), 1u);
    EXPECT_EQ(pads[0].name, "VELK Test Pad");
    EXPECT_EQ(pads[0].guid.size(), 32u);
    EXPECT_EQ(pads[0].joystick_id, pad.id);
    captured_binding got = menu->capture_binding("Bind", "", false, static_cast<std::int32_t>(pad.id), false);
    EXPECT_TRUE(got.captured);
    EXPECT_EQ(got.binding, (input_binding{binding_kind::axis, SDL_GAMEPAD_AXIS_RIGHTX, -1}));
    EXPECT_EQ(records.back().rows, std::vector<std::string>{"Press a button or move an axis now"});

    script({key(SDL_SCANCODE_A), {step_kind::button, SDL_GAMEPAD_BUTTON_WEST}}, pad.id);
    // The key press comes first but does not count in a gamepad capture, so the west button behind
    // it is the answer.
    got = menu->capture_binding("Bind", "", false, static_cast<std::int32_t>(pad.id), false);
    EXPECT_EQ(got.binding, (input_binding{binding_kind::button, SDL_GAMEPAD_BUTTON_WEST, 0}));
}

TEST_F(LauncherScreens, TallMessageScrollsWithinItsLimitsAndOnlyTheButtonDismisses)
{
    std::string text;
    for (int i = 0; i < 60; ++i) text += "Line " + std::to_string(i) + " of a long report\n";
    // A click above the button that dismissed would leave out the Home that follows it.
    script({key(SDL_SCANCODE_END), key(SDL_SCANCODE_PAGEDOWN), click(200, 600), key(SDL_SCANCODE_HOME),
            click(200, 640)});
    menu->show_message("Report", text, "OK");
    std::vector<std::int32_t> scrolls;
    for (const auto& r : records)
        if (scrolls.empty() || scrolls.back() != r.scroll) scrolls.push_back(r.scroll);
    ASSERT_EQ(scrolls.size(), 3u);
    EXPECT_EQ(scrolls[0], 0);
    EXPECT_GT(scrolls[1], 0); // the end, kept by Page Down
    EXPECT_EQ(scrolls[2], 0);
    EXPECT_EQ(records[0].hint, "UP/DOWN: SCROLL");
    EXPECT_EQ(records[0].rows, std::vector<std::string>{">  OK"});

    script({key(SDL_SCANCODE_END), key(SDL_SCANCODE_DOWN), held(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_RETURN)});
    menu->show_message("Short", "One line.", "OK");
    ASSERT_FALSE(records.empty());
    // A message that fits has nowhere to scroll, so End, Down and a held Down leave it at 0 and no
    // scroll hint is given.
    for (const auto& r : records) EXPECT_EQ(r.scroll, 0);
    EXPECT_EQ(records[0].hint, "");
}

TEST_F(LauncherScreens, ProgressFrameFillsItsBarAndCardsCountTheirFrames)
{
    const auto pixel = [](const std::vector<std::uint8_t>& frame, int x, int y) {
        const std::size_t at = (static_cast<std::size_t>(y) * 1280 + x) * 4;
        return std::vector<int>{frame[at], frame[at + 1], frame[at + 2]};
    };
    std::vector<std::uint8_t> frame;
    // The pixels can be read while a frame is being drawn but not afterwards, as the empty read
    // further down shows, so the copy is made inside the callback.
    on_frame = [&](const launcher_screen_record&) { frame = read_launcher_frame(); };
    script({});
    // The amount is held within 0 and 1. At 2.0 the point at x 400 has the colour of the filled
    // bar, and at -0.5 that of the empty one.
    menu->show_progress("Scanning", 2.0f);
    ASSERT_EQ(frame.size(), 1280u * 720 * 4);
    EXPECT_EQ(pixel(frame, 400, 462), (std::vector<int>{56, 198, 255}));
    EXPECT_EQ(pixel(frame, 10, 300), (std::vector<int>{14, 26, 38}));
    EXPECT_EQ(pixel(frame, 10, 100), (std::vector<int>{8, 13, 20}));
    menu->show_progress("", -0.5f);
    EXPECT_EQ(pixel(frame, 400, 462), (std::vector<int>{26, 40, 54}));
    EXPECT_EQ(records.back().prompt, "");
    on_frame = {};
    EXPECT_TRUE(read_launcher_frame().empty());

    script({});
    menu->show_card("Ridge Racer", "Cabinet 1", {});
    EXPECT_EQ(records.size(), 25u);
    script({});
    int calls = 0;
    menu->show_card("Ridge Racer", "", [&](float& p) {
        p = static_cast<float>(++calls) / 3.0f;
        return calls <= 3;
    });
    // The callback returns true three times, with p at 1/3, 2/3 and 1, and false on the fourth
    // call. Those three frames come on top of the 25 a card gets without a callback.
    EXPECT_EQ(records.size(), 28u);
}

// The helper that presses Escape has to run in the background, since system waits for its command
// and the child opens the box later. It looks up to 600 times, 0.1 seconds apart, with 60 seconds
// as the limit.
TEST(LauncherFonts, MissingFontsLeaveTheWindowUnreadyAndChoiceGoesToTheMessageBox)
{
    // Escape for the message box comes from outside the child. SDL's X11 box sets no class, so
    // it is found in the window tree rather than by xdotool's name search.
    std::system(R"sh((timeout 60 sh -c 'for i in $(seq 600); do w=$(xwininfo -root -tree | grep -F "\"Font fallback\": ()" | head -n 1 | awk "{print \$1}"); [ -n "$w" ] && xdotool windowfocus --sync $w key Escape && break; sleep 0.1; done' >/dev/null 2>&1 &))sh");
    // The environment changes and the replaced font list stay in the child process, away from the
    // other tests. Its printed lines carry the results back.
    const forked_result child = run_forked([] {
        unsetenv("WINDIR");
        unsetenv("VELK_AUTOPILOT");
        setenv("VELK_MENU_WINDOWED", "1", 1);
        {
            // A scope of its own closes this menu before the font list is replaced. It shows that
            // the same setup is ready when a font opens, so the later ready 0 comes from the
            // fonts.
            launcher_menu menu;
            std::printf("dejavu %d\n", menu.ready());
        }
        set_launcher_font_candidates(launcher_font_candidates{{"/nonexistent/a.ttf", "/nonexistent/b.ttf"}, {}});
        launcher_menu menu;
        std::printf("ready %d\n", menu.ready());
        // Without a font input_text gives back an empty optional, while choose still asks through
        // a message box, where Escape gives -1.
        std::printf("text %d\n", menu.input_text("Name", "", "abc", false, 10).has_value());
        std::vector<launcher_menu_item> items;
        items.emplace_back("One", "", 0, 0, false, "");
        std::printf("choose %d\n", menu.choose("Font fallback", "Pick", items, "Back", 0));
    });
    ASSERT_TRUE(child.finished) << child.err;
    EXPECT_EQ(child.out, "dejavu 1\nready 0\ntext 0\nchoose -1\n");
    const std::string line = "Could not open a launcher font: ";
    // Marks the first report. The searches that start from here check that both files are listed
    // in order and that the line is not printed a second time.
    const auto at = child.err.find(line);
    ASSERT_NE(at, std::string::npos) << child.err;
    // Each file tried, with the library's reason.
    EXPECT_EQ(child.err.find(line + "tried /nonexistent/a.ttf ("), at) << child.err;
    EXPECT_NE(child.err.find("; /nonexistent/b.ttf (", at), std::string::npos) << child.err;
    EXPECT_EQ(child.err.find(line, at + 1), std::string::npos);
    EXPECT_EQ(child.err.find("Could not show launcher menu: "), std::string::npos) << "the box was not shown";
}
