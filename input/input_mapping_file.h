#pragma once
// input.ini: the whole input configuration as text, read leniently and rewritten whole.
#include <string>

#include "input/input_bindings.h"

class launcher_menu;

// <config>/VELK/input.ini, or "VELK-input.ini" in the working folder when there is no config folder.
std::string input_mapping_path();

std::string binding_to_text(const input_binding& binding);

// A missing or unreadable file gives the defaults; invalid lines are skipped one by one.
input_mapping load_input_mapping_file(const std::string& path);
input_mapping load_input_mapping();

// Writes path + ".tmp" and renames it over path, so a failure leaves the old file as it was.
bool write_input_mapping(const input_mapping& mapping, const std::string& path);

// After an edit of one profile: when the file cannot be written, puts the backup back over the
// edited profile and tells the player.
void save_input_mapping(launcher_menu& menu, input_mapping& mapping, const input_profile& backup,
                        input_profile& edited);
