// The C74 glue on the real M37710 core, bus and sound output: programs from the kit's emitter
// reach the C352 window, the shared RAM, the ports and the analog channels.
#include "boards/system22/system22_audio.h"
#include "boards/system22/system22_c74_mcu.h"
#include "tests/boards/system22/m37710_code.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using board_kit::m37710_code;

struct c74_rig {
    system22_bus bus;
    audio_system audio;
    system22_c74_mcu mcu{bus, audio};
    std::vector<uint8_t> data = std::vector<uint8_t>(system22_c74_mcu::data_rom_size, 0);

    bool load(const m37710_code& code)
    {
        const std::vector<uint8_t> rom = code.image();
        return mcu.load_firmware(rom.data(), rom.size(), data.data(), data.size());
    }
    // The 68020 view of a shared RAM word the MCU wrote little-endian at 0x4000 + offset.
    unsigned shared_word(std::size_t offset) const
    {
        return static_cast<unsigned>(bus.shared_ram_byte(offset) << 8 | bus.shared_ram_byte(offset + 1));
    }
};

TEST(System22C74, AnalogChannelsByMode)
{
    struct row {
        uint8_t mode;
        uint16_t steering, accelerator, brake;
        uint8_t stick_y;
        uint16_t channel0, channel1, channel2;
    };
    const row rows[] = {
        {2, 2048, 1552, 0, 127, 512, 320, 0},     // centre, full throttle
        {2, 100, 0, 9999, 127, 1, 0, 256},        // steering clamped to 640, brake capped
        {2, 4000, 0, 1552, 127, 1023, 0, 256},    // clamped to 3456
        {3, 2048, 0, 0, 0, 508, 508, 1016},
        {3, 3456, 1552, 0, 255, 0, 224, 0},
        {0, 2048, 1552, 1552, 0, 0, 0, 0},        // no analog layout
    };
    c74_rig rig;
    for (const row& r : rows) {
        rig.mcu.analog_mode = r.mode;
        rig.mcu.input.steering = r.steering;
        rig.mcu.input.accelerator = r.accelerator;
        rig.mcu.input.brake = r.brake;
        rig.mcu.input.p1_y = r.stick_y;
        EXPECT_EQ(rig.mcu.analog_channel(0), r.channel0) << int(r.mode) << " " << r.steering;
        EXPECT_EQ(rig.mcu.analog_channel(1), r.channel1) << int(r.mode) << " " << r.accelerator;
        EXPECT_EQ(rig.mcu.analog_channel(2), r.channel2) << int(r.mode);
        for (int c = 3; c < 8; ++c)
            EXPECT_EQ(rig.mcu.analog_channel(c), 0);
    }
}

TEST(System22C74, ProgramReachesTheC352WindowAndSharedRam)
{
    c74_rig rig;
    rig.audio.write_c352(0, 0xABCD);
    rig.audio.write_c352(1, 0x3456);
    m37710_code code;
    code.lda_abs(0x2001).sta_abs(0x4000)  // a 16-bit read at an odd address is word 0 whole
        .sep(0x20)
        .lda_imm(0x12, false).sta_abs(0x2003)  // high byte of word 1
        .lda_abs(0x2002).sta_abs(0x4002)
        .lda_abs(0x2003).sta_abs(0x4003)
        .lda_long(0x200000).sta_abs(0x4004)
        .lda_abs(0x1000).sta_abs(0x4005)  // unmapped: 0xFF
        .halt();
    rig.data[0] = 0x77;
    ASSERT_TRUE(rig.load(code));
    rig.mcu.set_control(1);
    rig.mcu.execute(400);

    EXPECT_EQ(rig.shared_word(0), 0xABCDu);
    EXPECT_EQ(rig.audio.read_c352(1), 0x1256);
    EXPECT_EQ(rig.shared_word(2), 0x1256u);  // 0x56 unchanged at 0x2002, 0x12 at 0x2003
    EXPECT_EQ(rig.mcu.c352_shadow_byte(3), 0x12);
    EXPECT_EQ(rig.bus.shared_ram_byte(5), 0x77);
    EXPECT_EQ(rig.bus.shared_ram_byte(4), 0xFF);
    EXPECT_EQ(rig.mcu.c352_reads(), 3u);
    EXPECT_EQ(rig.mcu.c352_writes(), 1u);

    rig.mcu.write_c352_word(0x10, 0xBEEF);
    EXPECT_EQ(rig.audio.read_c352(8), 0xBEEF);
    EXPECT_EQ(rig.mcu.c352_shadow_byte(0x10), 0xEF);
    EXPECT_EQ(rig.mcu.c352_shadow_byte(0x11), 0xBE);
}

TEST(System22C74, PortsWithoutAndWithSuperFirmware)
{
    c74_rig rig;
    ASSERT_TRUE(rig.load(m37710_code().halt()));
    rig.mcu.input.coin1 = rig.mcu.input.test = true;
    EXPECT_EQ(rig.mcu.port4_read(), 0x10);
    EXPECT_EQ(rig.mcu.port5_read(), 0xFF);
    rig.mcu.mid_frame_irq();  // nothing on System 22
    rig.mcu.set_control(1);
    rig.mcu.mid_frame_irq();
    EXPECT_EQ(rig.mcu.core().get_register(13) & (1u << 17), 0u);

    std::vector<uint8_t> super(system22_c74_mcu::data_rom_size, 0);
    const std::vector<uint8_t> rom = m37710_code().halt().image();
    std::copy(rom.begin(), rom.end(), super.begin() + 0xC000);
    ASSERT_TRUE(rig.mcu.load_super_firmware(super.data(), super.size()));
    EXPECT_FALSE(rig.mcu.running());
    rig.mcu.input.coin1 = rig.mcu.input.test = true;
    rig.mcu.input.p1_buttons[1] = true;
    EXPECT_EQ(rig.mcu.switch_word(), 0xFFFF & ~(1u | 8u | 0x20u));
    EXPECT_EQ(rig.mcu.port5_read(), 0xFF);  // high byte while port 4 bit 3 is clear
    rig.mcu.analog_mode = 2;
    EXPECT_EQ(rig.mcu.port5_read(), 0xFD);  // bit 9 always low in the Dirt Dash layout
    rig.mcu.set_control(1);
    rig.mcu.mid_frame_irq();
    rig.mcu.end_of_frame_irq();
    EXPECT_EQ(rig.mcu.core().get_register(13) & (1u << 17 | 1u << 19), 1u << 17 | 1u << 19);
}

TEST(System22C74, HoldAndReleaseResetOnce)
{
    c74_rig rig;
    m37710_code code;  // each reset adds one to the shared word at 0x4000
    code.lda_abs(0x4000).clc().adc_imm(1).sta_abs(0x4000).halt();
    ASSERT_TRUE(rig.load(code));
    EXPECT_EQ(rig.mcu.execute(100), 0);  // held until released
    rig.mcu.set_control(1);
    rig.mcu.execute(200);
    rig.mcu.set_control(1);
    rig.mcu.execute(200);
    EXPECT_EQ(rig.shared_word(0), 1u);
    rig.mcu.set_control(0);
    EXPECT_FALSE(rig.mcu.running());
    EXPECT_EQ(rig.mcu.execute(100), 0);
    rig.mcu.set_control(1);
    rig.mcu.execute(200);
    EXPECT_EQ(rig.shared_word(0), 2u);
}

TEST(System22C74, WrongSizedImagesAreRefused)
{
    c74_rig rig;
    const std::vector<uint8_t> rom = m37710_code().halt().image();
    std::vector<uint8_t> half(0x40000, 0);
    EXPECT_FALSE(rig.mcu.load_firmware(rom.data(), rom.size(), half.data(), half.size()));
    EXPECT_FALSE(rig.mcu.load_firmware(rom.data(), 0x3FFF, rig.data.data(), rig.data.size()));
    EXPECT_FALSE(rig.mcu.load_super_firmware(half.data(), half.size()));
    EXPECT_FALSE(rig.mcu.firmware_loaded());
    rig.mcu.set_control(1);
    EXPECT_FALSE(rig.mcu.running());
}

}  // namespace
