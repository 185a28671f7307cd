#include "boards/model1/io/z80_io_board.h"

#include "cpu/z80/z80_pins.h"

std::unique_ptr<z80_io_board> z80_io_board::create(uint8_t variant, const std::vector<uint8_t>* rom,
                                                   std::vector<uint8_t>* io_area, uint8_t* eeprom_image)
{
    auto board = std::make_unique<z80_io_board>();
    board->variant = variant;
    board->rom = rom;
    board->io_area = io_area;
    board->eeprom_image = eeprom_image;
    board->active = variant <= 1 && rom && rom->size() == 65536 && io_area && io_area->size() >= 2048;
    board->reset();
    return board;
}

void z80_io_board::reset()
{
    pins = z80_core::init(cpu);
    ticks = 0;
    ram.fill(0);
    latches.fill(0xFF);
    input_bank0.fill(0xFF);
    analog.fill(0x7F);
    input_bank1.fill(0xFF);
    direction = 0;
    data_register = 0;
    io_address = 0;
    bank_select = false;
    adc_latch = 0;
    eeprom = {};
}

void z80_io_board::run(int64_t tick_count)
{
    if (!active || tick_count <= 0)
        return;
    ticks += static_cast<uint64_t>(tick_count);
    if (variant != 0)
        return;
    for (int64_t i = 0; i < tick_count; ++i) {
        pins = z80_core::tick(cpu, pins);
        if (pins & z80_mreq) {
            if (pins & z80_rd)
                pins = z80_set_data(pins, read_memory(z80_get_address(pins)));
            else if (pins & z80_wr)
                write_memory(z80_get_address(pins), z80_get_data(pins));
        } else if ((pins & z80_iorq) && (pins & (z80_m1 | z80_rd))) {
            pins = z80_set_data(pins, 0xFF);
        }
    }
}

uint8_t z80_io_board::read_port(unsigned n) const
{
    if (!(direction & (1u << n)))
        return latches[n];
    switch (n) {
    case 1:
    case 2:
    case 3:
        return (bank_select ? input_bank1 : input_bank0)[n - 1];
    case 6:
        return eeprom.data_out ? 0xFF : 0x7F;
    default:
        return 0xFF;
    }
}

uint8_t z80_io_board::read_memory(uint16_t address)
{
    if (address < 0x4000)
        return (*rom)[address];
    if (address >= 0x4000 && address < 0x6000)
        return ram[address - 0x4000];
    if (address >= 0x8000 && address <= 0x8006)
        return read_port(address - 0x8000u);
    switch (address) {
    case 0x8008: return direction;
    case 0x800A: return data_register;
    case 0x800C: return io_address < io_area->size() ? (*io_area)[io_address] : 0xFF;
    case 0x800D: return 0x08;
    default: break;
    }
    if (address >= 0xC000 && address <= 0xC003) {
        const uint8_t bit = adc_latch >> 7;
        adc_latch = static_cast<uint8_t>(adc_latch << 1);
        return bit;
    }
    return 0xFF;
}

void z80_io_board::write_memory(uint16_t address, uint8_t value)
{
    if (address >= 0x4000 && address < 0x6000) {
        ram[address - 0x4000] = value;
    } else if (address >= 0x8000 && address <= 0x8006) {
        latches[address - 0x8000] = value;
        if (address == 0x8000 && !(direction & 1))
            port0_write(value);
    } else if (address == 0x8008) {
        const uint8_t old = direction;
        direction = value;
        if ((old & 1) && !(value & 1))
            port0_write(latches[0]);
    } else if (address == 0x8009) {
        if (value == 0)
            io_address = static_cast<uint16_t>((io_address & 0xFF00) | data_register);
        else if (value == 1)
            io_address = static_cast<uint16_t>((io_address & 0x00FF) | data_register << 8);
        else if (value == 7 && io_address < io_area->size())
            (*io_area)[io_address] = data_register;
    } else if (address == 0x800A) {
        data_register = value;
    } else if (address >= 0xC000 && address <= 0xC003) {
        adc_latch = analog[(bank_select ? 4u : 0u) + (address & 3u)];
    }
}

void z80_io_board::port0_write(uint8_t value)
{
    bank_select = value & 1;
    eeprom_write(value & 0x20, value & 0x40, value & 0x80);
}

// A 93C46-style serial EEPROM of 64 words: nine command bits (start, opcode, address), then
// sixteen data bits in or out, one per rising clock edge.
void z80_io_board::eeprom_write(bool data_in, bool select, bool clock)
{
    z80_io_eeprom& e = eeprom;
    const auto store = [&](uint8_t word, uint16_t value) {
        if (!eeprom_image)
            return;
        eeprom_image[2 * (word & 0x3F)] = static_cast<uint8_t>(value >> 8);
        eeprom_image[2 * (word & 0x3F) + 1] = static_cast<uint8_t>(value);
    };
    if (!select) {
        e.command = 0;
        e.command_bits = 0;
        e.read_bits = 0;
        e.write_bits = 0;
        e.data_out = true;
    } else if (clock && !e.last_clock) {
        if (e.read_bits > 0) {
            e.data_out = (e.read_shift >> 15) & 1;
            e.read_shift = static_cast<uint16_t>(e.read_shift << 1);
            --e.read_bits;
        } else if (e.write_bits > 0) {
            e.write_shift = static_cast<uint16_t>(e.write_shift << 1 | (data_in ? 1 : 0));
            if (--e.write_bits == 0 && e.write_enabled)
                store(e.write_address, e.write_shift);
        } else if (e.command_bits > 0 || data_in) {
            e.command = static_cast<uint16_t>(e.command << 1 | (data_in ? 1 : 0));
            if (++e.command_bits == 9) {
                const unsigned opcode = (e.command >> 6) & 3;
                const uint8_t word = static_cast<uint8_t>(e.command & 0x3F);
                if (opcode == 2) {
                    const uint16_t value =
                        eeprom_image ? static_cast<uint16_t>(eeprom_image[2 * word] << 8 | eeprom_image[2 * word + 1])
                                     : 0xFFFF;
                    e.read_shift = value;
                    e.data_out = (value >> 15) & 1;
                    e.read_bits = 16;
                } else if (opcode == 1) {
                    e.write_address = word;
                    e.write_bits = 16;
                } else if (opcode == 3) {
                    if (e.write_enabled)
                        store(word, 0xFFFF);
                } else {
                    const unsigned sub = (word >> 4) & 3;
                    if (sub == 3)
                        e.write_enabled = true;
                    else if (sub == 0)
                        e.write_enabled = false;
                }
                e.command = 0;
                e.command_bits = 0;
            }
        }
    }
    e.last_select = select;
    e.last_clock = clock;
    e.data_in = data_in;
}
