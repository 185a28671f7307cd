// The controls screens in a real launcher window on the test X server (VELK_MENU_WINDOWED=1),
// hidden so that it covers no other program's window. Keys and pad buttons are queued before a
// screen runs; the screen observer records every frame, and input.ini (in a fresh config folder)
// is read back at each frame.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "launcher/controls/controls_screens.h"
#include "input/input_mapping_file.h"
#include "romset/catalogue.h"
#include "tests/input/input_test_env.h"
#include "tests/input/virtual_pad.h"
#include "tests/launcher/frame_shots.h"
#include "tests/launcher/screen_time_limit.h"
#include "platform/background_saver.h"
#include "tests/support/lock_holder.h"
#include "tests/support/launcher_test_seams.h"

namespace {

// A key press, or a button of the script's pad.
struct press {
    // Left implicit so that a script can mix bare scancodes and pad_button results in one braced
    // list.
    press(SDL_Scancode k) : key(k) {}
    SDL_Scancode key;
    // Button 0 is a real gamepad button, so -1 marks a key press and script tests for 0 or more.
    int button = -1;
};
press pad_button(int button)
{
    press p(SDL_SCANCODE_UNKNOWN);
    p.button = button;
    return p;
}

constexpr SDL_Scancode up = SDL_SCANCODE_UP, down = SDL_SCANCODE_DOWN, enter = SDL_SCANCODE_RETURN,
                       escape = SDL_SCANCODE_ESCAPE;

// The empty key marks the General profile, whose controls the games fall back on; the board value
// merely fills the field.
const controls_game general{"", "General Defaults", board_type::system22};
const controls_game ridge_racer{"ridgerac", "Ridge Racer", board_type::system22};
const controls_game galaxian{"galaxian", "Galaxian", board_type::galaxian};

// Runs the real screens without a player. A test queues its presses with script, calls a screen
// function that blocks until those presses have closed it, and then checks the recorded frames.
// The presses must match the screens exactly: one too few leaves a screen waiting, which TearDown
// reports through the time limit, and one too many reaches the next screen.
class ControlsScreens : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("VELK_MENU_WINDOWED", "1", 1);
        unsetenv("VELK_AUTOPILOT");
        unsetenv("WINDIR");
        // Keep the pointer off the window: an entering pointer would move a list's highlight.
        std::system("xdotool mousemove 1919 1079 >/dev/null 2>&1");
        // The hidden window never has focus; SDL drops pad input without it unless told otherwise.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        menu = std::make_unique<launcher_menu>();
        ASSERT_TRUE(menu->ready());
        int count = 0;
        SDL_Window** windows = SDL_GetWindows(&count);
        // With exactly one window open, the first entry must be the launcher's. Its id goes into
        // each key event that script builds.
        ASSERT_EQ(count, 1);
        window_id = SDL_GetWindowID(windows[0]);
        SDL_HideWindow(windows[0]);
        // SDL hands the array over to the caller; the windows in it stay SDL's.
        SDL_free(windows);
        // The three vectors grow by one entry per frame, so one index finds a frame, its time and
        // the input.ini text of that moment. The test's own hook runs last and finds its frame
        // already stored.
        set_screen_observer([this](const launcher_screen_record& r) {
            records.push_back(r);
            shown_at.push_back(std::chrono::steady_clock::now());
            files.push_back(ini());
            if (on_frame) on_frame(r);
        });
        // Long enough for a slow, loaded machine; a screen that returns ends well before it.
        time_limit = std::make_unique<screen_time_limit>(60000);
    }

    void TearDown() override
    {
        // Asked before the reset, which destroys the object that holds the answer.
        EXPECT_FALSE(time_limit->expired()) << "a screen did not return";
        time_limit.reset();
        // The observer captures this fixture, so it is removed before the menu and the members it
        // writes to are gone.
        set_screen_observer({});
        menu.reset();
        set_plugin_games({});
    }

    // Queues the presses for the screens that run next and forgets the frames of the last ones.
    void script(const std::vector<press>& presses, SDL_JoystickID pad = 0)
    {
        // A test that runs two scripts must copy what it needs from the first run before it queues
        // the second.
        records.clear();
        shown_at.clear();
        files.clear();
        for (const press& p : presses) {
            SDL_Event e{};
            if (p.button >= 0) {
                e.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
                // SDL never gives a joystick the id 0, so a script that holds pad buttons has to
                // pass the id of its pad.
                e.gbutton.which = pad;
                e.gbutton.button = static_cast<Uint8>(p.button);
                e.gbutton.down = true;
            } else {
                // Only the press is queued, without a release.
                e.type = SDL_EVENT_KEY_DOWN;
                e.key.windowID = window_id;
                e.key.scancode = p.key;
                // The key code is looked up from the scancode with no modifiers, so both fields of
                // the event name the same key.
                e.key.key = SDL_GetKeyFromScancode(p.key, SDL_KMOD_NONE, false);
                e.key.down = true;
            }
            // The whole script is in SDL's queue before any screen runs, and each screen takes its
            // presses from the front.
            SDL_PushEvent(&e);
        }
    }

    std::string ini() const { return test_env::read_file(input_mapping_path()); }
    bool has_line(const std::string& text, const std::string& line) const
    {
        // The line breaks force a match on a whole line: keyboard.coin1=key:4 is found neither in
        // keyboard.coin1=key:45 nor at the end of game.ridgerac.keyboard.coin1=key:4. The one put
        // before the text lets its first line match; a last line without a line break does not.
        return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
    }

    // The first frame of each time a screen with this title opened, with input.ini as it was then.
    struct opening {
        launcher_screen_record record;
        std::string file;
    };
    std::vector<opening> openings(const std::string& title) const
    {
        std::vector<opening> found;
        // A frame counts as an opening when the frame before it had another title. Frames A, A, B,
        // A give A two openings, at 0 and 3. A screen that redraws or reopens with no other title
        // between stays one opening.
        for (std::size_t i = 0; i < records.size(); ++i)
            if (records[i].title == title && (i == 0 || records[i - 1].title != title))
                found.push_back({records[i], files[i]});
        return found;
    }
    opening first(const std::string& title) const
    {
        const auto found = openings(title);
        EXPECT_FALSE(found.empty()) << "never shown: " << title;
        // The failed check above does not stop the test, so an empty opening is returned instead
        // of reading past the end.
        return found.empty() ? opening{} : found.front();
    }
    // Titles of the screens in the order they opened.
    std::vector<std::string> titles() const
    {
        std::vector<std::string> seen;
        // Runs of frames with one title shrink to one entry: A, A, B, A becomes A, B, A.
        for (const auto& r : records)
            if (seen.empty() || seen.back() != r.title) seen.push_back(r.title);
        return seen;
    }

    // Declared first and so destroyed last: the temporary folders are still there while the other
    // members are destroyed.
    isolated_input_env env;
    std::unique_ptr<launcher_menu> menu;
    SDL_WindowID window_id = 0;
    std::unique_ptr<screen_time_limit> time_limit;
    std::vector<launcher_screen_record> records;
    std::vector<std::chrono::steady_clock::time_point> shown_at;
    std::vector<std::string> files;
    std::function<void(const launcher_screen_record&)> on_frame;
};

using rows = std::vector<std::string>;

} // namespace

TEST_F(ControlsScreens, BoardMenuOffersGeneralAndTheBoardsThatHoldGames)
{
    script({escape});
    show_controls_menu(*menu, {});
    const auto empty = first("Controllers / Keyboard").record;
    EXPECT_EQ(empty.rows, (rows{"General Defaults  [fallback for all games]", "Back to Main Menu"}));
    EXPECT_EQ(empty.prompt, "Set General fallback controls. Installed games will appear here after they are imported.");
    EXPECT_EQ(empty.selected, 0);

    plugin_game zeta;
    zeta.short_name = "zeta";
    zeta.title = "Zeta";
    // The library row passed below carries this same path. The screens then show the plugin's
    // title, not the row's label with its ready mark.
    zeta.library_path = "/plugins/zeta.so";
    set_plugin_games({zeta});
    // Native Games, Zeta, back to the games, back to the boards; General, back; leave.
    script({down, enter, enter, escape, escape, enter, escape, escape});
    show_controls_menu(*menu, {{"/plugins/zeta.so", "Zeta  [ready]", board_type::games, ""}});
    // The Enter after the two Escapes opens General without any Down before it. That works only if
    // the board menu has gone back to its first row; had it kept its row, Native Games would open
    // again.
    EXPECT_EQ(titles(), (rows{"Controllers / Keyboard", "Native Games Controls", "Zeta - Devices",
                              "Native Games Controls", "Controllers / Keyboard", "General Defaults - Devices",
                              "Controllers / Keyboard"}));
    const auto boards = first("Controllers / Keyboard").record;
    EXPECT_EQ(boards.rows,
              (rows{"General Defaults  [fallback for all games]", "Native Games  (1)", "Back to Main Menu"}));
    EXPECT_EQ(boards.prompt,
              "Choose General fallback controls or an arcade board. Games are grouped like the ROM selector.");
    const auto games = first("Native Games Controls").record;
    EXPECT_EQ(games.rows, (rows{"Zeta", "Back to Boards"}));
    EXPECT_EQ(games.prompt,
              "Choose an installed game. Only overrides are stored; every other control continues to follow General.");
    // The last row names the place the caller returns to: the games of a board here, the boards
    // for General.
    EXPECT_EQ(first("Zeta - Devices").record.rows.back(), "Back to Games");
    EXPECT_EQ(first("Zeta - Devices").record.prompt,
              "Configure only Zeta. Controls marked [General] follow the fallback profile. No SDL game controller is "
              "currently detected.");
    EXPECT_EQ(first("General Defaults - Devices").record.rows.back(), "Back to Boards");
    EXPECT_EQ(openings("Controllers / Keyboard").back().record.selected, 0)
        << "the board menu reopens on its first row";
}

TEST_F(ControlsScreens, GeneralKeyboardEditorListsTabsAndConfirmsOnlyOnTheirRow)
{
    input_mapping mapping = make_default_mapping();
    // Coin 1 starts on A so that a reset has something to undo. The mapping is not saved, so
    // input.ini stays empty until the confirmed reset writes it.
    mapping.keyboard[input_action::coin1] = {binding_kind::key, SDL_SCANCODE_A, 0};
    // Reset row, Return at once (Cancel); then the reset row again, up to the confirming row.
    script({down, down, down, down, down, enter, enter, enter, up, enter, escape});
    // Five Downs reach row 5, the reset row. The first Enter opens the question and the second
    // takes Cancel; the third opens it again without moving, Up leaves Cancel for the reset, Enter
    // confirms and Escape leaves.
    show_device_mapping_editor(*menu, mapping, {general}, general, "Keyboard", true, std::nullopt);
    const auto tabs = openings("General Defaults - Keyboard");
    ASSERT_EQ(tabs.size(), 3u);
    EXPECT_EQ(tabs[0].record.rows, (rows{"Cabinet  (6)", "Driving / Flight  (10)", "Shooting / Right Stick  (4)",
                                         "Player 1  (7)", "Player 2  (7)", "Reset this device to VELK defaults",
                                         "Back to Devices"}));
    EXPECT_EQ(tabs[0].record.prompt, "Choose a control tab. Each tab contains only one type of arcade assignment.");
    EXPECT_EQ(tabs[1].record.selected, 5) << "the tab menu reopens on the row last chosen";
    EXPECT_EQ(tabs[1].file, "") << "a cancelled reset writes nothing";
    const auto confirmations = openings("Reset Keyboard");
    ASSERT_EQ(confirmations.size(), 2u);
    for (const auto& c : confirmations) {
        EXPECT_EQ(c.record.rows, (rows{"Reset all mappings", "Cancel"}));
        // The question opens on Cancel both times, so pressing Enter twice by mistake does not
        // wipe a device.
        EXPECT_EQ(c.record.selected, 1);
        EXPECT_EQ(c.record.prompt, "Replace every mapping for this device with VELK's defaults?");
    }
    EXPECT_EQ(mapping.keyboard, default_keyboard_profile());
    // Scancode 34 is the 5 key, the default for coin 1; A would read key:4. The text was taken at
    // the first frame after the question closed, so the reset was on the disk by then.
    EXPECT_TRUE(has_line(tabs[2].file, "keyboard.coin1=key:34"));
}

TEST_F(ControlsScreens, GameEditorDropsEveryOverrideOnlyWhenConfirmed)
{
    input_mapping mapping = make_default_mapping();
    mapping.game_overrides("ridgerac").keyboard[input_action::coin1] = {binding_kind::key, SDL_SCANCODE_A, 0};
    // Saved beforehand, so the file can show that the override survives the cancelled pass and
    // disappears after the confirmed one.
    ASSERT_TRUE(mapping.save());
    script({down, down, down, enter, enter, enter, up, enter, escape});
    show_device_mapping_editor(*menu, mapping, {general, ridge_racer}, ridge_racer, "Keyboard", true, std::nullopt);
    const auto tabs = openings("Ridge Racer - Keyboard");
    ASSERT_EQ(tabs.size(), 3u);
    // This game has two tabs instead of five, so the row that drops the overrides is row 3, which
    // the script's three Downs reach.
    EXPECT_EQ(tabs[0].record.rows, (rows{"Cabinet  (6)", "Driving / Flight  (10)",
                                         "Copy this keyboard from another game...",
                                         "Use General mappings for every control", "Back to Devices"}));
    EXPECT_TRUE(has_line(tabs[1].file, "game.ridgerac.keyboard.coin1=key:4"));
    const auto confirmations = openings("Restore General - Keyboard");
    ASSERT_EQ(confirmations.size(), 2u);
    EXPECT_EQ(confirmations[0].record.rows, (rows{"Use all General mappings", "Cancel"}));
    EXPECT_EQ(confirmations[0].record.selected, 1);
    EXPECT_EQ(confirmations[0].record.prompt,
              "Remove every game-specific override for this device? This game will follow its General mappings again.");
    // A game is reset to inheriting, not to a copy of the defaults, so later changes to General
    // still reach it.
    EXPECT_EQ(mapping.game_overrides("ridgerac").keyboard, make_inherit_profile());
    // Inherited controls are not written, so no line with this game's prefix may be left.
    EXPECT_EQ(tabs[2].file.find("game.ridgerac"), std::string::npos);
}

TEST_F(ControlsScreens, KeyboardCaptureStoresKeysInheritAndNoneByScope)
{
    input_mapping mapping = make_default_mapping();
    // Cabinet tab; coin 1 gets A, then Backspace; row 2 opens a capture that Escape cancels.
    script({enter, enter, SDL_SCANCODE_A, enter, SDL_SCANCODE_BACKSPACE, down, down, enter, escape, escape, escape});
    show_device_mapping_editor(*menu, mapping, {general, ridge_racer}, ridge_racer, "Keyboard", true, std::nullopt);
    const auto lists = openings("Ridge Racer - Keyboard - Cabinet");
    // One opening at the start and one after each of the three captures make four: A stored,
    // General restored, capture cancelled.
    ASSERT_EQ(lists.size(), 4u);
    EXPECT_EQ(lists[0].record.prompt, "Choose a control, then press its keyboard key. Delete leaves it unmapped for "
                                      "this game; Backspace restores the General mapping.");
    EXPECT_EQ(lists[0].record.rows.front(), "Cabinet - Coin 1  :  Key 5  [General]");
    EXPECT_EQ(lists[0].record.rows.back(), "Back to Control Tabs");
    EXPECT_EQ(lists[1].record.rows.front(), "Cabinet - Coin 1  :  Key A");
    // SDL's scancode for A is 4.
    EXPECT_TRUE(has_line(lists[1].file, "game.ridgerac.keyboard.coin1=key:4"));
    EXPECT_EQ(lists[1].record.selected, 0);
    EXPECT_EQ(lists[2].record.rows.front(), "Cabinet - Coin 1  :  Key 5  [General]");
    EXPECT_EQ(lists[2].file.find("game.ridgerac"), std::string::npos) << "inherit is the unwritten default";
    EXPECT_EQ(lists[3].record.selected, 2) << "a cancelled capture reopens on its row";
    EXPECT_EQ(lists[3].record.rows, lists[2].record.rows);
    EXPECT_EQ(lists[3].file, lists[2].file);
    const auto capture = first("Map Ridge Racer - Keyboard").record;
    EXPECT_EQ(capture.prompt, "Mapping: Cabinet - Coin 1\n\nEscape cancels without changing the current mapping.");
    EXPECT_EQ(capture.hint, "ESC: CANCEL    DELETE: CLEAR    BACKSPACE: USE GENERAL");

    // General has nothing to fall back on, so Backspace clears a control just as Delete does. Coin
    // 1 is cleared with one key and coin 2 with the other to cover both.
    script({enter, enter, SDL_SCANCODE_DELETE, down, enter, SDL_SCANCODE_BACKSPACE, escape, escape});
    show_device_mapping_editor(*menu, mapping, {general}, general, "Keyboard", true, std::nullopt);
    const auto general_lists = openings("General Defaults - Keyboard - Cabinet");
    ASSERT_EQ(general_lists.size(), 3u);
    EXPECT_EQ(general_lists[0].record.prompt,
              "Choose a control, then press its keyboard key. Delete or Backspace clears a mapping.");
    EXPECT_EQ(general_lists[2].record.rows[0], "Cabinet - Coin 1  :  Not mapped");
    EXPECT_EQ(general_lists[2].record.rows[1], "Cabinet - Coin 2  :  Not mapped");
    // A cleared control is written as none, unlike an inherited one, which leaves no line at all.
    EXPECT_TRUE(has_line(general_lists[2].file, "keyboard.coin1=none"));
    EXPECT_TRUE(has_line(general_lists[2].file, "keyboard.coin2=none"));
    EXPECT_EQ(first("Map General Defaults - Keyboard").record.hint, "ESC: CANCEL    DELETE/BACKSPACE: CLEAR MAPPING");
}

// Another program keeps the configuration folder's lock (another VELK, a backup tool): a new binding shows at once
// and stays, the screen says it is kept for later (a cabinet has no console), and it is on the disk once the lock is
// free; a reserved key still leaves the binding as it was.
TEST_F(ControlsScreens, ABindingUnderAHeldFolderLockIsKeptAndAReservedKeyLeavesItAsItWas)
{
    // Saved before the lock is taken, so the file has known contents that must stay the same while
    // the lock is held.
    ASSERT_TRUE(make_default_mapping().save());
    lock_holder holder(std::filesystem::path(input_mapping_path()).parent_path());
    // Without a running holder nothing would block the save, and the checks below would fail for
    // the wrong reason.
    ASSERT_GT(holder.pid, 0);
    input_mapping mapping = make_default_mapping();
    // The tab and coin 1 are opened, A is bound and Enter closes the notice. The next Enter
    // captures again, P is refused, Enter closes that message, and two Escapes leave the list and
    // the tabs.
    script({enter, enter, SDL_SCANCODE_A, enter, enter, SDL_SCANCODE_P, enter, escape, escape});
    testing::internal::CaptureStderr();  // the binding kept for later says so
    show_device_mapping_editor(*menu, mapping, {general}, general, "Keyboard", true, std::nullopt);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(titles(), (rows{"General Defaults - Keyboard", "General Defaults - Keyboard - Cabinet",
                              "Map General Defaults - Keyboard", "Controls kept - saving later",
                              "General Defaults - Keyboard - Cabinet", "Map General Defaults - Keyboard",
                              "P Is Reserved", "General Defaults - Keyboard - Cabinet",
                              "General Defaults - Keyboard"}));
    const auto kept = first("Controls kept - saving later").record;
    EXPECT_EQ(kept.prompt, "The controls file cannot be written just now (held by another program). VELK keeps the new "
                           "controls and every change after them, uses them and saves them to:\n\n" +
                               input_mapping_path() + "\n\nonce its folder can be written.");
    // The saver's own line stays, for a console and the log.
    EXPECT_NE(err.find("Controls kept but not saved yet: they will be saved to " + input_mapping_path()),
              std::string::npos) << err;
    // From the capture's last frame, which takes the key, to the next screen's first: shown, not judged (drawing
    // takes its own time on a busy machine); that the save never waits is the input file's test.
    std::size_t capture = 0;
    while (capture < records.size() && records[capture].title != "Map General Defaults - Keyboard") ++capture;
    while (capture + 1 < records.size() && records[capture + 1].title == records[capture].title) ++capture;
    // The loops above stop on the last frame of the first capture, or at the end when there was
    // none. The next frame must exist before its time is read.
    ASSERT_LT(capture + 1, records.size());
    const auto redraw =
        std::chrono::duration_cast<std::chrono::milliseconds>(shown_at[capture + 1] - shown_at[capture]);
    std::printf("the binding's redraw took %lld ms\n", static_cast<long long>(redraw.count()));
    const auto lists = openings("General Defaults - Keyboard - Cabinet");
    ASSERT_EQ(lists.size(), 3u);
    EXPECT_EQ(lists[0].record.rows.front(), "Cabinet - Coin 1  :  Key 5");
    // From the second opening on, the screen shows the new key while the file still holds the old
    // contents, so the rows must come from the mapping in memory.
    for (std::size_t i = 1; i < lists.size(); ++i) {
        EXPECT_EQ(lists[i].record.rows.front(), "Cabinet - Coin 1  :  Key A");
        EXPECT_EQ(lists[i].file, lists[0].file) << "nothing can be written while the lock is held";
    }
    const auto reserved = first("P Is Reserved").record;
    EXPECT_EQ(reserved.prompt, "This key is reserved to pause or resume emulation while a cabinet is running. "
                               "Choose a different gameplay key.");
    // Comparing whole mappings shows that the refused P changed no other control either; coin 1 on
    // A is the one difference from the defaults.
    input_mapping bound = make_default_mapping();
    bound.keyboard[input_action::coin1] = {binding_kind::key, SDL_SCANCODE_A, 0};
    EXPECT_EQ(binding_to_text(mapping.keyboard[input_action::coin1]), "key:4");
    EXPECT_TRUE(mapping == bound);

    holder.free();
    const auto freed = std::chrono::steady_clock::now();
    // The save happens in the background some time after the lock is released, so the file is read
    // every 10 ms for up to 30 seconds. The check after the loop decides the result.
    while (!has_line(ini(), "keyboard.coin1=key:4") && std::chrono::steady_clock::now() - freed < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(has_line(ini(), "keyboard.coin1=key:4"));
}

// A folder that stays unwritable costs one notice, not one more key on every binding: seven bindings take 15 keys,
// not 21; the same key again changes nothing and says nothing. Once the file is written, the next kept edit is
// told again.
TEST_F(ControlsScreens, AFolderThatStaysUnwritableIsToldOnceAndAnUnchangedBindingNotAtAll)
{
    ASSERT_TRUE(make_default_mapping().save());
    lock_holder holder(std::filesystem::path(input_mapping_path()).parent_path());
    ASSERT_GT(holder.pid, 0);
    input_mapping mapping = make_default_mapping();
    std::vector<press> keys{enter, enter, SDL_SCANCODE_A, enter};  // the tab; the first binding and its notice
    // The first binding took three presses with its notice, and B to G take two each: 3 + 12 = 15.
    // The second G is an extra, unchanged binding. If the notice came up again, it would swallow
    // an Enter and put the rest of the script out of step.
    for (SDL_Scancode key : {SDL_SCANCODE_B, SDL_SCANCODE_C, SDL_SCANCODE_D, SDL_SCANCODE_E, SDL_SCANCODE_F,
                             SDL_SCANCODE_G, SDL_SCANCODE_G}) {
        keys.push_back(enter);
        keys.push_back(key);
    }
    keys.push_back(escape);
    keys.push_back(escape);
    script(keys);
    int shots = 0;
    // The hook saves pictures of no more than the first three frames of the notice, numbered from
    // 1.
    on_frame = [&](const launcher_screen_record& r) {
        if (r.title == "Controls kept - saving later" && shots < 3) shoot_launcher_frame("controls-kept-" + std::to_string(++shots));
    };
    testing::internal::CaptureStderr();
    show_device_mapping_editor(*menu, mapping, {general}, general, "Keyboard", true, std::nullopt);
    // Ends the capture and drops the text. GoogleTest allows one stderr capture at a time, so it
    // has to end before the next one starts below.
    testing::internal::GetCapturedStderr();
    // The hook refers to a local variable, so it is removed as soon as the screens have returned.
    on_frame = {};
    const std::vector<std::string> seen = titles();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "Controls kept - saving later"), 1) << testing::PrintToString(seen);
    // Ending on the tab menu shows that the presses stayed in step: the last two Escapes closed
    // the list and then the tabs.
    EXPECT_EQ(seen.back(), "General Defaults - Keyboard") << testing::PrintToString(seen);
    EXPECT_EQ(binding_to_text(mapping.keyboard[input_action::coin1]), "key:10");  // G

    // Written once the lock is free; kept again later, the player is told again.
    holder.free();
    // Called with the lock free and before the file is read, so no polling loop is needed here.
    platform::finish_background_saves();
    EXPECT_TRUE(has_line(ini(), "keyboard.coin1=key:10"));
    lock_holder again(std::filesystem::path(input_mapping_path()).parent_path());
    ASSERT_GT(again.pid, 0);
    // H differs from the stored G, so this is a real change. It needs one extra Enter because the
    // successful save makes the notice due again.
    script({enter, enter, SDL_SCANCODE_H, enter, escape, escape});
    testing::internal::CaptureStderr();
    show_device_mapping_editor(*menu, mapping, {general}, general, "Keyboard", true, std::nullopt);
    testing::internal::GetCapturedStderr();
    const std::vector<std::string> later = titles();
    EXPECT_EQ(std::count(later.begin(), later.end(), "Controls kept - saving later"), 1) << testing::PrintToString(later);
    // The lock is released first, since the waiting save cannot be written while it is held.
    // Finishing it here keeps it from running on after the test's folder is removed.
    again.free();
    platform::finish_background_saves();
}

TEST_F(ControlsScreens, CopyChooserCopiesOneDeviceFromAGameOrFromGeneral)
{
    input_mapping mapping = make_default_mapping();
    // The two games override different controls, so the copy can be seen to replace rather than
    // merge: coin 1 must arrive and Ridge Racer's own coin 2 must go.
    mapping.game_overrides("galaxian").keyboard[input_action::coin1] = {binding_kind::key, SDL_SCANCODE_A, 0};
    mapping.game_overrides("ridgerac").keyboard[input_action::coin2] = {binding_kind::key, SDL_SCANCODE_B, 0};
    const std::vector<controls_game> games{general, ridge_racer, galaxian};
    // Copy row; Galaxian's board, Galaxian, confirm; then the copy row again, General, confirm.
    script({down, down, enter, down, enter, enter, up, enter, enter, enter, enter, up, enter, enter, escape});
    // Two Downs reach the copy row. In the chooser Down skips General for the board; in each
    // confirmation Up leaves Cancel. The last Enter of a round closes the message, and the tab
    // menu comes back on the copy row, so the second round starts with Enter alone.
    show_device_mapping_editor(*menu, mapping, games, ridge_racer, "Keyboard", true, std::nullopt);
    EXPECT_EQ(titles(), (rows{"Ridge Racer - Keyboard", "Copy Controls From", "Galaxian hardware Profiles",
                              "Copy keyboard to Ridge Racer", "Controls Copied", "Ridge Racer - Keyboard",
                              "Copy Controls From", "Copy keyboard to Ridge Racer", "Controls Copied",
                              "Ridge Racer - Keyboard"}));
    const auto chooser = first("Copy Controls From").record;
    EXPECT_EQ(chooser.rows, (rows{"General Defaults  [remove all game overrides]", "Galaxian hardware  (1)",
                                  "Cancel Copy"}))
        << "a game alone on its board does not list that board";
    EXPECT_EQ(chooser.prompt, "Choose General or a board containing an installed source game. Copying replaces "
                              "every override for Ridge Racer.");
    EXPECT_EQ(first("Galaxian hardware Profiles").record.rows, (rows{"Galaxian", "Back to Boards"}));
    const auto confirmation = first("Copy keyboard to Ridge Racer").record;
    EXPECT_EQ(confirmation.rows, (rows{"Copy this device", "Cancel"}));
    EXPECT_EQ(confirmation.selected, 1);
    EXPECT_EQ(confirmation.prompt,
              "Replace this device's game-specific mappings with Galaxian? Other devices will not be changed.");
    const auto copied = openings("Controls Copied");
    ASSERT_EQ(copied.size(), 2u);
    EXPECT_EQ(copied[0].record.prompt, "Galaxian is now the keyboard profile for Ridge Racer.");
    EXPECT_TRUE(has_line(copied[0].file, "game.ridgerac.keyboard.coin1=key:4"));
    // Key 5 is the scancode of B, Ridge Racer's own override from before the copy.
    EXPECT_FALSE(has_line(copied[0].file, "game.ridgerac.keyboard.coin2=key:5"));
    EXPECT_EQ(copied[1].record.prompt, "General Defaults is now the keyboard profile for Ridge Racer.");
    // Copying from General stores no values: the game goes back to inheriting and its lines
    // vanish, while the source game in the next check keeps its own.
    EXPECT_EQ(copied[1].file.find("game.ridgerac"), std::string::npos);
    EXPECT_TRUE(has_line(copied[1].file, "game.galaxian.keyboard.coin1=key:4"));
    EXPECT_EQ(mapping.game_overrides("ridgerac").keyboard, make_inherit_profile());
}

TEST_F(ControlsScreens, GamepadCopyWithoutGuidFailsAndChangesNothing)
{
    input_mapping mapping = make_default_mapping();
    // The pad's first field is empty, so there is no GUID to file a copied profile under.
    const connected_controller pad{"", "Pad", 0};
    // Copy row, General, Up to the confirming row and Enter; one more Enter closes the failure
    // message and Escape leaves the editor.
    script({down, down, enter, enter, up, enter, enter, escape});
    show_device_mapping_editor(*menu, mapping, {general, ridge_racer}, ridge_racer, "Pad", false, pad);
    // Only the entry the editor made when it opened.
    input_mapping expected = make_default_mapping();
    expected.game_overrides("ridgerac").controller_profile("");
    EXPECT_EQ(first("Ridge Racer - Pad").record.rows[2], "Copy this controller from another game...");
    EXPECT_EQ(first("Copy Pad to Ridge Racer").record.selected, 1);
    const auto failed = first("Could Not Copy Controls");
    EXPECT_EQ(failed.record.prompt, "The selected device profile could not be copied.");
    EXPECT_EQ(failed.record.rows, (rows{">  Back to Controls"}));
    // The mapping was not saved before the screen ran, so an empty file shows that the failed copy
    // wrote nothing.
    EXPECT_EQ(failed.file, "");
    EXPECT_EQ(mapping, expected);
}

TEST_F(ControlsScreens, DevicesListFindsAPadAttachedWhileItIsOpen)
{
    input_mapping mapping = make_default_mapping();
    std::unique_ptr<virtual_pad> pad;
    // The pad is plugged in from the first frame's hook, after the screen has already been drawn
    // without it.
    on_frame = [&](const launcher_screen_record&) {
        if (!pad) pad = std::make_unique<virtual_pad>();
    };
    // Row 1 of the list without a pad is the refresh row, which Down and Enter take.
    script({down, enter, escape});
    show_input_devices(*menu, mapping, {general}, general, "Back to Boards");
    // The hook refers to the local pad, so it must not outlive this test body.
    on_frame = {};
    const auto lists = openings("General Defaults - Devices");
    ASSERT_FALSE(lists.empty());
    EXPECT_EQ(lists[0].record.rows, (rows{"Keyboard", "Refresh plugged-in devices", "Back to Boards"}));
    EXPECT_EQ(lists[0].record.prompt, "These are the fallback controls used by every game unless that game has an "
                                      "override. No SDL game controller is currently detected.");
    ASSERT_TRUE(pad);
    // A GUID is 32 hex digits as text, plus the closing zero.
    char guid[33] = {};
    SDL_GUIDToString(SDL_GetJoystickGUIDForID(pad->id), guid, sizeof guid);
    // The list keeps its title when it is rebuilt, so openings would show its first frame, without
    // the pad. The last recorded frame has the new row.
    const auto& last = records.back();
    EXPECT_EQ(last.rows, (rows{"Keyboard", "Controller 1 - VELK Test Pad  [" + std::string(guid, 8) + "]",
                               "Refresh plugged-in devices", "Back to Boards"}));
    EXPECT_EQ(last.prompt, "These are the fallback controls used by every game unless that game has an override.");
}

TEST_F(ControlsScreens, GamepadListShowsTheDpadMirrorAndCapturesAButton)
{
    virtual_pad pad;
    char guid[33] = {};
    SDL_GUIDToString(SDL_GetJoystickGUIDForID(pad.id), guid, sizeof guid);
    input_mapping mapping = make_default_mapping();
    // Controller 1, Player 1 tab, Left: a letter key is ignored, the pad's West button is taken.
    script({down, enter, down, down, down, enter, enter, SDL_SCANCODE_A, pad_button(SDL_GAMEPAD_BUTTON_WEST), escape,
            escape, escape},
           pad.id);
    // The pad is row 1 and Player 1 is row 3 of its tabs. After the capture three Escapes leave
    // the control list, the tabs and the device list.
    show_input_devices(*menu, mapping, {general}, general, "Back to Boards");
    const auto lists = openings("General Defaults - VELK Test Pad - Player 1");
    ASSERT_EQ(lists.size(), 2u);
    // The last value is the direction: -1 on the left stick's horizontal axis means left.
    const input_binding stick{binding_kind::axis, SDL_GAMEPAD_AXIS_LEFTX, -1};
    EXPECT_EQ(lists[0].record.rows[0], "Player 1 - Left  :  " + describe_binding(stick) + " + " +
                                           describe_binding({binding_kind::button, SDL_GAMEPAD_BUTTON_DPAD_LEFT, 0}) +
                                           "  [Default mirror]");
    EXPECT_EQ(lists[0].record.prompt, "Choose a control, then press a button or move an axis on this controller. "
                                      "Delete or Backspace clears a mapping.");
    // A binding the player has chosen replaces both the stick and its mirrored D-pad button in the
    // row.
    EXPECT_EQ(lists[1].record.rows[0],
              "Player 1 - Left  :  " + describe_binding({binding_kind::button, SDL_GAMEPAD_BUTTON_WEST, 0}));
    // West is button 2 in SDL's numbering. The file uses the pad's full GUID as the key, while the
    // device list shows its first eight digits.
    EXPECT_TRUE(has_line(lists[1].file, "controller." + std::string(guid) + ".p1_left=button:2"));
    EXPECT_EQ(first("Map General Defaults - VELK Test Pad").record.rows,
              (rows{"Press a button or move an axis now"}));
}

TEST_F(ControlsScreens, RunningGameWithoutAProfileOrMissingFromTheLibrary)
{
    // An empty key brings up a message instead of the device list, and one Enter closes it.
    script({enter});
    show_running_game_controls(*menu, {}, "");
    const auto unavailable = first("Controls Unavailable").record;
    EXPECT_EQ(unavailable.prompt, "The running game has no registered input profile.");
    EXPECT_EQ(unavailable.rows, (rows{">  Back to Game"}));
    EXPECT_EQ(titles(), (rows{"Controls Unavailable"}));

    script({escape});
    // The library is empty here, yet the key alone is enough to find the game's full name.
    show_running_game_controls(*menu, {}, "kinst");
    const auto devices = first("Killer Instinct (v1.5d) - Devices").record;
    EXPECT_EQ(devices.rows, (rows{"Keyboard", "Refresh plugged-in devices", "Back to Game"}));
    EXPECT_EQ(devices.prompt, "Configure only Killer Instinct (v1.5d). Controls marked [General] follow the fallback "
                              "profile. No SDL game controller is currently detected.");
}
