#pragma once
// Small screens the library settings and saved-data screens share: a result box, a plain choice and
// the ROM audit and folder summary.
#include <cstdint>
#include <string>
#include <vector>

#include "config/settings.h"
#include "launcher/launcher_menu.h"

// A failure appends " - Error" to the title; the single button is "Back".
void show_result_box(launcher_menu& menu, const char* title, bool succeeded, const std::string& message);
// choose with the first item (or the given one) preselected and no poll or refresh.
std::int32_t choose_without_callbacks(launcher_menu& menu, const std::string& title, const std::string& subtitle,
                                      const std::vector<launcher_menu_item>& items, const std::string& back_label,
                                      std::int32_t preselected = 0);

// Where a ROM or CHD folder is chosen ("ROM" or "CHD") that the library cannot read: says so. The choice stands
// (a drive may be mounted later); nothing when the folder can be listed.
void tell_folder_problem(launcher_menu& menu, const char* which, const std::string& folder);
// The folder, with a line saying why the library finds nothing there when it cannot read it.
std::string library_folder_line(const std::string& folder);

// Audits every game of the configured folders and lists the verdicts.
void run_rom_audit(launcher_menu& menu);
// Marks the setup complete, saves, and summarises where the library now looks; a save that must wait for the
// folder says the folders are kept and saved later. The chosen folders stay in settings when saving fails.
void show_folder_settings(launcher_menu& menu, emulator_settings& settings);
