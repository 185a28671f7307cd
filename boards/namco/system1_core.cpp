/*
 * Emulates the board around one static machine: the interpreters for three MC6809s and the HD63701
 * reach its memories, latches and ROMs through the read and write callbacks at the end. A loader
 * fills the ROM arrays, reset installs the callbacks and starts the processors on them, and
 * run_frame then advances them in slices, so the calls belong in that order. Main and sub
 * addresses pass through bank registers into one physical space, while the sound CPU and the MCU
 * have fixed maps with one switchable ROM window each. The four processors exchange data through
 * shared_ram. Time is kept in free-running cycle counters, the MCU's at four times the CPU rate.
 */
#include "boards/namco/system1_core.h"

#include "boards/namco/system1_ym.h"

#include <algorithm>
#include <cstring>

namespace namco_system1_machine {

namespace {

constinit machine_state machine{};
constinit input_state input{};

// Counter below target, modulo 2^32.
inline bool below(uint32_t counter, uint32_t target)
{
    // The signed difference survives wraparound: counter 0xFFFFFFF0 and target 0x00000018 differ
    // by 40, so the result is true where a plain < would say false. It holds while the two are
    // less than 2^31 apart.
    return static_cast<int32_t>(target - counter) > 0;
}

uint8_t key_chip_read(uint32_t reg)
{
    key_chip_state& key = machine.key_chip;
    key.high_word = 0;  // a read starts a fresh 16-bit division
    switch (reg) {
    case 0: return static_cast<uint8_t>(key.remainder >> 8);
    case 1: return static_cast<uint8_t>(key.remainder);
    // The quotient can be wider than 16 bits, and only its low 16 can be read back. The remainder
    // is below a 16-bit divisor, so it fits.
    case 2: return static_cast<uint8_t>(key.quotient >> 8);
    case 3: return static_cast<uint8_t>(key.quotient);
    case 4: return input.key_id;
    default: return 0;
    }
}

// Registers 0-1 hold the divisor and 2-3 the dividend, high byte first. Only the write to register
// 3 divides, so it must come last.
void key_chip_write(uint32_t reg, uint8_t value)
{
    if (reg > 4)
        return;
    key_chip_state& key = machine.key_chip;
    key.reg[reg] = value;
    if (reg != 3)
        return;
    const uint32_t divisor = static_cast<uint32_t>(key.reg[0]) << 8 | key.reg[1];
    const uint32_t low = static_cast<uint32_t>(key.reg[2]) << 8 | key.reg[3];
    if (divisor == 0) {
        key.quotient = 0xFFFF;
        key.remainder = 0;
    } else {
        // Divisions chain: the previous low word becomes the high word of this dividend. With
        // divisor 0x10, low word 1 gives quotient 0, remainder 1; writing low word 0 next, with no
        // read between, divides 0x10000 and gives 0x1000, remainder 0.
        const uint32_t dividend = key.high_word << 16 | low;
        key.quotient = dividend / divisor;
        key.remainder = dividend % divisor;
    }
    key.high_word = low;
}

// Where palette RAM's register area aliases the eight registers: even addresses the high byte.
inline bool is_palette_register(uint32_t offset)
{
    // Bits 13-14 are ignored, so the top 0x800 bytes of each 0x2000 block reach the same
    // registers: offsets 0x1800, 0x3800, 0x5800 and 0x7800 are all the high byte of register 0.
    return (offset & 0x1800) == 0x1800;
}

// The main and sub CPUs' physical space, first match wins.
uint8_t physical_read(uint32_t physical)
{
    // Banked addresses stop at 0x7FFFFF, which keeps this index within the 4 MB array. The tests
    // below run downwards, so each one relies on the higher ranges having been taken already.
    if (physical >= 0x400000)
        return machine.program_rom[physical - 0x400000];
    if (physical >= 0x300000)
        return physical <= 0x307FFF ? machine.main_ram[physical - 0x300000] : 0xFF;
    if (physical >= 0x2FF000)
        return machine.shared_ram[physical & 0x7FF];
    if (physical >= 0x2FE000)
        return machine.wavetable_ram[physical & 0x3FF];
    if (physical >= 0x2FD000)
        return machine.playfield_control[physical & 0x1F];
    if (physical >= 0x2FC800)
        return machine.sprite_ram[physical & 0x7FF];
    if (physical >= 0x2FC000)
        return machine.scratch_ram[physical & 0x7FF];
    // From here on the ranges need an upper bound too: 0x2FA000-0x2FBFFF belongs to no device and
    // must fall through to 0xFF.
    if (physical >= 0x2F8000 && physical <= 0x2F9FFF)
        return key_chip_read(physical & 0x1FFF);
    if (physical >= 0x2F0000 && physical <= 0x2F7FFF)
        return machine.video_ram[physical - 0x2F0000];
    if (physical >= 0x2E0000 && physical <= 0x2E7FFF) {
        const uint32_t offset = physical & 0x7FFF;
        if (!is_palette_register(offset))
            return machine.palette_ram[offset];
        const uint16_t reg = machine.palette_registers[(offset >> 1) & 7];
        return static_cast<uint8_t>(offset & 1 ? reg : reg >> 8);
    }
    return 0xFF;
}

// Mirrors the map of physical_read, so a range changed in one must change in the other. Writes to
// ROM and to unmapped addresses are dropped.
void physical_write(uint32_t physical, uint8_t value)
{
    if (physical >= 0x400000)
        return;
    if (physical >= 0x300000) {
        if (physical <= 0x307FFF)
            machine.main_ram[physical - 0x300000] = value;
    } else if (physical >= 0x2FF000) {
        machine.shared_ram[physical & 0x7FF] = value;
    } else if (physical >= 0x2FE000) {
        machine.wavetable_ram[physical & 0x3FF] = value;
    } else if (physical >= 0x2FD000) {
        machine.playfield_control[physical & 0x1F] = value;
    } else if (physical >= 0x2FC800) {
        const uint32_t offset = physical & 0x7FF;
        machine.sprite_ram[offset] = value;
        // The byte is stored like any other and also arms the sprite copy, which waits for the
        // start of the next run_frame. Offset 0x7F6 acts at once, through bit 0 alone.
        if (offset == 0x7F2)
            machine.sprite_copy_pending = 1;
        else if (offset == 0x7F6)
            machine.flip_screen = value & 1;
    } else if (physical >= 0x2FC000) {
        machine.scratch_ram[physical & 0x7FF] = value;
    } else if (physical >= 0x2F8000 && physical <= 0x2F9FFF) {
        key_chip_write(physical & 0x1FFF, value);
    } else if (physical >= 0x2F0000 && physical <= 0x2F7FFF) {
        machine.video_ram[physical - 0x2F0000] = value;
    } else if (physical >= 0x2E0000 && physical <= 0x2E7FFF) {
        const uint32_t offset = physical & 0x7FFF;
        if (!is_palette_register(offset)) {
            machine.palette_ram[offset] = value;
            return;
        }
        uint16_t& reg = machine.palette_registers[(offset >> 1) & 7];
        // One byte is replaced and the other kept, so a 16-bit register takes two writes and holds
        // a mix of old and new in between.
        reg = offset & 1 ? static_cast<uint16_t>((reg & 0xFF00) | value)
                         : static_cast<uint16_t>((reg & 0x00FF) | value << 8);
    }
}

inline uint32_t physical_address(int first_window, uint16_t address)
{
    // The top three address bits pick the window, the low 13 pass through. With the reset banks,
    // main address 0xFFFE uses register 7 (0x7FE000) and becomes 0x7FFFFE, near the end of
    // program_rom.
    return (address & 0x1FFFu) | machine.bank_registers[first_window + (address >> 13)];
}

// An even address sets physical bits 21-22, an odd one bits 13-20.
void bank_write(int first_window, uint16_t address, uint8_t value)
{
    // Address bits 9-11 name the window, and each write keeps the half that the other parity sets.
    // Writing 3 to 0xEE00 and then 0xFF to 0xEE01 leaves window 7 at 0x600000 | 0x1FE000 =
    // 0x7FE000.
    uint32_t& reg = machine.bank_registers[first_window + ((address >> 9) & 7)];
    if (address & 1)
        reg = (reg & 0x600000u) | static_cast<uint32_t>(value) << 13;
    else
        reg = (reg & 0x1FE000u) | static_cast<uint32_t>(value & 3) << 21;
}

void release_slaves()
{
    mc6809_reset(&machine.sub_cpu);
    mc6809_reset(&machine.sound_cpu);
    hd63701_reset(&machine.mcu);
    // The main CPU has run on while these were stopped. Taking over its time, after the resets,
    // makes them start now rather than run through the missed cycles; the MCU counts four for each
    // main cycle.
    machine.sub_cpu.cycles = machine.main_cpu.cycles;
    machine.sound_cpu.cycles = machine.main_cpu.cycles;
    machine.mcu.cycles = machine.main_cpu.cycles * 4;
}

void main_control_write(uint16_t address, uint8_t value)
{
    switch (address & 0xFE00) {
    case 0xF000: {
        const uint32_t bit = value & 1;
        machine.slaves_running = bit;
        // Only a change from 0 to 1 resets the slaves; writing 1 again leaves them running
        // undisturbed. The latch must therefore be compared before it is updated.
        if (bit && !machine.cpu_control_latch)
            release_slaves();
        machine.cpu_control_latch = bit;
        break;
    }
    case 0xF600: machine.main_cpu.irq_pending = 0; break;
    case 0xF800: machine.main_cpu.firq_pending = 0; break;
    case 0xFA00: machine.sub_cpu.firq_pending = 1; break;
    // Sets the sub CPU's window 7, which holds its reset vector at 0xFFFE, so the main CPU can
    // choose where the sub starts before releasing it. Value 0xFF gives 0x7FE000.
    case 0xFC00: machine.bank_registers[15] = 0x600000u | static_cast<uint32_t>(value) << 13; break;
    default: break;  // 0xF200 watchdog, 0xF400, 0xFE00-0xFFFF
    }
}

// The written value does not matter: the address alone acknowledges one of the sub CPU's own
// interrupts.
void sub_control_write(uint16_t address)
{
    switch (address & 0xFE00) {
    case 0xF600: machine.sub_cpu.irq_pending = 0; break;
    case 0xF800: machine.sub_cpu.firq_pending = 0; break;
    default: break;
    }
}

// The upper six bits select a voice ROM by their one clear bit, the lower two a 32 KB bank within
// its 128 KB slot. 0xF5 gives base 4 plus 1, bank 5, which starts at 0x28000 in mcu_rom: the
// second half of voice 1. Other patterns use base 0, so the bank stays within 0-23.
void mcu_bank_select(uint8_t value)
{
    uint32_t base = 0;
    switch (value & 0xFC) {
    // This swaps the two 64 KB halves of the first slot. Both loaders put the same voice ROM in
    // each half, so the bytes read are the same either way.
    case 0xF8: value ^= 2; break;
    case 0xF4: base = 4; break;
    case 0xEC: base = 8; break;
    case 0xDC: base = 12; break;
    case 0xBC: base = 16; break;
    case 0x7C: base = 20; break;
    default: break;
    }
    machine.mcu_rom_bank = base + (value & 3u);
}

// Steps an MC6809 up to target, stopping at a fault.
inline void run_cpu(mc6809_state& cpu, uint32_t target)
{
    // Instructions are not split, so a CPU can pass its target: from 1038 with target 1040, a
    // 5-cycle instruction ends at 1043. The excess stays in the counter and shortens that CPU's
    // next run.
    while (below(cpu.cycles, target) && !machine.machine_fault)
        if (mc6809_step(&cpu) != 0)
            break;
}

void run_sound_cpu(uint32_t target)
{
    mc6809_state& cpu = machine.sound_cpu;
    const uint32_t s0 = cpu.cycles;
    while (below(cpu.cycles, target) && !machine.machine_fault) {
        // The line is sampled before each instruction, so a change caused by the CPU's own access
        // to the YM2151 is seen by the next one.
        cpu.firq_pending = system1_ym_irq() ? 1 : 0;
        if (mc6809_step(&cpu) != 0)
            break;
    }
    // The chip advances once per slice, by the cycles really run, overshoot included. That may
    // change its interrupt line, so the line is sampled again.
    system1_ym_advance(cpu.cycles - s0);
    cpu.firq_pending = system1_ym_irq() ? 1 : 0;
}

// False when the MCU has halted.
bool run_mcu(uint32_t target)
{
    hd63701_core& mcu = machine.mcu;
    // The multiplication may wrap, which is harmless: the MCU's counter was set by the same modulo
    // 2^32 product, and below compares differences.
    const uint32_t mcu_target = target * 4;
    while (below(mcu.cycles, mcu_target)) {
        if (mcu.halt_code)
            return false;
        // The inhibit is set before the pending flag is worked out, so an instruction in this
        // address range starts with the interrupt held back. The request itself stays in
        // mcu_irq_request.
        if (mcu.pc >= 0xF5CE && mcu.pc <= 0xF5D5)
            mcu.irq_inhibit = 1;
        mcu.irq_pending = machine.mcu_irq_request && !mcu.irq_inhibit ? 1 : 0;
        hd63701_step(&mcu);
    }
    return mcu.halt_code == 0;
}

// Longer pieces pass, and their extra bytes are not copied. An empty piece fails, because the
// sizes the loaders ask for are all above zero.
template <std::size_t n>
bool long_enough(const std::array<piece, n>& pieces, const std::array<std::size_t, n>& sizes)
{
    for (std::size_t i = 0; i < n; ++i)
        if (pieces[i].size() < sizes[i])
            return false;
    return true;
}

// Checks no bounds: the caller must have passed the piece through long_enough and must know that
// offset + size fits the destination.
inline void put(uint8_t* destination, std::size_t offset, piece source, std::size_t size)
{
    std::memcpy(destination + offset, source.data(), size);
}

constexpr std::size_t k64 = 0x10000, k128 = 0x20000;

}  // namespace

machine_state& state()
{
    return machine;
}

input_state& inputs()
{
    return input;
}

bool load_galaga88(const std::array<piece, 25>& p)
{
    // program 0-4, sound 0-1, MCU, voice 0-5, character 0-3, character mask, object 0-5.
    std::array<std::size_t, 25> sizes{};
    for (std::size_t i = 0; i < 25; ++i)
        sizes[i] = i < 7 ? k64 : i == 7 ? 0x1000 : i < 14 ? k64 : k128;
    if (!long_enough(p, sizes))
        return false;
    std::memset(machine.program_rom, 0, sizeof machine.program_rom);
    // Offsets into program_rom, each the start of a 512 KB slot that a 64 KB ROM fills by eight
    // repeats. The last copy of the fifth ROM lies at 0x3F0000, so physical 0x7FFFFE, the main
    // CPU's reset vector after reset, reads that ROM's byte 0xFFFE.
    constexpr std::array<std::size_t, 5> program_at{0x000000, 0x080000, 0x280000, 0x300000, 0x380000};
    for (std::size_t i = 0; i < 5; ++i)
        for (std::size_t copy = 0; copy < 8; ++copy)
            put(machine.program_rom, program_at[i] + copy * k64, p[i], k64);
    std::memset(machine.sound_rom, 0, sizeof machine.sound_rom);
    put(machine.sound_rom, 0, p[5], k64);
    put(machine.sound_rom, k64, p[6], k64);
    put(machine.mcu_internal_rom, 0, p[7], sizeof machine.mcu_internal_rom);
    std::memset(machine.mcu_rom, 0, sizeof machine.mcu_rom);
    for (std::size_t i = 0; i < 6; ++i) {
        put(machine.mcu_rom, i * k128, p[8 + i], k64);
        put(machine.mcu_rom, i * k128 + k64, p[8 + i], k64);
    }
    std::memset(machine.char_rom, 0, sizeof machine.char_rom);
    for (std::size_t i = 0; i < 4; ++i)
        put(machine.char_rom, i * k128, p[14 + i], k128);
    put(machine.char_mask_rom, 0, p[18], k128);
    std::memset(machine.sprite_rom, 0, sizeof machine.sprite_rom);
    for (std::size_t i = 0; i < 6; ++i)
        put(machine.sprite_rom, i * k128, p[19 + i], k128);
    // The program reads this back through key register 4. It lives in the inputs, which reset does
    // not touch, so it survives the reset that follows a load.
    input.key_id = 0x31;
    return true;
}

bool load_pacmania(const std::array<piece, 13>& p)
{
    // program 6, program 7, sound 0-1, MCU, voice 0, character 0-3, character mask, object 0-1.
    constexpr std::array<std::size_t, 13> sizes{k128, k64, k64, k64, 0x1000, k64, k128,
                                                k128, k128, k128, k64, k128, k128};
    if (!long_enough(p, sizes))
        return false;
    std::memset(machine.program_rom, 0, sizeof machine.program_rom);
    // Here one 128 KB ROM fills its 512 KB slot with four repeats; the 64 KB ROM below needs
    // eight. The rest of the program space stays zero.
    for (std::size_t copy = 0; copy < 4; ++copy)
        put(machine.program_rom, 0x300000 + copy * k128, p[0], k128);
    for (std::size_t copy = 0; copy < 8; ++copy)
        put(machine.program_rom, 0x380000 + copy * k64, p[1], k64);
    // These two copies cover the whole array, so nothing of an earlier set can remain and no
    // clearing is needed.
    put(machine.sound_rom, 0, p[2], k64);
    put(machine.sound_rom, k64, p[3], k64);
    put(machine.mcu_internal_rom, 0, p[4], sizeof machine.mcu_internal_rom);
    std::memset(machine.mcu_rom, 0, sizeof machine.mcu_rom);
    put(machine.mcu_rom, 0, p[5], k64);
    put(machine.mcu_rom, k64, p[5], k64);
    std::memset(machine.char_rom, 0, sizeof machine.char_rom);
    for (std::size_t i = 0; i < 4; ++i)
        put(machine.char_rom, i * k128, p[6 + i], k128);
    // The piece fills only the first half of this 128 KB array; without the clearing, the second
    // half would keep a previous game's mask data.
    std::memset(machine.char_mask_rom, 0, sizeof machine.char_mask_rom);
    put(machine.char_mask_rom, 0, p[10], k64);
    std::memset(machine.sprite_rom, 0, sizeof machine.sprite_rom);
    put(machine.sprite_rom, 0, p[11], k128);
    put(machine.sprite_rom, k128, p[12], k128);
    input.key_id = 0x12;
    return true;
}

// Clears the RAMs, latches and banks but leaves the ROM images and the input bytes alone.
void reset()
{
    machine_state& m = machine;
    // The arrays decay to pointers in this list, so sizeof would give a pointer's size; 0x8000 is
    // the size of all three.
    for (auto* area : {m.video_ram, m.palette_ram, m.main_ram})
        std::memset(area, 0, 0x8000);
    std::memset(m.sprite_ram, 0, sizeof m.sprite_ram);
    std::memset(m.playfield_control, 0, sizeof m.playfield_control);
    std::memset(m.wavetable_ram, 0, sizeof m.wavetable_ram);
    std::memset(m.shared_ram, 0, sizeof m.shared_ram);
    std::memset(m.scratch_ram, 0, sizeof m.scratch_ram);
    std::memset(m.sound_ram, 0, sizeof m.sound_ram);
    std::memset(m.mcu_ram, 0, sizeof m.mcu_ram);
    std::memset(m.mcu_registers, 0, sizeof m.mcu_registers);

    // Main windows 0 and 1 both show the first 8 KB of main RAM, as does the sub CPU's window 0.
    // The other windows start at physical 0, which reads as 0xFF, except for the two set next.
    for (int window = 0; window < 8; ++window) {
        m.bank_registers[window] = window < 2 ? 0x300000u : 0;
        m.bank_registers[8 + window] = window == 0 ? 0x300000u : 0;
    }
    m.bank_registers[7] = m.bank_registers[15] = 0x7FE000u;

    m.mcu_rom_bank = m.sound_rom_bank = 0;
    m.cpu_control_latch = m.slaves_running = 0;
    m.key_chip = key_chip_state{};
    m.mcu_patch_byte = 0;
    m.machine_fault = m.flip_screen = m.sprite_copy_pending = m.mcu_irq_request = 0;

    system1_ym_reset();

    // A 6809 takes its start address from 0xFFFE, so the ROM images, the banks above and these
    // callbacks must be in place before the CPU resets below.
    m.main_cpu.read_byte = main_read;
    m.main_cpu.write_byte = main_write;
    m.sub_cpu.read_byte = sub_read;
    m.sub_cpu.write_byte = sub_write;
    m.sound_cpu.read_byte = sound_read;
    m.sound_cpu.write_byte = sound_write;
    for (mc6809_state* cpu : {&m.main_cpu, &m.sub_cpu, &m.sound_cpu})
        cpu->fault = raise_fault;
    std::fill(std::begin(m.palette_registers), std::end(m.palette_registers), uint16_t{0});
    mc6809_reset(&m.main_cpu);
    mc6809_reset(&m.sub_cpu);
    mc6809_reset(&m.sound_cpu);
    m.mcu.read = mcu_read;
    m.mcu.write = mcu_write;
    hd63701_reset(&m.mcu);
}

void run_frame()
{
    machine_state& m = machine;
    const uint32_t start = m.main_cpu.cycles;
    if (m.sprite_copy_pending) {
        // Bytes 4-9 of each 16-byte entry are copied to bytes 10-15. The loop stops at 127 entries
        // because the 128th starts at 0x7F0 and holds the control bytes 0x7F2 and 0x7F6.
        for (int entry = 0; entry < 127; ++entry) {
            uint8_t* sprite = m.sprite_ram + entry * 16;
            std::memcpy(sprite + 10, sprite + 4, 6);
        }
        m.sprite_copy_pending = 0;
    }
    m.main_cpu.irq_pending = 1;
    m.sub_cpu.irq_pending = 1;
    bool sound_irq_given = false;
    // 0x6300 is 25,344 cycles, so slices of exactly 40 end the frame after 634 of them, at 25,360.
    // The excess is not taken off the next frame, which starts from the counter as it stands.
    while (m.main_cpu.cycles - start < frame_cycles) {
        if (m.machine_fault)
            break;
        // The main CPU runs first and the others follow to the same target. Within a slice they
        // see its shared RAM writes all at once, so a larger slice would loosen the timing between
        // them.
        const uint32_t target = m.main_cpu.cycles + slice_cycles;
        run_cpu(m.main_cpu, target);
        if (m.slaves_running) {
            run_cpu(m.sub_cpu, target);
            run_sound_cpu(target);
            if (!run_mcu(target))
                break;
        }
        // Checked between slices, so the interrupt comes at the first slice end at or after cycle
        // 3,840, once a frame.
        if (!sound_irq_given && m.main_cpu.cycles - start >= sound_irq_cycles) {
            m.sound_cpu.irq_pending = 1;
            m.mcu_irq_request = 1;
            sound_irq_given = true;
        }
    }
    // A full frame has always passed the interrupt point, so this applies only when a fault or an
    // MCU halt ended the loop before it.
    if (m.slaves_running && !sound_irq_given) {
        m.sound_cpu.irq_pending = 1;
        m.mcu_irq_request = 1;
    }
}

void set_player1_input(uint8_t value)
{
    input.player1 = value;
}

void set_player2_input(uint8_t value)
{
    input.player2 = value;
}

void set_mcu_port1(uint8_t value)
{
    input.mcu_port1 = value;
}

void set_dip_switches(uint8_t value)
{
    input.dip_switches = value;
}

uint16_t cpu_pc(int index)
{
    return index == 0 ? machine.main_cpu.pc : index == 1 ? machine.sub_cpu.pc : machine.sound_cpu.pc;
}

uint32_t fault_code()
{
    return machine.machine_fault;
}

uint32_t mcu_halt_code()
{
    return machine.mcu.halt_code;
}

uint8_t debug_read(uint16_t address)
{
    // The key chip is where a read has a side effect: it drops the high word of a chained
    // division, which can change the game's next result.
    return physical_read(physical_address(0, address));
}

uint16_t palette_register(int index)
{
    return machine.palette_registers[index & 7];
}

uint8_t main_read(mc6809_state*, uint16_t address, uint8_t)
{
    return physical_read(physical_address(0, address));
}

void main_write(mc6809_state*, uint16_t address, uint8_t value)
{
    // The split is made on the CPU's address, before banking: writes from 0xE000 up go to the
    // control registers whatever window 7 maps, while reads there still go through the bank.
    if (address < 0xE000)
        physical_write(physical_address(0, address), value);
    else if (address < 0xF000)
        bank_write(0, address, value);
    else
        main_control_write(address, value);
}

uint8_t sub_read(mc6809_state*, uint16_t address, uint8_t)
{
    // Bank registers 8-15 are the sub CPU's, so 8 is its first window.
    return physical_read(physical_address(8, address));
}

void sub_write(mc6809_state*, uint16_t address, uint8_t value)
{
    if (address < 0xE000)
        physical_write(physical_address(8, address), value);
    else if (address < 0xF000)
        bank_write(8, address, value);
    else
        sub_control_write(address);
}

uint8_t sound_read(mc6809_state*, uint16_t address, uint8_t)
{
    // Bank 7 ends at 7 * 0x4000 + 0x3FFF = 0x1FFFF, the last byte of sound_rom. Writing 0x50 to
    // 0xC000 selects bank 5, at 0x14000.
    if (address < 0x4000)
        return machine.sound_rom[machine.sound_rom_bank * 0x4000 + address];
    if (address <= 0x4001)
        return system1_ym_read_status();
    if (address >= 0x5000 && address <= 0x5FFF)
        return machine.wavetable_ram[address & 0x3FF];
    if (address >= 0x7000 && address <= 0x7FFF)
        return machine.shared_ram[address & 0x7FF];
    if (address >= 0x8000 && address <= 0x9FFF)
        return machine.sound_ram[address - 0x8000];
    // The top 16 KB always shows the start of the ROM, so the vectors do not move when the bank
    // changes: 0xFFFE reads offset 0x3FFE.
    if (address >= 0xC000)
        return machine.sound_rom[address - 0xC000];
    return 0xFF;
}

void sound_write(mc6809_state*, uint16_t address, uint8_t value)
{
    if (address == 0x4000)
        system1_ym_write_address(value);
    else if (address == 0x4001)
        system1_ym_write_data(value);
    else if (address >= 0x5000 && address <= 0x5FFF)
        machine.wavetable_ram[address & 0x3FF] = value;
    else if (address >= 0x7000 && address <= 0x7FFF)
        machine.shared_ram[address & 0x7FF] = value;
    else if (address >= 0x8000 && address <= 0x9FFF)
        machine.sound_ram[address - 0x8000] = value;
    else if (address == 0xC000 || address == 0xC001)
        machine.sound_rom_bank = (value >> 4) & 7u;
    else if (address == 0xE000)
        machine.sound_cpu.irq_pending = 0;
}

void raise_fault(mc6809_state*, int code)
{
    // Zero means "no fault" to the run loops, so a code of 0 has to become 1 to stop them. The
    // value stays until reset.
    machine.machine_fault = code ? static_cast<uint32_t>(code) : 1u;
}

uint8_t mcu_read(hd63701_core*, uint16_t address)
{
    // Addresses 2 and 3 read the input byte and a constant; what the MCU wrote there is stored but
    // not read back.
    if (address <= 0x00FF) {
        if (address == 0x02)
            return input.mcu_port1;
        if (address == 0x03)
            return 0xFF;
        return machine.mcu_registers[address];
    }
    if (address >= 0x1000 && address <= 0x1003) {
        // Address bit 1 picks the nibble and the upper four bits read as ones: switches 0xFE give
        // 0xFE at 0x1000 and 0xFF at 0x1002.
        const uint8_t nibble = address & 2 ? input.dip_switches >> 4 : input.dip_switches & 0x0F;
        return static_cast<uint8_t>(0xF0 | nibble);
    }
    if (address == 0x1400)
        return input.player1;
    if (address == 0x1401)
        return input.player2;
    if (address >= 0x4000 && address <= 0xBFFF)
        return machine.mcu_rom[machine.mcu_rom_bank * 0x8000 + (address - 0x4000u)];
    if (address >= 0xC000 && address <= 0xC7FF)
        return machine.shared_ram[address - 0xC000];
    if (address >= 0xC800 && address <= 0xCFFF)
        return machine.mcu_ram[address - 0xC800];
    if (address >= 0xF000)
        return machine.mcu_internal_rom[address - 0xF000];
    return 0xFF;
}

void mcu_write(hd63701_core*, uint16_t address, uint8_t value)
{
    if (address <= 0x00FF) {
        machine.mcu_registers[address] = value;
    } else if (address == 0xC000) {
        // The firmware's own patch byte: once it holds 0xA6 the byte is locked.
        if (machine.mcu_patch_byte == 0xA6)
            return;
        // Kept apart from shared_ram[0] because the other processors can overwrite that byte, and
        // their writes must not affect the lock. The 0xA6 itself is still stored; reset clears the
        // latch.
        machine.mcu_patch_byte = value;
        machine.shared_ram[0] = value;
    } else if (address > 0xC000 && address <= 0xC7FF) {
        machine.shared_ram[address - 0xC000] = value;
    } else if (address >= 0xC800 && address <= 0xCFFF) {
        machine.mcu_ram[address - 0xC800] = value;
    } else if (address == 0xD800) {
        mcu_bank_select(value);
    } else if (address == 0xF000) {
        // Both flags must go: if mcu_irq_request stayed set, run_mcu would raise irq_pending again
        // before the next instruction.
        machine.mcu.irq_pending = 0;
        machine.mcu_irq_request = 0;
    }
}

}  // namespace namco_system1_machine
