/*
 * Lets the emulated machine write C352 registers on one thread while another renders the sound.
 * Writes go through a ring to the audio thread, which applies them to the chip, mixes a block,
 * processes its level and hands it to OpenAL. Reads are answered from shadow words holding a write
 * count in the high half and a value in the low half, so the chip itself is left to the audio
 * thread while that runs. The ring has room for one writing and one reading thread, no more.
 */
#include "boards/system22/system22_audio.h"

#include "input/rumble.h"
#include "session/openal_stream.h"

#include <AL/al.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr double target_rms = 6000.0;
constexpr std::size_t flag_register = 3;

std::size_t flag_word(std::size_t voice)
{
    // Voice 2 has its flags at word 19.
    return voice * 8 + flag_register;
}

// Has to match what c352_core::key_command_write does to the flags: 0x4002 becomes 0x8002, and
// 0x6000, with both key bits, becomes 0.
uint16_t predicted_flags(uint16_t flags)
{
    if (flags & c352_flag::key_on)
        flags = static_cast<uint16_t>((flags & ~(c352_flag::key_on | c352_flag::loop_history)) | c352_flag::busy);
    if (flags & c352_flag::key_off)
        flags = static_cast<uint16_t>(flags & ~(c352_flag::busy | c352_flag::key_off));
    return flags;
}

}  // namespace

audio_system::audio_system()
{
    level_.reset();
    trace_writes_ = std::getenv("DUDUVO_AUDIO_TRACE") != nullptr;
}

audio_system::~audio_system()
{
    shutdown();
}

bool audio_system::initialize()
{
    if (openal_ready_)
        return true;
    level_.reset();
    // Shadow and applied counts both start at 0; refresh_shadow accepts a chip value only while
    // the two agree.
    for (auto& word : shadow_)
        word.store(0, std::memory_order_relaxed);
    applied_count_.fill(0);
    const openal_open opened = device_.open();
    if (opened != openal_open::opened) {
        std::fprintf(stderr, opened == openal_open::no_device ? "OpenAL: no output device available\n"
                                                              : "OpenAL: context creation failed\n");
        return false;
    }
    queue_ = device_.stream_queue(buffers_, sample_rate, block_frames, buffer_count);
    if (!device_.make_stream(source_, queue_)) {
        std::fprintf(stderr, "OpenAL: source/buffer allocation failed\n");
        shutdown();
        return false;
    }
    openal_ready_ = true;
    std::printf("Audio initialized: C352 %d voices at %d Hz, shared target %.0f RMS\n", c352_core::voice_count,
                sample_rate, target_rms);
    return true;
}

void audio_system::shutdown()
{
    // The audio thread uses the source and the queue, so it must have ended before they are
    // closed.
    stop();
    device_.close_stream(source_, queue_);
    openal_ready_ = false;
}

void audio_system::start()
{
    // The exchange lets one caller through; a second start while running does nothing.
    if (!openal_ready_ || running_.exchange(true))
        return;
    // Assigning to a std::thread that is still joinable would terminate the process.
    if (thread_.joinable())
        thread_.join();  // a thread that ended on its own
    thread_ = std::thread([this] { run(); });
}

void audio_system::stop()
{
    // The streaming loop polls this flag, and the join waits until it has seen it. Must not be
    // called on the audio thread, which cannot join itself.
    running_.store(false);
    if (thread_.joinable())
        thread_.join();
}

void audio_system::set_sample_rom(const uint8_t* data, std::size_t size)
{
    // While running, the audio thread reads the ROM without a lock.
    if (running_.load()) {
        std::fprintf(stderr, "C352 sample ROM cannot be changed while audio is running\n");
        return;
    }
    chip_.set_sample_rom(data, size);
}

void audio_system::set_volumes(int master, int music, int effects)
{
    master_volume_.store(std::clamp(master, 0, 200), std::memory_order_relaxed);
    music_volume_.store(std::clamp(music, 0, 100), std::memory_order_relaxed);
    effects_volume_.store(std::clamp(effects, 0, 100), std::memory_order_relaxed);
}

void audio_system::predict_key_command()
{
    float strength = 0.0f;
    for (std::size_t voice = 0; voice < c352_core::voice_count; ++voice) {
        std::atomic<uint32_t>& word = shadow_[flag_word(voice)];
        uint32_t current = word.load(std::memory_order_relaxed);
        // Taken before the prediction, which clears the key-on bit tested below.
        const uint16_t flags = static_cast<uint16_t>(current);
        // The count stays: this is what the chip will report once it has the command.
        while (!word.compare_exchange_weak(current, (current & 0xFFFF0000u) | predicted_flags(uint16_t(current)),
                                           std::memory_order_relaxed)) {
        }
        if (!feedback_enabled || !(flags & c352_flag::key_on) || (flags & c352_flag::loop))
            continue;
        if (voice == 30 || voice == 31) {
            strength = std::max(strength, 0.88f);
        } else if (voice == 27 || voice == 28) {
            const uint16_t front = static_cast<uint16_t>(shadow_[voice * 8].load(std::memory_order_relaxed));
            const uint16_t rear = static_cast<uint16_t>(shadow_[voice * 8 + 1].load(std::memory_order_relaxed));
            const int m = std::max({front >> 8, front & 0xFF, rear >> 8, rear & 0xFF});
            // Volume 32 gives 0.25 + 0.36 = 0.61; from 57 upwards the 0.8 cap holds. A peak of 0
            // or 1 gives no rumble.
            if (m > 1)
                strength = std::max(strength, std::min(static_cast<float>(m) / 128.0f + 0.36f, 0.8f));
        }
    }
    // One call per key command, with the strongest voice's value.
    if (strength > 0.0f)
        rumble_feed_audio_peak(strength);
}

bool audio_system::write_c352(uint16_t index, uint16_t value)
{
    const std::size_t write = write_index_.load(std::memory_order_relaxed);
    const std::size_t next = (write + 1) % ring_size;
    // One slot stays free, so that equal indices mean empty and the ring holds ring_size - 1
    // entries.
    const bool full = next == read_index_.load(std::memory_order_acquire);
    uint16_t count = 0;
    if (index < shadow_words) {
        const uint32_t old = shadow_[index].load(std::memory_order_relaxed);
        // A dropped write keeps the count, so the chip's value may still replace it.
        count = static_cast<uint16_t>((old >> 16) + (full ? 0 : 1));
        // Stored before the entry is published: were the audio thread to apply it first, the
        // counts would differ and the chip's value would be turned away.
        shadow_[index].store(static_cast<uint32_t>(count) << 16 | value, std::memory_order_relaxed);
    }
    // The audio thread may not reach the command for a while; predicting its effect lets a read
    // straight after it see the voice busy.
    if (index == c352_core::key_command)
        predict_key_command();
    if (full) {
        dropped_writes_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    ring_[write] = {index, value, count};
    // The release pairs with the acquire in drain_register_writes, so the entry is complete before
    // the audio thread can see it.
    write_index_.store(next, std::memory_order_release);
    return true;
}

uint16_t audio_system::read_c352(uint16_t index) const
{
    return index < shadow_words ? static_cast<uint16_t>(shadow_[index].load(std::memory_order_relaxed)) : 0;
}

// Replaces the value only when no newer write to that register is under way. If writes 5 and 6 are
// queued, the word already carries count 6, so the chip's value after write 5 is dropped and the
// one after write 6 goes in. A failed exchange reloads the word and checks the count again.
void audio_system::refresh_shadow(std::size_t index, uint16_t value)
{
    const uint32_t applied = static_cast<uint32_t>(applied_count_[index]) << 16;
    std::atomic<uint32_t>& word = shadow_[index];
    uint32_t current = word.load(std::memory_order_relaxed);
    while ((current & 0xFFFF0000u) == applied &&
           !word.compare_exchange_weak(current, applied | value, std::memory_order_relaxed)) {
    }
}

// Flags are the voice registers the chip changes by itself, at key commands, loop turns and voice
// ends, so they need copying back without a write.
void audio_system::refresh_flag_words()
{
    for (std::size_t voice = 0; voice < c352_core::voice_count; ++voice)
        refresh_shadow(flag_word(voice), chip_.voice_register(flag_word(voice)));
}

void audio_system::drain_register_writes()
{
    // The end is read once, so a writer that keeps adding entries cannot hold up the block.
    const std::size_t end = write_index_.load(std::memory_order_acquire);
    std::size_t read = read_index_.load(std::memory_order_relaxed);
    for (; read != end; read = (read + 1) % ring_size) {
        const ring_entry entry = ring_[read];
        if (trace_writes_ && trace_count_ < trace_limit) {
            std::printf("C352 write[%u]: offset=%03x data=%04x\n", trace_count_, entry.index, entry.value);
            ++trace_count_;
        }
        chip_.write_register(entry.index, entry.value);
        if (entry.index >= shadow_words)
            continue;
        applied_count_[entry.index] = entry.count;
        // Other words, the key command among them, read back as 0 once applied, as they do in
        // c352_core::read_register.
        uint16_t value = 0;
        if (entry.index < c352_core::voice_registers)
            value = chip_.voice_register(entry.index);
        else if (entry.index == c352_core::control_register)
            value = chip_.control();
        refresh_shadow(entry.index, value);
        if (entry.index == c352_core::key_command)
            refresh_flag_words();
    }
    // Slots are given back in one go, after the whole batch has been copied and applied.
    read_index_.store(read, std::memory_order_release);
}

void audio_system::render_block()
{
    // Writes queued since the last block take effect together at the start of this one.
    drain_register_writes();
    const int music = music_volume_.load(std::memory_order_relaxed);
    const int effects = effects_volume_.load(std::memory_order_relaxed);
    chip_.mix(mix_.data(), block_frames, music, effects);
    audio_block_stats stats;
    // The mix is still unclamped 32-bit sums. Music 80 and effects 60 are passed on as their mean,
    // 70.
    process_audio_block(stats, level_, mix_.data(), output_.data(), output_.size(), 2, sample_rate,
                        master_volume_.load(std::memory_order_relaxed), (music + effects) / 2);
    block_peak_.store(stats.peak, std::memory_order_relaxed);
    busy_voices_.store(chip_.active_voice_count(), std::memory_order_relaxed);
    refresh_flag_words();  // so the MCU sees voices that ended
}

void audio_system::fill_buffer(unsigned int buffer)
{
    // alBufferData copies the block, so output_ can be reused for the next buffer.
    render_block();
    alBufferData(buffer, AL_FORMAT_STEREO16, output_.data(), static_cast<ALsizei>(output_.size() * sizeof(int16_t)),
                 sample_rate);
}

void audio_system::run()
{
    if (!device_.make_current()) {
        // Clearing the flag lets a later start() try again; it joins this finished thread first.
        running_.store(false);
        return;
    }
    stream_openal_source(
        source_, queue_, [this] { return running_.load(); }, [this] { return paused.load(); },
        [this](unsigned int buffer) { fill_buffer(buffer); });
}
