#include "platform/bare_x_server.h"

#include "platform/display_connection.h"
#include "platform/dynamic_library.h"

#include <SDL3/SDL.h>

#include <algorithm>

namespace platform {

namespace {

// Xlib's own types, by their layouts in the X11 headers (which this layer does not include).
using x_window = unsigned long;
using x_atom = unsigned long;
struct x_error_event;
using x_error_handler = int (*)(void*, x_error_event*);
// XWindowAttributes.
struct x_window_attributes {
    int x, y, width, height, border_width, depth;
    void* visual;
    x_window root;
    int window_class, bit_gravity, win_gravity, backing_store;
    unsigned long backing_planes, backing_pixel;
    int save_under;
    unsigned long colormap;
    int map_installed, map_state;
    long all_event_masks, your_event_mask, do_not_propagate_mask;
    int override_redirect;
    void* screen;
};
constexpr int is_viewable = 2;

struct xlib_calls {
    x_atom (*intern_atom)(void*, const char*, int) = nullptr;
    x_window (*default_root_window)(void*) = nullptr;
    int (*get_window_property)(void*, x_window, x_atom, long, long, int, x_atom, x_atom*, int*, unsigned long*,
                               unsigned long*, unsigned char**) = nullptr;
    int (*free)(void*) = nullptr;
    int (*sync)(void*, int) = nullptr;
    x_error_handler (*set_error_handler)(x_error_handler) = nullptr;
    int (*set_input_focus)(void*, x_window, int, unsigned long) = nullptr;
    int (*query_tree)(void*, x_window, x_window*, x_window*, x_window**, unsigned*) = nullptr;
    int (*get_window_attributes)(void*, x_window, struct x_window_attributes*) = nullptr;
    bool loaded = false;
};

template <typename F>
void bind(void* library, const char* name, F& call)
{
    call = reinterpret_cast<F>(dynamic_library_symbol(library, name));
}

const xlib_calls& xlib()
{
    // The library SDL's X11 driver loaded, so it is there whenever a connection is.
    static const xlib_calls calls = [] {
        xlib_calls c;
        void* library = open_dynamic_library("libX11.so.6");
        if (!library)
            return c;
        bind(library, "XInternAtom", c.intern_atom);
        bind(library, "XDefaultRootWindow", c.default_root_window);
        bind(library, "XGetWindowProperty", c.get_window_property);
        bind(library, "XFree", c.free);
        bind(library, "XSync", c.sync);
        bind(library, "XSetErrorHandler", c.set_error_handler);
        bind(library, "XSetInputFocus", c.set_input_focus);
        bind(library, "XQueryTree", c.query_tree);
        bind(library, "XGetWindowAttributes", c.get_window_attributes);
        c.loaded = c.intern_atom && c.default_root_window && c.get_window_property && c.free && c.sync &&
                   c.set_error_handler && c.set_input_focus && c.query_tree && c.get_window_attributes;
        return c;
    }();
    return calls;
}

int pass_over_error(void*, x_error_event*)
{
    return 0;
}

constexpr x_atom xa_window = 33;  // XA_WINDOW
constexpr int revert_to_parent = 2;

// The window a property of `on` names, or 0.
x_window window_property(const xlib_calls& x, void* display, x_window on, x_atom property)
{
    x_atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    x_window found = 0;
    if (x.get_window_property(display, on, property, 0, 1, 0, xa_window, &type, &format, &count, &after, &data) == 0 &&
        data && type == xa_window && format == 32 && count == 1)
        found = *reinterpret_cast<unsigned long*>(data);
    if (data)
        x.free(data);
    return found;
}

bool x_server_without_window_manager(void* display)
{
    const xlib_calls& x = xlib();
    if (!display || !x.loaded)
        return false;
    // The manager names a window of its own on the root, which names itself back; a name left by one
    // that has gone points at a window gone too (an error, passed over) or at another one.
    const x_atom check = x.intern_atom(display, "_NET_SUPPORTING_WM_CHECK", 0);
    x.sync(display, 0);
    const x_error_handler before = x.set_error_handler(pass_over_error);
    const x_window named = window_property(x, display, x.default_root_window(display), check);
    const bool manager = named != 0 && window_property(x, display, named, check) == named;
    x.sync(display, 0);
    x.set_error_handler(before);
    return !manager;
}

// The X connection of the window (SDL's own) when no window manager runs on its server, else null.
void* bare_x_display(SDL_Window* window)
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!window || !driver || SDL_strcmp(driver, "x11") != 0)
        return nullptr;
    void* display = SDL_GetPointerProperty(SDL_GetWindowProperties(window), SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr);
    return x_server_without_window_manager(display) ? display : nullptr;
}

// Set on a window that fills its display by its own size, to give back its border when it stops.
constexpr const char* filled_by_size = "velk.filled_by_size";

void give_back_border(SDL_Window* window)
{
    const SDL_PropertiesID properties = SDL_GetWindowProperties(window);
    if (!SDL_GetBooleanProperty(properties, filled_by_size, false))
        return;
    SDL_SetBooleanProperty(properties, filled_by_size, false);
    SDL_SetWindowBordered(window, true);
}

// The root's children in stacking order (on an error, none).
std::vector<x_window> top_level_windows(const xlib_calls& x, void* display)
{
    x_window root = 0;
    x_window parent = 0;
    x_window* children = nullptr;
    unsigned count = 0;
    std::vector<x_window> windows;
    if (x.query_tree(display, x.default_root_window(display), &root, &parent, &children, &count) && children)
        windows.assign(children, children + count);
    if (children)
        x.free(children);
    return windows;
}

} // namespace

bool set_window_fullscreen(SDL_Window* window, bool fullscreen)
{
    if (!window)
        return false;
    if (!bare_x_display(window)) {
        give_back_border(window);
        return SDL_SetWindowFullscreen(window, fullscreen);
    }
    // SDL's request would only be ignored, and a window SDL counts as fullscreen takes no size.
    SDL_SetWindowFullscreen(window, false);
    if (!fullscreen) {
        give_back_border(window);
        return true;
    }
    SDL_DisplayID display = SDL_GetDisplayForWindow(window);
    if (!display)
        display = SDL_GetPrimaryDisplay();
    SDL_Rect bounds{};
    if (!display || !SDL_GetDisplayBounds(display, &bounds))
        return false;
    SDL_SetBooleanProperty(SDL_GetWindowProperties(window), filled_by_size, true);
    SDL_SetWindowBordered(window, false);
    SDL_SetWindowSize(window, bounds.w, bounds.h);
    SDL_SetWindowPosition(window, bounds.x, bounds.y);
    return true;
}

void hand_keyboard_to(SDL_Window* window)
{
    // On a lost display there is no keyboard to hand, and SDL's calls on the dead connection could end the process.
    if (!window || display_lost() || (SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN))
        return;
    SDL_RaiseWindow(window);
    const xlib_calls& x = xlib();
    void* display = bare_x_display(window);
    const auto x_id = static_cast<x_window>(
        SDL_GetNumberProperty(SDL_GetWindowProperties(window), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
    if (!display || !x_id)
        return;
    // A window gone or unmapped meanwhile is an error, passed over.
    x.sync(display, 0);
    const x_error_handler before = x.set_error_handler(pass_over_error);
    x.set_input_focus(display, x_id, revert_to_parent, 0);
    x.sync(display, 0);
    x.set_error_handler(before);
}

keyboard_to_new_windows::keyboard_to_new_windows(SDL_Window* beside) : display_(bare_x_display(beside))
{
    if (!display_)
        return;
    const xlib_calls& x = xlib();
    x.sync(display_, 0);
    const x_error_handler before = x.set_error_handler(pass_over_error);
    known_ = top_level_windows(x, display_);
    x.set_error_handler(before);
}

void keyboard_to_new_windows::watch()
{
    if (!display_)
        return;
    const xlib_calls& x = xlib();
    // A window that goes meanwhile is an error, passed over.
    x.sync(display_, 0);
    const x_error_handler before = x.set_error_handler(pass_over_error);
    for (const x_window window : top_level_windows(x, display_)) {
        if (std::find(known_.begin(), known_.end(), window) != known_.end())
            continue;
        x_window_attributes attributes{};
        if (!x.get_window_attributes(display_, window, &attributes) || attributes.map_state != is_viewable)
            continue;  // looked at again once it maps
        known_.push_back(window);
        // Menus and pop-ups of the dialog take no focus of their own.
        if (!attributes.override_redirect)
            x.set_input_focus(display_, window, revert_to_parent, 0);
    }
    x.sync(display_, 0);
    x.set_error_handler(before);
}

bool other_programs_windows_take_keys(SDL_Window* window)
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!window || !driver)
        return true;
    if (SDL_strcmp(driver, "x11") == 0)
        return !bare_x_display(window) || xlib().loaded;
    return SDL_strcmp(driver, "wayland") == 0 || SDL_strcmp(driver, "windows") == 0 || SDL_strcmp(driver, "cocoa") == 0;
}

keyboard_return::keyboard_return()
{
    if (SDL_Window* focused = SDL_GetKeyboardFocus())
        window_id_ = SDL_GetWindowID(focused);
}

keyboard_return::~keyboard_return()
{
    if (!window_id_)
        return;
    if (SDL_Window* window = SDL_GetWindowFromID(window_id_))
        hand_keyboard_to(window);
}

} // namespace platform
