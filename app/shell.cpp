/*
 * Brings the process up, hands one shell_context to the session loop and takes it down again.
 * Plugin games and audit rows are installed first, so a command-line tool can finish the run
 * before the context, the log or the lobby exists. Otherwise the parsed options and the settings
 * fill the context, and an empty ROM list adds the lobby and, when configured, the online link.
 * The neighbours come in through shell_services, where an empty function is skipped or gives a
 * plain default.
 */
#include "app/shell.h"

#include "app/console_capture.h"
#include "config/paths.h"
#include "app/session_loop.h"
#include "boards/board_audits.h"
#include "boards/system16b/system16b_sets.h"
#include "boards/wolfunit/wolfunit_session.h"
#include "catalog/audit.h"
#include "catalog/identify.h"
#include "launcher/controls/controls_screens.h"
#include "launcher/launcher_pages.h"
#include "media/bezel_library.h"
#include "platform/stop_request.h"
#include "romset/catalogue.h"
#include "session/plugin_library.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace {

std::string utf8_text(const std::filesystem::path& path)
{
    // u8string() gives char8_t text, which does not convert to std::string, so the bytes are
    // copied across and stay UTF-8.
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

void scan_plugins(const shell_services& services)
{
    std::string folder = utf8_text(data_directory() / "VELK" / "games");
    plugin_scan_result scan = services.scan_game_plugins ? services.scan_game_plugins(folder) : plugin_scan_result{};
    for (const auto& [file, reason] : scan.rejected)
        std::fprintf(stderr, "game plugin ignored: %s\n  %s\n", file.c_str(), reason.c_str());
    if (!scan.installed.empty())
        std::fprintf(stderr, "%zu game plugin(s) installed in %s\n", scan.installed.size(), folder.c_str());
    // Also when empty: the catalogue holds exactly the current scan.
    if (services.set_plugin_games) services.set_plugin_games(scan.installed);
}

// Every board's audit row, in place before --audit-roms can run.
void install_audit_rows()
{
    install_board_audits([](board_type board, board_audit_row row) {
        // The board's enum value is its slot in the table. The closure owns the row, because it
        // can run after this callback's parameter is gone.
        audit_checks().boards[static_cast<std::size_t>(board)] = [row = std::move(row)](const std::string& path,
                                                                                        const std::string& chd) {
            board_audit_outcome outcome = row(path, chd);
            return board_load_report{std::move(outcome.error), outcome.complete};
        };
    });
    // This hook fills a record instead of returning a report. The set is a local, so its buffers
    // are moved out rather than copied.
    audit_checks().system16b = [](const std::string& path, system16b_audit_record& out) {
        system16b_rom_set set = load_system16b_roms(path);
        out.kind = set.set_id;
        out.program = std::move(set.program_rom);
        out.tiles = std::move(set.tile_planes);
        out.sprites = std::move(set.sprite_rom);
        out.sound_program = std::move(set.sound_program);
        out.sound_data = std::move(set.sound_data);
        out.error = std::move(set.error_text);
        out.left_out = std::move(set.left_out);
    };
}

void open_log(const launch_options& options)
{
    if (options.wall_count >= 2) open_wall_column_log(options.wall_slot, options.wall_count);
    open_cabinet_log(static_cast<uint32_t>(options.cabinet_node));
    // The session log is the fallback: it opens only when neither call above left a log open.
    if (!log_is_open()) open_session_log();
}

} // namespace

std::vector<lobby_game> lobby_games_of(const std::vector<rom_choice>& library)
{
    std::vector<lobby_game> games;
    for (const rom_choice& entry : library) {
        const auto set = identify_rom_set(entry);
        // Entries without an identified set, a set name or a catalogue row are dropped, so the
        // result can be shorter than the library. The rest keep their order, and two archives of
        // one set give two entries.
        if (!set || set->set_name.empty()) continue;
        const game_catalogue_entry* row = find_game(set->set_name);
        if (!row) continue;
        games.push_back({set->set_name, row->working, static_cast<uint8_t>(row->layout)});
    }
    return games;
}

namespace {

void start_launcher_services(shell_context& context)
{
    context.lobby = std::make_unique<multiplayer_lobby>(lobby_console{console_line_count, console_lines_since});
    context.lobby->set_network_play(load_settings().network_play);
    if (online_configured()) {
        // The link is built on a reference to the lobby, so the lobby has to exist first.
        context.online = std::make_unique<online_link>(*context.lobby);
        std::printf("VELK online: enabled for project %s\n", online_project_id().c_str());
    } else if (!network_support_available()) {
        std::printf("VELK online: off - this build has no libcurl\n");
    } else {
        std::printf("VELK online: off - no Firebase project. Set VELK_FIREBASE_KEY\n");
    }
    context.launcher_mode = true;
}

} // namespace

shell_services default_shell_services()
{
    shell_services services;
    services.start_console_capture = start_console_capture;
    // The scanner fills a result passed to it, while the service returns one, so the lambda
    // bridges the two.
    services.scan_game_plugins = [](const std::string& folder) {
        plugin_scan_result scan;
        scan_game_plugins(scan, folder);
        return scan;
    };
    services.set_plugin_games = [](std::vector<plugin_game> games) { set_plugin_games(std::move(games)); };
    services.run_tool_mode = run_tool_mode;
    services.run_session_loop = run_session_loop;
    return services;
}

std::string choose_second_path(const std::vector<std::string>& rom_paths)
{
    if (rom_paths.size() >= 2) return rom_paths[1];
    if (rom_paths.empty()) return {};
    const std::string& archive = rom_paths[0];
    std::error_code error;
    // With one path, "/roms/a.zip" gives "/roms" when it is a regular file, and a folder "/roms/a"
    // gives itself. The error_code overload keeps a missing path from throwing; it comes back
    // unchanged.
    if (std::filesystem::is_regular_file(std::filesystem::status(archive, error)))
        return utf8_text(std::filesystem::path(archive).parent_path());
    return archive;
}

int run_shell(int argc, char** argv, const shell_services& services)
{
    if (services.start_console_capture) services.start_console_capture();
    // Has to run before the tool mode, whose catalogue report includes the plugin games.
    scan_plugins(services);
    install_audit_rows();
    ki_boot_log_init();
    set_controls_screen(show_controls_menu);
    bezel::install_library();
    if (services.run_tool_mode) {
        tool_mode_result tool = services.run_tool_mode(argc, argv);
        if (tool.handled) return tool.exit_code;
    }

    auto context = std::make_unique<shell_context>();
    if (services.run_command) context->wall.set_command_runner(services.run_command);
    context->argc = argc;
    context->argv = argv;
    context->options = parse_launch_options(argc, argv);
    if (!context->options.rom_paths.empty()) context->current_archive = context->options.rom_paths[0];
    context->second_path = choose_second_path(context->options.rom_paths);
    context->settings = load_settings();
    context->video_worker = std::make_shared<arcade_video_worker>();
    context->cabinet_state = std::make_shared<arcade_cabinet_state>();
    // The wall's place comes from the command line, so it is written after load_settings(), which
    // would otherwise replace it.
    context->settings.wall_slot = context->options.wall_slot;
    context->settings.wall_count = context->options.wall_count;

    open_log(context->options);
    if (context->options.wall_count >= 2)
        log_line("spawned column, rom=%s pid=%d ppid=%d",
                 context->options.rom_paths.empty() ? "(none)" : context->options.rom_paths[0].c_str(),
                 static_cast<int>(getpid()), 0);
    if (context->options.rom_paths.empty()) start_launcher_services(*context);

    // A stop during a game's start ends the program from the signal's thread: the wall's columns end with it.
    platform::set_abandon_hook([wall = &context->wall] { wall->stop(); });
    int exit_code = services.run_session_loop ? services.run_session_loop(*context) : 0;
    platform::set_abandon_hook({});

    // The link goes before the lobby it refers to. The last two resets drop only this context's
    // share of each object.
    context->online.reset();
    context->lobby.reset();
    context->wall.stop();
    context->cabinet_state.reset();
    context->video_worker.reset();
    return exit_code;
}
