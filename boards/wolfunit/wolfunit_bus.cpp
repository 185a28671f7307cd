/*
 * Routes the CPU's loads and stores, top three address bits dropped, to RAM, boot ROM, input ports
 * or an emulated ATA disk. The register block is tried before plain memory; loads that hit nothing
 * read as ones and stores that hit nothing are dropped. A byte written to the disk's command
 * register fills or opens the transfer buffer, and the data register then moves it 16 bits at a
 * time. Finished writes land in written_sectors, which later reads lay over the disc image.
 */
#include "boards/wolfunit/wolfunit_bus.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t io_ports = 0x10000080;
constexpr uint32_t io_ports_end = 0x100000C0;
constexpr uint32_t task_file = 0x10000100;
constexpr uint32_t task_file_end = 0x10000140;
constexpr uint32_t alternate_status = 0x10000170;
constexpr uint32_t register_block_end = 0x10000174;
constexpr uint8_t abort_error = 4;
constexpr uint32_t raw_failures_shown = 8;

// Raised here and lowered again when register_read serves the status register. Without a CPU only
// the signal is dropped; the disk state still changes.
void raise_ide_irq(wolfunit_board& board)
{
    if (board.cpu)
        mips_set_irq(board.cpu, wolfunit_ide_irq);
}

// The plain memory a physical address falls in, or null.
const uint8_t* memory_at(const wolfunit_board& board, uint32_t physical)
{
    if (physical < wolfunit_main_ram_bytes)
        return board.main_ram.data() + physical;
    // The subtraction is unsigned, so an address below the base wraps to a huge value and one
    // comparison tests both ends of the range.
    if (physical - wolfunit_work_ram_base < wolfunit_work_ram_bytes)
        return board.work_ram.data() + (physical - wolfunit_work_ram_base);
    if (physical - wolfunit_boot_rom_base < wolfunit_boot_rom_bytes)
        return board.boot_rom.data() + (physical & 0x7FFFF);
    return nullptr;
}

uint8_t* writable_memory_at(wolfunit_board& board, uint32_t physical)
{
    if (physical < wolfunit_main_ram_bytes)
        return board.main_ram.data() + physical;
    if (physical - wolfunit_work_ram_base < wolfunit_work_ram_bytes)
        return board.work_ram.data() + (physical - wolfunit_work_ram_base);
    return nullptr;
}

// Inputs are active low: a held F2 clears bit 0 and a set F3 toggle clears bit 1, so 0xFFFFFFFF
// becomes 0xFFFFFFFC with both.
uint32_t switch_word(const wolfunit_board& board)
{
    return board.switch_inputs & ~(board.f2_held ? 1u : 0u) & ~(board.f3_toggle ? 2u : 0u);
}

// Set 2 has the three input words at other offsets than the rest, and offsets with nothing behind
// them read as all ones. Offsets 0x08 to 0x0B name the same port.
uint32_t port_read(const wolfunit_board& board, uint32_t offset)
{
    switch (offset & ~3u) {
    case 0x00: return board.set_id == 2 ? 0xFFFFFFFF : board.player1_inputs;
    case 0x08: return board.set_id == 2 ? switch_word(board) : board.player2_inputs;
    case 0x10: return board.set_id == 2 ? board.player2_inputs : 0xFFFFFFFF;
    case 0x18: return board.set_id == 2 ? board.player1_inputs : 0xFFFFFFFF;
    case 0x20: return board.set_id == 2 ? 0xFFFFFFFF : switch_word(board);
    default: return 0xFFFFFFFF;
    }
}

// Hands out the transfer buffer as little-endian 16-bit words. The command that filled it raised
// the first interrupt, and this raises one more at each 512-byte boundary with data still left:
// for 1024 bytes that is once, after byte 512. Taking the last word only drops the data request.
uint32_t data_read(wolfunit_board& board)
{
    ki_ide_disk& ide = board.ide;
    const uint64_t size = ide.transfer_buffer.size();
    if (ide.write_active)
        return 0;
    if (ide.read_position >= size) {
        ide.data_request = false;
        return 0;
    }
    const uint32_t word = uint32_t(ide.transfer_buffer[ide.read_position]) |
                          uint32_t(ide.transfer_buffer[ide.read_position + 1]) << 8;
    ide.read_position += 2;
    if (ide.read_position == size)
        ide.data_request = false;
    else if ((size - ide.read_position) % 512 == 0)
        raise_ide_irq(board);
    return word;
}

// Nothing is kept until the buffer is full; then its sectors go to written_sectors together,
// replacing older copies.
void data_write(wolfunit_board& board, uint32_t value)
{
    ki_ide_disk& ide = board.ide;
    const uint64_t size = ide.transfer_buffer.size();
    if (!ide.write_active || ide.write_position >= size)
        return;
    ide.transfer_buffer[ide.write_position] = uint8_t(value);
    ide.transfer_buffer[ide.write_position + 1] = uint8_t(value >> 8);
    ide.write_position += 2;
    if (ide.write_position < size)
        return;
    // A buffer replaced by a later read may hold fewer sectors than the write opened.
    const uint64_t sectors = std::min<uint64_t>(ide.write_count, size / 512);
    for (uint64_t i = 0; i < sectors; ++i)
        std::memcpy(board.written_sectors[ide.write_lba + i].data(), ide.transfer_buffer.data() + 512 * i, 512);
    // Restarts the count run_frame saves by, so its save waits for 300 frames without another
    // finished write.
    board.frames_since_save = 0;
    ide.data_request = false;
    ide.write_active = false;
}

uint32_t sectors_of(const ki_ide_disk& ide)
{
    return ide.sector_count == 0 ? 256u : ide.sector_count;
}

// pread may return less than asked, so the loop goes on from what it got; end of file or an error
// ends it and the read fails as a whole. After a failed open fd stays negative, so the next read
// tries again.
bool read_raw(wolfunit_board& board, uint64_t lba, uint8_t* out, std::size_t bytes)
{
    if (board.raw_file.fd < 0)
        board.raw_file.fd = ::open(board.disc_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (board.raw_file.fd < 0)
        return false;
    std::size_t got = 0;
    while (got < bytes) {
        const ssize_t n = ::pread(board.raw_file.fd, out + got, bytes - got, off_t(lba * 512 + got));
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    return got == bytes;
}

// Builds the whole transfer in scratch and swaps it in only when every sector was read, so a
// failed read leaves the old transfer_buffer in place. A missing disc or a short read sets the
// abort error, which status() shows as bit 0.
void read_sectors(wolfunit_board& board)
{
    ki_ide_disk& ide = board.ide;
    if (board.disc_path.empty() || board.disc.logical_bytes == 0) {
        ide.error_register = abort_error;
        return;
    }
    const uint64_t lba = ki_ide_sector_address(ide);
    const uint32_t count = sectors_of(ide);
    std::vector<uint8_t>& buffer = ide.scratch;
    buffer.resize(std::size_t(count) * 512);
    if (board.raw_disc) {
        if (!read_raw(board, lba, buffer.data(), buffer.size())) {
            if (board.raw_failures_logged < raw_failures_shown) {
                ++board.raw_failures_logged;
                std::fprintf(stderr, "[KI IDE] raw disk read failed LBA=%llu\n", (unsigned long long)lba);
            }
            ide.error_register = abort_error;
            ide.data_request = false;
            return;
        }
    } else if (read_disk_sectors(board.disc_path, board.disc, lba, buffer.data(), count) != count) {
        ide.error_register = abort_error;
        ide.data_request = false;
        return;
    }
    // Sectors the game wrote win over the image. The map is ordered, so the walk starts at the
    // first written sector at or after lba: with lba 100 and count 4, written sector 102 replaces
    // bytes 1024 to 1535.
    for (auto it = board.written_sectors.lower_bound(lba); it != board.written_sectors.end() && it->first < lba + count;
         ++it)
        std::memcpy(buffer.data() + 512 * (it->first - lba), it->second.data(), 512);
    ide.transfer_buffer.swap(buffer);
    ide.read_position = 0;
    ide.data_request = true;
    ide.error_register = 0;
    raise_ide_irq(board);
    if (board.sector_reads_logged < 4) {
        ++board.sector_reads_logged;
        std::fprintf(stderr, "[KI IDE] READ SECTORS LBA=%llu count=%u\n", (unsigned long long)lba, count);
    }
}

// Answers with a 512-byte block of drive facts, fetched through data_read like a sector. The
// geometry must match ki_ide_sector_address, 16 heads of 63 sectors, so the cylinder count is the
// sectors over 1008: 1,008,000 sectors give 1000.
void identify(wolfunit_board& board)
{
    ki_ide_disk& ide = board.ide;
    std::vector<uint8_t> block(512, 0);
    const auto word = [&](int k, uint16_t value) {
        block[2 * k] = uint8_t(value);
        block[2 * k + 1] = uint8_t(value >> 8);
    };
    const uint32_t sectors = uint32_t(board.disc.logical_bytes / 512);
    word(0, 0x0040);
    word(1, uint16_t(sectors / 1008));
    word(3, 16);
    word(6, 63);
    char model[41];
    std::snprintf(model, sizeof model, "%-40s", "KI HARD DISK");
    // ATA strings hold the first character of each pair in the high byte, so "KI" becomes 0x4B49.
    for (int i = 0; i < 20; ++i)
        word(27 + i, uint16_t(uint8_t(model[2 * i]) << 8 | uint8_t(model[2 * i + 1])));
    word(49, 0x0200);
    word(60, uint16_t(sectors));
    word(61, uint16_t(sectors >> 16));
    raise_ide_irq(board);
    ide.transfer_buffer.swap(block);
    ide.error_register = 0;
    ide.read_position = 0;
    ide.data_request = true;
}

// Disk registers sit eight bytes apart, so 0x10000138 is register 7. Reading it also acknowledges
// the interrupt, while the alternate status gives the same byte and leaves the interrupt raised.
uint32_t register_read(wolfunit_board& board, uint32_t physical)
{
    ki_ide_disk& ide = board.ide;
    if (physical >= task_file && physical < task_file_end) {
        ++board.ide_register_touches;
        switch ((physical - task_file) >> 3) {
        case 0: return data_read(board);
        case 1: return ide.error_register;
        case 2: return ide.sector_count;
        case 3: return ide.sector_number;
        case 4: return ide.cylinder_low;
        case 5: return ide.cylinder_high;
        case 6: return ide.drive_head;
        default:
            if (board.cpu)
                mips_clear_irq(board.cpu, wolfunit_ide_irq);
            return ide.status();
        }
    }
    if (physical >= alternate_status)
        return ide.status();
    if (physical < io_ports_end)
        return port_read(board, physical - io_ports);
    return 0xFFFFFFFF;
}

void register_write(wolfunit_board& board, uint32_t physical, uint32_t value)
{
    ki_ide_disk& ide = board.ide;
    if (physical >= task_file && physical < task_file_end) {
        ++board.ide_register_touches;
        switch ((physical - task_file) >> 3) {
        case 0: data_write(board, value); break;
        case 1: break;
        case 2: ide.sector_count = uint8_t(value); break;
        case 3: ide.sector_number = uint8_t(value); break;
        case 4: ide.cylinder_low = uint8_t(value); break;
        case 5: ide.cylinder_high = uint8_t(value); break;
        case 6: ide.drive_head = uint8_t(value); break;
        default: ki_ide_execute_command(board, uint8_t(value)); break;
        }
    } else if (physical >= alternate_status) {
        // Bit 2 clears the error and the data request; the other bits have no effect here.
        if (value & 4) {
            ide.error_register = 0;
            ide.data_request = false;
        }
    } else if (physical < io_ports_end) {
        const uint32_t display_port = board.set_id == 2 ? 0x18 : 0x00;
        if (((physical - io_ports) & ~3u) == display_port)
            board.display_control = value;
    }
}

bool in_register_block(uint32_t physical)
{
    return physical >= io_ports && physical < register_block_end;
}

template <int bytes>
uint32_t bus_read(void* session, uint32_t address)
{
    wolfunit_board& board = wolfunit_board_of(session);
    const uint32_t physical = address & 0x1FFFFFFF;
    // Shifting a 32-bit value by 32 is undefined in C++, so the four-byte mask is spelled out; the
    // others come to 0xFF and 0xFFFF.
    constexpr uint32_t width_mask = bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
    if (in_register_block(physical))
        return register_read(board, physical) & width_mask;
    const uint32_t aligned = physical & ~uint32_t(bytes - 1);
    const uint8_t* p = memory_at(board, aligned);
    if (!p)
        return width_mask;
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= uint32_t(p[i]) << (8 * i);
    return value;
}

template <int bytes>
void bus_write(void* session, uint32_t address, uint32_t value)
{
    wolfunit_board& board = wolfunit_board_of(session);
    const uint32_t physical = address & 0x1FFFFFFF;
    if (in_register_block(physical)) {
        register_write(board, physical, value);
        return;
    }
    uint8_t* p = writable_memory_at(board, physical & ~uint32_t(bytes - 1));
    if (!p)
        return;
    for (int i = 0; i < bytes; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

}  // namespace

raw_disc_file::~raw_disc_file()
{
    if (fd >= 0)
        ::close(fd);
}

// Cylinder 1, head 2, sector 3 is (16 + 2) * 63 + 2 = 1136. These sectors count from 1, so a
// number of 0 is taken as 1; otherwise the unsigned result could wrap below zero.
uint64_t ki_ide_sector_address(const ki_ide_disk& ide)
{
    if (ide.drive_head & 0x40)
        return uint64_t(ide.drive_head & 0x0F) << 24 | uint64_t(ide.cylinder_high) << 16 |
               uint64_t(ide.cylinder_low) << 8 | ide.sector_number;
    const uint64_t cylinder = uint64_t(ide.cylinder_high) * 256 + ide.cylinder_low;
    const uint64_t sector = ide.sector_number == 0 ? 1 : ide.sector_number;
    return (cylinder * 16 + (ide.drive_head & 0x0F)) * 63 + sector - 1;
}

// Commands finish at once, so status() has no busy bit to show. An unknown command sets the abort
// error and leaves status 0x41.
void ki_ide_execute_command(wolfunit_board& board, uint8_t command)
{
    ki_ide_disk& ide = board.ide;
    switch (command) {
    case 0x20:
    case 0x21:
    case 0xC4: read_sectors(board); break;
    case 0x30:
    case 0x31:
    case 0xC5: {
        // A write only opens a zeroed buffer and raises no interrupt; data_write fills and commits
        // it. The start sector is fixed now, so later changes to the address registers do not move
        // it.
        const uint32_t count = sectors_of(ide);
        ide.transfer_buffer.assign(std::size_t(count) * 512, 0);
        ide.read_position = 0;
        ide.data_request = true;
        ide.error_register = 0;
        ide.write_active = true;
        ide.write_lba = ki_ide_sector_address(ide);
        ide.write_count = uint16_t(count);
        ide.write_position = 0;
        break;
    }
    case 0xEC: identify(board); break;
    case 0x91:
    case 0xE0:
    case 0xE1:
    case 0xE7:
        ide.error_register = 0;
        ide.data_request = false;
        break;
    case 0xE5:
        ide.error_register = 0;
        ide.sector_count = 0xFF;
        break;
    case 0xEF: ide.error_register = 0; break;
    default:
        ide.error_register = abort_error;
        ide.data_request = false;
        break;
    }
}

uint32_t wolfunit_bus_read32(void* session, uint32_t address)
{
    return bus_read<4>(session, address);
}
uint16_t wolfunit_bus_read16(void* session, uint32_t address)
{
    return uint16_t(bus_read<2>(session, address));
}
uint8_t wolfunit_bus_read8(void* session, uint32_t address)
{
    return uint8_t(bus_read<1>(session, address));
}
void wolfunit_bus_write32(void* session, uint32_t address, uint32_t value)
{
    bus_write<4>(session, address, value);
}
void wolfunit_bus_write16(void* session, uint32_t address, uint16_t value)
{
    bus_write<2>(session, address, value);
}
void wolfunit_bus_write8(void* session, uint32_t address, uint8_t value)
{
    bus_write<1>(session, address, value);
}
