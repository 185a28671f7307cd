/*
 * Carries words between the i960 and the TGP through two queues and answers the TGP's memory and
 * function ports. The i960 side builds words from bytes or halfwords; they go to the input queue
 * or, in upload mode, into the TGP's program RAM, and leaving that mode raises a start request
 * that take_tgp_start hands over once. The TGP side pops input, stores operands, reads back
 * results worked out from ROM tables, and pushes output. Queue depth is the brake between the two.
 * The state is shared without locks, so both sides must run on one thread.
 */
#include "boards/model2/model2_board.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

// The trace switches of the TGP bus, read once per process.
struct tgp_traces {
    bool fifo_words = false;
    uint32_t fifo_words_from = 0;
    bool fifo_overflow = false;
    bool geometry = false;
    std::optional<uint32_t> trace_command;
    std::optional<uint32_t> watch_geometry;
    uint32_t watch_write = 0;
};

// An unset or empty variable gives nullopt, but text without digits gives 0, since strtoul reports
// no error here. Base 0 accepts a 0x prefix as well as decimal.
std::optional<uint32_t> env_number(const char* name, int base)
{
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return std::nullopt;
    return static_cast<uint32_t>(std::strtoul(text, nullptr, base));
}

const tgp_traces& traces()
{
    // Built on the first call and then fixed, so later changes to the environment have no effect.
    // The plain switches count as on even when set to an empty string.
    static const tgp_traces settings = [] {
        tgp_traces t;
        t.fifo_words = std::getenv("MODEL2_FIFO_WORD_TRACE") != nullptr;
        t.fifo_words_from = env_number("MODEL2_FIFO_TRACE_START", 0).value_or(0);
        t.fifo_overflow = std::getenv("MODEL2_FIFO_TRACE") != nullptr;
        t.geometry = std::getenv("MODEL2_GEOMETRY_TRACE") != nullptr;
        t.trace_command = env_number("MODEL2_TGP_TRACE_CMD", 16);
        t.watch_geometry = env_number("MODEL2_WATCH_GEO", 16);
        t.watch_write = env_number("MODEL2_WATCH_WRITE", 16).value_or(0);
        return t;
    }();
    return settings;
}

bool word_trace_on(uint32_t frame)
{
    const tgp_traces& t = traces();
    return t.fifo_words && frame >= t.fifo_words_from;
}

// The caller guarantees four bytes from at. Each byte is widened before its shift, so a top byte
// of 0x80 or more cannot shift into the sign bit of an int.
uint32_t read_le32(const std::vector<uint8_t>& bytes, std::size_t at)
{
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

void write_le32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value)
{
    for (std::size_t k = 0; k < 4; ++k)
        bytes[at + k] = static_cast<uint8_t>(value >> (8 * k));
}

// Word index of a little-endian word region; 0 outside it.
uint32_t region_word(const std::vector<uint8_t>& bytes, std::size_t index)
{
    // The division drops an incomplete last word, so the four-byte read stays inside the region,
    // and an empty region reads 0.
    return index < bytes.size() / 4 ? read_le32(bytes, 4 * index) : 0;
}

constexpr uint32_t fifo_push_end = 0x4000;  // below: pushes carry address bits, above: plain or upload
constexpr uint32_t geometry_idle_word = 0x07800F0F;

}  // namespace

// ---- word FIFO

model2_word_fifo::~model2_word_fifo()
{
    free_chain(head_);
    free_chain(spare_);
}

void model2_word_fifo::free_chain(block* first)
{
    while (first != nullptr) {
        // The link is read before the delete, because the block is gone afterwards.
        block* next = first->next;
        delete first;
        first = next;
    }
}

void model2_word_fifo::add_block()
{
    // A spare block is reused with its old words still in it; head_begin_ and tail_end_ alone
    // decide which words count.
    block* fresh = spare_;
    if (fresh != nullptr)
        spare_ = fresh->next;
    else
        fresh = new block;
    // A reused block still points into the spare chain, so its link must be cut before it becomes
    // the tail.
    fresh->next = nullptr;
    if (tail_ == nullptr) {
        head_ = fresh;
        head_begin_ = 0;
    } else {
        tail_->next = fresh;
    }
    tail_ = fresh;
    tail_end_ = 0;
}

void model2_word_fifo::release_head()
{
    block* done = head_;
    head_ = done->next;
    head_begin_ = 0;
    // pop also releases a partly used block once the queue is empty. Clearing tail_ then makes the
    // next push start a block at index 0 instead of writing into one that is now spare.
    if (head_ == nullptr)
        tail_ = nullptr;
    done->next = spare_;
    spare_ = done;
}

void model2_word_fifo::clear()
{
    while (head_ != nullptr)
        release_head();
    size_ = 0;
    tail_end_ = 0;
}

// ---- board

model2_board::model2_board() : tgp_program_ram(tgp_program_bytes), geometry_ram(geometry_ram_bytes)
{
    reset_tgp_bus();
}

void model2_board::reset_tgp_bus()
{
    input_fifo.clear();
    // The queue depth has changed, so the i960's permission for direct stores is worked out again;
    // every push and pop of the input queue does the same. The constructor comes through here too,
    // before install_regions has run.
    refresh_direct_writes();
    output_fifo.clear();
    fifo_latch = 0;
    // The same value an empty read leaves behind, so the unaligned lanes read 0xFF until a word is
    // popped.
    last_popped = 0xFFFFFFFF;
    upload_index = 0;
    tgp_bank = 0;
    upload_mode = 0;
    std::fill(tgp_program_ram.begin(), tgp_program_ram.end(), uint8_t{0});
    tgp_data_ram.fill(0);
    for (std::size_t at = 0; at + 3 < geometry_ram.size(); at += 4)
        write_le32(geometry_ram, at, geometry_idle_word);
    geometry_write_pointer = 0;
    tgp_angle = 0;
    tgp_operands.fill(0);
    tgp_reciprocal_operand = 0;
    tgp_root_operand = 0;
    tgp_comparison = 0;
    tgp_start_request = 0;
    tgp_running = 0;
}

void model2_board::push_input(uint32_t word, bool halfword)
{
    input_fifo.push(word);
    refresh_direct_writes();
    if (word_trace_on(frame_number))
        std::fprintf(stderr, halfword ? "%u IN %08x (halfword)\n" : "%u IN %08x\n", frame_number, word);
    if (traces().fifo_overflow && input_fifo.size() > fifo_threshold)
        std::fprintf(stderr, "Model 2 TGP input overflow frame=%u size=%zu\n", frame_number, input_fifo.size());
}

void model2_board::upload_word(uint32_t word)
{
    // Words past the 4,096th are dropped while the index goes on counting, so a long upload does
    // not wrap over the start of the program.
    if (upload_index < tgp_program_ram.size() / 4)
        write_le32(tgp_program_ram, 4 * static_cast<std::size_t>(upload_index), word);
    ++upload_index;
}

bool model2_board::write_fifo_byte(uint32_t address, uint8_t value)
{
    const uint32_t shift = 8 * (address & 3);
    fifo_latch = (fifo_latch & ~(0xFFu << shift)) | static_cast<uint32_t>(value) << shift;
    if ((address & 3) == 3) {
        const uint32_t word = fifo_latch;
        // Below 0x4000 the address supplies bits 23-30, the exponent of an IEEE single; the data
        // keeps its sign and low 20 bits. A zero word finished at offset 0x7F3 gives 0x7F0 << 19 =
        // 0x3F800000, which is 1.0.
        if ((address & 0x7FFF) < fifo_push_end)
            push_input((word & 0x800FFFFF) | ((address & 0xFF0) << 19), false);
        else if (upload_mode)
            upload_word(word);
        else
            push_input(word, false);
    }
    return input_fifo.size() > fifo_threshold;
}

void model2_board::write_fifo_halfword(uint32_t address, uint16_t value)
{
    // The same address bits land in bits 23-30, but 16 bits of data cannot reach bit 31, so the
    // sign stays clear.
    if ((address & 0x7FFF) < fifo_push_end)
        push_input(value | ((address << 19) & 0x7F800000), true);
    else if (upload_mode)
        upload_word(value);
    else
        push_input(value, true);
}

model2_fifo_read model2_board::read_fifo_byte(uint32_t address)
{
    const uint32_t lane = address & 3;
    // Lanes 1 to 3 take nothing from the queue, so lane 0 must be read first to fetch a new word.
    if (lane != 0)
        return {static_cast<uint8_t>(last_popped >> (8 * lane)), false};
    if (output_fifo.empty()) {
        last_popped = 0xFFFFFFFF;
        return {0xFF, true};
    }
    last_popped = output_fifo.pop();
    return {static_cast<uint8_t>(last_popped), false};
}

void model2_board::set_upload_mode(bool on)
{
    // Only a change of mode acts: writing the same mode again neither restarts the upload index
    // nor requests another start.
    if (on == (upload_mode != 0))
        return;
    upload_mode = on ? 1 : 0;
    if (on)
        upload_index = 0;
    else
        tgp_start_request = 1;
}

uint8_t model2_board::take_tgp_start()
{
    const uint8_t request = tgp_start_request;
    tgp_start_request = 0;
    return request;
}

uint32_t model2_board::tgp_read_ram_window(uint32_t word) const { return region_word(tgp_program_ram, word); }

uint32_t model2_board::tgp_read_scratch(uint32_t n) const
{
    // Words 256 to 511 are a hole: they read 0 here, and tgp_write_scratch drops writes to them.
    return (n < 256 || (n >= 512 && n < tgp_data_words)) ? tgp_data_ram[n] : 0;
}

void model2_board::tgp_write_scratch(uint32_t n, uint32_t value)
{
    if (n < 256 || (n >= 512 && n < tgp_data_words))
        tgp_data_ram[n] = value;
}

uint32_t model2_board::function_table_word(uint32_t index) const
{
    return images != nullptr ? region_word(images->tgp_function_rom, index) : 0;
}

uint32_t model2_board::tgp_read_function(uint32_t n) const
{
    if (tgp_bank & 0x800000) {
        const std::size_t words = images != nullptr ? images->tgp_data_rom.size() / 4 : 0;
        if (words == 0)
            return 0;
        // The mask wraps the index inside the ROM, which works evenly only for a power-of-two word
        // count. Bank bit 23 is part of the index too and is masked off in a ROM of up to 8M
        // words.
        return region_word(images->tgp_data_rom, (n | (tgp_bank & 0xFF0000)) & (words - 1));
    }
    if (tgp_bank & 0x400000)
        return region_word(geometry_ram, n & 0x7FFF);

    if (n >= 0x20 && n <= 0x23) {  // sine, a quarter wave mirrored
        // 0x10000 is a full turn, and each port after 0x20 adds a quarter. Angle 0x5000 at port
        // 0x20 mirrors entry 0x1000 to 0x3000; at port 0x21 it becomes 0x9000, entry 0x1000 with
        // the sign flipped.
        const uint32_t v = tgp_angle + ((n - 0x20) << 14);
        uint32_t i = v & 0x3FFF;
        // Mirroring 0 would give 0x4000, where the arc tangent table begins, so the last sine
        // entry stands in.
        if (v & 0x4000)
            i = i == 0 ? 0x3FFF : 0x4000 - i;
        const uint32_t word = function_table_word(i);
        return (v & 0x8000) ? word ^ 0x80000000u : word;
    }
    if (n >= 0x24 && n <= 0x27) {  // arc tangent of y / x from the ratio and the signs
        const uint32_t x = tgp_operands[0], y = tgp_operands[1], ratio = tgp_operands[3];
        const uint32_t e = (ratio >> 23) & 0xFF;
        uint32_t index = 0x4000;
        if (e >= 113 && e <= 136) {
            // Turns the float ratio into ratio x 0x4000. 0.5 has exponent 126, so 0x800000 >> 10 =
            // 0x2000 and the index is 0x6000; 1.0 gives exactly 0x4000, which the OR would fold
            // onto the entry for 0, hence 0x7FFF.
            const uint32_t m = ((ratio & 0x7FFFFF) | 0x800000) >> (136 - e);
            index = m == 0x4000 ? 0x7FFF : (m | 0x4000);
        }
        const uint32_t word = function_table_word(index);
        const bool signs_differ = ((x ^ y) >> 31) != 0;
        // Each table word packs two 16-bit angles. With |y| < |x|, equal signs take the low half
        // and differing signs the high half; with |y| >= |x| the choice is reversed. The quadrant
        // offset is added below.
        uint32_t result = signs_differ != (tgp_comparison != 0) ? word >> 16 : word & 0xFFFF;
        if (!tgp_comparison) {
            if (x >> 31)
                result += 0x8000;
        } else {
            result += 0x4000;
            if (y >> 31)
                result += 0x8000;
        }
        return result & 0xFFFF;
    }
    if (n == 0x28 || n == 0x29) {  // reciprocal: table mantissa, exponent from the operand's
        const uint32_t c = tgp_reciprocal_operand;
        // The index is the operand's top 13 mantissa bits, doubled, with the port's low bit
        // choosing one of each pair.
        const uint32_t w = function_table_word(((c >> 9) & 0x3FFE) | (n & 1) | 0x8000);
        // Subtracting exponents divides by the operand's power of two: for 2.0 (exponent 128) a
        // table exponent of 127 becomes 126. The table's sign is dropped, and port 0x29 puts the
        // operand's back.
        uint32_t result = (w & 0x7FFFFF) | ((((w >> 23) & 0xFF) - ((c >> 23) & 0xFF) + 127) & 0xFF) << 23;
        if (n == 0x29)
            result |= c & 0x80000000u;
        return result;
    }
    if (n == 0x2A || n == 0x2B) {  // inverse square root
        const uint32_t c = tgp_root_operand;
        // The index takes the exponent's lowest bit along with 12 mantissa bits, so odd and even
        // powers of two use separate halves of the table.
        const uint32_t w = function_table_word((((c >> 10) & 0x3FFE) | (n & 1)) ^ 0xE000);
        // Half the operand's exponent is subtracted. 1.0 and 4.0 read the same entry; 1.0 keeps
        // its exponent (63 - 63) and 4.0 lowers it by one (63 - 64), halving the result.
        const uint32_t result =
            (w & 0x807FFFFF) | ((((w >> 23) & 0xFF) - ((c >> 24) & 0x7F) + 63) & 0xFF) << 23;
        return n == 0x2A ? result & 0x7FFFFFFF : result;
    }
    return 0;
}

void model2_board::tgp_write_function(uint32_t n, uint32_t value)
{
    // While a bank window is open the operands cannot be changed; a write reaches the geometry RAM
    // if bit 22 is set and is otherwise dropped.
    if (tgp_bank & 0xC00000) {
        if (tgp_bank & 0x400000) {
            const std::size_t offset = 4 * static_cast<std::size_t>(n & 0x7FFF);
            write_le32(geometry_ram, offset, value);
            watch_geometry_write("tgp", offset, value);
        }
        return;
    }
    if (n >= 0x20 && n <= 0x23) {
        tgp_angle = value;
    } else if (n >= 0x24 && n <= 0x27) {
        tgp_operands[n - 0x24] = value;
        // With the sign bit cleared, IEEE singles order like integers, so no float conversion is
        // needed. It is renewed on every operand write, whichever of the four changed.
        tgp_comparison = (tgp_operands[1] & 0x7FFFFFFF) >= (tgp_operands[0] & 0x7FFFFFFF) ? 1 : 0;
    } else if (n == 0x28 || n == 0x29) {
        tgp_reciprocal_operand = value;
    } else if (n == 0x2A || n == 0x2B) {
        tgp_root_operand = value;
    }
}

uint32_t model2_board::tgp_pop_input(uint32_t port)
{
    if (port != 1 || input_fifo.empty())
        return 0;
    const uint32_t word = input_fifo.pop();
    refresh_direct_writes();
    if (word_trace_on(frame_number))
        std::fprintf(stderr, "%u IN-POP %08x\n", frame_number, word);
    if (traces().trace_command && *traces().trace_command == word)
        mb86233_native_core::open_trace(720);
    return word;
}

void model2_board::tgp_port_write(uint32_t port, uint32_t value)
{
    if (port == 2) {
        output_fifo.push(value);
        if (word_trace_on(frame_number))
            std::fprintf(stderr, "%u OUT %08x\n", frame_number, value);
        if (traces().fifo_overflow && output_fifo.size() > fifo_threshold)
            std::fprintf(stderr, "Model 2 TGP output overflow frame=%u size=%zu\n", frame_number,
                         output_fifo.size());
    } else if (port == 3) {
        tgp_bank = value;
        if (traces().geometry)
            std::fprintf(stderr, "Model 2 TGP frame=%u bank=%08x\n", frame_number, value);
    }
}

void model2_board::push_geometry_word(uint32_t value)
{
    // The pointer counts 20 bits but the RAM holds 17, so it repeats every 128 KiB. A word that
    // would cross the end is dropped, and the pointer still advances.
    const std::size_t offset = geometry_write_pointer & 0x1FFFF;
    watch_geometry_write("fifo", offset, value);
    if (offset + 3 < geometry_ram.size())
        write_le32(geometry_ram, offset, value);
    geometry_write_pointer = (geometry_write_pointer + 4) & 0xFFFFF;
}

uint32_t model2_board::geometry_word(std::size_t offset) const
{
    const std::size_t at = offset & 0x1FFFF;
    return at + 3 < geometry_ram.size() ? read_le32(geometry_ram, at) : 0;
}

void model2_board::watch_geometry_write(const char* source, std::size_t offset, uint32_t value) const
{
    const auto& watched = traces().watch_geometry;
    if (!watched || *watched != value)
        return;
    static std::atomic<int> printed{0};
    // The count is shared by all boards in the process, so at most eight matches are printed in
    // total.
    if (printed.fetch_add(1) >= 8)
        return;
    const uint32_t pc = instruction_pointer ? instruction_pointer() : 0;
    std::printf("GEOWRITE source=%s offset=%05zx value=%08x pc=%08x\n", source, offset, value, pc);
}

uint32_t model2_board::watch_write_address() { return traces().watch_write; }

bool model2_board::watching_geometry_writes() { return traces().watch_geometry.has_value(); }

void model2_board::install_tgp_callbacks(mb86233_native_core& core)
{
    // The callbacks keep references to this board and the core, so both must outlive their use.
    core.program_read = [this](uint16_t word) { return tgp_read_ram_window(word); };
    core.data_read = [this](uint16_t n) { return tgp_read_scratch(n); };
    core.data_write = [this](uint16_t n, uint32_t value) { tgp_write_scratch(n, value); };
    core.external_read = [this](uint16_t n) { return tgp_read_function(n); };
    core.external_write = [this, &core](uint16_t n, uint32_t value) {
        tgp_write_function(n, value);
        // A write may have changed the comparison, so the core's condition input is updated at
        // once, before it can be tested.
        core.cond_ext = tgp_comparison;
    };
    core.rf_read = [this, &core](uint16_t port) {
        // Tested before the pop: afterwards, a queue that had just given its last word would look
        // empty too.
        if (port == 1 && input_fifo.empty())
            core.stall = 1;
        return tgp_pop_input(port);
    };
    core.rf_write = [this, &core](uint16_t port, uint32_t value) {
        tgp_port_write(port, value);
        // The word is already queued when the core is told to stop, so nothing is lost; the ninth
        // waiting word is the first to trigger it.
        if (output_fifo.size() > fifo_threshold)
            core.stop = 1;
    };
}
