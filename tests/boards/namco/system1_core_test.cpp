// The System 1 core on its own: the banked space and the key chip as the main CPU sees them, the
// MCU's map, the frame's copy, hold, release and wrap rules, faults, the ROM images and the
// compositor. Every case loads blank pieces and resets the one module-level machine first.
#include <gtest/gtest.h>

#include "boards/namco/system1_core.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace core = namco_system1_machine;

namespace {

struct blank_pieces {
    std::vector<std::vector<uint8_t>> storage;
    std::array<core::piece, 13> pacmania;
    std::array<core::piece, 25> galaga88;

    blank_pieces()
    {
        // Every piece at the largest size either set uses; the loaders read only what they need.
        storage.assign(25, std::vector<uint8_t>(0x20000, 0));
        for (std::size_t i = 0; i < 25; ++i)
            galaga88[i] = storage[i];
        for (std::size_t i = 0; i < 13; ++i)
            pacmania[i] = storage[i];
    }
};

const blank_pieces& blanks()
{
    static const blank_pieces made;
    return made;
}

struct system1_core : ::testing::Test {
    core::machine_state& m = core::state();

    void SetUp() override
    {
        ASSERT_TRUE(core::load_pacmania(blanks().pacmania));
        core::inputs() = core::input_state{};
        core::inputs().key_id = 0x12;
    }

    // Code for the main CPU at 0xE000 (its reset vector points there), then reset.
    void main_code(std::initializer_list<uint8_t> code)
    {
        std::copy(code.begin(), code.end(), m.program_rom + 0x3FE000);
        m.program_rom[0x3FFFFE] = 0xE0;
        m.program_rom[0x3FFFFF] = 0x00;
        core::reset();
    }
    void write(uint16_t address, uint8_t value) { core::main_write(&m.main_cpu, address, value); }
    uint8_t read(uint16_t address) { return core::main_read(&m.main_cpu, address, 0); }
    // The sound CPU and the MCU idle at their reset addresses, then reset.
    void idle_slaves()
    {
        m.sound_rom[0x3FFE] = 0xC0;  // 0xC000: BRA *
        m.sound_rom[0] = 0x20;
        m.sound_rom[1] = 0xFE;
        m.mcu_internal_rom[0xFFE] = 0xF0;  // 0xF000: BRA *
        m.mcu_internal_rom[0x000] = 0x20;
        m.mcu_internal_rom[0x001] = 0xFE;
        core::reset();
    }
    // Window (0-7) of the main CPU onto a physical base.
    void map(int window, uint32_t physical) { m.bank_registers[window] = physical; }
};

// How far apart two wrapping counters are.
int skew(uint32_t a, uint32_t b)
{
    return std::abs(static_cast<int32_t>(a - b));
}

constexpr std::initializer_list<uint8_t> idle = {0x20, 0xFE};  // BRA *

TEST_F(system1_core, key_chip_divides_and_reports_the_set)
{
    main_code(idle);
    map(1, 0x2F8000);  // key chip registers at 0x2000
    auto divide = [&](uint16_t divisor, uint16_t low) {
        write(0x2000, uint8_t(divisor >> 8));
        write(0x2001, uint8_t(divisor));
        write(0x2002, uint8_t(low >> 8));
        write(0x2003, uint8_t(low));
    };
    divide(0, 0x1234);
    EXPECT_EQ(read(0x2002), 0xFF);
    EXPECT_EQ(read(0x2003), 0xFF);
    EXPECT_EQ(read(0x2000), 0x00);
    EXPECT_EQ(read(0x2001), 0x00);

    // Two divisions with no read between divide a 32-bit number: 0x10000 / 2.
    divide(2, 0x0001);
    divide(2, 0x0000);
    EXPECT_EQ(read(0x2002), 0x80);
    EXPECT_EQ(read(0x2003), 0x00);
    // The read started afresh: 7 / 2.
    divide(2, 0x0007);
    EXPECT_EQ(read(0x2003), 0x03);
    EXPECT_EQ(read(0x2001), 0x01);

    EXPECT_EQ(read(0x2004), 0x12);
    EXPECT_EQ(read(0x2005), 0x00);
    ASSERT_TRUE(core::load_galaga88(blanks().galaga88));
    EXPECT_EQ(read(0x2004), 0x31);
}

TEST_F(system1_core, bank_writes_move_a_window_and_the_palette_registers_alias)
{
    main_code(idle);
    EXPECT_EQ(m.bank_registers[0], 0x300000u);
    write(0xE001, 0x01);  // bits 13-20
    EXPECT_EQ(m.bank_registers[0], 0x202000u);
    write(0xE000, 0x00);  // bits 21-22
    EXPECT_EQ(m.bank_registers[0], 0x002000u);
    EXPECT_EQ(core::debug_read(0x0000), 0xFF);
    EXPECT_EQ(core::debug_read(0x1FFF), 0xFF);

    // The register area of every palette block reaches the same eight registers.
    map(2, 0x2E0000);
    map(3, 0x2E6000);
    write(0x5802, 0x12);  // block 0, register 1 high
    write(0x7803, 0x34);  // block 3, register 1 low
    EXPECT_EQ(core::palette_register(1), 0x1234);
    EXPECT_EQ(core::palette_register(9), 0x1234);
    EXPECT_EQ(read(0x7812), 0x12);  // register 1 again, sixteen bytes on
    write(0x4000, 0x56);            // a red plane byte, not a register
    EXPECT_EQ(m.palette_ram[0], 0x56);

    // 0xFC00 points the sub's top window; the sub's own bank writes reach registers 8-15.
    write(0xFC00, 0xC6);
    EXPECT_EQ(m.bank_registers[15], 0x78C000u);
    core::sub_write(&m.sub_cpu, 0xE203, 0x80);
    EXPECT_EQ(m.bank_registers[9], 0x100000u);
}

TEST_F(system1_core, the_mcu_map)
{
    main_code(idle);
    hd63701_core* mcu = &m.mcu;
    struct bank_case {
        uint8_t value;
        uint32_t bank;
    };
    for (const bank_case c : {bank_case{0xFA, 0}, {0xF9, 3}, {0xF6, 6}, {0xED, 9}, {0xDC, 12}, {0xBF, 19},
                              {0x7D, 21}, {0x00, 0}}) {
        core::mcu_write(mcu, 0xD800, c.value);
        EXPECT_EQ(m.mcu_rom_bank, c.bank) << int(c.value);
    }
    m.mcu_rom[9 * 0x8000 + 5] = 0x77;
    core::mcu_write(mcu, 0xD800, 0xED);
    EXPECT_EQ(core::mcu_read(mcu, 0x4005), 0x77);

    core::mcu_write(mcu, 0xC000, 0xA6);
    core::mcu_write(mcu, 0xC000, 0x12);
    EXPECT_EQ(m.shared_ram[0], 0xA6);
    core::mcu_write(mcu, 0xC001, 0x12);
    EXPECT_EQ(m.shared_ram[1], 0x12);

    core::set_dip_switches(0x5A);
    core::set_mcu_port1(0xEF);
    core::set_player1_input(0x7F);
    core::set_player2_input(0xBF);
    EXPECT_EQ(core::mcu_read(mcu, 0x1000), 0xFA);
    EXPECT_EQ(core::mcu_read(mcu, 0x1001), 0xFA);
    EXPECT_EQ(core::mcu_read(mcu, 0x1002), 0xF5);
    EXPECT_EQ(core::mcu_read(mcu, 0x1003), 0xF5);
    EXPECT_EQ(core::mcu_read(mcu, 0x0002), 0xEF);
    EXPECT_EQ(core::mcu_read(mcu, 0x0003), 0xFF);
    EXPECT_EQ(core::mcu_read(mcu, 0x1400), 0x7F);
    EXPECT_EQ(core::mcu_read(mcu, 0x1401), 0xBF);
    EXPECT_EQ(core::mcu_read(mcu, 0xD000), 0xFF);
    core::mcu_write(mcu, 0x0040, 0x99);
    EXPECT_EQ(core::mcu_read(mcu, 0x0040), 0x99);

    m.mcu_irq_request = 1;
    m.mcu.irq_pending = 1;
    core::mcu_write(mcu, 0xF000, 0);
    EXPECT_EQ(m.mcu_irq_request, 0u);
    EXPECT_EQ(m.mcu.irq_pending, 0);
}

TEST_F(system1_core, a_sprite_list_written_in_one_frame_is_copied_at_the_start_of_the_next)
{
    main_code(idle);
    map(1, 0x2FC000);  // sprite RAM at 0x2800
    for (int i = 0; i < 6; ++i)
        write(static_cast<uint16_t>(0x2804 + i), static_cast<uint8_t>(0x10 + i));
    write(0x2800 + 0x7F2, 0);
    EXPECT_EQ(m.sprite_copy_pending, 1u);
    EXPECT_EQ(m.sprite_ram[10], 0);
    core::run_frame();
    EXPECT_EQ(m.sprite_copy_pending, 0u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(m.sprite_ram[10 + i], 0x10 + i);
    write(0x2800 + 0x7F6, 0x03);
    EXPECT_EQ(m.flip_screen, 1u);
}

TEST_F(system1_core, held_slaves_stay_still_and_every_release_resets_and_aligns_them)
{
    main_code(idle);
    idle_slaves();
    const uint32_t sub = m.sub_cpu.cycles, sound = m.sound_cpu.cycles, mcu = m.mcu.cycles;
    core::run_frame();
    EXPECT_GE(m.main_cpu.cycles, core::frame_cycles);
    EXPECT_EQ(m.sub_cpu.cycles, sub);
    EXPECT_EQ(m.sound_cpu.cycles, sound);
    EXPECT_EQ(m.mcu.cycles, mcu);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        write(0xF000, 0x01);
        EXPECT_EQ(m.slaves_running, 1u);
        EXPECT_EQ(m.sub_cpu.cycles, m.main_cpu.cycles);
        EXPECT_EQ(m.sound_cpu.cycles, m.main_cpu.cycles);
        EXPECT_EQ(m.mcu.cycles, m.main_cpu.cycles * 4);
        EXPECT_EQ(m.sound_cpu.pc, 0xC000);
        EXPECT_EQ(m.mcu.pc, 0xF000);
        write(0xF000, 0x01);  // no edge: nothing restarts
        const uint32_t released = m.sub_cpu.cycles;
        core::run_frame();
        EXPECT_GE(m.sub_cpu.cycles - released, core::frame_cycles - 8);
        EXPECT_LT(skew(m.main_cpu.cycles, m.sub_cpu.cycles), 8);
        EXPECT_LT(skew(m.main_cpu.cycles * 4, m.mcu.cycles), 48);
        EXPECT_EQ(m.sound_cpu.irq_pending, 1);
        EXPECT_EQ(m.mcu_irq_request, 1u);
        write(0xF000, 0x00);
    }
}

TEST_F(system1_core, the_sound_cpu_takes_its_irq_and_the_chips_timer_as_firq)
{
    main_code({0x86, 0x01, 0xB7, 0xF0, 0x00, 0x20, 0xFE});  // release, then BRA *
    idle_slaves();
    // Sound CPU at 0xC000: YM2151 timer A at its shortest with its IRQ on, then BRA *.
    const uint8_t timer[] = {0x86, 0x10, 0xB7, 0x40, 0x00, 0x86, 0xFF, 0xB7, 0x40, 0x01,
                             0x86, 0x11, 0xB7, 0x40, 0x00, 0x86, 0x03, 0xB7, 0x40, 0x01,
                             0x86, 0x14, 0xB7, 0x40, 0x00, 0x86, 0x05, 0xB7, 0x40, 0x01, 0x20, 0xFE};
    std::copy(std::begin(timer), std::end(timer), m.sound_rom);
    core::reset();
    core::run_frame();
    EXPECT_EQ(m.sound_cpu.irq_pending, 1);  // masked since reset, so still pending
    EXPECT_EQ(m.sound_cpu.firq_pending, 1);
    EXPECT_EQ(core::sound_read(&m.sound_cpu, 0x4001, 0) & 0x01, 0x01);  // timer A's status flag
    core::sound_write(&m.sound_cpu, 0xE000, 0);
    EXPECT_EQ(m.sound_cpu.irq_pending, 0);
}

TEST_F(system1_core, a_frame_runs_its_full_length_across_the_counter_wrap)
{
    main_code(idle);
    idle_slaves();
    write(0xF000, 0x01);
    const uint32_t start = 0xFFFFFFFFu - 1000;
    m.main_cpu.cycles = m.sub_cpu.cycles = m.sound_cpu.cycles = start;
    m.mcu.cycles = start * 4;  // wraps well before the main counter does
    core::run_frame();
    const uint32_t ran = m.main_cpu.cycles - start;
    EXPECT_GE(ran, core::frame_cycles);
    EXPECT_LT(ran, core::frame_cycles + core::slice_cycles + 8);
    EXPECT_LT(skew(m.main_cpu.cycles * 4, m.mcu.cycles), 48);
    EXPECT_LT(skew(m.main_cpu.cycles, m.sound_cpu.cycles), 8);
}

TEST_F(system1_core, a_main_cpu_fault_freezes_every_processor)
{
    main_code({0x86, 0x01, 0xB7, 0xF0, 0x00, 0x01});  // release, then an undefined opcode
    idle_slaves();
    core::run_frame();
    EXPECT_EQ(core::fault_code(), 2u);
    const uint32_t main = m.main_cpu.cycles, sub = m.sub_cpu.cycles, mcu = m.mcu.cycles;
    for (int frame = 0; frame < 3; ++frame)
        core::run_frame();
    EXPECT_EQ(m.main_cpu.cycles, main);
    EXPECT_EQ(m.sub_cpu.cycles, sub);
    EXPECT_EQ(m.mcu.cycles, mcu);
    EXPECT_EQ(core::fault_code(), 2u);
    core::raise_fault(&m.main_cpu, 0);
    EXPECT_EQ(core::fault_code(), 1u);
}

TEST_F(system1_core, after_an_mcu_halt_each_frame_ends_at_the_mcu_after_one_slice)
{
    main_code({0x86, 0x01, 0xB7, 0xF0, 0x00, 0x20, 0xFE});  // release, then BRA *
    m.mcu_internal_rom[0xFFE] = 0xF0;  // 0xF000 holds 0x00: undefined
    core::reset();
    core::run_frame();
    EXPECT_EQ(core::mcu_halt_code(), 0x100u);
    EXPECT_EQ(core::fault_code(), 0u);
    for (int frame = 0; frame < 3; ++frame) {
        const uint32_t before = m.main_cpu.cycles;
        core::run_frame();
        EXPECT_GE(m.main_cpu.cycles - before, core::slice_cycles);
        EXPECT_LT(m.main_cpu.cycles - before, core::slice_cycles + 8);
    }
}

TEST_F(system1_core, loaders_refuse_a_short_piece_and_build_nothing)
{
    std::vector<std::vector<uint8_t>> storage(25, std::vector<uint8_t>(0x20000, 0x5A));
    std::array<core::piece, 13> pacmania;
    std::array<core::piece, 25> galaga88;
    for (std::size_t i = 0; i < 25; ++i)
        galaga88[i] = storage[i];
    for (std::size_t i = 0; i < 13; ++i)
        pacmania[i] = storage[i];
    pacmania[4] = core::piece(storage[4].data(), 0xFFF);  // the MCU ROM one byte short
    galaga88[18] = core::piece(storage[18].data(), 0x1FFFF);
    EXPECT_FALSE(core::load_pacmania(pacmania));
    EXPECT_FALSE(core::load_galaga88(galaga88));
    EXPECT_EQ(m.program_rom[0x380000], 0);
    EXPECT_EQ(m.mcu_internal_rom[0], 0);
    EXPECT_EQ(core::inputs().key_id, 0x12);

    // Where the pieces land: Pac-Mania's program 7 repeats up to the vectors, Galaga '88's
    // voices sit twice in the MCU's banked ROM.
    storage[1][0xFFFF] = 0xE1;
    storage[13][0x10] = 0x99;
    pacmania[4] = storage[4];
    ASSERT_TRUE(core::load_pacmania(pacmania));
    EXPECT_EQ(m.program_rom[0x3FFFFF], 0xE1);
    EXPECT_EQ(m.program_rom[0x2FFFFF], 0);
    galaga88[18] = storage[18];
    ASSERT_TRUE(core::load_galaga88(galaga88));
    EXPECT_EQ(m.mcu_rom[0xA0010], 0x99);
    EXPECT_EQ(m.mcu_rom[0xB0010], 0x99);
    EXPECT_EQ(m.program_rom[0x100000], 0);
    EXPECT_EQ(m.program_rom[0x0FFFFE], 0x5A);  // program 1's last copy
}

// The compositor: two full-screen layers, tile 1 (value 0x11) on layer 1 and tile 2 (0x22) on
// layer 3, both opaque.
struct system1_compositor : system1_core {
    void SetUp() override
    {
        system1_core::SetUp();
        main_code(idle);
        open_window();
        std::fill(m.char_rom + 64, m.char_rom + 128, 0x11);
        std::fill(m.char_rom + 128, m.char_rom + 192, 0x22);
        std::fill(m.char_mask_rom + 8, m.char_mask_rom + 24, 0xFF);
        fill_map(0x2000, 64 * 64, 1);
        fill_map(0x6000, 64 * 32, 2);
    }
    void open_window()
    {
        const uint16_t window[4] = {0x0000, 0x0200, 0x0000, 0x0200};
        std::copy(window, window + 4, m.palette_registers);
    }
    void fill_map(uint32_t offset, int entries, uint16_t tile)
    {
        for (int i = 0; i < entries; ++i) {
            m.video_ram[offset + 2 * i] = static_cast<uint8_t>(tile >> 8);
            m.video_ram[offset + 2 * i + 1] = static_cast<uint8_t>(tile);
        }
    }
    uint16_t at(int x, int y) const { return m.bitmap[y * core::bitmap_width + x]; }
    // Every pixel of the visible area holds value.
    bool all(uint16_t value) const
    {
        for (int y = 16; y < 240; ++y)
            for (int x = 73; x < 361; ++x)
                if (at(x, y) != value)
                    return false;
        return true;
    }
    uint8_t* sprite(int entry) { return m.sprite_ram + entry * 16; }
};

TEST_F(system1_compositor, clip_window_control_and_priority)
{
    struct layer_case {
        const char* what;
        uint8_t control1, control3;
        bool closed;
        uint16_t expected;
    };
    const layer_case cases[] = {
        {"equal priority: layer 3 covers layer 1", 0x00, 0x00, false, 0x822},
        {"layer 3 off", 0x00, 0x08, false, 0x811},
        {"layer 3 off whatever its priority", 0x00, 0x0F, false, 0x811},
        {"higher priority wins", 0x01, 0x00, false, 0x811},
        {"both off", 0x08, 0x08, false, 0x000},
        {"registers 0-3 all 0", 0x00, 0x00, true, 0x000},
    };
    for (const layer_case& c : cases) {
        SCOPED_TRACE(c.what);
        m.playfield_control[17] = c.control1;
        m.playfield_control[19] = c.control3;
        if (c.closed)
            std::fill(m.palette_registers, m.palette_registers + 4, uint16_t{0});
        else
            open_window();
        core::compose();
        EXPECT_TRUE(all(c.expected)) << std::hex << at(100, 100);
    }
    // The colour bank moves a layer's colours by 256.
    open_window();
    m.playfield_control[19] = 0x08;
    m.playfield_control[25] = 3;
    core::compose();
    EXPECT_EQ(at(200, 100), 0xB11);
}

TEST_F(system1_compositor, sprites_read_their_source_cell_shadow_tiles_and_vanish_off_the_left_when_flipped)
{
    m.playfield_control[17] = m.playfield_control[19] = 0x08;  // no layers
    // Sprite 0: columns 24-27 of every row hold 4-7, the rest transparent.
    std::fill(m.sprite_rom, m.sprite_rom + 512, 0xFF);
    for (int r = 0; r < 16; ++r) {
        m.sprite_rom[r * 8 + 128 + 4] = 0x45;  // columns 24, 25
        m.sprite_rom[r * 8 + 128 + 5] = 0x67;  // columns 26, 27
    }
    uint8_t* s = sprite(0);
    s[10] = 0xD8;  // width 4, source columns from 24
    s[12] = 0x02;  // colour 1
    s[13] = 100;
    s[15] = 141;  // top 100
    core::compose();
    for (int y = 100; y < 116; ++y)
        for (int x = 96; x < 108; ++x) {
            const uint16_t expected = x >= 100 && x < 104 ? 0x10 + (x - 96) : 0;
            ASSERT_EQ(at(x, y), expected) << x << "," << y;
        }
    EXPECT_EQ(m.priority[100 * core::bitmap_width + 100], 31);

    // A shadow sprite over a tile pixel moves it to the shadowed block; background stays.
    m.playfield_control[17] = 0x00;
    s[12] = 0xFE;  // colour 127
    core::compose();
    EXPECT_EQ(at(100, 100), 0x1011);
    EXPECT_EQ(at(99, 100), 0x811);
    m.playfield_control[17] = 0x08;
    core::compose();
    EXPECT_EQ(at(100, 100), 0x000);

    // Flipped, a 16-wide sprite at x 0 starts at 496, past the window.
    s[10] = 0x00;
    s[12] = 0x02;
    s[13] = 0;
    std::fill(m.sprite_rom, m.sprite_rom + 512, 0x11);
    m.flip_screen = 1;
    core::compose();
    EXPECT_TRUE(all(0));
}

TEST_F(system1_compositor, render_rgb_turns_the_landscape_raster_into_portrait)
{
    m.playfield_control[19] = 0x08;
    m.playfield_control[17] = 0x08;
    fill_map(0x7010, 36 * 28, 0);
    m.video_ram[0x7057] = 1;  // layer 4, row 0, column 35
    m.palette_ram[0x2000 + 0x11] = 0xAA;
    m.palette_ram[0x2800 + 0x11] = 0xBB;
    m.palette_ram[0x3000 + 0x11] = 0xCC;
    static uint32_t out[core::output_width * core::output_height];
    core::render_rgb(out);
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 10; ++c)
            ASSERT_EQ(out[r * core::output_width + c], r < 8 && c < 8 ? 0xAABBCCu : 0u) << r << "," << c;
}

}  // namespace
