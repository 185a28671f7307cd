// Whether a folder or zip archive holds Continental Circus, the one Taito Z set.
#pragma once

#include <cstdint>
#include <string>

namespace taitoz {
// 1 when both "b33-ww.ic25" and "b33-01.3" are there (sizes are the loader's business), else 0.
uint8_t looks_like_rom_set(const std::string& path);
}  // namespace taitoz

const char* taitoz_set_name(uint8_t id);
