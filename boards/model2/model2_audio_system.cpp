/*
 * Emulates the Model 2 sound board, a 68000 driving an SCSP, and streams its output through OpenAL
 * from a worker thread. For each free buffer the worker renders one block in chunks: the CPU runs
 * up to the chunk's due cycle, taking queued command bytes as it goes, then the chip renders the
 * chunk and reply bytes are paced out. The CPU core reaches RAM, ROM and chip registers through
 * the read and write methods at the end, on whichever object was last made current. Commands cross
 * from the caller's thread through a lock-free ring, while volumes and counters are atomics.
 * initialize() must succeed before start() does anything, and stop() undoes both.
 */
#include "boards/model2/model2_audio_system.h"

#include "session/openal_stream.h"

#include <AL/al.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Both clocks serve only the start-up message; cycles_due() paces the CPU. At 11.2896 MHz, one
// 44.1 kHz frame lasts 256 cycles.
constexpr double cpu_mhz = 11.2896;
constexpr double scsp_mhz = 22.5792;
// 3,125 reply bytes a second of 44.1 kHz tick time.
constexpr double reply_bytes_per_tick = 3125.0 / 44100.0;
// Upper bound of one CPU run between two looks at the command ring, so a waiting byte is delayed
// by about one frame's worth of cycles.
constexpr uint32_t cpu_slice = 256;
constexpr uint32_t wave_header_bytes = 44;
// Two channels of two bytes each per frame.
constexpr uint32_t block_bytes = 2 * 2 * model2_audio_system::block_frames;

bool env_set(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

void put_le(uint8_t* at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Called with 0 when the capture opens, to reserve the 44 bytes, and again with the real length at
// the end. It leaves the file position just behind the header, where the first block is then
// appended. The RIFF length excludes its own first 8 bytes, hence data plus 36.
void write_wave_header(std::FILE* file, uint32_t data_bytes)
{
    uint8_t h[wave_header_bytes];
    std::memcpy(h, "RIFF", 4);
    put_le(h + 4, data_bytes + 36, 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put_le(h + 16, 16, 4);
    put_le(h + 20, 1, 2);
    put_le(h + 22, 2, 2);
    put_le(h + 24, model2_audio_system::sample_rate, 4);
    put_le(h + 28, model2_audio_system::sample_rate * 4, 4);
    put_le(h + 32, 4, 2);
    put_le(h + 34, 16, 2);
    std::memcpy(h + 36, "data", 4);
    put_le(h + 40, data_bytes, 4);
    std::fseek(file, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, file);
}

}  // namespace

model2_audio_system::model2_audio_system()
{
    // The core's interrupt level is set without naming an instance, so the handler needs no
    // capture.
    chip_.set_irq_handler([](int level) { m68k_core_set_irq(level); });
}

model2_audio_system::~model2_audio_system()
{
    stop();
}

bool model2_audio_system::initialize(std::span<const uint8_t> sound_program, std::span<const uint8_t> sample_rom)
{
    if (initialized_.load())
        return true;
    level_.reset();
    if (sound_program.empty() || sample_rom.empty())
        return false;
    audio_trace_ = env_set("MODEL2_AUDIO_TRACE");
    voice_trace_ = env_set("MODEL2_VOICE_TRACE");
    sample_trace_ = env_set("MODEL2_SAMPLE_TRACE");
    chip_.set_trace(audio_trace_, env_set("MODEL2_UART_TRACE"));

    program_.assign(sound_program.begin(), sound_program.end());
    samples_.assign(sample_rom.begin(), sample_rom.end());
    ram_.assign(sound_ram_bytes, 0);
    // The 68000 takes its initial stack pointer and program counter from addresses 0 and 4, which
    // are RAM on this board. The vectors must therefore be copied from the program before the core
    // is reset.
    std::copy_n(program_.begin(), std::min<std::size_t>(16, program_.size()), ram_.begin());

    chip_.reset(ram_.data(), ram_.size());
    // Bit 5 set selects the direct sample mapping in sample_byte().
    bank_ = 0x20;
    reply_credit_ = 0.0;
    cycle_lead_ = 0;

    if (const char* path = std::getenv("MODEL2_WAVE_CAPTURE"); path != nullptr && path[0] != '\0') {
        wave_ = std::fopen(path, "wb+");
        wave_bytes_ = 0;
        if (wave_)
            write_wave_header(wave_, 0);
    }

    // The reset fetches its vectors through this object's read methods, so it has to be current
    // first. The worker makes it current again for its own run.
    m68k_memory::make_current(this);
    m68k_core_init();
    m68k_core_set_cpu_type(1);
    m68k_core_pulse_reset();
    m68k_memory::make_current(nullptr);

    const char* failure = nullptr;
    switch (device_.open()) {
    case openal_open::no_device:
        failure = "Model 2 OpenAL: no output device available\n";
        break;
    case openal_open::no_context:
        failure = "Model 2 OpenAL: context creation failed\n";
        break;
    case openal_open::opened:
        queue_ = device_.stream_queue(buffers_, sample_rate, block_frames, buffer_count);
        if (!device_.make_stream(source_, queue_))
            failure = "Model 2 OpenAL: buffer allocation failed\n";
        break;
    }
    // stop() also closes a capture opened above, so a failed attempt leaves a file with just a
    // header, and initialize() can be tried again.
    if (failure) {
        std::fputs(failure, stderr);
        stop();
        return false;
    }
    initialized_.store(true);
    std::printf("Model 2 audio initialized: 68000 %.4f MHz, SCSP %.4f MHz\n", cpu_mhz, scsp_mhz);
    return true;
}

void model2_audio_system::start()
{
    if (!initialized_.load() || running_.load())
        return;
    // Assigning to a std::thread that is still joinable terminates the program, even if its
    // function has returned.
    if (thread_.joinable())
        thread_.join();  // a worker that ended on its own
    // Set before the thread exists: the worker polls this flag and would otherwise quit at once.
    running_.store(true);
    thread_ = std::thread([this] { worker(); });
}

// The worker uses the capture file and the OpenAL source, so it is joined before either is closed.
// Afterwards start() does nothing until initialize() has succeeded again.
void model2_audio_system::stop()
{
    running_.store(false);
    if (thread_.joinable())
        thread_.join();
    finish_wave();
    device_.close_stream(source_, queue_);
    initialized_.store(false);
}

void model2_audio_system::set_volumes(int master, int level1, int level2)
{
    master_.store(std::clamp(master, 0, 200));
    level1_.store(std::clamp(level1, 0, 100));
    level2_.store(std::clamp(level2, 0, 100));
}

// Producer side of the ring, for one calling thread at a time. One slot stays empty to tell full
// from empty, so it holds ring_bytes - 1 bytes; when full, the byte is refused and false returned.
bool model2_audio_system::midi_in(uint8_t byte)
{
    const uint32_t write = ring_write_.load(std::memory_order_relaxed);
    const uint32_t next = (write + 1) % ring_bytes;
    if (next == ring_read_.load(std::memory_order_acquire))
        return false;
    ring_[write] = byte;
    // The release store publishes the byte written just above to the acquire load in
    // move_commands().
    ring_write_.store(next, std::memory_order_release);
    commands_.fetch_add(1, std::memory_order_relaxed);
    if (audio_trace_)
        std::fprintf(stderr, "Model 2 MIDI enqueue %02x\n", byte);
    return true;
}

// Consumer side of the ring. Bytes the chip does not accept stay queued for the next slice, in
// order. The read index is released only after the bytes are copied out, so the producer cannot
// overwrite one still being read.
void model2_audio_system::move_commands()
{
    uint32_t read = ring_read_.load(std::memory_order_relaxed);
    const uint32_t write = ring_write_.load(std::memory_order_acquire);
    while (read != write && chip_.push_midi_input(ring_[read]))
        read = (read + 1) % ring_bytes;
    ring_read_.store(read, std::memory_order_release);
    chip_.midi_input_moved();
}

// Returns the cycles really run, which can exceed the request because an instruction is not cut
// short.
uint32_t model2_audio_system::run_cpu(uint32_t cycles)
{
    uint32_t ran = 0;
    while (ran < cycles) {
        move_commands();
        const int32_t used = m68k_core_execute(static_cast<int32_t>(std::min(cpu_slice, cycles - ran)));
        // A core that makes no progress would loop here forever. The caller sees the shortfall and
        // asks for it again with the next chunk of the same block.
        if (used <= 0)
            break;
        ran += static_cast<uint32_t>(used);
    }
    pc_.store(m68k_core_get_reg(nullptr, 16), std::memory_order_relaxed);
    cycles_.fetch_add(ran, std::memory_order_relaxed);
    return ran;
}

// Paces replies to the serial rate by earning credit per tick. For example, 64 ticks earn about
// 4.54 bytes: four go out and 0.54 is carried over. An empty queue forfeits its credit, so idle
// time cannot buy a burst later. The callback runs on the rendering thread.
void model2_audio_system::send_replies(uint32_t ticks)
{
    if (chip_.midi_output_count() == 0) {
        reply_credit_ = 0.0;
        return;
    }
    reply_credit_ += ticks * reply_bytes_per_tick;
    while (reply_credit_ >= 1.0 && chip_.midi_output_count() > 0) {
        reply_credit_ -= 1.0;
        const uint8_t byte = chip_.pop_midi_output();
        if (reply)
            reply(byte);
    }
}

void model2_audio_system::render_block(int32_t* mix, int16_t* output)
{
    constexpr std::size_t samples = 2 * block_frames;
    // Returning here keeps the CPU and chip frozen as well as silent, and adds nothing to the
    // capture.
    if (paused.load(std::memory_order_relaxed) || ram_.empty()) {
        std::fill_n(mix, samples, 0);
        std::fill_n(output, samples, int16_t{0});
        return;
    }
    m68k_memory::make_current(this);
    const int mix_level = (level1_.load(std::memory_order_relaxed) + level2_.load(std::memory_order_relaxed)) / 2;
    // Cycles are counted from the block's start, including those the previous block already ran.
    // With a lead of 6, the first chunk asks for 6 fewer.
    uint32_t ran = cycle_lead_;
    int voice_sum = 0;
    for (uint32_t frame = 0; frame < block_frames; frame += chunk_frames) {
        const uint32_t frames = std::min(chunk_frames, block_frames - frame);
        const uint32_t due = cycles_due(frame + frames);
        // The CPU runs ahead of the chip within each chunk, so its register writes are in place
        // before that chunk is rendered.
        if (due > ran)
            ran += run_cpu(due - ran);
        chip_.render(mix + 2 * frame, frames, output_gain, mix_level);
        // Weighted by chunk length, so the division after the loop gives the block's average voice
        // count.
        voice_sum += chip_.voices() * static_cast<int>(frames);
        send_replies(chip_.last_ticks());
    }
    // The last instruction may run past the block's end: the next block owes those cycles.
    cycle_lead_ = ran > cycles_per_block ? ran - cycles_per_block : 0;
    process_audio_block(stats_, level_, mix, output, samples, 2, static_cast<int>(sample_rate),
                        master_.load(std::memory_order_relaxed), mix_level);
    peak_.store(stats_.peak, std::memory_order_relaxed);
    voices_.store(voice_sum / static_cast<int>(block_frames), std::memory_order_relaxed);
    // The counter advances only while tracing is on; the first block is traced, then every 60th.
    if (voice_trace_ && trace_blocks_++ % 60 == 0)
        trace_voices(output);
    append_wave(output);
}

// Prints a hash of the block, so that two runs can be compared, then the registers and playback
// state of each sounding slot. The hash mixes whole 16-bit samples in the FNV-1a manner.
void model2_audio_system::trace_voices(const int16_t* output)
{
    uint64_t hash = 0x14650fb0739d0383ull;
    for (std::size_t i = 0; i < 2 * block_frames; ++i) {
        hash ^= static_cast<uint16_t>(output[i]);
        hash *= 0x100000001b3ull;
    }
    std::fprintf(stderr, "Model 2 PCM hash=%016llx voices:", static_cast<unsigned long long>(hash));
    for (int s = 0; s < 32; ++s) {
        const scsp::scsp_chip::slot_state& st = chip_.slot(s);
        if (!st.sounding)
            continue;
        // Each slot has 32 bytes of registers, so slot 3 starts at 96.
        const uint32_t r = static_cast<uint32_t>(s) * 32;
        const uint16_t ctl = chip_.reg(r);
        // The start address has 20 bits, the top four in the control word: a low nibble of 3 and a
        // second word of 0x4000 give 0x34000.
        const uint32_t sa = static_cast<uint32_t>(ctl & 0xF) << 16 | chip_.reg(r + 2);
        // The largest signed byte in the first 1,024 shows whether the slot points at silent
        // memory.
        int largest = 0;
        for (uint32_t a = sa; a < sa + 1024 && a < ram_.size(); ++a)
            largest = std::max(largest, std::abs(static_cast<int>(static_cast<int8_t>(ram_[a]))));
        std::fprintf(stderr,
                     " %u{src%d} %u[ctl=%04x src=%u lp=%u sa=%05x %04x-%04x pos=%04x%c pitch=%04x step=%llx "
                     "eg=%u/%.3f tl=%02x mix=%04x]",
                     static_cast<unsigned>(s), largest, static_cast<unsigned>(s), ctl, (ctl >> 7) & 3u,
                     (ctl >> 5) & 3u, sa, chip_.reg(r + 4), chip_.reg(r + 6),
                     static_cast<unsigned>((st.position >> 32) & 0xFFFF), st.backwards ? '-' : '+',
                     chip_.reg(r + 16), static_cast<unsigned long long>(st.step), static_cast<unsigned>(st.stage),
                     st.level, chip_.reg(r + 12) & 0xFFu, chip_.reg(r + 22));
    }
    std::fputc('\n', stderr);
}

void model2_audio_system::append_wave(const int16_t* output)
{
    // The header's lengths are u32: stop before the RIFF length would pass it.
    if (!wave_ || wave_bytes_ > 0xFFFFFFFFu - 36 - block_bytes)
        return;
    uint8_t bytes[block_bytes];
    for (std::size_t i = 0; i < 2 * block_frames; ++i)
        put_le(bytes + 2 * i, static_cast<uint16_t>(output[i]), 2);
    // Counts what fwrite really wrote, so the final header matches the file even after a short
    // write.
    wave_bytes_ += static_cast<uint32_t>(std::fwrite(bytes, 1, sizeof bytes, wave_));
}

// Clearing the pointer makes a repeated stop() harmless here.
void model2_audio_system::finish_wave()
{
    if (!wave_)
        return;
    write_wave_header(wave_, wave_bytes_);
    std::fclose(wave_);
    wave_ = nullptr;
}

void model2_audio_system::worker()
{
    // Without a current context no AL call can work. Clearing running_ lets a later start() join
    // this thread and try again.
    if (!device_.make_current()) {
        running_.store(false);
        return;
    }
    m68k_memory::make_current(this);
    // Paused, the board renders silence itself: the source keeps playing.
    stream_openal_source(
        source_, queue_, [this] { return running_.load(); }, [] { return false; },
        [this](unsigned int buffer) {
            render_block(mix_.data(), output_.data());
            // alBufferData copies the samples, so the same two arrays serve every buffer.
            alBufferData(buffer, AL_FORMAT_STEREO16, output_.data(), static_cast<ALsizei>(block_bytes),
                         static_cast<ALsizei>(sample_rate));
        });
    m68k_memory::make_current(nullptr);
}

// Maps the bus from 0x800000 up onto the sample ROM. The first 2 MB are fixed; the rest follows
// the bank unless the ROM is 8 MB or less. Address 0xA00010 reads offset 0x200010 when direct and
// 0x800010 when banked. Offsets past the ROM's end read 0xFF.
uint8_t model2_audio_system::sample_byte(uint32_t address)
{
    const bool direct = samples_.size() <= 0x800000 || (bank_ & 0x20) != 0;
    uint32_t offset;
    if (address < 0xA00000)
        offset = address - 0x800000;
    else if (address < 0xE00000)
        offset = direct ? address - 0x800000 : address - 0x200000;
    else
        offset = address - 0xE00000 + (direct ? 0x600000 : 0xA00000);
    const uint8_t value = offset < samples_.size() ? samples_[offset] : 0xFF;
    if (sample_trace_ && sample_reads_ % 65536 == 0)
        std::fprintf(stderr, "Model 2 sample read #%llu bus=%06x rom=%06x value=%02x bank=%04x\n",
                     static_cast<unsigned long long>(sample_reads_), address, offset, value, bank_);
    ++sample_reads_;
    return value;
}

uint32_t model2_audio_system::read8(uint32_t address)
{
    // The 68000 has 24 address lines, so higher bits are dropped. Addresses nothing answers read
    // 0xFF.
    address &= 0xFFFFFF;
    if (address < sound_ram_bytes)
        return address < ram_.size() ? ram_[address] : 0xFF;
    if (address >= 0x100000 && address < 0x101000) {
        return chip_.read8(address - 0x100000);
    }
    if (address >= 0x600000 && address < 0x680000) {
        const uint32_t offset = address - 0x600000;
        return offset < program_.size() ? program_[offset] : 0xFF;
    }
    if (address >= 0x800000)
        return sample_byte(address);
    return 0xFF;
}

uint32_t model2_audio_system::read16(uint32_t address)
{
    address &= 0xFFFFFF;
    // Shortcut for aligned RAM words, stored big-endian like everything the 68000 sees.
    if (address + 1 < ram_.size() && (address & 1) == 0)
        return static_cast<uint32_t>(ram_[address] << 8 | ram_[address + 1]);
    // These two registers are read as one word; other chip words become two byte reads, high byte
    // first.
    if (address == 0x100404 || address == 0x100408)
        return chip_.read16(address - 0x100000);
    const uint32_t high = read8(address);
    return high << 8 | read8(address + 1);
}

uint32_t model2_audio_system::read32(uint32_t address)
{
    const uint32_t high = read16(address);
    return high << 16 | read16(address + 2);
}

void model2_audio_system::write8(uint32_t address, uint32_t value)
{
    address &= 0xFFFFFF;
    const auto byte = static_cast<uint8_t>(value);
    if (address < sound_ram_bytes) {
        if (address < ram_.size())
            ram_[address] = byte;
    } else if (address >= 0x100000 && address < 0x101000) {
        register_writes_.fetch_add(1, std::memory_order_relaxed);
        chip_.write8(address - 0x100000, byte);
    } else if (address == 0x400000) {
        // The bank register is big-endian too: the mapping bit lies in the low byte, at 0x400001.
        // Writes outside RAM, chip and bank are ignored, program ROM included.
        bank_ = static_cast<uint16_t>((bank_ & 0x00FF) | byte << 8);
    } else if (address == 0x400001) {
        bank_ = static_cast<uint16_t>((bank_ & 0xFF00) | byte);
    }
}

void model2_audio_system::write16(uint32_t address, uint32_t value)
{
    address &= 0xFFFFFF;
    // An odd address is split into bytes, high one first; write8() keeps just the low 8 bits of
    // what it is given.
    if (address & 1) {
        write8(address, value >> 8);
        write8(address + 1, value);
        return;
    }
    const auto word = static_cast<uint16_t>(value);
    if (address < sound_ram_bytes) {
        if (address + 1 < ram_.size()) {
            ram_[address] = static_cast<uint8_t>(word >> 8);
            ram_[address + 1] = static_cast<uint8_t>(word);
        }
    } else if (address >= 0x100000 && address < 0x101000) {
        register_writes_.fetch_add(1, std::memory_order_relaxed);
        chip_.write16(address - 0x100000, word);
    } else if (address == 0x400000) {
        bank_ = word;
    }
}

// High word first, as the 68000 orders a long; write16() drops the upper half of the second value.
void model2_audio_system::write32(uint32_t address, uint32_t value)
{
    write16(address, value >> 16);
    write16(address + 2, value);
}
