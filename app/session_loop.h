// The launcher and session loop that start-up hands over to: launcher, identification, link
// flags and environment, the session, the frame loop and the end of each game.
#pragma once

#include "app/frame_pacing.h"
#include "app/link_status.h"
#include "config/settings.h"
#include "romset/catalogue.h"
#include "catalog/identify.h"
#include "romset/rom_choice.h"
#include "launcher/launch_request.h"
#include "launcher/launcher_menu.h"
#include "net/multiplayer_lobby.h"
#include "session/emulator_session.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct shell_context;

// What the loop asks of the video worker.
class loop_video {
public:
    virtual ~loop_video() = default;
    virtual void run_modal(std::function<void()> function) = 0;
    // -1 not known yet, 0 focus lost, 1 focus gained.
    virtual int32_t window_focus() = 0;
    virtual void set_cabinet_status(std::string text) = 0;
    virtual void set_board_name(std::string name) = 0;
    virtual void arm_title_capture(std::string name) = 0;
    virtual void set_host_window_visible(bool visible) = 0;
    virtual void stop() = 0;
    // What the player asked for in the output window: 0 nothing, 1 back to the launcher, 2 quit.
    virtual std::uint8_t host_stop_code() = 0;
    // After each paced turn: how far past its deadline it ended and the period (the pictures give way to a game
    // falling behind).
    virtual void game_turn_paced(int64_t lateness_ns, int64_t period_ns) = 0;
};

// The loop's view of the shared worker.
class worker_loop_video : public loop_video {
public:
    explicit worker_loop_video(arcade_video_worker& worker) : worker_(worker) {}
    void run_modal(std::function<void()> function) override { worker_.run_modal(std::move(function)); }
    int32_t window_focus() override { return worker_.window_focus(); }
    void set_cabinet_status(std::string text) override { worker_.set_cabinet_status(std::move(text)); }
    void set_board_name(std::string name) override { worker_.set_board_name(std::move(name)); }
    void arm_title_capture(std::string name) override { worker_.arm_title_capture(std::move(name)); }
    void set_host_window_visible(bool visible) override { worker_.set_host_window_visible(visible); }
    void stop() override { worker_.stop(); }
    std::uint8_t host_stop_code() override { return worker_.host_stop_code(); }
    void game_turn_paced(int64_t lateness_ns, int64_t period_ns) override
    {
        worker_.game_turn_paced(lateness_ns, period_ns);
    }

private:
    arcade_video_worker& worker_;
};

// Everything else the loop reaches: launcher screens, the library, the factory, saved data,
// the lobby, the online client, netplay, the displays and the clock. The defaults call the real
// operations on the shell's objects; tests override what they script.
class session_loop_host : public loop_clock {
public:
    explicit session_loop_host(shell_context& context) : context_(context) {}

    // failed_start: what went wrong with the last game (it did not start, stopped with an error, or a partner
    // left it), shown first under failed_title (empty: that it did not start); may be empty. offer_setup: the
    // first-run setup may open when the settings ask for it.
    virtual launch_request show_rom_selector(const std::string& current_path, const std::string& failed_start,
                                             bool offer_setup, const std::string& failed_title);
    virtual std::vector<rom_choice> library_choices(const std::string& current_path);
    // The in-game screens. quit_requested (or the result): a quit (a closed window, SIGTERM) ended them,
    // which ends the program as it does in play.
    virtual std::string show_switch_game_menu(const std::vector<rom_choice>& choices, bool& quit_requested);
    virtual bool show_running_game_controls(launcher_menu& menu, const std::vector<rom_choice>& choices,
                                            const std::string& set_name);

    virtual std::optional<identified_set> identify_rom_set(const std::string& path);
    virtual std::unique_ptr<emulator_session> make_session(board_type board);
    virtual emulator_settings load_settings();
    virtual bool save_settings(const emulator_settings& settings);
    // 0 when the displays cannot be counted.
    virtual int display_count();
    virtual int max_wall_columns();
    virtual void spawn_wall(const std::string& program, const std::vector<std::string>& roms, int columns);
    virtual void stop_wall();

    virtual void record_play(const std::string& set_name);
    virtual uint64_t saved_data_fingerprint(const std::string& set_name);
    virtual void set_global_mute(bool muted);
    virtual bool input_has_focus();

    virtual bool has_lobby();
    virtual bool has_online();
    virtual void lobby_set_ready(bool ready);
    virtual uint16_t lobby_session_port_base();
    virtual std::vector<lobby_peer> lobby_peers();
    virtual bool lobby_waiting_for_others();
    virtual bool lobby_is_host();
    // On a guest: the host it follows; 0 for none.
    virtual uint64_t lobby_host_id();
    virtual int lobby_max_peer_rtt_ms();
    virtual void lobby_clear_game_choice();
    // A guest's game from the lobby that could not start: the host is told why.
    virtual void lobby_report_start_failure(const std::string& reason);
    // On a host: a machine of its lobby game that said it could not start it.
    virtual std::optional<multiplayer_lobby::start_failure> lobby_start_failure();
    // The partner of a two-machine lobby game (network order): a guest's host, a host's one
    // numbered guest; 0 otherwise.
    virtual uint32_t lobby_peer_ipv4();
    // Installs the netplay exchange as the lobby's receiver and the lobby as its sender, or
    // removes both.
    virtual void connect_netplay_to_lobby(bool connect);
    virtual int online_lobby_port_base();
    virtual std::string online_peer_address();
    virtual void online_leave_lobby();

    virtual bool netplay_enabled();
    virtual bool netplay_peer_connected();
    virtual bool netplay_stalled();
    virtual bool netplay_peer_lost();
    // 0: the peer said goodbye; else how long it had been silent when it was given up.
    virtual int32_t netplay_peer_lost_silence_ms();
    // All the time the lockstep has waited for the partner's input, in nanoseconds.
    virtual int64_t netplay_partner_wait_ns();
    virtual uint32_t netplay_desync_frame();
    virtual int32_t netplay_frames_buffered();
    virtual void netplay_set_active_player(int player);
    virtual int netplay_active_player();
    virtual void netplay_say_goodbye();
    virtual void netplay_record_frame_hash(uint32_t frame, uint64_t hash);
    virtual void netplay_set_peer_ipv4(uint32_t address);

protected:
    shell_context& context_;
};

// Loop state kept across passes.
struct loop_link_state {
    bool show_launcher = false;
    bool linked = false;
    int32_t cabinet_node = 0;
    int32_t cabinet_count = 2;
    uint16_t port_base = 35112;
    bool twin_one_screen = false;
    bool two_player = false;
    // Every cabinet of the link runs on this machine, each a program of its own started with --cabinet-node and
    // --cabinet-count (they link over its loopback), so three or more share its display in a grid. A link the
    // launcher starts (a lobby's game) runs one cabinet on each machine, which then takes its display alone.
    bool cabinets_share_this_machine = false;
    // Recomputed for each game.
    bool two_player_session = false;
    bool board_link = false;
    bool c139_link = false;
    bool model2_link = false;
    bool input_link = false;
    bool linked_cabinet = false;
};

class session_loop {
public:
    session_loop(shell_context& context, session_loop_host& host, loop_video& video);

    // Runs until the program ends; returns the process exit code.
    int run();

    const loop_link_state& link_state() const { return link_; }
    // The settings record the last session received.
    const emulator_settings& session_settings() const { return session_settings_; }

private:
    struct game;
    struct frame_loop_end {
        int action = 0;
        std::optional<std::string> rom_switch;
        bool partner_left = false;
        std::string last_frame_said;  // standard error of the frame before the end
    };

    launch_request visit_launcher();
    void take_launch_request(const launch_request& request);
    void choose_link_flags(const identified_set& set, const game_catalogue_entry* entry);
    void write_environment();
    void prepare_session_settings();
    void start_play(game& current);
    frame_loop_end run_frame_loop(game& current);
    bool supervise_link(game& current);
    bool partner_could_not_start(game& current);
    void leave_lobby_game();
    void cabinet_wait(game& current);
    void switch_rom(const std::string& path);
    void back_to_launcher();
    bool start_failed(const std::string& said);
    void note_play_error(const game& current, const frame_loop_end& end);
    // The fields prepare_session_settings sets for each game.
    struct session_owned {
        bool fullscreen = false;
        int32_t output = 0;
        int32_t display_index = -1;
        bool twin_one_screen = false;
        uint32_t fullscreen_presses = 0;
        uint32_t output_presses = 0;
        static session_owned of(const emulator_settings& settings);
    };
    void take_loaded_settings(emulator_settings loaded);
    emulator_settings settings_to_save(const session_owned& before_change);

    shell_context& context_;
    session_loop_host& host_;
    loop_video& video_;
    loop_link_state link_;
    emulator_settings session_settings_;
    // Those fields as the player has them: what an in-game save writes for them.
    session_owned player_;
    int32_t last_focus_ = -1;
    std::string failed_start_;  // for the next launcher visit
    std::string failed_title_;  // its title; empty: the game did not start
    int32_t netplay_partner() const;
    std::optional<lobby_peer> netplay_partner_peer();
    void look_at_partners(game& current);
    std::vector<partner_departure> departures(game& current, bool netplay_lost, const own_part& own);
    own_part own_part_in_end(const game& current);
    bool game_tried_ = false;   // a launcher visit after this is a return
    bool setup_seen_done_ = false;
};

// After a game, how long a launcher whose window does not open is tried again before the program ends.
inline constexpr int64_t launcher_retry_ns = 10'000'000'000;

// The launcher and session loop of the program, on the shell's own objects.
int run_session_loop(shell_context& context);
