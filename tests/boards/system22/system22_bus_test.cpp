/*
 * Drives the bus through raw addresses, as the main processor would, and checks the effect by
 * reading back, through accessors or through the registered handlers. The same class serves two
 * address maps, and a test must call set_super_mode(true) before it uses the super addresses.
 * Several cases depend on order: reads step the key chip, sprite port accesses move a pointer, and
 * coin counting compares one apply_inputs call with the previous one. The last test stands apart
 * and checks that the System 246 factory entry returns no session.
 */
#include "boards/system22/system22_bus.h"
#include "boards/system22/system246_session.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdlib>
#include <vector>

namespace {

using testing::ElementsAre;

// Records each interrupt level the bus reports. The mode and handler are set first and the list is
// then cleared, so a test sees only what its own accesses cause. The handler holds this object's
// address, so an instance must not be copied or moved.
struct recorded_bus : system22_bus {
    std::vector<int> levels;
    explicit recorded_bus(bool super = false)
    {
        set_super_mode(super);
        set_irq_handler([this](int level) { levels.push_back(level); });
        levels.clear();
    }
};

// One step of the key chip's shift register: shift right, then XOR with 0xB400 if a 1 fell out. So
// 2 becomes 1, and 1 becomes 0xB400.
uint16_t galois_step(uint16_t v)
{
    return static_cast<uint16_t>((v >> 1) ^ ((v & 1) ? 0xB400 : 0));
}

// With index 2 the answer sits at word 2, address 0x20000004, and reading it leaves the register
// alone. A read at another word steps first and returns the new value.
TEST(system22_bus, key_chip_answers_at_its_index_and_steps_elsewhere)
{
    system22_bus bus;
    bus.security_value = 0xBEEF;
    bus.security_index = 2;
    const uint16_t seed = bus.lfsr();
    EXPECT_EQ(bus.read16(0x20000004), 0xBEEF);
    EXPECT_EQ(bus.lfsr(), seed);
    const uint16_t v = bus.read16(0x20000000);
    EXPECT_EQ(v, galois_step(seed));
    EXPECT_EQ(bus.read16(0x20000000), galois_step(v));

    // A zero value turns the fixed answer off, so reads at the index step as well.
    bus.security_value = 0;
    uint16_t expect = bus.lfsr();
    for (int i = 0; i < 3; ++i) {
        expect = galois_step(expect);
        EXPECT_EQ(bus.read16(0x20000004), expect);
    }
    // On System 22 a 32-bit read steps once per byte, four times in all. It takes the high byte of
    // the first and third values and the low byte of the second and fourth.
    const uint16_t before = bus.lfsr();
    const uint16_t a = galois_step(before), b = galois_step(a), c = galois_step(b), d = galois_step(c);
    EXPECT_EQ(bus.read32(0x20000000), uint32_t(a >> 8) << 24 | uint32_t(b & 0xFF) << 16 | uint32_t(c >> 8) << 8 |
                                          (d & 0xFF));
    EXPECT_EQ(bus.lfsr(), d);

    system22_bus super;
    super.set_super_mode(true);
    const uint16_t s = super.lfsr();
    super.read32(0x400000);
    EXPECT_EQ(super.lfsr(), galois_step(galois_step(s)));  // two word reads
}

TEST(system22_bus, system_controller_levels_on_both_boards)
{
    recorded_bus bus;
    bus.write8(0x40000004, 0x14);  // vertical blank: enabled, level 4
    bus.raise_vblank();
    bus.write8(0x40000009, 0);     // acknowledge
    // Raising the interrupt reports its level and the acknowledge reports 0.
    EXPECT_THAT(bus.levels, ElementsAre(4, 0));

    recorded_bus super(true);
    super.write8(0x700000, 0x05);
    EXPECT_EQ(super.irq_enable(), 1);
    super.raise_vblank();
    EXPECT_EQ(super.irq_level(), 5);
    super.write8(0x700000, 0x08);  // bits 0-2 zero: disabled, pending cleared
    EXPECT_EQ(super.irq_enable(), 0);
    EXPECT_EQ(super.irq_pending(), 0);
    EXPECT_THAT(super.levels, ElementsAre(5, 0));

    super.write8(0x700000, 0x03);
    super.raise_vblank();
    super.levels.clear();
    super.set_super_mode(true);  // the same mode: nothing cleared, nothing reported
    EXPECT_EQ(super.irq_level(), 3);
    EXPECT_TRUE(super.levels.empty());
    // A real change of mode drops the active level and reports 0, unlike the repeated call above.
    super.set_super_mode(false);
    EXPECT_EQ(super.irq_level(), 0);
    EXPECT_THAT(super.levels, ElementsAre(0));
}

TEST(system22_bus, control_handlers_get_their_registers)
{
    system22_bus bus;
    std::vector<int> dsp, mcu;
    bus.set_dsp_control_handler([&](uint8_t v) { dsp.push_back(v); });
    bus.set_mcu_control_handler([&](uint8_t v) { mcu.push_back(v); });
    bus.write8(0x4000001A, 0x5A);
    bus.write8(0x40000018, 0x18);
    // The leading 0 in both lists comes from registering the handler, which is called at once with
    // the current value.
    EXPECT_THAT(dsp, ElementsAre(0, 0x5A));
    EXPECT_THAT(mcu, ElementsAre(0, 0x18));
}

TEST(system22_bus, system22_map_edges)
{
    system22_bus bus;
    std::vector<uint8_t> rom(0x200000, 0x77);
    ASSERT_TRUE(bus.load_program_rom(rom.data(), rom.size()));
    // The first address past the 0x200000 bytes of ROM reads 0, not the 0x77 that a repeated image
    // would give.
    EXPECT_EQ(bus.read8(0x00200000), 0);  // no mirror
    bus.write8(0x10000010, 0x5C);
    EXPECT_EQ(bus.read8(0x18000010), 0x5C);
    bus.write8(0x70000001, 0xAB);
    // Byte 1 of a big-endian 32-bit word is bits 16 to 23, hence 0x00AB0000.
    EXPECT_EQ(bus.dsp_ram_word(0), 0x00AB0000u);
    bus.write16(0x9009E002, 0x1234);
    EXPECT_EQ(bus.character_ram()[0x1E002], 0x12);
    bus.write16(0x60004000, 0xA1B2);
    // The MCU sees the two bytes of each word swapped: its byte 0 is the low byte of 0xA1B2. An
    // offset outside the shared RAM gives -1.
    EXPECT_EQ(bus.mcu_shared_read(0), 0xB2);
    EXPECT_EQ(bus.mcu_shared_read(0x8000), -1);
    bus.dip_switches = 0xFE7F;
    // The switches fill the upper half and the lower half reads as ones.
    EXPECT_EQ(bus.read32(0x50000000), 0xFE7FFFFFu);
    bus.write16(0x50000008, 0);
    EXPECT_EQ(bus.read16(0x50000008), 1);

    testing::internal::CaptureStderr();
    // A wrong size is refused and also unloads the program accepted earlier in this test.
    EXPECT_FALSE(bus.load_program_rom(rom.data(), 0x1000));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "MC68020 ROM must be exactly 0x200000 bytes (got 0x1000)\n");
    EXPECT_FALSE(bus.program_loaded());
}

TEST(system22_bus, super_eeprom_and_depth_cue_window)
{
    system22_bus bus;
    bus.set_super_mode(true);
    std::vector<uint8_t> image(8192);
    image[1] = 0x42;
    bus.load_eeprom(image.data(), image.size());
    // EEPROM byte n sits at the even address 0x460000 + 2n, so image[1] is read at 0x460002. Odd
    // addresses read 0xFF.
    bus.write8(0x460003, 0x99);  // odd: lost
    EXPECT_EQ(bus.eeprom()[1], 0x42);
    EXPECT_EQ(bus.read8(0x460002), 0x42);
    EXPECT_EQ(bus.read8(0x460003), 0xFF);

    bus.write16(0x810008, 0x1111);  // control word 4: every bank protected
    // One byte written to the window goes to every unprotected bank at once. It is the high byte
    // of word 0, so 0x66 appears as 0x6600.
    bus.write8(0x810200, 0x66);
    for (std::size_t bank = 0; bank < 4; ++bank)
        EXPECT_EQ(bus.depth_cue_word(bank, 0), 0) << bank;
    bus.write16(0x810008, 0);
    bus.write8(0x810200, 0x66);
    for (std::size_t bank = 0; bank < 4; ++bank)
        EXPECT_EQ(bus.depth_cue_word(bank, 0), 0x6600) << bank;
    bus.write16(0x81000A, 2);  // window reads bank 2
    // Each hex digit protects one bank, bank 0 being the rightmost. In 0x1011 only bank 2 is open,
    // so 0x77 lands there and bank 0 keeps 0x6600.
    bus.write16(0x810008, 0x1011);
    bus.write8(0x810201, 0x77);
    EXPECT_EQ(bus.read8(0x810201), 0x77);
    EXPECT_EQ(bus.depth_cue_word(0, 0), 0x6600);
    EXPECT_EQ(bus.read16(0x8A000A), 0x8000);
}

TEST(system22_bus, super_ports_gun_sprites_and_leds)
{
    system22_bus bus;
    bus.set_super_mode(true);
    bus.write16(0x860000, 0x0FFE);  // pointer
    bus.write16(0x860002, 0xCAFE);  // data, pointer += 2 (wraps inside 4 KiB)
    // The pointer went from 0x0FFE to 0, so this word lands at the start of the RAM. Reads of the
    // data port advance the pointer in the same way.
    bus.write16(0x860002, 0xF00D);
    bus.write16(0x860000, 0x0FFE);
    EXPECT_EQ(bus.read16(0x860004), 0xCAFE);
    EXPECT_EQ(bus.read16(0x860004), 0xF00D);
    // The pointer cannot be read back: after the two reads it stands at 2, yet the port gives 0.
    EXPECT_EQ(bus.read16(0x860000), 0);
    EXPECT_EQ(bus.read8(0x860004), 0);

    EXPECT_EQ(bus.read16(0x430000), 381);
    EXPECT_EQ(bus.read16(0x430008), 163);
    // Reads at this address give the gun's horizontal position and writes set the LEDs, so the
    // position stays at 381.
    bus.write16(0x430000, 0x1234);
    EXPECT_EQ(bus.led_word(), 0x1234);
    EXPECT_EQ(bus.gun_x(), 381);

    bus.write8(0x940040, 0xFF);
    bus.write8(0x940002, 0xFF);
    bus.write8(0x940041, 0xFF);
    // Readback differs by register: 0x940040 loses its top bit, 0x940041 comes back whole, and
    // 0x940002 reads 0 although the value is stored.
    EXPECT_EQ(bus.read8(0x940040), 0x7F);
    EXPECT_EQ(bus.read8(0x940041), 0xFF);
    EXPECT_EQ(bus.read8(0x940002), 0);
    EXPECT_EQ(bus.sprite_registers()[2], 0xFF);

    bus.dip_switches = 0x12AB;
    // Only the low byte of the switches is visible here, in bits 16 to 23; the other bits read as
    // ones.
    EXPECT_EQ(bus.read32(0x440000), 0xFFABFFFFu);
    bus.write8(0xFFE00010, 0x99);  // the top byte of the address is not decoded
    EXPECT_EQ(bus.read8(0xE00010), 0x99);
    EXPECT_EQ(bus.read16(0x8A000E), 0);
}

TEST(system22_bus, irq_trace_lines)
{
    // The variable is set only while the bus is constructed. The trace still appears later, so the
    // choice is made once, in the constructor.
    setenv("DUDUVO_IRQ_TRACE", "1", 1);
    system22_bus bus;
    unsetenv("DUDUVO_IRQ_TRACE");
    testing::internal::CaptureStdout();
    bus.write8(0x40000004, 0x14);
    bus.write8(0x40000010, 0x01);  // beyond register 9: not traced
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "System controller[04] = 14, enabled=10 state=00\n");
}

TEST(system22_bus, c139_registers_and_link_buffers)
{
    system22_bus bus;
    bus.write16(0x20020000, 3);
    EXPECT_EQ(bus.read16(0x20020000), 4);  // disabled: always 4
    bus.set_c139_link(true, 2);
    EXPECT_EQ(bus.work_ram()[0x685C], 1);
    bus.write16(0x20010000, 0x11);
    bus.write16(0x20020004, 3);  // send
    std::vector<uint16_t> words;
    // A send with a zero word count hands over nothing but stays pending. Setting register 5 to 1
    // lets the same request deliver one word and clears it.
    EXPECT_FALSE(bus.take_c139_transmit_words(words));  // register 5 is 0
    EXPECT_TRUE(bus.transmit_requested());
    bus.write16(0x2002000A, 1);
    ASSERT_TRUE(bus.take_c139_transmit_words(words));
    EXPECT_THAT(words, ElementsAre(0x11));
    EXPECT_FALSE(bus.transmit_requested());

    std::vector<uint16_t> incoming(5000);
    for (std::size_t i = 0; i < incoming.size(); ++i)
        incoming[i] = static_cast<uint16_t>(0x200 + i);
    // Of the 5000 words 4096 are kept, each cut to its low byte. Bit 8 is set on the last one
    // alone: 0x200 + 4095 = 0x11FF is stored as 0x1FF, and the count of marked words is 1.
    bus.receive_c139_words(incoming.data(), incoming.size());
    EXPECT_EQ(bus.read16(0x2002000C), 0);  // 4096 stored: the pointer wrapped to 0
    int marked = 0;
    for (uint32_t w = 0; w < 4096; ++w)
        marked += bus.read16(0x20012000 + 2 * w) >> 8;
    EXPECT_EQ(marked, 1);
    EXPECT_EQ(bus.read16(0x20012000 + 2 * 4095), 0x1FF);
    EXPECT_EQ(bus.read16(0x20020000) & 3, 2);

    system22_bus super;
    super.set_super_mode(true);
    EXPECT_EQ(super.read8(0x420001), 4);
    EXPECT_EQ(super.read16(0x420000), 4);
}

TEST(system22_bus, controls_by_input_mode)
{
    system22_bus bus;
    cabinet_input_state in;
    in.steering = 100;  // clamped to 640
    in.accelerator = 2000;
    in.coin1 = true;
    bus.apply_inputs(in);  // first call: coins taken as they are
    // Values are stored high byte first, each with a fixed offset added after clamping: 640 + 352
    // = 992 for steering, 1552 + 884 = 2436 for the accelerator.
    EXPECT_EQ(bus.shared_ram_byte(0x32) << 8 | bus.shared_ram_byte(0x33), 640 + 352);
    EXPECT_EQ(bus.shared_ram_byte(0x34) << 8 | bus.shared_ram_byte(0x35), 1552 + 884);
    EXPECT_EQ(bus.shared_ram_byte(0x30) << 8 | bus.shared_ram_byte(0x31), 0xEEFF);  // coin 1, bit 8
    // The first call only records the coin switch, so a coin already held is not counted. The
    // release and second press below make the edge that counts as 1.
    EXPECT_EQ(bus.shared_ram_byte(0x3A), 0);
    in.coin1 = false;
    bus.apply_inputs(in);
    in.coin1 = true;
    bus.apply_inputs(in);
    EXPECT_EQ(bus.shared_ram_byte(0x3A), 1);

    bus.input_mode = 2;
    in = {};
    in.accelerator = 97;
    in.brake = 97;
    bus.apply_inputs(in);
    // In mode 2 the same pedal value weighs differently: 97 adds 72 for the accelerator and 36 for
    // the brake.
    EXPECT_EQ(bus.shared_ram_byte(0x34) << 8 | bus.shared_ram_byte(0x35), 72 + 992);
    EXPECT_EQ(bus.shared_ram_byte(0x36) << 8 | bus.shared_ram_byte(0x37), 36 + 3008);
    EXPECT_EQ(bus.shared_ram_byte(0x30) << 8 | bus.shared_ram_byte(0x31), 0xFFFF);

    bus.input_mode = 3;
    in.right_y = 10;
    in.p1_x = 3;
    bus.apply_inputs(in);
    // Mode 3 multiplies the stick values by 16: 10 gives 160 and 3 gives 48.
    EXPECT_EQ(bus.shared_ram_byte(0x32) << 8 | bus.shared_ram_byte(0x33), 160);
    EXPECT_EQ(bus.shared_ram_byte(0x38) << 8 | bus.shared_ram_byte(0x39), 48);

    system22_bus gun;
    gun.input_mode = 4;
    // The two ends of the stick range: 255 maps to the horizontal position 693 and 0 to the
    // vertical position 44.
    in.p1_x = 255;
    in.p1_y = 0;
    gun.apply_inputs(in);
    EXPECT_EQ(gun.gun_x(), 693);
    EXPECT_EQ(gun.gun_y(), 44);
}

// Callers must be ready for a null session; the reason goes to standard error.
TEST(system246_session, the_factory_entry_refuses_with_its_line)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(make_system246_session(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "System 246/256 (Ridge Racer V, MotoGP) is not supported: this build has no System 246 core.\n");
}

}  // namespace
