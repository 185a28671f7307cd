// The kit's boot and busy sets on the real machine: what a session test and the end-to-end run rely on.
#include <gtest/gtest.h>

#include "boards/model2/model2_machine.h"
#include "tests/boards/model2/model2_boot_kit.h"
#include "tests/catalog/rom_fixture.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace model2_kit;

// A machine started from a set written to disk, with the bytes it sends to the sound board
// collected. The home is declared first, so it exists before the machine and outlives it. The
// sound callback captures this, so an instance must stay where it was built.
struct booted {
    rom_fixture::temp_home home;
    model2_machine machine;
    std::vector<uint8_t> sent;

    explicit booted(const rom_set& set)
    {
        const auto zip = write_set(set, model2_set::srallyc, home.root() / "sets", true);
        ::testing::internal::CaptureStdout();
        initialized = machine.initialize(zip.string());
        machine.set_sound_output([this](uint8_t b) { sent.push_back(b); });
        ::testing::internal::GetCapturedStdout();
    }
    // Googletest allows one stdout capture at a time, so each is closed before returning and a
    // test must not hold its own around this call.
    void run(int frames, bool render = false)
    {
        ::testing::internal::CaptureStdout();
        for (int i = 0; i < frames; ++i)
            machine.run_frame(render);
        ::testing::internal::GetCapturedStdout();
    }
    // The handler's counter, low byte first.
    uint32_t blanks() const
    {
        const std::vector<uint8_t>& ram = machine.board().backup_ram;
        return ram[0] | ram[1] << 8 | ram[2] << 16 | uint32_t{ram[3]} << 24;
    }
    bool initialized = false;
};

TEST(model2_boot_set, CountsItsBlanksSendsOneByteAndDrawsItsQuadOnRed)
{
    booted b(boot_set());
    ASSERT_TRUE(b.initialized);
    b.run(10, true);
    EXPECT_TRUE(b.machine.fault_text().empty()) << b.machine.fault_text();
    // Untouched backup RAM reads 0xFFFFFFFF, as the coin test shows for the next word. From there
    // the first increment gives 0, so ten blanks can count 9.
    EXPECT_GE(b.blanks(), 9u);
    EXPECT_LE(b.blanks(), 10u);
    // The handler sends its byte only when the counter equals 1, so later frames add nothing.
    EXPECT_EQ(b.sent, std::vector<uint8_t>{sound_start_byte});
    ASSERT_EQ(b.machine.geometry_state().polygons.size(), 1u);

    const std::vector<uint32_t>& picture = b.machine.board().video.output;  // 0x00RRGGBB
    EXPECT_EQ(picture[192 * 496 + 248], 0x0000FFu);
    std::map<uint32_t, int> counts;
    for (uint32_t p : picture)
        ++counts[p];
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& x, const auto& y) { return x.second < y.second; });
    // The quad covers 166 * 128 = 21,248 of the 190,464 pixels, which leaves red well ahead.
    EXPECT_EQ(most->first, 0xFF0000u);
    // A whole quad, drawn round its corners rather than crossing itself.
    for (const corner_probe& probe : quad_corner_probes())
        EXPECT_EQ(picture[probe.y * picture_width + probe.x], probe.inside ? 0x0000FFu : 0xFF0000u)
            << probe.x << "," << probe.y;
    // The exact area catches a lost or doubled edge row or column, which the probes, three pixels
    // away, would miss.
    EXPECT_EQ(counts[0x0000FF], (quad_right - quad_left) * (quad_bottom - quad_top));
}

TEST(model2_boot_set, CoinOneMarksBackupRamAndTurnsTheQuadGreen)
{
    booted b(boot_set());
    ASSERT_TRUE(b.initialized);
    b.run(5, true);
    const auto coin_mark = [&] {
        const std::vector<uint8_t>& ram = b.machine.board().backup_ram;
        const std::size_t at = coin_word - backup_ram_address;
        return ram[at] | ram[at + 1] << 8 | ram[at + 2] << 16 | uint32_t{ram[at + 3]} << 24;
    };
    // A reference, so the check after the coin sees the newly drawn frame.
    const std::vector<uint32_t>& picture = b.machine.board().video.output;
    // The handler writes this word only while the coin bit is low, so five frames without a coin
    // leave it untouched.
    EXPECT_EQ(coin_mark(), 0xFFFFFFFFu);
    EXPECT_EQ(picture[192 * picture_width + 248], 0x0000FFu);
    cabinet_input_state coin;
    coin.coin1 = true;
    b.machine.set_inputs(coin);
    // Two frames, so that a blank can see the coin and change the palette entry before the picture
    // is checked.
    b.run(2, true);
    EXPECT_TRUE(b.machine.fault_text().empty()) << b.machine.fault_text();
    EXPECT_EQ(coin_mark(), 1u);
    EXPECT_EQ(picture[192 * picture_width + 248], 0x00FF00u);
    EXPECT_TRUE(b.machine.board().nvram_changed);
}

TEST(model2_boot_set, TheBusySetMakesItsPolygonsAndPaletteWritesEveryFrame)
{
    booted b(busy_set());
    ASSERT_TRUE(b.initialized);
    // Three frames get the program past its boot writes to the palette, so the growth measured
    // next comes from the handler.
    b.run(3);
    const uint64_t palette = b.machine.board().memory.palette_generation;
    b.run(2);
    EXPECT_TRUE(b.machine.fault_text().empty()) << b.machine.fault_text();
    EXPECT_EQ(b.machine.geometry_state().record_count, static_cast<uint32_t>(busy_polygons));
    // At least one palette write for each of the two frames since the sample was taken.
    EXPECT_GE(b.machine.board().memory.palette_generation, palette + 2);
    EXPECT_GE(b.blanks(), 4u);
}

}  // namespace
