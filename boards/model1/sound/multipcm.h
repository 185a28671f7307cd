// Sega MultiPCM: 28 sample voices at 44,642 Hz with pitch, a four-stage envelope, a total level that
// ramps, panning and two LFOs. Integer per sample; floating point only builds the tables.
// One chip belongs to one thread (the sound worker); only write_count may be read from anywhere.
#pragma once

#include <cstdint>

struct multipcm_lfo {
    uint32_t phase;  // bits 8-15 index the waveform
    int32_t phase_step;
    const int32_t* wave;
    const int32_t* scale;
    uint8_t depth;  // 0 = off
};

struct multipcm_slot {
    uint8_t regs[8];
    uint8_t playing;
    uint32_t start;
    uint32_t loop;
    uint32_t end;
    uint8_t ar, d1r, d2r, dl, rr, krs;
    uint8_t lfo_byte;
    uint8_t am;
    uint8_t format;  // bit 2: 12-bit samples
    uint32_t position;  // 20.12
    uint8_t octave;
    uint16_t fnum;
    int32_t step;  // 20.12 per output sample
    int32_t pan;
    int32_t tl;  // 7.12
    int32_t tl_target;
    int32_t tl_step;
    int32_t prev_sample;
    int32_t eg_level;  // 10.16, 0..0x3FF0000
    int32_t eg_state;  // 0 attack, 1 first decay, 2 second decay, 3 release
    int32_t ar_rate, d1r_rate, d2r_rate, rr_rate;
    int32_t dl_level;
    uint8_t lfo_frequency;
    multipcm_lfo plfo, alfo;
};

struct multipcm {
    static constexpr int slot_count = 28;
    static constexpr uint32_t ring_size = 4096;
    static constexpr uint32_t ring_mask = ring_size - 1;
    static constexpr int output_rate = 44642;

    const uint8_t* rom;  // not owned
    uint32_t rom_size;
    uint32_t bank;  // ROM offset of the upper 1 MiB window
    multipcm_slot slots[slot_count];
    int32_t selected_slot;  // outside 0..27 disables data writes
    int32_t selected_register;

    int32_t attack_rate[64];
    int32_t decay_rate[64];
    uint32_t frequency_step[1024];
    int32_t left_level[2048];
    int32_t right_level[2048];
    int32_t envelope_level[1024];
    int32_t tl_ramp_down;
    int32_t tl_ramp_up;
    int32_t pitch_wave[256];
    int32_t amplitude_wave[256];
    int32_t pitch_scale[8][256];
    int32_t amplitude_scale[8][256];

    int32_t ring[ring_size][2];
    uint32_t ring_write;
    uint32_t ring_read;
    uint64_t sample_clock;  // 32-bit fraction of samples owed

    // Every operation accepts a null chip and then does nothing (or returns 0).
    // The ROM must outlive the chip. Null when allocation fails.
    static multipcm* initialize(const uint8_t* rom, uint32_t rom_size);
    static void destroy(multipcm* chip);
    static void reset(multipcm* chip);
    // Port 0 data, 1 slot select, 2 register select; other ports are ignored.
    static void write(multipcm* chip, int port, uint8_t data);
    static void set_bank(multipcm* chip, uint32_t value);
    static uint8_t read_status(multipcm* chip);
    // Generates the frames that fall due in that many 10 MHz 68000 cycles into the ring, as far as it has room.
    static void advance(multipcm* chip, uint32_t cycles);
    // count stereo frames (left, right): buffered ones first, then freshly generated.
    static void render(multipcm* chip, int32_t* output, uint32_t count);
    // One output frame of all playing slots.
    static void generate_sample(multipcm* chip, int32_t& left, int32_t& right);
    static int active_voices(const multipcm* chip);
    // Calls of write on every chip in the process; any thread.
    static uint64_t write_count();
};
