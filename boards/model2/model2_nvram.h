// The Model 2 board's battery-backed memories as files: the per-cabinet folder, the built-in
// EEPROM images the linked driving games are brought into line with, and the default backup
// images (game data, not shipped: a provider may hand them in). Nothing here touches the board.
#pragma once

#include "boards/model2/model2_environment.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// The short name, "-cab<n>" for MODEL2_COMM_NODE 2..8, then "-cab2" for VELK_CABINET_NODE 2.
std::string model2_nvram_folder_name(const std::string& short_name, const model2_environment& environment);

// Exactly n bytes and the end of the file right after them.
bool read_file_exact(const std::filesystem::path& path, void* buffer, std::size_t n);
// Up to n bytes from the start of the file; how many were read (0 when it cannot be opened).
std::size_t read_file_prefix(const std::filesystem::path& path, void* buffer, std::size_t n);

using model2_eeprom_image = std::array<uint8_t, 128>;

// Where a linked game's settings must point: alone (no node), node 1, or node 2..8.
struct model2_link_role {
    unsigned node = 0;  // 0 = alone
};

model2_eeprom_image sega_rally_default_eeprom();
model2_eeprom_image virtua_fighter2_default_eeprom();
// The 96 bytes Virtua Fighter 2 keeps at backup offset 0x3300.
const std::array<uint8_t, 96>& virtua_fighter2_backup_block();
model2_eeprom_image motor_raid_eeprom(model2_link_role role);
// `count_text` is MODEL2_COMM_COUNT (null when unset): it decides a following node's byte 11.
model2_eeprom_image manx_tt_eeprom(model2_link_role role, const char* count_text);
// Linked for nodes 2..8; node 1 and no node use the image of a cabinet alone.
model2_eeprom_image daytona_io_board_eeprom(model2_link_role role);

enum class model2_backup_image : uint8_t {
    virtua_fighter2,
    motor_raid_alone,
    motor_raid_node1,
    motor_raid_following,
    manx_tt_alone,
    manx_tt_node1,
    manx_tt_following,
};
// A zlib stream that should inflate to the 16 KiB backup RAM, or empty when there is none.
using model2_backup_image_provider = std::function<std::vector<uint8_t>(model2_backup_image)>;
std::vector<uint8_t> no_backup_image(model2_backup_image);

// Replaces `backup` only when `stream` inflates to exactly `backup.size()` bytes.
bool inflate_backup_image(const std::vector<uint8_t>& stream, std::vector<uint8_t>& backup);
