#pragma once
// input.ini: the whole input configuration as text, read leniently and rewritten whole.
#include <functional>
#include <string>

#include "input/input_bindings.h"

// Shows the player a message screen: title, text and the button that closes it. The caller
// (the controls screens) decides how it is drawn.
using input_message_sink =
    std::function<void(const std::string& title, const std::string& text, const std::string& button)>;

// <config>/VELK/input.ini, or "VELK-input.ini" in the working folder when there is no config folder.
std::string input_mapping_path();

std::string binding_to_text(const input_binding& binding);

// A missing or unreadable file gives the defaults; invalid lines are skipped one by one.
input_mapping load_input_mapping_file(const std::string& path);
input_mapping load_input_mapping();

// Through the atomic writer, so a failure leaves the old file as it was; a failing save is told once.
bool write_input_mapping(const input_mapping& mapping, const std::string& path);

// After an edit of one profile: when the file cannot be written, puts the backup back over the
// edited profile and tells the player.
void save_input_mapping(const input_message_sink& tell, input_mapping& mapping, const input_profile& backup,
                        input_profile& edited);
