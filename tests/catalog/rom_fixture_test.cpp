/*
 * Checks that forged buffers keep the requested length and CRC-32, down to the four-byte minimum,
 * where every byte is a solved one.
 */
#include "tests/catalog/rom_fixture.h"

#include <gtest/gtest.h>

TEST(RomFixture, ForgedBuffersCarryTheWantedSizeAndCrc)
{
    for (const auto& [size, crc] : {std::pair<std::size_t, uint32_t>{4, 0}, {16384, 0x4f94130f},
                                    {4096, 0xab036c9f}, {65536, 0xffffffff}}) {
        const auto data = rom_fixture::forge_crc(size, crc, 0x5a);
        EXPECT_EQ(data.size(), size);
        EXPECT_EQ(rom_fixture::crc_of(data), crc);
    }
}
