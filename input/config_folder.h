#pragma once
// The one place input reaches the shell's per-user paths.
#include <filesystem>

// The per-user configuration base folder; empty when none of its sources is set.
std::filesystem::path input_config_base();
