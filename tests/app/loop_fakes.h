// A scripted session, a recording worker view and a host of fake neighbours for the session loop.
#pragma once

#include "app/session_loop.h"
#include "app/shell.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace loop_fakes {

// The script and the record of one game; the loop owns a session_proxy that forwards to it, so
// the test can read it after the loop destroyed its session.
struct fake_session {
    ::board_type board = board_type::system22;
    // initialize hands this back only after it has recorded its arguments, so a test of a refused
    // start can still read which set and settings the loop tried.
    bool init_ok = true;
    double period = 1.0 / 60.0;
    bool skip_pacing = false;
    int turn = -1;
    bool paused = false;
    bool hides_window = false;
    // Quit (2) once this many polls returned 0; the test may change the result per poll.
    int quit_after_polls = 3;
    // When set, this decides each poll alone and quit_after_polls is no longer consulted, so the
    // script must itself return a quit code at some poll if the loop is to end that way. Polls are
    // numbered from 0.
    std::function<int(int poll)> poll_result;
    std::function<void(fake_session&, int poll)> on_poll;  // before the poll's result is taken
    std::function<void(int frame)> on_frame;

    // The requests from here to settings_change are one-shot: the matching take_ method clears
    // what it reports, so setting one once makes the loop see it once. To repeat a request, a test
    // sets it again, for example from on_poll or on_frame.
    bool controls_pending = false;
    bool browser_pending = false;
    std::optional<std::string> rom_switch;
    std::optional<emulator_settings> settings_change;

    int polls = 0;
    int frames = 0;
    int refreshes = 0;
    int keepalives = 0;
    int reloads = 0;
    std::vector<bool> set_paused_calls;
    // Taken from the real steady clock, even when the host runs on fake_time, so the gaps between
    // entries do not contain the fake sleeps.
    std::vector<std::chrono::steady_clock::time_point> frame_times;
    std::vector<rom_choice> choices;
    std::string init_rom, init_second;
    emulator_settings init_settings;
    std::function<void()> destroyed; // called when the loop destroys the session

    ::board_type board_type() const { return board; }
    std::string init_error;  // printed on standard error by initialize, as a board's loader does
    std::function<void()> on_initialize;  // while the board loads (a slow load moves the test clock)
    // The hook runs first, then the error text goes out, and only then are the arguments kept.
    // Inside on_initialize, init_rom, init_second and init_settings therefore still hold their
    // earlier values. A failing start takes the same path and differs only in the result.
    bool initialize(const std::string& rom, const std::string& second, const emulator_settings& settings)
    {
        if (on_initialize) on_initialize();
        if (!init_error.empty()) std::fputs(init_error.c_str(), stderr);
        init_rom = rom;
        init_second = second;
        init_settings = settings;
        return init_ok;
    }
    void run_frame()
    {
        // Counted before the hook runs, so on_frame gets 1 for the first frame, whereas on_poll
        // and poll_result get 0 for the first poll.
        ++frames;
        frame_times.push_back(std::chrono::steady_clock::now());
        if (on_frame)
            on_frame(frames);
    }
    std::uint8_t poll_host_requests()
    {
        // The number passed on is the count before this poll, while the member polls already
        // includes it: during the first poll the hooks receive 0 and read polls as 1.
        const int poll = polls++;
        // Because this comes before the result is chosen, the hook can change quit_after_polls or
        // poll_result and have it count for this same poll. It can equally raise a request or
        // pause the session through the reference it is given.
        if (on_poll)
            on_poll(*this, poll);
        if (poll_result)
            return static_cast<std::uint8_t>(poll_result(poll));
        // With the default of 3, polls 0, 1 and 2 return 0 and poll 3, the fourth call, returns 2.
        // Every later poll returns 2 as well, and a value of 0 quits at the first poll.
        return poll >= quit_after_polls ? 2 : 0;
    }
    bool hides_host_window() const { return hides_window; }
    void set_rom_choices(const std::vector<rom_choice>& list) { choices = list; }
    bool take_rom_switch_request(std::string& path)
    {
        // With no request waiting, path is left as the caller had it; only a true result means it
        // was written.
        if (!rom_switch)
            return false;
        path = *rom_switch;
        rom_switch.reset();
        return true;
    }
    // Fixed at false, so no script can announce a host action through this method; run_host_action
    // is there to complete the interface and records nothing.
    bool host_action_pending() { return false; }
    bool take_controls_request() { return std::exchange(controls_pending, false); }
    bool take_switch_game_request() { return std::exchange(browser_pending, false); }
    void run_host_action() {}
    void reload_input_bindings() { ++reloads; }
    bool take_settings_change(emulator_settings& out)
    {
        if (!settings_change)
            return false;
        out = *settings_change;
        settings_change.reset();
        return true;
    }
    bool is_paused() const { return paused; }
    void set_paused(bool value)
    {
        // The flag changes at once, so is_paused agrees with the last call, and the list also
        // keeps repeated calls with the same value. A test that writes paused directly changes the
        // state without leaving an entry.
        paused = value;
        set_paused_calls.push_back(value);
    }
    void refresh_output() { ++refreshes; }
    void netplay_keepalive() { ++keepalives; }
    double frame_period() const { return period; }
    std::int32_t player_turn() const { return turn; }
    bool skip_frame_pacing() const { return skip_pacing; }
};

// Gives the loop an emulator_session it may own and destroy while the fake_session behind it stays
// with the test. Each override passes straight through and no state is held here, so whatever the
// test changes in the script takes effect on the loop's next call.
struct session_proxy : emulator_session {
    explicit session_proxy(fake_session& script) : s(script) {}
    // The only sign the script gets that the loop has let go of its session. The script is still
    // alive at this point, so the callback may read its counters.
    ~session_proxy() override
    {
        if (s.destroyed)
            s.destroyed();
    }
    ::board_type board_type() const override { return s.board_type(); }
    bool initialize(const std::string& rom, const std::string& second, const emulator_settings& settings) override
    {
        return s.initialize(rom, second, settings);
    }
    void run_frame() override { s.run_frame(); }
    std::uint8_t poll_host_requests() override { return s.poll_host_requests(); }
    bool hides_host_window() const override { return s.hides_host_window(); }
    void set_rom_choices(const std::vector<rom_choice>& list) override { s.set_rom_choices(list); }
    bool take_rom_switch_request(std::string& path) override { return s.take_rom_switch_request(path); }
    bool host_action_pending() override { return s.host_action_pending(); }
    bool take_controls_request() override { return s.take_controls_request(); }
    bool take_switch_game_request() override { return s.take_switch_game_request(); }
    void run_host_action() override { s.run_host_action(); }
    void reload_input_bindings() override { s.reload_input_bindings(); }
    bool take_settings_change(emulator_settings& out) override { return s.take_settings_change(out); }
    bool is_paused() const override { return s.is_paused(); }
    void set_paused(bool value) override { s.set_paused(value); }
    void refresh_output() override { s.refresh_output(); }
    void netplay_keepalive() override { s.netplay_keepalive(); }
    double frame_period() const override { return s.frame_period(); }
    std::int32_t player_turn() const override { return s.player_turn(); }
    bool skip_frame_pacing() const override { return s.skip_frame_pacing(); }

    // A reference, not ownership: the script must outlive the proxy. fake_host meets this by
    // keeping its scripts in a separate container until it is destroyed itself.
    fake_session& s;
};

// Keeps what the loop tells its video side in call order, one list per kind of call, so order can
// be checked within a list but not between two lists. The plain values, focus and stop_code, go
// the other way: the test sets them and the loop reads them.
struct recording_video : loop_video {
    std::vector<std::string> statuses;
    std::vector<std::string> board_names;
    std::vector<std::string> title_captures;
    std::vector<bool> window_visible;
    int stops = 0;
    int modals = 0;
    int32_t focus = -1;
    uint8_t stop_code = 0;  // what the player asked for in the output window

    // Runs the function at once on the calling thread, so its effects are complete when this
    // returns. The count goes up first, so the function already finds itself counted.
    void run_modal(std::function<void()> function) override
    {
        ++modals;
        function();
    }
    int32_t window_focus() override { return focus; }
    void set_cabinet_status(std::string text) override { statuses.push_back(std::move(text)); }
    void set_board_name(std::string name) override { board_names.push_back(std::move(name)); }
    void arm_title_capture(std::string name) override { title_captures.push_back(std::move(name)); }
    void set_host_window_visible(bool visible) override { window_visible.push_back(visible); }
    void stop() override { ++stops; }
    uint8_t host_stop_code() override { return stop_code; }
    std::vector<std::pair<int64_t, int64_t>> paced_turns;  // lateness and period of each
    void game_turn_paced(int64_t lateness_ns, int64_t period_ns) override
    {
        paced_turns.emplace_back(lateness_ns, period_ns);
    }

    // Counts exact matches over the whole record, so a status sent twice in a row counts twice and
    // one that merely contains the text does not count.
    int count(const std::string& text) const
    {
        int n = 0;
        for (const auto& status : statuses)
            n += status == text ? 1 : 0;
        return n;
    }
};

// Answers the loop's questions about its surroundings from plain members and records what the loop
// does to them. The test sets members before the run or from a session hook during it; nearly all
// answers are read afresh at each call. Visits to the selector and new sessions are instead served
// from queues, front first, and each entry is used up.
struct fake_host : session_loop_host {
    explicit fake_host(shell_context& context) : session_loop_host(context) {}

    // Clock: real unless fake_time is set; a fake sleep jumps to its deadline, and oversleep_ns past it.
    bool fake_time = false;
    int64_t now = 1'000'000'000;
    int64_t oversleep_ns = 0;
    int64_t now_ns() override { return fake_time ? now : loop_clock::now_ns(); }
    void sleep_until(int64_t deadline) override
    {
        if (!fake_time)
            return loop_clock::sleep_until(deadline);
        // A deadline already reached leaves the clock alone, so fake time never runs backwards for
        // a non-negative oversleep_ns. Otherwise, from 1,000,000,000 with a deadline of
        // 1,016,000,000 and an oversleep of 2,000,000, the clock lands on 1,018,000,000, which is
        // 2 ms late.
        if (deadline > now)
            now = deadline + oversleep_ns;
    }

    // Each selector visit takes one entry from the front. Once the queue is empty a visit answers
    // with an exit request, so a loop that returns to the launcher more often than scripted is
    // told to leave instead of waiting.
    std::deque<launch_request> requests;
    int selector_calls = 0;
    std::vector<std::string> failed_starts;  // what each visit was told
    std::vector<std::string> failed_titles;  // under which title
    std::vector<bool> setup_offers;
    launch_request show_rom_selector(const std::string&, const std::string& failed_start, bool offer_setup,
                                     const std::string& failed_title) override
    {
        // The three lists grow together on every visit, the final exit visit included, so the same
        // index in each describes the same visit.
        ++selector_calls;
        failed_starts.push_back(failed_start);
        failed_titles.push_back(failed_title);
        setup_offers.push_back(offer_setup);
        if (requests.empty()) {
            launch_request exit;
            exit.kind = launch_request::exit;
            return exit;
        }
        launch_request next = requests.front();
        requests.pop_front();
        return next;
    }
    std::vector<rom_choice> library_choices(const std::string& current) override
    {
        return {{current, "current", board_type::system22, ""}};
    }
    std::string browser_choice;
    int browser_calls = 0;
    bool browser_quits = false;  // a quit arrives while the browser is open
    std::string show_switch_game_menu(const std::vector<rom_choice>&, bool& quit_requested) override
    {
        ++browser_calls;
        quit_requested = browser_quits;
        // A quit withholds browser_choice, so the caller gets an empty path together with
        // quit_requested set to true.
        return browser_quits ? std::string() : browser_choice;
    }
    int controls_calls = 0;
    std::string controls_game;
    bool controls_quit = false;  // a quit arrives while the controls screen is open
    std::function<void()> on_controls;  // while the screen is open
    bool show_running_game_controls(launcher_menu&, const std::vector<rom_choice>&, const std::string& game) override
    {
        ++controls_calls;
        // Called after the visit is counted but before the game is recorded, so the hook still
        // sees the previous visit's controls_game.
        if (on_controls) on_controls();
        controls_game = game;
        return controls_quit;
    }

    std::map<std::string, identified_set> sets;
    std::optional<identified_set> identify_rom_set(const std::string& path) override
    {
        // A path the test did not register counts as unidentified; the key must match character
        // for character.
        auto found = sets.find(path);
        if (found == sets.end())
            return std::nullopt;
        return found->second;
    }
    // Scripts handed out in order, one per session made; they outlive the sessions.
    std::deque<std::unique_ptr<fake_session>> scripts;
    // Borrowed pointers to the scripts not yet handed out. Taking one from here does not free it,
    // as scripts still owns it.
    std::deque<fake_session*> sessions;
    bool factory_throws = false;
    std::unique_ptr<emulator_session> make_session(board_type) override
    {
        // Checked before the queue is touched, so a throwing factory does not use up a script. A
        // null result is the other way to fail, and comes when more sessions are asked for than
        // were added.
        if (factory_throws)
            throw std::invalid_argument("Unknown arcade board type");
        if (sessions.empty())
            return nullptr;
        fake_session* next = sessions.front();
        sessions.pop_front();
        return std::make_unique<session_proxy>(*next);
    }
    // The reference stays valid when more sessions are added, as each script has a heap allocation
    // of its own and only the pointers to it are stored. Sessions are made in the order of these
    // calls.
    fake_session& add_session()
    {
        scripts.push_back(std::make_unique<fake_session>());
        sessions.push_back(scripts.back().get());
        return *scripts.back();
    }

    emulator_settings stored_settings;
    int loads = 0;
    std::vector<emulator_settings> saved;
    emulator_settings load_settings() override
    {
        ++loads;
        return stored_settings;
    }
    bool save_settings(const emulator_settings& settings) override
    {
        // Saving does not feed back into stored_settings, so a later load still returns what the
        // test put there. A test that needs the round trip must copy the saved entry over.
        saved.push_back(settings);
        return true;
    }
    int displays = 1;
    int display_count() override { return displays; }
    int wall_columns = 3;
    int max_wall_columns() override { return wall_columns; }
    std::vector<std::string> wall_spawned;
    int wall_spawn_columns = 0;
    void spawn_wall(const std::string&, const std::vector<std::string>& roms, int columns) override
    {
        wall_spawned = roms;
        wall_spawn_columns = columns;
    }
    int wall_stops = 0;
    void stop_wall() override { ++wall_stops; }

    std::vector<std::string> plays;
    void record_play(const std::string& name) override { plays.push_back(name); }
    uint64_t fingerprint = 0;
    uint64_t saved_data_fingerprint(const std::string&) override { return fingerprint; }
    std::vector<bool> mutes;
    void set_global_mute(bool muted) override { mutes.push_back(muted); }
    bool focus = true;
    bool input_has_focus() override { return focus; }

    bool lobby = false;
    bool online = false;
    std::vector<bool> ready_calls;
    std::vector<lobby_peer> peers;
    bool waiting_for_others = false;
    int rtt = 0;
    int game_choice_clears = 0;
    std::vector<bool> netplay_connections;
    int online_leaves = 0;
    bool has_lobby() override { return lobby; }
    bool has_online() override { return online; }
    void lobby_set_ready(bool ready) override { ready_calls.push_back(ready); }
    uint16_t lobby_session_port_base() override { return 36000; }
    std::vector<lobby_peer> lobby_peers() override { return peers; }
    bool lobby_waiting_for_others() override { return waiting_for_others; }
    bool hosting = false;
    bool lobby_is_host() override { return hosting; }
    // The host a guest follows; unset: the listed machine numbered 1, as a host numbers itself.
    std::optional<uint64_t> host_id;
    uint64_t lobby_host_id() override
    {
        if (host_id)
            return *host_id;
        // The first match in list order wins, and 0 is returned when no listed peer has number 1.
        // Setting host_id, even to 0, bypasses this search.
        for (const lobby_peer& peer : peers)
            if (peer.player_number == 1)
                return peer.id;
        return 0;
    }
    int lobby_max_peer_rtt_ms() override { return rtt; }
    void lobby_clear_game_choice() override { ++game_choice_clears; }
    std::vector<std::string> start_failures_told;
    void lobby_report_start_failure(const std::string& reason) override { start_failures_told.push_back(reason); }
    std::optional<multiplayer_lobby::start_failure> start_failure;
    std::optional<multiplayer_lobby::start_failure> lobby_start_failure() override { return start_failure; }
    uint32_t partner_ipv4 = 0;
    uint32_t lobby_peer_ipv4() override { return partner_ipv4; }
    void connect_netplay_to_lobby(bool connect) override { netplay_connections.push_back(connect); }
    int online_lobby_port_base() override { return 0; }
    std::string online_peer_address() override { return {}; }
    void online_leave_lobby() override { ++online_leaves; }

    bool netplay = false;
    bool peer_connected = true;
    bool stalled = false;
    bool peer_lost = false;
    uint32_t desync = 0;
    int32_t buffered = 0;
    int active_player = 0;
    std::vector<int> published_players;
    int goodbyes = 0;
    std::vector<std::pair<uint32_t, uint64_t>> frame_hashes;
    bool netplay_enabled() override { return netplay; }
    bool netplay_peer_connected() override { return peer_connected; }
    bool netplay_stalled() override { return stalled; }
    bool netplay_peer_lost() override { return peer_lost; }
    int32_t lost_silence_ms = 0;  // 0: the peer said goodbye
    int32_t netplay_peer_lost_silence_ms() override { return lost_silence_ms; }
    int64_t partner_wait_ns = 0;  // the lockstep's wait for the partner, in all
    int64_t netplay_partner_wait_ns() override { return partner_wait_ns; }
    uint32_t netplay_desync_frame() override { return desync; }
    int32_t netplay_frames_buffered() override { return buffered; }
    // Only recorded: netplay_active_player keeps answering with active_player, which the test sets
    // on its own.
    void netplay_set_active_player(int player) override { published_players.push_back(player); }
    int netplay_active_player() override { return active_player; }
    void netplay_say_goodbye() override { ++goodbyes; }
    void netplay_record_frame_hash(uint32_t frame, uint64_t hash) override { frame_hashes.emplace_back(frame, hash); }
    std::vector<uint32_t> peer_addresses;
    void netplay_set_peer_ipv4(uint32_t address) override { peer_addresses.push_back(address); }
};

} // namespace loop_fakes
