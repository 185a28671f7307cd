// Read-only views of a game's saved data: the netplay fingerprint and the operator-data report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// 0 when the game keeps no saved data; otherwise a hash of role names and contents, never 0.
uint64_t saved_data_status(std::string_view game);

std::string describe_operator_data(std::string_view game);

// CRC-16/XMODEM: polynomial 0x1021, initial 0, no reflection, no final XOR.
uint16_t crc16_xmodem(const uint8_t* bytes, size_t length);
// The same CRC from another starting value (0xFFFF for the serial EEPROM checksums).
uint16_t crc16_ccitt(const uint8_t* bytes, size_t length, uint16_t initial);
