/*
 * Draws one frame in software into the output buffer. The back layer is copied first, then either
 * the bitmap or the polygons go over it, and the front layer covers the result. The painter clips
 * and projects a polygon, looks up its colours and splits it into a triangle fan, whose pixels are
 * interpolated and, if textured, sampled. The depth buffer serves as a drawn mark, not as a
 * distance, so the picture depends on polygons arriving nearest first. Texture settings are
 * decoded once per polygon and shared by its pixels.
 */
#include "boards/model2/model2_renderer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

namespace model2_video {

namespace {

// T[i] = floor(256 * log2(1 + i / 128)): the mantissa part of the depth logarithm.
const std::array<uint8_t, 128> log_mantissa = [] {
    // Entry 64 is floor(256 * log2(1.5)) = 149 and the last entry is 254, so the values fit a
    // byte.
    std::array<uint8_t, 128> table{};
    for (int i = 0; i < 128; ++i)
        table[i] = static_cast<uint8_t>(std::floor(256.0 * std::log2(1.0 + i / 128.0)));
    return table;
}();

// Blends two packed 8-bit lanes at once, bits 0-7 and 16-23, by weight / 256. A negative
// difference wraps and the mask drops the wrapped high bits: 240 towards 0 at weight 128 gives
// 120.
uint32_t blend(uint32_t a, uint32_t b, uint32_t weight) { return (a + (((b - a) * weight) >> 8)) & 0xFF00FF; }

// The texel in 16-bit word `word` of the sheet, for texture column i and row j.
[[gnu::always_inline]] inline uint32_t stored_texel(const uint8_t* sheet, std::size_t word, uint32_t i, uint32_t j)
{
    // One word holds a 2x2 block: the high byte is the even row, the high nibble the even column.
    // Word 0xABCD gives 160 and 176 for row 0, then 192 and 208 for row 1. Parity comes from i and
    // j, not from the place in the sheet.
    const uint32_t value = sheet[2 * word] | sheet[2 * word + 1] << 8;
    const uint32_t byte = (j & 1) ? value & 0xFF : value >> 8;
    return ((i & 1) ? byte & 15 : byte >> 4) * 16;
}

// One texel of the sheet (value 0..240); i and j are its column and row inside the texture.
[[gnu::always_inline]] inline uint32_t fetch_texel(std::span<const uint8_t> sheet, uint32_t column, uint32_t row,
                                                   uint32_t i, uint32_t j)
{
    // Columns from 1024 on are stored in the other half of the rows: column 1030, row 5 is read at
    // column 6, row 1029.
    if (column >= 1024) {
        column -= 1024;
        row ^= 1024;
    }
    // Outside the sheet the value is 240, which a transparent polygon treats as clear.
    if (row > 2047 || column > 1023)
        return 240;
    const std::size_t word = static_cast<std::size_t>(row >> 1) * 512 + (column >> 1);
    // The buffer must hold the whole 4-byte group around the word; otherwise the texel reads as 0.
    if ((word >> 1) * 4 + 4 > sheet.size())
        return 0;
    return stored_texel(sheet.data(), word, i, j);
}

// Two neighbouring texels along one axis and the weight of the second, 0..255.
struct axis_taps {
    uint32_t first;
    uint32_t second;
    uint32_t weight;
};

// Coordinates are in 1/256 texel. `size` must be a power of two, since masks do the wrapping.
[[gnu::always_inline]] inline axis_taps resolve_axis(int32_t coordinate, uint32_t size, bool mirror, bool repeat)
{
    uint32_t c = static_cast<uint32_t>(coordinate);
    // This bit is set in every second copy of the texture, where inverting the coordinate makes it
    // run backwards.
    if (mirror && (c & (size * 256)))
        c = ~c;
    // Texel centres lie at half texels: coordinate 256 becomes 128, so texels 0 and 1 mix equally.
    c -= 128;
    axis_taps taps{(c >> 8) & (size - 1), 0, c & 255};
    taps.second = (taps.first + 1) & (size - 1);
    // No blending across the texture's edge unless it repeats unmirrored.
    if (!(repeat && !mirror) && taps.second == 0) {
        // The nearer texel is used alone. For size 32, coordinate 0 becomes -128, between texels
        // 31 and 0 with weight 128, and texel 0 is chosen.
        taps.first = taps.second = (taps.weight & 0x80) ? 0 : size - 1;
        taps.weight = 0;
    }
    return taps;
}

// Truncates u * 256 to an integer; NaN gives 0 and the range is clamped first.
int32_t fixed_coordinate(float value)
{
    const float scaled = value * 256.0f;
    if (!(scaled == scaled))
        return 0;
    // 2147483520 is the largest float below 2^31; a higher limit would round to 2^31, which does
    // not fit an int32_t.
    return static_cast<int32_t>(std::clamp(scaled, -2147483648.0f, 2147483520.0f));
}

// A projected vertex. k is the reciprocal of its depth; `finite` speaks for x and y, not for k.
struct screen_vertex {
    float x, y, k;
    bool finite;
};

// Clamps a float pixel bound into [low, high] before converting it; NaN is reported.
bool clamp_bound(float value, int low, int high, int& out)
{
    if (std::isnan(value))
        return false;
    out = static_cast<int>(std::clamp(value, static_cast<float>(low), static_cast<float>(high)));
    return true;
}

} // namespace

namespace {

// The depth logarithm, inline for the pixel loop.
[[gnu::always_inline]] inline int32_t log_depth(float z)
{
    if (z < 0.0f)
        return 0;
    const uint32_t bits = std::bit_cast<uint32_t>(z);
    // The exponent gives a multiple of 256 and the table the low eight bits, so OR adds them even
    // when the exponent is negative. 3.0 gives 256 + 149 = 405, and 0.75 gives -256 + 149 = -107.
    return ((static_cast<int32_t>((bits >> 23) & 0xFF) - 127) * 256) | log_mantissa[(bits >> 16) & 127];
}

// Where one level (or the detail texture) lies in the sheets.
struct texture_layout {
    std::span<const uint8_t> sheet;
    uint32_t width, height, base_x, base_y;
    // Every texel on one side of the fold, inside the sheet and the buffer: fetched at
    // (stored_x + i, stored_y + j) with no checks.
    bool plain = false;
    uint32_t stored_x = 0, stored_y = 0;

    // Decides once whether layout_texel may skip the checks in fetch_texel. The sheet, size and
    // position must be set before the call.
    void classify()
    {
        uint32_t x = base_x, y = base_y;
        const uint32_t last_column = base_x + width - 1, last_row = base_y + height - 1;
        // The texture can move across the fold as a whole only if its rows stay within one half;
        // otherwise flipping bit 10 of the first row would not match flipping it row by row.
        if (x >= 1024 && last_column <= 2047 && (y >> 10) == (last_row >> 10)) {
            x -= 1024;
            y ^= 1024;
        }
        const uint32_t right = x + width - 1, bottom = y + height - 1;
        // The bottom right texel has the highest word index, so testing it covers the rest.
        const std::size_t last_word = static_cast<std::size_t>(bottom >> 1) * 512 + (right >> 1);
        plain = right <= 1023 && bottom <= 2047 && (last_word >> 1) * 4 + 4 <= sheet.size();
        stored_x = x;
        stored_y = y;
    }
};

// Texel (i, j) of the texture a layout places.
[[gnu::always_inline]] inline uint32_t layout_texel(const texture_layout& layout, uint32_t i, uint32_t j)
{
    if (layout.plain) {
        const uint32_t column = layout.stored_x + i, row = layout.stored_y + j;
        return stored_texel(layout.sheet.data(), static_cast<std::size_t>(row >> 1) * 512 + (column >> 1), i, j);
    }
    return fetch_texel(layout.sheet, layout.base_x + i, layout.base_y + j, i, j);
}

constexpr int detail_layout = 16;

// Everything the sampler takes from a record's attribute words, worked out once per polygon.
struct texture_setup {
    std::array<texture_layout, 17> layouts; // levels 0-15, then the detail texture
    int levels = 0;
    int32_t lod_base = 0;
    uint32_t detail_code = 0;
    bool mirror_u = false, mirror_v = false, repeat_u = false, repeat_v = false;
    bool detail_blend = false;
    bool transparent = false; // kind 3

    texture_setup(const model2_polygon& record, std::span<const uint8_t> sheet0, std::span<const uint8_t> sheet1)
    {
        const uint32_t a0 = record.attributes[0];
        const uint32_t a2 = record.attributes[2];
        for (int level = 0; level < 16; ++level) {
            texture_layout& t = layouts[level];
            // Level 0 sides run from 32 to 4096 texels and halve with each level, but not below 1.
            t.width = std::max(1u, (32u << (a0 & 7)) >> level);
            t.height = std::max(1u, (32u << ((a0 >> 3) & 7)) >> level);
            // The distance from 2048 halves with each level and the mask brings it back into
            // range. Field value 2 gives -1984, column 64, at level 0 and -992, column 1056, at
            // level 1.
            t.base_x = static_cast<uint32_t>((static_cast<int32_t>(a2 & 0x3F) * 32 - 2048) >> level) & 0x7FF;
            t.base_y = static_cast<uint32_t>((static_cast<int32_t>((a2 >> 6) & 0x1F) * 32 - 1024) >> level) & 0x3FF;
            // Neighbouring levels lie in different sheets; bit 12 names the sheet of level 0. The
            // detail texture below takes the opposite one.
            t.sheet = static_cast<uint32_t>(level & 1) == ((a2 >> 12) & 1) ? sheet0 : sheet1;
            t.classify();
        }
        layouts[detail_layout] = {(a2 & 0x1000) ? sheet0 : sheet1, 128, 128, 128 * ((a2 >> 13) & 1),
                                  128 * ((a2 >> 14) & 3)};
        layouts[detail_layout].classify();
        // Counts halvings until the shorter side is 2 texels, so 32 gives 4. This is also the
        // coarsest level that `sample` picks.
        for (uint32_t size = std::min(32u << (a0 & 7), 32u << ((a0 >> 3) & 7)); size > 2; size >>= 1)
            ++levels;
        lod_base = record.lod_base;
        detail_code = (a0 >> 10) & 3;
        mirror_u = a0 & 0x100;
        mirror_v = a0 & 0x200;
        repeat_u = a0 & 0x40;
        repeat_v = a0 & 0x80;
        detail_blend = a0 & 0x1000;
        transparent = record.kind == 3;
    }
};

} // namespace

int32_t depth_logarithm(float z) { return log_depth(z); }

namespace {

[[gnu::always_inline]] inline uint32_t sample_level(const texture_setup& setup, int level, int32_t u, int32_t v,
                                                    bool detail)
{
    const texture_layout& layout = setup.layouts[detail ? detail_layout : std::clamp(level, 0, 15)];
    if (detail) {
        // Codes 0..3 shift by 1, 2, 4 or 8, which scales the coordinates by 2, 4, 16 or 256. The
        // shift is unsigned, so overflow just drops high bits.
        const uint32_t shift = 1u << setup.detail_code;
        u = static_cast<int32_t>(static_cast<uint32_t>(u) << shift);
        v = static_cast<int32_t>(static_cast<uint32_t>(v) << shift);
    } else {
        // Scales level 0 coordinates to this level: 2560 (texel 10) becomes 1280 (texel 5) at
        // level 1.
        u >>= std::clamp(level, 0, 15);
        v >>= std::clamp(level, 0, 15);
    }
    const axis_taps across = resolve_axis(u, layout.width, setup.mirror_u, setup.repeat_u);
    const axis_taps down = resolve_axis(v, layout.height, setup.mirror_v, setup.repeat_v);
    const uint32_t t00 = layout_texel(layout, across.first, down.first);
    const uint32_t t10 = layout_texel(layout, across.second, down.first);
    const uint32_t t01 = layout_texel(layout, across.first, down.second);
    const uint32_t t11 = layout_texel(layout, across.second, down.second);
    if (!setup.transparent) {
        const uint32_t top = blend(t00, t10, across.weight);
        const uint32_t bottom = blend(t01, t11, across.weight);
        return blend(top, bottom, down.weight);
    }
    // Value 240 is transparent; opaque texels carry full coverage, and a transparent operand takes
    // the other's intensity with no coverage.
    auto opaque = [](uint32_t t) { return t == 240 ? t : t | 0x800000; };
    // With left 240, right 96 and weight 128, the left side borrows 96, so the intensity stays 96
    // and the coverage is 0x40, half of the full 0x80.
    auto row_blend = [&](uint32_t left, uint32_t right) {
        const uint32_t l = opaque(left), r = opaque(right);
        return blend(left == 240 ? r & 0xFF : l, right == 240 ? l & 0xFF : r, across.weight);
    };
    uint32_t top = row_blend(t00, t10);
    uint32_t bottom = row_blend(t01, t11);
    const bool top_clear = t00 == 240 && t10 == 240;
    const bool bottom_clear = t01 == 240 && t11 == 240;
    const uint32_t top_before = top;
    // A fully clear row borrows the other row's intensity, which keeps 240 from bleeding into
    // visible edges. Four clear texels end with coverage 0.
    if (top_clear)
        top = bottom & 0xFF;
    if (bottom_clear)
        bottom = top_before & 0xFF;
    return blend(top, bottom, down.weight);
}

[[gnu::always_inline]] inline texture_sample sample(const texture_setup& setup, float u, float v, float z)
{
    const int levels = setup.levels;
    const int32_t f = log_depth(z);
    // Depth relative to the record's base, at 128 units per level. The halved limits leave room to
    // negate d below.
    const int32_t d = static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{f} - setup.lod_base, std::numeric_limits<int32_t>::min() / 2,
                            std::numeric_limits<int32_t>::max() / 2));
    const int level = std::min(levels, std::max(0, d) >> 7);
    const int32_t fu = fixed_coordinate(u);
    const int32_t fv = fixed_coordinate(v);
    uint32_t m = sample_level(setup, level, fu, fv, false);
    // The remainder within a level is the blend weight: d = 300 picks level 2 with 44 of 128 units
    // left over, so 88 of 256 goes to level 3. At the coarsest level nothing is blended.
    if (d > 0 && levels > (d >> 7)) {
        const uint32_t next = sample_level(setup, level + 1, fu, fv, false);
        m = blend(m, next, (static_cast<uint32_t>(d) * 2) & 255);
    } else if (d < 0 && setup.detail_blend) {
        const uint32_t fine = sample_level(setup, 0, fu, fv, true);
        // The detail weight grows as the surface comes nearer and stops at 127, just under half.
        const int32_t t = std::min(127, -d >> setup.detail_code);
        m = blend(m, fine, static_cast<uint32_t>(t));
    }
    // A transparent polygon needs at least half coverage, 0x40 of 0x80. Halving turns intensity
    // 0..240 into 0..120.
    return {!setup.transparent || m > 0x3FFFFF, static_cast<uint8_t>((m >> 1) & 255)};
}

// Paints polygons one after another. `paint` leaves colours, texture, window and mesh flag in
// members that `triangle` reads, so one painter must not work on two polygons at once. It holds
// references: the buffers and the frame memory must outlive it.
class polygon_painter {
public:
    polygon_painter(video_buffers& video, const frame_memory& memory, int16_t x_offset, int16_t y_offset)
        : video(video), memory(memory), x_offset(x_offset), y_offset(y_offset)
    {
    }

    void paint(const model2_polygon& record)
    {
        const model2_clipped_polygon clipped = clip_polygon(record);
        if (clipped.vertex_count < 3)
            return;
        const uint32_t colour = palette_entry(memory.palette_ram, 4096u + record.palette_index);
        // Kind 3, the transparent one, has this bit set too and so takes the texture path.
        textured = (record.kind & 2) != 0;
        if (textured) {
            texture.emplace(record, memory.texture_sheet0, memory.texture_sheet1);
            // 128 entries over at most 64 columns: each column's colour is looked up once.
            std::array<uint32_t, 64> columns;
            uint64_t known = 0;
            const std::size_t row = static_cast<std::size_t>(record.attributes[1] & 0xFF) * 128;
            for (uint32_t i = 0; i < 128; ++i) {
                // A missing luma entry counts as 63. Luma 100 at shade 128 gives column 50; the
                // cap at 63 keeps `columns` and the bit in `known` in range.
                const uint32_t luma = row + i < memory.luma_table.size() ? memory.luma_table[row + i] : 63;
                const uint32_t column = std::min(63u, (luma * record.shade) >> 8);
                if (!(known >> column & 1)) {
                    columns[column] = colour_table_lookup(colour, memory.colour_table, column);
                    known |= uint64_t{1} << column;
                }
                shades[i] = columns[column];
            }
        } else {
            flat = colour_table_lookup(colour, memory.colour_table, (record.shade >> 2) & 63);
        }
        // The clipped polygon must not have more than 8 vertices.
        std::array<screen_vertex, 8> screen;
        for (int j = 0; j < clipped.vertex_count; ++j) {
            const model2_polygon_vertex& p = clipped.vertices[j];
            // The added constant is the smallest normal float, so a depth of 0 gives a huge but
            // finite k instead of a division by zero.
            const float k = 1.0f / (p.z + 1.1754944e-38f);
            const float x = static_cast<float>(x_offset) + static_cast<float>(record.centre[0]) + p.x * k;
            // Polygon y grows upwards while rows grow downwards, hence the subtraction from 384.
            const float y = static_cast<float>(y_offset) - static_cast<float>(record.centre[1]) + 384.0f - p.y * k;
            screen[j] = {x, y, k, std::isfinite(x) && std::isfinite(y)};
        }
        // The fan's triangles share vertex 0, so without it nothing can be drawn.
        if (!screen[0].finite)
            return;
        const auto& w = record.window;
        // Window corners may come in either order. Rows are flipped: window y from 100 to 300
        // covers rows 84..284 before the offset.
        column_low = std::max(std::min(w[0], w[2]) + x_offset, 0);
        column_high = std::min(std::max(w[0], w[2]) + x_offset, target_width - 1);
        row_low = std::max(384 - std::max(w[1], w[3]) + y_offset, 0);
        row_high = std::min(384 - std::min(w[1], w[3]) + y_offset, target_height - 1);
        if (column_low > column_high || row_low > row_high)
            return; // the window lies off the screen
        mesh = (record.attributes[0] & 0x8000) != 0;
        for (int i = 1; i + 1 < clipped.vertex_count; ++i)
            if (screen[i].finite && screen[i + 1].finite)
                triangle({&clipped.vertices[0], &clipped.vertices[i], &clipped.vertices[i + 1]},
                         {screen[0], screen[i], screen[i + 1]});
    }

private:
    video_buffers& video;
    const frame_memory& memory;
    int x_offset;
    int y_offset;
    bool textured = false;
    bool mesh = false;
    uint32_t flat = 0;
    std::array<uint32_t, 128> shades{};
    std::optional<texture_setup> texture;
    int column_low = 0, column_high = 0, row_low = 0, row_high = 0;

    void triangle(std::array<const model2_polygon_vertex*, 3> view, std::array<screen_vertex, 3> s)
    {
        const float x0 = s[0].x, y0 = s[0].y, x1 = s[1].x, y1 = s[1].y, x2 = s[2].x, y2 = s[2].y;
        // Twice the signed area. The weights below are divided by it, sign included, so they are
        // positive inside for either winding direction.
        const float area = (x2 - x0) * (y1 - y0) - (y2 - y0) * (x1 - x0);
        if (!(std::fabs(area) >= 1e-4f))
            return; // also NaN
        int left, right, top, bottom;
        // Each bound may pass the window by one, so a triangle outside it gives an empty loop.
        // With window columns 0..100 and a triangle over 200..250, left is 101 and right is 100.
        if (!clamp_bound(std::floor(std::min({x0, x1, x2})), column_low, column_high + 1, left) ||
            !clamp_bound(std::ceil(std::max({x0, x1, x2})), column_low - 1, column_high, right) ||
            !clamp_bound(std::floor(std::min({y0, y1, y2})), row_low, row_high + 1, top) ||
            !clamp_bound(std::ceil(std::max({y0, y1, y2})), row_low - 1, row_high, bottom))
            return;
        const float z0 = view[0]->z, z1 = view[1]->z, z2 = view[2]->z;
        const float k0 = s[0].k, k1 = s[1].k, k2 = s[2].k;
        // u * k, v * k and k change linearly across the screen, while u and v do not. Dividing by
        // the interpolated k at each pixel gives perspective-correct coordinates.
        const float uk0 = view[0]->u * k0, uk1 = view[1]->u * k1, uk2 = view[2]->u * k2;
        const float vk0 = view[0]->v * k0, vk1 = view[1]->v * k1, vk2 = view[2]->v * k2;
        // With coordinates this small no step of a weight overflows, so each weight is monotonic along
        // a row even in float arithmetic and the covered columns form one run: past its end nothing
        // more is covered.
        constexpr float run_limit = 1e12f;
        const bool single_run = std::max({std::fabs(x0), std::fabs(x1), std::fabs(x2), std::fabs(y0), std::fabs(y1),
                                          std::fabs(y2)}) <= run_limit;
        for (int row = top; row <= bottom; ++row) {
            const float py = static_cast<float>(row) + 0.5f;
            bool in_run = false;
            for (int column = left; column <= right; ++column) {
                // A pixel already drawn stays as it is whatever its weights: skip them.
                const std::size_t at = static_cast<std::size_t>(row) * target_width + column;
                if (video.depth[at] != std::numeric_limits<float>::infinity())
                    continue;
                const float px = static_cast<float>(column) + 0.5f;
                const float a = ((px - x1) * (y2 - y1) - (py - y1) * (x2 - x1)) / area;
                // The negated test rejects NaN as well. A weight of 0 counts as inside, so a pixel
                // centre on a shared edge can fall in both triangles, and the first to draw keeps
                // it.
                if (!(a >= 0.0f)) {
                    if (in_run)
                        break;
                    continue;
                }
                const float b = ((px - x2) * (y0 - y2) - (py - y2) * (x0 - x2)) / area;
                if (!(b >= 0.0f)) {
                    if (in_run)
                        break;
                    continue;
                }
                const float c = ((px - x0) * (y1 - y0) - (py - y0) * (x1 - x0)) / area;
                if (!(c >= 0.0f)) {
                    if (in_run)
                        break;
                    continue;
                }
                // With coordinates beyond the limit this stays false, and the row is scanned to
                // its end.
                in_run = single_run;
                if (a * z0 + b * z1 + c * z2 < 0.0f)
                    continue;
                // Mesh polygons fill a checkerboard: in row 6, column 5 is drawn and column 4 is
                // not. Skipped pixels stay unmarked, so a later polygon can fill them.
                if (mesh && ((column ^ row) & 1) == 0)
                    continue;
                uint32_t pixel = flat;
                if (textured) {
                    const float w = a * k0 + b * k1 + c * k2;
                    if (w <= 0.0f)
                        continue;
                    const float u = (a * uk0 + b * uk1 + c * uk2) / w;
                    const float v = (a * vk0 + b * vk1 + c * vk2) / w;
                    const texture_sample texel = sample(*texture, u, v, 1.0f / w);
                    // A clear texel leaves the pixel unmarked, so polygons behind it can show
                    // through.
                    if (!texel.present)
                        continue;
                    pixel = shades[texel.intensity & 127];
                }
                video.output[at] = pixel;
                // Marked only after the last rejection above; a value other than infinity makes
                // later triangles skip the pixel.
                video.depth[at] = 0.0f;
            }
        }
    }
};

} // namespace

// Decodes the record anew on each call, as sample_texture does, while the painter keeps one setup
// for a whole polygon.
uint32_t sample_texture_level(const model2_polygon& record, std::span<const uint8_t> sheet0,
                              std::span<const uint8_t> sheet1, int level, int32_t u, int32_t v, bool detail)
{
    return sample_level(texture_setup(record, sheet0, sheet1), level, u, v, detail);
}

texture_sample sample_texture(const model2_polygon& record, std::span<const uint8_t> sheet0,
                              std::span<const uint8_t> sheet1, float u, float v, float z)
{
    return sample(texture_setup(record, sheet0, sheet1), u, v, z);
}

void render_frame(video_buffers& video, const frame_memory& memory, const std::vector<model2_polygon>& polygons,
                  uint32_t frame_select, uint32_t mode, int16_t x_offset, int16_t y_offset)
{
    render_layers(video, memory.tile_ram, memory.tile_data, memory.palette_ram, memory.colour_table);
    std::copy(video.back_layer.begin(), video.back_layer.end(), video.output.begin());
    // Infinity means not yet drawn. The painter skips pixels with another value, so this must come
    // before it.
    std::fill(video.depth.begin(), video.depth.end(), std::numeric_limits<float>::infinity());

    if (mode & 1) {
        const std::span<const uint8_t> bitmap = (frame_select & 1) ? memory.framebuffer1 : memory.framebuffer0;
        for (int y = 0; y < target_height; ++y)
            for (int x = 0; x < target_width; ++x) {
                // Pixels take two bytes: x = 10, y = 2 is read at 0x20814. Past the end of the
                // bitmap a pixel reads as 0.
                const std::size_t at = 0x20000 + static_cast<std::size_t>(y) * 1024 + 2 * x;
                const uint32_t pixel = at + 1 < bitmap.size() ? bitmap[at] | bitmap[at + 1] << 8 : 0;
                video.output[static_cast<std::size_t>(y) * target_width + x] =
                    colour_table_lookup(pixel, memory.colour_table, 64);
            }
    } else {
        polygon_painter painter(video, memory, x_offset, y_offset);
        for (const std::size_t index : visible_polygon_order(polygons))
            painter.paint(polygons[index]);
    }

    uint64_t count = 0;
    uint64_t hash = 0x14650FB0739D0383ull;
    for (std::size_t i = 0; i < layer_pixels; ++i) {
        // The front layer goes on before the count and the hash, so both describe the finished
        // picture.
        if (video.front_layer[i] != transparent_pixel)
            video.output[i] = video.front_layer[i];
        const uint32_t pixel = video.output[i];
        count += pixel != 0;
        video.output_rgba[i] = opaque_rgba(pixel);
        // Takes in the whole pixel as it was before opaque_rgba. The result depends on pixel
        // order, so the scan order must stay fixed for hashes to compare.
        hash = (hash ^ pixel) * 0x100000001B3ull;
    }
    video.non_black_pixels = count;
    video.hash = hash;
}

} // namespace model2_video
