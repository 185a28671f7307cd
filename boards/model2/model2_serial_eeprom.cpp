/*
 * Models a serial EEPROM of 64 words, fed one data bit per clock. clock_bit gathers nine-bit
 * commands and moves on into a read or a write, using counters kept between clocks, while data_out
 * holds the outgoing bit. end_selection abandons a half-finished command but keeps the memory, the
 * address and the write permission; reset_serial clears the last two as well.
 */
#include "boards/model2/model2_serial_eeprom.h"

#include "saves/operator_data.h"

uint16_t model2_eeprom_checksum(const std::array<uint8_t, 128>& image)
{
    // Covers bytes 2..35, which are words 1..17; word 0 is left out.
    return static_cast<uint16_t>(~crc16_ccitt(image.data() + 2, 34, 0xFFFF));
}

uint16_t model2_serial_eeprom::word(unsigned index) const
{
    // Indices wrap at 64, so 65 means word 1.
    index &= 63;
    return static_cast<uint16_t>(image[index * 2] | image[index * 2 + 1] << 8);
}

void model2_serial_eeprom::set_word(unsigned index, uint16_t value)
{
    index &= 63;
    image[index * 2] = static_cast<uint8_t>(value);
    image[index * 2 + 1] = static_cast<uint8_t>(value >> 8);
}

void model2_serial_eeprom::reset_serial()
{
    end_selection();
    select = false;
    chip_select = clock = false;
    write_enabled = false;
    address = 0;
}

void model2_serial_eeprom::end_selection()
{
    command_bits = 0;
    command = 0;
    read_bits = 0;
    read_word = 0;
    write_bits = 0;
    write_shift = 0;
    write_in_progress = false;
    data_out = 1;
}

model2_serial_eeprom::clock_result model2_serial_eeprom::clock_bit(uint8_t data_in)
{
    clock_result result;
    const uint8_t di = data_in & 1;
    // The count starts at 17, so the clock after the dummy bit puts out bit 15. Input is ignored
    // here, and the read goes on until end_selection.
    if (read_bits > 0) {
        if (--read_bits == 0) {
            // A read runs on into the following words for as long as the clock does.
            address = (address + 1) & 63;
            read_word = word(address);
            read_bits = 16;
            data_out = static_cast<uint8_t>(read_word >> 15 & 1);
        } else {
            data_out = static_cast<uint8_t>(read_word >> (read_bits - 1) & 1);
        }
        return result;
    }
    if (write_in_progress) {
        write_shift = static_cast<uint16_t>(write_shift << 1 | di);
        if (++write_bits < 16) return result;
        if (write_enabled) {
            result.stored = true;
            result.old_value = word(address);
            result.written = write_shift;
        }
        write_in_progress = false;
        write_bits = 0;
        data_out = 1;
        return result;
    }
    if (command_bits == 0 && di == 0) return result;  // waiting for the start bit
    command = command << 1 | di;
    if (++command_bits < 9) return result;
    // Nine bits hold the start bit, a two-bit opcode and a six-bit address: 1 10 000101 reads word
    // 5.
    address = command & 63;
    switch (command >> 6 & 3) {
    case 2:  // READ: a dummy 0 precedes the sixteen data bits
        read_word = word(address);
        read_bits = 17;
        data_out = 0;
        break;
    case 1:  // WRITE
        write_in_progress = true;
        write_bits = 0;
        write_shift = 0;
        break;
    case 3:  // ERASE
        if (write_enabled) {
            result.erased = true;
            result.old_value = word(address);
            set_word(address, 0xFFFF);
        }
        break;
    default:
        // The top two address bits decide: 11 allows writing and erasing, 00 forbids both, and 01
        // or 10 changes nothing.
        if ((address >> 4) == 3) write_enabled = true;
        else if ((address >> 4) == 0) write_enabled = false;
        break;
    }
    command_bits = 0;
    command = 0;
    return result;
}
