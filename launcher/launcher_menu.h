#pragma once
// The launcher's window: one SDL window with a 2D renderer and TrueType text, in which every launcher
// screen draws (tile and line menus, text entry, key capture, message, progress and card screens).
// Without a ready window each operation falls back to a system message box, an empty result or nothing.
// A launcher_menu is created, used and destroyed on one thread: the main thread for the full launcher,
// the render thread (through the video worker's run_modal) for a compact one opened during play.
// It holds a reference on SDL's video subsystem while it lives: destroy a full one before a game
// starts, so that the render thread brings video up from zero (video/README.md).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/input_bindings.h"
#include "launcher/launcher_browser.h"

struct launcher_menu_item {
    launcher_menu_item(std::string label, std::string detail, std::uint8_t kind, std::int32_t value, bool dimmed,
                       std::string tag);

    std::string label;
    std::string detail;
    std::uint8_t kind = 0;
    std::int32_t value = 0;
    bool dimmed = false;
    std::string tag;
    art_view art; // the tile's picture, owned by the caller; none draws the label
    std::string art_key;
    bool small_label = false; // never drawn above its natural size
};

struct connected_controller {
    std::string guid; // 32 hexadecimal digits
    std::string name;
    std::uint32_t joystick_id = 0;
};

// Nothing captured is the all-zero value.
struct captured_binding {
    input_binding binding{binding_kind::none, 0, 0};
    bool captured = false;
};

class launcher_menu {
public:
    struct impl;

    // Never fails; a failure inside leaves the object without a window and is reported on stderr.
    explicit launcher_menu(bool compact = false);
    launcher_menu(const launcher_menu&) = delete;
    launcher_menu& operator=(const launcher_menu&) = delete;
    virtual ~launcher_menu();

    // Window, renderer and main font all exist.
    bool ready() const;
    // Why a window that is not ready is not: the line its creation wrote to stderr (without the newline).
    std::string start_failure() const;

    // While held (a whole launcher visit), the application's quit event (a closed window, SIGTERM)
    // ends every screen after the one it arrived on as well, each with its own quit result, so
    // one is enough from any depth. Holding or letting go forgets an earlier quit.
    void hold_quit(bool hold);
    bool quit_requested() const;
    // While set (a launcher visit's loop), every screen looks at the watch as it waits for input, at
    // least four times a second; once it fires, that screen and every one after it end as on a quit,
    // and quit_requested() is true, until clear_interrupt(). A real quit still counts as a quit.
    void watch_for_interrupt(std::function<bool()> watch);
    bool interrupted() const;
    void clear_interrupt();
    // What ends every screen (a quit, SIGTERM, a lost display, the interrupt watch), looked at once, for a wait
    // that is none of the screens' own (the desktop's dialog, which then closes). Pumps nothing; a quit event
    // stays queued for the screen after.
    bool leave_requested();

    // While one lives (asks true), each tile menu shown asks the player's consent (an invitation, a lobby to
    // join): it takes no key, button or click that arrived before its first frame was drawn, and sets the
    // window's title only once drawn. A press meant for the page it replaced never answers it.
    class consent_page {
    public:
        explicit consent_page(launcher_menu& menu, bool asks = true);
        ~consent_page();
        consent_page(const consent_page&) = delete;
        consent_page& operator=(const consent_page&) = delete;

    private:
        launcher_menu& menu_;
        bool asks_;
    };

    // Result codes: the item index, -1 cancelled, -2 interrupt, -7 quit requested, -8 account button.
    virtual std::int32_t choose(const std::string& title, const std::string& prompt,
                                const std::vector<launcher_menu_item>& items, const std::string& back_label,
                                std::int32_t preselected, const std::function<bool()>& interrupt = {},
                                const std::function<bool()>& refresh = {});

    // The line index, -1 for back/cancel, -2 when the poll fired.
    std::int32_t choose_line(const std::string& title, const std::string& prompt,
                             const std::vector<std::string>& lines, const std::string& back_label,
                             std::int32_t preselected, const std::vector<std::int32_t>& disabled_rows = {});
    std::int32_t choose_line_polling(const std::string& title, const std::string& prompt,
                                     const std::vector<std::string>& lines, const std::string& back_label,
                                     std::int32_t preselected, const std::function<bool()>& poll);

    // max_length counts characters, not bytes. No value when cancelled or without a ready window.
    std::optional<std::string> input_text(const std::string& title, const std::string& prompt,
                                          const std::string& initial, bool masked, std::size_t max_length);

    // keyboard false captures a button or axis of the open gamepad with that joystick id.
    captured_binding capture_binding(const std::string& title, const std::string& prompt, bool keyboard,
                                     std::int32_t joystick_id, bool offer_general);

    // Modal; returns once the player dismisses it.
    virtual void show_message(const std::string& title, const std::string& text, const std::string& button);
    // One frame of the start-up splash; returns at once.
    void show_progress(const std::string& caption, float fraction);
    // Fades a card in, shows a dial while poll returns true (poll may set the progress), fades out.
    void show_card(const std::string& title, const std::string& subtitle, const std::function<bool(float&)>& poll);

    // The game browser: a cover flow, or a grid or list of tiles. An item index or a browse_* code.
    // The trailing video callable (index to a UTF-8 path) is accepted and not yet called.
    virtual std::int32_t browse_coverflow(const std::string& title, const std::string& header,
                                          const std::vector<std::string>& items, const std::string& back_label,
                                          std::int32_t initial, const std::function<tile_art(std::int32_t)>& tile,
                                          const std::function<bool()>& poll, const std::function<bool()>& interrupt,
                                          bool paging, const art_view* banner, bool board_info, bool list_layout,
                                          bool cover_flow, const std::function<coverflow_art(std::int32_t)>& art,
                                          const std::vector<std::string>* descriptions,
                                          const std::function<std::string(std::int32_t)>& video = {});
    // Up to count picks on the grid page, in the order picked; empty when cancelled.
    std::vector<std::int32_t> choose_several(const std::string& title, const std::string& header,
                                             const std::vector<std::string>& items, const std::string& back_label,
                                             std::int32_t count, const std::function<tile_art(std::int32_t)>& tile,
                                             const std::function<bool()>& poll = {});
    // The next cover-flow run opens with the art layout editor.
    virtual void request_layout_editor();
    // The selection the last browser run left (0 before any).
    virtual std::int32_t coverflow_selection() const;
    // Pages of text turned with left and right; the page shown when closed, -1 on quit.
    std::int32_t show_scrolling_text(const std::string& button, const std::string& subtitle, std::int32_t page_count,
                                     const std::function<std::pair<std::string, std::string>(std::int32_t)>& page,
                                     std::int32_t first_page);
    // Ranking pages turned with left and right until the player goes back; always -1.
    std::int32_t browse_pages(const std::string& back_label, const std::string& heading, std::int32_t page_count,
                              const std::function<browse_page(std::int32_t)>& page, std::int32_t first_page);

    void set_status_line(const std::string& text, std::int32_t badge);
    // Changes with every set_status_line that sets another text or badge: a screen redraws when it moves.
    std::uint64_t status_line_generation() const;
    // While a title is set, the tile menu's account key and button show this page and the menu goes
    // on, instead of returning -8: there is no account to open. An empty title turns it off.
    void set_account_off_page(const std::string& title, const std::string& text);
    std::vector<connected_controller> connected_controllers();

    // The renderer's name ("software" for a compact window); empty without one.
    std::string renderer_name() const;

    // The process-wide logical width W (800 until a full window has read the desktop).
    static std::int32_t logical_width();
    // The logical width this window's screens are laid out in: logical_width() for a full window, 800 for a
    // compact one.
    std::int32_t layout_width() const;

private:
    std::unique_ptr<impl> impl_;
};

// The characters of UTF-8 text, as text entry counts them.
std::size_t character_count(std::string_view text);
// Overwrites a typed secret's bytes, up to its capacity, and empties it.
void wipe_typed_text(std::string& text);

// A native message box with one button per label and a cancel button (-1); the pressed index or -1.
std::int32_t choose_with_message_box(const std::string& title, const std::string& message,
                                     const std::vector<std::string>& labels, const std::string& cancel_label,
                                     std::int32_t preselected);
