#include "launcher/launcher_pages.h"

#include <utility>


int run_first_time_setup(launcher_menu&, online_view*) { return 1; }
void show_library_settings(launcher_menu&) {}
void show_saved_data_manager(launcher_menu&) {}
void show_high_score_viewer(launcher_menu&) {}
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
