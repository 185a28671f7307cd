#include "app/session_loop.h"

#include "app/arcade_wall.h"
#include "app/link_environment.h"
#include "app/link_status.h"
#include "app/stderr_record.h"
#include "config/paths.h"
#include "app/shell.h"
#include "catalog/identify.h"
#include "catalog/library.h"
#include "launcher/controls/controls_screens.h"
#include "input/input_controller.h"
#include "launcher/launcher_screens.h"
#include "net/netplay_link.h"
#include "net/online_link.h"
#include "platform/background_saver.h"
#include "platform/display_connection.h"
#include "platform/process.h"
#include "platform/stop_request.h"
#include "platform/time_slice.h"
#include "romset/rom_archive.h"
#include "saves/operator_data.h"
#include "saves/play_stats.h"
#include "boards/session_factory.h"
#include "session/sound_level.h"
#include "video/polygon_renderer_gpu.h"
#include "video/window_placement.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace {

// A partner of a netplay game not heard for this long (five announce periods) is silent, no ordinary gap.
constexpr int32_t partner_silence_shown_ms = 1000;
// This machine standing still (or starting its game) this long is told at an end that a partner caused: the partner
// hears nothing from it meanwhile, and may have given it up for that.
constexpr int64_t own_stall_told_ns = 1'000'000'000;
// A stand-still that ended this long before the end is no part of it.
constexpr int64_t own_stall_recent_ns = 5'000'000'000;

bool force_fullscreen()
{
    const char* value = std::getenv("VELK_FORCE_FULLSCREEN");
    return value && value[0] == '1';
}

// Status lines other services print whenever a board opens its controls; they say nothing about
// why a game stopped.
bool service_status_line(const std::string& line)
{
    return line.rfind("Netplay link: ", 0) == 0 ||
           (line.rfind("VELK player ", 0) == 0 && line.ends_with(" input link over the lobby channel"));
}

// What a board said, line by line, without blank lines and other services' status lines.
std::vector<std::string> board_lines(const std::string& said)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < said.size()) {
        std::size_t end = said.find('\n', start);
        if (end == std::string::npos) end = said.size();
        std::string line = said.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && !service_status_line(line)) lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

} // namespace

// ---- the real neighbours -------------------------------------------------------------------

launch_request session_loop_host::show_rom_selector(const std::string& current_path, const std::string& failed_start,
                                                     bool offer_setup, const std::string& failed_title)
{
    return ::show_rom_selector(current_path, context_.lobby.get(), context_.online.get(), failed_start, offer_setup,
                               failed_title);
}

std::vector<rom_choice> session_loop_host::library_choices(const std::string& current_path)
{
    return ::library_choices(current_path);
}

std::string session_loop_host::show_switch_game_menu(const std::vector<rom_choice>& choices, bool& quit_requested)
{
    return ::show_switch_game_menu(choices, &quit_requested);
}

bool session_loop_host::show_running_game_controls(launcher_menu& menu, const std::vector<rom_choice>& choices,
                                                   const std::string& set_name)
{
    // Held, one quit closes every page of the screens, not just the one it reached.
    menu.hold_quit(true);
    ::show_running_game_controls(menu, choices, set_name);
    return menu.quit_requested();
}

std::optional<identified_set> session_loop_host::identify_rom_set(const std::string& path)
{
    return ::identify_rom_set(path);
}

std::unique_ptr<emulator_session> session_loop_host::make_session(board_type board)
{
    return make_arcade_session(board, context_.video_worker, context_.cabinet_state);
}

emulator_settings session_loop_host::load_settings() { return ::load_settings(); }

bool session_loop_host::save_settings(const emulator_settings& settings)
{
    return ::save_settings_in_background(settings);  // in game: no frame waits for the disk
}

int session_loop_host::display_count()
{
    // Before the first game starts the worker, video is brought up here just for the count.
    const bool was_up = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    if (!was_up && !SDL_InitSubSystem(SDL_INIT_VIDEO))
        return 0;
    // The quit below must not leave the X server without this process. See platform/display_connection.h.
    platform::keep_display_connection(SDL_GetCurrentVideoDriver());
    int count = 0;
    if (SDL_DisplayID* displays = SDL_GetDisplays(&count))
        SDL_free(displays);
    if (!was_up)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return count;
}

int session_loop_host::max_wall_columns() { return ::max_wall_columns(); }

void session_loop_host::spawn_wall(const std::string& program, const std::vector<std::string>& roms, int columns)
{
    context_.wall.spawn(program, roms, columns);
}

void session_loop_host::stop_wall() { context_.wall.stop(); }

void session_loop_host::record_play(const std::string& set_name) { ::record_play(set_name); }

uint64_t session_loop_host::saved_data_fingerprint(const std::string& set_name) { return saved_data_status(set_name); }

void session_loop_host::set_global_mute(bool muted) { ::set_global_mute(muted); }

bool session_loop_host::input_has_focus() { return ::input_has_focus(); }

bool session_loop_host::has_lobby() { return context_.lobby != nullptr; }
bool session_loop_host::has_online() { return context_.online != nullptr; }
void session_loop_host::lobby_set_ready(bool ready)
{
    context_.lobby->set_ready(ready ? lobby_ready::in_game : lobby_ready::available);
}
uint16_t session_loop_host::lobby_session_port_base()
{
    return static_cast<uint16_t>(context_.lobby->session_port_base());
}
std::vector<lobby_peer> session_loop_host::lobby_peers() { return context_.lobby->peers(); }
bool session_loop_host::lobby_waiting_for_others() { return context_.lobby->cabinet_left_game(); }
bool session_loop_host::lobby_is_host() { return context_.lobby->is_host(); }
uint64_t session_loop_host::lobby_host_id() { return context_.lobby->followed_host(); }
int session_loop_host::lobby_max_peer_rtt_ms() { return context_.lobby->max_peer_rtt_ms(); }
void session_loop_host::lobby_clear_game_choice() { context_.lobby->clear_game_choice(); }
void session_loop_host::lobby_report_start_failure(const std::string& reason)
{
    context_.lobby->report_start_failure(reason);
}
std::optional<multiplayer_lobby::start_failure> session_loop_host::lobby_start_failure()
{
    return context_.lobby->game_start_failure();
}
uint32_t session_loop_host::lobby_peer_ipv4()
{
    const multiplayer_lobby* lobby = context_.lobby.get();
    if (!lobby)
        return 0;
    if (!lobby->is_host())
        return lobby->host_address();
    uint32_t partner = 0;
    int numbered = 0;
    for (const lobby_peer& peer : lobby->peers()) {
        if (peer.player_number != 0) {
            partner = peer.address;
            ++numbered;
        }
    }
    return numbered == 1 ? partner : 0;
}

void session_loop_host::connect_netplay_to_lobby(bool connect)
{
    if (!connect) {
        ::netplay_set_channel({});
        if (context_.lobby)
            context_.lobby->set_message_handler({});
        return;
    }
    multiplayer_lobby* lobby = context_.lobby.get();
    if (!lobby)
        return;
    lobby->set_message_handler(::netplay_queue_packet);
    ::netplay_set_channel([lobby](const void* bytes, std::size_t length) { return lobby->send_data(bytes, length); });
}

int session_loop_host::online_lobby_port_base() { return context_.online->lobby_port_base(); }
std::string session_loop_host::online_peer_address() { return context_.online->peer_address(); }
void session_loop_host::online_leave_lobby() { context_.online->leave_lobby(); }

bool session_loop_host::netplay_enabled() { return ::netplay_enabled(); }
bool session_loop_host::netplay_peer_connected() { return ::netplay_peer_connected(); }
bool session_loop_host::netplay_stalled() { return ::netplay_stalled(); }
bool session_loop_host::netplay_peer_lost() { return ::netplay_peer_lost(); }
int32_t session_loop_host::netplay_peer_lost_silence_ms() { return ::netplay_peer_lost_silence_ms(); }
int64_t session_loop_host::netplay_partner_wait_ns() { return ::netplay_partner_wait_ns(); }
uint32_t session_loop_host::netplay_desync_frame() { return ::netplay_desync_frame(); }
int32_t session_loop_host::netplay_frames_buffered() { return ::netplay_frames_buffered(); }
void session_loop_host::netplay_set_active_player(int player) { ::netplay_set_active_player(player); }
int session_loop_host::netplay_active_player() { return ::netplay_active_player(); }
void session_loop_host::netplay_say_goodbye() { ::netplay_say_goodbye(); }
void session_loop_host::netplay_record_frame_hash(uint32_t frame, uint64_t hash)
{
    ::netplay_record_frame_hash(frame, hash);
}
void session_loop_host::netplay_set_peer_ipv4(uint32_t address) { ::netplay_set_peer_ipv4(address); }

// ---- the loop ------------------------------------------------------------------------------

// What belongs to one game and its link supervision.
struct session_loop::game {
    identified_set set;
    const game_catalogue_entry* entry = nullptr;
    std::unique_ptr<emulator_session> session;
    std::vector<rom_choice> library;
    bool window_hidden = false;

    bool started = true;
    int64_t wait_start = 0;
    int64_t last_wait_second = -1;
    bool startup_status_pending = false;
    int64_t game_start_time = 0;
    bool last_connected = false;
    int last_turn = -2;
    std::string netplay_status_text;

    bool held_muted = false;
    bool played = false;      // a frame of the game has run
    int64_t start_began = 0;  // this machine began to start the game (its identification)
    int64_t last_turn_at = 0;  // 0: no turn yet, or a screen of the player's in between
    int64_t partner_wait_at_turn = 0;  // the lockstep's wait for the partner, in all, at that turn
    int64_t stood_still_ns = 0;  // the last gap between two turns past own_stall_told_ns
    int64_t stood_still_until = 0;
    int64_t fps_window_start = 0;
    int fps_frames = 0;
    bool slow_reported = false;

    // Netplay: the partner's packets have arrived in this game; until then it has not started its game.
    bool partner_heard = false;
    std::string partner_machine;  // as the lobby last listed it: a machine that died is no longer listed

    // The lobby's machines of this game as last looked at, so that one that leaves can be named.
    struct partner {
        uint64_t id = 0;
        int32_t number = 0;
        std::string name;
        int32_t silent_ms = 0;  // as the lobby counted it at the look
        int64_t seen_at = 0;    // the look
        bool listed = true;     // still in the lobby's list
        bool playing = true;    // still numbered in the game
    };
    std::vector<partner> partners;
    bool partners_looked = false;  // the first look, when the game was taken, is done
    int partner_look_turns = 0;
};

session_loop::session_loop(shell_context& context, session_loop_host& host, loop_video& video)
    : context_(context), host_(host), video_(video)
{
    link_.show_launcher = context.launcher_mode;
    link_.cabinet_node = context.options.cabinet_node;
    link_.linked = link_.cabinet_node != 0;
    link_.cabinet_count = std::clamp(context.options.cabinet_count, 2, 8);
    link_.port_base = context.options.link_port_base;
    link_.twin_one_screen = context.options.twin_one_screen;
    link_.two_player = context.options.two_player;
    link_.cabinets_share_this_machine = link_.linked;
    player_ = session_owned::of(context.settings);
}

session_loop::session_owned session_loop::session_owned::of(const emulator_settings& settings)
{
    return {settings.fullscreen,      settings.output,         settings.display_index,
            settings.twin_one_screen, settings.fullscreen_presses, settings.output_presses};
}

// Settings as settings.ini holds them: the player's own values of the fields a session sets.
void session_loop::take_loaded_settings(emulator_settings loaded)
{
    context_.settings = std::move(loaded);
    player_ = session_owned::of(context_.settings);
}

// What an in-game change saves: the change, with the player's values wherever the running record
// holds the session's own. A change in game to one of those fields is the player's new choice.
emulator_settings session_loop::settings_to_save(const session_owned& before_change)
{
    emulator_settings record = context_.settings;
    if (record.fullscreen != before_change.fullscreen || record.fullscreen_presses != before_change.fullscreen_presses)
        player_.fullscreen = record.fullscreen;
    if (record.output != before_change.output || record.output_presses != before_change.output_presses)
        player_.output = record.output;
    if (record.display_index != before_change.display_index) player_.display_index = record.display_index;
    if (record.twin_one_screen != before_change.twin_one_screen) player_.twin_one_screen = record.twin_one_screen;
    record.fullscreen = player_.fullscreen;
    record.output = player_.output;
    record.display_index = player_.display_index;
    record.twin_one_screen = player_.twin_one_screen;
    return record;
}

void session_loop::take_launch_request(const launch_request& request)
{
    take_loaded_settings(host_.load_settings());
    context_.current_archive = request.rom_path;
    link_.linked = request.linked != 0;
    link_.cabinet_node = request.cabinet_node;
    link_.twin_one_screen = request.twin_one_screen != 0;
    link_.two_player = request.two_player != 0;
    link_.cabinet_count = std::clamp(request.machine_count, 2, 8);
    // The launcher's link is a lobby's: each of its machines runs one cabinet.
    link_.cabinets_share_this_machine = false;
    context_.settings.dual_output_displays = request.second_display != 0;

    if (request.wall_roms.size() >= 2) {
        const int columns = std::min(static_cast<int>(request.wall_roms.size()), host_.max_wall_columns());
        context_.settings.wall_slot = 0;
        context_.settings.wall_count = columns;
        context_.current_archive = request.wall_roms.front();
        const std::string program = context_.argc > 0 && context_.argv && context_.argv[0] ? context_.argv[0] : "";
        host_.spawn_wall(program, request.wall_roms, columns);
    }
    if (link_.linked)
        link_.port_base = 35112;
    if (context_.options.rom_paths.size() < 2)
        context_.second_path = rom_archive::companion_folder(context_.current_archive);
}

void session_loop::choose_link_flags(const identified_set& set, const game_catalogue_entry* entry)
{
    const cabinet_layout layout = entry ? entry->layout : cabinet_layout::single_screen;
    link_.board_link = link_.c139_link = link_.model2_link = false;
    link_.two_player_session = false;
    if (layout == cabinet_layout::single_screen) {
        if (link_.linked) {
            std::fprintf(stderr, "%s has no supported Player 2 input path; starting single-screen mode instead\n",
                         set.set_name.c_str());
            link_.linked = false;
            link_.cabinet_node = 0;
        }
    } else {
        link_.two_player_session = link_.linked;
        if (layout == cabinet_layout::twin_cabinet) {
            if (set.board == board_type::model2)
                link_.board_link = link_.model2_link = true;
            else if (set.board == board_type::system22)
                link_.board_link = link_.c139_link = true;
        }
        if (!link_.twin_one_screen && link_.cabinet_node == 0 && link_.cabinet_count <= 2 &&
            link_.two_player_session) {
            const int displays = host_.display_count();
            if (displays >= 1 && displays < link_.cabinet_count) {
                link_.twin_one_screen = true;
                log_line("only %d display(s) for %d cabinets: sharing one screen", 1, 2);
            }
        }
    }
    link_.input_link = link_.two_player_session && !link_.board_link;
    link_.linked_cabinet = link_.two_player_session && link_.cabinet_node != 0;
}

void session_loop::write_environment()
{
    if (link_.two_player || link_.two_player_session)
        platform::env_set("VELK_TWO_PLAYER", "1");
    else
        platform::env_remove("VELK_TWO_PLAYER");

    if (host_.has_lobby() && link_.linked) {
        link_.port_base = host_.lobby_session_port_base();
        if (host_.has_online()) {
            const int online_base = host_.online_lobby_port_base();
            if (online_base > 0) {
                link_.port_base = static_cast<uint16_t>(online_base);
                link_.linked = true;
            }
        }
    }

    std::string peer;
    if (link_.board_link && host_.has_online())
        peer = host_.online_peer_address();
    if (!peer.empty()) {
        platform::env_set("MODEL2_COMM_PEER_HOST", peer);
        platform::env_set("SYSTEM22_C139_PEER_HOST", peer);
        std::printf("The other cabinet is at %s\n", peer.c_str());
    } else {
        platform::env_remove("MODEL2_COMM_PEER_HOST");
        platform::env_remove("SYSTEM22_C139_PEER_HOST");
    }

    if (context_.launcher_mode && link_.two_player_session)
        std::printf("Linked session comm ports start at %u\n", static_cast<unsigned>(link_.port_base));

    set_cabinet_environment(link_.cabinet_node, link_.cabinet_count, link_.port_base,
                            link_.model2_link && link_.two_player_session, link_.c139_link && link_.two_player_session,
                            link_.two_player_session, link_.input_link,
                            !link_.cabinets_share_this_machine && !link_.twin_one_screen);
}

void session_loop::prepare_session_settings()
{
    emulator_settings& settings = context_.settings;
    settings.output = 0;
    const bool one_column = settings.wall_count <= 1;
    bool place_on_display = true;
    if (!link_.linked_cabinet) {
        settings.fullscreen = one_column;
        if (force_fullscreen() && one_column)
            settings.fullscreen = true;
        settings.twin_one_screen = false;
        if (link_.cabinet_node == 0) {
            settings.display_index = -1;
            place_on_display = false;
        }
    } else {
        settings.twin_one_screen = (link_.cabinet_count > 2 && link_.cabinets_share_this_machine) ||
                                   link_.twin_one_screen;
        settings.fullscreen = one_column && !settings.twin_one_screen;
        if (force_fullscreen() && one_column)
            settings.fullscreen = true;
    }
    if (place_on_display) {
        const int displays = std::max(1, host_.display_count());
        if (!settings.twin_one_screen) {
            settings.display_index = (link_.cabinet_node - 1) % displays;
            std::printf("Starting cabinet %d on display %d\n", link_.cabinet_node, settings.display_index + 1);
        } else if (link_.cabinet_count > 2) {
            // Three or more on this machine take a cell each of one grid, as the window is placed.
            settings.display_index = 0;
            const cabinet_grid_cell cell = cabinet_grid_cell_of(link_.cabinet_node, link_.cabinet_count);
            std::printf("Starting cabinet %d in column %d, row %d of the %d x %d cabinet grid on display 1\n",
                        link_.cabinet_node, cell.column, cell.row, cell.columns, cell.rows);
        } else {
            settings.display_index = 0;
            std::printf("Starting cabinet %d on the %s half of display 1\n", link_.cabinet_node,
                        link_.cabinet_node == 1 ? "left" : "right");
        }
    }
    session_settings_ = settings;
}

void session_loop::start_play(game& current)
{
    const std::string& name = current.set.set_name;
    if (link_.input_link) {
        const uint64_t fingerprint = host_.saved_data_fingerprint(name);
        if (fingerprint != 0)
            host_.netplay_record_frame_hash(0, fingerprint);
        if (link_.linked_cabinet)
            video_.set_cabinet_status(waiting_for_network_player_text(link_.cabinet_node));
    } else if (link_.board_link && link_.cabinet_node != 0) {
        video_.set_cabinet_status(startup_status_text(link_.cabinet_node, link_.cabinet_count));
        current.startup_status_pending = true;
    }
    if (link_.cabinet_node != 2)
        current.library = host_.library_choices(context_.current_archive);
    current.session->set_rom_choices(current.library);
    video_.set_board_name(name);
    if (link_.cabinet_node < 2)
        video_.arm_title_capture(name);
    host_.record_play(name);
    if (current.session->hides_host_window()) {
        video_.set_host_window_visible(false);
        current.window_hidden = true;
    }
    if (host_.has_lobby()) {
        host_.lobby_set_ready(true);
        current.wait_start = host_.now_ns();
        current.started = !(link_.linked && link_.board_link);
    }
}

// The other machine of a netplay game: node 1 plays with Player 2, any other node with Player 1.
int32_t session_loop::netplay_partner() const { return link_.cabinet_node == 1 ? 2 : 1; }

namespace {

std::string listed_name(const lobby_peer& peer) { return peer.name.empty() ? peer.address_text : peer.name; }

} // namespace

// The partner's machine as the lobby lists it; none when it lists none with that number. A guest's partner is the
// host it follows: any machine may say it is Player 1.
std::optional<lobby_peer> session_loop::netplay_partner_peer()
{
    if (!host_.has_lobby())
        return std::nullopt;
    const bool guest = !host_.lobby_is_host();
    const uint64_t host_id = guest ? host_.lobby_host_id() : 0;
    for (const lobby_peer& peer : host_.lobby_peers())
        if (peer.player_number == netplay_partner() && (!guest || peer.id == host_id))
            return peer;
    return std::nullopt;
}

// The machines of the running game as the lobby lists them now: a host's numbered guests, a guest's host and
// the other guests of its game. One that was listed and no longer is went silent past the lobby's keep.
// A host numbers its guests itself. A guest knows its host by id; the other guests only by the place each says it
// has: those listed when the game was taken, one a place, not this machine's own (a machine that appears later,
// a flood's made-up ones among them, is none of the game's).
void session_loop::look_at_partners(game& current)
{
    const int64_t now = host_.now_ns();
    const std::vector<lobby_peer> peers = host_.lobby_peers();
    const bool hosting = host_.lobby_is_host();
    const uint64_t host_id = hosting ? 0 : host_.lobby_host_id();
    const bool first_look = !current.partners_looked;
    current.partners_looked = true;
    for (game::partner& each : current.partners)
        each.listed = false;
    const auto place_taken = [&current](int32_t number) {
        return std::any_of(current.partners.begin(), current.partners.end(),
                           [number](const game::partner& p) { return p.number == number; });
    };
    for (const lobby_peer& peer : peers) {
        auto known = std::find_if(current.partners.begin(), current.partners.end(),
                                  [&peer](const game::partner& p) { return p.id == peer.id; });
        const bool numbered = peer.player_number > 0 && peer.player_number <= link_.cabinet_count;
        const bool of_this_game =
            numbered && (hosting ? peer.asked
                                 : peer.id == host_id ||
                                       (first_look && peer.player_number != 1 &&
                                        peer.player_number != link_.cabinet_node && !place_taken(peer.player_number)));
        if (known == current.partners.end()) {
            if (!of_this_game || current.partners.size() >= 8)
                continue;
            game::partner added;
            added.id = peer.id;
            added.number = peer.player_number;
            current.partners.push_back(std::move(added));
            known = current.partners.end() - 1;
        }
        known->listed = true;
        // A host that gave up its game stops numbering itself or hosting.
        known->playing = peer.player_number != 0 && (known->number != 1 || peer.invite == 1);
        if (known->playing)
            known->number = peer.player_number;
        known->name = listed_name(peer);
        known->silent_ms = peer.silent_ms;
        known->seen_at = now;
    }
}

// How each partner that is gone from the game was seen to go. On a guest, a host that gave the game up when another
// machine of it went, or when this one stood still, ended it rather than left it; a cause is told before it.
std::vector<partner_departure> session_loop::departures(game& current, bool netplay_lost, const own_part& own)
{
    std::vector<partner_departure> gone;
    if (netplay_lost) {
        const int32_t silent = host_.netplay_peer_lost_silence_ms();
        std::string name = current.partner_machine;
        for (const game::partner& each : current.partners)
            if (name.empty() && each.number == netplay_partner())
                name = each.name;
        gone.push_back({netplay_partner_name(netplay_partner(), name),
                        silent > 0 ? partner_departure::how::silence : partner_departure::how::goodbye, silent});
        return gone;
    }
    look_at_partners(current);
    const int64_t now = host_.now_ns();
    for (const game::partner& each : current.partners) {
        const std::string who = netplay_partner_name(each.number, each.name);
        if (!each.listed) {
            // Its silence at the last look where it was listed, and the time since.
            const int64_t since_look = (now - each.seen_at) / 1'000'000;
            gone.push_back({who, partner_departure::how::silence,
                            static_cast<int32_t>(std::min<int64_t>(each.silent_ms + since_look, 3'600'000))});
        } else if (!each.playing && (host_.lobby_is_host() || each.number == 1)) {
            // On a guest only the host's leaving ends the game: another guest out of it followed the host.
            gone.push_back({who, partner_departure::how::left_game, 0});
        }
    }
    const bool own_cause = own.stood_still_ms >= 0 || (own.before_play && own.start_ms >= 0);
    if (!host_.lobby_is_host() && (gone.size() > 1 || own_cause)) {
        for (partner_departure& each : gone)
            if (each.seen == partner_departure::how::left_game)
                each.seen = partner_departure::how::ended_game;
        std::stable_partition(gone.begin(), gone.end(), [](const partner_departure& each) {
            return each.seen != partner_departure::how::ended_game;
        });
    }
    return gone;
}

// This machine's own part in an end a partner caused: whether play had begun, how long its start took, and a
// recent stand-still of its own, each when long enough to matter to a partner.
own_part session_loop::own_part_in_end(const game& current)
{
    own_part own;
    own.before_play = !current.played;
    const int64_t start = current.game_start_time - current.start_began;
    if (own.before_play && current.start_began != 0 && start >= own_stall_told_ns)
        own.start_ms = static_cast<int32_t>(std::min<int64_t>(start / 1'000'000, 3'600'000));
    if (current.stood_still_ns >= own_stall_told_ns && host_.now_ns() - current.stood_still_until < own_stall_recent_ns)
        own.stood_still_ms = static_cast<int32_t>(std::min<int64_t>(current.stood_still_ns / 1'000'000, 3'600'000));
    return own;
}

void session_loop::leave_lobby_game()
{
    host_.set_global_mute(true);
    if (host_.has_lobby())
        host_.lobby_clear_game_choice();
    if (host_.has_online())
        host_.online_leave_lobby();
}

// A machine of the lobby game that could not start it has said why: the wait for it ends at once, naming it and the
// reason, and the game is given up here too. True when it has ended.
bool session_loop::partner_could_not_start(game& current)
{
    if (!context_.launcher_mode || !link_.two_player_session || !host_.has_lobby())
        return false;
    if (current.started && !(host_.netplay_enabled() && !current.partner_heard))
        return false;
    const auto failed = host_.lobby_start_failure();
    if (!failed)
        return false;
    const std::string whom = netplay_partner_name(failed->player, failed->machine);
    std::printf("%s could not start the game - returning to the lobby\n", whom.c_str());
    // Its lines as one log line: a line of another machine's never starts one of this log's own.
    std::string said = failed->reason;
    for (std::size_t at = said.find('\n'); at != std::string::npos; at = said.find('\n', at))
        said.replace(at, 1, " | ");
    log_line("%s could not start the game: %s", whom.c_str(), said.c_str());
    failed_start_ = whom + " could not start the game, so it was ended here too:\n" + failed->reason;
    leave_lobby_game();
    return true;
}

// Turn step 1. False ends the game with action 1.
bool session_loop::supervise_link(game& current)
{
    if (partner_could_not_start(current))
        return false;
    emulator_session& session = *current.session;
    const int32_t node = link_.cabinet_node;
    if (link_.linked_cabinet && !link_.board_link) {
        const bool connected = host_.netplay_peer_connected();
        const cabinet_layout layout = current.entry ? current.entry->layout : cabinet_layout::single_screen;
        int turn = -1;
        if (layout == cabinet_layout::shared_screen) {
            turn = 0;
        } else if (layout == cabinet_layout::alternating) {
            if (node == 1) {
                turn = session.player_turn();
                host_.netplay_set_active_player(turn == 1 || turn == 2 ? turn : 0);
            } else {
                turn = host_.netplay_active_player();
            }
        }
        if (connected != current.last_connected || turn != current.last_turn) {
            video_.set_cabinet_status(network_player_status_text(node, connected, layout, turn));
            current.last_connected = connected;
            current.last_turn = turn;
        }
    }

    const bool netplay = host_.netplay_enabled();
    if (netplay && host_.netplay_peer_connected())
        current.partner_heard = true;
    const bool netplay_lost = netplay && host_.netplay_peer_lost();
    const bool partner_left = netplay_lost || (context_.launcher_mode && link_.two_player_session && host_.has_lobby() &&
                                               host_.lobby_waiting_for_others());
    // A few looks a second at the lobby's machines of the game, so that one that leaves can be named.
    if (host_.has_lobby() && link_.two_player_session && !partner_left && current.partner_look_turns-- <= 0) {
        look_at_partners(current);
        current.partner_look_turns = 10;
    }
    std::optional<lobby_peer> partner_peer;
    if (netplay && !current.partner_heard) {
        partner_peer = netplay_partner_peer();
        if (partner_peer && !listed_name(*partner_peer).empty())
            current.partner_machine = listed_name(*partner_peer);
    }
    if (partner_left) {
        std::printf("Another cabinet left the game - returning to the lobby\n");
        // A cabinet has no console: the launcher says who left and how that was seen, and this machine's own part.
        const own_part own = own_part_in_end(current);
        failed_start_ = partner_left_text(departures(current, netplay_lost, own), own);
        failed_title_ = own.before_play ? "" : partner_left_title;
        log_line("%s", failed_start_.c_str());
        leave_lobby_game();
        return false;
    }

    // A partner that has not started its game is waited for, with whom and how long on the screen, then given up.
    if (netplay && !current.partner_heard) {
        const int32_t partner = netplay_partner();
        const std::string& name = current.partner_machine;
        const int64_t waited = host_.now_ns() - current.game_start_time;
        const int64_t bound_ms = netplay_partner_start_bound_s * 1000;
        if (waited >= netplay_partner_start_bound_s * 1'000'000'000) {
            const std::string whom = netplay_partner_name(partner, name);
            std::printf("%s did not start the game within %lld s - returning to the lobby\n", whom.c_str(),
                        static_cast<long long>(netplay_partner_start_bound_s));
            log_line("%s did not start the game within %lld s - returning to the lobby", whom.c_str(),
                     static_cast<long long>(netplay_partner_start_bound_s));
            video_.set_cabinet_status(netplay_partner_gone_text(node, partner, name));
            failed_start_ = whom + " did not start the game within " + std::to_string(netplay_partner_start_bound_s) +
                            " seconds, so it was ended here. Look at that machine's screen, then choose the game "
                            "again from the Network Play lobby.";
            leave_lobby_game();
            return false;
        }
        // The screen shows the bound that ends the wait: a partner the lobby no longer hears is gone at the end
        // of its keep, before the 20 s when that comes first.
        int64_t left_ms = bound_ms - waited / 1'000'000;
        int64_t silent_s = -1;
        if (partner_peer && partner_peer->silent_ms >= partner_silence_shown_ms) {
            const int64_t keep_left_ms = lobby_session_keep_ms - partner_peer->silent_ms;
            if (keep_left_ms < left_ms) {
                left_ms = keep_left_ms;
                silent_s = partner_peer->silent_ms / 1000;
            }
        }
        std::string text = netplay_partner_wait_text(node, partner, name, (left_ms + 999) / 1000, silent_s);
        if (text != current.netplay_status_text) {
            current.netplay_status_text = text;
            video_.set_cabinet_status(std::move(text));
        }
        return true;
    }

    if (netplay) {
        netplay_status_inputs inputs;
        inputs.node = node;
        inputs.has_focus = host_.input_has_focus();
        inputs.desync_frame = host_.netplay_desync_frame();
        inputs.stalled = inputs.desync_frame == 0 && host_.netplay_stalled();
        inputs.frames_buffered = (inputs.desync_frame == 0 && !inputs.stalled) ? host_.netplay_frames_buffered() : 0;
        inputs.max_rtt_ms = host_.has_lobby() ? host_.lobby_max_peer_rtt_ms() : 0;
        std::string text = netplay_status_text(inputs);
        if (text != current.netplay_status_text) {
            current.netplay_status_text = text;
            video_.set_cabinet_status(std::move(text));
        }
    }
    return true;
}

void session_loop::cabinet_wait(game& current)
{
    int ready = 0;
    if (host_.has_lobby())
        for (const lobby_peer& peer : host_.lobby_peers())
            ready += peer.ready == lobby_ready::in_game ? 1 : 0;
    const int needed = std::max(1, link_.cabinet_count - 1);
    if (ready >= needed) {
        std::printf("All %d cabinets are up - starting together\n", link_.cabinet_count);
        current.started = true;
        return;
    }
    const int64_t waited = host_.now_ns() - current.wait_start;
    if (waited > 19'999'999'999) {
        std::printf("The other cabinet did not appear - starting anyway\n");
        current.started = true;
        return;
    }
    const int64_t seconds = waited / 1'000'000'000;
    if (seconds != current.last_wait_second) {
        video_.set_cabinet_status(cabinet_wait_status_text(seconds));
        current.last_wait_second = seconds;
    }
}

session_loop::frame_loop_end session_loop::run_frame_loop(game& current)
{
    emulator_session& session = *current.session;
    // Woken for each frame beside busy programs on its cores, the game runs within a millisecond instead of
    // after another's whole turn, and keeps its pace with the share it has.
    const platform::short_time_slice short_turns(1'000'000, [](const std::string& why) {
        log_line("the game thread's 1 ms turns are not given: %s; it plays in the scheduler's own turns", why.c_str());
    });
    frame_pacer pacer(host_);
    pacer.restart();
    current.game_start_time = host_.now_ns();
    current.fps_window_start = current.game_start_time;
    int64_t turn_count = 0;
    frame_loop_end end;

    // What each frame writes to standard error: the last one's words are why a game stopped by itself.
    stderr_tap frame_output;
    end.action = session.poll_host_requests();
    while (end.action == 0) {
        // No quit event comes of a SIGTERM: the game ends on it as on one, with its saves.
        if (platform::stop_requested()) {
            log_line("host stop requested: %s", platform::stop_signal_name());
            end.action = 2;
            break;
        }
        end.last_frame_said.clear();
        const int64_t turn_at = host_.now_ns();
        // The lockstep's wait for the partner's input (a partner that died, say) is no stand-still of this machine.
        const int64_t partner_wait = host_.netplay_partner_wait_ns();
        const int64_t stood = turn_at - current.last_turn_at - (partner_wait - current.partner_wait_at_turn);
        if (current.last_turn_at != 0 && stood >= own_stall_told_ns) {
            current.stood_still_ns = stood;
            current.stood_still_until = turn_at;
        }
        current.last_turn_at = turn_at;
        current.partner_wait_at_turn = partner_wait;
        if (!supervise_link(current)) {
            end.action = 1;
            end.partner_left = true;
            break;
        }
        if (session.host_action_pending())
            session.run_host_action();

        if (session.take_controls_request()) {
            const bool was_paused = session.is_paused();
            session.set_paused(true);
            bool quit = false;
            video_.run_modal([this, &current, &quit] {
                launcher_menu menu(true);
                quit = host_.show_running_game_controls(menu, current.library, current.set.set_name);
            });
            session.reload_input_bindings();
            current.last_turn_at = 0;  // the player's screen, not a stand-still
            if (quit) {
                log_line("quit requested on the controls screen");
                end.action = 2;
                break;
            }
            session.set_paused(was_paused);
            session.refresh_output();
            pacer.restart();
        }

        if (context_.settings.wall_count > 1) {
            const int32_t focus = video_.window_focus();
            if (focus >= 0 && focus != last_focus_) {
                host_.set_global_mute(focus == 0);
                last_focus_ = focus;
            }
        }

        const session_owned before_change = session_owned::of(context_.settings);
        if (session.take_settings_change(context_.settings) && link_.cabinet_node != 2)
            host_.save_settings(settings_to_save(before_change));  // a failed save tells itself

        if (session.take_switch_game_request()) {
            const bool was_paused = session.is_paused();
            session.set_paused(true);
            std::string chosen;
            bool quit = false;
            video_.run_modal([this, &current, &chosen, &quit] {
                chosen = host_.show_switch_game_menu(current.library, quit);
            });
            current.last_turn_at = 0;
            if (quit) {
                log_line("quit requested on the game browser");
                end.action = 2;
                break;
            }
            if (!chosen.empty()) {
                end.rom_switch = std::move(chosen);
                break;
            }
            session.set_paused(was_paused);
            session.refresh_output();
            pacer.restart();
        }

        std::string switch_path;
        if (session.take_rom_switch_request(switch_path)) {
            end.rom_switch = std::move(switch_path);
            break;
        }

        ++turn_count;
        if (turn_count <= 3 || turn_count % 600 == 0)
            log_line("frame %lld", static_cast<long long>(turn_count));

        if (!current.started)
            cabinet_wait(current);

        const bool held = host_.netplay_enabled() && (host_.netplay_stalled() || !host_.netplay_peer_connected());
        const bool paused = session.is_paused();
        session.set_paused(paused);

        if (held || paused) {
            if (held) {
                session.netplay_keepalive();
                if (!current.held_muted) {
                    host_.set_global_mute(true);
                    current.held_muted = true;
                }
            }
            session.refresh_output();
        } else if (!current.started) {
            session.refresh_output();
        } else {
            if (current.held_muted) {
                host_.set_global_mute(false);
                current.held_muted = false;
            }
            frame_output.begin();
            current.played = true;
            session.run_frame();
            end.last_frame_said = frame_output.end();
        }

        if (!paused && session.skip_frame_pacing()) {
            pacer.restart();
        } else {
            const int64_t period_ns = pacing_period_ns(session.frame_period());
            const int64_t now1 = pacer.pace(period_ns);
            video_.game_turn_paced(pacer.lateness(), period_ns);
            if (current.startup_status_pending && now1 - current.game_start_time > 6'000'000'000) {
                video_.set_cabinet_status(insert_coin_status_text(link_.cabinet_node, link_.cabinet_count));
                current.startup_status_pending = false;
            }
            if (context_.settings.wall_count > 1) {
                ++current.fps_frames;
                const int64_t elapsed = now1 - current.fps_window_start;
                if (elapsed > 3'999'999'999) {
                    const double fps = current.fps_frames / (static_cast<double>(elapsed) / 1e9);
                    const double target = 1.0 / std::max(1.0 / 60.0, session.frame_period());
                    const bool slow = fps < 0.85 * target;
                    log_line("%.1f fps (target %.1f)%s", fps, target, slow ? "  SLOW" : "");
                    if (slow && !current.slow_reported) {
                        video_.set_cabinet_status(slow_wall_status_text(fps));
                        current.slow_reported = true;
                    }
                    current.fps_window_start = now1;
                    current.fps_frames = 0;
                }
            }
        }

        end.action = session.poll_host_requests();
    }
    // The mute held for the peer belongs to this game; the next one starts audible.
    if (current.held_muted && end.rom_switch)
        host_.set_global_mute(false);
    return end;
}

void session_loop::switch_rom(const std::string& path)
{
    std::printf("Switching ROM board to: %s\n", path.c_str());
    context_.current_archive = path;
    if (context_.options.rom_paths.size() < 2)
        context_.second_path = rom_archive::companion_folder(path);
    link_.cabinet_node = 0;
}

void session_loop::back_to_launcher()
{
    video_.stop();
    host_.stop_wall();
    host_.set_global_mute(false);
    context_.settings.wall_slot = 0;
    context_.settings.wall_count = 0;
    set_cabinet_environment(0, 2, link_.port_base, false, false, false, false, false);
    take_loaded_settings(host_.load_settings());
    link_.cabinet_node = 0;
    link_.linked = false;
    link_.show_launcher = true;
}

// A game that does not start: its loader's words go into the log. Picked in the launcher, it goes
// back there with them; started any other way, the program ends. True when the launcher is next.
bool session_loop::start_failed(const std::string& said)
{
    // Each board names every file it did not get itself, a damaged one damaged, wherever it looked for it.
    const std::vector<std::string> lines = board_lines(said);
    for (const std::string& line : lines) log_line("  %s", line.c_str());
    if (!context_.launcher_mode) return false;
    failed_start_ = lines.empty() ? "The game's board gave no reason." : joined(lines);
    // A game from the lobby: its host hears why at once instead of waiting out its bound.
    if (link_.linked && host_.has_lobby())
        host_.lobby_report_start_failure(failed_start_);
    host_.connect_netplay_to_lobby(false);
    back_to_launcher();
    return true;
}

// A game that ended by itself (no request from the player or a partner) right after a frame that
// wrote to standard error stopped on an error: the next launcher visit names the game and says it.
void session_loop::note_play_error(const game& current, const frame_loop_end& end)
{
    if (end.action != 1 || end.rom_switch || end.partner_left || video_.host_stop_code() != 0) return;
    const std::vector<std::string> lines = board_lines(end.last_frame_said);
    if (lines.empty()) return;
    const std::string title = current.entry && *current.entry->title ? current.entry->title : current.set.set_name;
    log_line("%s stopped with an error:", title.c_str());
    for (const std::string& line : lines) log_line("  %s", line.c_str());
    failed_start_ = title + " stopped with an error:\n" + joined(lines);
}

// Back from a game, a launcher whose window does not open is tried again for a while: the player is not
// thrown out by one failed start. When it still does not open, the program ends and says why.
launch_request session_loop::visit_launcher()
{
    // Back from a game, the first-run setup waits unless the player asked for it again.
    setup_seen_done_ = setup_seen_done_ || context_.settings.library_setup_complete;
    const std::string failed_start = std::exchange(failed_start_, {});
    const std::string failed_title = std::exchange(failed_title_, {});
    const bool offer_setup = !game_tried_ || setup_seen_done_;
    launch_request request = host_.show_rom_selector(context_.current_archive, failed_start, offer_setup, failed_title);
    if (!request.no_window || !game_tried_ || headless_requested()) return request;
    const int64_t give_up = host_.now_ns() + launcher_retry_ns;
    int64_t pause = 100'000'000;
    while (request.no_window && host_.now_ns() < give_up && !platform::stop_requested()) {
        host_.sleep_until(std::min(host_.now_ns() + pause, give_up));
        pause = std::min<int64_t>(pause * 2, 2'000'000'000);
        request = host_.show_rom_selector(context_.current_archive, failed_start, offer_setup, failed_title);
    }
    if (request.no_window) {
        platform::finish_background_saves();
        const std::string said = "The launcher did not open again after the game (tried for " +
                                 std::to_string(launcher_retry_ns / 1'000'000'000) + " s): " +
                                 (request.no_window_reason.empty() ? "no reason given" : request.no_window_reason);
        std::fprintf(stderr, "%s\n", said.c_str());
        log_line("%s", said.c_str());
    }
    return request;
}

int session_loop::run()
{
    for (;;) {
        if (link_.show_launcher) {
            const launch_request request = visit_launcher();
            // A lost display ends the launcher as a quit does; the program ends as after a game that lost it.
            if (request.kind == launch_request::exit)
                return (request.no_window && !headless_requested()) || platform::display_lost() ? 1 : 0;
            if (request.kind == launch_request::play)
                take_launch_request(request);
        }

        if (platform::stop_requested()) return 0;
        game_tried_ = true;
        // From here to a started board nothing looks for a stop, and nothing is lost by ending: a stop ends it.
        std::optional<platform::abandonable_stretch> starting(std::in_place, "a game's start");
        log_line("identifying %s", context_.current_archive.c_str());
        const int64_t start_began = host_.now_ns();
        std::optional<identified_set> set = host_.identify_rom_set(context_.current_archive);
        if (!set) {
            // A missing or unreadable file is named as such, not as a set we do not know.
            std::string problem = rom_archive::container_problem(rom_archive::from_utf8(context_.current_archive));
            // A set whose key file does not read is named, with that file.
            if (const auto blocked = problem.empty() ? blocked_identification(context_.current_archive) : std::nullopt)
                problem = "The " + blocked->set + " set cannot be told: " + blocked->fault;
            const std::string said =
                (problem.empty() ? "Unsupported or incomplete ROM archive: " + context_.current_archive : problem) +
                "\n";
            std::fputs(said.c_str(), stderr);
            if (start_failed(said)) continue;
            return 1;
        }
        game current;
        current.set = *set;
        current.entry = find_game(set->set_name);
        current.start_began = start_began;

        choose_link_flags(current.set, current.entry);
        // The lobby's machines of the game as they took it: one that gives it up while this machine loads is named.
        if (context_.launcher_mode && link_.two_player_session && host_.has_lobby())
            look_at_partners(current);
        write_environment();
        prepare_session_settings();
        if (link_.input_link && context_.launcher_mode)
            host_.connect_netplay_to_lobby(true);

        // A board this build cannot make ends the program like a failed initialize.
        stderr_record loader;
        try {
            current.session = host_.make_session(set->board);
        } catch (const std::invalid_argument&) {
            current.session.reset();
        }
        log_line("initialising board for %s", set->set_name.c_str());
        const bool started = current.session &&
                             current.session->initialize(context_.current_archive, context_.second_path,
                                                         session_settings_);
        const std::string said = loader.finish();
        starting.reset();
        if (!started) {
            log_line("initialise FAILED");
            current.session.reset();
            if (start_failed(said)) continue;
            return 1;
        }
        log_line("board running");
        // Opening the input link cleared the address; the Player 2 video display needs it.
        if (link_.input_link)
            host_.netplay_set_peer_ipv4(host_.lobby_peer_ipv4());

        start_play(current);
        const frame_loop_end end = run_frame_loop(current);
        // The game's one-off saves (an in-game settings change, a title capture) are on the disk before the
        // launcher reads or writes them.
        platform::finish_background_saves();

        if (current.window_hidden)
            video_.set_host_window_visible(true);
        log_line("event loop ended, action=%d", end.action);
        if (host_.netplay_enabled())
            host_.netplay_say_goodbye();
        if (host_.has_lobby()) {
            host_.lobby_set_ready(false);
            if (link_.linked) {
                host_.lobby_clear_game_choice();
                if (host_.has_online())
                    host_.online_leave_lobby();
            }
        }
        host_.connect_netplay_to_lobby(false);

        if (end.rom_switch) {
            current.session.reset();
            switch_rom(*end.rom_switch);
            // The switch plays the chosen archive next, also in launcher mode.
            link_.show_launcher = false;
            continue;
        }
        if (end.action == 1) {
            note_play_error(current, end);
            current.session.reset();
            if (link_.cabinet_node > 1 && !link_.linked)
                return 0;
            back_to_launcher();
        } else {
            link_.show_launcher = false;
        }
        current.session.reset();
        // A lost display ended the game: its saves are written, and no launcher can open.
        if (!link_.show_launcher)
            return platform::display_lost() ? 1 : 0;
    }
}

int run_session_loop(shell_context& context)
{
    session_loop_host host(context);
    worker_loop_video video(*context.video_worker);
    return session_loop(context, host, video).run();
}
