// Namco C352: 32 voices playing 8-bit linear or mu-law samples, or noise, from the sample ROM, with
// forward, reverse and ping-pong loops and four ramped volumes per voice. A plain state object with no
// clock of its own: its owner applies register writes and asks for output frames, all on one thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace c352_flag {
constexpr uint16_t busy = 0x8000;
constexpr uint16_t key_on = 0x4000;
constexpr uint16_t key_off = 0x2000;  // also set when a one-shot voice ends
constexpr uint16_t loop_history = 0x0800;
constexpr uint16_t invert_rear_left = 0x0200;
constexpr uint16_t invert_front_left = 0x0100;
constexpr uint16_t invert_right = 0x0080;  // both right channels
constexpr uint16_t backwards = 0x0040;     // ping-pong currently going down
constexpr uint16_t linked = 0x0020;        // a loop wraps into the bank held in the start register
constexpr uint16_t noise = 0x0010;
constexpr uint16_t mulaw = 0x0008;
constexpr uint16_t no_interpolation = 0x0004;
constexpr uint16_t loop = 0x0002;
constexpr uint16_t reverse = 0x0001;
}  // namespace c352_flag

struct c352_voice {
    uint32_t position = 0;  // bank in bits 16-23, address in bits 0-15
    uint32_t counter = 0;   // 16-bit phase; a carry out of bit 15 fetches the next sample
    int16_t sample = 0;
    int16_t last_sample = 0;
    uint16_t front_volume = 0;  // high byte left, low byte right
    uint16_t rear_volume = 0;
    std::array<uint8_t, 4> current_volume{};  // front left, front right, rear left, rear right
    uint16_t frequency = 0;
    uint16_t flags = 0;
    uint16_t bank = 0;
    uint16_t start = 0;
    uint16_t end = 0;
    uint16_t loop = 0;
};

// mu-law: the table entry of the byte; linear: the byte times 256.
int16_t c352_decode_sample(const std::array<int16_t, 256>& mulaw_table, uint8_t byte, bool mulaw);
// One step of a volume towards its target.
inline uint8_t c352_ramp_volume(uint8_t current, uint8_t target)
{
    return static_cast<uint8_t>(current + (current < target) - (current > target));
}

class c352_core {
public:
    static constexpr int voice_count = 32;
    static constexpr std::size_t voice_registers = 0x100;  // voice = index / 8, register = index & 7
    static constexpr std::size_t control_register = 0x200;
    static constexpr std::size_t key_command = 0x202;
    static constexpr uint16_t noise_seed = 0x1234;

    c352_core();

    // Clears all 32 voices and reseeds the noise register.
    void reset_voices();
    // Copies the image; null or size 0 empties it.
    void set_sample_rom(const uint8_t* data, std::size_t size);

    uint16_t read_register(std::size_t index) const;
    void write_register(std::size_t index, uint16_t value);
    // Register index & 7 of voice index / 8 for indices below 0x100, else 0.
    uint16_t voice_register(std::size_t index) const;

    // Writes frames interleaved left/right pairs; looping voices play at the music level, one-shots at the
    // effects level (both 0-100).
    void mix(int32_t* frames_out, int frames, int music_level, int effects_level);
    // As mix, clamped to 16 bits; nothing for a null output or a count below 1.
    void render(int16_t* samples_out, int frames, int music_level, int effects_level);

    int active_voice_count() const;
    const c352_voice& voice(int index) const { return voices_[static_cast<std::size_t>(index) & 31]; }
    uint16_t noise_register() const { return noise_; }
    uint16_t control() const { return control_; }
    const std::array<int16_t, 256>& mulaw_table() const { return mulaw_table_; }

private:
    void key_command_write();
    void fetch_sample(c352_voice& voice);
    template <bool full_level>
    void mix_voice(c352_voice& voice, int32_t* sums, int end_frame, int32_t level, int first_frame);

    std::array<c352_voice, voice_count> voices_{};
    std::array<int16_t, 256> mulaw_table_{};
    std::vector<uint8_t> sample_rom_;
    uint16_t noise_ = noise_seed;
    uint16_t control_ = 0;
    bool trace_key_on_ = false;
};
