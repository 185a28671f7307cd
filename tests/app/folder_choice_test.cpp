// The first-run setup's folder choice on a bare X server (no window manager), by keys only, as a
// cabinet owner with a keyboard meets it: the desktop's dialog (Debian's zenity) must take the keys
// typed at it, and no key typed there may act on the setup's screens after it closes. Without a dialog
// program the launcher's own folder browser stands in.
#include <gtest/gtest.h>

#include "tests/boards/program_run.h"
#include "tests/catalog/rom_fixture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const picker_title = "Choose your MAME ROM folder";

bool passed_over = false;
int pass_over(Display*, XErrorEvent*)
{
    passed_over = true;
    return 0;
}

// While it lives, each character of text that no key types has a spare key of its own: xdotool would put such a
// character on a key for its one press and take it off again, and a dialog that reads the press only after that
// (on a busy machine) reads no character.
class typing_keys {
public:
    typing_keys(Display* display, const std::string& text) : display_(display)
    {
        int lowest = 0, highest = 0, per_key = 0;
        XDisplayKeycodes(display_, &lowest, &highest);
        KeySym* map = XGetKeyboardMapping(display_, lowest, highest - lowest + 1, &per_key);
        if (!map) return;
        int spare = highest;
        for (std::size_t i = 0; i < text.size();) {
            // The UTF-8 letter at i, and its keysym.
            const auto lead = static_cast<unsigned char>(text[i]);
            const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
            unsigned long code = length == 1 ? lead : lead & (0x3f >> (length - 1));
            for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
                code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3f);
            i += length;
            KeySym keysym = code >= 0x100 ? 0x1000000 | code : code;
            if (XKeysymToKeycode(display_, keysym) || std::find(put_.begin(), put_.end(), keysym) != put_.end())
                continue;
            for (; spare >= lowest; --spare) {
                const KeySym* on = map + (spare - lowest) * per_key;
                if (std::all_of(on, on + per_key, [](KeySym k) { return k == NoSymbol; })) break;
            }
            if (spare < lowest) break;
            XChangeKeyboardMapping(display_, spare, 1, &keysym, 1);
            given_.push_back(static_cast<KeyCode>(spare--));
            put_.push_back(keysym);
        }
        XFree(map);
        XSync(display_, False);
    }
    ~typing_keys()
    {
        KeySym none = NoSymbol;
        for (const KeyCode code : given_) XChangeKeyboardMapping(display_, code, 1, &none, 1);
        XSync(display_, False);
    }
    typing_keys(const typing_keys&) = delete;
    typing_keys& operator=(const typing_keys&) = delete;

private:
    Display* display_;
    std::vector<KeyCode> given_;
    std::vector<KeySym> put_;
};

// The test's own look at the server: the dialog's window, who has the keyboard, the screen's pixels.
class x_look {
public:
    x_look() : display_(XOpenDisplay(nullptr)) { XSetErrorHandler(pass_over); }
    ~x_look()
    {
        if (display_) XCloseDisplay(display_);
    }
    bool open() const { return display_ != nullptr; }

    // A viewable top-level window named title (whole: all of its name, else its start), or 0.
    Window find(const std::string& title, bool whole = true)
    {
        Window root_back = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root_back, &parent, &children, &count)) return 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes{};
            passed_over = false;
            if (!XGetWindowAttributes(display_, children[i], &attributes) || passed_over) continue;
            if (attributes.map_state != IsViewable) continue;
            char* name = nullptr;
            if (XFetchName(display_, children[i], &name) && name) {
                if (whole ? title == name : std::string(name).rfind(title, 0) == 0) found = children[i];
                XFree(name);
            }
        }
        if (children) XFree(children);
        return found;
    }
    // Waits up to ms for a viewable window named title.
    Window wait_for(const std::string& title, int ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (const Window w = find(title)) return w;
            if (std::chrono::steady_clock::now() >= deadline) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    bool gone(const std::string& title, int ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (find(title)) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    // The window w or one inside it has the keyboard, waited for up to ms.
    bool has_keyboard(Window w, int ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            Window focused = 0;
            int revert = 0;
            XGetInputFocus(display_, &focused, &revert);
            for (Window at = focused; at > PointerRoot;) {
                if (at == w) return true;
                Window root_back = 0, parent = 0, *children = nullptr;
                unsigned count = 0;
                if (!XQueryTree(display_, at, &root_back, &parent, &children, &count)) break;
                if (children) XFree(children);
                at = parent == root_back ? 0 : parent;
            }
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // The process that shows w, by the window's _NET_WM_PID.
    pid_t owner(Window w)
    {
        const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", False);
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        pid_t pid = 0;
        passed_over = false;
        if (XGetWindowProperty(display_, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
                Success &&
            !passed_over && data && n == 1 && format == 32)
            pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        if (data) XFree(data);
        return pid;
    }
    // The whole screen as a PPM file, for the record of what a player saw.
    void shoot(const char* name)
    {
        const char* folder = std::getenv("VELK_FOLDER_CHOICE_SHOTS");
        if (!folder) return;
        const Window root = DefaultRootWindow(display_);
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, root, &attributes);
        XImage* image = XGetImage(display_, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
        if (!image) return;
        std::ofstream out(fs::path(folder) / (std::string(name) + ".ppm"), std::ios::binary);
        out << "P6\n" << attributes.width << " " << attributes.height << "\n255\n";
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                const char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
                out.write(rgb, 3);
            }
        XDestroyImage(image);
    }
    // Presses the keys in turn and lets them go in the reverse order (a chord: "Control_L", "a"), where the
    // keyboard is, through XTest.
    void press(std::initializer_list<const char*> keysyms)
    {
        std::vector<KeyCode> codes;
        for (const char* keysym : keysyms) codes.push_back(XKeysymToKeycode(display_, XStringToKeysym(keysym)));
        for (const KeyCode code : codes) XTestFakeKeyEvent(display_, code, True, CurrentTime);
        for (auto code = codes.rbegin(); code != codes.rend(); ++code)
            XTestFakeKeyEvent(display_, *code, False, CurrentTime);
        XSync(display_, False);
    }
    typing_keys keys_for(const std::string& text) { return typing_keys(display_, text); }
    // The text the primary selection holds, as its owner hands it over, waited for up to ms; empty when nobody
    // holds one or no answer came. Each ask has a window of its own, so that a late answer to an earlier ask
    // (a dialog slow to answer on a busy machine) is never taken for this one's, and this one's is waited for.
    std::string primary_text(int ms)
    {
        const Window asker = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        const Atom into = XInternAtom(display_, "VELK_TEST_PRIMARY", False);
        XConvertSelection(display_, XA_PRIMARY, XInternAtom(display_, "UTF8_STRING", False), into, asker, CurrentTime);
        XFlush(display_);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        XEvent event;
        bool answered = false;
        while (!(answered = XCheckTypedWindowEvent(display_, asker, SelectionNotify, &event)) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string text;
        if (answered && event.xselection.property != None) {
            Atom type = 0;
            int format = 0;
            unsigned long n = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display_, asker, into, 0, 1 << 16, True, AnyPropertyType, &type, &format, &n,
                                   &after, &data) == Success &&
                data && format == 8)
                text.assign(reinterpret_cast<const char*>(data), n);
            if (data) XFree(data);
        }
        XDestroyWindow(display_, asker);
        XFlush(display_);
        return text;
    }

private:
    Display* display_;
};

// Types text where the keyboard is, through XTest, as a keyboard would.
bool type_text(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    // xdotool reads its text as UTF-8 whatever the test's own locale.
    return std::system(("LC_ALL=C.UTF-8 xdotool type --delay 40 -- " + quoted + " >/dev/null 2>&1").c_str()) == 0;
}

struct setup_run {
    rom_fixture::temp_home home;
    fs::path folder = home.root() / "My ROMs";
    x_look x;
    std::optional<board_kit::program_run> velk;
    std::vector<pid_t> dialogs;

    using environment = std::vector<std::pair<std::string, std::optional<std::string>>>;
    // dialog_path: the PATH the program runs with (without a dialog program on it, the launcher's own browser);
    // more: the rest of the program's environment that differs from the test's.
    explicit setup_run(std::optional<std::string> dialog_path = std::nullopt, const environment& more = {},
                       fs::path chosen = {})
    {
        if (!chosen.empty()) folder = home.root() / chosen;
        fs::create_directories(folder);
        board_kit::run_options options;
        options.leave_focus = true;
        options.environment = {{"VELK_MENU_WINDOWED", "1"}, {"VELK_AUTOPILOT", std::nullopt},
                               {"SDL_FILE_DIALOG_DRIVER", "zenity"}, {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                               {"NO_AT_BRIDGE", "1"}, {"GTK_A11Y", "none"}};
        if (dialog_path) options.environment.emplace_back("PATH", *dialog_path);
        options.environment.insert(options.environment.end(), more.begin(), more.end());
        velk.emplace(std::vector<std::string>{VELK_PROGRAM}, options);
    }
    ~setup_run()
    {
        velk->terminate();
        // A dialog left open by a failed run would outlive the program.
        for (pid_t pid : dialogs) kill(pid, SIGKILL);
    }

    // Taps the key and waits (30 s at most) for the window's picture to change: the key has been acted on.
    testing::AssertionResult tap_seen(const char* key)
    {
        int width = 0, height = 0;
        const std::vector<uint32_t> before = velk->window_pixels(width, height);
        velk->tap_key(key);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (velk->window_pixels(width, height) == before) {
            if (std::chrono::steady_clock::now() >= deadline || !velk->running())
                return testing::AssertionFailure() << key << " changed nothing on the screen";
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return testing::AssertionSuccess();
    }
    // The rest of the setup, to its one save: keep the disc images, no link settings, no artwork, Ready.
    testing::AssertionResult finish_setup()
    {
        const std::pair<const char*, const char*> steps[] = {
            {"Return", "3 of "}, {"Right", nullptr}, {"Return", "4 of "}, {"Return", "Ready"}, {"Return", nullptr}};
        for (const auto& [key, next] : steps) {
            velk->tap_key(key);
            if (next)
                if (testing::AssertionResult shown = velk->focus_window(next, 30000, 30000); !shown) return shown;
        }
        return testing::AssertionSuccess();
    }

    // Welcome, then the first question, whose title the window shows.
    testing::AssertionResult at_your_games()
    {
        if (!x.open()) return testing::AssertionFailure() << "no X display";
        // The pointer off the window: a list's highlight follows it.
        std::system("xdotool mousemove 1919 1079 >/dev/null 2>&1");
        testing::AssertionResult shown = velk->focus_window("Welcome to VELK", board_kit::window_deadline_ms);
        if (!shown) return shown << "\n" << velk->err();
        velk->tap_key("Return");
        return velk->focus_window("1 of ", board_kit::window_deadline_ms);
    }
    // Types an absolute path into the desktop's dialog and waits until its location entry holds it. GTK's chooser opens
    // that entry on a '/' and drops the keys that reach it before it is up (a moment on a loaded machine): the rest is
    // typed once the entry shows the '/', as a player would see it first.
    testing::AssertionResult type_path(const std::string& path)
    {
        if (path.empty() || path.front() != '/') return testing::AssertionFailure() << path << " is not absolute";
        x.press({"slash"});
        std::string held;
        if (!entry_holds({"/"}, board_kit::window_deadline_ms, held))
            return testing::AssertionFailure() << "the dialog's location entry never showed the '/' typed";
        // Off the selection made to read it, which the next key would replace.
        x.press({"End"});
        const auto keys = x.keys_for(path);  // until the entry has read them all
        if (!type_text(path.substr(1))) return testing::AssertionFailure() << "xdotool could not type";
        // GTK may complete a folder's name with its '/'.
        if (!entry_holds({path, path + "/"}, board_kit::window_deadline_ms, held))
            return testing::AssertionFailure() << "the dialog's location entry holds '" << held << "', not '" << path
                                               << "'";
        return testing::AssertionSuccess();
    }
    // The focused entry's text (held) is one of wanted, waited for up to ms: all of it selected, and read back
    // through the primary selection the entry then holds. A dialog held back answers late: each answer is waited
    // for up to the bound.
    bool entry_holds(const std::vector<std::string>& wanted, int ms, std::string& held)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            x.press({"Control_L", "a"});
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            held = x.primary_text(static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
            for (const std::string& w : wanted)
                if (held == w) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // The launcher's window, whose title starts with title, has the keyboard again: a dialog that closed has handed
    // it back, and keys act on the launcher once more (the ones pressed while the dialog was open are dropped).
    testing::AssertionResult back_at(const char* title)
    {
        if (testing::AssertionResult shown = velk->focus_window(title, 30000, 30000); !shown) return shown;
        if (const Window w = x.find(title, false); !w || !x.has_keyboard(w, 30000))
            return testing::AssertionFailure() << "the launcher's window never got the keyboard back";
        return testing::AssertionSuccess();
    }

    // "Choose a different folder" on the first question: the dialog's window, or 0. Once a dialog was cancelled
    // the question comes back with that item highlighted, and Return alone asks again.
    Window open_dialog(bool again = false)
    {
        if (!again) velk->tap_key("Right");
        velk->tap_key("Return");
        const Window dialog = x.wait_for(picker_title, board_kit::window_deadline_ms);
        if (dialog)
            if (const pid_t pid = x.owner(dialog); pid > 0 && pid != velk->pid()) dialogs.push_back(pid);
        return dialog;
    }
};

bool have_zenity()
{
    return std::system("command -v zenity >/dev/null 2>&1") == 0;
}

TEST(folder_choice, the_desktops_dialog_takes_a_typed_folder_and_escape_by_keys_only)
{
    ASSERT_TRUE(have_zenity()) << "scripts/bootstrap installs zenity";
    {
        SCOPED_TRACE("a folder typed and Return");
        setup_run run;
        ASSERT_TRUE(run.at_your_games()) << run.velk->err();
        const Window dialog = run.open_dialog();
        ASSERT_NE(dialog, 0u) << "no dialog window\n" << run.velk->err();
        EXPECT_TRUE(run.x.has_keyboard(dialog, 10000)) << "the dialog never got the keyboard";
        ASSERT_TRUE(run.type_path(run.folder.string()));
        run.x.shoot("folder-typed");
        run.velk->tap_key("Return");
        EXPECT_TRUE(run.x.gone(picker_title, 30000)) << "the dialog did not close";
        run.x.shoot("folder-taken");
        ASSERT_TRUE(run.back_at("2 of ")) << "the chosen folder did not take the setup on";
        ASSERT_TRUE(run.finish_setup());
        const fs::path settings = run.home.config() / "VELK" / "settings.ini";
        EXPECT_TRUE(run.velk->wait_for_file_line(settings, "rom_directory=" + run.folder.string(), 30000))
            << test_env::read_file(settings);
    }
    {
        SCOPED_TRACE("Escape");
        setup_run run;
        ASSERT_TRUE(run.at_your_games()) << run.velk->err();
        const Window dialog = run.open_dialog();
        ASSERT_NE(dialog, 0u) << "no dialog window\n" << run.velk->err();
        EXPECT_TRUE(run.x.has_keyboard(dialog, 10000)) << "the dialog never got the keyboard";
        run.x.shoot("escape-open");
        run.velk->tap_key("Escape");
        EXPECT_TRUE(run.x.gone(picker_title, 30000)) << "Escape did not close the dialog";
        // Cancelled: the same question again with the folder choice highlighted (an Escape replayed on it would
        // go back to Welcome), from which Return opens the folder choice again.
        ASSERT_TRUE(run.back_at("1 of "));
        run.x.shoot("escape-cancelled");
        const Window again = run.open_dialog(true);
        EXPECT_NE(again, 0u) << "the folder choice did not open again";
        if (again) {
            EXPECT_TRUE(run.x.has_keyboard(again, 10000));
            run.velk->tap_key("Escape");
            EXPECT_TRUE(run.x.gone(picker_title, 30000));
        }
        EXPECT_TRUE(run.back_at("1 of "));
    }
}

// A cabinet's kiosk session has no UTF-8 locale (no LANG at all): a folder whose name is not plain ASCII, typed in
// the desktop's dialog, is saved as chosen, and the library makes no folder of another name.
TEST(folder_choice, without_a_utf8_locale_the_folder_saved_is_the_one_chosen)
{
    ASSERT_TRUE(have_zenity()) << "scripts/bootstrap installs zenity";
    setup_run run(std::nullopt,
                  {{"LANG", std::nullopt}, {"LC_ALL", std::nullopt}, {"LC_CTYPE", std::nullopt},
                   {"LC_MESSAGES", std::nullopt}, {"LANGUAGE", std::nullopt}},
                  "Spiele f\xc3\xbcr Gro\xc3\x9f und Klein");
    ASSERT_TRUE(run.at_your_games()) << run.velk->err();
    const Window dialog = run.open_dialog();
    ASSERT_NE(dialog, 0u) << "no dialog window\n" << run.velk->err();
    EXPECT_TRUE(run.x.has_keyboard(dialog, 10000)) << "the dialog never got the keyboard";
    ASSERT_TRUE(run.type_path(run.folder.string() + "/"));
    run.velk->tap_key("Return");
    EXPECT_TRUE(run.x.gone(picker_title, 30000)) << "the dialog did not close";
    ASSERT_TRUE(run.back_at("2 of ")) << "the chosen folder did not take the setup on";
    ASSERT_TRUE(run.finish_setup());
    const fs::path settings = run.home.config() / "VELK" / "settings.ini";
    EXPECT_TRUE(run.velk->wait_for_file_line(settings, "rom_directory=" + run.folder.string(), 30000))
        << test_env::read_file(settings);
    // The library has been read once its (empty) grid is up: no folder of a mangled name beside the chosen one.
    EXPECT_TRUE(run.velk->wait_for_title("VELK", 30000));
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(run.home.root()))
        if (entry.path().filename().string().rfind("Spiele", 0) == 0) beside.push_back(entry.path().filename());
    EXPECT_EQ(beside, std::vector<std::string>{run.folder.filename().string()});
}

// SIGTERM with the desktop's dialog open (a cabinet's shutdown), or SIGHUP (the terminal or remote session that
// started VELK closes), ends VELK at once, the dialog with it.
class folder_choice_stop : public ::testing::TestWithParam<int> {};

TEST_P(folder_choice_stop, a_stop_signal_with_the_dialog_open_ends_velk_and_the_dialog_at_once)
{
    ASSERT_TRUE(have_zenity()) << "scripts/bootstrap installs zenity";
    setup_run run;
    ASSERT_TRUE(run.at_your_games()) << run.velk->err();
    const Window dialog = run.open_dialog();
    ASSERT_NE(dialog, 0u) << "no dialog window\n" << run.velk->err();
    EXPECT_TRUE(run.x.has_keyboard(dialog, 10000)) << "the dialog never got the keyboard";
    const auto sent = std::chrono::steady_clock::now();
    const int status = run.velk->terminate(30000, GetParam());
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    std::printf("%s with the dialog open: ended with %d after %.3f s\n", sigabbrev_np(GetParam()), status, took);
    EXPECT_EQ(status, 0);
    EXPECT_LT(took, 5.0);  // a shutdown waits a few seconds before it kills
    EXPECT_TRUE(run.x.gone(picker_title, 5000)) << "the dialog stayed open";
    for (const pid_t pid : run.dialogs) EXPECT_NE(kill(pid, 0), 0) << "the dialog's process is still there";
}

INSTANTIATE_TEST_SUITE_P(folder_choice, folder_choice_stop, ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

// No dialog program on the PATH: the launcher's own browser, moved through with the arrows alone.
TEST(folder_choice, without_a_dialog_program_the_launchers_own_browser_takes_a_folder_by_arrows)
{
    const fs::path no_programs = fs::temp_directory_path() / ("velk-no-dialog-" + std::to_string(getpid()));
    fs::create_directories(no_programs);
    {
        setup_run run(no_programs.string());
        ASSERT_TRUE(run.at_your_games()) << run.velk->err();
        run.velk->tap_key("Right");
        run.velk->tap_key("Return");
        ASSERT_TRUE(run.velk->focus_window(picker_title, 30000, 30000)) << run.velk->err();
        // Escape leaves it, on the same question, whose Return asks again.
        run.velk->tap_key("Escape");
        ASSERT_TRUE(run.velk->focus_window("1 of ", 30000, 30000));
        run.velk->tap_key("Return");
        ASSERT_TRUE(run.velk->focus_window(picker_title, 30000, 30000));
        // It opens on the home folder: up to the test's folder, whose first name is "My ROMs", in, and take it.
        for (const char* k : {"Down", "Down", "Return", "Down", "Down", "Down", "Return"}) ASSERT_TRUE(run.tap_seen(k));
        run.x.shoot("browser-in-folder");
        run.velk->tap_key("Return");
        ASSERT_TRUE(run.velk->focus_window("2 of ", 30000, 30000)) << "the chosen folder did not take the setup on";
        ASSERT_TRUE(run.finish_setup());
        const fs::path settings = run.home.config() / "VELK" / "settings.ini";
        EXPECT_TRUE(run.velk->wait_for_file_line(settings, "rom_directory=" + run.folder.string(), 30000))
            << test_env::read_file(settings);
    }
    fs::remove_all(no_programs);
}

}  // namespace
