/*
 * Turns each 68000 byte access into a memory cell, chip register, input or mapper register, and
 * does the same for the Z80's memory and ports. read_byte and write_byte choose between a fixed
 * address map and one whose eight regions are set by the mapper registers; an address that neither
 * claims falls through to the mapper registers themselves. Those registers are the meeting point:
 * the 68000 reaches them by address and the microcontroller by index, and writing them sends sound
 * commands, raises interrupts, holds the 68000 or moves a word through the same address decoder.
 * Interrupt, hold, reset and stall requests are only recorded in fields here. Configure the set
 * before the first access, since reset keeps the configuration.
 */
#include "boards/system16b/system16b_board.h"

#include "cpu/mcs51/mcs51.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace system16b {

namespace {

// Sprite bank codes 0-15 of the boards that wire only four ROM banks.
constexpr uint8_t bank_map_s[16] = {0, 255, 255, 255, 255, 255, 255, 3, 255, 255, 255, 2, 255, 1, 0, 255};

// What one set changes on the board. The regions and rom_mask reach the board only when mapper is
// true.
struct set_config {
    uint8_t dip_2;
    const uint8_t* bank_map;
    int32_t sprite_banks;
    bool mapper;
    std::array<int32_t, 3> regions;
    int32_t rom_mask;
};

// A value of zero or more is a program ROM offset and a negative one is a region code. Region 2
// holds region_unmapped here, which reads as 0xFF but takes tile bank writes.
constexpr std::array<int32_t, 3> standard_regions{0, 0x40000, region_unmapped};

// Indexed by set id - 2; shinobi4 keeps the board's own defaults.
constexpr set_config set_configs[] = {
    {0xFD, bank_map_s, 4, false, standard_regions, 0x3FFFF},                               // aliensyn
    {0xFD, nullptr, 16, true, standard_regions, 0x3FFFF},                                  // aurail
    {0xF9, nullptr, 16, true, standard_regions, 0x3FFFF},                                  // riotcity
    {0xFD, nullptr, 16, true, standard_regions, 0x3FFFF},                                  // goldnaxe2
    {0xFD, nullptr, 8, true, standard_regions, 0x3FFFF},                                   // altbeast
    {0xFE, nullptr, 8, true, standard_regions, 0x3FFFF},                                   // ddux1
    {0xFC, bank_map_s, 4, true, {0, 0x20000, 0x40000}, 0x1FFFF},                          // tturfu
    {0xBD, bank_map_s, 4, false, standard_regions, 0x3FFFF},                               // bayroute1
    {0xFD, nullptr, 16, true, {0, region_arithmetic, region_comparator_b}, 0x7FFFF},      // eswatd
    {0xFD, nullptr, 8, true, standard_regions, 0x3FFFF},                                   // wb33d
};

// Offset masks for region sizes of 64K, 128K, 512K and 2M, picked by the low two bits of a
// region's size register.
constexpr uint32_t region_masks[4] = {0xFFFF, 0x1FFFF, 0x7FFFF, 0x1FFFFF};

// A variable that is set but empty counts as off.
bool env_set(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// Environment switches read once per process.
struct trace_switches {
    bool io_writes = env_set("SHINOBI_TRACE_IO_WRITES");
    bool bank = env_set("SHINOBI_TRACE_BANK");
    bool mapper = env_set("SHINOBI_TRACE_MAPPER");
    bool sound = env_set("SHINOBI_TRACE_SOUND");
    bool watch = env_set("SHINOBI_WATCH_RAM");
    // Parsed as hexadecimal, so FFF000 and 0xFFF000 mean the same. The lookup is made only when
    // watch is true, which guarantees strtoul a non-null string.
    uint32_t watch_address = watch ? static_cast<uint32_t>(std::strtoul(std::getenv("SHINOBI_WATCH_RAM"), nullptr, 16)) : 0;
};

const trace_switches& traces()
{
    // Built on the first call, so later changes to the environment have no effect on these
    // switches.
    static const trace_switches switches;
    return switches;
}

// Big-endian order: the even offset is the high byte, so 0x1234 gives 0x12 at offset 0 and 0x34 at
// offset 1.
uint8_t byte_of(uint16_t value, uint32_t offset)
{
    return static_cast<uint8_t>(offset & 1 ? value : value >> 8);
}

void replace_byte(uint16_t& reg, uint32_t offset, uint8_t value)
{
    // The other half of the register survives: 0x1234 with 0xAB written at an even offset becomes
    // 0xAB34.
    reg = static_cast<uint16_t>(offset & 1 ? (reg & 0xFF00) | value : (reg & 0x00FF) | value << 8);
}

int32_t multiplier_read(const multiplier& chip, uint32_t offset)
{
    // Signed, and worked out anew on each read, so there is no stored result to go stale. Operands
    // 0xFFFE and 3 give -6, read as high word 0xFFFF and low word 0xFFFA.
    const int32_t product = int32_t(int16_t(chip.operands[0])) * int32_t(int16_t(chip.operands[1]));
    uint16_t value = 0;
    switch ((offset >> 1) & 3) {
    case 0: value = chip.operands[0]; break;
    case 1: value = chip.operands[1]; break;
    case 2: value = static_cast<uint16_t>(uint32_t(product) >> 16); break;
    default: value = static_cast<uint16_t>(product); break;
    }
    return byte_of(value, offset);
}

void multiplier_write(multiplier& chip, uint32_t offset, uint8_t value)
{
    // Only two words are writable, so offsets 4-7, where the product is read, write the operands
    // again.
    replace_byte(chip.operands[(offset >> 1) & 1], offset, value);
}

int32_t comparator_read(const comparator& chip, uint32_t offset)
{
    // Word select to register: selects 5 and 6 mirror bound 2 and the value, and -1 reads as 0xFF
    // in either byte.
    static constexpr int8_t source[16] = {0, 1, 2, 3, 4, 1, 2, 7, -1, -1, -1, -1, -1, -1, -1, -1};
    const int8_t reg = source[(offset >> 1) & 15];
    return byte_of(reg < 0 ? uint16_t{0xFFFF} : chip.regs[static_cast<std::size_t>(reg)], offset);
}

// Clamps the value between the two bounds, all signed, with the bounds in either order and
// themselves in range. With bounds 10 and -5, a value of 20 gives 10 and flag 0x4000, -6 gives -5
// and flag 0x8000, and 7 gives 7 and no flag.
void comparator_evaluate(comparator& chip)
{
    const int16_t a = static_cast<int16_t>(chip.regs[0]);
    const int16_t b = static_cast<int16_t>(chip.regs[1]);
    const int16_t value = static_cast<int16_t>(chip.regs[2]);
    const int16_t low = std::min(a, b), high = std::max(a, b);
    if (value < low) {
        chip.regs[7] = static_cast<uint16_t>(low);
        chip.regs[3] = 0x8000;
    } else if (value > high) {
        chip.regs[7] = static_cast<uint16_t>(high);
        chip.regs[3] = 0x4000;
    } else {
        chip.regs[7] = static_cast<uint16_t>(value);
        chip.regs[3] = 0;
    }
}

void comparator_write(comparator& chip, uint32_t offset, uint8_t value)
{
    // Word select to register for writes, where -1 drops the byte. Selects 2 and 6 both set the
    // value, but only select 2 adds a history bit.
    static constexpr int8_t target[16] = {0, 1, 2, -1, 4, -1, 2, -1, 8, -1, 10, 11, 8, -1, 10, 11};
    const uint32_t select = (offset >> 1) & 15;
    const int8_t reg = target[select];
    if (reg >= 0)
        replace_byte(chip.regs[static_cast<std::size_t>(reg)], offset, value);
    // Work starts on the low byte only. A word write sends its high byte first, so the comparison
    // runs once, with both halves in place.
    if (!(offset & 1))
        return;
    switch (select) {
    case 0:
    case 1:
    case 6: comparator_evaluate(chip); break;
    case 2:
        // Must come before the history step, which reads the flags it leaves in register 3.
        comparator_evaluate(chip);
        // Only the first sixteen results are kept.
        if (chip.history_count < 16) {
            // Bit n is set when result n was in range: in, out, in leaves 5.
            chip.regs[4] = static_cast<uint16_t>(chip.regs[4] | (chip.regs[3] == 0 ? 1u : 0u) << chip.history_count);
            ++chip.history_count;
        }
        break;
    case 4:
        // The value written does not matter, as the byte just stored is cleared with the rest of
        // the history.
        chip.regs[4] = 0;
        chip.history_count = 0;
        break;
    default: break;
    }
}

}  // namespace

// Defined here because the header only forward-declares i8751_cpu, and the unique_ptr member needs
// the complete type to destroy it.
board::board() = default;

board::~board() = default;

void board::configure_for_set(system16b_set_id id)
{
    // Done ahead of the range check so that sets without a table entry also get a store under
    // their own name.
    high_scores = high_score_store(system16b_set_name(id));
    // Ids 2-11 map to table entries 0-9. Any other id leaves the remaining fields as they stand,
    // which are the defaults only on a board not configured before.
    if (id < 2 || id > 11)
        return;
    const set_config& config = set_configs[id - 2];
    dip_switch_2 = config.dip_2;
    sprite_bank_map = config.bank_map;
    sprite_bank_count = config.sprite_banks;
    mapper_enabled = config.mapper;
    if (config.mapper) {
        region_config = config.regions;
        rom_mask = config.rom_mask;
    }
}

void board::reset()
{
    work_ram.fill(0);
    sound_ram.fill(0);
    palette_ram.fill(0);
    sound_response = 0;
    sound_command = 0;
    sound_irq_pending = false;
    sound_bank_offset = 0;
    tile_bank = {0, 1};
    multiplier = {};
    comparator_a = {};
    comparator_b = {};
    // With all registers zero, every region is 64K at base 0 and region 0 wins. The 68000
    // therefore sees the start of program ROM at address 0, and everything from 0x10000 up reaches
    // the mapper registers until the regions are programmed.
    mapper_regs.fill(0);
    high_scores.reset();
}

int32_t board::read_byte(uint32_t address)
{
    address &= 0xFFFFFF;
    return mapper_enabled ? read_mapped(address) : read_fixed(address);
}

void board::write_byte(uint32_t address, uint8_t value)
{
    address &= 0xFFFFFF;
    if (mapper_enabled)
        write_mapped(address, value);
    else
        write_fixed(address, value);
}

uint16_t board::read_word(uint32_t address)
{
    const auto high = static_cast<uint8_t>(read_byte(address));
    const auto low = static_cast<uint8_t>(read_byte(address + 1));
    return static_cast<uint16_t>(high << 8 | low);
}

void board::write_word(uint32_t address, uint16_t value)
{
    // The high byte must go first: the comparator acts on the odd byte and needs the even one
    // already stored.
    write_byte(address, static_cast<uint8_t>(value >> 8));
    write_byte(address + 1, static_cast<uint8_t>(value));
}

uint8_t board::read_io(uint32_t offset) const
{
    // Address bit 0 is ignored, so both bytes of a word read the same port, and the four ports
    // repeat every eight bytes.
    if (offset >= 0x1000 && offset < 0x2000) {
        switch ((offset >> 1) & 3) {
        case 0: return service_input;
        case 1: return player1_input;
        case 2: return 0xFF;
        default: return player2_input;
        }
    }
    if (offset >= 0x2000 && offset < 0x3000)
        return offset & 2 ? dip_switch_1 : dip_switch_2;
    return 0xFF;
}

int32_t board::read_fixed(uint32_t address)
{
    if (address < 0x40000)
        return program_rom[address];
    if (address >= 0x3F0000 && address <= 0x3FFFFF)
        return 0xFF;
    if (address >= 0x400000 && address <= 0x40FFFF)
        return tile_ram[address & 0xFFFF];
    if (address >= 0x410000 && address <= 0x410FFF)
        return text_ram[address & 0xFFF];
    if (address >= 0x440000 && address <= 0x4407FF)
        return sprite_ram[address & 0x7FF];
    if (address >= 0x840000 && address <= 0x840FFF)
        return palette_ram[address & 0xFFF];
    if (address >= 0xC40000 && address <= 0xC43FFF)
        return read_io(address - 0xC40000);
    if (address >= 0xC60000 && address <= 0xC60001)
        return 0xFF;
    if (address >= 0x0F0000 && address <= 0x0FFFFF)
        return 0;
    if (address >= 0xFF0000)
        return work_ram[address & 0xFFFF];
    // Any address not claimed above is a mapper register: 0xFE0007 reads index 3.
    return read_mapper_register(address);
}

void board::trace_fixed_write(uint32_t address, uint8_t before, uint8_t value, bool palette)
{
    if (palette) {
        // Looked up on each write while lines are still due, so a debugger may set it mid-run.
        if (palette_traces_ < 4 && env_set("SHINOBI_TRACE_PALETTE"))
            std::fprintf(stderr, "palette write #%d %06x=%02x\n", ++palette_traces_, address, value);
        return;
    }
    const trace_switches& t = traces();
    // The unsigned subtraction covers both ends of the 32-byte window, since an address below the
    // watched one wraps to a huge number. Writes that change nothing do not use up the 64 lines.
    if (t.watch && before != value && ram_watch_traces_ < 64 && address - t.watch_address < 32)
        std::fprintf(stderr, "ram write #%d %06x=%02x\n", ++ram_watch_traces_, address, value);
}

void board::write_fixed(uint32_t address, uint8_t value)
{
    // Without this return, an odd write to ROM would fall through to the last branch and change a
    // mapper register.
    if (address < 0x40000)
        return;
    if (address >= 0x400000 && address <= 0x40FFFF) {
        tile_ram[address & 0xFFFF] = value;
    } else if (address >= 0x410000 && address <= 0x410FFF) {
        text_ram[address & 0xFFF] = value;
    } else if (address >= 0x440000 && address <= 0x4407FF) {
        sprite_ram[address & 0x7FF] = value;
    } else if (address >= 0x840000 && address <= 0x840FFF) {
        palette_ram[address & 0xFFF] = value;
        trace_fixed_write(address, 0, value, true);
    } else if (address >= 0xFF0000) {
        uint8_t& cell = work_ram[address & 0xFFFF];
        // Taken before the store so that the trace can tell whether the byte changed.
        const uint8_t before = cell;
        cell = value;
        trace_fixed_write(address, before, value, false);
    } else if (address >= 0x3F0000 && address <= 0x3FFFFF) {
    } else if (address >= 0xC40000 && address <= 0xC43FFF) {
        if (traces().io_writes)
            std::fprintf(stderr, "shinobi io write %06x = %02x\n", address, value);
    } else if (address >= 0xC60000 && address <= 0xC60001) {
    } else if (address & 1) {
        // The empty branches above keep writes to their ranges from landing here.
        write_mapper_register(static_cast<int>((address >> 1) & 0x1F), value);
    }
}

// Each region has a size register and then a base register in 64K units, from register 0x10 up.
// The lowest-numbered match wins, so region 0 covers the others where they overlap. Base bits
// below the region size are ignored: size 1 with base 3 starts at 0x020000, and address 0x02ABCD
// gives offset 0xABCD. On -1 the offset is left untouched.
int board::region_of(uint32_t address, uint32_t& offset) const
{
    for (int i = 0; i < 8; ++i) {
        const uint32_t mask = region_masks[mapper_regs[static_cast<std::size_t>(0x10 + 2 * i)] & 3];
        const uint32_t base = static_cast<uint32_t>(mapper_regs[static_cast<std::size_t>(0x11 + 2 * i)]) << 16;
        if ((base & ~mask) == (address & ~mask)) {
            offset = address & mask;
            return i;
        }
    }
    return -1;
}

int32_t board::read_arithmetic(uint32_t offset)
{
    // Only bits 12 and 13 select a block, so the layout repeats every 16K. The block at 0x2000
    // takes tile bank writes and reads as 0xFF.
    switch (offset & 0x3000) {
    case 0x0000: return multiplier_read(multiplier, offset);
    case 0x1000: return comparator_read(comparator_a, offset);
    default: return 0xFF;
    }
}

void board::write_tile_bank(uint32_t offset, uint8_t value)
{
    // Only the odd byte counts, and bit 1 of the offset picks the bank: 0x0D at offset 3 sets bank
    // 1 to 5.
    if (offset & 1)
        tile_bank[(offset >> 1) & 1] = value & 7;
}

void board::write_arithmetic(uint32_t offset, uint8_t value)
{
    switch (offset & 0x3000) {
    case 0x0000: multiplier_write(multiplier, offset, value); break;
    case 0x1000: comparator_write(comparator_a, offset, value); break;
    case 0x2000:
        if (traces().bank && block_bank_traces_ < 64)
            std::fprintf(stderr, "tile bank #%d %04x = %02x\n", ++block_bank_traces_, offset & 0x3FFF, value);
        write_tile_bank(offset, value);
        break;
    default: break;
    }
}

int32_t board::read_mapped(uint32_t address)
{
    uint32_t offset = 0;
    const int region = region_of(address, offset);
    switch (region) {
    case -1: return read_mapper_register(address);
    case 0:
    case 1:
    case 2: {
        const int32_t config = region_config[static_cast<std::size_t>(region)];
        // The offset is cut to the ROM mask before the region's start is added: with start 0x40000
        // and mask 0x3FFFF, offsets 0x1234 and 0x41234 both read ROM at 0x41234. The last mask
        // keeps the index below 0x80000.
        if (config >= 0)
            return program_rom[static_cast<uint32_t>(config + static_cast<int32_t>(offset & static_cast<uint32_t>(rom_mask))) & 0x7FFFF];
        if (config == region_arithmetic)
            return read_arithmetic(offset);
        if (config == region_comparator_b)
            return comparator_read(comparator_b, offset);
        return 0xFF;
    }
    case 3: return work_ram[offset & 0xFFFF];
    case 4: return sprite_ram[offset & 0x7FF];
    // Bit 16 separates text from tile RAM, so text RAM can be reached only when this region is
    // sized at 128K or more.
    case 5: return offset & 0x10000 ? text_ram[offset & 0xFFF] : tile_ram[offset & 0xFFFF];
    case 6: return palette_ram[offset & 0xFFF];
    default: return read_io(offset);
    }
}

void board::write_mapped(uint32_t address, uint8_t value)
{
    uint32_t offset = 0;
    const int region = region_of(address, offset);
    switch (region) {
    case -1:
        if (address & 1)
            write_mapper_register(static_cast<int>((address >> 1) & 0x1F), value);
        break;
    case 0:
    case 1:
    case 2: {
        const int32_t config = region_config[static_cast<std::size_t>(region)];
        // In region 2 the unmapped code stands for the tile bank registers. A region that holds a
        // ROM offset matches none of these branches, so writes to ROM are dropped.
        if (config == region_unmapped && region == 2) {
            if (traces().bank && region_bank_traces_ < 64)
                std::fprintf(stderr, "tile bank #%d %06x = %02x\n", ++region_bank_traces_, address, value);
            write_tile_bank(offset, value);
        } else if (config == region_arithmetic && region != 2) {
            write_arithmetic(offset, value);
        } else if (config == region_comparator_b && region == 2) {
            comparator_write(comparator_b, offset, value);
        }
        break;
    }
    case 3: work_ram[offset & 0xFFFF] = value; break;
    case 4: sprite_ram[offset & 0x7FF] = value; break;
    case 5:
        if (offset & 0x10000)
            text_ram[offset & 0xFFF] = value;
        else
            tile_ram[offset & 0xFFFF] = value;
        break;
    case 6: palette_ram[offset & 0xFFF] = value; break;
    default: break;
    }
}

void board::write_mapper_register(int index, uint8_t value)
{
    index &= 0x1F;
    if (traces().mapper && mapper_traces_ < 60)
        std::fprintf(stderr, "mapper write #%d reg %02x = %02x\n", ++mapper_traces_, index, value);
    // Stored before the switch, because the cases below work from the register array.
    mapper_regs[static_cast<std::size_t>(index)] = value;
    switch (index) {
    case 2: {
        // Both low bits set hold the 68000. Only a change of state acts: entering the hold drops a
        // waiting interrupt, leaving it asks for a CPU reset, and repeating the same state does
        // nothing.
        const bool held = (value & 3) == 3;
        if (held != cpu_held) {
            cpu_held = held;
            if (held)
                pending_irq = -1;
            else
                cpu_reset_pending = true;
        }
        break;
    }
    case 3:
        if (traces().sound)
            std::fprintf(stderr, "shinobi sound command %02x\n", value);
        sound_command = value;
        // Stays set until the Z80 reads the command, at address 0xE800 or through ports 0xC0-0xFF.
        sound_irq_pending = true;
        break;
    case 4:
        // The level is written inverted: 0x0B has low bits 3 and requests level 4. Low bits 0 and
        // 7 leave an earlier request standing.
        if ((value & 7) != 0 && (value & 7) != 7)
            pending_irq = ~value & 7;
        break;
    case 5:
        if (value == 2) {
            // Registers 7-9 hold a word address, high part first: 0x7F, 0xF8, 0x00 gives 0xFFF000.
            // The read goes through the normal decoder, which lets the microcontroller reach
            // whatever the 68000 can.
            const uint32_t address =
                uint32_t(mapper_regs[7]) << 17 | uint32_t(mapper_regs[8]) << 9 | uint32_t(mapper_regs[9]) << 1;
            mapper_regs[0] = static_cast<uint8_t>(read_byte(address));
            mapper_regs[1] = static_cast<uint8_t>(read_byte(address + 1));
        } else if (value == 1) {
            const uint32_t address =
                uint32_t(mapper_regs[10]) << 17 | uint32_t(mapper_regs[11]) << 9 | uint32_t(mapper_regs[12]) << 1;
            // Registers 0 and 1 serve both directions, so a read followed by a write copies one
            // word from the first address to the second.
            write_byte(address, mapper_regs[0]);
            write_byte(address + 1, mapper_regs[1]);
        }
        break;
    default: break;
    }
}

uint8_t board::mapper_register_value(int index) const
{
    switch (index & 0x1F) {
    case 0:
    case 1: return mapper_regs[static_cast<std::size_t>(index & 0x1F)];
    // Reports the hold state, not the byte last written: 0x00 while held, 0x0F while running.
    case 2: return (mapper_regs[2] & 3) == 3 ? 0x00 : 0x0F;
    // Reads back the Z80's reply; the command written to this same register is kept apart in
    // sound_command.
    case 3: return sound_response;
    default: return 0xFF;
    }
}

uint8_t board::read_mapper_register(uint32_t address)
{
    return address & 1 ? mapper_register_value(static_cast<int>((address >> 1) & 0x1F)) : 0xFF;
}

uint8_t board::sound_read(uint16_t address)
{
    if (address == 0xE800) {
        // Reading the command is also what acknowledges the interrupt.
        sound_irq_pending = false;
        return sound_command;
    }
    if (address < 0x8000)
        return sound_present ? sound_program_rom[address] : 0xFF;
    // The window is 24K but banks step by 16K, so its last 8K shows the start of the next bank:
    // with bank 1, 0xC000 reads data offset 0x8000. Offsets wrap at 256K.
    if (address < 0xE000)
        return sound_present ? sound_data_rom[(address - 0x8000u + sound_bank_offset) & 0x3FFFF] : 0xFF;
    if (address >= 0xF800)
        return sound_ram[address & 0x7FF];
    return 0xFF;
}

void board::sound_write(uint16_t address, uint8_t value)
{
    if (address >= 0xF800)
        sound_ram[address & 0x7FF] = value;
}

uint8_t board::sound_port_read(uint8_t port)
{
    // Only the top two bits of the port number are decoded, so each function repeats across 64
    // ports.
    switch (port & 0xC0) {
    case 0x00: return ym_status_reader ? ym_status_reader() : 0;
    case 0x40: return 0xFF;
    case 0x80: return 0x00;
    default: sound_irq_pending = false; return sound_command;
    }
}

void board::sound_port_write(uint8_t port, uint8_t value)
{
    if (env_set("SHINOBI_TRACE_SOUND"))
        std::fprintf(stderr, "shinobi z80 port write %02x = %02x\n", port, value);
    switch (port & 0xC0) {
    // The low four bits choose a 16K step: 0x13 gives offset 0xC000.
    case 0x40: sound_bank_offset = (value & 0x0Fu) * 0x4000u; break;
    case 0xC0: sound_response = value; break;
    default: break;
    }
}

void board::install_mcu(const uint8_t* program, std::size_t length)
{
    mcu = std::make_unique<i8751_cpu>();
    // A program shorter than the ROM leaves 0xFF after its end, and a longer one is cut to fit.
    std::fill(std::begin(mcu->program_rom), std::end(mcu->program_rom), uint8_t{0xFF});
    std::copy_n(program, std::min<std::size_t>(length, sizeof mcu->program_rom), mcu->program_rom);
    // The low five bits are the register index itself, without the 68000's odd-address rule.
    // Capturing this is sound because the board owns the microcontroller and cannot be copied or
    // moved.
    mcu->external_data_read = [this](uint32_t address) { return mapper_register_value(static_cast<int>(address & 0x1F)); };
    mcu->external_data_write = [this](uint32_t address, uint8_t value) {
        write_mapper_register(static_cast<int>(address & 0x1F), value);
    };
    mcu->port_read[1] = [this] { return service_input; };
    // Any write to this port requests the stall, whatever its value, and a further write sets it
    // back to 20000 instead of adding to it.
    mcu->port_write[1] = [this](uint8_t) { stall_cycles = 20000; };
    mcu->reset();
}

void board::run_mcu(int cycles)
{
    // Boards without a microcontroller take this call, and the interrupt line one below, as a
    // no-op.
    if (mcu)
        mcu->run(cycles);
}

void board::set_mcu_int0(int level)
{
    if (mcu)
        mcu->set_input_line(mcs51_cpu_device::int0_line, level);
}

void board::service_high_scores()
{
    // Score addresses are 68000 addresses, resolved through the regions as programmed at the time
    // of the call.
    high_scores.service([this](uint32_t address) { return static_cast<uint8_t>(read_byte(address)); },
                        [this](uint32_t address, uint8_t value) { write_byte(address, value); });
}

void board::flush_high_scores()
{
    // Only a reader is handed over, so a flush has no way to write scores back into the board's
    // memory.
    high_scores.flush([this](uint32_t address) { return static_cast<uint8_t>(read_byte(address)); });
}

}  // namespace system16b
