#include "launcher/file_dialog.h"

#include <SDL3/SDL.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include "config/paths.h"
#include "launcher/launcher_menu.h"
#include "net/network_text.h"
#include "platform/bare_x_server.h"
#include "platform/process.h"
#include "platform/stop_request.h"

namespace {

bool valid_utf8(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t code = 0;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xe0) == 0xc0) { extra = 1; code = c & 0x1f; }
        else if ((c & 0xf0) == 0xe0) { extra = 2; code = c & 0x0f; }
        else if ((c & 0xf8) == 0xf0) { extra = 3; code = c & 0x07; }
        else return false;
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xc0) != 0x80) return false;
            code = (code << 6) | (d & 0x3f);
        }
        static constexpr std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (code < least[extra] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
        i += extra + 1;
    }
    return true;
}

// A chosen path the settings can keep: UTF-8 text, absolute. zenity prints "(null)" for a name it cannot turn into
// UTF-8 (Latin-1 bytes on the disk), which names nothing.
bool usable_path(const std::string& path) { return !path.empty() && path.front() == '/' && valid_utf8(path); }

// The answer's paths, one a line; empty ones dropped, and those that cannot be used counted in unusable.
std::vector<std::string> utf8_lines(const std::string& text, std::size_t& unusable)
{
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string path = text.substr(start, end - start);
        if (usable_path(path)) paths.push_back(std::move(path));
        else if (!path.empty()) ++unusable;
        start = end + 1;
    }
    return paths;
}

// One turn of a dialog's wait: the keyboard handed to it on a bare X server, and the look at what ends the
// launcher's screens (a quit, SIGTERM, the host's game), which closes it.
class dialog_turn {
public:
    dialog_turn(platform::keyboard_to_new_windows& keyboard, const std::function<bool()>& leave)
        : keyboard_(keyboard), leave_(leave)
    {
    }
    // True when the dialog must close now.
    bool operator()()
    {
        SDL_PumpEvents();
        keyboard_.watch();
        return leave_ && leave_();
    }

private:
    platform::keyboard_to_new_windows& keyboard_;
    const std::function<bool()>& leave_;
};

// zenity started by us rather than by SDL, so that it can be closed and told its locale. It prints its answer in
// the locale's character set: a session with no UTF-8 locale (a kiosk's, with no LANG) would get every other
// letter as '?'. GLib takes CHARSET over the locale, and nothing else changes for the dialog. No value when
// there is no zenity to start (started false), or it failed.
std::optional<std::vector<std::string>> run_zenity(bool folders, bool multiple, const std::string& title,
                                                   dialog_turn& turn, bool& started, std::size_t& unusable)
{
    started = false;
    std::vector<std::string> argv{"zenity", "--file-selection", "--separator=\n"};
    if (multiple && !folders) argv.push_back("--multiple");
    if (folders) argv.push_back("--directory");
    if (!title.empty()) argv.insert(argv.end(), {"--title", title});
    if (multiple && !folders)
        argv.insert(argv.end(), {"--file-filter=MAME ROM archives (*.zip) | *.zip", "--file-filter=All files | *.*"});
    const std::optional<platform::pipe_ends> answer = platform::make_pipe(0);
    if (!answer) return std::nullopt;
    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    platform::spawn_options options;
    options.stdin_fd = nothing;
    options.stdout_fd = answer->write_fd;
    options.stderr_fd = nothing;
    // Newer zenity takes its exit codes from here: OK 0, cancel 1, anything else an error.
    options.environment = {{"CHARSET", "UTF-8"}, {"ZENITY_OK", "0"},    {"ZENITY_CANCEL", "1"}, {"ZENITY_ESC", "1"},
                           {"ZENITY_EXTRA", "2"}, {"ZENITY_ERROR", "2"}, {"ZENITY_TIMEOUT", "2"}};
    std::optional<platform::child_process> child = platform::spawn_process(argv, options);
    close(answer->write_fd);
    if (nothing >= 0) close(nothing);
    if (!child) {
        close(answer->read_fd);
        return std::nullopt;
    }
    started = true;
    // Paths are short: an answer past this is no list of them, and is read on to its end unkept.
    constexpr std::size_t longest_answer = 1u << 20;
    std::string said;
    bool read_all = false;
    bool closed = false;
    while (!read_all || !platform::process_exited(*child)) {
        if (turn()) {
            closed = true;
            break;
        }
        pollfd ready{answer->read_fd, POLLIN, 0};
        if (read_all || poll(&ready, 1, 10) <= 0) {
            if (read_all) SDL_Delay(10);
            continue;
        }
        char piece[4096];
        const ssize_t got = read(answer->read_fd, piece, sizeof piece);
        if (got > 0) {
            const std::size_t room = longest_answer - std::min(longest_answer, said.size());
            said.append(piece, std::min(static_cast<std::size_t>(got), room));
        } else if (got == 0 || errno != EINTR) {
            read_all = true;
        }
    }
    close(answer->read_fd);
    // Closed: SIGTERM ends zenity at once; a second later it is killed.
    platform::terminate_process(*child, 1000);
    if (closed) return std::vector<std::string>{};
    if (child->exit_status == 1) return std::vector<std::string>{};
    if (child->exit_status != 0) return std::nullopt;
    return utf8_lines(said, unusable);
}

// SDL's own dialog, for the desktop portal. The callback may come on any thread, and after the wait is left:
// it owns the state with the caller and copies the list before the dialog frees it.
struct sdl_dialog_wait {
    std::mutex lock;
    std::atomic<bool> done{false};
    bool shown = false;
    std::vector<std::string> paths;
    std::size_t unusable = 0;
};

void SDLCALL sdl_dialog_done(void* userdata, const char* const* filelist, int)
{
    const std::unique_ptr<std::shared_ptr<sdl_dialog_wait>> owner(static_cast<std::shared_ptr<sdl_dialog_wait>*>(userdata));
    sdl_dialog_wait& wait = **owner;
    {
        std::lock_guard<std::mutex> hold(wait.lock);
        wait.shown = filelist != nullptr;
        for (const char* const* p = filelist; p && *p; ++p) {
            std::string path(*p);
            if (usable_path(path)) wait.paths.push_back(std::move(path));
            else if (!path.empty()) ++wait.unusable;
        }
    }
    wait.done = true;
}

// The portal's dialog cannot be closed from here: when the launcher must leave, the wait is left and the
// dialog stays until the program ends.
std::optional<std::vector<std::string>> run_sdl_dialog(bool folders, bool multiple, const std::string& title,
                                                       dialog_turn& turn, std::size_t& unusable)
{
    static const SDL_DialogFileFilter filters[] = {{"MAME ROM archives (*.zip)", "zip"}, {"All files", "*"}};
    const auto wait = std::make_shared<sdl_dialog_wait>();
    const SDL_PropertiesID props = SDL_CreateProperties();
    if (!title.empty()) SDL_SetStringProperty(props, SDL_PROP_FILE_DIALOG_TITLE_STRING, title.c_str());
    SDL_SetBooleanProperty(props, SDL_PROP_FILE_DIALOG_MANY_BOOLEAN, multiple && !folders);
    if (!folders && multiple) {
        SDL_SetPointerProperty(props, SDL_PROP_FILE_DIALOG_FILTERS_POINTER, const_cast<SDL_DialogFileFilter*>(filters));
        SDL_SetNumberProperty(props, SDL_PROP_FILE_DIALOG_NFILTERS_NUMBER, 2);
    }
    SDL_ShowFileDialogWithProperties(folders ? SDL_FILEDIALOG_OPENFOLDER : SDL_FILEDIALOG_OPENFILE, sdl_dialog_done,
                                     new std::shared_ptr<sdl_dialog_wait>(wait), props);
    bool left = false;
    while (!wait->done && !(left = turn())) SDL_Delay(10);
    SDL_DestroyProperties(props);
    if (left) return std::vector<std::string>{};
    std::lock_guard<std::mutex> hold(wait->lock);
    if (!wait->shown) return std::nullopt;
    unusable = wait->unusable;
    return std::move(wait->paths);
}

// A press that reached the launcher's window while the dialog was open: typed at a dialog that had not
// come up yet, or at one that never had the keyboard. Acted on afterwards it would move the screens unseen.
bool SDLCALL pressed_meanwhile(void* since, SDL_Event* event)
{
    if (event->common.timestamp < *static_cast<const Uint64*>(since)) return true;
    switch (event->type) {
    case SDL_EVENT_KEY_DOWN: case SDL_EVENT_TEXT_INPUT: case SDL_EVENT_TEXT_EDITING:
    case SDL_EVENT_TEXT_EDITING_CANDIDATES: case SDL_EVENT_MOUSE_BUTTON_DOWN: case SDL_EVENT_MOUSE_WHEEL:
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN: case SDL_EVENT_GAMEPAD_AXIS_MOTION: case SDL_EVENT_JOYSTICK_BUTTON_DOWN:
    case SDL_EVENT_JOYSTICK_AXIS_MOTION: case SDL_EVENT_JOYSTICK_HAT_MOTION:
        return false;
    default: return true;
    }
}

// The window the dialog opens beside: the one with the keyboard, else the program's first.
SDL_Window* launcher_window()
{
    if (SDL_Window* focused = SDL_GetKeyboardFocus()) return focused;
    int count = 0;
    SDL_Window** windows = SDL_GetWindows(&count);
    SDL_Window* first = windows && count > 0 ? windows[0] : nullptr;
    SDL_free(windows);
    return first;
}

bool driver_is(const char* name)
{
    const char* driver = SDL_GetHint(SDL_HINT_FILE_DIALOG_DRIVER);
    return driver && std::strcmp(driver, name) == 0;
}

}  // namespace

std::optional<std::vector<std::string>> show_native_open_dialog(bool folders, bool multiple, const std::string& title,
                                                                const std::function<bool()>& leave,
                                                                std::size_t* unusable)
{
    std::size_t dropped = 0;
    SDL_Window* beside = launcher_window();
    // A dialog that could take no keys would hold a keyboard-only cabinet for good.
    if (!platform::other_programs_windows_take_keys(beside)) return std::nullopt;
    // The desktop's dialog is a window of another program: without a window manager nobody gives it the
    // keyboard when it comes up, nor hands it back when it closes.
    const platform::keyboard_return keyboard_back;
    platform::keyboard_to_new_windows keyboard_to_dialog(beside);
    dialog_turn turn(keyboard_to_dialog, leave);
    Uint64 opened = SDL_GetTicksNS();
    // zenity first, which can be closed; the portal only when asked for or without zenity.
    std::optional<std::vector<std::string>> paths;
    bool zenity_started = false;
    if (!driver_is("portal")) paths = run_zenity(folders, multiple, title, turn, zenity_started, dropped);
    if (!paths && !zenity_started && !driver_is("zenity"))
        paths = run_sdl_dialog(folders, multiple, title, turn, dropped);
    if (!paths) return std::nullopt;
    if (unusable) *unusable = dropped;
    SDL_PumpEvents();
    SDL_FilterEvents(pressed_meanwhile, &opened);
    return paths;
}

namespace {

namespace fs = std::filesystem;

// A folder's rows are bounded; other names are reached by typing them.
constexpr std::size_t most_names_listed = 1000;

// A typed path as a dialog hands it back, absolute and normal; empty when it names nothing of the kind.
std::string fitting_path(const std::string& typed, bool folders)
{
    std::error_code error;
    const fs::path path(typed);
    const bool fits = folders ? fs::is_directory(path, error) : fs::is_regular_file(path, error);
    if (!fits || error) return {};
    const fs::path absolute = fs::absolute(path, error);
    if (error) return {};
    return absolute.lexically_normal().string();
}

// Absolute and normal, without a trailing separator.
fs::path plain_folder(const fs::path& folder)
{
    std::error_code error;
    fs::path plain = fs::absolute(folder, error).lexically_normal();
    if (error) return "/";
    if (!plain.has_filename() && plain.has_relative_path()) plain = plain.parent_path();
    return plain;
}

fs::path first_folder()
{
    std::error_code error;
    if (const char* home = std::getenv("HOME"); home && *home && fs::is_directory(home, error)) return plain_folder(home);
    const fs::path here = fs::current_path(error);
    return error ? fs::path("/") : plain_folder(here);
}

struct listed_name {
    std::string name;
    bool folder = false;
};

bool listed_before(const listed_name& a, const listed_name& b)
{
    return a.folder != b.folder ? a.folder : a.name < b.name;
}

// The folder's names (hidden ones left out), folders first, each group in name order: the first of them up to the
// bound, kept in a heap of that size while the folder is read, so a huge folder costs no more.
std::vector<listed_name> names_in(const fs::path& folder, bool with_files, std::string& note)
{
    std::vector<listed_name> names;
    std::size_t more = 0;
    std::vector<std::string> unusable;  // as shown, the first few
    std::size_t unusable_count = 0;
    std::error_code error;
    // Not skipping a denied folder: it is the one being listed, and the player is told.
    fs::directory_iterator next(folder, error);
    for (; !error && next != fs::directory_iterator(); next.increment(error)) {
        std::string name = next->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        std::error_code kind_error;
        const bool is_folder = next->is_directory(kind_error);
        if (!is_folder && !(with_files && next->is_regular_file(kind_error))) continue;
        // A name that is not UTF-8 cannot be kept in the settings: the page says so rather than hiding it unsaid.
        if (!valid_utf8(name)) {
            if (unusable.size() < 3) unusable.push_back("\"" + clean_network_text(name) + "\"");
            ++unusable_count;
            continue;
        }
        listed_name listed{std::move(name), is_folder};
        if (names.size() == most_names_listed) {
            ++more;
            if (!listed_before(listed, names.front())) continue;
            std::pop_heap(names.begin(), names.end(), listed_before);
            names.back() = std::move(listed);
        } else {
            names.push_back(std::move(listed));
        }
        std::push_heap(names.begin(), names.end(), listed_before);
    }
    if (more > 0)
        note = "Only the first " + std::to_string(most_names_listed) + " names are listed: type a path for others.";
    if (unusable_count > 0) {
        const bool one = unusable_count == 1;
        const std::size_t more_unusable = unusable_count - unusable.size();
        std::string shown;
        for (std::size_t i = 0; i < unusable.size(); ++i) {
            const bool last = i + 1 == unusable.size() && more_unusable == 0;
            shown += (i == 0 ? "" : last ? " and " : ", ") + unusable[i];
        }
        if (more_unusable > 0) shown += " and " + std::to_string(more_unusable) + " more";
        note += std::string(note.empty() ? "" : "\n") + "Not listed: " + shown + (one ? " has a name" : " have names") +
                " that " + (one ? "is" : "are") + " not UTF-8 text, which VELK cannot use. Rename " +
                (one ? "it" : "them") + " to choose " + (one ? "it." : "them.");
    }
    if (error) note = "This folder cannot be read (" + error.message() + ").";
    std::sort_heap(names.begin(), names.end(), listed_before);
    return names;
}

// The launcher's own chooser, moved through by keys alone: the rows of one folder, its parent, and a row for
// typing a path. Empty when cancelled.
std::vector<std::string> browse_for_path(launcher_menu& menu, bool folders, const std::string& title)
{
    fs::path at = first_folder();
    std::string said;
    for (;;) {
        std::string note;
        const std::vector<listed_name> names = names_in(at, !folders, note);
        std::vector<std::string> rows;
        if (folders) rows.push_back("Choose this folder");
        const std::int32_t type_row = static_cast<std::int32_t>(rows.size());
        rows.push_back("Type a path...");
        const bool has_parent = at.has_relative_path();
        const std::int32_t up_row = has_parent ? static_cast<std::int32_t>(rows.size()) : -1;
        if (has_parent) rows.push_back("Up to " + at.parent_path().string());
        const std::int32_t first_name = static_cast<std::int32_t>(rows.size());
        for (const listed_name& n : names) rows.push_back(n.folder ? n.name + "/" : n.name);
        std::string prompt = std::exchange(said, {});
        if (!prompt.empty()) prompt += "\n\n";
        prompt += (folders ? "Choose a folder with the arrows and Return. In " : "Choose a file with the arrows and Return. In ") +
                  at.string();
        if (!note.empty()) prompt += "\n" + note;
        const std::int32_t picked = menu.choose_line(title, prompt, rows, "Cancel", 0);
        if (picked < 0 || picked >= static_cast<std::int32_t>(rows.size()) || menu.quit_requested()) return {};
        if (folders && picked == 0) return {at.string()};
        if (picked == up_row) {
            at = at.parent_path();
        } else if (picked == type_row) {
            const std::optional<std::string> typed =
                menu.input_text(title, folders ? "Folder path" : "File path", "", false, 4096);
            if (menu.quit_requested()) return {};
            if (!typed || typed->empty()) continue;
            if (std::string path = fitting_path(*typed, folders); !path.empty()) return {path};
            if (std::string folder = fitting_path(*typed, true); !folder.empty()) at = plain_folder(folder);  // a file is chosen there
            else said = std::string(folders ? "No folder" : "No file") + " at " + *typed + ".";
        } else {
            const listed_name& name = names[static_cast<std::size_t>(picked - first_name)];
            if (!name.folder) return {(at / name.name).string()};
            at /= name.name;
        }
    }
}

}  // namespace

std::vector<std::string> pick_files_dialog(bool folders, bool multiple, const std::string& title, launcher_menu* ask)
{
    const std::function<bool()> leave = [ask] { return ask ? ask->leave_requested() : platform::stop_requested(); };
    std::size_t unusable = 0;
    if (auto paths = show_native_open_dialog(folders, multiple, title, leave, &unusable)) {
        // A name the dialog could not hand over as UTF-8 is no missing folder: the player hears that it cannot be used.
        if (unusable > 0) {
            const std::string what = folders ? "folder" : "file";
            const std::string said = "The " + what + " chosen has a name that is not UTF-8 text (perhaps in an older "
                                     "character set such as Latin-1), which VELK cannot use. Rename it, then choose "
                                     "it again.";
            log_line("%s: %s", title.c_str(), said.c_str());
            if (ask && !ask->quit_requested()) ask->show_message("This name cannot be used", said, "Back");
        }
        return std::move(*paths);
    }
    if (!ask || ask->quit_requested()) return {};
    return browse_for_path(*ask, folders, title);
}
