#include "launcher/launcher_screens.h"

launch_request show_rom_selector(const std::string&, multiplayer_lobby*, online_link*)
{
    launch_request request;
    request.kind = launch_request::exit;
    return request;
}

std::string show_switch_game_menu(const std::vector<rom_choice>&) { return {}; }
