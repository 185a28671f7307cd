/*
 * Plays hand-written samples through the MultiPCM chip and compares the output and the chip's own
 * fields with values worked out by hand. chip_fixture owns a sample ROM and one chip over it: a
 * test fills in a header and sample bytes, calls make(), keys a voice on through the three write
 * ports and renders interleaved stereo frames. put_square() supplies the sample that many tests
 * share, and full_level() gives the exact output for one sample value. The chip reads the ROM in
 * place, so the fixture has to keep it alive and unmoved while the chip exists.
 */
#include "boards/model1/sound/multipcm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

struct header {
    uint32_t start = 0;  // with the format bits (0x400000: 12-bit)
    uint16_t loop = 0;
    // Holds 0x10000 minus the length in samples: 446 samples are stored as 0xFE42. A zero
    // therefore means the full 0x10000.
    uint16_t end_field = 0;
    // The defaults give the fastest attack, no decay and, with krs 15, no key scaling, so a test
    // gets a steady full level unless it asks for something else.
    uint8_t lfo = 0, ar = 15, d1r = 0, dl = 0, d2r = 0, krs = 15, rr = 0, am = 0;
};

// A sample ROM the test writes, and one chip over it.
struct chip_fixture {
    std::vector<uint8_t> rom;
    multipcm* chip = nullptr;

    explicit chip_fixture(std::size_t size = 0x400000) : rom(size, 0) {}
    ~chip_fixture() { multipcm::destroy(chip); }

    multipcm* make()
    {
        // Bytes written to rom later are still seen, as the key scaling test needs, but the vector
        // must not be resized from here on.
        chip = multipcm::initialize(rom.data(), static_cast<uint32_t>(rom.size()));
        return chip;
    }
    void put_header(int sample, const header& h)
    {
        // Headers are 12 bytes each and lie from the start of the ROM in sample order. Multi-byte
        // fields are stored high byte first.
        uint8_t* p = &rom[static_cast<std::size_t>(sample) * 12];
        p[0] = static_cast<uint8_t>(h.start >> 16);
        p[1] = static_cast<uint8_t>(h.start >> 8);
        p[2] = static_cast<uint8_t>(h.start);
        p[3] = static_cast<uint8_t>(h.loop >> 8);
        p[4] = static_cast<uint8_t>(h.loop);
        p[5] = static_cast<uint8_t>(h.end_field >> 8);
        p[6] = static_cast<uint8_t>(h.end_field);
        p[7] = h.lfo;
        p[8] = static_cast<uint8_t>(h.ar << 4 | h.d1r);
        p[9] = static_cast<uint8_t>(h.dl << 4 | h.d2r);
        p[10] = static_cast<uint8_t>(h.krs << 4 | h.rr);
        p[11] = h.am;
    }
    void put(uint32_t at, std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t b : bytes)
            rom[at++] = b;
    }
    // One register write takes three port writes: slot select, register select, data. slot_value
    // is the raw select value and not the slot index, since every eighth value is skipped: 8
    // selects slot 7.
    void reg(int slot_value, int reg, uint8_t data)
    {
        multipcm::write(chip, 1, static_cast<uint8_t>(slot_value));
        multipcm::write(chip, 2, static_cast<uint8_t>(reg));
        multipcm::write(chip, 0, data);
    }
    // Sample, octave 1 fnum 0 (one ROM sample per output frame), pan, TL 0 direct, key on.
    void key_on(int slot_value, int sample, int pan = 0)
    {
        reg(slot_value, 0, static_cast<uint8_t>(pan << 4));
        // Writing the sample number loads its header, and on a playing slot it also restarts the
        // voice.
        reg(slot_value, 1, static_cast<uint8_t>(sample));
        reg(slot_value, 2, static_cast<uint8_t>((sample >> 8) & 1));
        reg(slot_value, 3, 0x10);
        reg(slot_value, 5, 0x01);
        // Key on goes last, so the voice starts with pan, pitch and level already in place.
        reg(slot_value, 4, 0x80);
    }
    std::vector<int32_t> render(uint32_t frames)
    {
        // Left and right alternate, so frame n is at 2n and 2n + 1.
        std::vector<int32_t> out(2 * frames);
        multipcm::render(chip, out.data(), frames);
        return out;
    }
};

// The square of the first check: 446 samples of 0x40 then 0xC0 at ROM 0x100, looping.
void put_square(chip_fixture& f)
{
    header h;
    h.start = 0x100;
    h.end_field = 0x10000 - 446;
    f.put_header(0, h);
    for (int i = 0; i < 446; ++i)
        f.rom[0x100 + i] = i < 223 ? 0x40 : 0xC0;
}

// What one full-level, centre-panned voice at the top of its attack outputs for a 16-bit sample value:
// envelope level 1023 is 4052, the level table at pan 0, TL 0 is 1024.
int32_t full_level(int32_t sample)
{
    // For 0x4000: 16384 × 4052 >> 10 is 64832, and 1024 × 64832 >> 12 is 16208.
    const int32_t o = static_cast<int32_t>((int64_t{sample} * 4052) >> 10);
    return static_cast<int32_t>((int64_t{1024} * o) >> 12);
}

// Zeros are skipped without forgetting the last sign, so a step through zero from plus to minus
// counts once and a silent channel counts none.
int zero_crossings(const std::vector<int32_t>& frames, int channel)
{
    int crossings = 0, last_sign = 0;
    for (std::size_t i = channel; i < frames.size(); i += 2) {
        const int sign = frames[i] > 0 ? 1 : frames[i] < 0 ? -1 : 0;
        if (sign != 0 && last_sign != 0 && sign != last_sign)
            ++crossings;
        if (sign != 0)
            last_sign = sign;
    }
    return crossings;
}

// Turns a trace variable on for one scope and removes it afterwards, so that later tests print
// nothing. It keeps the pointer and not a copy, so the name must outlive it; string literals do.
class scoped_env {
public:
    explicit scoped_env(const char* name) : name_(name) { setenv(name, "1", 1); }
    ~scoped_env() { unsetenv(name_); }

private:
    const char* name_;
};

TEST(MultiPcm, SquareWaveCrossesZeroTwicePerPeriodOnBothChannels)
{
    chip_fixture f;
    put_square(f);
    ASSERT_NE(f.make(), nullptr);
    f.key_on(0, 0);
    const std::vector<int32_t> out = f.render(44642);

    // 44642 frames hold about 100 periods of 446 samples, with two crossings each. The margin
    // covers the cut at either end.
    EXPECT_NEAR(zero_crossings(out, 0), 200, 2);
    for (std::size_t i = 0; i < out.size(); i += 2)
        ASSERT_EQ(out[i], out[i + 1]) << "frame " << i / 2;
    // One output frame late (the interpolation starts from the previous sample 0), then exact levels.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], full_level(0x4000));
    // Source sample 223 is the first of the negative half, and with the one-frame delay it comes
    // out at frame 224.
    EXPECT_EQ(out[2 * 224], full_level(-0x4000));
    EXPECT_EQ(full_level(0x4000), 16208);
}

TEST(MultiPcm, PanSevenEightAndNineSilenceLeftBothAndRight)
{
    struct pan_case {
        int pan;
        bool left, right;
    };
    for (const pan_case c : {pan_case{7, false, true}, pan_case{8, false, false}, pan_case{9, true, false}}) {
        chip_fixture f;
        put_square(f);
        f.make();
        f.key_on(0, 0, c.pan);
        const std::vector<int32_t> out = f.render(1000);
        EXPECT_EQ(zero_crossings(out, 0) > 0, c.left) << "pan " << c.pan;
        EXPECT_EQ(zero_crossings(out, 1) > 0, c.right) << "pan " << c.pan;
        for (std::size_t i = 0; i < out.size(); i += 2) {
            // A muted side has to be exactly zero. Counting crossings alone would let a constant
            // offset through.
            if (!c.left) {
                ASSERT_EQ(out[i], 0);
            }
            if (!c.right) {
                ASSERT_EQ(out[i + 1], 0);
            }
        }
    }
}

TEST(MultiPcm, SlotSelectSkipsEveryEighthValueAndRegisterSelectClampsToSeven)
{
    chip_fixture f;
    put_square(f);
    f.make();
    for (int dead : {7, 15, 23, 31}) {
        f.key_on(dead, 0);
        EXPECT_EQ(multipcm::active_voices(f.chip), 0) << dead;
    }
    f.key_on(8, 0);
    // The slot index is the select value less one for each skipped value below it: 8 - 1 = 7 and
    // 30 - 3 = 27, the last slot.
    EXPECT_TRUE(f.chip->slots[7].playing);
    f.key_on(30, 0);
    EXPECT_TRUE(f.chip->slots[27].playing);
    EXPECT_EQ(multipcm::active_voices(f.chip), 2);

    multipcm::write(f.chip, 1, 0);
    // Register 9 does not exist and is taken as 7, so the data write below lands in register 7 of
    // slot 0.
    multipcm::write(f.chip, 2, 9);
    EXPECT_EQ(f.chip->selected_register, 7);
    multipcm::write(f.chip, 0, 0x5A);
    EXPECT_EQ(f.chip->slots[0].regs[7], 0x5A);
    multipcm::write(f.chip, 3, 0xFF);  // no such port
    EXPECT_EQ(multipcm::read_status(f.chip), 0);
}

TEST(MultiPcm, HeaderPastTheRomReadsAsZerosAndPlaysSilently)
{
    chip_fixture f(0x100);
    // The ROM is filled with a non-zero byte, so the zero fields below cannot come from a header
    // read wrapped into it.
    for (uint8_t& b : f.rom)
        b = 0x40;
    f.make();
    f.key_on(0, 100);  // header at 1200, past the 256-byte ROM
    const multipcm_slot& slot = f.chip->slots[0];
    EXPECT_EQ(slot.start, 0u);
    EXPECT_EQ(slot.loop, 0u);
    EXPECT_EQ(slot.end, 0x10000u);
    EXPECT_EQ(slot.ar_rate, 0);
    EXPECT_EQ(slot.d1r_rate, 0);
    EXPECT_EQ(slot.d2r_rate, 0);
    EXPECT_EQ(slot.rr_rate, 0);
    EXPECT_EQ(multipcm::active_voices(f.chip), 1);
    // The voice is active and its samples are 0x40, but the envelope never leaves 0, so nothing is
    // heard.
    for (int32_t sample : f.render(2000))
        ASSERT_EQ(sample, 0);
    EXPECT_EQ(slot.eg_level, 0);  // attack rate 0 holds the level
}

TEST(MultiPcm, KeyOffWithReleaseFifteenStopsAtOnceAndLeavesSilentSlotsAlone)
{
    chip_fixture f;
    header h;
    h.start = 0x100;
    h.end_field = 0x10000 - 446;
    // Release rate 15 ends the voice on the key-off write itself, before any frame is rendered.
    h.rr = 15;
    f.put_header(0, h);
    f.make();
    f.key_on(0, 0);
    ASSERT_EQ(multipcm::active_voices(f.chip), 1);
    f.reg(0, 4, 0x00);
    EXPECT_EQ(multipcm::active_voices(f.chip), 0);

    // A copy, not a reference, so it keeps the state from before the write. Key off on a silent
    // slot must not move it into release.
    const multipcm_slot before = f.chip->slots[3];
    f.reg(3, 4, 0x00);
    EXPECT_EQ(f.chip->slots[3].eg_state, before.eg_state);
    EXPECT_EQ(f.chip->slots[3].playing, 0);
}

TEST(MultiPcm, ReleaseRunsDownToSilenceAndStopsTheVoice)
{
    chip_fixture f;
    put_square(f);
    // Byte 10 of the first header holds krs and rr. It has to be patched after put_square(), which
    // writes rr 0 there.
    f.rom[10] = 0xFE;  // krs 15, rr 14: a ramp, not the instant stop of rr 15
    f.make();
    f.key_on(0, 0);
    f.render(10);
    f.reg(0, 4, 0x00);
    // State 3 is the release. The voice still counts as active until the ramp reaches silence.
    EXPECT_EQ(f.chip->slots[0].eg_state, 3);
    EXPECT_EQ(multipcm::active_voices(f.chip), 1);
    f.render(44642);
    EXPECT_EQ(multipcm::active_voices(f.chip), 0);
}

TEST(MultiPcm, RegisterOneOnAPlayingSlotRestartsWithTheNewSample)
{
    chip_fixture f;
    put_square(f);
    header second;
    second.start = 0x1000;
    second.end_field = 0x10000 - 16;
    f.put_header(1, second);
    for (int i = 0; i < 16; ++i)
        f.rom[0x1000 + i] = 0x20;
    f.make();
    f.key_on(0, 0);
    f.render(300);
    ASSERT_NE(f.chip->slots[0].position, 0u);

    // Writing the sample number alone, without another key on, sends the voice back to position 0
    // and to the attack, state 0.
    f.reg(0, 1, 1);
    EXPECT_EQ(f.chip->slots[0].position, 0u);
    EXPECT_EQ(f.chip->slots[0].start, 0x1000u);
    EXPECT_EQ(f.chip->slots[0].eg_state, 0);
    const std::vector<int32_t> out = f.render(3);
    // The restart also clears the previous sample that interpolation starts from. Otherwise the
    // first frame would carry a remnant of the square wave.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], full_level(0x2000));
    EXPECT_EQ(out[4], full_level(0x2000));
}

TEST(MultiPcm, TwelveBitSamplesTakeTheirLowNibblesFromTheMiddleByte)
{
    chip_fixture f;
    header h;
    h.start = 0x400000 | 0x300;  // format bit 2: 12-bit
    h.end_field = 0x10000 - 4;
    f.put_header(0, h);
    // Three bytes hold two samples. From 12 34 56 the first is 0x12 with the low nibble of 0x34,
    // giving 0x1240, and the second is 0x56 with the high nibble, giving 0x5630. The second group
    // has the top bit set to test the sign.
    f.put(0x300, {0x12, 0x34, 0x56, 0xF0, 0xAB, 0x80});
    f.make();
    f.key_on(0, 0);
    // Five frames for four samples, because the output runs one frame late.
    const std::vector<int32_t> out = f.render(5);
    EXPECT_EQ(out[2], full_level(0x1240));
    EXPECT_EQ(out[4], full_level(0x5630));
    EXPECT_EQ(out[6], full_level(static_cast<int16_t>(0xF0B0)));
    EXPECT_EQ(out[8], full_level(static_cast<int16_t>(0x80A0)));
}

TEST(MultiPcm, BankTwoMapsBitTwentyAddressesToTheThirdMegabyte)
{
    chip_fixture f;
    header h;
    h.start = 0x100000 | 0x40;
    h.end_field = 0x10000 - 8;
    f.put_header(0, h);
    for (int i = 0; i < 8; ++i) {
        f.rom[0x100040 + i] = 0x10;  // the unbanked window: must not be read
        f.rom[0x200040 + i] = 0x30;
    }
    f.make();
    multipcm::set_bank(f.chip, 2 | 4);  // only the low two bits count
    // The bank replaces bit 20 and is not added to it: 0x100040 becomes 0x200040, not 0x300040.
    EXPECT_EQ(f.chip->bank, 0x200000u);
    f.key_on(0, 0);
    EXPECT_EQ(f.render(3)[4], full_level(0x3000));
}

TEST(MultiPcm, AdvanceKeepsTheFractionAndFillsTheRingToItsFreeSpace)
{
    chip_fixture f;
    put_square(f);
    f.make();
    // A frame takes slightly more than 224 clocks, so 224 produce nothing. The remainder must be
    // kept for the next single clock to complete the frame.
    multipcm::advance(f.chip, 224);  // 0.99998 of a frame
    EXPECT_EQ(f.chip->ring_write, 0u);
    multipcm::advance(f.chip, 1);
    EXPECT_EQ(f.chip->ring_write, 1u);

    f.key_on(0, 0);
    multipcm::advance(f.chip, 10'000'000);  // 44,642 frames due
    // The ring keeps one entry free, so that a full ring can be told from an empty one; hence 4095
    // frames.
    EXPECT_EQ((f.chip->ring_write - f.chip->ring_read) & multipcm::ring_mask, 4095u);
    const uint32_t position = f.chip->slots[0].position;
    multipcm::advance(f.chip, 1'000'000);
    EXPECT_EQ(f.chip->slots[0].position, position) << "a full ring generates nothing";
}

TEST(MultiPcm, RenderHandsOutBufferedFramesBeforeGeneratingNewOnes)
{
    chip_fixture ahead, direct;
    put_square(ahead);
    put_square(direct);
    ahead.make();
    direct.make();
    ahead.key_on(0, 0);
    direct.key_on(0, 0);
    multipcm::advance(ahead.chip, 10'000'000);  // fills 4095 frames, drops the surplus

    // The surplus frames must not move the voice on. The 4095 buffered frames and the 905
    // generated after them then join without a gap and match a chip that was never run ahead.
    const std::vector<int32_t> expected = direct.render(5000);
    EXPECT_EQ(ahead.render(5000), expected);
    EXPECT_EQ(ahead.chip->ring_read, ahead.chip->ring_write);
}

TEST(MultiPcm, WriteCountCountsTheCallsOfEveryChip)
{
    chip_fixture a, b;
    a.make();
    b.make();
    // The counter is shared by all chips and by earlier tests, so the difference is compared. Two
    // register writes make three calls each, and the write to port 7, which does not exist, also
    // counts.
    const uint64_t before = multipcm::write_count();
    a.reg(0, 0, 0x10);
    b.reg(1, 2, 0x00);
    multipcm::write(b.chip, 7, 0);
    EXPECT_EQ(multipcm::write_count() - before, 7u);
}

TEST(MultiPcm, MissingChipIsAccepted)
{
    multipcm::write(nullptr, 0, 1);
    multipcm::set_bank(nullptr, 1);
    multipcm::advance(nullptr, 100);
    multipcm::reset(nullptr);
    int32_t frame[2] = {1, 1};
    multipcm::render(nullptr, frame, 1);
    EXPECT_EQ(multipcm::active_voices(nullptr), 0);
    EXPECT_EQ(multipcm::read_status(nullptr), 0);
    multipcm::destroy(nullptr);
}

TEST(MultiPcm, ResetSilencesEverySlotAndEmptiesTheRing)
{
    chip_fixture f;
    put_square(f);
    f.make();
    f.key_on(0, 0);
    // Select value 8 leaves slot 7 selected, and the calls below leave a bank and buffered frames
    // behind, so each field checked after the reset had something to clear.
    f.key_on(8, 0);
    multipcm::set_bank(f.chip, 1);
    multipcm::advance(f.chip, 1000);
    multipcm::reset(f.chip);
    EXPECT_EQ(multipcm::active_voices(f.chip), 0);
    EXPECT_EQ(f.chip->bank, 0u);
    EXPECT_EQ(f.chip->ring_write, 0u);
    EXPECT_EQ(f.chip->sample_clock, 0u);
    EXPECT_EQ(f.chip->selected_slot, 0);
}

TEST(MultiPcm, PitchStepsAcrossOctavesIncludingTheTopOnes)
{
    chip_fixture f;
    f.make();
    struct pitch_case {
        uint8_t reg3, reg2;
        // 4096 is one ROM sample per output frame. The step is 4096 × 2^(octave - 1) × (1024 +
        // fnum) / 1024 with a signed octave: nibble 0xF is -1 and gives 1024, while octave 7 with
        // fnum 1023 gives 64 × 2047 / 1024 times the base.
        double step;
    };
    // reg3 high nibble octave, low nibble fnum bits 6-9; reg2 fnum bits 0-5 in its top six bits.
    for (const pitch_case c : {pitch_case{0x10, 0x00, 4096.0}, pitch_case{0x00, 0x00, 2048.0},
                               pitch_case{0x20, 0x00, 8192.0}, pitch_case{0xF0, 0x00, 1024.0},
                               pitch_case{0x7F, 0xFC, 4096.0 * 64 * 2047 / 1024}}) {
        f.reg(0, 3, c.reg3);
        f.reg(0, 2, c.reg2);
        EXPECT_NEAR(f.chip->slots[0].step, c.step, c.step * 0.001) << std::hex << int(c.reg3);
    }
}

TEST(MultiPcm, KeyScalingShiftsTheRatesByOctaveAndFrequency)
{
    chip_fixture f;
    f.make();
    struct rate_case {
        uint8_t ar, krs, reg3;
        // Index into attack_rate. For ar 5, krs 2 and reg3 0x18 the correction is 1 + 2 × (1 + 2)
        // = 7, so the entry is 20 + 7 = 27. krs 15 switches the correction off, and ar 15 takes
        // entry 63 whatever the octave.
        int entry;
    };
    // correction = fnum bit 9 + 2 x (signed octave + krs), added to 4 x rate, clamped to 0..63.
    for (const rate_case c : {rate_case{5, 15, 0x10, 20}, rate_case{5, 2, 0x18, 27}, rate_case{5, 0, 0xC0, 12},
                              rate_case{1, 0, 0x80, 0}, rate_case{14, 14, 0x70, 63}, rate_case{15, 0, 0x80, 63}}) {
        header h;
        h.ar = c.ar;
        h.krs = c.krs;
        f.put_header(0, h);
        // The pitch is written before the sample and the key on, since the rates depend on the
        // octave.
        f.reg(0, 3, c.reg3);
        f.reg(0, 1, 0);
        f.reg(0, 4, 0x80);
        EXPECT_EQ(f.chip->slots[0].ar_rate, f.chip->attack_rate[c.entry]) << int(c.ar) << " " << int(c.krs);
    }
    EXPECT_EQ(f.chip->attack_rate[63], 0x4000000);
    EXPECT_EQ(f.chip->attack_rate[3], 0);
}

TEST(MultiPcm, LfoFrequencyZeroTruncatesTheOscillatorStep)
{
    chip_fixture f;
    f.make();
    f.reg(0, 6, 0x01);  // frequency 0, pitch depth 1
    // A step of 0 means the oscillator stands still. Bits 3 to 5 of the register are the frequency
    // and the low three bits the depth, so 0x39 is frequency 7, depth 1.
    EXPECT_EQ(f.chip->slots[0].plfo.phase_step, 0);
    EXPECT_EQ(f.chip->slots[0].plfo.depth, 1);
    f.reg(0, 6, 0x39);  // frequency 7
    EXPECT_EQ(f.chip->slots[0].plfo.phase_step, 10);
    f.reg(0, 7, 0x03);
    EXPECT_EQ(f.chip->slots[0].alfo.depth, 3);
    EXPECT_EQ(f.chip->slots[0].alfo.scale, f.chip->amplitude_scale[3]);
}

TEST(MultiPcm, StoppedAmplitudeLfoHoldsAConstantAttenuation)
{
    chip_fixture f;
    put_square(f);
    f.rom[11] = 0x07;  // am: depth 7 (24 dB) at LFO frequency 0, whose step truncates to 0
    f.make();
    f.key_on(0, 0);
    EXPECT_EQ(f.chip->slots[0].alfo.depth, 7);
    // 200 frames stay within the first 223 samples, all 0x40, so a single level is expected
    // throughout.
    const std::vector<int32_t> out = f.render(200);
    // Waveform entry 0 is 255; its 24 dB scale entry is 16, so v = 0x4000 x 256 >> 12 = 1024.
    for (std::size_t frame = 1; frame < 200; ++frame)
        ASSERT_EQ(out[2 * frame], full_level(1024)) << frame;
    EXPECT_EQ(f.chip->slots[0].alfo.phase, 0u);
}

TEST(MultiPcm, RunningPitchLfoBendsTheStepUpwardFirst)
{
    chip_fixture f;
    header h;
    h.start = 0x100;
    // The header leaves end_field at 0, so the sample is 0x10000 long and the position cannot loop
    // during 2000 frames.
    h.lfo = 0x3F;  // frequency 7, depth 7
    f.put_header(0, h);
    f.make();
    f.key_on(0, 0);
    f.render(2000);
    // The triangle starts at its middle and rises first, so the voice runs ahead of one sample a frame.
    EXPECT_GT(f.chip->slots[0].position, 2000u * 4096);
    EXPECT_LT(f.chip->slots[0].position, 2000u * 4096 * 105 / 100);  // 79 cents at most
    EXPECT_EQ(f.chip->slots[0].plfo.phase, 2000u * 10);
}

TEST(MultiPcm, KeyOnTracePrintsTheVoice)
{
    chip_fixture f;
    put_square(f);
    f.make();
    // Set after the chip was made and still effective, so the variable is not read in
    // initialize().
    scoped_env trace("MODEL1_AUDIO_KEY_TRACE");
    testing::internal::CaptureStderr();
    f.key_on(0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "MultiPCM key-on slot=0 sample=0 start=000100 loop=0000 end=01be pan=0 tl=00 atk=f d1=0 d2=0 rel=0 "
              "bank=000000\n");
}

TEST(MultiPcm, TotalLevelTraceShowsARampThatThenReachesItsTarget)
{
    chip_fixture f;
    put_square(f);
    f.make();
    f.key_on(0, 0);
    scoped_env trace("MODEL1_AUDIO_REG_TRACE");
    testing::internal::CaptureStderr();
    // The upper seven bits are the target level and bit 0 asks for a direct change. 0x14 is target
    // 0x0A as a ramp, 0x03 is target 1 at once.
    f.reg(0, 5, 0x14);
    f.reg(0, 5, 0x14);  // unchanged: no line
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "MultiPCM TL slot=0 data=14 current=00 target=0a ramp\n");
    // 10 × 4096 / 76 is about 539, so 600 frames are enough, and the level must then stop at its
    // target.
    f.render(600);  // 10 steps of 4096 at +76 a frame
    EXPECT_EQ(f.chip->slots[0].tl >> 12, 10);
    testing::internal::CaptureStderr();
    f.reg(0, 5, 0x03);
    // For a direct change the line is printed after the level was set, so current already equals
    // target.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "MultiPCM TL slot=0 data=03 current=01 target=01 direct\n");
}

}  // namespace
