/*
 * Emulates the Model 1 sound board and streams its output through OpenAL, one chunk per finished
 * frame. Command bytes enter a ring with a time stamp. The worker moves due bytes into a FIFO,
 * runs the 68000 in slices, advances the chips by the cycles used, then resamples and mixes what
 * they produced. The 68000 reaches the FIFO, the chips and its RAM through the read and write
 * methods at the end. start does nothing until initialize has succeeded, and end_frame paces the
 * worker through a frame counter guarded by the mutex.
 */
#include "boards/model1/sound/model1_audio.h"

#include "session/openal_stream.h"

#include <AL/al.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <span>

namespace {

// Wrapping an index with these masks works only while the three sizes are powers of two.
constexpr uint32_t ring_mask = model1_audio_system::command_ring_size - 1;
constexpr uint32_t fifo_mask = model1_audio_system::fifo_size - 1;
constexpr uint32_t ym_mask = model1_audio_system::ym_ring_size - 1;
constexpr uint64_t ym_sample_rate = 8000000 / (6 * 24);  // 55,555 Hz: the chip's prescale is 6
// The steps are 32.32 fixed point, in source frames per output frame: the upper half counts whole
// frames, the lower half is the fraction.
constexpr uint64_t ym_step = (ym_sample_rate << 32) / model1_audio_system::output_rate;
constexpr uint64_t pcm_step = (uint64_t{multipcm::output_rate} << 32) / model1_audio_system::output_rate;
// Same format: 55,555 / 10,000,000 is about 0.00556 samples per CPU cycle, or one sample in
// roughly 180 cycles.
constexpr uint64_t ym_samples_per_cycle = (ym_sample_rate << 32) / 10000000;  // 10 MHz 68000
constexpr uint32_t ym_generate_run = 256;
constexpr uint32_t chunk_bytes = model1_audio_system::chunk_samples * sizeof(int16_t);

// Chunks rendered with the trace on, across every sound board of the process.
std::atomic<uint64_t> traced_chunks{0};

int32_t peak_of(const int32_t* samples, std::size_t count)
{
    // Held in 64 bits because negating INT32_MIN overflows an int32_t; the result is then capped
    // at INT32_MAX.
    int64_t peak = 0;
    for (std::size_t i = 0; i < count; ++i)
        peak = std::max<int64_t>(peak, samples[i] < 0 ? -int64_t{samples[i]} : samples[i]);
    return static_cast<int32_t>(std::min<int64_t>(peak, INT32_MAX));
}

}  // namespace

// A negative duration stops the timer, since advance_cpu_cycles skips negative values. Indexes
// above 1 are ignored.
void model1_ym_bus::set_timer(uint32_t index, int32_t duration)
{
    if (index < 2)
        timer[index] = duration;
}

void model1_ym_bus::set_busy_end(uint32_t clocks)
{
    // With clock at 100 and 32 clocks requested, the chip is busy up to clock 131 and free at 132.
    busy_end = clock + clocks;
}

bool model1_ym_bus::is_busy()
{
    return clock < busy_end;
}

// Converts 10 MHz CPU cycles to 8 MHz chip clocks, a ratio of 4/5, and carries the remainder so
// nothing drifts. 7 cycles give 28 / 5 = 5 clocks with 3 left over; 3 more give (3 + 12) / 5 = 3,
// so 10 cycles make exactly 8 clocks.
void model1_ym_bus::advance_cpu_cycles(uint32_t cycles)
{
    const uint64_t total = uint64_t{cycle_remainder} + uint64_t{4} * cycles;
    const uint64_t clocks = total / 5;
    cycle_remainder = static_cast<uint32_t>(total % 5);
    clock += clocks;
    for (uint32_t i = 0; i < 2; ++i) {
        if (timer[i] < 0)
            continue;
        timer[i] -= static_cast<int64_t>(clocks);
        if (timer[i] <= 0) {
            // Disarmed before the engine is told, so a new duration set through set_timer during
            // the callback is not overwritten.
            timer[i] = -1;
            if (engine())
                engine()->timer_expired(i);
        }
    }
}

// An upper bound on the frames mix takes for this many outputs. With a step of 1.5, phase 0 and no
// priming yet, 4 outputs give 6 + 1 + 1 = 8. Call it before mix, which changes both phase and
// primed.
uint32_t linear_resampler::frames_needed(uint32_t outputs) const
{
    return static_cast<uint32_t>((uint64_t{outputs} * step + phase) >> 32) + (primed ? 0 : 1) + 1;
}

// Interpolates linearly between prev and cur and adds the result to the stereo accumulator. Both
// frames and the phase survive the call, so consecutive chunks join without a jump. gain is a
// percentage.
void linear_resampler::mix(const int32_t* input, uint32_t input_frames, uint32_t* accumulator, uint32_t outputs,
                           int32_t gain)
{
    // Priming reads two whole frames, so a shorter input adds nothing and leaves the state
    // untouched.
    if (input_frames < 2)
        return;
    uint32_t next = 0;
    if (!primed) {
        prev[0] = input[0];
        prev[1] = input[1];
        cur[0] = input[2];
        cur[1] = input[3];
        primed = true;
        next = 2;
    }
    for (uint32_t n = 0; n < outputs; ++n) {
        // Each whole unit in phase moves the frame pair on by one; a step above 1 can take several
        // input frames for one output.
        while (phase >> 32) {
            phase -= uint64_t{1} << 32;
            if (next >= input_frames) {
                phase &= 0xFFFFFFFFu;  // the input ran out: hold the last frame
                break;
            }
            prev[0] = cur[0];
            prev[1] = cur[1];
            cur[0] = input[2 * next];
            cur[1] = input[2 * next + 1];
            ++next;
        }
        // The top 16 bits of the fraction are enough here. Halfway between 100 and 200, f is
        // 0x8000 and out is 150; a gain of 30 makes that 45. The 64-bit arithmetic keeps the
        // difference of two int32_t values from overflowing.
        const int64_t f = static_cast<int64_t>((phase & 0xFFFFFFFFu) >> 16);
        for (int c = 0; c < 2; ++c) {
            int64_t out = prev[c] + (((int64_t{cur[c]} - prev[c]) * f) >> 16);
            out = out * gain / 100;
            accumulator[2 * n + c] += static_cast<uint32_t>(out);  // wraps, as the board's adder does
        }
        phase += step;
    }
}

model1_audio_system::model1_audio_system()
{
    level_.reset();
}

model1_audio_system::~model1_audio_system()
{
    // The worker has to be joined here: destroying a joinable std::thread terminates the process.
    stop();
}

// Builds the chips, resets the 68000 and opens the OpenAL stream, but starts no thread. Each
// failure goes through stop, which releases what was built so far.
bool model1_audio_system::initialize(const model1_rom_images& images)
{
    // A second call keeps the loaded set even if images differs; call stop first to load another.
    if (initialized_.load())
        return true;
    level_.reset();
    trace_ = std::getenv("MODEL1_AUDIO_TRACE") != nullptr;
    program_ = images.regions[1];
    samples1_ = images.regions[2];
    samples2_ = images.regions[3];
    ram_.assign(0x10000, 0);

    // The chips are given pointers into the member copies, not into the caller's images.
    pcm_[0] = multipcm::initialize(samples1_.data(), static_cast<uint32_t>(samples1_.size()));
    pcm_[1] = multipcm::initialize(samples2_.data(), static_cast<uint32_t>(samples2_.size()));
    if (!pcm_[0] || !pcm_[1]) {
        std::fprintf(stderr, "Model 1: MultiPCM allocation failed\n");
        stop();
        return false;
    }
    // The digital sound board exists only when one of its regions has data, so dsb_ may be null
    // and is tested before use elsewhere.
    if (!images.regions[4].empty() || !images.regions[5].empty()) {
        dsb_ = model1_dsb::create();
        if (!dsb_->initialize(images.regions[4], images.regions[5])) {
            std::fprintf(stderr, "Model 1: DSB initialization failed\n");
            stop();
            return false;
        }
    }
    ym_ = std::make_unique<ym_block>();
    ym_->chip.reset();
    ym_ring_.assign(ym_ring_size, {0, 0});
    ym_write_ = ym_read_ = 0;
    ym_phase_ = 0;
    ym_resampler_ = {};
    ym_resampler_.step = ym_step;
    for (linear_resampler& r : pcm_resampler_) {
        r = {};
        r.step = pcm_step;
    }
    fifo_read_ = fifo_write_ = fifo_count_ = 0;
    overrun_ = false;
    irq_level_ = 0;
    time_base_ = slice_time_ = 0;

    // Program and RAM are already filled at this point, so an access by the core during reset
    // finds them. Each later way out of this function sets the current memory back to null.
    m68k_memory::make_current(this);
    m68k_core_init();
    m68k_core_set_cpu_type(M68000);
    m68k_core_pulse_reset();

    const openal_open opened = device_.open();
    if (opened != openal_open::opened) {
        m68k_memory::make_current(nullptr);
        std::fprintf(stderr, opened == openal_open::no_device ? "Model 1 OpenAL: no output device available\n"
                                                              : "Model 1 OpenAL: context creation failed\n");
        stop();
        return false;
    }
    queue_ = device_.stream_queue(buffers_, output_rate, chunk_frames, buffer_count);
    if (!device_.make_stream(source_, queue_)) {
        m68k_memory::make_current(nullptr);
        std::fprintf(stderr, "Model 1 OpenAL: buffer allocation failed\n");
        stop();
        return false;
    }
    m68k_memory::make_current(nullptr);
    initialized_.store(true);
    std::printf("Model 1 audio initialized: 68000 10MHz, YM3438 8MHz, 2x MultiPCM 10MHz\n");
    return true;
}

// Master may go up to 200, the other two to 100. render loads each value once per chunk, so a
// change is heard from the next chunk on.
void model1_audio_system::set_volumes(int master, int music, int effects)
{
    master_.store(std::clamp(master, 0, 200), std::memory_order_relaxed);
    music_.store(std::clamp(music, 0, 100), std::memory_order_relaxed);
    effects_.store(std::clamp(effects, 0, 100), std::memory_order_relaxed);
}

bool model1_audio_system::write_uart(uint8_t value, uint64_t time_stamp)
{
    if (trace_)
        std::fprintf(stderr, "Model 1 sound UART @%llu: %02x\n", static_cast<unsigned long long>(time_stamp), value);
    const uint32_t write = ring_write_.load(std::memory_order_relaxed);
    const uint32_t next = (write + 1) & ring_mask;
    // One slot stays empty, so equal indexes can only mean an empty ring. When full, the byte is
    // dropped and counted, and the caller gets false.
    if (next == ring_read_.load(std::memory_order_acquire)) {
        uart_dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    ring_[write] = {value, time_stamp};
    // The release store publishes the entry written above; the acquire load in deliver_due pairs
    // with it. This holds for one writing thread only.
    ring_write_.store(next, std::memory_order_release);
    uart_queued_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void model1_audio_system::start()
{
    // The exchange lets just one caller through, so starting a running system does nothing.
    if (!initialized_.load() || running_.exchange(true))
        return;
    // Assigning to a std::thread that is still joinable would terminate the process.
    if (thread_.joinable())
        thread_.join();  // a worker that ended on its own
    thread_ = std::thread([this] { worker(); });
}

void model1_audio_system::stop_worker()
{
    {
        // Cleared under the mutex so that a waiter cannot test the old value and then fall asleep
        // after the notification has gone out.
        std::lock_guard lock(mutex_);
        running_.store(false);
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void model1_audio_system::stop()
{
    // The worker uses the source, the queue and the chips, so it must be gone before any of them
    // is torn down.
    stop_worker();
    device_.close_stream(source_, queue_);
    release();
    initialized_.store(false);
}

void model1_audio_system::release()
{
    multipcm::destroy(pcm_[0]);
    multipcm::destroy(pcm_[1]);
    pcm_[0] = pcm_[1] = nullptr;
    dsb_.reset();
    ym_.reset();
}

// Grants the worker one more chunk. With wait set, it blocks until there is room or the worker
// ends; otherwise a frame beyond max_pending_frames is dropped, so the backlog stays bounded.
void model1_audio_system::end_frame(bool wait)
{
    if (!running_.load())
        return;
    std::unique_lock lock(mutex_);
    if (wait) {
        wake_.wait(lock, [this] { return !running_.load() || pending_frames_ < max_pending_frames; });
        if (!running_.load())
            return;
    } else if (pending_frames_ >= max_pending_frames) {
        return;
    }
    ++pending_frames_;
    lock.unlock();
    // end_frame and take_frame wait on the same condition variable for opposite conditions, hence
    // notify_all.
    wake_.notify_all();
}

bool model1_audio_system::dsb_ready() const
{
    return dsb_ && dsb_->ready();
}

uint64_t model1_audio_system::dsb_trigger_count() const
{
    return dsb_ ? dsb_->trigger_count() : 0;
}

// ---- The worker ----

void model1_audio_system::worker()
{
    m68k_memory::make_current(this);
    if (device_.make_current()) {
        // An exception leaving a thread function would terminate the process, so both handlers end
        // the stream instead.
        try {
            // One chunk per frame the machine finished; paused, the chunks are silent and the source keeps playing.
            stream_openal_source(
                source_, queue_, [this] { return running_.load(); }, [] { return false; },
                [this](unsigned int buffer) {
                    if (take_frame())
                        render(true, buffer);
                });
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Model 1 audio worker stopped: %s\n", error.what());
            finish_openal_source(source_);
        } catch (...) {
            std::fprintf(stderr, "Model 1 audio worker stopped: unknown error\n");
            finish_openal_source(source_);
        }
    }
    m68k_memory::make_current(nullptr);
    // Every way out ends the pacing, so end_frame never waits on a worker that is gone.
    {
        std::lock_guard lock(mutex_);
        running_.store(false);
    }
    wake_.notify_all();
}

bool model1_audio_system::take_frame()
{
    {
        std::unique_lock lock(mutex_);
        // Stopping wins over pending frames: once running_ is false, no further chunk is granted
        // even if the counter is above zero.
        wake_.wait(lock, [this] { return pending_frames_ > 0 || !running_.load(); });
        if (!running_.load())
            return false;
        --pending_frames_;
    }
    wake_.notify_all();
    return true;
}

// Renders one chunk in the calling thread without OpenAL and puts the previously current memory
// back. out needs room for the whole of output_.
void model1_audio_system::render_chunk(int16_t* out)
{
    m68k_memory* previous = m68k_memory::current();
    m68k_memory::make_current(this);
    render(false, 0);
    m68k_memory::make_current(previous);
    std::copy(output_.begin(), output_.end(), out);
}

// ---- One chunk ----

void model1_audio_system::render(bool upload, unsigned int buffer)
{
    if (paused.load(std::memory_order_relaxed)) {
        // Time still moves while paused, so stamped commands keep flowing into the FIFO until it
        // is full. The 68000 does not run.
        time_base_ += main_cycles_per_chunk;
        deliver_due(time_base_);
        output_.fill(0);
        last_peak_.store(0, std::memory_order_relaxed);
    } else {
        // The CPU goes first: its register writes and the YM samples made along the way have to
        // exist before the chips are read below.
        run_sound_cpu(cpu_cycles_per_chunk);
        if (dsb_)
            dsb_->run(dsb_cycles_per_chunk);

        const int music = music_.load(std::memory_order_relaxed);
        const int effects = effects_.load(std::memory_order_relaxed);
        const int master = master_.load(std::memory_order_relaxed);
        linear_resampler* resamplers[3] = {&ym_resampler_, &pcm_resampler_[0], &pcm_resampler_[1]};
        uint32_t needed[3];
        for (int i = 0; i < 3; ++i) {
            needed[i] = resamplers[i]->frames_needed(chunk_frames);
            inputs_[i].resize(2 * std::size_t{needed[i]});
        }
        multipcm::render(pcm_[0], inputs_[1].data(), needed[1]);
        multipcm::render(pcm_[1], inputs_[2].data(), needed[2]);
        int32_t* ym_in = inputs_[0].data();
        for (uint32_t n = 0; n < needed[0]; ++n) {
            if (ym_read_ != ym_write_) {
                ym_in[2 * n] = ym_ring_[ym_read_][0];
                ym_in[2 * n + 1] = ym_ring_[ym_read_][1];
                ym_read_ = (ym_read_ + 1) & ym_mask;
            } else {
                // If the YM ring runs dry, the remaining frames are silence.
                ym_in[2 * n] = ym_in[2 * n + 1] = 0;
            }
        }

        accumulator_.fill(0);
        // With both volumes at 100, the YM gain is 30 and each MultiPCM gets 200 / 4 = 50.
        ym_resampler_.mix(ym_in, needed[0], accumulator_.data(), chunk_frames, music * 30 / 100);
        for (int i = 0; i < 2; ++i)
            pcm_resampler_[i].mix(inputs_[1 + i].data(), needed[1 + i], accumulator_.data(), chunk_frames,
                                  (music + effects) / 4);
        // The sum is built unsigned so that wrapping is well defined, then read as signed; the
        // language allows access through the signed counterpart of a type.
        int32_t* mixed = reinterpret_cast<int32_t*>(accumulator_.data());
        if (dsb_)
            dsb_->mix(mixed, chunk_frames, output_rate, music);

        // Prints on the 60th traced chunk, the 120th and so on.
        if (trace_ && traced_chunks.fetch_add(1, std::memory_order_relaxed) % 60 == 59)
            std::fprintf(stderr, "Model 1 raw audio peak: pcm1=%d pcm2=%d ym=%d mixed=%d voices=%u/%u\n",
                         peak_of(inputs_[1].data(), inputs_[1].size()), peak_of(inputs_[2].data(), inputs_[2].size()),
                         peak_of(ym_in, inputs_[0].size()), peak_of(mixed, chunk_samples),
                         static_cast<unsigned>(multipcm::active_voices(pcm_[0])),
                         static_cast<unsigned>(multipcm::active_voices(pcm_[1])));

        audio_block_stats stats;
        process_audio_block(stats, level_, mixed, output_.data(), chunk_samples, 2, output_rate, master,
                            (music + effects) / 2);
        last_peak_.store(stats.peak, std::memory_order_relaxed);
        active_voices_.store(multipcm::active_voices(pcm_[0]) + multipcm::active_voices(pcm_[1]),
                             std::memory_order_relaxed);
    }
    if (upload)
        alBufferData(buffer, AL_FORMAT_STEREO16, output_.data(), static_cast<ALsizei>(chunk_bytes), output_rate);
}

// Runs the 68000 for one chunk in slices of at most cpu_slice cycles. Commands are delivered
// before each slice and the chips advance after it, so a smaller slice means tighter timing for
// both.
void model1_audio_system::run_sound_cpu(int32_t budget)
{
    int32_t done = 0;
    while (done < budget) {
        // 10 MHz against the main board's 16 MHz.
        slice_time_ = time_base_ + static_cast<uint64_t>(done) * 8 / 5;
        deliver_due(slice_time_);
        const int32_t used = m68k_core_execute(std::min(budget - done, cpu_slice));
        // Without progress the loop would never end.
        if (used <= 0)
            break;
        advance_chips(static_cast<uint32_t>(used));
        done += used;
    }
    sound_cpu_pc_.store(m68k_core_get_reg(nullptr, 16), std::memory_order_relaxed);
    sound_cpu_cycles_.fetch_add(static_cast<uint64_t>(done), std::memory_order_relaxed);
    // Hands over commands stamped up to the end of the chunk before time_base_ moves there.
    deliver_due(time_base_ + main_cycles_per_chunk);
    time_base_ += main_cycles_per_chunk;
}

// Moves bytes from the ring to the FIFO while they are due and fit. It stops at the first stamp
// later than now, so stamps must not decrease from entry to entry.
void model1_audio_system::deliver_due(uint64_t now)
{
    uint32_t read = ring_read_.load(std::memory_order_relaxed);
    const uint32_t write = ring_write_.load(std::memory_order_acquire);
    while (read != write && fifo_count_ < fifo_size) {
        if (ring_[read].time_stamp > now)
            break;
        fifo_[fifo_write_] = ring_[read].value;
        fifo_write_ = (fifo_write_ + 1) & fifo_mask;
        ++fifo_count_;
        read = (read + 1) & ring_mask;
    }
    ring_read_.store(read, std::memory_order_release);
    // A full FIFO with bytes still waiting raises the overrun flag, but those bytes stay in the
    // ring for a later call.
    if (read != write && fifo_count_ == fifo_size)
        overrun_ = true;
    // The interrupt is held at level 2 for as long as the FIFO has a byte.
    set_irq(fifo_count_ ? 2 : 0);
}

void model1_audio_system::advance_chips(uint32_t cycles)
{
    multipcm::advance(pcm_[0], cycles);
    multipcm::advance(pcm_[1], cycles);
    if (!ym_)
        return;
    ym_->bus.advance_cpu_cycles(cycles);
    // 2000 cycles come to about 11.11 samples: 11 are due now, and the fraction stays in ym_phase_
    // for the next call.
    const uint64_t phase = uint64_t{ym_phase_} + uint64_t{cycles} * ym_samples_per_cycle;
    ym_phase_ = static_cast<uint32_t>(phase);
    // A full ring takes no more: due frames are not generated, as on the MultiPCMs.
    const uint32_t free = (ym_read_ - ym_write_ - 1) & ym_mask;
    uint32_t due = static_cast<uint32_t>(std::min<uint64_t>(phase >> 32, free));
    fm::ym3438::output_data frames[ym_generate_run];
    while (due > 0) {
        const uint32_t run = std::min(due, ym_generate_run);
        ym_->chip.generate(frames, run);
        for (uint32_t i = 0; i < run; ++i) {
            ym_ring_[ym_write_] = {frames[i].data[0], frames[i].data[1]};
            ym_write_ = (ym_write_ + 1) & ym_mask;
        }
        due -= run;
    }
}

void model1_audio_system::set_irq(int level)
{
    irq_level_ = level;
    m68k_core_set_irq(level);
}

// ---- The 68000's bus ----

uint8_t model1_audio_system::read_uart_data()
{
    // An empty FIFO reads as 0xFF. Taking the last byte drops the interrupt to 0.
    uint8_t value = 0xFF;
    if (fifo_count_) {
        value = fifo_[fifo_read_];
        fifo_read_ = (fifo_read_ + 1) & fifo_mask;
        --fifo_count_;
    }
    set_irq(fifo_count_ ? 2 : 0);
    return value;
}

uint8_t model1_audio_system::read_uart_status()
{
    // With a byte waiting after an overrun this gives 0x05 | 0x02 | 0x10 = 0x17. Reading clears
    // the overrun bit, so the next read gives 0x07.
    const uint8_t status = static_cast<uint8_t>(0x05 | (fifo_count_ ? 0x02 : 0) | (overrun_ ? 0x10 : 0));
    overrun_ = false;
    return status;
}

void model1_audio_system::transmit(uint8_t value)
{
    if (dsb_)
        dsb_->write_uart(value);
    if (uart_transmit)
        uart_transmit(value);
}

uint32_t model1_audio_system::read8(uint32_t address)
{
    // The 68000 has a 24-bit address bus, so the top byte is ignored.
    const uint32_t a = address & 0xFFFFFF;
    if (a < 0x40000)
        return a < program_.size() ? program_[a] : 0xFF;
    // This window shows the program from offset 0x20000 on: 0x80000 - 0x60000 = 0x20000. Bytes
    // past the end of the image read as 0xFF.
    if (a >= 0x80000 && a < 0xA0000)
        return a - 0x60000 < program_.size() ? program_[a - 0x60000] : 0xFF;
    if (a >= 0xF00000 && a < 0xF10000)
        return ram_.empty() ? 0xFF : ram_[a & 0xFFFF];
    if (a >= 0xC20000 && a < 0xC20004) {
        if (a == 0xC20001)
            return read_uart_data();
        if (a == 0xC20003)
            return read_uart_status();
        return 0x00;
    }
    if ((a >= 0xC40000 && a < 0xC40008) || (a >= 0xC60000 && a < 0xC60008))
        return 0x00;
    if (a >= 0xD00000 && a < 0xD00008)
        return (a & 1) && ym_ ? ym_->chip.read_status() : 0xFF;
    return 0xFF;
}

uint32_t model1_audio_system::read16(uint32_t address)
{
    const uint32_t a = address & 0xFFFFFF;
    // Program fetches are most of the traffic.
    if (a + 1 < 0x40000 && a + 1 < program_.size())
        return uint32_t{program_[a]} << 8 | program_[a + 1];
    if (a == 0xC20000)
        return read_uart_data();
    if (a == 0xC20002)
        return read_uart_status();
    // Read in a statement of its own because the operands of | have no fixed order, and UART reads
    // change state.
    const uint32_t high = read8(a);
    return high << 8 | read8(a + 1);
}

uint32_t model1_audio_system::read32(uint32_t address)
{
    // The high word goes first: a long read at 0xC20000 takes the data byte, then the status.
    const uint32_t high = read16(address);
    return high << 16 | read16(address + 2);
}

void model1_audio_system::write8(uint32_t address, uint32_t value)
{
    const uint32_t a = address & 0xFFFFFF;
    const uint8_t v = static_cast<uint8_t>(value);
    if (a >= 0xF00000 && a < 0xF10000) {
        if (!ram_.empty())
            ram_[a & 0xFFFF] = v;
        return;
    }
    // The devices sit on odd addresses; even bytes outside RAM are ignored.
    if (!(a & 1))
        return;
    if (a == 0xC20001) {
        transmit(v);
    } else if (a >= 0xC40000 && a < 0xC40008) {
        // Address bits 1 and 2 pick the register: 0xC40005 gives register 2.
        multipcm::write(pcm_[0], static_cast<int>((a >> 1) & 3), v);
        pcm_writes_.fetch_add(1, std::memory_order_relaxed);
    } else if (a == 0xC50001) {
        multipcm::set_bank(pcm_[0], v & 3);
    } else if (a >= 0xC60000 && a < 0xC60008) {
        multipcm::write(pcm_[1], static_cast<int>((a >> 1) & 3), v);
        pcm_writes_.fetch_add(1, std::memory_order_relaxed);
    } else if (a == 0xC70001) {
        multipcm::set_bank(pcm_[1], v & 3);
    } else if (a >= 0xD00000 && a < 0xD00008 && ym_) {
        ym_->chip.write((a >> 1) & 3, v);
        ym_writes_.fetch_add(1, std::memory_order_relaxed);
    }
}

void model1_audio_system::write16(uint32_t address, uint32_t value)
{
    // High byte first. Writing 0x1234 to 0xC40000 drops 0x12 at the even address and sends 0x34 to
    // register 0.
    write8(address, (value >> 8) & 0xFF);
    write8(address + 1, value & 0xFF);
}

void model1_audio_system::write32(uint32_t address, uint32_t value)
{
    // Writing 0x00280030 to 0xD00000 therefore sends 0x28 to YM port 0 and then 0x30 to port 1.
    write16(address, (value >> 16) & 0xFFFF);
    write16(address + 2, value & 0xFFFF);
}
