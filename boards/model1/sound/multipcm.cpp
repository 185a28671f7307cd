/*
 * Mixes 28 sample voices into a stereo stream, driven by register writes and elapsed 68000 cycles.
 * A write selects a slot or register, or changes a register of the selected slot; writing the
 * sample number copies a ROM header into the slot, and key-on starts its note. advance turns
 * cycles into frames and queues them in a ring, and render drains that ring before generating the
 * rest directly. Both paths end in generate_sample, which moves each playing slot on by one frame.
 * Register values act on frames generated after the write, so call advance up to a write's moment
 * before making it.
 */
#include "boards/model1/sound/multipcm.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::atomic<uint64_t> write_calls{0};

// Envelope stage times in milliseconds, fastest last.
constexpr float stage_times[60] = {
    6222.95f, 4978.37f, 4148.66f, 3556.01f, 3111.47f, 2489.21f, 2074.33f, 1778.0f, 1555.74f, 1244.63f,
    1037.19f, 889.02f,  777.87f,  622.31f,  518.59f,  444.54f,  388.93f,  311.16f, 259.32f,  222.27f,
    194.47f,  155.6f,   129.66f,  111.16f,  97.23f,   77.82f,   64.85f,   55.6f,   48.62f,   38.91f,
    32.43f,   27.8f,    24.31f,   19.46f,   16.24f,   13.92f,   12.15f,   9.75f,   8.12f,    6.98f,
    6.08f,    4.9f,     4.08f,    3.49f,    3.04f,    2.49f,    2.13f,    1.9f,    1.72f,    1.41f,
    1.18f,    1.04f,    0.91f,    0.73f,    0.59f,    0.5f,     0.45f,    0.45f,   0.45f,    0.45f};
// Swing in cents to either side of the nominal pitch, by 3-bit depth. generate_sample skips the
// LFO at depth 0, so that row has no audible effect.
constexpr float pitch_lfo_cents[8] = {0.0f, 3.378f, 5.065f, 6.75f, 10.114f, 20.17f, 40.18f, 79.307f};
constexpr float amplitude_lfo_db[8] = {0.0f, 0.4f, 0.8f, 1.5f, 3.0f, 6.0f, 12.0f, 24.0f};
constexpr float lfo_hz[8] = {0.168f, 2.019f, 3.196f, 4.206f, 5.215f, 5.888f, 6.224f, 7.066f};

// 44,642 Hz output samples per 10 MHz 68000 cycle, 32-bit fraction.
constexpr uint64_t samples_per_cycle = 19173593;
// Envelope levels are 10.16 and their upper ten bits index envelope_level, so 0x3FF0000 is index
// 1023, the last entry. instant_rate is 1024 << 16, more than the whole range, so an attack at
// that rate ends in one step.
constexpr int32_t eg_full = 0x3FF0000;
constexpr int32_t instant_rate = 0x4000000;

// A note passes from attack through the decays by itself; release is entered only by key_off, from
// whichever stage the note is in.
enum : int32_t { eg_attack = 0, eg_decay1 = 1, eg_decay2 = 2, eg_release = 3 };

// Only the variable's presence counts: a value of 0 also turns the trace on.
bool trace_on(const char* name)
{
    return std::getenv(name) != nullptr;
}

void build_tables(multipcm& chip)
{
    // Rates 0 to 3 are zero, so a stage that uses one holds its level for good.
    for (int i = 0; i < 4; ++i) {
        chip.attack_rate[i] = 0;
        chip.decay_rate[i] = 0;
    }
    for (int i = 4; i < 64; ++i) {
        // A rate is the range 1024 << 16 divided by the stage's length in samples, and decays last
        // 14.32833 times as long as attacks. Index 4 is 6222.95 ms, about 274,432 samples, which
        // gives 244 per sample for attack and 17 for decay.
        const float t = stage_times[i - 4];
        const float attack_samples = static_cast<float>(static_cast<double>(t) * 44100.0 / 1000.0);
        const float decay_samples = static_cast<float>(static_cast<double>(t) * 14.32833 * 44100.0 / 1000.0);
        if (i < 63)
            chip.attack_rate[i] = static_cast<int32_t>(67108864.0f / attack_samples);
        chip.decay_rate[i] = static_cast<int32_t>(67108864.0f / decay_samples);
    }
    chip.attack_rate[63] = instant_rate;

    // Covers one octave with 12 fraction bits: entry 0 is 44642 x 4096 and entry 1023 is just
    // under twice that. set_pitch shifts the entry to reach the other octaves.
    for (int i = 0; i < 1024; ++i)
        chip.frequency_step[i] =
            static_cast<uint32_t>(static_cast<float>(i + 1024) * 44642.0f / 1024.0f * 4096.0f);

    for (int pan = 0; pan < 16; ++pan) {
        for (int t = 0; t < 128; ++t) {
            // Each total-level step takes off 0.375 dB. The factor 0.25 leaves headroom and is
            // made up by the smaller shift after the envelope in generate_sample.
            const float base = std::pow(10.0f, static_cast<float>(t) * -24.0f / 64.0f / 20.0f) * 0.25f;
            float left = base, right = base;
            // Pan 0 is centred. 1 to 6 lower the left side by 3 dB a step and 7 mutes it; 8 mutes
            // both; 9 mutes the right, and 10 to 15 bring it back from -18 dB to -3 dB.
            if (pan >= 1 && pan <= 6) {
                left = std::pow(10.0f, -3.0f * static_cast<float>(pan) / 20.0f) * base;
            } else if (pan == 7) {
                left = 0.0f;
            } else if (pan == 8) {
                left = right = 0.0f;
            } else if (pan == 9) {
                right = 0.0f;
            } else if (pan >= 10) {
                right = std::pow(10.0f, -3.0f * static_cast<float>(16 - pan) / 20.0f) * base;
            }
            chip.left_level[pan * 128 + t] = static_cast<int32_t>(left * 4096.0f);
            chip.right_level[pan * 128 + t] = static_cast<int32_t>(right * 4096.0f);
        }
    }

    for (int i = 0; i < 1024; ++i) {
        // The index is linear in decibels, so constant envelope rates give exponential fades.
        // Index 0 is -96 dB, which truncates to 0 and is silent; index 1023 gives 4052 of 4096.
        const float db = 96.0f - static_cast<float>(i) * 96.0f / 1024.0f;
        chip.envelope_level[i] = static_cast<int32_t>(std::pow(10.0f, -db / 20.0f) * 4096.0f);
    }
    // tl is an attenuation, so the negative step makes a voice louder. A level is 4096 wide:
    // getting louder takes about 27 samples a level, getting quieter about 54.
    chip.tl_ramp_down = -152;
    chip.tl_ramp_up = 76;

    // The pitch wave is a triangle that starts at its centre, 128, and swings between 1 and 255.
    // The amplitude wave starts at 255, falls to 0 at index 128 and climbs back.
    for (int i = 0; i < 256; ++i) {
        if (i < 64)
            chip.pitch_wave[i] = 128 + 2 * i;
        else if (i < 128)
            chip.pitch_wave[i] = 383 - 2 * i;
        else if (i < 192)
            chip.pitch_wave[i] = 384 - 2 * i;
        else
            chip.pitch_wave[i] = 2 * i - 383;
        chip.amplitude_wave[i] = i < 128 ? 255 - 2 * i : 2 * (i - 128);
    }
    for (int d = 0; d < 8; ++d) {
        for (int k = 0; k < 256; ++k) {
            // Both scales are factors with 8 fraction bits, 256 being unity. Wave value 128 gives
            // no pitch change, while at depth 7 the value 255 gives 267, nearly 79 cents up.
            const float cents = static_cast<float>(k - 128) * pitch_lfo_cents[d] / 128.0f / 1200.0f;
            chip.pitch_scale[d][k] = static_cast<int32_t>(std::pow(2.0f, cents) * 256.0f);
            const float db = -static_cast<float>(k) * amplitude_lfo_db[d] / 256.0f / 20.0f;
            chip.amplitude_scale[d][k] = static_cast<int32_t>(std::pow(10.0f, db) * 256.0f);
        }
    }
}

uint8_t header_byte(const multipcm& chip, uint32_t offset)
{
    return offset < chip.rom_size ? chip.rom[offset] : 0;
}

// Bit 20 of a sample address selects the banked upper window.
uint8_t sample_byte(const multipcm& chip, uint32_t address)
{
    // Only the low 20 bits are an offset. With bank 0x200000, address 0x123456 reads ROM offset
    // 0x223456, while 0x023456 ignores the bank.
    uint32_t offset = address & 0xFFFFF;
    if (address & 0x100000)
        offset += chip.bank;
    return offset < chip.rom_size ? chip.rom[offset] : 0;
}

int32_t fetch_sample(const multipcm& chip, const multipcm_slot& slot, uint32_t index)
{
    if (!(slot.format & 4))
        return static_cast<int16_t>(sample_byte(chip, slot.start + index) << 8);
    // Two 12-bit samples share three bytes: the outer bytes hold the upper eight bits and the
    // middle one both low nibbles. Index 5 uses byte 8 and the high nibble of byte 7. Results are
    // left-aligned to 16 bits, so both formats have equal loudness.
    const uint32_t group = slot.start + 3 * (index >> 1);
    const uint8_t middle = sample_byte(chip, group + 1);
    if (index & 1)
        return static_cast<int16_t>(sample_byte(chip, group + 2) << 8 | (middle & 0xF0));
    return static_cast<int16_t>(sample_byte(chip, group) << 8 | (middle & 0x0F) << 4);
}

void set_up_lfos(multipcm& chip, multipcm_slot& slot)
{
    // A full wave is 65536 phase units, 256 entries with 8 fraction bits. 7.066 Hz gives 10 units
    // per frame after truncation. The phase itself is kept, so a new set-up does not restart the
    // wave.
    const int32_t step =
        static_cast<int32_t>(lfo_hz[slot.lfo_frequency] * 256.0f / 44642.0f * 256.0f);
    slot.plfo.phase_step = step;
    slot.alfo.phase_step = step;
    slot.plfo.wave = chip.pitch_wave;
    slot.alfo.wave = chip.amplitude_wave;
    slot.plfo.scale = chip.pitch_scale[slot.plfo.depth];
    slot.alfo.scale = chip.amplitude_scale[slot.alfo.depth];
}

void set_pitch(multipcm& chip, multipcm_slot& slot)
{
    slot.octave = slot.regs[3] >> 4;
    // The 10-bit mantissa spans two registers: four bits from register 3 above six from register
    // 2.
    slot.fnum = static_cast<uint16_t>((slot.regs[3] & 0xF) << 6 | slot.regs[2] >> 2);
    // Octave 1 means no shift. Octave 0 wraps to 15, which has bit 3 set and so shifts right by 16
    // - 15 = 1, halving the pitch.
    const uint32_t shift = (slot.octave - 1u) & 0xF;
    // 64 bits: the largest step shifted by the top octaves no longer fits 32.
    uint64_t f = chip.frequency_step[slot.fnum];
    if (shift & 8)
        f >>= 16 - shift;
    else
        f <<= shift;
    // Dividing by the output rate leaves a 20.12 step: mantissa 512 in octave 2 gives 12288, three
    // source samples per frame.
    slot.step = static_cast<int32_t>(static_cast<float>(f) / 44642.0f);
}

// Values 0 and 15 bypass the key scaling, so they stay the slowest and fastest rates at every
// pitch. The rest are clamped: value 2 with correction -10 would be index -2 and uses 0.
int32_t scaled_rate(const int32_t* table, int32_t correction, uint8_t value)
{
    if (value == 0)
        return table[0];
    if (value == 15)
        return table[63];
    return table[std::clamp(correction + 4 * value, 0, 63)];
}

void compute_rates(multipcm& chip, multipcm_slot& slot)
{
    const int32_t octave = (slot.octave & 8) ? slot.octave - 16 : slot.octave;
    // Higher notes get faster envelopes, unless krs is 15. Octave 14 counts as -2; with krs 3 and
    // the mantissa's top bit set the correction is 1 + 2 x 1 = 3, so an attack value of 8 uses
    // index 35.
    const int32_t correction = slot.krs == 15 ? 0 : ((slot.fnum >> 9) & 1) + 2 * (octave + slot.krs);
    slot.ar_rate = scaled_rate(chip.attack_rate, correction, slot.ar);
    slot.d1r_rate = scaled_rate(chip.decay_rate, correction, slot.d1r);
    slot.d2r_rate = scaled_rate(chip.decay_rate, correction, slot.d2r);
    slot.rr_rate = scaled_rate(chip.decay_rate, correction, slot.rr);
    slot.dl_level = 15 - slot.dl;
}

// Rates are taken from the pitch at this moment, so later pitch writes do not rescale a sounding
// note. The total level jumps to its target, and the LFO phases run on.
void start_note(multipcm& chip, multipcm_slot& slot)
{
    slot.position = 0;
    slot.prev_sample = 0;
    slot.tl = slot.tl_target << 12;
    compute_rates(chip, slot);
    slot.eg_level = 0;
    slot.eg_state = eg_attack;
}

uint32_t sample_number(const multipcm_slot& slot)
{
    // Bit 8 of the number sits in register 2, but only a write to register 1 loads the header.
    // Register 2 must therefore be written first for samples above 255.
    return slot.regs[1] + 256u * (slot.regs[2] & 1u);
}

// Headers sit unbanked at sample x 12; past the ROM they read as zeros.
void load_header(multipcm& chip, multipcm_slot& slot)
{
    const uint32_t at = sample_number(slot) * 12;
    uint8_t h[12];
    for (uint32_t i = 0; i < 12; ++i)
        h[i] = header_byte(chip, at + i);
    const uint32_t address = uint32_t{h[0]} << 16 | uint32_t{h[1]} << 8 | h[2];
    slot.start = address & 0x3FFFFF;
    slot.format = static_cast<uint8_t>((address >> 20) & 0xE);
    slot.loop = uint32_t{h[3]} << 8 | h[4];
    // The header stores the length as a 16-bit negative: 0xF000 means 0x1000 samples, and 0 means
    // 0x10000.
    slot.end = 0x10000 - (uint32_t{h[5]} << 8 | h[6]);
    slot.lfo_byte = h[7];
    slot.ar = h[8] >> 4;
    slot.d1r = h[8] & 0xF;
    slot.dl = h[9] >> 4;
    slot.d2r = h[9] & 0xF;
    slot.krs = h[10] >> 4;
    slot.rr = h[10] & 0xF;
    slot.am = h[11] & 0xF;

    // The header overrides earlier LFO writes, so a program that wants other LFO settings must
    // write registers 6 and 7 after register 1.
    slot.regs[6] = slot.lfo_byte;
    slot.regs[7] = slot.am;
    slot.lfo_frequency = (slot.lfo_byte >> 3) & 7;
    slot.plfo.depth = slot.lfo_byte & 7;
    slot.alfo.depth = slot.am & 7;
    if (slot.lfo_byte != 0 || slot.am != 0)
        set_up_lfos(chip, slot);
    // Changing the sample of a sounding slot restarts the note from the new header's start.
    if (slot.playing)
        start_note(chip, slot);
}

void key_on(multipcm& chip, multipcm_slot& slot, long index)
{
    slot.playing = 1;
    start_note(chip, slot);
    if (trace_on("MODEL1_AUDIO_KEY_TRACE"))
        std::fprintf(stderr,
                     "MultiPCM key-on slot=%ld sample=%u start=%06x loop=%04x end=%04x pan=%x tl=%02x atk=%x d1=%x "
                     "d2=%x rel=%x bank=%06x\n",
                     index, sample_number(slot), slot.start, slot.loop, slot.end, static_cast<unsigned>(slot.pan),
                     static_cast<unsigned>(slot.tl_target), slot.ar, slot.d1r, slot.d2r, slot.rr, chip.bank);
}

void key_off(multipcm_slot& slot)
{
    if (!slot.playing)
        return;
    // Release value 15 cuts the note at once; otherwise the slot stays playing until envelope_step
    // brings it down to zero.
    if (slot.rr == 15)
        slot.playing = 0;
    else
        slot.eg_state = eg_release;
}

void set_total_level(const multipcm& chip, multipcm_slot& slot, uint8_t data, uint8_t previous, long index)
{
    slot.tl_target = data >> 1;
    const bool direct = data & 1;
    if (direct)
        slot.tl = slot.tl_target << 12;
    else
        slot.tl_step = slot.tl_target < (slot.tl >> 12) ? chip.tl_ramp_down : chip.tl_ramp_up;
    if (data != previous && trace_on("MODEL1_AUDIO_REG_TRACE"))
        std::fprintf(stderr, "MultiPCM TL slot=%ld data=%02x current=%02x target=%02x %s\n", index,
                     static_cast<unsigned>(data), static_cast<unsigned>(slot.tl >> 12),
                     static_cast<unsigned>(slot.tl_target), direct ? "direct" : "ramp");
}

void write_register(multipcm& chip, long index, int reg, uint8_t data)
{
    multipcm_slot& slot = chip.slots[index];
    const uint8_t previous = slot.regs[reg];
    slot.regs[reg] = data;
    switch (reg) {
    case 0:
        slot.pan = data >> 4;
        break;
    case 1:
        load_header(chip, slot);
        break;
    case 2:
    case 3:
        set_pitch(chip, slot);
        break;
    case 4:
        if (data & 0x80)
            key_on(chip, slot, index);
        else
            key_off(slot);
        break;
    case 5:
        set_total_level(chip, slot, data, previous, index);
        break;
    default:  // 6, 7
        slot.plfo.depth = slot.regs[6] & 7;
        slot.alfo.depth = slot.regs[7] & 7;
        slot.lfo_frequency = (slot.regs[6] >> 3) & 7;
        // A zero write skips the set-up, so the LFO that stays on keeps the step it had.
        if (data != 0)
            set_up_lfos(chip, slot);
        break;
    }
}

// Slot numbers by port-1 value & 0x1F; every eighth value addresses nothing.
constexpr int8_t slot_map[32] = {0,  1,  2,  3,  4,  5,  6,  -1, 7,  8,  9,  10, 11, 12, 13, -1,
                                 14, 15, 16, 17, 18, 19, 20, -1, 21, 22, 23, 24, 25, 26, 27, -1};

int32_t envelope_step(const multipcm& chip, multipcm_slot& slot)
{
    switch (slot.eg_state) {
    case eg_attack:
        slot.eg_level += slot.ar_rate;
        if (slot.eg_level >= eg_full) {
            slot.eg_level = eg_full;
            slot.eg_state = slot.d1r_rate >= instant_rate ? eg_decay2 : eg_decay1;
            return chip.envelope_level[1023];
        }
        break;
    case eg_decay1:
        slot.eg_level = std::max(slot.eg_level - slot.d1r_rate, 0);
        // The top four bits of the level are compared: dl 3 gives dl_level 12, so the stage ends
        // below 13 << 22. With dl 0 it ends after one step.
        if (slot.eg_level == 0 || (slot.eg_level >> 22) <= slot.dl_level)
            slot.eg_state = eg_decay2;
        break;
    case eg_decay2:
        slot.eg_level = std::max(slot.eg_level - slot.d2r_rate, 0);
        break;
    default:
        slot.eg_level -= slot.rr_rate;
        if (slot.eg_level <= 0) {
            slot.eg_level = 0;
            slot.playing = 0;
        }
        break;
    }
    return chip.envelope_level[slot.eg_level >> 16];
}

void generate_into_ring(multipcm& chip, uint32_t count)
{
    for (uint32_t n = 0; n < count; ++n) {
        int32_t* frame = chip.ring[chip.ring_write];
        multipcm::generate_sample(&chip, frame[0], frame[1]);
        chip.ring_write = (chip.ring_write + 1) & multipcm::ring_mask;
    }
}

}  // namespace

multipcm* multipcm::initialize(const uint8_t* rom, uint32_t rom_size)
{
    multipcm* chip = new (std::nothrow) multipcm;
    if (!chip)
        return nullptr;
    // Clearing the whole block works because every member is plain data. The slots later point
    // into the chip's own tables, so a chip must not be copied.
    std::memset(static_cast<void*>(chip), 0, sizeof(multipcm));
    chip->rom = rom;
    chip->rom_size = rom ? rom_size : 0;
    build_tables(*chip);
    for (multipcm_slot& slot : chip->slots) {
        // Pointers valid from the start, so no depth can ever reach an unset table.
        slot.plfo.wave = chip->pitch_wave;
        slot.alfo.wave = chip->amplitude_wave;
        slot.plfo.scale = chip->pitch_scale[0];
        slot.alfo.scale = chip->amplitude_scale[0];
    }
    return chip;
}

void multipcm::destroy(multipcm* chip)
{
    delete chip;
}

void multipcm::reset(multipcm* chip)
{
    if (!chip)
        return;
    // Slot registers, loaded headers and tables survive a reset; a slot sounds again only after a
    // key-on.
    for (multipcm_slot& slot : chip->slots)
        slot.playing = 0;
    chip->selected_slot = 0;
    chip->selected_register = 0;
    chip->bank = 0;
    chip->ring_write = 0;
    chip->ring_read = 0;
    chip->sample_clock = 0;
}

void multipcm::write(multipcm* chip, int port, uint8_t data)
{
    if (!chip)
        return;
    write_calls.fetch_add(1, std::memory_order_relaxed);
    switch (port) {
    case 0:
        if (chip->selected_slot >= 0 && chip->selected_slot < slot_count)
            write_register(*chip, chip->selected_slot, chip->selected_register, data);
        break;
    case 1:
        // An unmapped value stores -1, and port 0 writes are then dropped until a mapped slot is
        // selected.
        chip->selected_slot = slot_map[data & 0x1F];
        break;
    case 2:
        chip->selected_register = std::min<int32_t>(data, 7);
        break;
    default:
        break;
    }
}

void multipcm::set_bank(multipcm* chip, uint32_t value)
{
    if (chip)
        chip->bank = (value & 3) << 20;
}

uint8_t multipcm::read_status(multipcm*)
{
    return 0;
}

void multipcm::generate_sample(multipcm* chip, int32_t& left, int32_t& right)
{
    // Sums wrap in 32 bits, as the chip's accumulators do.
    uint32_t sum_left = 0, sum_right = 0;
    if (chip) {
        for (multipcm_slot& slot : chip->slots) {
            if (!slot.playing)
                continue;
            const uint32_t index = slot.position >> 12;
            const int64_t frac = slot.position & 0xFFF;
            const int32_t level_index = slot.pan * 128 + (slot.tl >> 12);
            const int32_t s = fetch_sample(*chip, slot, index);
            // Interpolates from the previously fetched sample to the current one, so the output
            // trails the position by up to one source sample.
            int64_t v = (frac * s + (4096 - frac) * slot.prev_sample) >> 12;

            int32_t step = slot.step;
            if (slot.plfo.depth != 0) {
                slot.plfo.phase += static_cast<uint32_t>(slot.plfo.phase_step);
                const int64_t m = slot.plfo.scale[slot.plfo.wave[(slot.plfo.phase >> 8) & 0xFF]];
                step = static_cast<int32_t>((m * 16 * slot.step) >> 12);
            }
            slot.position += static_cast<uint32_t>(step);
            if ((slot.position >> 12) != index)
                slot.prev_sample = s;
            // The fraction survives the jump, and prev_sample still holds the sample before it,
            // which keeps the join smooth. With loop 0x100 and end 0x1000, position 0x1000.8
            // becomes 0x100.8.
            if (slot.position >= slot.end << 12)
                slot.position -= (slot.end - slot.loop) << 12;

            if ((slot.tl >> 12) != slot.tl_target)
                slot.tl += slot.tl_step;

            if (slot.alfo.depth != 0) {
                slot.alfo.phase += static_cast<uint32_t>(slot.alfo.phase_step);
                const int64_t m = slot.alfo.scale[slot.alfo.wave[(slot.alfo.phase >> 8) & 0xFF]];
                v = (v * (m * 16)) >> 12;
            }

            const int64_t e = envelope_step(*chip, slot);
            // Shifting by 10 instead of 12 gives back the factor of four taken in the level
            // tables. A sample of 16000 at envelope 4052 becomes 63312, and at centre level 1024
            // ends as 15828.
            const int64_t o = static_cast<int32_t>((v * e) >> 10);
            sum_left += static_cast<uint32_t>(static_cast<int32_t>((chip->left_level[level_index] * o) >> 12));
            sum_right += static_cast<uint32_t>(static_cast<int32_t>((chip->right_level[level_index] * o) >> 12));
        }
    }
    left = static_cast<int32_t>(sum_left);
    right = static_cast<int32_t>(sum_right);
}

void multipcm::advance(multipcm* chip, uint32_t cycles)
{
    if (!chip)
        return;
    // The clock keeps the fraction between calls: 224 cycles from zero yield no frame, 225 yield
    // one.
    chip->sample_clock += uint64_t{cycles} * samples_per_cycle;
    if (chip->sample_clock < (uint64_t{1} << 32))
        return;
    const uint64_t due = chip->sample_clock >> 32;
    chip->sample_clock &= 0xFFFFFFFFu;
    // One ring entry stays unused so that equal positions mean empty; an empty ring takes 4095
    // frames. Frames due beyond the free space are dropped, not owed.
    const uint32_t free = (chip->ring_read - chip->ring_write - 1) & ring_mask;
    generate_into_ring(*chip, static_cast<uint32_t>(std::min<uint64_t>(due, free)));
}

void multipcm::render(multipcm* chip, int32_t* output, uint32_t count)
{
    if (!chip || !output)
        return;
    const uint32_t buffered = (chip->ring_write - chip->ring_read) & ring_mask;
    const uint32_t copied = std::min(count, buffered);
    for (uint32_t n = 0; n < copied; ++n) {
        output[2 * n] = chip->ring[chip->ring_read][0];
        output[2 * n + 1] = chip->ring[chip->ring_read][1];
        chip->ring_read = (chip->ring_read + 1) & ring_mask;
    }
    // A shortfall moves the voices on without drawing on sample_clock.
    for (uint32_t n = copied; n < count; ++n)
        generate_sample(chip, output[2 * n], output[2 * n + 1]);
}

int multipcm::active_voices(const multipcm* chip)
{
    if (!chip)
        return 0;
    int count = 0;
    for (const multipcm_slot& slot : chip->slots)
        count += slot.playing ? 1 : 0;
    return count;
}

uint64_t multipcm::write_count()
{
    return write_calls.load(std::memory_order_relaxed);
}
