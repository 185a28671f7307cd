#include "launcher/launcher_pages.h"

#include <utility>

#include "catalog/identify.h"

int run_first_time_setup(launcher_menu&, online_view*) { return 1; }
void show_library_settings(launcher_menu&) {}
void show_saved_data_manager(launcher_menu&) {}
void show_high_score_viewer(launcher_menu&) {}
void show_friends(launcher_menu&, online_view*, lobby_view*) {}
void show_host_lobby(launcher_menu&, online_view*, const std::vector<rom_choice>&) {}
void show_online_play(launcher_menu&, online_view*, lobby_view*, const std::vector<rom_choice>&, online_play_outcome&) {}
std::optional<launch_request> show_network_play(launcher_menu&, lobby_view*, const std::vector<rom_choice>&)
{
    return std::nullopt;
}

namespace {

controls_screen& installed_controls_screen()
{
    static controls_screen screen;
    return screen;
}

std::vector<launcher_menu_item> title_rows(const std::vector<rom_choice>& library)
{
    std::vector<launcher_menu_item> rows;
    for (const rom_choice& choice : library) rows.emplace_back(library_title(choice), "", 0, 0, false, "");
    return rows;
}

}  // namespace

void set_controls_screen(controls_screen screen) { installed_controls_screen() = std::move(screen); }

void show_controls_screen(launcher_menu& menu, const std::vector<rom_choice>& library)
{
    if (installed_controls_screen()) installed_controls_screen()(menu, library);
}

std::string library_title(const rom_choice& choice)
{
    const std::size_t marker = choice.label.find("  ");
    return marker == std::string::npos ? choice.label : choice.label.substr(0, marker);
}

library_browser plain_library_browser()
{
    library_browser browser;
    browser.browse = [](launcher_menu& menu, const std::vector<rom_choice>& library, const std::string& title,
                        const std::function<bool()>& poll, const std::string& extra_entry,
                        const std::function<void()>& status) -> std::int32_t {
        if (status) status();
        if (library.empty()) {
            menu.show_message(title, "No installed game matches.", extra_entry);
            return -1;
        }
        const std::int32_t result = menu.choose(title, "", title_rows(library), extra_entry, 0, poll);
        return result == -3 ? -1 : result;
    };
    browser.pick = [](launcher_menu& menu, const std::vector<rom_choice>& library, const std::string& title,
                      bool& window_closed) -> std::optional<std::int32_t> {
        const std::int32_t result = menu.choose(title, "", title_rows(library), "Back", 0);
        if (result == -7) window_closed = true;
        if (result < 0) return std::nullopt;
        return result;
    };
    return browser;
}

game_play_facts library_play_facts(const rom_choice& choice)
{
    game_play_facts facts;
    const auto set = identify_rom_set(choice);
    if (!set) return facts;
    facts.game = find_game(set->set_name);
    if (!facts.game) return facts;
    facts.layout = static_cast<std::uint8_t>(facts.game->layout);
    facts.twin = facts.game->is_twin_cabinet();
    facts.local_two_player = facts.game->supports_local_two_player();
    return facts;
}
