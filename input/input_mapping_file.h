#pragma once
// input.ini: the whole input configuration as text, read leniently and rewritten whole.
#include <string>

#include "input/input_bindings.h"

// <config>/VELK/input.ini, or "VELK-input.ini" in the working folder when there is no config folder.
std::string input_mapping_path();

std::string binding_to_text(const input_binding& binding);

// A missing or unreadable file gives the defaults; invalid lines are skipped one by one. A mapping handed to the
// saver and not yet on the disk (kept after a failed write) is read in place of the file.
input_mapping load_input_mapping_file(const std::string& path);
input_mapping load_input_mapping();

// Through the atomic writer, so a failure leaves the old file as it was, and through the background saver after
// any save of the file still waiting. Waits for the disk but never for the folder's lock: a write that cannot be
// made now keeps the mapping (loads read it) and saves it once the folder can be written; one line says so, and
// the program's exit says once more when it still could not be saved. True when the file holds the mapping.
bool write_input_mapping(const input_mapping& mapping, const std::string& path);
