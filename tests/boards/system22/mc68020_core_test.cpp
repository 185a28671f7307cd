/*
 * Runs small hand-assembled programs on the 68020 core and checks what they leave in the bus's
 * RAM, the registers and the interrupt level. A test builds a ROM image with its vectors, places
 * the code in it and loads it; only then does execute run anything. Interrupts go from the bus to
 * the core, and the handler's write to the bus takes the level down again. The emulated CPU's
 * state is global rather than held per object, so tests can read its interrupt input directly.
 */
#include "boards/system22/mc68020_core.h"
#include "cpu/m68k_dasm/m68k_dasm.h"
#include "tests/boards/m68k_code.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

namespace {

using board_kit::bytes;
using board_kit::m68k_code;

// Enables the vertical blank at level 4, unmasks and waits; the handler counts and acknowledges.
bytes vblank_counter_rom()
{
    bytes rom(0x200000, 0);
    board_kit::put_vectors(rom, 0x10020000, 0x400);
    board_kit::put_autovector(rom, 4, 0x500);
    m68k_code main(0x400);
    // The low digit of the written value selects the level: 0x14 gives 4 here, 0x15 gives 5 in a
    // later test. The ANDI clears the three mask bits, which reset leaves at 7 and which would
    // hold level 4 off.
    main.move_b_imm_abs(0x14, 0x40000004).andi_sr(0xF8FF).bra_self();
    main.place(rom);
    m68k_code handler(0x500);
    // The acknowledge must precede RTE. With the level still raised the handler would be entered
    // again, and the count would pass one per blank.
    handler.addq_b_abs(1, 0x10000100).move_b_imm_abs(0, 0x40000009).rte();
    handler.place(rom);
    return rom;
}

int irq_input()
{
    m68k_core_context context{};
    m68k_core_get_context(&context);
    // The context keeps the level in bits 8 to 10, so 7 is stored as 0x700.
    return static_cast<int>(context.irq_level >> 8);
}

TEST(mc68020_core, vertical_blank_interrupts_run_the_handler_once_each)
{
    system22_bus bus;
    mc68020_core cpu(bus);
    EXPECT_EQ(cpu.execute(10000), 0);  // nothing loaded
    const bytes rom = vblank_counter_rom();
    ASSERT_TRUE(cpu.load_program_rom(rom.data(), rom.size()));
    EXPECT_EQ(cpu.pc(), 0x400u);
    EXPECT_EQ(cpu.sp(), 0x10020000u);

    // This run lets the program enable and unmask the interrupt before the first blank is raised.
    EXPECT_GT(cpu.execute(10000), 0);
    EXPECT_EQ(bus.irq_enable(), 0x10);
    for (int frame = 0; frame < 3; ++frame) {
        bus.raise_vblank();
        cpu.execute(10000);
    }
    EXPECT_EQ(bus.read8(0x10000100), 3);
    EXPECT_EQ(bus.irq_level(), 0);

    testing::internal::CaptureStderr();
    // A ROM that is too short is refused without disturbing the loaded program, which still runs.
    EXPECT_FALSE(cpu.load_program_rom(rom.data(), 0x100));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(cpu.ready());
    EXPECT_GT(cpu.execute(100), 0);

    EXPECT_EQ(cpu.data_register(8), 0u);
    EXPECT_EQ(cpu.address_register(9), 0u);
    cpu.set_irq_level(9);
    EXPECT_EQ(irq_input(), 7);
    cpu.set_irq_level(-3);
    EXPECT_EQ(irq_input(), 0);
}

TEST(mc68020_core, reports_before_loading_are_ignored_and_the_handler_goes_with_the_core)
{
    system22_bus bus;
    {
        mc68020_core cpu(bus);
        // Clears any level left in the global state, so the 0 read below shows that the report was
        // dropped.
        m68k_core_set_irq(0);
        bus.write8(0x40000004, 0x15);
        bus.raise_vblank();  // level 5 reported while not ready
        ASSERT_EQ(bus.irq_level(), 5);
        EXPECT_EQ(irq_input(), 0);
        EXPECT_FALSE(cpu.reset());
    }
    EXPECT_EQ(m68k_memory::current(), nullptr);
    bus.write8(0x40000009, 0);  // no handler left to call
    EXPECT_EQ(bus.irq_level(), 0);
}

TEST(mc68020_core, kit_branches_and_loops_run_as_encoded)
{
    system22_bus bus;
    mc68020_core cpu(bus);
    bytes rom(0x200000, 0);
    board_kit::put_vectors(rom, 0x10020000, 0x400);
    m68k_code code(0x400);
    // DBF runs until the counter passes 0 to -1, so a start of 4 gives five passes. It changes
    // only the low word, which leaves D0 at 0xFFFF.
    code.moveq(4, 0)
        .label("loop")
        .addq_b_abs(1, 0x10000100)
        .dbf(0, "loop")
        .moveq(0, 1)
        .bcc_s(m68k_code::ne, "skip")  // Z set by MOVEQ #0: not taken
        .addq_b_abs(8, 0x10000101)
        .label("skip")
        .moveq(0, 1)
        .bcc_s(m68k_code::eq, "done")  // taken
        .addq_b_abs(1, 0x10000102)
        .label("done")
        .bra_self();
    code.place(rom);
    ASSERT_TRUE(cpu.load_program_rom(rom.data(), rom.size()));
    cpu.execute(2000);
    EXPECT_EQ(bus.read8(0x10000100), 5);
    EXPECT_EQ(bus.read8(0x10000101), 8);
    EXPECT_EQ(bus.read8(0x10000102), 0);
    EXPECT_EQ(cpu.data_register(0), 0xFFFFu);
}

TEST(mc68020_core, disassembly_through_the_raw_entry)
{
    system22_bus bus;
    mc68020_core cpu(bus);
    bytes rom = vblank_counter_rom();
    // Words of the 68020's own forms, placed behind the handler.
    const uint16_t extra[] = {0x4A70, 0x0126, 0x0010, 0x0020, 0x60FF, 0xFFFF, 0xFFFE, 0x4E7A, 0x0801};
    for (std::size_t i = 0; i < std::size(extra); ++i) {
        rom[0x600 + 2 * i] = static_cast<uint8_t>(extra[i] >> 8);
        rom[0x601 + 2 * i] = static_cast<uint8_t>(extra[i]);
    }
    ASSERT_TRUE(cpu.load_program_rom(rom.data(), rom.size()));
    uint32_t length = 0;
    EXPECT_EQ(cpu.disassemble(0x400, &length), "move.b  #$14, $40000004.l");
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(cpu.disassemble(0x408, &length), "andi    #$f8ff, SR");
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(cpu.disassemble(0x40C), "bra     $40c");
    EXPECT_EQ(cpu.disassemble(0x600, &length), "tst.w   ([$10,A0],D0.w,$20)");
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(cpu.disassemble(0x608, &length), "bra     $608; (2+)");
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(cpu.disassemble(0x60E), "movec VBR, D0; (1+)");

    char text[128] = "kept";
    const unsigned char word[2] = {0x4E, 0x71};
    // The two bytes are a valid NOP, yet this call must return length 0 and leave the text alone.
    EXPECT_EQ(m68k_dasm_disassemble_raw(text, 0, word, nullptr, 10), 0u);
    EXPECT_STREQ(text, "kept");
}

}  // namespace
