#include "launcher/launcher_screens.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <thread>
#include <utility>

#include "catalog/library.h"
#include "config/settings.h"
#include "launcher/library_grid.h"
#include "launcher/lobby_checks.h"
#include "launcher/online_play_screen.h"
#include "launcher/network_play_screen.h"
#include "launcher/wall_capacity.h"
#include "platform/background_saver.h"
#include "platform/display_connection.h"

namespace {

struct system_menu_state {
    bool found = false;
    bool network_play = false;
    std::size_t peers = 0;
};

}  // namespace

std::vector<launcher_menu_item> system_menu_items(const online_view* online, bool found, bool network_play,
                                                  std::size_t peers)
{
    const system_menu_state lan{found, network_play, peers};
    std::vector<launcher_menu_item> rows;
    if (online) {
        rows.emplace_back("Online Play", clean_network_text(online->status_text()), 0, 0, online->state() == 0,
                          online->signed_in() ? "ONLINE" : "OFFLINE");
        rows.emplace_back("Friends",
                          online->signed_in() ? "Who is about, here and online" : "Sign this cabinet in to see friends",
                          0, 0, false, "");
    } else {
        // Without a client both rows can still be picked, for the page that says why online play is off.
        rows.emplace_back("Online Play", online_play_off_detail, 0, 0, false, online_play_off_tag);
        rows.emplace_back("Friends", online_play_off_detail, 0, 0, false, online_play_off_tag);
    }
    if (!lan.network_play)
        rows.emplace_back("Network Play", "Off - press to look for cabinets on this network", 0, 0, false, "OFF");
    else if (!lan.found || lan.peers == 0)
        rows.emplace_back("Network Play", "No other machine on the network yet", 0, 0, false, "SEARCHING");
    else
        rows.emplace_back("Network Play",
                          std::to_string(lan.peers) + " machine" + (lan.peers == 1 ? "" : "s") + " found", 0, 0,
                          false, "READY");
    rows.emplace_back("Arcade Wall", "Several games side by side", 0, 0, false, "");
    rows.emplace_back("Settings", "Libraries, media and system help", 0, 0, false, "");
    rows.emplace_back("Controls", "Controllers and keyboard mapping", 0, 0, false, "");
    rows.emplace_back("Saved Data", "EEPROM and NVRAM manager", 0, 0, false, "");
    rows.emplace_back("High Scores", "Records from every cabinet", 0, 0, false, "");
    rows.emplace_back("Exit VELK", "Close the arcade launcher", 0, 0, false, "");
    return rows;
}

namespace {

// Exit VELK with saves that still cannot be written: the player reads what is lost while the window is up (a
// cabinet has no console; the exit says it on standard error and in the session log too).
void say_unsaved_at_exit(launcher_menu& menu)
{
    platform::finish_background_saves();
    const std::vector<std::string> lines = platform::failing_save_lines();
    if (lines.empty() || platform::display_lost() || menu.quit_requested()) return;
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    text += "\nVELK kept these while it ran, but their folders still cannot be written: they are lost when it ends.";
    menu.show_message("Could not save", text, "Exit VELK");
}

class launcher_visit {
public:
    launcher_visit(const std::string& current, lobby_view* lobby, online_view* online, const launcher_visit_hooks& hooks)
        : current_(current), lobby_(lobby), online_(online), hooks_(hooks)
    {
        if (!hooks_.browser.browse || !hooks_.browser.pick) hooks_.browser = library_grid_browser();
        if (!hooks_.scan) hooks_.scan = [](const std::string& path) { return scan_library(path); };
        if (hooks_.window) {
            menu_ = hooks_.window;
        } else {
            own_menu_ = std::make_unique<launcher_menu>(false);
            menu_ = own_menu_.get();
        }
    }

    launch_request run()
    {
        launcher_menu& menu = *menu_;
        // Without a window nothing could ever be picked (the autopilot picks without one).
        if (!menu.ready() && !std::getenv("VELK_AUTOPILOT")) {
            launch_request request = exit_request();
            request.no_window = 1;
            request.no_window_reason = menu.start_failure();
            return request;
        }
        // Without a client no page has an account to open: the account key says why on each of them.
        set_online_play_off_page(menu, online_ == nullptr);
        // One quit event (a session manager's SIGTERM) ends the visit from whichever screen it reaches.
        const struct quit_hold {
            launcher_menu& menu;
            explicit quit_hold(launcher_menu& m) : menu(m) { menu.hold_quit(true); }
            ~quit_hold() { menu.hold_quit(false); }
        } hold(menu);
        menu.show_progress("Starting up", 0.05f);
        const emulator_settings settings = load_settings();
        int setup = 1;
        if (!settings.library_setup_complete && hooks_.offer_setup) {
            setup = hooks_.first_time_setup ? hooks_.first_time_setup(menu, online_)
                                            : run_first_time_setup(menu, online_);
            if (setup == 0) return exit_request();
        }
        menu.show_progress("Reading the game library", 0.35f);
        read_library();
        menu.show_progress("Gathering cabinet artwork", 0.80f);
        // The last game did not start, or stopped on an error: say why before anything else.
        if (!hooks_.failed_start.empty())
            menu.show_message(hooks_.failed_title.empty() ? "The game did not start" : hooks_.failed_title,
                              hooks_.failed_start, "Back");
        if (setup == 2) {
            if (online_) {
                bool quit = false;
                show_host_lobby(menu, online_, library_, hooks_.browser, quit);
                if (quit) return exit_request();
            } else
                menu.show_message("Online play unavailable",
                                  "This copy of VELK was started without online support, so there is nobody to "
                                  "open a lobby with.",
                                  "Back");
        }
        // The LAN host's game, or word that this machine has no place in it, reaches this machine on whichever
        // screen it is: that screen and the ones under it end as on a quit, and the game or notice is taken here.
        const struct launch_watch {
            launcher_menu& menu;
            launch_watch(launcher_menu& m, lobby_view* lobby) : menu(m)
            {
                if (lobby) menu.watch_for_interrupt([lobby] { return lobby->has_launch_game() || lobby->left_out(); });
            }
            ~launch_watch() { menu.watch_for_interrupt({}); }
        } watch(menu, lobby_);
        for (;;) {
            std::optional<launch_request> request;
            if (!menu.quit_requested()) request = turn();
            if (menu.interrupted()) {
                menu.clear_interrupt();
                launch_request taken = take_lobby_launch_request(lobby_, library_, menu);
                if (taken.kind == launch_request::play) return taken;
                continue;
            }
            if (menu.quit_requested()) return exit_request();
            if (request) return std::move(*request);
        }
    }

private:
    system_menu_state read_lan() const
    {
        system_menu_state lan;
        if (lobby_) {
            lan.found = lobby_->found_machines();
            lan.network_play = lobby_->network_play_enabled();
            lan.peers = lobby_->peers().size();
        }
        return lan;
    }

    // Counted afresh at each look: machines come and go while a screen is open.
    std::int32_t lan_machines() const { return lobby_ ? static_cast<std::int32_t>(lobby_->peer_count()) : 0; }

    // The disk as it is now: a set mended (or spoilt) since the last look is listed as it now reads.
    void read_library()
    {
        library_ = hooks_.scan(current_);
        std::erase_if(library_, [](const rom_choice& c) { return c.board == board_type::games; });
        library_read_ = true;
    }

    std::optional<launch_request> turn()
    {
        launcher_menu& menu = *menu_;
        // Each time the grid is shown again it shows the library as the disk holds it; the first time, the start's
        // reading is fresh.
        if (!library_read_) read_library();
        library_read_ = false;
        if (lobby_) lobby_->set_installed_games(library_);
        if (online_) online_->set_installed_games(installed_set_names(library_));
        lobby_status_line(online_, lan_machines(), menu, lobby_);

        if (lobby_ && (!online_ || online_->lobby_code().empty())) {
            if (const std::vector<lobby_peer> inviters = lobby_->invitations(); !inviters.empty()) {
                bool allowed = false;
                auto request = show_lan_invitation(menu, *lobby_, inviters, allowed);
                // Without a client there is no Online Play to open: the next Back opens the System Menu.
                if (allowed && online_) open_online_play_next_ = true;
                return request;
            }
        }
        lobby_start_context context{online_, lobby_, menu, library_, waiting_since_, hooks_.now};
        launch_request started = check_online_lobby_start(context);
        waiting_since_ = context.waiting_since;
        if (started.kind == launch_request::play) return started;
        if (online_)
            if (const auto notice = online_->take_lobby_invitation()) return show_lobby_notice(menu, *online_, *notice);

        const std::int32_t picked = hooks_.browser.browse(
            menu, library_, "VELK", [this] { return launch_or_invitation_arrived(lobby_); }, "System Menu",
            [this] { lobby_status_line(online_, lan_machines(), *menu_, lobby_); });
        if (picked == -7 || menu.quit_requested()) return exit_request();
        if (picked == -2) {
            launch_request request = take_lobby_launch_request(lobby_, library_, menu);
            if (request.kind == launch_request::play) return request;
            return std::nullopt;
        }
        if (picked >= 0 && static_cast<std::size_t>(picked) < library_.size()) {
            lobby_start_context mode_context{online_, lobby_, menu, library_, waiting_since_, hooks_.now};
            auto request = show_launch_mode_choice(mode_context, library_[static_cast<std::size_t>(picked)]);
            waiting_since_ = mode_context.waiting_since;
            return request;
        }
        if (open_online_play_next_) return online_play();
        return system_menu(read_lan());
    }

    std::optional<launch_request> online_play()
    {
        launcher_menu& menu = *menu_;
        lobby_start_context start_check{online_, lobby_, menu, library_, waiting_since_, hooks_.now};
        online_play_context context{online_, lobby_, start_check, {}, menu};
        auto request = show_online_play_and_follow(context, library_, hooks_.browser);
        waiting_since_ = start_check.waiting_since;
        if (!request) open_online_play_next_ = false;
        return request;
    }

    std::optional<launch_request> system_menu(const system_menu_state& lan)
    {
        launcher_menu& menu = *menu_;
        const std::string note =
            lan.found ? "Network player connected - Network Play launches a shared game across both computers."
                      : "System pages. Online Play reaches machines anywhere; Network Play finds the ones on this "
                        "network by itself.";
        const std::vector<launcher_menu_item> rows = system_menu_items(online_, lan.found, lan.network_play, lan.peers);
        const std::int32_t result = menu.choose("VELK", note, rows, "Back to Platforms", 0);
        // Every page opened from here ends the turn, so Back from it goes to the grid; without a client the online
        // rows open the page that says why.
        switch (result) {
        case -7: return exit_request();
        case 8:
            say_unsaved_at_exit(menu);
            return exit_request();
        case 0:
        case -8:
            // Without a client the account key still answers, with why there is no online play.
            if (!online_) {
                show_online_play_off(menu);
                break;
            }
            return online_play();
        case 1:
            if (online_)
                show_friends(menu, online_, lobby_);
            else
                show_online_play_off(menu);
            break;
        case 2: {
            lobby_start_context start{online_, lobby_, menu, library_, waiting_since_, hooks_.now};
            network_play_context context{lobby_, online_, menu, library_, start, hooks_.browser};
            auto request = show_network_play(context);
            waiting_since_ = start.waiting_since;
            return request;
        }
        case 3: {
            const int width = hooks_.display_width ? *hooks_.display_width : primary_display_width();
            const unsigned threads = hooks_.hardware_threads ? *hooks_.hardware_threads : std::thread::hardware_concurrency();
            return show_arcade_wall_choice(menu, library_, hooks_.browser, width, threads);
        }
        case 4:
            show_library_settings(menu);
            break;
        case 5: show_controls_screen(menu, library_); break;
        case 6: show_saved_data_manager(menu); break;
        case 7: show_high_score_viewer(menu); break;
        default: break;
        }
        return std::nullopt;
    }

    library_browser library_grid_browser()
    {
        library_browser browser;
        browser.browse = [this](launcher_menu& menu, const std::vector<rom_choice>& library, const std::string& title,
                                const std::function<bool()>& poll, const std::string& extra_entry,
                                const std::function<void()>& status) {
            return browse_library_grid(menu, library, banners_, banner_cache_, title, {}, nullptr, poll, extra_entry,
                                       status);
        };
        browser.pick = [this](launcher_menu& menu, const std::vector<rom_choice>& library, const std::string& title,
                              bool& window_closed) -> std::optional<std::int32_t> {
            const auto pick = pick_library_game(menu, library, banners_, banner_cache_, window_closed)(title, {});
            if (!pick) return std::nullopt;
            return static_cast<std::int32_t>(*pick);
        };
        return browser;
    }

    std::string current_;
    lobby_view* lobby_;
    online_view* online_;
    launcher_visit_hooks hooks_;
    // Destroyed in reverse: the banner cache, the banner library (joining its thread), the window.
    std::unique_ptr<launcher_menu> own_menu_;
    launcher_menu* menu_ = nullptr;
    banner::library banners_;
    std::map<std::string, banner::banner_image> banner_cache_;
    std::vector<rom_choice> library_;
    bool library_read_ = false;  // read since the grid was last shown
    bool open_online_play_next_ = false;
    std::int64_t waiting_since_ = 0;
};

}  // namespace

launch_request run_launcher_visit(const std::string& current_path, lobby_view* lobby, online_view* online,
                                  const launcher_visit_hooks& hooks)
{
    launcher_visit visit(current_path, lobby, online, hooks);
    return visit.run();
}

launch_request show_rom_selector(const std::string& current_path, multiplayer_lobby* lobby, online_link* online,
                                 const std::string& failed_start, bool offer_setup, const std::string& failed_title)
{
    std::unique_ptr<lobby_view> lobby_adapter = lobby ? make_lobby_view(*lobby) : nullptr;
    std::unique_ptr<online_view> online_adapter = online ? make_online_view(*online) : nullptr;
    launcher_visit_hooks hooks;
    hooks.failed_start = failed_start;
    hooks.failed_title = failed_title;
    hooks.offer_setup = offer_setup;
    return run_launcher_visit(current_path, lobby_adapter.get(), online_adapter.get(), hooks);
}

std::string show_switch_game_menu(const std::vector<rom_choice>& choices, bool* quit_requested)
{
    // Declared so that they go in this order: the decoded banners, the banner library (its download
    // thread joined), then the window.
    launcher_menu menu(true);
    menu.hold_quit(true);
    banner::library banners;
    std::map<std::string, banner::banner_image> banner_images;
    const int32_t picked =
        browse_library_grid(menu, choices, banners, banner_images, "Switch Game", {}, nullptr, {}, "Back", {});
    if (quit_requested) *quit_requested = picked == -7 || menu.quit_requested();
    if (picked < 0 || static_cast<std::size_t>(picked) >= choices.size()) return {};
    return choices[static_cast<std::size_t>(picked)].path;
}
