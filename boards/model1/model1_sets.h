// Which Model 1 set an archive or folder holds.
#pragma once

#include "romset/rom_archive.h"

#include <vector>

#include <cstdint>
#include <string>

using model1_set_kind = uint8_t;  // 0 none, 1 vformula, 2 vf, 3 swa, 4 wingwar

// Presence of both program ROMs of a set, nothing read; the parent set is not consulted.
model1_set_kind identify_model1_set(const std::string& path);
// The files its matcher tells each set by.
std::vector<rom_archive::set_key_file> model1_key_files();
const char* model1_set_name(model1_set_kind kind);
