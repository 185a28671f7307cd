// The waveform sound generator: register decoding, the level rule and the accumulator pitch.
#include <gtest/gtest.h>

#include "boards/namco/galaga_wsg.h"

#include <array>
#include <vector>

namespace {

// Waveform 0 a square (15 then 0), waveform 1 a ramp 0-15 twice.
std::array<uint8_t, 256> waves()
{
    std::array<uint8_t, 256> prom{};
    for (int i = 0; i < 16; ++i)
        prom[static_cast<std::size_t>(i)] = 0xF0 | 15;  // only the low nibble counts
    for (int i = 0; i < 32; ++i)
        prom[static_cast<std::size_t>(32 + i)] = static_cast<uint8_t>(i & 15);
    return prom;
}

TEST(galaga_wsg, silent_volumes_and_levels_give_zeros)
{
    const auto prom = waves();
    auto wsg = make_galaga_wsg_synth(prom.data());
    wsg->write(0x13, 4);
    std::vector<int16_t> block(800, 1);
    wsg->render(block.data(), 800, 100, 100);
    EXPECT_EQ(block, std::vector<int16_t>(800, 0));  // every volume 0
    wsg->write(0x15, 15);
    block.assign(800, 1);
    wsg->render(block.data(), 800, -10, 5);
    EXPECT_EQ(block, std::vector<int16_t>(800, 0));
    wsg->render(nullptr, 800, 100, 100);
    wsg->render(block.data(), 0, 100, 100);
    EXPECT_EQ(wsg->activity(), 0);
}

TEST(galaga_wsg, full_scale_values_and_the_level_mean)
{
    const auto prom = waves();
    auto wsg = make_galaga_wsg_synth(prom.data());
    wsg->write(0x35, 0xAB);  // register 0x15: volume 11
    EXPECT_EQ(wsg->reg(0x15), 0x0B);
    wsg->write(0x15, 15);
    wsg->write(0x13, 4);  // 0x04000: 32 samples a period
    std::vector<int16_t> block(64);
    wsg->render(block.data(), 64, 100, 100);
    EXPECT_EQ(block[0], 7 * 15 * 64);   // step 1 of the square: 15 - 8
    EXPECT_EQ(block[15], -8 * 15 * 64); // step 16: 0 - 8
    wsg->reset();
    wsg->write(0x15, 15);
    wsg->write(0x13, 4);
    wsg->render(block.data(), 64, 30, 31);  // level 30
    EXPECT_EQ(block[0], 7 * 15 * 64 * 30 / 100);
    wsg->reset();
    wsg->write(0x05, 9);  // waveform 1
    wsg->write(0x15, 1);
    wsg->write(0x13, 4);
    wsg->render(block.data(), 3, 100, 100);
    EXPECT_EQ(block[0], (1 - 8) * 64);
    EXPECT_EQ(block[2], (3 - 8) * 64);
}

TEST(galaga_wsg, voice_1_takes_frequency_bits_from_bit_4_up)
{
    const auto prom = waves();
    auto wsg = make_galaga_wsg_synth(prom.data());
    for (unsigned r : {0x16u, 0x17u, 0x18u, 0x19u})
        wsg->write(r, r == 0x16 ? 1 : 0);
    wsg->write(0x0A, 1);  // the ramp, one step per sample count below
    wsg->write(0x1A, 15);
    std::vector<int16_t> block(4096);
    wsg->render(block.data(), 4096, 100, 100);
    EXPECT_EQ(wsg->phase(1), 4096u * 32u);
    EXPECT_EQ(wsg->phase(0), 0u);
    // Step k plays for samples 1024k - 1 ... 1024k + 1022.
    std::vector<int> changes;
    for (int i = 1; i < 4096; ++i)
        if (block[static_cast<std::size_t>(i)] != block[static_cast<std::size_t>(i - 1)])
            changes.push_back(i);
    EXPECT_EQ(changes, (std::vector<int>{1023, 2047, 3071, 4095}));
}

}  // namespace
