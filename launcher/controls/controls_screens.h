#pragma once
// The controls screens: the "Controllers / Keyboard" menu, the devices list, the device mapping
// editor with its control tabs, and the binding list with its capture. Each is a modal list in the
// launcher window; every change is written to input.ini at once, and a failed write puts the
// edited profile back and tells the player. They run on the thread that owns the window: the main
// thread in the launcher, the render thread (inside the video worker's run_modal) during play.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "launcher/controls/control_tabs.h"
#include "launcher/controls/controls_game_list.h"
#include "input/input_bindings.h"
#include "launcher/launcher_menu.h"
#include "romset/rom_choice.h"

// The board menu and the game menus; returns when the player leaves.
void show_controls_menu(launcher_menu& menu, const std::vector<rom_choice>& library);

// Keyboard and every connected gamepad, enumerated again on each pass; back_label ends it.
void show_input_devices(launcher_menu& menu, input_mapping& mapping, const std::vector<controls_game>& games,
                        const controls_game& game, const std::string& back_label);

// The running game's overrides only, with input.ini read afresh. For the in-game controls task
// (a compact window on the render thread); the caller reloads the session's bindings afterwards.
void show_running_game_controls(launcher_menu& menu, const std::vector<rom_choice>& library,
                                const std::string& set_name);

// One device in one scope: its control tabs and the whole-device actions. device is required for a
// gamepad and ignored for the keyboard.
void show_device_mapping_editor(launcher_menu& menu, input_mapping& mapping, const std::vector<controls_game>& games,
                                const controls_game& game, const std::string& device_name, bool keyboard,
                                const std::optional<connected_controller>& device);

// The position in games of the chosen source (0 is General), or nothing.
std::optional<std::size_t> choose_copy_source(launcher_menu& menu, const std::vector<controls_game>& games,
                                              const controls_game& game);

// The tab's controls with their bindings; edits profile, a profile inside mapping, in place.
void edit_control_binding(launcher_menu& menu, input_mapping& mapping, const controls_game& game,
                          const std::string& device_name, bool keyboard,
                          const std::optional<connected_controller>& device, input_profile& profile, control_tab tab,
                          const action_list& actions);
