#include "tests/boards/model2/model2_boot_kit.h"

#include "tests/boards/model2/model2_audio_kit.h"
#include "tests/cpu/i960/i960_encoder.h"

#include <bit>
#include <utility>
#include <vector>

namespace model2_kit {

namespace {

using namespace i960_test;

constexpr uint32_t prcb = 0x200, icr_word = 0x300, main_code = 0x1000, handler_code = 0x2000;
constexpr uint32_t list_data = 0x8000;
constexpr uint32_t icr_register = 0xFF000004;  // synmov here loads the interrupt control register
constexpr uint32_t interrupt_table = 0x200400;  // in work RAM: the core posts into it
constexpr uint32_t interrupt_stack = 0x204000;
constexpr uint32_t vblank_vector = 0x50;        // line 0, level 10
constexpr uint32_t work_word = 0x200100;        // the busy loop's counter
constexpr uint32_t geometry_ram = 0x900000;
constexpr uint32_t interrupt_ack = 0xE80000, interrupt_enable = 0xE80004;
constexpr uint32_t palette_ram = 0x1800000, colour_table = 0x1810000, reject_threshold = 0x181C000;

// Opcodes of the memory and register formats.
constexpr uint32_t op_ldob = 0x80, op_ld = 0x90, op_st = 0x92, op_stob = 0x82, op_stos = 0x8A, op_lda = 0x8C;
constexpr uint32_t key_addo = 0x590, key_xor = 0x586, key_and = 0x581, key_synmov = 0x600, key_modpc = 0x655;
constexpr uint32_t op_b = 0x08, op_ret = 0x0A, op_cmpobne = 0x35, op_cmpobl = 0x34, op_bbs = 0x37;
constexpr uint32_t absolute = 12, indirect = 4;

// Words placed at their i960 addresses in a program ROM image.
class i960_image {
public:
    bytes rom = bytes(0x20000, 0);
    uint32_t at = 0;

    i960_image& origin(uint32_t address)
    {
        at = address;
        return *this;
    }
    i960_image& word(uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            rom.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
        at += 4;
        return *this;
    }
    i960_image& words(const std::vector<uint32_t>& values)
    {
        for (uint32_t v : values)
            word(v);
        return *this;
    }
    i960_image& lda(uint32_t reg, uint32_t value) { return words(memb(op_lda, reg, absolute, 0, 0, 0, value)); }
    i960_image& load(uint32_t reg, uint32_t address) { return words(memb(op_ld, reg, absolute, 0, 0, 0, address)); }
    i960_image& store(uint32_t opcode, uint32_t reg, uint32_t address)
    {
        return words(memb(opcode, reg, absolute, 0, 0, 0, address));
    }
    // Through g14, which nothing else uses.
    i960_image& put(uint32_t opcode, uint32_t address, uint32_t value) { return lda(g(14), value).store(opcode, g(14), address); }
    // A compare-and-branch to an address already placed, or patched later with branch_to.
    uint32_t cobr_at(uint32_t opcode, uint32_t src1, uint32_t src2, bool literal, uint32_t target = 0)
    {
        const uint32_t here = at;
        word(cobr(opcode, src1, src2, static_cast<int32_t>(target - here), literal));
        return here;
    }
    void branch_to(uint32_t branch, uint32_t target)
    {
        const uint32_t old = rom[branch] | rom[branch + 1] << 8 | rom[branch + 2] << 16 | uint32_t{rom[branch + 3]} << 24;
        const uint32_t patched = (old & ~0x1FFFu) | ((target - branch) & 0x1FFF);
        const uint32_t saved = at;
        origin(branch).word(patched).origin(saved);
    }
};

uint32_t float_bits(float value) { return std::bit_cast<uint32_t>(value); }

// The geometry command list: direct quads between the given corners (x right, y up from the picture's
// bottom once the reset CRTC offsets are applied), then the end command. A record takes the second
// corner first (Q, P, C, D), so C and D continue around from P.
std::vector<uint32_t> direct_quads(int count, float x0, float y0, float x1, float y1)
{
    std::vector<uint32_t> list = {2u << 23, 0, 0};
    for (float v : {x0, y0, 1.0f, x1, y0, 1.0f})
        list.push_back(float_bits(v));
    constexpr uint32_t quad_header = 1 | 2 << 8;
    for (int i = 0; i < count; ++i) {
        list.insert(list.end(), {quad_header, 0, 0});
        for (float v : {x0, y1, 1.0f, x1, y1, 1.0f})
            list.push_back(float_bits(v));
    }
    list.push_back(0);        // no more polygons
    list.push_back(15u << 23);  // end of the list
    return list;
}

// Colour-table entry (channel, level, column) of the blocks of 8,192 16-bit entries.
constexpr uint32_t colour_entry(uint32_t channel, uint32_t level, uint32_t column)
{
    return colour_table + 2 * (channel * 8192 + (level << 8) + column);
}

bytes program(bool busy)
{
    i960_image p;
    // Boot record, control block (interrupt table and stack in work RAM), the ICR word.
    p.origin(0).words({0x100, prcb, 0, main_code});
    p.origin(prcb + 20).words({interrupt_table, interrupt_stack});
    p.origin(icr_word).word(vblank_vector);

    // Vertical blank: count in backup RAM, one byte to the sound board the first time, a palette
    // word each frame when busy, coin 1 marked and the quad turned green, acknowledge. Locals only:
    // the main loop owns the globals.
    p.origin(handler_code);
    p.load(r(4), backup_ram_address).word(reg(key_addo, r(4), 1, r(4), lit1)).store(op_st, r(4), backup_ram_address);
    const uint32_t skip = p.cobr_at(op_cmpobne, 1, r(4), true);
    p.lda(r(5), sound_start_byte).store(op_stob, r(5), uart_data_address);
    p.branch_to(skip, p.at);
    if (busy)
        p.store(op_stos, r(4), palette_ram + 2);
    p.words(memb(op_ldob, r(6), absolute, 0, 0, 0, switch_port));
    const uint32_t no_coin = p.cobr_at(op_bbs, 0, r(6), true);  // active low
    p.lda(r(5), 1).store(op_st, r(5), coin_word);
    p.lda(r(5), 0x03E0).store(op_stos, r(5), palette_ram + 2 * 4096);
    p.branch_to(no_coin, p.at);
    p.lda(r(5), 0xFE).store(op_stob, r(5), interrupt_ack);
    p.word(ctrl(op_ret, 0));

    const std::vector<uint32_t> list = busy ? direct_quads(busy_polygons, 10, 300, 40, 330)
                                            : direct_quads(1, 75, 120, 241, 248);
    p.origin(list_data).words(list);

    p.origin(main_code);
    p.lda(g(0), icr_word).lda(g(1), icr_register).word(reg(key_synmov, 0, g(1), g(0)));
    p.put(op_st, interrupt_table + 36 + (vblank_vector - 8) * 4, handler_code);
    p.put(op_stob, interrupt_enable, 1);
    p.put(op_stos, palette_ram, 0x001F);             // entry 0: red 31
    p.put(op_stob, colour_entry(0, 31, 64), 0xFF);   // red at level 31 in the layers' column
    p.put(op_stos, palette_ram + 2 * 4096, 0x7C00);  // entry 4,096: blue 31
    p.put(op_stob, colour_entry(2, 31, 0), 0xFF);    // blue at level 31 for shade 0
    p.put(op_stob, colour_entry(1, 31, 0), 0xFF);    // green too, for the coin
    p.put(op_st, reject_threshold, 255);
    // The command list into geometry RAM, word by word.
    p.lda(g(8), list_data).lda(g(9), geometry_ram).lda(g(10), list_data + 4 * static_cast<uint32_t>(list.size()));
    const uint32_t copy = p.at;
    p.words(memb(op_ld, g(11), indirect, g(8)));
    p.words(memb(op_st, g(11), indirect, g(9)));
    p.word(reg(key_addo, g(8), 4, g(8), lit1)).word(reg(key_addo, g(9), 4, g(9), lit1));
    p.cobr_at(op_cmpobl, g(8), g(10), false, copy);
    // Priority 0: the vertical blank posted so far is taken at once.
    p.lda(g(1), 0x1F0000).lda(g(2), 0).word(reg(key_modpc, g(2), 0, g(1)));
    const uint32_t loop = p.at;
    if (busy) {
        p.lda(g(8), work_word);
        p.words(memb(op_ld, g(11), indirect, g(8)));
        p.word(reg(key_addo, g(11), 3, g(11), lit1)).word(reg(key_xor, g(12), g(11), g(12)));
        p.word(reg(key_and, g(13), g(12), g(11)));
        p.words(memb(op_st, g(11), indirect, g(8)));
    }
    p.word(ctrl(op_b, static_cast<int32_t>(loop - p.at)));
    return p.rom;
}

rom_set set_with(const bytes& program_image)
{
    images given;
    given.program = program_image;
    given.sound_program = square_on_command_rom();
    given.samples = square_sample_rom();
    return complete_set(model2_set::srallyc, given);
}

}  // namespace

std::vector<corner_probe> quad_corner_probes()
{
    std::vector<corner_probe> probes;
    for (const auto& [x, dx] : {std::pair{quad_left, 1}, {quad_right - 1, -1}})
        for (const auto& [y, dy] : {std::pair{quad_top, 1}, {quad_bottom - 1, -1}}) {
            probes.push_back({x + 3 * dx, y + 3 * dy, true});
            probes.push_back({x - 3 * dx, y - 3 * dy, false});
        }
    return probes;
}

bytes boot_program() { return program(false); }
bytes busy_program() { return program(true); }
rom_set boot_set() { return set_with(boot_program()); }
rom_set busy_set() { return set_with(busy_program()); }

}  // namespace model2_kit
