// The System 16B board alone: the bus adapter, both 68000 maps, the mapper registers, the arithmetic
// chips and the Z80's side of the sound latches.
#include <gtest/gtest.h>

#include "boards/system16b/system16b_board.h"

#include <memory>

namespace {

using system16b::board;

// Exercises a System 16B board through its byte reads and writes, mapper registers and Z80 memory
// and port calls, with no processor running. Each test builds its own board with make_board, which
// configures the set before the reset, so no state passes between tests. The set id decides how an
// address is decoded: id 2 answers at fixed addresses, while ids 6 and 10 place regions with
// mapper register pairs, so those tests write the registers before using the addresses. Results
// are read back through the map or straight from the board's memory arrays.
std::unique_ptr<board> make_board(system16b_set_id id = 2)
{
    auto b = std::make_unique<board>();
    b->configure_for_set(id);
    b->reset();
    return b;
}

TEST(system16b_board, the_bus_adapter_builds_words_from_two_byte_accesses)
{
    auto b = make_board();
    system16b::bus_adapter bus(*b);
    b->work_ram[1] = 0xAB;
    b->work_ram[2] = 0xCD;
    // An odd address is allowed: the high byte comes from work_ram[1] and the low byte from
    // work_ram[2].
    EXPECT_EQ(bus.read16(0xFF0001), 0xABCD);
    bus.write16(0x500000, 0x1234);
    // The word splits into 0x12 at 0x500000 and 0x34 at 0x500001. Register 0 answers at the odd
    // address, and the loop shows that the even byte reached no other register.
    EXPECT_EQ(b->mapper_regs[0], 0x34);
    for (std::size_t i = 1; i < 32; ++i)
        EXPECT_EQ(b->mapper_regs[i], 0) << i;
}

TEST(system16b_board, the_fixed_map_answers_by_range)
{
    auto b = make_board();
    b->program_rom[0x3FFFF] = 0x42;
    // Each input clears a different bit, so two ports read in each other's place would show.
    b->player1_input = 0xFE;
    b->player2_input = 0xFD;
    b->service_input = 0xFB;
    b->dip_switch_1 = 0xF7;
    b->write_byte(0x500001, 0x99);
    struct row {
        uint32_t address;
        int32_t value;
    } rows[] = {
        {0x03FFFF, 0x42}, {0x3F0000, 0xFF}, {0xC41002, 0xFE}, {0xC41006, 0xFD}, {0xC41000, 0xFB},
        {0xC41004, 0xFF}, {0xC42002, 0xF7}, {0xC42000, 0xFD}, {0xC40000, 0xFF}, {0xC60000, 0xFF},
        {0x0F0001, 0x00}, {0x500001, 0x99}, {0x500000, 0xFF}, {0x1000000 + 0x500001, 0x99},
    };
    for (const row& r : rows)
        EXPECT_EQ(b->read_byte(r.address), r.value) << std::hex << r.address;
    // RAM indexes are offsets from the start of the area, so 0x410030 becomes text_ram[0x30]. The
    // write to 0x000010 must leave program ROM unchanged.
    b->write_byte(0x410030, 0x12);
    b->write_byte(0x840001, 0x34);
    b->write_byte(0x000010, 0x56);
    EXPECT_EQ(b->text_ram[0x30], 0x12);
    EXPECT_EQ(b->palette_ram[1], 0x34);
    EXPECT_EQ(b->program_rom[0x10], 0x00);
}

TEST(system16b_board, mapper_registers_request_interrupts_hold_and_release_the_cpu)
{
    auto b = make_board();
    struct row {
        uint8_t value;
        int32_t level;
    } irqs[] = {{0x0B, 4}, {0x07, -1}, {0x00, -1}, {0x0E, 1}};
    // The levels fit 15 minus the value: 0x0B gives 4 and 0x0E gives 1, while 0x07 and 0x00 would
    // give 8 and 15, beyond the 68000's seven levels, and request nothing.
    for (const row& r : irqs) {
        b->pending_irq = -1;
        b->write_mapper_register(4, r.value);
        EXPECT_EQ(b->pending_irq, r.level) << int(r.value);
    }
    // A request is left pending first, so that the hold can be seen to drop it.
    b->write_mapper_register(4, 0x0B);
    b->write_mapper_register(2, 0x03);
    EXPECT_TRUE(b->cpu_held);
    EXPECT_EQ(b->pending_irq, -1);
    EXPECT_EQ(b->read_mapper_register(0x5), 0x00);
    // Repeating the hold value is not a release and must not ask for a reset; the change from 3 to
    // 0 does both.
    b->write_mapper_register(2, 0x03);
    EXPECT_FALSE(b->cpu_reset_pending);
    b->write_mapper_register(2, 0x00);
    EXPECT_FALSE(b->cpu_held);
    EXPECT_TRUE(b->cpu_reset_pending);
    EXPECT_EQ(b->read_mapper_register(0x5), 0x0F);
}

TEST(system16b_board, the_byte_copy_moves_two_bytes_in_and_out_of_the_68000_map)
{
    auto b = make_board();
    b->work_ram[0x0102] = 0x5A;
    b->work_ram[0x0103] = 0xA5;
    // 0xFF0102 = 0x7F << 17 | 0x80 << 9 | 0x81 << 1
    b->write_mapper_register(7, 0x7F);
    b->write_mapper_register(8, 0x80);
    b->write_mapper_register(9, 0x81);
    // Writing 2 copies from the address in registers 7 to 9 into registers 0 and 1, so the address
    // must be complete before this write.
    b->write_mapper_register(5, 2);
    EXPECT_EQ(b->mapper_regs[0], 0x5A);
    EXPECT_EQ(b->mapper_regs[1], 0xA5);
    b->write_mapper_register(10, 0x7F);
    b->write_mapper_register(11, 0x80);
    b->write_mapper_register(12, 0x90);
    // Writing 1 copies the other way, to the address in registers 10 to 12; 0x90 << 1 gives the
    // final offset 0x120.
    b->write_mapper_register(5, 1);
    EXPECT_EQ(b->work_ram[0x0120], 0x5A);
    EXPECT_EQ(b->work_ram[0x0121], 0xA5);
}

TEST(system16b_board, the_comparator_clamps_and_records_history)
{
    auto b = make_board(10);  // eswatd: comparator B in region 2
    // Region 2 at 0xC00000 (64 KiB).
    b->write_mapper_register(0x14, 0);
    b->write_mapper_register(0x15, 0xC0);
    const auto put = [&](uint32_t select, int16_t value) {
        b->write_byte(0xC00000 + select * 2, static_cast<uint8_t>(uint16_t(value) >> 8));
        b->write_byte(0xC00001 + select * 2, static_cast<uint8_t>(value));
    };
    const auto get = [&](uint32_t select) {
        return uint16_t(b->read_byte(0xC00000 + select * 2) << 8 | b->read_byte(0xC00001 + select * 2));
    };
    // Selects 0 and 1 hold the bounds and select 2 the value. 200 is cut to 100 with flag 0x4000,
    // -80 is raised to -50 with flag 0x8000, and 10 passes unchanged with no flag.
    put(0, 100);
    put(1, -50);
    put(2, 200);
    EXPECT_EQ(get(7), 100);
    EXPECT_EQ(get(3), 0x4000);
    put(2, -80);
    EXPECT_EQ(get(7), uint16_t(-50));
    EXPECT_EQ(get(3), 0x8000);
    put(2, 10);
    EXPECT_EQ(get(7), 10);
    EXPECT_EQ(get(3), 0);
    // History: out, out, in -> bits 0b100.
    EXPECT_EQ(get(4), 0x0004);
    put(4, 0);
    EXPECT_EQ(get(4), 0);
    EXPECT_EQ(get(9), 0xFFFF);
}

TEST(system16b_board, eswatd_region_1_reads_the_signed_product_by_byte)
{
    auto b = make_board(10);
    // Region 1 at 0x300000.
    b->write_mapper_register(0x12, 0);
    b->write_mapper_register(0x13, 0x30);
    const int16_t x = -1234, y = 5678;
    b->write_byte(0x300000, static_cast<uint8_t>(uint16_t(x) >> 8));
    b->write_byte(0x300001, static_cast<uint8_t>(x));
    b->write_byte(0x300002, static_cast<uint8_t>(uint16_t(y) >> 8));
    b->write_byte(0x300003, static_cast<uint8_t>(y));
    // -1234 * 5678 is -7006652, or 0xFF951644 unsigned, so the bytes read are 0xFF, 0x95 and, at
    // offset 7, 0x44.
    const auto product = static_cast<uint32_t>(int32_t(x) * int32_t(y));
    EXPECT_EQ(b->read_byte(0x300004), int32_t(product >> 24));
    EXPECT_EQ(b->read_byte(0x300005), int32_t((product >> 16) & 0xFF));
    EXPECT_EQ(b->read_byte(0x300007), int32_t(product & 0xFF));
    // The tile bank register of the same block.
    b->write_byte(0x302003, 0x0D);
    EXPECT_EQ(b->tile_bank[1], 5);
}

TEST(system16b_board, the_mapper_decodes_regions_in_order)
{
    auto b = make_board(6);  // altbeast: regions 0 / 0x40000 / unmapped
    // Region 1 starts 0x40000 into program ROM, so address 0x200010 must read this byte.
    b->program_rom[0x40010] = 0x77;
    b->write_mapper_register(0x12, 1);  // region 1: 128 KiB at 0x200000
    b->write_mapper_register(0x13, 0x20);
    b->write_mapper_register(0x16, 0);  // region 3: work RAM at 0xFF0000
    b->write_mapper_register(0x17, 0xFF);
    b->write_mapper_register(0x1A, 1);  // region 5: tiles and text at 0x400000
    b->write_mapper_register(0x1B, 0x40);
    EXPECT_EQ(b->read_byte(0x200010), 0x77);
    b->write_byte(0xFF1234, 0x66);
    EXPECT_EQ(b->work_ram[0x1234], 0x66);
    // Both writes use offset 2 with different values: text begins 0x10000 above the tiles in the
    // same region.
    b->write_byte(0x410002, 0x21);
    b->write_byte(0x400002, 0x31);
    EXPECT_EQ(b->text_ram[2], 0x21);
    EXPECT_EQ(b->tile_ram[2], 0x31);
    // Nothing matches: the mapper registers.
    b->write_byte(0xE00001, 0x5C);
    EXPECT_EQ(b->read_byte(0xE00001), 0x5C);
}

TEST(system16b_board, the_z80_reads_the_command_and_answers_through_ports)
{
    auto b = make_board();
    b->sound_present = true;
    // Bank 3 of 0x4000 bytes, offset 5: the value written to port 0x40 picks the bank seen from
    // 0x8000.
    b->sound_data_rom[0x4000 * 3 + 5] = 0x3C;
    b->write_mapper_register(3, 0x42);
    EXPECT_TRUE(b->sound_irq_pending);
    EXPECT_EQ(b->sound_read(0xE800), 0x42);
    EXPECT_FALSE(b->sound_irq_pending);
    b->sound_port_write(0x40, 0x03);
    EXPECT_EQ(b->sound_read(0x8005), 0x3C);
    // The 68000 reads the answer at register 3's address, where it gets 0x99 and not the command
    // 0x42 it sent.
    b->sound_port_write(0xC0, 0x99);
    EXPECT_EQ(b->read_byte(0x500007), 0x99);
    EXPECT_EQ(b->sound_port_read(0x80), 0x00);
    EXPECT_EQ(b->sound_port_read(0x00), 0x00);
    b->ym_status_reader = [] { return uint8_t{0x80}; };
    EXPECT_EQ(b->sound_port_read(0x01), 0x80);
    b->sound_write(0xF801, 0x12);
    b->sound_write(0x1000, 0x12);
    EXPECT_EQ(b->sound_read(0xF801), 0x12);
    EXPECT_EQ(b->sound_read(0xE000), 0xFF);
    b->sound_present = false;
    EXPECT_EQ(b->sound_read(0x0000), 0xFF);
}

}  // namespace
