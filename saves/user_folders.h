// The per-user folders and the per-cabinet file names come from the shell; this is the one
// place saves/ reaches them, so the rest of the folder never names the shell's headers.
#pragma once

#include <filesystem>
#include <string>

// Stand-in declarations until the shell's paths land; same names and signatures.
std::filesystem::path config_directory();
std::filesystem::path data_directory();
std::string cabinet_file_suffix(std::string stem);
