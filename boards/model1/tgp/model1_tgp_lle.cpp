/*
 * Carries each word from the V60 to the DSP and back: push_input fills input_fifo, the selected
 * core drains it through its callbacks while run executes, and what it produces waits in
 * output_fifo for pop_output. The callbacks decode addresses into internal RAM, FIFO ports, shared
 * RAM and table-driven function units. A function unit works in two steps, since an external write
 * latches an operand in ext_regs and a later read computes the result from it, so operands must be
 * written first. The Virtua Formula bus uses ext_regs 0 to 15 and the standard bus 16 to 27.
 */
#include "boards/model1/tgp/model1_tgp_lle.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// The top byte is widened before its shift because shifting a promoted int by 24 could reach the
// sign bit.
std::vector<uint32_t> words_of(const std::vector<uint8_t>& bytes, std::size_t limit)
{
    std::vector<uint32_t> words(std::min(bytes.size() / 4, limit));
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 | static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
    return words;
}

// Indices past the end wrap by modulo, and the empty test keeps an absent ROM from dividing by
// zero; it reads as 0.
uint32_t word_at(const std::vector<uint32_t>& words, uint32_t index)
{
    return words.empty() ? 0 : words[index % words.size()];
}

}  // namespace

model1_tgp_lle::model1_tgp_lle(const std::vector<uint8_t>& program_region, const std::vector<uint8_t>& data_rom_region,
                               const std::vector<uint8_t>& table_region, bool vformula, bool kind_2_to_4)
    : program(words_of(program_region, SIZE_MAX)),
      data_rom(words_of(data_rom_region, SIZE_MAX)),
      table_rom(words_of(table_region, table_words_limit)),
      internal_ram(1024),
      tgp_ram(ram_words),
      is_vformula(vformula),
      kind_2_4(kind_2_to_4),
      use_mb86233(vformula || kind_2_to_4),
      trace(std::getenv("MODEL1_TGP_TRACE") != nullptr)
{
    // Both cores are bound although only one runs, so either can be reset or selected without
    // empty callbacks.
    bind(core);
    bind(native_core);
    reset();
}

// The callbacks capture this, so the object must stay at one address for as long as the cores can
// call them; a copy would still call into its source.
template <typename Core>
void model1_tgp_lle::bind(Core& target)
{
    target.program_read = [this](uint16_t address) { return read_program(address); };
    target.data_read = [this](uint16_t address) { return read_data(address); };
    target.external_read = [this](uint16_t address) { return read_external(address); };
    target.rf_read = [this](uint16_t number) { return read_register_file(number); };
    target.data_write = [this](uint16_t address, uint32_t value) { write_data(address, value); };
    target.external_write = [this](uint16_t address, uint32_t value) { write_external(address, value); };
    target.rf_write = [this](uint16_t number, uint32_t value) { write_register_file(number, value); };
}

// The ROM words and the dropped-word count survive a reset.
void model1_tgp_lle::reset()
{
    std::fill(internal_ram.begin(), internal_ram.end(), 0);
    std::fill(tgp_ram.begin(), tgp_ram.end(), 0);
    input_fifo.clear();
    output_fifo.clear();
    window_.reset();
    page = 0;
    ext_regs.fill(0);
    core.reset();
    native_core.reset();
}

// A word that meets a full FIFO is lost and counted, and the caller gets no other sign. The source
// address serves the trace only.
void model1_tgp_lle::push_input(uint32_t word, uint32_t source_address)
{
    if (!input_fifo.push(word)) {
        ++dropped_words_;
        return;
    }
    if (trace)
        std::fprintf(stderr, "TGP LLE input %08x from %06x depth=%zu\n", word, source_address & 0xFFFFFF, input_fifo.size());
}

// An empty FIFO answers all ones, which a real result could also be, so callers need output_ready
// to tell them apart.
uint32_t model1_tgp_lle::pop_output()
{
    if (output_fifo.empty())
        return 0xFFFFFFFFu;
    const uint32_t word = output_fifo.pop();
    if (trace)
        std::fprintf(stderr, "TGP LLE V60 output %08x depth=%zu\n", word, output_fifo.size());
    return word;
}

int32_t model1_tgp_lle::run(int32_t cycles)
{
    return use_mb86233 ? core.run(cycles) : native_core.run(cycles);
}

void model1_tgp_lle::set_stall()
{
    if (use_mb86233)
        core.stall = 1;
    else
        native_core.stall = 1;
}

// An empty FIFO consumes nothing: the running core's stall flag is raised and 0 returned, so the
// flag alone separates this from a real zero word.
uint32_t model1_tgp_lle::take_input(bool through_register_file)
{
    if (input_fifo.empty()) {
        set_stall();
        return 0;
    }
    const uint32_t word = input_fifo.pop();
    if (trace)
        std::fprintf(stderr, through_register_file ? "TGP LLE RF consume %08x at %04x depth=%zu\n"
                                                   : "TGP LLE consume %08x at %04x depth=%zu\n",
                     word, program_counter(), input_fifo.size());
    return word;
}

// A full output FIFO does not stall the core; the word is dropped and added to the same count as
// lost input.
void model1_tgp_lle::produce(uint32_t value, bool through_register_file)
{
    if (!output_fifo.push(value)) {
        ++dropped_words_;
        return;
    }
    if (trace)
        std::fprintf(stderr, through_register_file ? "TGP LLE RF produce %08x at %04x depth=%zu\n"
                                                   : "TGP LLE produce %08x at %04x depth=%zu\n",
                     value, program_counter(), output_fifo.size());
}

uint32_t model1_tgp_lle::read_program(uint16_t address) const
{
    // Every fetch lands here: a power-of-two program (the real ROM's 2,048 words) wraps by mask.
    const std::size_t size = program.size();
    // Zero also passes the power-of-two test, hence the second condition. With 2,048 words,
    // address 0x0805 fetches word 5.
    if ((size & (size - 1)) == 0 && size != 0)
        return program[address & (size - 1)];
    return word_at(program, address);
}

// Reading 0x100 takes a word from the FIFO, so it must happen once per intended word. The rest of
// 0x100 to 0x1FF is not RAM and reads 0.
uint32_t model1_tgp_lle::read_data(uint16_t address)
{
    if (address < 0x100 || (address >= 0x200 && address < 0x400))
        return internal_ram[address];
    if (address == 0x100)
        return take_input(false);
    return 0;
}

void model1_tgp_lle::write_data(uint16_t address, uint32_t value)
{
    if (address < 0x100 || (address >= 0x200 && address < 0x400))
        internal_ram[address] = value;
    else if (address == 0x400)
        produce(value, false);
}

// Numbers repeat every 32, so 0x21 acts as register 1 and also consumes an input word.
uint32_t model1_tgp_lle::read_register_file(uint16_t number)
{
    if (!is_vformula)
        return 0;
    switch (number & 0x1F) {
    case 3: return page;
    case 1: return take_input(true);
    default: return 0;
    }
}

void model1_tgp_lle::write_register_file(uint16_t number, uint32_t value)
{
    if (!is_vformula)
        return;
    switch (number & 0x1F) {
    case 3: page = value; break;
    case 2: produce(value, true); break;
    default: break;
    }
}

uint32_t model1_tgp_lle::table(uint32_t index) const { return word_at(table_rom, index); }

uint32_t model1_tgp_lle::read_external(uint16_t address)
{
    return is_vformula ? read_vformula(address) : read_standard(address);
}

void model1_tgp_lle::write_external(uint16_t address, uint32_t value)
{
    if (is_vformula)
        write_vformula(address, value);
    else
        write_standard(address, value);
}

uint32_t model1_tgp_lle::read_vformula(uint16_t address)
{
    // Any nonzero page hides the function units. Only its upper half forms the address, so page 1
    // selects neither RAM nor ROM and reads 0.
    if (page != 0) {
        const uint32_t a = (page & 0xFFFF0000u) | address;
        if (a >= 0x400000 && a < 0x402000)
            return tgp_ram[a - 0x400000];
        // The addition wraps at 32 bits and so removes the base: 0xFF800010 becomes ROM word 0x10.
        if (a >= 0xFF800000u && a < 0xFF880000u)
            return word_at(data_rom, a + 0x800000);
        // Beyond the RAM's 8,192 words up to 0x407FFF: nothing answers.
        return 0;
    }
    const uint32_t* x = ext_regs.data();
    switch (address) {
    case 32: case 33: case 34: case 35: {
        // Each address step adds a quarter turn, so one latched angle serves sine, cosine and
        // their negatives.
        const uint32_t v = ((address - 32u) << 14) + x[0];
        uint32_t result;
        // Quarter turns bypass the table because mirroring an offset of 0 would give 0x4000, one
        // past the quarter wave.
        if ((v & 0x7FFF) == 0x4000) {
            result = 0x3F800000;
        } else if ((v & 0x7FFF) == 0) {
            result = 0;
        } else {
            // The second and fourth quarters run the table backwards. Angle 0x1000 read at address
            // 33 gives v = 0x5000, j = 0x1000, then entry 0x3000.
            uint32_t j = v & 0x3FFF;
            if (v & 0x4000)
                j = 0x4000 - j;
            result = table(j);
        }
        if (v & 0x8000)
            result |= 0x80000000u;
        return result;
    }
    case 39: {
        // The angle is built from a ratio in x[7] and the signs and relative sizes of x[4] and
        // x[5]. A zero exponent means no usable ratio, so the result is one of the four axis
        // angles.
        const uint32_t e = (x[7] >> 23) & 0xFF;
        const uint32_t y = x[4], xv = x[5];
        const bool y_negative = y >> 31, x_negative = xv >> 31;
        const bool x_at_least_y = (xv & 0x7FFFFFFF) >= (y & 0x7FFFFFFF);
        if (e == 0) {
            if (!x_at_least_y)
                return y_negative ? 0x8000 : 0;
            return 0x4000 | (x_negative ? 0x8000 : 0);
        }
        // The float ratio becomes a 14-bit fixed-point index above 0x4000. For 0.5 the exponent is
        // 126, so c = 13 and m = 0x4000 + 0x2000 = 0x6000.
        uint32_t m = 0x4000;
        if ((e & 0x70) == 0x70) {
            if (e <= 0x7E) {
                const uint32_t c = e > 113 ? e - 113 : 0;
                m = 0x4000 | ((1u << c) + ((x[7] >> (23 - c)) & ((1u << c) - 1)));
            } else {
                m = 0x7FFF;
            }
        }
        // Each entry packs two 16-bit angles: the low half serves equal signs, the high half
        // differing ones.
        uint32_t o = table(m);
        if (y_negative != x_negative)
            o >>= 16;
        o &= 0xFFFF;
        // When x[5] is at least as large the ratio is inverted, so the angle is measured back from
        // a quarter turn.
        if (x_at_least_y)
            o = 0x4000 - o;
        if (!y_negative)
            o = x_negative ? (o | 0x8000) : o;
        else
            o = x_negative ? (o | 0x8000) : (o & 0x7FFF);
        return o & 0xFFFF;
    }
    case 40: case 41: {
        // Reciprocal: the top 13 mantissa bits pick a pair of entries and the address picks one of
        // the two.
        const uint32_t t = table((((x[8] >> 9) & 0x3FFE) | (address - 40u) | 0x8000));
        const uint32_t dv = (address == 41 && (x[8] >> 31)) ? (t | 0x80000000u) : (t & 0x7FFFFFFF);
        // Subtracting the operand's exponent scales the entry: entry exponent 127 and operand 4.0
        // (129) give 125, a quarter.
        return (dv & 0x807FFFFF) | ((((dv >> 23) & 0xFF) - ((x[8] >> 23) & 0xFF) + 127) << 23);
    }
    case 42: case 43: {
        // Inverse square root: the index includes the exponent's lowest bit, because odd and even
        // exponents need different mantissas once the exponent is halved.
        const uint32_t t = table(((((x[10] >> 10) & 0x3FFE) | (address - 42u)) ^ 0xE000));
        const uint32_t dv = (address == 43 && (x[10] >> 31)) ? (t | 0x80000000u) : (t & 0x7FFFFFFF);
        // For 4.0 the halved exponent is 64, so an entry exponent of 127 becomes 126, that of 0.5.
        return (dv & 0x807FFFFF) | ((((dv >> 23) & 0xFF) - ((x[10] >> 24) & 0x7F) + 63) << 23);
    }
    default:
        if (address >= 36 && address <= 47)
            return x[address - 32];
        return 0;
    }
}

void model1_tgp_lle::write_vformula(uint16_t address, uint32_t value)
{
    if (page != 0) {
        const uint32_t a = (page & 0xFFFF0000u) | address;
        if (a >= 0x400000 && a < 0x402000)
            tgp_ram[a - 0x400000] = value;
        return;
    }
    if (address < 32 || address > 47)
        return;
    ext_regs[address - 32] = value;
    // Either operand write refreshes the condition, so their order does not matter. With the sign
    // bits masked off, integer comparison orders the float magnitudes.
    if (address == 36 || address == 37) {
        const uint8_t holds = (ext_regs[5] & 0x7FFFFFFF) >= (ext_regs[4] & 0x7FFFFFFF);
        if (use_mb86233)
            core.cond_ext = holds;
        else
            native_core.cond_ext = holds;
    }
}

uint32_t model1_tgp_lle::read_standard(uint16_t address)
{
    // Addresses 0, 8, 16 and 24 are the four pointers, and the address after each is its data
    // port.
    uint32_t* pointers = ext_regs.data() + 16;
    if ((address & 0xFFE7) == 0)
        return pointers[address >> 3];
    if ((address & 0xFFE7) == 1) {
        // The reference matters: each access moves the stored pointer on, so reading the port has
        // a side effect.
        uint32_t& pointer = pointers[address >> 3];
        uint32_t index;
        // Bit 18 selects the upper 4,096 words for kinds 2 to 4 but a step of 4 for the others.
        // Both forms keep the index within the 8,192 words.
        if (kind_2_4) {
            index = (pointer & (1u << 18)) ? (0x1000 | (pointer & 0xFFF)) : (pointer & 0x1FFF);
            pointer += 1;
        } else {
            index = pointer & 0x1FFF;
            pointer += (pointer & (1u << 18)) ? 4 : 1;
        }
        return tgp_ram[index];
    }
    const uint32_t* x = ext_regs.data();
    if (address >= 32 && address <= 35) {
        const uint32_t v = ((address - 32u) << 14) + x[24];
        uint32_t j = v & 0x3FFF;
        // There is no exact quarter-turn case here; the peak uses the last entry, 0x3FFF, as
        // 0x4000 would leave the quarter wave.
        if (v & 0x4000)
            j = j == 0 ? 0x3FFF : 0x4000 - j;
        uint32_t result = table(j);
        if (v & 0x8000)
            result ^= 0x80000000u;
        return result;
    }
    if (address >= 36 && address <= 39) {
        // The ratio arrives already in fixed point, and values of 0x4000 or more clamp to the last
        // entry.
        const uint32_t index = (x[23] & 0xC000) ? 0x7FFF : ((x[23] & 0xFFFF) | 0x4000);
        uint32_t w = table(index);
        if (!table_rom.empty()) {
            // The sum is taken once, before any correction, and its bits 0, 4 and 8 each trigger
            // one. 0x0001000E sums to 0x0001000F and becomes 0x0001000D; 0x00020001 becomes
            // 0x00010001.
            const uint32_t s = w + (w >> 16);
            if (s & 1)
                w -= (w & 0xF) == 0xE ? 1 : 0x10000;
            if (s & 0x10)
                w -= (w & 0xF0) == 0xE0 ? 0x10 : 0x100000;
            if (s & 0x100)
                w -= (w & 0xF00) == 0xE00 ? 0x100 : 0x1000000;
        }
        if (((x[20] ^ x[21] ^ x[22]) >> 31) != 0)
            w >>= 16;
        // The signs add the quadrant: half angle 0x1000 with x[22] and x[21] negative gives
        // 0xD000.
        if (x[22] >> 31) {
            w += 0x4000;
            if (x[21] >> 31)
                w += 0x8000;
        } else if (x[20] >> 31) {
            w += 0x8000;
        }
        return w & 0xFFFF;
    }
    if (address == 40 || address == 41) {
        const uint32_t t = table(((x[25] >> 9) & 0x3FFE) | (address & 1) | 0x8000);
        // The sign bits shifted down with the exponents vanish in the 0xFF mask, and the operand's
        // sign is then applied to both entries.
        uint32_t result = (t & 0x807FFFFF) | ((((t >> 23) - (x[25] >> 23) + 127) & 0xFF) << 23);
        if (x[25] >> 31)
            result ^= 0x80000000u;
        return result;
    }
    if (address == 42 || address == 43) {
        const uint32_t t = table((((x[26] >> 10) & 0x3FFE) | (address & 1)) ^ 0xE000);
        uint32_t result = (t & 0x807FFFFF) | ((((t >> 23) - ((x[26] >> 24) & 0x7F) + 63) & 0xFF) << 23);
        // Only address 43 keeps the entry's sign.
        if (address == 42)
            result &= 0x7FFFFFFF;
        return result;
    }
    // The address already has bit 15 set, so bank 0x10000 with address 0x8005 reads word 0x18005.
    if (address & 0x8000)
        return word_at(data_rom, (x[27] & 0xFFFF8000u) | address);
    return 0;
}

void model1_tgp_lle::write_standard(uint16_t address, uint32_t value)
{
    uint32_t* pointers = ext_regs.data() + 16;
    if ((address & 0xFFE7) == 0) {
        pointers[address >> 3] = value;
        return;
    }
    if ((address & 0xFFE7) == 1) {
        // Same indexing and stepping as the read port, so reads and writes through one pointer
        // share its position.
        uint32_t& pointer = pointers[address >> 3];
        if (kind_2_4) {
            tgp_ram[(pointer & (1u << 18)) ? (0x1000 | (pointer & 0xFFF)) : (pointer & 0x1FFF)] = value;
            pointer += 1;
        } else {
            tgp_ram[pointer & 0x1FFF] = value;
            pointer += (pointer & (1u << 18)) ? 4 : 1;
        }
        return;
    }
    // All four angle addresses latch the same register, while 36 to 39 have one each. Addresses
    // outside these ranges, the ROM window included, ignore writes.
    if (address >= 32 && address <= 35)
        ext_regs[24] = value;
    else if (address >= 36 && address <= 39)
        ext_regs[20 + (address - 36)] = value;
    else if (address == 40 || address == 41)
        ext_regs[25] = value;
    else if (address == 42 || address == 43)
        ext_regs[26] = value;
    else if (address == 46)
        ext_regs[27] = value;
}
