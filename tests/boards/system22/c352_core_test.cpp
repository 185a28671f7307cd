// The C352 on small hand-made sample ROMs: key commands, the three loop kinds, noise, the fetch
// cadence and the output clamp.
#include "boards/system22/c352_core.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The fields stand in register order, and designated initialisers must name them in this order
// too. A field left out is written as 0.
struct voice_setup {
    uint16_t front = 0, rear = 0, frequency = 0, flags = 0, bank = 0, start = 0, end = 0, loop = 0;
};

void program_voice(c352_core& chip, int voice, const voice_setup& s)
{
    // Each voice owns eight consecutive registers, so voice 4 begins at 32. The flags are the
    // fourth of them, which is why voice 0's flags are register 3 further down.
    const std::size_t base = static_cast<std::size_t>(voice) * 8;
    const uint16_t values[8] = {s.front, s.rear, s.frequency, s.flags, s.bank, s.start, s.end, s.loop};
    for (std::size_t r = 0; r < 8; ++r)
        chip.write_register(base + r, values[r]);
}

void key_on(c352_core& chip, int voice, voice_setup s)
{
    // The setup is a copy, so the added flag does not reach the caller's. Setting the flag starts
    // nothing by itself: the write to key_command acts on it, and must therefore follow the
    // voice's registers.
    s.flags = static_cast<uint16_t>(s.flags | c352_flag::key_on);
    program_voice(chip, voice, s);
    chip.write_register(c352_core::key_command, 0);
}

// Positions of voice 0 before each of `frames` single frames.
std::vector<uint32_t> positions(c352_core& chip, int frames)
{
    std::vector<uint32_t> seen;
    int32_t out[2];
    for (int f = 0; f < frames; ++f) {
        // Recorded before the mix, so the first entry is the start position and the effect of the
        // last frame is not seen.
        seen.push_back(chip.voice(0).position);
        chip.mix(out, 1, 100, 100);
    }
    return seen;
}

// Key-on still loads the position, bank 1 over start 0x10 giving 0x10010, but key-off wins and the
// voice never becomes busy. The command's value differs from key_on's 0, as the write itself is
// the trigger.
TEST(C352Core, KeyOnAndOffTogetherLeavesTheVoiceAtItsStartIdle)
{
    c352_core chip;
    program_voice(chip, 4, {.flags = c352_flag::key_on | c352_flag::key_off, .bank = 1, .start = 0x10});
    chip.write_register(c352_core::key_command, 0xABCD);
    const c352_voice& v = chip.voice(4);
    EXPECT_EQ(v.position, 0x10010u);
    EXPECT_EQ(v.flags & (c352_flag::busy | c352_flag::key_on | c352_flag::key_off), 0);
    EXPECT_EQ(chip.active_voice_count(), 0);
}

// The voice counts as active after key-on and ends only when the first frame fetches. The sample
// then reads 0 although the ROM holds 0x40, and the position stays on 5.
TEST(C352Core, OneShotWhoseEndIsItsStartStopsAtTheFirstFetch)
{
    c352_core chip;
    std::vector<uint8_t> rom(16, 0x40);
    chip.set_sample_rom(rom.data(), rom.size());
    key_on(chip, 0, {.front = 0xFFFF, .frequency = 0x8000, .start = 5, .end = 5});
    ASSERT_EQ(chip.active_voice_count(), 1);
    int32_t out[2];
    chip.mix(out, 1, 100, 100);
    const c352_voice& v = chip.voice(0);
    EXPECT_EQ(v.sample, 0);
    EXPECT_EQ(v.position, 5u);
    EXPECT_NE(v.flags & c352_flag::key_off, 0);
    EXPECT_EQ(v.flags & c352_flag::busy, 0);
    chip.mix(out, 1, 100, 100);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
}

// Each list gives the position before every frame. Ping-pong plays end 3, turns, and turns again
// at loop 1. Forward goes from end 4 straight to loop 3 in the same bank. Linked also changes the
// upper half from 1 to 2, the value of start, and keeps it on later wraps. The reverse one-shot
// rests on its end, 6.
TEST(C352Core, LoopKindsTurnAndWrapExactlyAtEndAndLoop)
{
    // Frequency 0xFFFF fetches once a frame.
    struct loop_case {
        const char* name;
        voice_setup setup;
        std::vector<uint32_t> fetched;
    };
    const std::vector<loop_case> cases = {
        {"ping-pong", {.frequency = 0xFFFF, .flags = c352_flag::loop | c352_flag::reverse, .end = 3, .loop = 1},
         {0, 1, 2, 3, 2, 1, 2, 3, 2, 1}},
        {"forward", {.frequency = 0xFFFF, .flags = c352_flag::loop, .bank = 1, .start = 2, .end = 4, .loop = 3},
         {0x10002, 0x10003, 0x10004, 0x10003, 0x10004, 0x10003}},
        {"linked", {.frequency = 0xFFFF, .flags = c352_flag::loop | c352_flag::linked, .bank = 1, .start = 2,
                    .end = 4, .loop = 3},
         {0x10002, 0x10003, 0x10004, 0x20003, 0x20004, 0x20003}},
        {"reverse one-shot", {.frequency = 0xFFFF, .flags = c352_flag::reverse, .start = 9, .end = 6},
         {9, 8, 7, 6, 6, 6}},
    };
    for (const loop_case& c : cases) {
        c352_core chip;
        // A new chip for each case keeps flags and positions from carrying over. No sample ROM is
        // set, and the positions must advance all the same.
        key_on(chip, 0, c.setup);
        EXPECT_EQ(positions(chip, static_cast<int>(c.fetched.size())), c.fetched) << c.name;
    }
}

TEST(C352Core, ForwardLoopSetsTheLoopHistoryAndKeyOnClearsIt)
{
    c352_core chip;
    key_on(chip, 0, {.frequency = 0xFFFF, .flags = c352_flag::loop, .end = 1, .loop = 0});
    // The first frame moves from 0 to 1, and the second fetches at the end and wraps, which sets
    // loop_history.
    positions(chip, 2);
    EXPECT_NE(chip.voice(0).flags & c352_flag::loop_history, 0);
    // The live flags are written back with loop_history still set, so only the key-on command can
    // be what clears it.
    chip.write_register(3, static_cast<uint16_t>(chip.voice(0).flags | c352_flag::key_on));
    chip.write_register(c352_core::key_command, 0);
    EXPECT_EQ(chip.voice(0).flags & c352_flag::loop_history, 0);
}

// Fetches fall in frames 0, 2 and 4. The positions seen are 0, 1, 1, 2, 2, 3, and the leading 0 is
// dropped because it is only the start.
TEST(C352Core, FrequencyHalfFetchesInTheFirstFrameThenEverySecond)
{
    c352_core chip;
    key_on(chip, 0, {.frequency = 0x8000, .flags = c352_flag::loop, .end = 100});
    std::vector<uint32_t> after = positions(chip, 6);
    after.erase(after.begin());
    EXPECT_EQ(after, (std::vector<uint32_t>{1, 1, 2, 2, 3}));
}

// The register begins at 0x1234, whose low bit is clear, so one step is a plain shift to 0x091A.
// Start equals end here, which would stop a one-shot at once; a noise voice stays busy at 7.
TEST(C352Core, NoiseStepsTheSharedRegisterAndNeverMoves)
{
    c352_core chip;
    key_on(chip, 0, {.frequency = 0xFFFF, .flags = c352_flag::noise, .start = 7, .end = 7});
    int32_t out[2 * 8];
    chip.mix(out, 1, 100, 100);
    EXPECT_EQ(chip.noise_register(), 0x091A);
    EXPECT_EQ(static_cast<uint16_t>(chip.voice(0).sample), 0x091A);
    chip.mix(out, 8, 100, 100);
    EXPECT_EQ(chip.voice(0).position, 7u);
    EXPECT_NE(chip.voice(0).flags & c352_flag::busy, 0);
}

// The steps are 0x091A, 0x048D, 0xFDB0 and 0x7ED8. Voice 0 takes the first and third, voice 1 the
// second and fourth. Mixing one voice through all its frames before the next would give voice 0
// the first two instead.
TEST(C352Core, TwoNoiseVoicesTakeTurnsOnTheRegisterEachFrame)
{
    c352_core chip;
    key_on(chip, 0, {.frequency = 0xFFFF, .flags = c352_flag::noise});
    key_on(chip, 1, {.frequency = 0xFFFF, .flags = c352_flag::noise});
    uint16_t noise = 0x1234;
    std::vector<uint16_t> steps;
    for (int i = 0; i < 4; ++i) {
        noise = static_cast<uint16_t>((noise & 1) ? (noise >> 1) ^ 0xFFF6 : noise >> 1);
        steps.push_back(noise);
    }
    int32_t out[2 * 2];
    chip.mix(out, 2, 100, 100);
    EXPECT_EQ(static_cast<uint16_t>(chip.voice(0).sample), steps[2]);
    EXPECT_EQ(static_cast<uint16_t>(chip.voice(0).last_sample), steps[0]);
    EXPECT_EQ(static_cast<uint16_t>(chip.voice(1).sample), steps[3]);
}

TEST(C352Core, RegisterMapAndMulawTable)
{
    c352_core chip;
    chip.write_register(0x201, 0x1234);
    chip.write_register(0x200, 0x5678);
    // This is the last register of voice 31, index 255. Both read paths reach it, while
    // voice_register gives 0 for 0x200, which lies outside the voices.
    chip.write_register(8 * 31 + 7, 0x4321);
    EXPECT_EQ(chip.read_register(0x201), 0);
    EXPECT_EQ(chip.read_register(0x200), 0x5678);
    EXPECT_EQ(chip.read_register(8 * 31 + 7), 0x4321);
    EXPECT_EQ(chip.voice_register(8 * 31 + 7), 0x4321);
    EXPECT_EQ(chip.voice_register(0x200), 0);
    const auto& t = chip.mulaw_table();
    const std::pair<int, int> entries[] = {{0, 0},       {16, 512},   {24, 1024},  {48, 4096},
                                           {100, 17408}, {127, 31232}, {128, -32}, {255, -31264}};
    for (auto [i, value] : entries)
        EXPECT_EQ(t[static_cast<std::size_t>(i)], value) << i;
    // Without mu-law the byte is signed and scaled by 256: 0xC0 is -64, giving -16384.
    EXPECT_EQ(c352_decode_sample(t, 0xC0, false), -16384);
    EXPECT_EQ(c352_decode_sample(t, 0x81, true), t[0x81]);
}

TEST(C352Core, VolumesRampOneStepAndRightInversionFlipsBothRightChannels)
{
    c352_core chip;
    std::vector<uint8_t> rom(256, 0x40);
    chip.set_sample_rom(rom.data(), rom.size());
    key_on(chip, 0, {.front = 0x0302, .rear = 0x0001, .frequency = 0xFFFF,
                     .flags = c352_flag::loop | c352_flag::no_interpolation | c352_flag::invert_right, .end = 0xFF});
    int32_t out[2 * 4];
    // Volumes start at 0 and move one step a frame, so four frames are enough for the largest
    // target, 3. The high byte of front and rear is left, the low byte right.
    chip.mix(out, 4, 100, 100);
    const c352_voice& v = chip.voice(0);
    EXPECT_EQ(v.current_volume, (std::array<uint8_t, 4>{3, 2, 0, 1}));
    // Last frame: s = 0x4000; left (0x4000*3 >> 8) >> 3, right -(0x4000*2 >> 8 + 0x4000 >> 8) >> 3.
    EXPECT_EQ(out[6], 192 >> 3);
    EXPECT_EQ(out[7], -(128 + 64) >> 3);
}

TEST(C352Core, RenderClampsWhatTheMixLetsThrough)
{
    // Ten voices of byte 125 at front and rear left volume 128: 10 * 2 * 125 * 128 >> 3 = 40000.
    c352_core chip;
    std::vector<uint8_t> rom(256, 125);
    chip.set_sample_rom(rom.data(), rom.size());
    for (int n = 0; n < 10; ++n)
        key_on(chip, n, {.front = 0x8000, .rear = 0x8000, .frequency = 0xFFFF,
                         .flags = c352_flag::loop | c352_flag::no_interpolation, .end = 0xFF});
    std::vector<int32_t> mixed(2 * 200);
    // Volume 128 needs 128 frames of ramp, so 200 leave the last frame, at index 398, at full
    // level.
    chip.mix(mixed.data(), 200, 100, 100);
    EXPECT_EQ(mixed[398], 40000);
    // Filled with 1 so that the 0 expected on the right proves that render wrote there.
    int16_t rendered[4] = {1, 1, 1, 1};
    chip.render(rendered, 2, 100, 100);
    EXPECT_EQ(rendered[0], 32767);
    EXPECT_EQ(rendered[1], 0);
    EXPECT_EQ(rendered[2], 32767);
    // A null buffer and a count of zero frames must both be accepted.
    chip.render(nullptr, 2, 100, 100);
    chip.render(rendered, 0, 100, 100);
}

TEST(C352Core, LevelsFollowTheLoopBit)
{
    // A looping and a one-shot voice of the same sample: music 50 halves the first, effects 0 mutes the second.
    c352_core chip;
    std::vector<uint8_t> rom(256, 0x40);
    chip.set_sample_rom(rom.data(), rom.size());
    const uint16_t plain = c352_flag::no_interpolation;
    key_on(chip, 0, {.front = 0x0800, .frequency = 0xFFFF, .flags = plain | c352_flag::loop, .end = 0xFF});
    key_on(chip, 1, {.front = 0x0800, .frequency = 0xFFFF, .flags = plain, .end = 0xFF});
    std::vector<int32_t> out(2 * 16);
    // Sixteen frames cover the ramp to volume 8. On the last one the looping voice gives 512,
    // halved to 256 and shifted to 32; anything from the one-shot voice would raise that.
    chip.mix(out.data(), 16, 50, 0);
    EXPECT_EQ(out[30], ((0x4000 * 8 >> 8) * 50 / 100) >> 3);
}

}  // namespace
