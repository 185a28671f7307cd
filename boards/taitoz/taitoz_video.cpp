// The Taito Z picture: two scrolling tile layers and a text layer, the two-road line generator
// and 224 zoomed sprites, through the 4,096-colour palette into RGBA. Redrawn whole every frame;
// only the decoded road graphics live from one frame to the next.
#include "boards/taitoz/taitoz_machine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace taitoz {

namespace {

// Bit 15 marks a road pixel as empty. In a drawn one, bits 12-14 hold the priority and bits 0-11
// the palette index.
constexpr uint16_t no_road = 0x8000;

// High byte first, the order in which the 68000 bus handlers split a word.
inline uint16_t word_at(const uint8_t* bytes, std::size_t at)
{
    return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// The pen is kept beside the index because pen 0 means transparent, while its index is nonzero for
// every colour but 0.
struct layer_sample {
    uint16_t index;
    uint8_t pen;
};

// One background layer at its map position (both wrapped to 512).
inline layer_sample background(const board_state& b, std::size_t map, const std::vector<uint8_t>& tiles,
                               unsigned column, unsigned row)
{
    // A map is 64 by 64 cells of 4 bytes, 0x4000 bytes in all. Column 20, row 9 is cell 1 * 64 +
    // 2, at byte 264.
    const std::size_t entry = map + ((row >> 3) * 64 + (column >> 3)) * 4;
    const uint16_t attribute = word_at(b.tile_ram.data(), entry);
    const uint16_t code = word_at(b.tile_ram.data(), entry + 2);
    unsigned px = column & 7, py = row & 7;
    if (attribute & 0x4000)
        px = 7 - px;
    if (attribute & 0x8000)
        py = 7 - py;
    // A tile is 32 bytes, 4 per row, with the left pixel of each pair in the high nibble. The mask
    // wraps large codes and needs gfx_1 to be the full 0x80000 bytes.
    const uint8_t byte = tiles[(std::size_t(code) * 32 + py * 4 + px / 2) & 0x7FFFF];
    const uint8_t pen = px & 1 ? byte & 0x0F : byte >> 4;
    return {static_cast<uint16_t>((attribute & 0xFF) * 16 + pen), pen};
}

inline layer_sample text(const board_state& b, unsigned column, unsigned row)
{
    const uint16_t entry = word_at(b.tile_ram.data(), 0x4000 + ((row >> 3) * 64 + (column >> 3)) * 2);
    unsigned px = column & 7, py = row & 7;
    if (entry & 0x4000)
        px = 7 - px;
    if (entry & 0x8000)
        py = 7 - py;
    // The characters live in tile RAM behind the text map: 16 bytes each, two per row, the first
    // byte giving bit 0 of the pen and the second bit 1.
    const std::size_t character = 0x6000 + std::size_t(entry & 0xFF) * 16 + py * 2;
    const unsigned bit = 7 - px;
    const uint8_t pen = static_cast<uint8_t>(((b.tile_ram[character] >> bit) & 1) |
                                             ((b.tile_ram[character + 1] >> bit) & 1) << 1);
    return {static_cast<uint16_t>(((entry >> 8) & 0x3F) * 16 + pen), pen};
}

// A road pixel of colour k from graphics value v: value 0 is pen 4.
inline uint16_t road_value(unsigned v, unsigned k)
{
    // The unsigned subtraction wraps, so v = 0 gives (0 - 1) & 3 = 3 and then pen 4, while 1 to 3
    // map to themselves. Colour 2 with value 3 is 35.
    return static_cast<uint16_t>(k * 16 + ((v - 1) & 3) + 1);
}

struct road_entry {
    uint16_t right_clip = 0, left_clip = 0, body = 0, graphics = 0;
};

road_entry entry_at(const board_state& b, int word)
{
    road_entry e;
    // The index counts words and an entry takes four. Outside road RAM the entry stays all zero,
    // which draw_road_line treats as no road.
    if (word < 0 || word + 3 > 0xFFF)
        return e;
    const uint8_t* ram = b.road_ram.data();
    e.right_clip = word_at(ram, std::size_t(word) * 2);
    e.left_clip = word_at(ram, std::size_t(word) * 2 + 2);
    e.body = word_at(ram, std::size_t(word) * 2 + 4);
    e.graphics = word_at(ram, std::size_t(word) * 2 + 6);
    return e;
}

struct road_priorities {
    unsigned body, left_edge, right_edge;
};

// One road's line (indexed by screen column); false when the road is not drawn.
bool draw_road_line(const board_state& b, const road_entry& e, bool road_b, const road_priorities& prio,
                    unsigned bank64, std::array<uint16_t, screen_width>& line)
{
    if (e.left_clip == 0 && e.right_clip == 0)
        return false;
    const int body_offset = e.body & 0x7FF;
    const int u = (167 - body_offset) & 0x7FF;
    // Positions count from the right of the screen, as put stores position p in column 319 - p.
    // With a body offset of 839, u is 1376; clips of 50 each then give left = 109 and right = 210,
    // so the body covers positions 110 to 209.
    int left = 1535 - u - (e.left_clip & 0x3FF);
    int right = 1536 - u + (e.right_clip & 0x3FF);
    // Taken before left is clamped below: a left of 330 has to give 331 here, so that no body is
    // drawn.
    const int begin = std::max(left + 1, 0);
    const unsigned t = e.graphics & 0x3FF;
    const unsigned c = unsigned(e.graphics >> 12) * 4 + bank64;
    const unsigned body_colour = c + ((e.body >> 11) & 3);
    const unsigned left_colour = e.left_clip & 0x1000 ? c + 2 : c;
    const unsigned right_colour = e.right_clip & 0x1000 ? c + 2 : c;
    // A graphics row is 2048 pixels: the left edge reads down from 511, the right edge up from
    // 512, and the body is centred on 1536.
    const uint8_t* pixels = b.road_pixels.data() + std::size_t(t) * 2048;
    const auto put = [&](int position, uint16_t value) { line[std::size_t(319 - position)] = value; };

    // When this is false and left is beyond 319, u is at least 705. That keeps left at 830 or less
    // and left_over at 511 or less, so the left edge starts at graphics column 0 or higher.
    const bool wide = (right > 320 || left > 319) && u <= 704;
    const bool right_negative = right < 0;
    int right_over = 0, left_over = 0;
    // An edge that begins off screen is clamped to the border and its graphics advanced by the
    // same amount: right = -20 becomes 0, and the right edge starts at column 532.
    if (right < 0) {
        right_over = -right;
        right = 0;
    }
    if (left > 319) {
        left_over = left - 319;
        left = 319;
    }

    const int start = 167 - body_offset + begin;
    // Row 0 has no body, though its edges are still drawn. Road B also needs its first graphics
    // column in the upper half, 1024 to 2047.
    if (!right_negative && t != 0 && (!road_b || (start & 0x400))) {
        unsigned g = static_cast<unsigned>(start) & 0x7FF;
        for (int p = begin; p < std::min(right, 320); ++p, g = (g + 1) & 0x7FF)
            put(p, static_cast<uint16_t>(prio.body << 12 | road_value(pixels[g], body_colour)));
    }

    // A zero pixel is painted as pen 4 with priority 0 if bit 15 of the clip word is set;
    // otherwise it leaves the line as it was.
    const auto edge = [&](int position, unsigned g, uint16_t clip, unsigned colour, unsigned priority) {
        const unsigned v = pixels[g];
        if (v != 0)
            put(position, static_cast<uint16_t>(priority << 12 | road_value(v, colour)));
        else if (clip & 0x8000)
            put(position, road_value(0, colour));
    };
    if (wide) {
        if (e.left_clip & 0x8000)
            line.fill(road_value(0, left_colour));
    } else if (left >= 0 && left <= 319) {
        int g = (511 - left_over) & 0x7FF;
        for (int p = left; p >= 0; --p) {
            edge(p, static_cast<unsigned>(g), e.left_clip, left_colour, prio.left_edge);
            // Road B stops where its edge graphics end, at column 0 here and after 1023 on the
            // right; road A wraps round the 2048 columns.
            if (road_b && g == 0)
                break;
            g = road_b ? g - 1 : (g - 1) & 0x7FF;
        }
    }
    if (right <= 319) {
        int g = 512 + right_over;
        for (int p = right; p <= 319; ++p) {
            if (road_b && g > 1023)
                break;
            edge(p, static_cast<unsigned>(g) & 0x7FF, e.right_clip, right_colour, prio.right_edge);
            ++g;
        }
    }
    return true;
}

inline uint8_t component(unsigned five_bits)
{
    // Scales 0-31 to 0-255 with rounding: 16 gives 4095 / 31 = 132, and 31 gives 255.
    return static_cast<uint8_t>((five_bits * 255 + 15) / 31);
}

}  // namespace

namespace {

// Byte i of spread[b] is bit (7 - i) of b: eight pixels' worth of one bit plane at once.
constexpr std::array<uint64_t, 256> make_spread()
{
    std::array<uint64_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned i = 0; i < 8; ++i)
            table[b] |= uint64_t((b >> (7 - i)) & 1) << (8 * i);
    return table;
}
// Built at compile time. Entry 0x80 sets only byte 0, the leftmost pixel, and entry 0x01 only byte
// 7.
constexpr std::array<uint64_t, 256> spread = make_spread();
static_assert(std::endian::native == std::endian::little, "byte i of the word is pixel i");

}  // namespace

void board_state::decode_road_graphics()
{
    road_pixels.resize(gfx_3.size() * 4);
    uint8_t* out = road_pixels.data();
    // Pixel i of a word is bit (7 - i) of its high byte times 2 plus bit (7 - i) of its low byte.
    for (std::size_t k = 0; 2 * k + 1 < gfx_3.size(); ++k, out += 8) {
        // Each byte holds 0 or 1, so the shift cannot spill into the next pixel. The pair 0x80,
        // 0xC0 decodes to 3, 2 and six zeros.
        const uint64_t eight = spread[gfx_3[2 * k + 1]] << 1 | spread[gfx_3[2 * k]];
        std::memcpy(out, &eight, 8);
    }
}

void board_state::draw_road()
{
    // Decoded once and then kept, so whoever replaces gfx_3 has to empty road_pixels.
    if (road_pixels.empty())
        decode_road_graphics();
    // An entry can name any of 1024 rows of 2048 pixels, and draw_road_line does not check the
    // bounds.
    if (road_pixels.size() < 1024u * 2048u)
        return;
    // Lines without a road are skipped below, so without this they would keep the previous frame's
    // road.
    std::fill(road.begin(), road.end(), no_road);
    // The last word of road RAM is the control word: the priority row, the base of each road's
    // entries and the enable bit of road B.
    const uint16_t control = word_at(road_ram.data(), 0xFFF * 2);
    road_priority_row = (control & 0xFF) + 3;
    const unsigned bank64 = road_colour_bank * 64;
    const bool b_enabled = (control & 0x800) != 0;
    std::array<uint16_t, screen_width> line_a, line_b;
    for (int y = 0; y < screen_height; ++y) {
        // Line y uses entry y - 3, as 12 words are three entries. With base 0 the first three
        // lines fall below the table and have no road.
        const road_entry a = entry_at(*this, (control & 0x300) * 4 - 12 + 4 * y);
        const road_entry bb = entry_at(*this, (control & 0xC00) - 12 + 4 * y);
        line_a.fill(no_road);
        line_b.fill(no_road);
        const auto bit13 = [](uint16_t w) { return (w >> 13) & 1u; };
        // Against B's body at 4, A's body wins with 5 when both bits are set and with 4 when only
        // its own is, since A takes ties; at 2 or 3 it loses.
        const road_priorities prio_a{2 + 2 * bit13(a.body) + bit13(bb.body), 1, 1};
        const road_priorities prio_b{4, 3 - bit13(a.left_clip) - 2 * bit13(bb.left_clip),
                                     bit13(bb.right_clip) ? 1u : 3 - bit13(a.right_clip)};
        bool drawn = draw_road_line(*this, a, false, prio_a, bank64, line_a);
        // The call comes first in the || so that road B is drawn even when road A already was.
        if (b_enabled)
            drawn = draw_road_line(*this, bb, true, prio_b, bank64, line_b) || drawn;
        if (!drawn)
            continue;
        uint16_t* row = road.data() + std::size_t(y) * screen_width;
        for (int i = 0; i < screen_width; ++i) {
            const uint16_t pa = line_a[std::size_t(i)], pb = line_b[std::size_t(i)];
            uint16_t pick;
            if (!(pa & no_road) && !(pb & no_road))
                pick = ((pa >> 12) & 7) < ((pb >> 12) & 7) ? pb : pa;
            else if (!(pa & no_road))
                pick = pa;
            else
                pick = pb;
            // Drops the priority, which has done its work, and keeps the empty flag and the
            // palette index.
            row[i] = pick & 0x8FFF;
        }
    }
}

void board_state::draw_sprites()
{
    if (gfx_4.size() < 0x80000 || gfx_2.size() < 0x200000)
        return;
    for (int entry = 0; entry < 224; ++entry) {
        const uint8_t* s = sprite_ram.data() + entry * 8;
        const unsigned number = word_at(s, 2) & 0x7FF;
        if (number == 0)
            continue;
        const uint16_t w0 = word_at(s, 0), w2 = word_at(s, 4);
        // Both zooms run from 1 to 128, the drawn size in pixels. At 128 a sprite shows its 16
        // rows of 8 chunks at full size, 16 by 8 pixels each.
        const int zoom_y = (w0 >> 9) + 1;
        const int zoom_x = (s[7] & 0x7F) + 1;
        const int x_field = w2 & 0x1FF;
        const int sx = x_field <= 320 ? x_field : x_field - 512;
        // The zoom is subtracted so that the lower edge stays put: with a y field of 100, a height
        // of 64 gives top 169 and a height of 32 gives 201, both ending at 233.
        int top = (w0 & 0x1FF) + 133 - zoom_y;
        if (top > 320)
            top -= 512;
        // Bit n holds a sprite pixel back where the mark is n. 0xF0 yields to text (4) only; 0xFC
        // also yields to road below the priority row (2).
        const uint32_t mask = w2 & 0x8000 ? 0xFC : 0xF0;
        const bool flip_x = (w2 & 0x4000) != 0, flip_y = (w2 & 0x2000) != 0;
        const unsigned colour = s[6];
        for (int R = 0; R < 16; ++R) {
            const int ry = top + (R * zoom_y >> 4);
            // Height is the difference of two rounded edges, so neighbouring chunks meet without
            // gaps: a zoom of 40 gives heights 2, 3, 2, 3 and so on.
            const int h = ((R + 1) * zoom_y >> 4) - (R * zoom_y >> 4);
            if (h <= 0)
                continue;
            for (int C = 0; C < 8; ++C) {
                // Flipping takes the chunk from the opposite side of the map and mirrors the
                // pixels inside it further down; both are needed for a whole mirrored sprite.
                const int map_row = flip_y ? 15 - R : R, map_column = flip_x ? 7 - C : C;
                const std::size_t at = (std::size_t(number) * 128 + map_row * 8 + map_column) * 2;
                // Map words are low byte first, unlike those word_at reads. 0xFFFF marks an empty
                // cell.
                const unsigned chunk = gfx_4[at] | unsigned(gfx_4[at + 1]) << 8;
                if (chunk == 0xFFFF)
                    continue;
                const int rx = sx + (C * zoom_x >> 3);
                const int wd = ((C + 1) * zoom_x >> 3) - (C * zoom_x >> 3);
                if (wd <= 0)
                    continue;
                const std::size_t base = (std::size_t(chunk) * 64) & 0x1FFFFF;
                const int first = std::max(rx, 0), last = std::min(rx + wd, screen_width);
                if (first >= last)
                    continue;
                // The chunk column of each drawn column, worked out once per chunk.
                std::array<uint8_t, 128> column_of{};
                for (int l = first - rx; l < last - rx; ++l) {
                    // For a width of 10, drawn column 3 takes chunk column 48 / 10 = 4, or 11 when
                    // flipped.
                    const int c = l * 16 / wd;
                    column_of[std::size_t(l)] = static_cast<uint8_t>(flip_x ? 15 - c : c);
                }
                for (int j = 0; j < h; ++j) {
                    const int y = ry + j;
                    if (y < 16 || y >= screen_height)
                        continue;
                    int chunk_row = j * 8 / h;
                    if (flip_y)
                        chunk_row = 7 - chunk_row;
                    const uint8_t* bits = gfx_2.data() + base + std::size_t(chunk_row) * 8;
                    std::array<uint8_t, 16> pens;
                    for (unsigned c = 0; c < 16; ++c) {
                        const unsigned bit = 7 - (c & 7);
                        const uint8_t* p = bits + (c >> 3);
                        // Each byte pair is one bit plane across 16 pixels, the first pair being
                        // bit 3 of the pen. The pairs are the four lanes that find_rom_set
                        // interleaved.
                        pens[c] = static_cast<uint8_t>(((p[0] >> bit) & 1) << 3 | ((p[2] >> bit) & 1) << 2 |
                                                       ((p[4] >> bit) & 1) << 1 | ((p[6] >> bit) & 1));
                    }
                    const std::size_t row = std::size_t(y) * screen_width;
                    for (int x = first; x < last; ++x) {
                        const unsigned pen = pens[column_of[std::size_t(x - rx)]];
                        if (pen == 0)
                            continue;
                        const std::size_t at_pixel = row + std::size_t(x);
                        if (((mask >> marks[at_pixel]) & 1) == 0)
                            pixels[at_pixel] = static_cast<uint16_t>(colour * 16 + pen);
                        marks[at_pixel] = 31;
                    }
                }
            }
        }
    }
}

void board_state::render_frame()
{
    if (gfx_1.empty())
        return;
    // The road comes first because the loop below merges it between the tile layers and the text,
    // and compares rows with the road_priority_row it sets.
    draw_road();
    // Sprites leave marks behind, which would otherwise carry over into this frame.
    std::fill(marks.begin(), marks.end(), 0);
    const auto reg = [&](int n) { return int(word_at(tile_registers.data(), std::size_t(n) * 2)); };
    const int control = reg(6);
    // These bits switch a layer off when set.
    const bool layer0_on = !(control & 1), layer1_on = !(control & 2), text_on = !(control & 4);
    const bool swapped = (control & 8) != 0;
    const int x0 = 16 - reg(0), x1 = 16 - reg(1), xt = 23 - reg(2);
    const int y0 = reg(3), y1 = reg(4), yt = reg(5);
    for (int y = 0; y < screen_height; ++y) {
        const int row_scroll = word_at(tile_ram.data(), 0xC400 + std::size_t(y) * 2);
        const unsigned row0 = unsigned(y - y0) & 0x1FF, rowt = unsigned(y - yt) & 0x1FF;
        const std::size_t line = std::size_t(y) * screen_width;
        for (int x = 0; x < screen_width; ++x) {
            const layer_sample l0 = background(*this, 0x0000, gfx_1, unsigned(x + x0) & 0x1FF, row0);
            // Only this layer has row and column scroll. The row scroll has to be applied first,
            // because the resulting map column selects the column scroll, one word for every 8
            // pixels.
            const unsigned column1 = unsigned(x + x1 - row_scroll) & 0x1FF;
            const int column_scroll = word_at(tile_ram.data(), 0xE000 + std::size_t(column1 >> 3) * 2);
            const layer_sample l1 =
                background(*this, 0x8000, gfx_1, column1, unsigned(y - y1 - column_scroll) & 0x1FF);
            const layer_sample& under = swapped ? l1 : l0;
            const layer_sample& over = swapped ? l0 : l1;
            const bool under_on = swapped ? layer1_on : layer0_on;
            const bool over_on = swapped ? layer0_on : layer1_on;
            // The lower layer is opaque, so its pen 0 shows too; with that layer off, palette
            // entry 0 is the backdrop.
            uint16_t index = under_on ? under.index : 0;
            if (over_on && over.pen != 0)
                index = over.index;
            const std::size_t at = line + std::size_t(x);
            const uint16_t road_pixel = road[at];
            if (!(road_pixel & no_road)) {
                index = road_pixel & 0xFFF;
                marks[at] = y > road_priority_row ? 2 : 1;
            }
            if (text_on) {
                const layer_sample t = text(*this, unsigned(x + xt) & 0x1FF, rowt);
                if (t.pen != 0) {
                    index = t.index;
                    marks[at] = 4;
                }
            }
            pixels[at] = index;
        }
    }
    // Has to follow the whole tile pass, since it tests the marks and overwrites the pixels made
    // there.
    draw_sprites();
    uint8_t* out = frame_buffer.data();
    for (std::size_t i = 0; i < pixels.size(); ++i, out += 4) {
        // Palette words hold five bits each of red, green and blue from bit 14 down: 0x7C00 comes
        // out as 255, 0, 0.
        const uint16_t colour = palette[pixels[i] & 0xFFF];
        out[0] = component((colour >> 10) & 0x1F);
        out[1] = component((colour >> 5) & 0x1F);
        out[2] = component(colour & 0x1F);
        out[3] = 255;
    }
}

}  // namespace taitoz
