// Model 2 frame: display-list preparation, present_model2_frame and its two programs.
#include "video/model2_frame.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "config/paths.h"
#include "video/gl_pixel_store.h"
#include "video/polygon_renderer_gpu.h"
#include "video/system22_scene.h"

namespace model2_video {

namespace {

// Decides which records reach the sort. Header bit 0x20000 makes a polygon two-sided: with it set,
// back_facing no longer matters. Kind 1 is never drawn, and at least one of the two bits in 0x300
// has to be set.
bool visible(const model2_polygon& record)
{
    return record.vertex_count > 2 && record.kind != 1 && record.rejected == 0 && (record.header & 0x300) != 0 &&
           ((record.header & 0x20000) != 0 || record.back_facing == 0);
}

} // namespace

namespace {

// The visible records in drawing order as sort keys: window number falling, then depth key rising in
// the high half, the record's index in the low half. Keys go in by falling index and the sort is
// stable on the high half, which gives the later record first among equals.
void sort_visible(const std::vector<model2_polygon>& records, std::vector<uint64_t>& keys,
                  std::vector<uint64_t>& scratch)
{
    keys.clear();
    keys.reserve(records.size());
    // Subtracting the window number from 0xFFFF turns falling order into rising order. Window 2
    // with depth key 5 gives a high half of 0xFFFD0005, which sorts before window 1's 0xFFFE0005.
    // The depth key has to fit 16 bits, or it would spill into the window part.
    for (std::size_t i = records.size(); i-- > 0;)
        if (visible(records[i]))
            keys.push_back(uint64_t(0xFFFFu - records[i].window_number) << 48 | uint64_t(records[i].depth_key) << 32 |
                           static_cast<uint32_t>(i));
    // Least significant byte first over the four bytes of the high half; a byte that every key shares
    // needs no pass.
    std::array<std::array<uint32_t, 256>, 4> counts{};
    // One read of the keys fills the counts for all four passes. They stay valid throughout
    // because a pass only reorders the keys and never changes them.
    for (const uint64_t key : keys)
        for (int b = 0; b < 4; ++b)
            ++counts[b][(key >> (32 + 8 * b)) & 0xFF];
    scratch.resize(keys.size());
    for (int b = 0; b < 4; ++b) {
        std::array<uint32_t, 256>& count = counts[b];
        // If the first key's byte value was counted as often as there are keys, they all share it.
        // The empty test has to come first, since keys[0] is read next.
        if (keys.empty() || count[(keys[0] >> (32 + 8 * b)) & 0xFF] == keys.size())
            continue;
        uint32_t start = 0;
        // Turns counts into the first slot of each byte value: counts of 2, 0 and 3 become starts
        // 0, 2 and 2.
        for (uint32_t& c : count) {
            const uint32_t n = c;
            c = start;
            start += n;
        }
        // Going through the keys front to back keeps equal bytes in their earlier order. The later
        // passes rely on that, and so does the rule for equal records.
        for (const uint64_t key : keys)
            scratch[count[(key >> (32 + 8 * b)) & 0xFF]++] = key;
        // After the swap the newest order is in keys again, whichever passes were skipped, so
        // callers read keys and treat scratch as leftovers.
        keys.swap(scratch);
    }
}

} // namespace

// Gives the drawing order as indices into records, using the same sort as build_gpu_vertices but
// with buffers of its own.
std::vector<std::size_t> visible_polygon_order(const std::vector<model2_polygon>& records)
{
    std::vector<uint64_t> keys, scratch;
    sort_visible(records, keys, scratch);
    std::vector<std::size_t> order(keys.size());
    // The narrowing cast drops the sort half of the key and leaves the record's index.
    for (std::size_t i = 0; i < keys.size(); ++i)
        order[i] = static_cast<uint32_t>(keys[i]);
    return order;
}

namespace {

// Working vertices of the clip, left uninitialised: only the first count of them are ever read.
struct clip_vertex {
    float x, y, z, u, v;
};

float dot(const clip_vertex& p, const std::array<float, 3>& n) { return p.x * n[0] + p.y * n[1] + p.z * n[2]; }

} // namespace

// Clips a triangle or quad against the four sides of its window, one plane after another, before
// any division by z. Returns the number of vertices written, from 3 to 8, or 0 when nothing is
// left; on 0 the caller's array is not written and must not be read.
int clip_polygon(const model2_polygon& record, std::array<model2_polygon_vertex, 8>& vertices)
{
    if (record.vertex_count < 3 || record.vertex_count > 4)
        return 0;
    // Non-finite depths are passed over here, so one bad vertex does not decide for the whole
    // polygon. The polygon is dropped when no depth is finite or the largest is negative; a
    // largest depth of exactly 0 goes on to the planes.
    float largest_z = -std::numeric_limits<float>::infinity();
    bool any_finite = false;
    for (int i = 0; i < record.vertex_count; ++i)
        if (std::isfinite(record.vertices[i].z)) {
            largest_z = std::max(largest_z, record.vertices[i].z);
            any_finite = true;
        }
    if (!any_finite || largest_z < 0.0f)
        return 0;
    const float cx = record.centre[0];
    const float cy = record.centre[1];
    const float x_min = record.window[0];
    const float y_min = record.window[1];
    const float x_max = record.window[2];
    const float y_max = record.window[3];
    // Each plane passes through the eye, so its test is a dot product with no constant term. The
    // first one, x + z * (cx - x_min) >= 0, says cx + x / z >= x_min for positive z. A point that
    // passes both the left and right tests of a window with positive width cannot have negative z,
    // so no separate near plane is used.
    const std::array<std::array<float, 3>, 4> planes = {{
        {1.0f, 0.0f, cx - x_min},
        {-1.0f, 0.0f, x_max - cx},
        {0.0f, -1.0f, y_max - cy},
        {0.0f, 1.0f, cy - y_min},
    }};
    // Two buffers in turn.
    clip_vertex buffers[2][8];
    clip_vertex* current = buffers[0];
    clip_vertex* next = buffers[1];
    int count = record.vertex_count;
    for (int j = 0; j < count; ++j) {
        const model2_polygon_vertex& p = record.vertices[j];
        current[j] = {p.x, p.y, p.z, p.u, p.v};
    }
    for (const auto& plane : planes) {
        float d[8];
        bool all_inside = true;
        for (int j = 0; j < count; ++j) {
            // With cx 248 and x_min 0, a vertex at x -600 and z 2 gives -600 + 496 = -104 and lies
            // outside. The distances are kept because each is used for two edges. A NaN distance
            // fails the comparison and so counts as outside.
            d[j] = dot(current[j], plane);
            all_inside = all_inside && d[j] >= 0.0f;
        }
        if (all_inside)
            continue;
        int out = 0;
        for (int j = 0; j < count; ++j) {
            // Walks the edges from the previous vertex to this one; adding count before the modulo
            // wraps j = 0 to the last vertex instead of going negative.
            const int previous = (j + count - 1) % count;
            const clip_vertex& start = current[previous];
            const clip_vertex& end = current[j];
            const float d0 = d[previous];
            const float d1 = d[j];
            // An edge emits its start if that is inside, then its crossing point if it has one.
            // This keeps the winding order and writes no vertex twice for one edge. Cutting a
            // convex quad by four planes adds at most one vertex each, so 8 slots are enough; the
            // limit also holds for other shapes.
            if (d0 >= 0.0f && out < 8)
                next[out++] = start;
            if ((d0 >= 0.0f) != (d1 >= 0.0f) && std::isfinite(d0) && std::isfinite(d1) && out < 8) {
                // The ends are on different sides, so the divisor is not zero. Distances 3 and -1
                // give t = 0.75. The texture coordinates can be mixed linearly with the position
                // because the perspective division has not happened yet.
                const float t = -d0 / (d1 - d0);
                auto lerp = [t](float a, float b) { return a + (b - a) * t; };
                next[out++] = {lerp(start.x, end.x), lerp(start.y, end.y), lerp(start.z, end.z), lerp(start.u, end.u),
                               lerp(start.v, end.v)};
            }
        }
        // Fewer than three vertices enclose no area, and later planes could not bring any back.
        if (out < 3)
            return 0;
        std::swap(current, next);
        count = out;
    }
    for (int j = 0; j < count; ++j)
        vertices[j] = {current[j].x, current[j].y, current[j].z, current[j].u, current[j].v};
    return count;
}

// Same clip with the count stored beside the vertices; a count of 0 means nothing is visible.
model2_clipped_polygon clip_polygon(const model2_polygon& record)
{
    model2_clipped_polygon result;
    result.vertex_count = static_cast<uint8_t>(clip_polygon(record, result.vertices));
    return result;
}

// Sorts the visible records, clips each one and writes the rest as a plain triangle list, in
// drawing order. The vectors in buffers are cleared but keep their capacity, so reusing one object
// from frame to frame saves allocations. Whatever an earlier call left in them is replaced.
void build_gpu_vertices(const model2_gpu_frame& frame, gpu_vertex_buffers& buffers)
{
    std::vector<model2_gpu_vertex>& vertices = buffers.vertices;
    vertices.clear();
    sort_visible(frame.display_list, buffers.keys, buffers.scratch);
    const std::vector<uint64_t>& order = buffers.keys;
    // A clipped polygon has at most 8 vertices, which fan into 6 triangles or 18 vertices, so the
    // vector never reallocates in the loop.
    vertices.reserve(order.size() * 18);
    const float n = static_cast<float>(order.size());
    const float ox = frame.crtc_offset_x;
    const float oy = frame.crtc_offset_y;
    // Drawing order visits the list at random: fetch records a few steps ahead so their cache
    // misses overlap.
    constexpr std::size_t ahead = 16;
    const model2_polygon* records = frame.display_list.data();
    const uint64_t* keys = order.data();
    std::array<model2_polygon_vertex, 8> clipped;
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k + ahead < order.size()) {
            // The addresses are the start, the next 64 bytes and the last byte, to reach the cache
            // lines a record may straddle. The low half of the key is the index.
            const char* p = reinterpret_cast<const char*>(records + static_cast<uint32_t>(keys[k + ahead]));
            __builtin_prefetch(p);
            __builtin_prefetch(p + 64);
            __builtin_prefetch(p + sizeof(model2_polygon) - 1);
        }
        const model2_polygon& record = frame.display_list[static_cast<uint32_t>(order[k])];
        const int count = clip_polygon(record, clipped);
        if (count < 3)
            continue;
        // Everything that is constant over the polygon is filled in once and copied into each
        // vertex, because the shader takes these values as flat inputs.
        model2_gpu_vertex shared{};
        shared.centre_x = record.centre[0];
        shared.centre_y = record.centre[1];
        // The clip rectangle already includes the CRTC offset, since the fragment shader compares
        // it directly with pixel positions. The centre above goes without it, as the vertex shader
        // adds the offset itself.
        shared.clip[0] = record.window[0] + ox;
        shared.clip[1] = record.window[2] + ox;
        // Window rows count upwards and the shader's rows count downwards, so the limits are
        // mirrored and trade places: rows 100 to 300 become 84 to 284 with no offset.
        shared.clip[2] = 384.0f - record.window[3] + oy;
        shared.clip[3] = 384.0f - record.window[1] + oy;
        // These travel as floats and are turned back into integers in the vertex shader; a float
        // holds whole numbers exactly up to 2^24.
        for (int i = 0; i < 3; ++i)
            shared.header[i] = static_cast<float>(record.attributes[i]);
        shared.palette_index = static_cast<float>(record.palette_index);
        shared.shade = static_cast<float>(record.shade);
        shared.kind = static_cast<float>(record.kind);
        shared.lod_base = static_cast<float>(record.lod_base);
        // Becomes the fragment depth and lies strictly between 0 and 1: three records get 0.25,
        // 0.5 and 0.75. Records that clip away still use up their number, which leaves gaps but
        // does not change the order.
        shared.order = static_cast<float>(k + 1) / (n + 1.0f);
        auto emit = [&](const model2_polygon_vertex& p) {
            model2_gpu_vertex& vertex = vertices.emplace_back(shared);
            vertex.x = p.x;
            vertex.y = p.y;
            vertex.z = p.z;
            vertex.u = p.u;
            vertex.v = p.v;
        };
        // Fans out from vertex 0, so a quad becomes 0 1 2 and 0 2 3. The fan is right because
        // clipping a convex polygon leaves it convex.
        for (int i = 1; i + 1 < count; ++i) {
            emit(clipped[0]);
            emit(clipped[i]);
            emit(clipped[i + 1]);
        }
    }
}

std::vector<model2_gpu_vertex> build_gpu_vertices(const model2_gpu_frame& frame)
{
    gpu_vertex_buffers buffers;
    build_gpu_vertices(frame, buffers);
    // A member is not moved implicitly on return, so without the explicit move the whole vector
    // would be copied.
    return std::move(buffers.vertices);
}

// Builds the 1024 by 64 RGB table that the polygon shader reads: column is the colour, row is the
// shade. It combines the palette's 15-bit colours with the per-channel level tables. Returns an
// empty vector if either input is too short for the reads below.
std::vector<uint8_t> build_shade_palette(const model2_gpu_frame& frame)
{
    if (frame.palette.size() < 0x4000 || frame.color_levels.size() < 0xC000)
        return {};
    std::vector<uint8_t> table(shade_palette_bytes);
    // Entries are 16-bit words, low byte first, and the index counts words rather than bytes.
    auto word = [](const std::vector<uint8_t>& bytes, std::size_t index) {
        return static_cast<uint32_t>(bytes[2 * index] | bytes[2 * index + 1] << 8);
    };
    // Each channel has 32 runs of 256 words, one run per five-bit value, and the shade picks the
    // word within the run. Levels up to 64 turn black and the rest is stretched over the full
    // range: 160 gives 96 * 255 / 191 = 128.
    auto level = [&](uint32_t channel_base, uint32_t five_bits, int shade) {
        const uint32_t v = word(frame.color_levels, channel_base + (five_bits << 8) + shade) & 0xFF;
        if (v <= 64)
            return uint8_t{0};
        if (v == 255)
            return uint8_t{255};
        return static_cast<uint8_t>((v - 64) * 255 / 191);
    };
    for (int s = 0; s < 64; ++s)
        for (uint32_t c = 0; c < 1024; ++c) {
            // Only the 1024 palette words from 4096 on are used. Red is in the low five bits, then
            // green, then blue.
            const uint32_t w = word(frame.palette, 4096 + c);
            uint8_t* out = &table[(static_cast<std::size_t>(s) * 1024 + c) * 3];
            out[0] = level(0, w & 0x1F, s);
            out[1] = level(8192, (w >> 5) & 0x1F, s);
            out[2] = level(16384, (w >> 10) & 0x1F, s);
        }
    return table;
}

} // namespace model2_video

namespace model2_gl {

// Sets w to the view depth z, so the hardware does the perspective division. The centre is
// multiplied by z beforehand to cancel that division and stay a fixed screen offset: centre 248, x
// 124 and z 1 give 0.5, which is pixel 372 of 496. Clip z is left at 0 because the fragment shader
// writes the depth. The input locations have to match the sizes table in compile_model2_program.
const char* const polygon_vertex_source = R"(#version 430 core
layout(location = 0) in vec3 in_position;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec2 in_center;
layout(location = 3) in vec4 in_clip;
layout(location = 4) in float in_header0;
layout(location = 5) in float in_header1;
layout(location = 6) in float in_header2;
layout(location = 7) in float in_color_base;
layout(location = 8) in float in_luma;
layout(location = 9) in float in_renderer;
layout(location = 10) in float in_texture_lod;
layout(location = 11) in float in_draw_priority;
uniform vec2 crtc_offset;
smooth out vec2 uv;
flat out vec4 clip_rect;
flat out int header0;
flat out int header1;
flat out int header2;
flat out int color_base;
flat out int luma;
flat out int renderer;
flat out int lod_bias;
flat out float draw_priority;
void main()
{
    float z = in_position.z;
    float cx = crtc_offset.x + in_center.x;
    float cy = 384.0 - in_center.y + crtc_offset.y;
    gl_Position = vec4((2.0 * cx / 496.0 - 1.0) * z + 2.0 * in_position.x / 496.0,
                       (1.0 - 2.0 * cy / 384.0) * z + 2.0 * in_position.y / 384.0, 0.0, z);
    uv = in_uv;
    clip_rect = in_clip;
    header0 = int(in_header0);
    header1 = int(in_header1);
    header2 = int(in_header2);
    color_base = int(in_color_base);
    luma = int(in_luma);
    renderer = int(in_renderer);
    lod_bias = int(in_texture_lod);
    draw_priority = in_draw_priority;
}
)";

// Bit 1 of renderer turns texturing on; renderer 3 also treats texel 15 as transparent. Such
// texels borrow a neighbour's brightness with no coverage, so edges do not bleed, and below half
// coverage the fragment is discarded. blend works on two fields at once: brightness in the low
// half, coverage in the high half. 1 / gl_FragCoord.w recovers the view depth for the mip level:
// an mml of 200 gives level 1 mixed 144/256 with level 2. Negative values may blend in the micro
// texture instead. Discarded fragments write no depth, so later polygons can show there.
const char* const polygon_fragment_source = R"(#version 430 core
layout(location = 0) out vec4 out_color;
uniform usampler2DArray texture_sheets;
uniform usampler2D luma_table;
uniform sampler2D color_table;
smooth in vec2 uv;
flat in vec4 clip_rect;
flat in int header0;
flat in int header1;
flat in int header2;
flat in int color_base;
flat in int luma;
flat in int renderer;
flat in int lod_bias;
flat in float draw_priority;

uint blend(uint a, uint b, int t)
{
    return (a + (((b - a) * uint(t)) >> 8)) & 0x00FF00FFu;
}

uint sheet_byte(int sheet, int address)
{
    return texelFetch(texture_sheets, ivec3(address & 1023, address >> 10, sheet), 0).r;
}

uint fetch(int base_x, int base_y, int x, int y, int level, bool micro)
{
    int sx = base_x + x;
    int sy = base_y + y;
    if (sx >= 1024) {
        sx -= 1024;
        sy ^= 1024;
    }
    int address = 2 * ((sy / 2) * 512 + sx / 2);
    int sheet = ((header2 >> 12) & 1) ^ (micro ? 1 : (level & 1));
    uint value = sheet_byte(sheet, address) + 256u * sheet_byte(sheet, address + 1);
    uint byte_value = (y & 1) == 0 ? value >> 8 : value & 0xFFu;
    return ((x & 1) == 0 ? byte_value >> 4 : byte_value) & 15u;
}

// Seam rule for one axis without wrapping: no blend across the texture's edge.
void seam(inout int a, inout int b, inout int fraction)
{
    if (b != 0)
        return;
    if (fraction >= 0x80) {
        a = 0;
        b = 1;
        fraction = 0;
    } else {
        b = a;
        a = a - 1;
        fraction = 0x100;
    }
}

uint filtered(int level, int u, int v, bool micro)
{
    int width;
    int height;
    int base_x;
    int base_y;
    if (micro) {
        width = 128;
        height = 128;
        base_x = ((header2 >> 13) & 1) * 128;
        base_y = ((header2 >> 14) & 3) * 128;
        int shift = 1 << ((header0 >> 10) & 3);
        u <<= shift;
        v <<= shift;
        level = 0;
    } else {
        width = (32 << (header0 & 7)) >> level;
        height = (32 << ((header0 >> 3) & 7)) >> level;
        base_x = ((32 * (header2 & 0x3F) - 2048) >> level) & 2047;
        base_y = ((32 * ((header2 >> 6) & 0x1F) - 1024) >> level) & 1023;
        u >>= level;
        v >>= level;
    }
    bool mirror_u = (header0 & 0x100) != 0;
    bool mirror_v = (header0 & 0x200) != 0;
    if (mirror_u && (u & (width * 256)) != 0)
        u = ~u;
    if (mirror_v && (v & (height * 256)) != 0)
        v = ~v;
    u -= 0x80;
    v -= 0x80;
    int fu = u & 0xFF;
    int fv = v & 0xFF;
    int ua = (u >> 8) & (width - 1);
    int ub = (ua + 1) & (width - 1);
    int va = (v >> 8) & (height - 1);
    int vb = (va + 1) & (height - 1);
    if (!((header0 & 0x40) != 0 && !mirror_u))
        seam(ua, ub, fu);
    if (!((header0 & 0x80) != 0 && !mirror_v))
        seam(va, vb, fv);
    uint t00 = fetch(base_x, base_y, ua, va, level, micro) << 4;
    uint t01 = fetch(base_x, base_y, ub, va, level, micro) << 4;
    uint t10 = fetch(base_x, base_y, ua, vb, level, micro) << 4;
    uint t11 = fetch(base_x, base_y, ub, vb, level, micro) << 4;
    bool transparency = renderer == 3;
    if (transparency) {
        uint o00 = t00 == 0xF0u ? t00 : t00 | 0x00800000u;
        uint o01 = t01 == 0xF0u ? t01 : t01 | 0x00800000u;
        uint o10 = t10 == 0xF0u ? t10 : t10 | 0x00800000u;
        uint o11 = t11 == 0xF0u ? t11 : t11 | 0x00800000u;
        t00 = o00 == 0xF0u ? o01 & 0xFFu : o00;
        t01 = o01 == 0xF0u ? o00 & 0xFFu : o01;
        t10 = o10 == 0xF0u ? o11 & 0xFFu : o10;
        t11 = o11 == 0xF0u ? o10 & 0xFFu : o11;
    }
    uint top = blend(t00, t01, fu);
    uint bottom = blend(t10, t11, fu);
    if (transparency) {
        uint old_top = top;
        if (top == 0xF0u)
            top = bottom & 0xFFu;
        if (bottom == 0xF0u)
            bottom = old_top & 0xFFu;
    }
    return blend(top, bottom, fv);
}

void main()
{
    int sx = int(gl_FragCoord.x);
    int sy = 383 - int(gl_FragCoord.y);
    if (float(sx) < clip_rect.x || float(sx) > clip_rect.y || float(sy) < clip_rect.z || float(sy) > clip_rect.w)
        discard;
    if ((header0 & 0x8000) != 0 && ((sx ^ sy) & 1) == 0)
        discard;
    int level_luma = min(luma >> 2, 63);
    if ((renderer & 2) != 0) {
        int width = 32 << (header0 & 7);
        int height = 32 << ((header0 >> 3) & 7);
        int max_level = findMSB(min(width, height)) - 1;
        float camera_z = 1.0 / max(gl_FragCoord.w, 1.0e-30);
        int mml = -lod_bias + int(round(log2(camera_z) * 256.0));
        int level = clamp(mml >> 7, 0, max_level);
        int u = int(uv.x * 256.0);
        int v = int(uv.y * 256.0);
        uint sample_value = filtered(level, u, v, false);
        if (mml > 0 && level < max_level)
            sample_value = blend(sample_value, filtered(level + 1, u, v, false), (mml & 127) * 2);
        else if ((header0 & 0x1000) != 0 && mml < 0)
            sample_value = blend(sample_value, filtered(0, u, v, true), min((-mml) >> ((header0 >> 10) & 3), 127));
        if (renderer == 3 && sample_value < 0x00400000u)
            discard;
        int texel_luma = int(sample_value & 0xFFu) >> 1;
        int index = (header1 & 255) * 128 + texel_luma;
        int texture_luma = int(texelFetch(luma_table, ivec2(index & 255, index >> 8), 0).r);
        level_luma = min((texture_luma * luma) >> 8, 63);
    }
    gl_FragDepth = draw_priority;
    out_color = vec4(texelFetch(color_table, ivec2(color_base & 1023, level_luma), 0).rgb, 1.0);
}
)";

// Copies one texel per pixel without filtering. The layer's first row is the top of the picture
// while gl_FragCoord counts from the bottom, hence 383 minus y.
const char* const layer_fragment_source = R"(#version 430 core
layout(location = 0) out vec4 out_color;
uniform sampler2D layer_texture;
void main()
{
    out_color = texelFetch(layer_texture, ivec2(int(gl_FragCoord.x), 383 - int(gl_FragCoord.y)), 0);
}
)";

} // namespace model2_gl

using model2_video::model2_gpu_vertex;

// Frees whatever model2_state holds, including a half-built set, as zero names are skipped. The
// context that owns the objects has to be current.
void polygon_renderer_gpu::release_model2_program()
{
    model2_gl::frame_state& m = model2_state;
    if (m.polygon_vertex_buffer)
        glDeleteBuffers(1, &m.polygon_vertex_buffer);
    for (unsigned* array : {&m.polygon_vertex_array, &m.layer_vertex_array})
        if (*array)
            glDeleteVertexArrays(1, array);
    for (unsigned* program : {&m.polygon_program, &m.layer_program})
        if (*program)
            glDeleteProgram(*program);
    // Zeroed names make a second call harmless, and a zero polygon_program makes
    // present_model2_frame return early.
    m.polygon_vertex_buffer = m.polygon_vertex_array = m.layer_vertex_array = 0;
    m.polygon_program = m.layer_program = 0;
}

// Builds both programs and the vertex state they draw with. Returns false on a compile or link
// failure, with no program left in model2_state by this call.
bool polygon_renderer_gpu::compile_model2_program()
{
    const char* sources[4] = {model2_gl::polygon_vertex_source, model2_gl::polygon_fragment_source,
                              system22::text_vertex_source, model2_gl::layer_fragment_source};
    GLuint shaders[4] = {};
    bool compiled = true;
    // Sources alternate between vertex and fragment, so odd indices are fragment shaders. The loop
    // carries on after a failure; the zero handle is skipped in the clean-up below.
    for (int i = 0; i < 4; ++i) {
        shaders[i] = compile_shader((i & 1) ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER, sources[i]);
        compiled = compiled && shaders[i];
    }
    model2_gl::frame_state& m = model2_state;
    if (compiled) {
        m.polygon_program = link_model2_program(shaders[0], shaders[1]);
        m.layer_program = link_model2_program(shaders[2], shaders[3]);
    }
    // Linked programs no longer need their shader objects, so these go on success and failure
    // alike.
    for (GLuint shader : shaders)
        if (shader)
            glDeleteShader(shader);
    if (!compiled)
        return false;
    // If just one program linked, it is released too. That is why testing polygon_program alone is
    // enough before drawing.
    if (!m.polygon_program || !m.layer_program) {
        release_model2_program();
        return false;
    }
    glGenVertexArrays(1, &m.polygon_vertex_array);
    glBindVertexArray(m.polygon_vertex_array);
    glGenBuffers(1, &m.polygon_vertex_buffer);
    glBindBuffer(GL_ARRAY_BUFFER, m.polygon_vertex_buffer);
    // Storage is reserved once for the largest frame and left unfilled. present_model2_frame
    // overwrites the start of it, so it must never send more than max_gpu_vertices.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(model2_video::max_gpu_vertices * sizeof(model2_gpu_vertex)),
                 nullptr, GL_DYNAMIC_DRAW);
    // Float counts for locations 0 to 11, 19 floats in all. The running offset takes the members
    // of model2_gpu_vertex to follow the same order without padding, so a change to the struct
    // needs the same change here and in the vertex shader.
    const int sizes[12] = {3, 2, 2, 4, 1, 1, 1, 1, 1, 1, 1, 1};
    std::size_t offset = 0;
    for (GLuint location = 0; location < 12; ++location) {
        glEnableVertexAttribArray(location);
        // Records the buffer bound at this moment, so the buffer has to be bound before the loop.
        glVertexAttribPointer(location, sizes[location], GL_FLOAT, GL_FALSE, sizeof(model2_gpu_vertex),
                              reinterpret_cast<const void*>(offset));
        offset += sizes[location] * sizeof(float);
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Has no attributes: the core profile needs some vertex array bound to draw, and the layer's
    // corners come from the vertex shader.
    glGenVertexArrays(1, &m.layer_vertex_array);
    return glGetError() == GL_NO_ERROR;
}

// Covers the viewport with one layer. Framebuffer, depth test and blending are left to the caller,
// which draws the back layer opaque and the front layer blended.
void polygon_renderer_gpu::draw_model2_layer(unsigned texture)
{
    glUseProgram(model2_state.layer_program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glUniform1i(glGetUniformLocation(model2_state.layer_program, "layer_texture"), 0);
    glBindVertexArray(model2_state.layer_vertex_array);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
}

// Checks the frame, uploads what it brings, builds the vertices and offers the scene to the native
// presenter. If that does not take it, OpenGL draws the back layer, the polygons and the front
// layer into model2_framebuffer and passes the result to present_frame. All size checks come
// before the first upload, so a rejected frame leaves the textures as they were.
void polygon_renderer_gpu::present_model2_frame(model2_gpu_frame& frame)
{
    using namespace model2_video;
    model2_gl::frame_state& m = model2_state;
    if (!scene_calls_allowed() || !m.polygon_program)
        return;
    if (frame.back_layer.size() != layer_pixels || frame.front_layer.size() != layer_pixels)
        return;
    // Two empty sheets mean that the textures of an earlier frame stay in use. If either one has
    // data, both must be complete.
    const bool sheets = !frame.texture_sheet0.empty() || !frame.texture_sheet1.empty();
    if (sheets && (frame.texture_sheet0.size() != sheet_bytes || frame.texture_sheet1.size() != sheet_bytes))
        return;
    // The tables follow the same rule as a group of three. The palette and level minimums equal
    // those in build_shade_palette, so its result cannot be empty below.
    const bool tables = !frame.luma_table.empty() || !frame.palette.empty() || !frame.color_levels.empty();
    if (tables && (frame.luma_table.size() < 32768 || frame.palette.size() < 16384 || frame.color_levels.size() < 49152))
        return;
    make_current();
    unpack_from_memory(1);
    // Only the layers can be skipped here, as every frame brings them in full. Sheets and tables
    // are uploaded regardless, because later frames may leave them out and rely on these copies.
    if (!presenter_holds_frame) {
        for (int i = 0; i < 2; ++i) {
            glBindTexture(GL_TEXTURE_2D, layer_textures[i]);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, target_width, target_height, GL_RGBA, GL_UNSIGNED_BYTE,
                            (i == 0 ? frame.back_layer : frame.front_layer).data());
            ++m.layer_uploads;
        }
    }
    output_presenter* native = native_model2_presenter();
    if (native) {
        native->upload_sheet(sheet_model2_back_layer, reinterpret_cast<const uint8_t*>(frame.back_layer.data()),
                             frame.back_layer.size() * sizeof(uint32_t));
        native->upload_sheet(sheet_model2_front_layer, reinterpret_cast<const uint8_t*>(frame.front_layer.data()),
                             frame.front_layer.size() * sizeof(uint32_t));
    }
    if (sheets) {
        glBindTexture(GL_TEXTURE_2D_ARRAY, texture_sheets);
        glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, 1024, 1024, 1, GL_RED_INTEGER, GL_UNSIGNED_BYTE,
                        frame.texture_sheet0.data());
        glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 1, 1024, 1024, 1, GL_RED_INTEGER, GL_UNSIGNED_BYTE,
                        frame.texture_sheet1.data());
        ++m.sheet_uploads;
        memories.model2_sheets = true;
        if (native) {
            // The native side takes both sheets as one block, sheet 0 first.
            std::vector<uint8_t> both(frame.texture_sheet0);
            both.insert(both.end(), frame.texture_sheet1.begin(), frame.texture_sheet1.end());
            native->upload_sheet(sheet_model2_textures, both.data(), both.size());
        }
    }
    if (tables) {
        glBindTexture(GL_TEXTURE_2D, luma_table);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 128, GL_RED_INTEGER, GL_UNSIGNED_BYTE, frame.luma_table.data());
        // Built once and used for both the OpenGL texture and the native presenter.
        const std::vector<uint8_t> shades = build_shade_palette(frame);
        glBindTexture(GL_TEXTURE_2D, color_table);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1024, 64, GL_RGB, GL_UNSIGNED_BYTE, shades.data());
        ++m.table_uploads;
        memories.model2_tables = true;
        if (native) {
            native->upload_sheet(sheet_model2_luma, frame.luma_table.data(), frame.luma_table.size());
            native->upload_model2_color_table(shades.data(), shades.size());
        }
    }
    build_gpu_vertices(frame, model2_vertices);
    const std::vector<model2_gpu_vertex>& vertices = model2_vertices.vertices;
    std::size_t drawn = vertices.size();
    // The list is in drawing order, so cutting its end loses the records that lie beneath the
    // others. The message is logged once, not on every frame.
    if (drawn > max_gpu_vertices) {
        if (!m.vertex_limit_logged)
            log_line("Model 2 frame of %zu vertices: drawing the first %zu", drawn, max_gpu_vertices);
        m.vertex_limit_logged = true;
        drawn = max_gpu_vertices;
    }
    if (native) {
        // The record only points at the vertices, which stay put until the next build_gpu_vertices
        // call on model2_vertices.
        model2_scene_record record;
        record.vertices = vertices.data();
        record.vertex_count = drawn;
        record.crtc_offset_x = frame.crtc_offset_x;
        record.crtc_offset_y = frame.crtc_offset_y;
        if (present_native_scene(native->present_model2_scene(record), "Model 2", target_width, target_height, false,
                                 4, 3))
            return;
    }

    glBindFramebuffer(GL_FRAMEBUFFER, model2_framebuffer);
    glViewport(0, 0, target_width, target_height);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(1.0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    // glClear obeys the depth mask, so writing has to be enabled first or old depths would
    // survive. Clearing to 1.0 lets any first polygon pass, since their depths are all below 1.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // With the depth test off this draw writes no depth either, so every polygon can cover the
    // back layer.
    draw_model2_layer(layer_textures[0]);
    if (drawn > 0) {
        glEnable(GL_DEPTH_TEST);
        // Depth rises along the drawing order, so the first polygon to write a pixel keeps it and
        // later ones fail the test there.
        glDepthFunc(GL_LESS);
        const unsigned program = m.polygon_program;
        glUseProgram(program);
        glUniform2f(glGetUniformLocation(program, "crtc_offset"), frame.crtc_offset_x, frame.crtc_offset_y);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D_ARRAY, texture_sheets);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, luma_table);
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, color_table);
        // Sampler numbers are texture units and have to agree with the three bindings above.
        glUniform1i(glGetUniformLocation(program, "texture_sheets"), 0);
        glUniform1i(glGetUniformLocation(program, "luma_table"), 1);
        glUniform1i(glGetUniformLocation(program, "color_table"), 2);
        glBindVertexArray(m.polygon_vertex_array);
        glBindBuffer(GL_ARRAY_BUFFER, m.polygon_vertex_buffer);
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(drawn * sizeof(model2_gpu_vertex)),
                        vertices.data());
        ++m.vertex_uploads;
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(drawn));
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        // The uploads at the top bind textures without choosing a unit, so unit 0 is made active
        // again.
        glActiveTexture(GL_TEXTURE0);
    }
    // The front layer goes over all polygons whatever their depth, and its alpha decides how much
    // of them shows through.
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    draw_model2_layer(layer_textures[1]);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Counts only frames drawn through OpenGL; the native path has returned by now.
    ++m.frames_drawn;
    present_frame(model2_color, target_width, target_height, false, false, 4, 3);
}
