/*
 * Runs a program as a child process and drives it from outside, through its X window, the keyboard
 * and its output files. Construction prepares the environment, spawns the child with both output
 * streams sent to files, and may start a watchdog thread. focus_window() has to find a window
 * before the pixel, geometry and title calls can work; they then follow the program if it changes
 * windows. The waits poll and turn a timeout, a stall or an early end into a message kept in
 * wait_failure_. The watchdog is stopped before the child is reaped.
 */
#include "tests/boards/program_run.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

namespace board_kit {

namespace {

using clock_type = std::chrono::steady_clock;

Display* as_display(void* display)
{
    return static_cast<Display*>(display);
}

// Reads a property that holds one 32-bit number. Xlib hands format 32 data back as unsigned long,
// even where that has 64 bits, hence the cast. value is left alone unless the result is true.
bool long_property(Display* display, Window window, const char* name, unsigned long& value)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // With True the atom is looked up but not created, so None means that no client has used this
    // name yet.
    const Atom atom = XInternAtom(display, name, True);
    if (atom == None || XGetWindowProperty(display, window, atom, 0, 1, False, AnyPropertyType, &type, &format,
                                           &count, &after, &data) != Success)
        return false;
    const bool found = data && count == 1 && format == 32;
    if (found)
        value = *reinterpret_cast<unsigned long*>(data);
    // Freed apart from the check above, because data can be set even when the count or the format
    // is wrong.
    if (data)
        XFree(data);
    return found;
}

std::string window_title(Display* display, Window window)
{
    std::string title;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The UTF-8 title of _NET_WM_NAME comes first and the older WM_NAME, through XFetchName, is
    // the fallback. The length counts 32-bit units, so at most 256 x 4 = 1024 bytes are read and a
    // longer title is cut.
    const Atom name = XInternAtom(display, "_NET_WM_NAME", True);
    if (name != None && XGetWindowProperty(display, window, name, 0, 256, False, AnyPropertyType, &type, &format,
                                           &count, &after, &data) == Success && data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        return title;
    }
    char* fetched = nullptr;
    if (XFetchName(display, window, &fetched) && fetched) {
        title = fetched;
        XFree(fetched);
    }
    return title;
}

// Windows come and go while the tree is walked (a splash or launcher window closing, say): an
// error about one that vanished fails no test, so it is noted and the search starts again.
std::atomic<bool> x_error_seen{false};

// Replaces Xlib's default handler, which would end the test program. Errors arrive some time after
// the request that caused them, so callers clear the flag, send their requests, call XSync() and
// then read it.
int note_x_error(Display*, XErrorEvent*)
{
    x_error_seen = true;
    return 0;
}

// A viewable window whose title starts with title, of the process (or of no known process, unless
// owned_only).
Window find_window(Display* display, Window under, const std::string& title, unsigned long pid,
                   bool owned_only = false)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, under, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    // Searches depth first and stops at the first match. Children of a window that doesn't match
    // are searched too, because a window manager may put the program's window inside a frame of
    // its own. rfind(title, 0) == 0 tests for a prefix, so an empty title matches any window.
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes{};
        unsigned long owner = 0;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            window_title(display, children[i]).rfind(title, 0) == 0 &&
            (long_property(display, children[i], "_NET_WM_PID", owner) ? owner == pid : !owned_only))
            found = children[i];
        else
            found = find_window(display, children[i], title, pid, owned_only);
    }
    if (children)
        XFree(children);
    return found;
}

void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__, while Clang answers through __has_feature. That test sits in
// an #if of its own because a preprocessor without __has_feature could not parse it.
constexpr int slow_build_factor = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int slow_build_factor = 4;
#else
constexpr int slow_build_factor = 1;
#endif
#else
constexpr int slow_build_factor = 1;
#endif

// A sanitised program runs several times slower than a plain one, so every deadline stretches with it.
std::chrono::milliseconds stretched(int ms)
{
    // Widened before the multiplication, so that a long timeout times 4 can't overflow an int. In
    // a sanitised build 2000 ms becomes 8000 ms.
    return std::chrono::milliseconds(static_cast<int64_t>(ms) * slow_build_factor);
}

}  // namespace

// Starts the child with the test's environment as it stands and without a watchdog.
program_run::program_run(const std::vector<std::string>& argv)
{
    start(argv);
}

program_run::program_run(const std::vector<std::string>& argv, const run_options& options)
    : connection_per_call_(options.x_connection_per_call), display_name_(options.display),
      leave_focus_(options.leave_focus)
{
    // The list is applied from front to back, so a later entry for the same name wins. DISPLAY and
    // the entries appended below therefore override options.environment.
    std::vector<std::pair<std::string, std::optional<std::string>>> env = options.environment;
    if (!display_name_.empty())
        env.push_back({"DISPLAY", display_name_});
    if (options.temporary_home) {
        const std::filesystem::path home = this->home();
        for (const char* sub : {"data", "config", "cache", "runtime"})
            std::filesystem::create_directories(home / sub);
        // The XDG rules ask for a runtime directory that its owner alone can enter, mode 0700.
        std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
        // Inserted at the front, so that a HOME or XDG entry in options.environment still wins
        // over the temporary one. An entry without a value, such as LOCALAPPDATA, removes the
        // variable.
        env.insert(env.begin(), {{"HOME", home.string()},
                                 {"XDG_DATA_HOME", (home / "data").string()},
                                 {"XDG_CONFIG_HOME", (home / "config").string()},
                                 {"XDG_CACHE_HOME", (home / "cache").string()},
                                 {"XDG_RUNTIME_DIR", (home / "runtime").string()},
                                 {"LOCALAPPDATA", std::nullopt}});
    }
    if (options.headless)
        env.push_back({"VELK_HEADLESS", "1"});
    if (!options.alsoft_conf.empty())
        env.push_back({"ALSOFT_CONF", options.alsoft_conf});

    // The child inherits the environment at the start; the test's own comes back after it.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    // The old value is copied into a string before setenv(), which may invalidate the pointer from
    // getenv(). The environment belongs to the whole process, so no other thread should use it
    // until the restore below is done.
    for (const auto& [name, value] : env) {
        const char* old = std::getenv(name.c_str());
        saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    std::vector<std::string> command = argv;
    // Root reads files whatever their mode, thanks to these two capabilities. setpriv drops them,
    // from the bounding set as well so that the exec doesn't bring them back, and then execs the
    // program in place, which keeps the pid in child_ the program's own.
    if (options.without_read_override && geteuid() == 0)
        command.insert(command.begin(), {"/usr/bin/setpriv", "--inh-caps=-dac_override,-dac_read_search",
                                         "--bounding-set=-dac_override,-dac_read_search", "--"});
    start(command);
    // Goes backwards because a name may be listed twice. If HOME was H, then set to T and then to
    // X, saved holds H and T; restoring T first and H last gives back H.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
        if (it->second)
            setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            unsetenv(it->first.c_str());
    }

    // Sleeps until stop_watchdog() wakes it or the limit passes, and then kills the child. limit
    // is copied into the thread because options may be gone by then. The signal goes through the
    // pidfd, which can't come to mean another process the way a reused pid can.
    if (options.watchdog_ms > 0 && started())
        watchdog_ = std::thread([this, limit = options.watchdog_ms] {
            std::unique_lock lock(watchdog_mutex_);
            if (watchdog_wake_.wait_for(lock, stretched(limit), [this] { return watchdog_stop_; }))
                return;
            watchdog_fired_ = true;
            syscall(SYS_pidfd_send_signal, child_.pidfd, SIGKILL, nullptr, 0);
        });
}

// Does nothing if no thread runs, so it can be called again. The flag is set under the mutex, or
// the wake-up could fall between the thread's check and its sleep and be lost. After the join the
// thread no longer uses child_, and the caller may reap it.
void program_run::stop_watchdog()
{
    if (!watchdog_.joinable())
        return;
    {
        std::lock_guard lock(watchdog_mutex_);
        watchdog_stop_ = true;
    }
    watchdog_wake_.notify_all();
    watchdog_.join();
}

// Output goes to files rather than pipes, so a child that prints a lot never blocks on an unread
// pipe, and the waits can read the text from its beginning each time. If a file can't be opened or
// the spawn fails, child_ is left as it was. The parent's descriptors are closed either way.
void program_run::start(const std::vector<std::string>& argv)
{
    const int out = open((folder_.path() / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open((folder_.path() / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out >= 0 && err >= 0)
        if (auto child = platform::spawn_process(argv, {out, err}))
            child_ = *child;
    if (out >= 0)
        close(out);
    if (err >= 0)
        close(err);
}

// The watchdog has to be joined even when the child is already reaped or never started, because
// destroying a joinable std::thread ends the process. A child still held gets 2 s of grace,
// stretched in a sanitised build.
program_run::~program_run()
{
    stop_watchdog();
    if (started() && !reaped_)
        terminate(2000);
    if (display_)
        XCloseDisplay(as_display(display_));
}

bool program_run::running() const
{
    return started() && !reaped_ && !platform::process_exited(child_);
}

// Guards a stretch of X work. It opens the connection if there is none; with connection_per_call_
// the destructor closes it again, otherwise it stays until the program_run is destroyed. Don't
// nest two guards in per-call mode: the end of the inner one would close the connection that the
// outer one still uses.
program_run::display_use::display_use(program_run& run) : run_(run)
{
    if (run_.display_)
        return;
    // A null name makes XOpenDisplay() take the DISPLAY variable of the test itself.
    const char* const name = run_.display_name_.empty() ? nullptr : run_.display_name_.c_str();
    run_.display_ = XOpenDisplay(name);
    // A server that resets when its last client leaves refuses connections while it resets: a moment.
    for (int tries = 0; !run_.display_ && run_.connection_per_call_ && tries < 200; ++tries) {
        // Up to 200 tries 10 ms apart give the server about 2 s. After that display_ stays null,
        // which callers have to check.
        sleep_ms(10);
        run_.display_ = XOpenDisplay(name);
    }
    // The handler is one per process, not one per connection.
    XSetErrorHandler(note_x_error);
}

program_run::display_use::~display_use()
{
    if (!run_.connection_per_call_ || !run_.display_)
        return;
    XCloseDisplay(as_display(run_.display_));
    run_.display_ = nullptr;
}

testing::AssertionResult program_run::focus_window(const std::string& title, int stall_ms, int bound_ms)
{
    {
        // A missing display fails here at once instead of after the whole stall time. The block
        // ends the guard before the wait below opens its own.
        const display_use use(*this);
        if (!display_)
            return failed("no '" + title + "' window: no X display");
    }
    return wait_while_progressing(
        [&] {
            const display_use use(*this);
            return display_ && try_focus(title);
        },
        [this] { return activity(); }, "no '" + title + "' window", stall_ms, bound_ms);
}

// One attempt, repeated by focus_window() until it gives true. A window found earlier is kept
// while its title still starts with title; otherwise the tree is searched again. An X error drops
// the window, since it may have closed in the meantime.
bool program_run::try_focus(const std::string& title)
{
    Display* display = as_display(display_);
    x_error_seen = false;
    if (window_ && window_title(display, window_).rfind(title, 0) != 0)
        window_ = 0;
    if (!window_)
        window_ = find_window(display, DefaultRootWindow(display), title, static_cast<unsigned long>(child_.pid));
    // Brings in the errors of the requests above before the flag is read.
    XSync(display, False);
    if (x_error_seen)
        window_ = 0;
    if (!window_)
        return false;
    // With leave_focus_ it is enough to have found the window; neither the pointer nor the focus
    // is touched.
    if (leave_focus_)
        return true;
    if (focus_held())
        return true;
    if (x_error_seen)
        window_ = 0;
    return false;
}

// Builds a text that changes whenever the child uses processor time or writes output, which the
// waits take as progress. It is meant for comparison, not for reading.
std::string program_run::activity() const
{
    // Fields 14 to 17 of the stat line, counted after the name in parentheses (which may hold spaces).
    std::string ticks;
    const std::string stat = test_env::read_file("/proc/" + std::to_string(child_.pid) + "/stat");
    // The last parenthesis is the one that closes the name, since the name may hold some itself.
    // What follows starts with field 3, the state, so the count below begins at 3 and keeps 14 to
    // 17, the processor times.
    const std::size_t name_end = stat.rfind(')');
    if (started() && name_end != std::string::npos) {
        std::istringstream fields(stat.substr(name_end + 1));
        std::string field;
        for (int number = 3; number <= 17 && fields >> field; ++number)
            if (number >= 14)
                ticks += field + " ";
    }
    // With an error code file_size() doesn't throw: a missing file gives a fixed value, which
    // doesn't count as progress.
    std::error_code error;
    return ticks + std::to_string(std::filesystem::file_size(folder_.path() / "stdout.txt", error)) + " " +
           std::to_string(std::filesystem::file_size(folder_.path() / "stderr.txt", error));
}

// Words for how the child ended, or an empty string while it runs. Once it is reaped, a status
// above 128 stands for a signal: 137 reads "by signal 9".
std::string program_run::ending() const
{
    if (reaped_)
        return child_.exit_status > 128 ? "by signal " + std::to_string(child_.exit_status - 128)
                                         : "with exit status " + std::to_string(child_.exit_status);
    siginfo_t info{};
    // WNOWAIT looks at the ended child without reaping it, so terminate() can still collect its
    // status. With WNOHANG a child that still runs leaves si_pid at 0, hence the zeroed info.
    if (!started() || waitid(P_PID, static_cast<id_t>(child_.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == 0)
        return {};
    if (info.si_code == CLD_EXITED)
        return "with exit status " + std::to_string(info.si_status);
    return "by signal " + std::to_string(info.si_status) + " (" + strsignal(info.si_status) + ")";
}

// Asks for the focus and reports whether the window has it. The pointer goes to the window's
// centre as well, for setups where the focus follows it: a 200 x 100 window at (50, 30) puts it at
// (150, 80). Focusing a window that isn't viewable raises an X error, which gives false.
bool program_run::focus_held()
{
    Display* display = as_display(display_);
    x_error_seen = false;
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window_, &attributes);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window_, DefaultRootWindow(display), attributes.width / 2, attributes.height / 2,
                          &x, &y, &child);
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSetInputFocus(display, window_, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(display, &focused, &revert);
    return focused == window_ && !x_error_seen;
}

// A program may close the window it showed first (at start-up, or between its screens) and show
// another: the runner then moves to the program's own viewable window, whatever its title.
void program_run::follow_window()
{
    // Returns early while the current window still exists and is viewable, so the usual cost is
    // one query and no search.
    Display* display = as_display(display_);
    if (!display || !window_)
        return;
    x_error_seen = false;
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window_, &attributes);
    XSync(display, False);
    if (!x_error_seen && attributes.map_state == IsViewable)
        return;
    x_error_seen = false;
    // The empty title matches any window, so owned_only is what keeps another program's window
    // out: the process id must be present and equal. If none is found, window_ stays as it is and
    // the next call tries again.
    const Window own =
        find_window(display, DefaultRootWindow(display), "", static_cast<unsigned long>(child_.pid), true);
    XSync(display, False);
    if (!own || x_error_seen)
        return;
    window_ = own;
    if (!leave_focus_)
        focus_held();
}

// Returns the window's content row by row, pixel (x, y) at y * width + x, or an empty vector with
// both sizes 0 on failure. The sizes are set last, so they match the vector in either case.
std::vector<uint32_t> program_run::window_pixels(int& width, int& height)
{
    width = height = 0;
    const display_use use(*this);
    Display* display = as_display(display_);
    if (!display || !window_)
        return {};
    follow_window();
    x_error_seen = false;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window_, &attributes) || x_error_seen)
        return {};
    // XGetImage() fails, and gives null here, when the window isn't viewable or reaches beyond the
    // screen.
    XImage* image = XGetImage(display, window_, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image)
        return {};
    std::vector<uint32_t> pixels(static_cast<std::size_t>(attributes.width) * attributes.height);
    // XGetPixel() handles the image's depth and byte order. The mask drops what lies above the low
    // 24 bits.
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
            pixels[static_cast<std::size_t>(y) * attributes.width + x] =
                static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    width = attributes.width;
    height = attributes.height;
    return pixels;
}

// Gives the position of the window's inside on the root window, so a frame drawn by a window
// manager isn't counted. The values hold only when the result is true, because a late X error is
// noticed after they are set.
bool program_run::window_geometry(int& x, int& y, int& width, int& height)
{
    x = y = width = height = 0;
    const display_use use(*this);
    Display* display = as_display(display_);
    if (!display || !window_)
        return false;
    follow_window();
    x_error_seen = false;
    XWindowAttributes attributes{};
    Window child = 0;
    if (!XGetWindowAttributes(display, window_, &attributes) ||
        !XTranslateCoordinates(display, window_, DefaultRootWindow(display), 0, 0, &x, &y, &child))
        return false;
    XSync(display, False);
    width = attributes.width;
    height = attributes.height;
    return !x_error_seen;
}

bool program_run::screen_size(int& width, int& height)
{
    width = height = 0;
    const display_use use(*this);
    Display* display = as_display(display_);
    if (!display)
        return false;
    // Xlib keeps the size it got when the connection opened, so a later change of screen mode may
    // not show on a connection that stays open.
    width = DisplayWidth(display, DefaultScreen(display));
    height = DisplayHeight(display, DefaultScreen(display));
    return width > 0 && height > 0;
}

// Needs a window found earlier by focus_window(), and compares the whole title where the search
// takes a prefix. The last title read goes into the timeout message.
testing::AssertionResult program_run::wait_for_title(const std::string& title, int timeout_ms)
{
    const std::string what = "no window title '" + title + "'";
    if (!window_)
        return failed(what + ": no window found before");
    const auto deadline = clock_type::now() + stretched(timeout_ms);
    std::string now;
    while (running() && clock_type::now() < deadline) {
        {
            // The guard's block ends before the sleep, so in per-call mode no connection is held
            // between two looks.
            const display_use use(*this);
            Display* display = as_display(display_);
            if (!display)
                return failed(what + ": no X display");
            follow_window();
            x_error_seen = false;
            now = window_title(display, window_);
            XSync(display, False);
            if (!x_error_seen && now == title)
                return testing::AssertionSuccess();
        }
        sleep_ms(50);
    }
    if (!running())
        return failed(what + ": the program ended " + ending());
    return failed(what + " in " + std::to_string(stretched(timeout_ms).count() / 1000) + " s (it read '" + now + "')");
}

// Presses and releases a key at the server, which sends it to the window that has the focus, not
// to window_ as such. keysym is an X name such as "Return"; an unknown one has no key code and
// gives false. No modifier is held, so "A" types the same key as "a".
bool program_run::tap_key(const char* keysym, int hold_ms)
{
    const display_use use(*this);
    Display* display = as_display(display_);
    if (!display)
        return false;
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym));
    if (code == 0)
        return false;
    follow_window();
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    // Without this the press could wait in Xlib's buffer and leave together with the release, with
    // no hold time between them.
    XSync(display, False);
    sleep_ms(hold_ms);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
    return true;
}

// Takes a file as finished when two looks in a row, 100 ms apart, find the same size. seen is
// needed because last starts at 0: without it an empty file would pass at the first look. The end
// of the program matters only while the file is missing, so a file it left behind still counts.
testing::AssertionResult program_run::wait_for_file(const std::filesystem::path& file, int timeout_ms) const
{
    const auto deadline = clock_type::now() + stretched(timeout_ms);
    const std::string what = "no finished " + file.string();
    std::uintmax_t last = 0;
    bool seen = false;
    while (clock_type::now() < deadline) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(file, error);
        if (!error) {
            if (seen && size == last)
                return testing::AssertionSuccess();
            seen = true;
            last = size;
        } else if (!running()) {
            return failed(what + ": the program ended " + ending());
        }
        sleep_ms(100);
    }
    return failed(what + " in " + std::to_string(stretched(timeout_ms).count() / 1000) + " s");
}

testing::AssertionResult program_run::wait_for_output(const std::string& text, int stall_ms, int bound_ms) const
{
    // The text as the failure shows it: without the line end it may hold.
    std::string shown = text;
    // Trimmed for the message alone; the search uses the full text, so a line end in it requires
    // the program to have finished that line.
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == ' '))
        shown.pop_back();
    return wait_while_progressing([&] { return out().find(text) != std::string::npos; },
                                  [this] { return activity(); }, "no '" + shown + "' line", stall_ms, bound_ms);
}

// Keeps the reason in wait_failure_ besides returning it, so that it outlives the result.
testing::AssertionResult program_run::failed(std::string why) const
{
    wait_failure_ = std::move(why);
    return testing::AssertionFailure() << wait_failure_;
}

// Polls seen() until it holds, the program ends (one last look) or the stretched timeout passes.
testing::AssertionResult program_run::poll_until(const std::function<bool()>& seen, int timeout_ms,
                                                 const std::string& what) const
{
    const auto deadline = clock_type::now() + stretched(timeout_ms);
    while (clock_type::now() < deadline) {
        if (seen())
            return testing::AssertionSuccess();
        // Looks once more after the end, because the program may have written the text between the
        // first look and its exit.
        if (!running())
            return seen() ? testing::AssertionSuccess() : failed(what + ": the program ended " + ending());
        sleep_ms(50);
    }
    return failed(what + " in " + std::to_string(stretched(timeout_ms).count() / 1000) + " s");
}

testing::AssertionResult program_run::wait_for_line(const std::string& text, int timeout_ms) const
{
    return poll_until(
        [&] {
            // Both streams are read again on every poll, and text may stand anywhere in a line.
            for (const std::string& stream : {out(), err()})
                for (const std::string& line : test_env::lines_of(stream))
                    if (line.find(text) != std::string::npos)
                        return true;
            return false;
        },
        timeout_ms, "no line holding '" + text + "'");
}

testing::AssertionResult program_run::wait_for_file_line(const std::filesystem::path& file, const std::string& text,
                                                         int timeout_ms) const
{
    return poll_until(
        [&] {
            for (const std::string& line : test_env::lines_of(test_env::read_file(file)))
                if (line.find(text) != std::string::npos)
                    return true;
            return false;
        },
        timeout_ms, "no line holding '" + text + "' in " + file.string());
}

// Waits under two limits. The stall time starts again whenever progress() returns something new,
// while the bound runs from the start. With 5 s and 60 s, a program that falls quiet fails after
// about 5 s, and one that changes every 4 s may go on until 60 s.
testing::AssertionResult program_run::wait_while_progressing(const std::function<bool()>& done,
                                                             const std::function<std::string()>& progress,
                                                             const std::string& what, int stall_ms,
                                                             int bound_ms) const
{
    // One line, with the reason: the result carries it to the assertion that reads it.
    const auto fail = [&](const std::string& why) { return failed(what + why); };
    const auto seconds = [](int ms) { return std::to_string(stretched(ms).count() / 1000) + " s"; };
    const auto bound_at = clock_type::now() + stretched(bound_ms);
    std::string last = progress();
    auto stalled_at = clock_type::now() + stretched(stall_ms);
    while (!done()) {
        if (!running()) {
            // The condition may have come true just before the program ended, so it gets a last
            // look before this counts as a failure.
            if (done())
                break;
            return fail(": the program ended " + ending());
        }
        std::string now = progress();
        if (now != last) {
            last = std::move(now);
            stalled_at = clock_type::now() + stretched(stall_ms);
        } else if (clock_type::now() >= stalled_at) {
            return fail(": no progress for " + seconds(stall_ms));
        }
        // Checked even while progress goes on, so a busy program that never gets there can't hold
        // the test for ever.
        if (clock_type::now() >= bound_at)
            return fail(" in " + seconds(bound_ms) + " while the program ran");
        sleep_ms(100);
    }
    return testing::AssertionSuccess();
}

// Succeeds when the capture file exists and the log holds the exact line for it. The log sits one
// folder above the capture's own: for run/titles/name.bmp it is run/session.log.
testing::AssertionResult program_run::wait_for_title_capture(const std::filesystem::path& capture, int stall_ms,
                                                             int bound_ms) const
{
    const std::string name = capture.stem().string();
    const std::filesystem::path log = capture.parent_path().parent_path() / "session.log";
    const std::string captured = "title captured for " + name;
    const std::string counting = "title capture for " + name + " in ";
    const std::string file_name = "/" + name + ".bmp";
    bool refused = false;
    testing::AssertionResult ended = wait_while_progressing(
        [&] {
            for (const std::string& line : test_env::lines_of(err()))
                if (line.find("Could not save the title capture") != std::string::npos &&
                    line.find(file_name) != std::string::npos)
                    refused = true;
            // A refusal ends the wait at once by counting as done; the check after the wait turns
            // it into a failure.
            if (refused)
                return true;
            // A log left by an earlier run may hold the line before this run opens its own: the file counts too.
            std::error_code error;
            if (!std::filesystem::exists(capture, error))
                return false;
            for (const std::string& line : test_env::lines_of(test_env::read_file(log)))
                if (line == captured)
                    return true;
            return false;
        },
        [&] {
            // Progress is the latest countdown line in the log, not activity(), so a program that
            // keeps using processor time without counting on is still seen as stalled.
            std::string last;
            for (std::string& line : test_env::lines_of(test_env::read_file(log)))
                if (line.rfind(counting, 0) == 0)
                    last = std::move(line);
            return last;
        },
        "no title capture for " + name, stall_ms, bound_ms);
    if (ended && refused)
        return failed("no title capture for " + name + ": the program could not save it");
    return ended;
}

// Gives the exit status, or -1 if the child never started or didn't end in time. In the second
// case it is still ended, with 2 s of grace, so no process is left after the call.
int program_run::wait_exit(int timeout_ms)
{
    if (!started())
        return -1;
    const bool ended = reaped_ || platform::wait_process(child_, static_cast<int>(stretched(timeout_ms).count()));
    const int status = terminate(ended ? 0 : 2000);
    return ended ? status : -1;
}

// Ends the child if needed, reaps it and returns its status. reaped_ makes a second call return
// the stored status without touching the process again.
int program_run::terminate(int grace_ms, int signal)
{
    if (!started())
        return -1;
    stop_watchdog();
    if (!reaped_ && signal != SIGTERM) {
        // The other signal first; what still runs after the grace time is killed below at once.
        syscall(SYS_pidfd_send_signal, child_.pidfd, signal, nullptr, 0);
        platform::wait_process(child_, static_cast<int>(stretched(grace_ms).count()));
        // The grace time has been spent on the signal above, so terminate_process() gets none.
        grace_ms = 0;
    }
    if (!reaped_) {
        platform::terminate_process(child_, static_cast<int>(stretched(grace_ms).count()));
        reaped_ = true;
    }
    return child_.exit_status;
}

}  // namespace board_kit
