/*
 * Runs a Z80 that takes command bytes and answers them by playing MPEG Layer II streams out of a
 * sample ROM. write_uart queues bytes in a FIFO that holds the Z80's interrupt line up while it
 * has content; run ticks the Z80, whose port writes set addresses, volume and pan and trigger
 * playback. mix then pulls decoded 32 kHz frames from mpg123 and interpolates them into the
 * caller's accumulator. Z80 time moves in run and playback time in mix, so callers must interleave
 * the two. Both do nothing until initialize has succeeded, and no lock guards the shared state, so
 * calls on one object must not overlap.
 */
#include "boards/model1/sound/model1_dsb.h"

#include <mpg123.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cpu/z80/z80_core.h"

namespace {

constexpr std::size_t program_size = 0x20000;
// Must stay a power of two: the FIFO indices wrap with a mask of fifo_size - 1.
constexpr uint32_t fifo_size = 32;
// One Layer II frame holds 1152 samples per channel; at two 16-bit channels a decode takes up to
// 4,608 bytes.
constexpr std::size_t decode_frames = 1152;
constexpr std::size_t decode_bytes = decode_frames * 4;

bool tracing()
{
    return std::getenv("MODEL1_DSB_TRACE") != nullptr;
}

struct stereo {
    int32_t left = 0;
    int32_t right = 0;
};

}  // namespace

struct model1_dsb::state {
    bool ready = false;
    bool mpg123_started = false;
    bool stream_open = false;
    mpg123_handle* decoder = nullptr;
    std::vector<uint8_t> program;
    std::vector<uint8_t> mpeg;
    std::vector<uint8_t> stream;
    // Bit position in mpeg where stream begins; play_position adds its whole bytes to turn decoder
    // offsets back into ROM addresses.
    uint64_t sync_bit_offset = 0;
    std::array<uint8_t, 0x8000> ram{};
    z80_core cpu{};
    uint64_t pins = 0;

    std::array<uint8_t, fifo_size> fifo{};
    uint32_t fifo_read = 0, fifo_write = 0, fifo_count = 0;
    bool overrun = false;

    // Addresses assembled a byte at a time by ports E2 to E4 and E5 to E7, so they stay within 24
    // bits.
    uint32_t latch_a = 0, latch_b = 0;
    uint32_t start = 0, end = 0;
    // Zero means not set: fetch then falls back to start or end.
    uint32_t loop_start = 0, loop_end = 0;
    // The range find_stream last opened, after clamping to the ROM size.
    uint32_t current_start = 0, current_end = 0;
    uint8_t mode = 0;  // 0 stopped, 1 once, 2 loop
    uint8_t volume = 127;
    uint8_t pan = 0;  // 0 stereo, 1 left to both, 2 right to both, 3 muted

    std::array<int16_t, decode_frames * 2> decoded{};
    // Both count stereo frames, not single samples.
    std::size_t decoded_read = 0, decoded_count = 0;

    uint64_t phase = 0;  // 32.32
    bool primed = false;
    stereo prev, cur;

    uint64_t cycles = 0;
    uint64_t uart_bytes = 0;
    uint64_t triggers = 0;

    // The handle has to go before mpg123_exit, which is called only if mpg123_init succeeded.
    ~state()
    {
        if (decoder) {
            mpg123_close(decoder);
            mpg123_delete(decoder);
        }
        if (mpg123_started)
            mpg123_exit();
    }

    // Also drops frames already decoded, so the tail of an old stream can't be heard after a new
    // trigger. The handle itself is kept for the next open.
    void close_stream()
    {
        if (stream_open && decoder)
            mpg123_close(decoder);
        stream_open = false;
        decoded_read = decoded_count = 0;
    }

    // Returns the board to its power-on state but keeps the ROM copies, the decoder handle and the
    // three counters, which the callers clear as they need.
    void clear_machine()
    {
        ram.fill(0);
        fifo_read = fifo_write = fifo_count = 0;
        overrun = false;
        latch_a = latch_b = 0;
        start = end = loop_start = loop_end = current_start = current_end = 0;
        mode = 0;
        volume = 127;
        pan = 0;
        phase = 0;
        primed = false;
        prev = cur = stereo{};
        decoded_read = decoded_count = 0;
        pins = z80_core::init(cpu);
        close_stream();
    }

    uint8_t mpeg_byte(uint64_t at) const { return at < mpeg.size() ? mpeg[at] : 0; }

    // Moves only as fetch makes the decoder read, so the Z80 sees a still position throughout one
    // run call. With no open stream it gives the start of the last range opened.
    uint32_t play_position() const
    {
        if (stream_open && decoder) {
            const off_t p = mpg123_tell_stream(decoder);
            if (p >= 0)
                return static_cast<uint32_t>(
                    std::min<uint64_t>(static_cast<uint64_t>(p) + sync_bit_offset / 8, mpeg.size()));
        }
        return current_start;
    }

    uint8_t port_read(uint8_t port)
    {
        switch (port) {
        case 0xE2:
            return static_cast<uint8_t>(play_position() >> 16);
        case 0xE3:
            return static_cast<uint8_t>(play_position() >> 8);
        case 0xE4:
            return static_cast<uint8_t>(play_position());
        case 0xF0: {
            if (fifo_count == 0)
                return 0x00;
            const uint8_t value = fifo[fifo_read];
            fifo_read = (fifo_read + 1) & (fifo_size - 1);
            --fifo_count;
            return value;
        }
        // Bit 1 shows a waiting byte and bit 4 a lost one. Reading the status clears neither; bit
        // 1 falls when port F0 empties the FIFO.
        case 0xF1:
            return static_cast<uint8_t>(0x05 | (fifo_count ? 0x02 : 0) | (overrun ? 0x10 : 0));
        default:
            return 0xFF;
        }
    }

    static void set_byte(uint32_t& latch, int shift, uint8_t value)
    {
        latch = (latch & ~(0xFFu << shift)) | uint32_t{value} << shift;
    }

    void port_write(uint8_t port, uint8_t value)
    {
        switch (port) {
        case 0xE0:
            trigger(value);
            break;
        case 0xE2:
            set_byte(latch_a, 16, value);
            break;
        case 0xE3:
            set_byte(latch_a, 8, value);
            break;
        // The low byte commits the address, so it must come last: 01, 23, 45 to E2, E3, E4 gives
        // 0x012345. While a stream plays, the address goes to the loop bound instead, leaving
        // start as it was triggered. E5 to E7 do the same for the end.
        case 0xE4:
            set_byte(latch_a, 0, value);
            (mode != 0 ? loop_start : start) = latch_a;
            break;
        case 0xE5:
            set_byte(latch_b, 16, value);
            break;
        case 0xE6:
            set_byte(latch_b, 8, value);
            break;
        case 0xE7:
            set_byte(latch_b, 0, value);
            (mode != 0 ? loop_end : end) = latch_b;
            break;
        case 0xE8:
            // The port takes an attenuation: 0 becomes 127, full volume, and 0x7F becomes 0,
            // silence.
            volume = (value & 0x7F) ^ 0x7F;
            break;
        case 0xE9:
            pan = value & 3;
            break;
        case 0xF1:
            if (value & 0x10)
                overrun = false;
            break;
        default:
            break;
        }
    }

    // Values above 2 count as stop. A play trigger restarts from start and end even when a stream
    // is already running.
    void trigger(uint8_t value)
    {
        ++triggers;
        mode = value < 3 ? value : 0;
        if (tracing())
            std::fprintf(stderr, "Model 1 DSB trigger=%u start=%06x end=%06x loop=%06x-%06x vol=%u pan=%u\n",
                         unsigned{mode}, start, end, loop_start, loop_end, unsigned{volume}, unsigned{pan});
        if (mode != 0) {
            // Bounds of the previous sound must not leak into this one. The program therefore has
            // to write loop bounds after the trigger, when the nonzero mode routes them here.
            loop_start = loop_end = 0;
            if (!find_stream(start, end))
                mode = 0;
        } else {
            close_stream();
        }
    }

    // First bit position b in s..e where 12 ones, any version bit and layer bits 10 begin; -1 when none.
    int64_t find_sync(uint32_t s, uint32_t e) const
    {
        const uint64_t end_bit = uint64_t{e} * 8;
        // Fifteen bits must fit before the end, which keeps j + 1 below e and so inside the ROM,
        // as find_stream has clamped e.
        for (uint64_t j = s; j * 8 + 15 <= end_bit; ++j) {
            // The twelve ones always take the top four bits of byte j + 1 and bit 0 of byte j.
            if (mpeg[j + 1] < 0xF0 || !(mpeg[j] & 1))
                continue;
            const uint32_t window = uint32_t{mpeg[j]} << 24 | uint32_t{mpeg_byte(j + 1)} << 16 |
                                    uint32_t{mpeg_byte(j + 2)} << 8 | mpeg_byte(j + 3);
            // Tries each bit offset in the byte. Bytes 0F FF C0 match at k = 4: the shifted window
            // starts FFFC, and the mask drops the version bit to leave FFF4.
            for (int k = 0; k < 8 && j * 8 + k + 15 <= end_bit; ++k)
                if (((window << k) & 0xFFF60000u) == 0xFFF40000u)
                    return static_cast<int64_t>(j * 8 + k);
        }
        return -1;
    }

    // Opens the range s..e, end exclusive, as a new decoder stream. The old stream is closed
    // first, so a failure leaves nothing open. It leaves mode to the callers.
    bool find_stream(uint32_t s, uint32_t e)
    {
        close_stream();
        const uint32_t size = static_cast<uint32_t>(mpeg.size());
        s = std::min(s, size);
        e = std::min(e, size);
        if (s >= e || !decoder) {
            if (tracing())
                std::fprintf(stderr, "Model 1 DSB rejected stream %06x-%06x\n", s, e);
            return false;
        }
        const int64_t found = find_sync(s, e);
        if (found < 0) {
            if (tracing())
                std::fprintf(stderr, "Model 1 DSB found no Layer-II sync in %06x-%06x\n", s, e);
            return false;
        }
        const uint64_t b = static_cast<uint64_t>(found);
        const uint64_t first = b / 8;
        const int shift = static_cast<int>(b % 8);
        // The sync may start inside a byte, so the data is copied shifted to a byte boundary. For
        // b = 803, first is 100 and shift is 3: output byte 0 is the low five bits of ROM byte 100
        // followed by the top three of byte 101.
        stream.resize((uint64_t{e} * 8 - b + 7) / 8);
        for (std::size_t i = 0; i < stream.size(); ++i) {
            const unsigned hi = mpeg_byte(first + i), lo = mpeg_byte(first + i + 1);
            stream[i] = static_cast<uint8_t>(shift ? (hi << shift | lo >> (8 - shift)) : hi);
        }
        sync_bit_offset = b;

        if (mpg123_open_feed(decoder) != MPG123_OK)
            return false;
        stream_open = true;
        current_start = s;
        current_end = e;
        // The whole range is fed at once, so a later request by the decoder for more data means
        // the stream has ended.
        if (mpg123_feed(decoder, stream.data(), stream.size()) != MPG123_OK) {
            close_stream();
            return false;
        }
        return true;
    }

    stereo stop()
    {
        mode = 0;
        close_stream();
        return {};
    }

    // Needs decoded_read below decoded_count. Volume and pan are applied here rather than at
    // decoding, so a port write affects frames already buffered. A sample of 1000 at volume 64
    // gives 64000 / 127 = 503.
    stereo take_decoded()
    {
        const int32_t l = decoded[decoded_read * 2];
        const int32_t r = decoded[decoded_read * 2 + 1];
        ++decoded_read;
        const int32_t v = std::min<int32_t>(volume, 127);
        switch (pan) {
        case 0:
            return {l * v / 127, r * v / 127};
        case 1:
            return {l * v / 127, l * v / 127};
        case 2:
            return {r * v / 127, r * v / 127};
        default:
            return {};
        }
    }

    // Gives the next source frame, decoding a block when the buffer is empty. One call may have to
    // pass the stream's end, reopen the loop and accept a new format before samples arrive; the
    // limit of four attempts keeps a range that yields no audio from spinning forever.
    stereo fetch()
    {
        if (decoded_read < decoded_count)
            return take_decoded();
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (mode == 0 || !stream_open)
                return stop();
            size_t done = 0;
            const int code = mpg123_read(decoder, reinterpret_cast<unsigned char*>(decoded.data()), decode_bytes, &done);
            // Samples are used before the return code is looked at, since a read can deliver the
            // last data and report the end together.
            if (done > 0) {
                decoded_read = 0;
                decoded_count = done / 4;
                if (decoded_count == 0)
                    return {};
                return take_decoded();
            }
            // mpg123 announces the output format before the first samples; reading it lets the
            // next attempt decode.
            if (code == MPG123_NEW_FORMAT) {
                long rate = 0;
                int channels = 0, encoding = 0;
                mpg123_getformat(decoder, &rate, &channels, &encoding);
                continue;
            }
            if (code == MPG123_OK)
                continue;
            // Every other code, errors included, is taken as the end of the stream. Mode 1 stops
            // here; mode 2 reopens the loop range.
            if (mode != 2)
                return stop();
            const uint32_t ls = loop_start ? loop_start : start;
            const uint32_t le = loop_end ? loop_end : end;
            if (ls == current_start && le == current_end && ls >= le)
                return stop();
            if (!find_stream(ls, le))
                return stop();
        }
        return stop();
    }

    void run(uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i) {
            // The line follows the FIFO level, so the interrupt stays requested until the program
            // has read every byte.
            pins = fifo_count ? pins | z80_int : pins & ~z80_int;
            pins = z80_core::tick(cpu, pins);
            const uint16_t address = z80_get_address(pins);
            if (pins & z80_mreq) {
                // The lower 32 KB read the program ROM and ignore writes; the upper 32 KB are RAM.
                if (pins & z80_rd)
                    pins = z80_set_data(pins, address < 0x8000 ? program[address] : ram[address & 0x7FFF]);
                else if ((pins & z80_wr) && (address & 0x8000))
                    ram[address & 0x7FFF] = z80_get_data(pins);
            } else if (pins & z80_iorq) {
                // An interrupt acknowledge, not a port access: the bus gives 0xFF, which the Z80
                // executes as RST 38h in mode 0.
                if (pins & z80_m1)
                    pins = z80_set_data(pins, 0xFF);
                else if (pins & z80_rd)
                    pins = z80_set_data(pins, port_read(static_cast<uint8_t>(address)));
                else if (pins & z80_wr)
                    port_write(static_cast<uint8_t>(address), z80_get_data(pins));
            }
        }
        cycles += n;
    }

    // Adds frames stereo pairs, with level in percent. phase, prev and cur outlive the call, so
    // consecutive chunks join without a jump.
    void mix(int32_t* accumulator, uint32_t frames, uint32_t rate, int32_t level)
    {
        // Source frames per output frame in 32.32: at 48,000 Hz about 0.667, so outputs 0, 1 and 2
        // read the source at 0, 0.667 and 1.333.
        const uint64_t step = (uint64_t{32000} << 32) / rate;
        if (!primed) {
            prev = fetch();
            cur = fetch();
            primed = true;
        }
        for (uint32_t n = 0; n < frames; ++n) {
            // Consumes one source frame per whole step; below 32,000 Hz output a single step can
            // need several.
            while (phase >> 32) {
                phase -= uint64_t{1} << 32;
                prev = cur;
                cur = fetch();
            }
            // The loop above leaves phase below one frame, so this 16-bit fraction stays under
            // 65,536.
            const int64_t f = static_cast<int64_t>(phase >> 16);
            const int64_t left = prev.left + (((int64_t{cur.left} - prev.left) * f) >> 16);
            const int64_t right = prev.right + (((int64_t{cur.right} - prev.right) * f) >> 16);
            // Wrapping sums, as the sound board's accumulator does.
            accumulator[2 * n] = static_cast<int32_t>(static_cast<uint32_t>(accumulator[2 * n]) +
                                                      static_cast<uint32_t>(left * level / 100));
            accumulator[2 * n + 1] = static_cast<int32_t>(static_cast<uint32_t>(accumulator[2 * n + 1]) +
                                                          static_cast<uint32_t>(right * level / 100));
            phase += step;
        }
    }
};

model1_dsb::model1_dsb() : state_(std::make_unique<state>()) {}

model1_dsb::~model1_dsb() = default;

std::unique_ptr<model1_dsb> model1_dsb::create()
{
    return std::unique_ptr<model1_dsb>(new model1_dsb());
}

bool model1_dsb::initialize(std::span<const uint8_t> program, std::span<const uint8_t> mpeg)
{
    state& s = *state_;
    s.program.assign(program.begin(), program.end());
    s.mpeg.assign(mpeg.begin(), mpeg.end());
    // run indexes the program's lower 32 KB without a bounds check and relies on this exact size.
    if (s.program.size() != program_size || s.mpeg.empty())
        return false;
    if (!s.mpg123_started) {
        if (mpg123_init() != MPG123_OK)
            return false;
        s.mpg123_started = true;
    }
    if (s.decoder) {  // initialized before: one decoder only
        s.close_stream();
        mpg123_delete(s.decoder);
        s.decoder = nullptr;
    }
    int error = MPG123_OK;
    s.decoder = mpg123_new(nullptr, &error);
    if (!s.decoder) {
        std::fprintf(stderr, "Model 1 DSB: mpg123 initialization failed: %s\n", mpg123_plain_strerror(error));
        return false;
    }
    // Allowing this one format is what lets fetch count four bytes per frame and mix assume a
    // 32,000 Hz source.
    if (mpg123_format_none(s.decoder) != MPG123_OK ||
        mpg123_format(s.decoder, 32000, MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK)
        return false;
    s.ready = true;
    // Also discards bytes that write_uart queued before initialization.
    s.clear_machine();
    s.uart_bytes = 0;
    s.cycles = 0;
    s.triggers = 0;
    return true;
}

void model1_dsb::reset()
{
    state& s = *state_;
    s.clear_machine();
    s.cycles = 0;
    s.triggers = 0;
}

void model1_dsb::write_uart(uint8_t value)
{
    state& s = *state_;
    // A full FIFO keeps its old bytes and drops the new one, uncounted. The overrun flag stays up
    // until the Z80 writes bit 4 to port F1 or the machine is cleared.
    if (s.fifo_count == fifo_size) {
        s.overrun = true;
        return;
    }
    s.fifo[s.fifo_write] = value;
    s.fifo_write = (s.fifo_write + 1) & (fifo_size - 1);
    ++s.fifo_count;
    ++s.uart_bytes;
    if (tracing())
        std::fprintf(stderr, "Model 1 DSB UART: %02x\n", unsigned{value});
}

void model1_dsb::run(uint32_t cycles)
{
    if (state_->ready)
        state_->run(cycles);
}

void model1_dsb::mix(int32_t* accumulator, uint32_t frames, uint32_t rate, int32_t level)
{
    if (state_->ready && accumulator && frames > 0 && rate > 0)
        state_->mix(accumulator, frames, rate, level);
}

// Leaves the mode alone: if it is 0, the next fetch closes the stream again without playing it.
bool model1_dsb::find_stream(uint32_t start, uint32_t end)
{
    return state_->find_stream(start, end);
}

bool model1_dsb::ready() const
{
    return state_->ready;
}

uint16_t model1_dsb::z80_pc() const
{
    return state_->cpu.pc;
}

uint64_t model1_dsb::cycles() const
{
    return state_->cycles;
}

uint64_t model1_dsb::uart_bytes() const
{
    return state_->uart_bytes;
}

uint64_t model1_dsb::trigger_count() const
{
    return state_->triggers;
}

// A one-shot sound ends when mix asks for a frame past its last, so this stays true for as long as
// mix isn't called.
bool model1_dsb::playing() const
{
    return state_->mode != 0;
}
