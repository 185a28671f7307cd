/*
 * Turns register writes into summed stereo frames. Voice registers take written values at once,
 * but a voice starts when a key command latches its position and marks it busy; mixing then steps
 * busy voices through the sample ROM. For an output frame a voice adds its frequency to a 16-bit
 * phase, fetches a sample on a carry, ramps its volumes and adds four scaled channels to the left
 * and right sums. Noise voices share one register, so the order in which they step changes the
 * sound. Nothing here locks, so register writes must fall between mix calls.
 */
#include "boards/system22/c352_core.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

int16_t c352_decode_sample(const std::array<int16_t, 256>& mulaw_table, uint8_t byte, bool mulaw)
{
    // Linear bytes are signed: 0x7F gives 32512 and 0x80 gives -32768.
    return mulaw ? mulaw_table[byte] : static_cast<int16_t>(static_cast<uint16_t>(byte << 8));
}

c352_core::c352_core()
{
    int a = 0;
    // The step widens as i grows: entry 16 is 512, entry 24 is 1024, entry 48 is 4096, and entry
    // 127, the largest, is 31232, which still fits 16 bits.
    for (int i = 0; i < 128; ++i) {
        mulaw_table_[static_cast<std::size_t>(i)] = static_cast<int16_t>(32 * a);
        a += i < 16 ? 1 : i < 24 ? 2 : i < 48 ? 4 : i < 100 ? 8 : 16;
    }
    // The complement is cut to a multiple of 32, so the upper half is the lower one negated and
    // moved down by 32: 0 gives -32 and 512 gives -544.
    for (std::size_t i = 0; i < 128; ++i)
        mulaw_table_[128 + i] = static_cast<int16_t>(~static_cast<uint16_t>(mulaw_table_[i]) & 0xFFE0);
    trace_key_on_ = std::getenv("DUDUVO_AUDIO_TRACE") || std::getenv("DUDUVO_FEEDBACK_TRACE");
    reset_voices();
}

void c352_core::reset_voices()
{
    voices_.fill(c352_voice{});
    noise_ = noise_seed;
}

void c352_core::set_sample_rom(const uint8_t* data, std::size_t size)
{
    // Voices keep their positions across a change of image; a position past the new size reads as
    // byte 0 in fetch_sample.
    if (!data || size == 0)
        sample_rom_.clear();
    else
        sample_rom_.assign(data, data + size);
}

uint16_t c352_core::voice_register(std::size_t index) const
{
    if (index >= voice_registers)
        return 0;
    const c352_voice& v = voices_[index / 8];
    switch (index & 7) {
    case 0: return v.front_volume;
    case 1: return v.rear_volume;
    case 2: return v.frequency;
    case 3: return v.flags;
    case 4: return v.bank;
    case 5: return v.start;
    case 6: return v.end;
    default: return v.loop;
    }
}

uint16_t c352_core::read_register(std::size_t index) const
{
    if (index < voice_registers)
        return voice_register(index);
    return index == control_register ? control_ : 0;
}

void c352_core::write_register(std::size_t index, uint16_t value)
{
    // Frequency, volume, end and loop changes reach a playing voice at its next frame. Bank and
    // start do not move it: they are read at key on, and start once more when a linked loop wraps.
    // The key bits wait for the key command.
    if (index < voice_registers) {
        c352_voice& v = voices_[index / 8];
        switch (index & 7) {
        case 0: v.front_volume = value; break;
        case 1: v.rear_volume = value; break;
        case 2: v.frequency = value; break;
        case 3: v.flags = value; break;
        case 4: v.bank = value; break;
        case 5: v.start = value; break;
        case 6: v.end = value; break;
        default: v.loop = value; break;
        }
    } else if (index == control_register) {
        control_ = value;
    } else if (index == key_command) {
        key_command_write();
    }
}

void c352_core::key_command_write()
{
    // Key on is handled before key off, so a voice with both bits set ends up idle.
    for (std::size_t n = 0; n < voices_.size(); ++n) {
        c352_voice& v = voices_[n];
        if (v.flags & c352_flag::key_on) {
            if (trace_key_on_)
                std::printf("C352 keyon voice=%zu flags=%04x vol=%04x/%04x freq=%04x bank=%04x start=%04x end=%04x "
                            "loop=%04x\n",
                            n, v.flags, v.front_volume, v.rear_volume, v.frequency, v.bank, v.start, v.end, v.loop);
            // Bank 0x0012 and start 0x3400 give position 0x123400.
            v.position = static_cast<uint32_t>(v.bank) << 16 | v.start;
            v.sample = 0;
            v.last_sample = 0;
            // With the phase at its top, any non-zero frequency carries on the first frame and
            // fetches the first sample at once: 0xFFFF + 1 = 0x10000.
            v.counter = 0xFFFF;
            v.flags = static_cast<uint16_t>((v.flags & ~(c352_flag::key_on | c352_flag::loop_history)) |
                                            c352_flag::busy);
            v.current_volume.fill(0);
        }
        if (v.flags & c352_flag::key_off) {
            v.counter = 0xFFFF;
            v.flags = static_cast<uint16_t>(v.flags & ~(c352_flag::busy | c352_flag::key_off));
        }
    }
}

void c352_core::fetch_sample(c352_voice& v)
{
    v.last_sample = v.sample;
    if (v.flags & c352_flag::noise) {
        // An odd value is shifted and XORed, an even one just shifted: 0x1234 gives 0x091A, then
        // 0x048D, then 0xFDB0. The position stays put, so a noise voice does not reach its end and
        // plays until keyed off.
        noise_ = static_cast<uint16_t>((noise_ & 1) ? (noise_ >> 1) ^ 0xFFF6 : noise_ >> 1);
        v.sample = static_cast<int16_t>(noise_);
        return;
    }
    const uint8_t byte = v.position < sample_rom_.size() ? sample_rom_[v.position] : 0;
    v.sample = c352_decode_sample(mulaw_table_, byte, (v.flags & c352_flag::mulaw) != 0);
    // End and loop are matched by equality on the low 16 bits, after the byte here has been read.
    // A forward voice started above its end therefore runs on into the next bank until those bits
    // match.
    const uint16_t address = static_cast<uint16_t>(v.position);
    const bool looping = (v.flags & c352_flag::loop) != 0;
    const bool reverse = (v.flags & c352_flag::reverse) != 0;
    if (looping && reverse) {
        // The turning points are not repeated: with loop 2 and end 4 the addresses run 2, 3, 4, 3,
        // 2, 3.
        if (v.flags & c352_flag::backwards) {
            if (address == v.loop) {
                v.flags = static_cast<uint16_t>(v.flags & ~c352_flag::backwards);
                ++v.position;
            } else {
                --v.position;
            }
        } else if (address == v.end) {
            v.flags = static_cast<uint16_t>(v.flags | c352_flag::backwards);
            --v.position;
        } else {
            ++v.position;
        }
    } else if (looping) {
        if (address == v.end) {
            v.flags = static_cast<uint16_t>(v.flags | c352_flag::loop_history);
            // Linked, with start 0x0005 and loop 0x0100, the voice goes on at 0x050100; unlinked
            // from 0x12FFFF it goes back to 0x120100.
            const uint32_t bank = (v.flags & c352_flag::linked) ? static_cast<uint32_t>(v.start) << 16
                                                                 : v.position & 0xFF0000;
            v.position = bank + v.loop;
        } else {
            ++v.position;
        }
    } else if (address == v.end) {
        // End of a one-shot: 0 replaces the byte just read. The frame in progress is still mixed,
        // gliding from last_sample towards 0 if interpolated, and mix_voice stops before the next
        // one.
        v.flags = static_cast<uint16_t>((v.flags | c352_flag::key_off) & ~c352_flag::busy);
        v.sample = 0;
    } else if (reverse) {
        --v.position;
    } else {
        ++v.position;
    }
}

namespace {

// ((s * v) >> 8) * level / 100; at level 100 the scaling is exact and skipped.
template <bool full_level>
int32_t channel(int32_t s, int32_t volume, int32_t level)
{
    // A 16-bit sample times a volume of at most 255 fits 32 bits, and the shift leaves at most
    // 32640 either way, so the product with level fits too.
    const int32_t t = (s * volume) >> 8;
    return full_level ? t : t * level / 100;
}

}  // namespace

// Frames first_frame to end_frame of one busy voice added to the sums, or until the voice ends. The loop bit and so
// the level cannot change within a block; the volumes live in locals meanwhile.
template <bool full_level>
void c352_core::mix_voice(c352_voice& v, int32_t* sums, int end_frame, int32_t level, int first_frame)
{
    int32_t volume[4] = {v.current_volume[0], v.current_volume[1], v.current_volume[2], v.current_volume[3]};
    const int32_t target[4] = {v.front_volume >> 8, v.front_volume & 0xFF, v.rear_volume >> 8, v.rear_volume & 0xFF};
    for (int f = first_frame; f < end_frame && (v.flags & c352_flag::busy); ++f) {
        // Both terms are at most 0xFFFF, so the sum carries at most once and a frame fetches at
        // most one sample. Frequency 0x8000 fetches on every second frame.
        const uint32_t next = v.counter + v.frequency;
        if (next & 0x10000)
            fetch_sample(v);
        // Volumes move by 1 when the phase crosses a multiple of 0x8000, so the ramp speed follows
        // the frequency: at 0x4000 they move every second frame. The test needs the old counter,
        // so it comes before the counter is updated.
        if ((next ^ v.counter) & 0x18000)
            for (int c = 0; c < 4; ++c)
                volume[c] = c352_ramp_volume(static_cast<uint8_t>(volume[c]), static_cast<uint8_t>(target[c]));
        v.counter = next & 0xFFFF;
        int32_t s = v.sample;
        if (!(v.flags & c352_flag::no_interpolation)) {
            // 64 bits: a full swing times the counter overflows 32.
            const int64_t step = (static_cast<int64_t>(v.sample) - v.last_sample) * v.counter;
            // The phase is the weight of the newer sample: from 100 to 300 at counter 0x8000 gives
            // 200.
            s = static_cast<int16_t>(v.last_sample + (step >> 16));
        }
        const int32_t fl = (v.flags & c352_flag::invert_front_left) ? -s : s;
        const int32_t rl = (v.flags & c352_flag::invert_rear_left) ? -s : s;
        const int32_t r = (v.flags & c352_flag::invert_right) ? -s : s;
        sums[2 * f] += channel<full_level>(fl, volume[0], level) + channel<full_level>(rl, volume[2], level);
        sums[2 * f + 1] += channel<full_level>(r, volume[1], level) + channel<full_level>(r, volume[3], level);
    }
    // Saved so that the ramp goes on in the next call, which in frame-by-frame mixing is the very
    // next frame.
    for (std::size_t c = 0; c < 4; ++c)
        v.current_volume[c] = static_cast<uint8_t>(volume[c]);
}

void c352_core::mix(int32_t* frames_out, int frames, int music_level, int effects_level)
{
    if (!frames_out || frames <= 0)
        return;
    const int32_t music = std::clamp(music_level, 0, 100);
    const int32_t effects = std::clamp(effects_level, 0, 100);
    std::fill(frames_out, frames_out + 2 * frames, 0);
    int noise_voices = 0;
    for (const c352_voice& v : voices_)
        noise_voices += (v.flags & (c352_flag::busy | c352_flag::noise)) == (c352_flag::busy | c352_flag::noise);
    // Noise voices share one register, stepped in voice order within each frame; otherwise the voices
    // are independent and each runs through the block alone.
    const bool frame_by_frame = noise_voices > 1;
    // With two noise voices and 256 frames this makes 256 passes of one frame over the voices;
    // otherwise one pass covers the block.
    const int passes = frame_by_frame ? frames : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int end = frame_by_frame ? pass + 1 : frames;
        for (c352_voice& v : voices_) {
            if (!(v.flags & c352_flag::busy))
                continue;
            const int32_t level = (v.flags & c352_flag::loop) ? music : effects;
            if (level == 100)
                mix_voice<true>(v, frames_out, end, level, pass);
            else
                mix_voice<false>(v, frames_out, end, level, pass);
        }
    }
    // 32 voices at full volume reach 2088960 per side, well inside 32 bits. An eighth of that,
    // 261120, still exceeds 16 bits, so the caller has to limit the result.
    for (int i = 0; i < 2 * frames; ++i)
        frames_out[i] >>= 3;
}

void c352_core::render(int16_t* samples_out, int frames, int music_level, int effects_level)
{
    if (!samples_out || frames <= 0)
        return;
    constexpr int chunk = 256;
    std::array<int32_t, 2 * chunk> mixed;
    // 600 frames are mixed as 256, 256 and 88. The voices carry their state across, so the split
    // does not alter the sound.
    for (int done = 0; done < frames;) {
        const int count = std::min(chunk, frames - done);
        mixed.fill(0);
        mix(mixed.data(), count, music_level, effects_level);
        for (int i = 0; i < 2 * count; ++i)
            samples_out[2 * done + i] = static_cast<int16_t>(std::clamp<int32_t>(mixed[static_cast<std::size_t>(i)],
                                                                                 -32768, 32767));
        done += count;
    }
}

int c352_core::active_voice_count() const
{
    return static_cast<int>(std::count_if(voices_.begin(), voices_.end(),
                                          [](const c352_voice& v) { return (v.flags & c352_flag::busy) != 0; }));
}
