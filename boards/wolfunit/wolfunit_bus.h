#pragma once
// The Wolf unit's bus: the six callbacks the MIPS interpreter calls with the session as context.
// Physical addresses (bits 29 to 31 ignored) reach main RAM, work RAM, the boot ROM, the input and
// display ports and an IDE disk that serves the disc image overlaid by the sectors the game wrote.
// Everything runs on the emulation thread, inside a CPU step.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "boards/wolfunit/chd_reader.h"
#include "boards/wolfunit/mips_cpu.h"
#include "boards/wolfunit/wolfunit_sets.h"

constexpr uint32_t wolfunit_main_ram_bytes = 524288;
constexpr uint32_t wolfunit_work_ram_bytes = 8388608;
constexpr uint32_t wolfunit_work_ram_base = 0x08000000;
constexpr uint32_t wolfunit_boot_rom_base = 0x1FC00000;
constexpr uint8_t wolfunit_vblank_irq = 0x04;
constexpr uint8_t wolfunit_ide_irq = 0x08;

struct ki_ide_disk {
    std::vector<uint8_t> transfer_buffer;
    uint64_t read_position = 0;
    uint8_t error_register = 0;
    uint8_t sector_count = 0;
    uint8_t sector_number = 0;
    uint8_t cylinder_low = 0;
    uint8_t cylinder_high = 0;
    uint8_t drive_head = 0;
    bool data_request = false;
    bool write_active = false;
    uint64_t write_lba = 0;
    uint16_t write_count = 0;  // a sector count of 0 opens 256 sectors
    uint64_t write_position = 0;
    std::vector<uint8_t> scratch;  // the next read's buffer, kept for its capacity

    uint8_t status() const
    {
        return uint8_t(0x40 | (data_request ? 0x08 : 0) | (error_register != 0 ? 0x01 : 0));
    }
};

// The raw disc's descriptor, opened at its first read and kept for the session: a read is then
// one pread, as fast as reading the file by hand.
struct raw_disc_file {
    int fd = -1;
    raw_disc_file() = default;
    raw_disc_file(const raw_disc_file&) = delete;
    raw_disc_file& operator=(const raw_disc_file&) = delete;
    ~raw_disc_file();
};

using written_sector_map = std::map<uint64_t, std::array<uint8_t, 512>>;

// What the bus reaches of the session.
struct wolfunit_board {
    wolfunit_set_id set_id = 0;
    std::vector<uint8_t> main_ram = std::vector<uint8_t>(wolfunit_main_ram_bytes);
    std::vector<uint8_t> work_ram = std::vector<uint8_t>(wolfunit_work_ram_bytes);
    std::vector<uint8_t> boot_rom = std::vector<uint8_t>(wolfunit_boot_rom_bytes);
    uint32_t display_control = 0;
    uint32_t ide_register_touches = 0;
    std::string disc_path;
    chd_image disc;
    bool raw_disc = false;
    raw_disc_file raw_file;
    ki_ide_disk ide;
    mips_cpu* cpu = nullptr;
    uint32_t player1_inputs = 0xFFFFFFFF;
    uint32_t player2_inputs = 0xFFFFFFFF;
    uint32_t switch_inputs = 0xFFFFFFFF;
    bool f2_held = false;
    bool f3_toggle = false;
    written_sector_map written_sectors;
    uint32_t frames_since_save = 0;
    uint32_t sector_reads_logged = 0;
    uint32_t raw_failures_logged = 0;
};

// The session's board, for callbacks whose context is the session.
wolfunit_board& wolfunit_board_of(void* session);

uint32_t wolfunit_bus_read32(void* session, uint32_t address);
uint16_t wolfunit_bus_read16(void* session, uint32_t address);
uint8_t wolfunit_bus_read8(void* session, uint32_t address);
void wolfunit_bus_write32(void* session, uint32_t address, uint32_t value);
void wolfunit_bus_write16(void* session, uint32_t address, uint16_t value);
void wolfunit_bus_write8(void* session, uint32_t address, uint8_t value);

// The first sector a command addresses: LBA when drive_head bit 6 is set, else cylinder, head
// and sector of 16 heads and 63 sectors a track.
uint64_t ki_ide_sector_address(const ki_ide_disk& ide);
// A command written to register 7.
void ki_ide_execute_command(wolfunit_board& board, uint8_t command);
