// The Wolf unit's bus and IDE disk, called as the CPU calls them, on an initialized session with a
// 1 MiB raw disc.
#include "tests/boards/wolfunit/wolfunit_session_fixture.h"

namespace {

// A failed start stops here, and googletest then skips the test body, so the tests can use session
// unchecked. The default boot program only jumps to itself, and the tests run no frame, so the bus
// changes only through their own calls.
struct wolfunit_bus : wolfunit_session_fixture {
    void SetUp() override
    {
        wolfunit_session_fixture::SetUp();
        ASSERT_TRUE(start_kinst()) << err;
    }
};

TEST_F(wolfunit_bus, unmapped_reads_are_all_ones_and_ram_mirrors_through_every_segment)
{
    // 0x1FC80000 is the first address past the boot ROM: 0x1FC00000 plus 524,288 bytes.
    for (uint32_t a : {0x00080000u, 0x10000000u, 0x1FC80000u, 0x100000C0u, 0x10000140u}) {
        EXPECT_EQ(read32(a), 0xFFFFFFFFu) << std::hex << a;
        EXPECT_EQ(read16(a), 0xFFFFu) << std::hex << a;
        EXPECT_EQ(read8(a), 0xFFu) << std::hex << a;
    }
    write32(0x00001000, 0x12345678);
    // Dropping the top three address bits turns each of these into 0x00001000.
    for (uint32_t a : {0x80001000u, 0xA0001000u, 0x20001000u}) {
        EXPECT_EQ(read32(a), 0x12345678u) << std::hex << a;
    }
    // The word lies in memory as 78 56 34 12, so the halfword at 0x1002 is 0x1234.
    EXPECT_EQ(read16(0x00001003), 0x1234);  // bit 0 dropped
    EXPECT_EQ(read8(0x00001001), 0x56);
    write8(0x88000003, 0xAB);
    EXPECT_EQ(read32(0x08000000), 0xAB000000u);
    EXPECT_EQ(session->board().work_ram[3], 0xAB);
    const uint32_t rom = read32(0xBFC00000);
    // Writing the complement changes every bit, so even a partly stored write would show in the
    // next read.
    write32(0x1FC00000, ~rom);
    EXPECT_EQ(read32(0xBFC00000), rom);
    // Ports at every width: the low bits of the port's word.
    EXPECT_EQ(read8(0x10000081), 0xFF);
    EXPECT_EQ(read16(0x10000082), 0xFFFF);
}

TEST_F(wolfunit_bus, a_read_interrupts_per_sector_and_only_the_status_register_acknowledges)
{
    EXPECT_EQ(read32(status), 0x40u);
    // Sector 1 gets its own fill so that the loop can tell it from the disc's zeros in sector 0.
    session->board().written_sectors[1].fill(0x77);
    command(0, 2, 0x20);
    EXPECT_EQ(read32(alternate), 0x48u);
    EXPECT_TRUE(ide_irq());
    EXPECT_EQ(read32(alternate), 0x48u);
    EXPECT_TRUE(ide_irq());
    EXPECT_EQ(read8(status), 0x48);
    EXPECT_FALSE(ide_irq());
    // Word 256 ends the first sector and raises the interrupt for the second. It stays up to word
    // 512 because the loop polls only the alternate register. After the last word the data request
    // bit (0x08) is gone, so that poll is skipped.
    for (int i = 1; i <= 512; ++i) {
        const uint16_t word = read16(ide);
        ASSERT_EQ(word, i <= 256 ? 0 : 0x7777) << i;
        ASSERT_EQ(ide_irq(), i >= 256) << i;
        if (i < 512) {
            ASSERT_EQ(read32(alternate), 0x48u) << i;
        }
    }
    EXPECT_EQ(read32(status), 0x40u);
    EXPECT_EQ(read16(ide), 0);  // past the end

    command(0, 0, 0x20);  // count 0 is 256 sectors
    EXPECT_EQ(session->board().ide.transfer_buffer.size(), 256u * 512);
    for (int i = 0; i < 256 * 256; ++i)
        read16(ide);
    EXPECT_EQ(read32(status), 0x40u);
}

TEST_F(wolfunit_bus, sector_addresses_of_the_task_file)
{
    struct address_case {
        uint8_t head, cyl_high, cyl_low, sector;
        uint64_t lba;
    };
    // Bit 0x40 of the head register selects LBA. Without it the address is (cylinder * 16 + head)
    // * 63 + sector - 1, so cylinder 1 starts at 1008 and head 1 at 63. Sector 0 gives 0 and must
    // not wrap below it. With it, 0xE1 gives the top four bits: 0x01020304.
    for (const address_case& c : {address_case{0xA0, 0, 0, 1, 0}, {0xA0, 0, 0, 0, 0}, {0xA1, 0, 0, 1, 63},
                                  {0xA0, 0, 1, 1, 1008}, {0xE1, 2, 3, 4, 0x01020304}}) {
        ki_ide_disk disk;
        disk.drive_head = c.head;
        disk.cylinder_high = c.cyl_high;
        disk.cylinder_low = c.cyl_low;
        disk.sector_number = c.sector;
        EXPECT_EQ(ki_ide_sector_address(disk), c.lba) << int(c.head) << " " << int(c.sector);
    }
}

TEST_F(wolfunit_bus, identify_describes_the_disc)
{
    command(0, 1, 0xEC);
    EXPECT_TRUE(ide_irq());
    std::vector<uint16_t> words;
    for (int i = 0; i < 256; ++i)
        words.push_back(read16(ide));
    // 2,048 sectors divided by 16 heads of 63 sectors give 2 whole cylinders; words 60 and 61
    // carry the full count.
    EXPECT_EQ(std::vector<uint16_t>(words.begin(), words.begin() + 7), (std::vector<uint16_t>{0x40, 2, 0, 16, 0, 0, 63}));
    EXPECT_EQ(words[27], 0x4B49);
    EXPECT_EQ(words[32], 0x534B);  // "SK", then spaces
    EXPECT_EQ(words[33], 0x2020);
    EXPECT_EQ(words[49], 0x0200);
    EXPECT_EQ(words[60], 2048);
    EXPECT_EQ(words[61], 0);
}

TEST_F(wolfunit_bus, other_commands_errors_and_the_software_reset)
{
    command(0, 1, 0x50);
    EXPECT_EQ(read32(status), 0x41u);
    EXPECT_EQ(read32(ide + 8), 4u);
    write8(alternate, 4);
    EXPECT_EQ(read32(status), 0x40u);
    EXPECT_EQ(read32(ide + 8), 0u);
    command(0, 1, 0xE5);
    EXPECT_EQ(read32(ide + 16), 0xFFu);

    command(2047, 1, 0x20);  // the last sector reads; the one after it does not
    EXPECT_EQ(read32(status), 0x48u);
    ::testing::internal::CaptureStderr();
    // Ten reads fail but only eight lines are expected, since the message is limited; the error
    // status is still set after the tenth.
    for (int i = 0; i < 10; ++i)
        command(2048, 1, 0x20);
    const std::string lines = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(read32(status), 0x41u);
    EXPECT_EQ(read32(ide + 8), 4u);
    std::string expected;
    for (int i = 0; i < 8; ++i)
        expected += "[KI IDE] raw disk read failed LBA=2048\n";
    EXPECT_EQ(lines, expected);

    const uint32_t touches = session->board().ide_register_touches;
    read32(ide + 8);
    write8(ide + 16, 1);
    read32(alternate);
    EXPECT_EQ(session->board().ide_register_touches, touches + 2);
}

TEST_F(wolfunit_bus, writes_store_low_bytes_and_a_replaced_buffer_stores_only_what_it_holds)
{
    // One byte write takes a whole 16-bit word of the buffer, so 255 more writes complete the
    // sector.
    command(7, 1, 0x30);
    write8(ide, 0x5A);
    EXPECT_EQ(session->board().ide.transfer_buffer[0], 0x5A);
    EXPECT_EQ(session->board().ide.transfer_buffer[1], 0x00);
    for (int i = 1; i < 256; ++i)
        write32(ide, 0xFFFF0000u | uint32_t(i));
    EXPECT_EQ(session->board().written_sectors.at(7)[2], 1);
    EXPECT_EQ(session->board().written_sectors.at(7)[3], 0);

    command(10, 3, 0x30);  // three sectors opened, then a one-sector read replaces the buffer
    command(0, 1, 0x20);
    EXPECT_EQ(read16(ide), 0);  // reads give nothing while the write is open
    // These 256 words fill the one-sector buffer, which stores sector 10 and closes the write
    // although three sectors were asked for.
    for (int i = 0; i < 256; ++i)
        write16(ide, 0x1111);
    EXPECT_EQ(session->board().written_sectors.count(10), 1u);
    EXPECT_EQ(session->board().written_sectors.count(11), 0u);
    EXPECT_FALSE(session->board().ide.write_active);

    command(20, 0, 0x30);  // count 0 is 256 sectors
    for (int i = 0; i < 256 * 256; ++i)
        write16(ide, uint16_t(i / 256));
    // The last of 256 sectors is 20 + 255 = 275, and its words hold 65,535 / 256 = 255.
    EXPECT_EQ(session->board().written_sectors.count(275), 1u);
    EXPECT_EQ(session->board().written_sectors.at(275)[0], 255);
}

}  // namespace
