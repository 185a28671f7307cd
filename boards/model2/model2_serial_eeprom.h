// The 64-word serial EEPROM beside the Model 2 input ports (a 93C46 in 16-bit organisation):
// the image, its bit-serial command machine and the settings checksum the games keep in word 0.
// The owning board decides what a stored word means; this type only reports that one changed.
#pragma once

#include <array>
#include <cstdint>

// NOT CRC-16 (0x1021, from 0xFFFF) over bytes 2..35: words 1..17 as stored.
uint16_t model2_eeprom_checksum(const std::array<uint8_t, 128>& image);

struct model2_serial_eeprom {
    std::array<uint8_t, 128> image{};  // 64 words, little-endian
    bool select = false;                // port 0 bit 0: the switch port shows DO
    uint8_t data_out = 1;
    bool chip_select = false;
    bool clock = false;
    bool write_enabled = false;
    bool write_in_progress = false;
    uint8_t address = 0;
    uint8_t command_bits = 0;
    uint32_t command = 0;
    uint8_t read_bits = 0;
    uint16_t read_word = 0;
    uint8_t write_bits = 0;
    uint16_t write_shift = 0;

    uint16_t word(unsigned index) const;
    void set_word(unsigned index, uint16_t value);
    // Select, DO and the whole serial state back to power-on; the image stays.
    void reset_serial();

    // What one clock did, for the owner's bookkeeping.
    struct clock_result {
        bool stored = false;  // a WRITE completed with writes enabled (`address` is the word)
        bool erased = false;  // an ERASE with writes enabled
        uint16_t old_value = 0;
        uint16_t written = 0;  // the 16 bits shifted in, before the owner adjusts them
    };
    // Shifts one DI bit. A completed WRITE is not stored here: the owner stores it (it may adjust
    // the word); an ERASE is.
    clock_result clock_bit(uint8_t data_in);
    // Chip select low: back to waiting for a start bit, DO high.
    void end_selection();
};
