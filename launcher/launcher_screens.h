#pragma once
// The launcher screens the shell runs. No launcher screen is built yet: each answers at once as a
// player would who leaves it straight away.
#include <string>
#include <vector>

#include "romset/rom_choice.h"
#include "launcher/launch_request.h"
#include "launcher/launcher_menu.h"

class multiplayer_lobby;
class online_link;

// The whole launcher; the lobby and the online client may be null. Answers exit for now.
launch_request show_rom_selector(const std::string& current_path, multiplayer_lobby* lobby, online_link* online);

// The in-game game browser; the chosen path, empty when the player backed out (always, for now).
std::string show_switch_game_menu(const std::vector<rom_choice>& choices);
