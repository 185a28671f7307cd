// System 22 scene: the submits, render_scene and its two programs.
#include "video/system22_scene.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/paths.h"
#include "video/gl_pixel_store.h"
#include "video/polygon_renderer_gpu.h"

namespace system22 {

// Finds the palette index to which the fragment stage adds its pen. A textured polygon starts at
// its own block of 256 colours. An untextured one samples no texel and gets pen 0, so what is
// returned here is its final colour index. Every branch stays below 0x8000, the 256 x 128 entries
// of a palette plane.
uint32_t palette_base(const polygon_object& polygon)
{
    const uint32_t palette = static_cast<uint32_t>(polygon.palette) & 0x7F;
    if (polygon.object_flags == 0)
        return palette * 256;
    // With either of these bits set, flat_color is the whole 15-bit index and the palette number
    // plays no part. The fragment stage tests the same two bits to leave such polygons unshaded.
    if (polygon.object_flags & 6)
        return polygon.flat_color & 0x7FFF;
    // The entry comes from bits 16 to 22 of flat_color, but its bits 5 and 6 pass only where the
    // palette number has them too. Palette 3 with flat_color 0x250000 gives 0x25 & 0x1F = 5, so
    // the index is 3 * 256 + 5 = 773.
    return palette * 256 + ((polygon.flat_color >> 16) & (static_cast<uint32_t>(polygon.palette) | 0x1F) & 0x7F);
}

// Recognises marker polygons purely by their drawing attributes, since the record has no field for
// them. The two board types use different signatures, so markers held under one type mean nothing
// under the other; submit_text_layer drops them when the type changes.
bool is_marker(const polygon_object& polygon, bool super_system22)
{
    if (polygon.direct || polygon.sprite || polygon.object_flags)
        return false;
    if (super_system22) {
        if ((polygon.palette & 0x7F) != 1 || polygon.color_mode != 5 || polygon.texture_bank != 2)
            return false;
        return std::all_of(polygon.vertices.begin(), polygon.vertices.end(),
                           [](const polygon_vertex& corner) { return corner.brightness == 64; });
    }
    if ((polygon.palette & 0x7F) != 0x42 || polygon.color_mode != 0 || polygon.texture_bank != 0)
        return false;
    // All four corners must carry the same texel and zero brightness; one differing corner makes
    // it an ordinary polygon.
    return std::all_of(polygon.vertices.begin(), polygon.vertices.end(), [](const polygon_vertex& corner) {
        return corner.u == 11 && corner.v == 15 && corner.brightness == 0;
    });
}

// Bridges a single frame without markers. A frame that has markers replaces the held copy; the
// first frame without them gets that copy appended; the second drops it. For frames with, without,
// without, the markers are drawn, drawn again from the copy, then gone. It must run once per frame
// taken, because each call advances the state.
void apply_held_markers(std::vector<polygon_object>& frame, std::vector<polygon_object>& held, int32_t& state,
                        bool super_system22)
{
    std::vector<polygon_object> markers;
    for (const polygon_object& polygon : frame)
        if (is_marker(polygon, super_system22))
            markers.push_back(polygon);
    if (!markers.empty()) {
        // The whole set is replaced, not merged, so a frame with fewer markers than the last one
        // does not bring the missing ones back.
        held = std::move(markers);
        state = markers_fresh;
        return;
    }
    if (state == markers_fresh) {
        // Appending comes before order_for_drawing, so the copies are sorted by their own keys
        // like everything else.
        frame.insert(frame.end(), held.begin(), held.end());
        state = markers_reused;
    } else if (state == markers_reused) {
        held.clear();
        state = markers_none;
    }
}

// Puts the frame in painter's order, which alone decides what is visible because render_scene
// turns the depth test off. Larger keys come first and are covered by later ones. Among equal keys
// the submission order is reversed: A(5), B(7), C(5) becomes B, C, A, so A ends on top.
void order_for_drawing(std::vector<polygon_object>& frame)
{
    // The sort has to be stable, as the reversal below relies on equal keys still standing in
    // submission order.
    std::stable_sort(frame.begin(), frame.end(),
                     [](const polygon_object& a, const polygon_object& b) { return a.sort_key > b.sort_key; });
    for (auto run = frame.begin(); run != frame.end();) {
        // The search starts at the run's own first element, which matches its key, so end lies
        // beyond run and the loop moves on.
        auto end = std::find_if(run, frame.end(),
                                [key = run->sort_key](const polygon_object& p) { return p.sort_key != key; });
        std::reverse(run, end);
        run = end;
    }
}

// Clips the quad against the plane z = near_z by walking its four edges, and returns the corner
// count, or 0 when nothing is left. Each edge writes at most two corners, a cut and its end point,
// so eight slots are enough. With corners 0 and 1 inside and 2 and 3 outside, the output is the
// cut on edge 3-0, corner 0, corner 1 and the cut on edge 1-2.
int clip_near(const polygon_object& polygon, polygon_vertex (&out)[8])
{
    int count = 0;
    // Starting from the last corner makes the closing edge 3-0 the first one handled, which keeps
    // the output in winding order.
    const polygon_vertex* previous = &polygon.vertices[3];
    for (const polygon_vertex& current : polygon.vertices) {
        const bool previous_inside = previous->z >= near_z;
        const bool current_inside = current.z >= near_z;
        if (previous_inside != current_inside) {
            // The divisor cannot be zero here: one end is at or beyond near_z and the other is
            // below it. For a plane a quarter of the way along the edge, t is 0.25.
            const float t = (near_z - previous->z) / (current.z - previous->z);
            auto lerp = [t](float a, float b) { return a + (b - a) * t; };
            polygon_vertex& cut = out[count++];
            cut.x = lerp(previous->x, current.x);
            cut.y = lerp(previous->y, current.y);
            cut.z = near_z;
            // Texture coordinates and brightness are blended before any division by z, where they
            // are still linear along the edge. The conversion back to integers drops the fraction.
            cut.u = static_cast<int32_t>(lerp(static_cast<float>(previous->u), static_cast<float>(current.u)));
            cut.v = static_cast<int32_t>(lerp(static_cast<float>(previous->v), static_cast<float>(current.v)));
            cut.brightness = static_cast<int32_t>(
                lerp(static_cast<float>(previous->brightness), static_cast<float>(current.brightness)));
        }
        if (current_inside)
            out[count++] = current;
        previous = &current;
    }
    // Fewer than three corners make no triangle; 0 lets build_vertices emit nothing.
    return count < 3 ? 0 : count;
}

// Packs one corner with the attributes of its polygon, which are repeated in each vertex because
// the shader reads them as flat inputs. Everything is stored as float to suit the single attribute
// layout set up in compile_system22_program, and the vertex stage turns the integers back with
// int().
gpu_vertex make_vertex(const polygon_object& polygon, const polygon_vertex& corner)
{
    // Texture coordinates and brightness are multiplied by w, interpolated linearly on screen,
    // then divided by the interpolated w for each pixel, which gives perspective-correct values.
    // Polygons that are not direct have been through clip_near, so their z is at least near_z.
    // Direct ones supply the weight in z themselves.
    const float w = polygon.direct ? corner.z : 1.0f / corner.z;
    gpu_vertex vertex{};
    vertex.position[0] = corner.x;
    vertex.position[1] = corner.y;
    vertex.position[2] = corner.z;
    // The half keeps small interpolation errors from dropping to the texel below. With u = 7 and z
    // = 2, w is 0.5 and 3.75 is stored; the pixel computes 3.75 / 0.5 = 7.5, which truncates to 7.
    vertex.u_over_z = (static_cast<float>(corner.u) + 0.5f) * w;
    vertex.v_over_z = (static_cast<float>(corner.v) + 0.5f) * w;
    vertex.brightness_over_z = (static_cast<float>(corner.brightness) + 0.5f) * w;
    vertex.one_over_z = w;
    vertex.palette[0] = static_cast<float>(palette_base(polygon));
    vertex.palette[1] = static_cast<float>(polygon.palette & 0x7F);
    vertex.color_mode = static_cast<float>(polygon.color_mode & 15);
    // One slot serves two purposes: for sprites it holds the tile number, for polygons the 4-bit
    // texture bank. The fragment stage tells them apart by the sprite flag in render_flags[0].
    vertex.texture_bank =
        polygon.sprite ? static_cast<float>(polygon.sprite_tile) : static_cast<float>(polygon.texture_bank & 15);
    vertex.direct = polygon.direct ? 1.0f : 0.0f;
    vertex.fog = static_cast<float>(polygon.fog_factor) / 255.0f;
    for (int i = 0; i < 3; ++i)
        vertex.fog_color[i] = static_cast<float>(polygon.fog_color[i]) / 255.0f;
    vertex.viewport[0] = polygon.viewport_offset[0];
    vertex.viewport[1] = polygon.viewport_offset[1];
    for (int i = 0; i < 4; ++i)
        vertex.clip_rect[i] = polygon.clip_rect[i];
    // The vertex stage unpacks these as sprite switch, sprite transparency and object flags, in
    // that order.
    vertex.render_flags[0] = polygon.sprite ? 1.0f : 0.0f;
    vertex.render_flags[1] = static_cast<float>(polygon.sprite_alpha & 0xFF);
    vertex.render_flags[2] = static_cast<float>(polygon.object_flags);
    return vertex;
}

// Turns the ordered polygons into a plain triangle list, keeping their order so that painter's
// order survives into the draw call. It rebuilds the whole list, which makes earlier pointers into
// out, such as that of a native scene record, invalid for reading the old frame.
void build_vertices(const std::vector<polygon_object>& frame, std::vector<gpu_vertex>& out)
{
    out.clear();
    // Reserving for a full frame keeps the vector from growing step by step; clear() leaves the
    // capacity in place for later frames.
    out.reserve(std::max<std::size_t>(frame.size(), max_polygons) * vertices_per_polygon);
    polygon_vertex corners[8];
    for (const polygon_object& polygon : frame) {
        int count = 4;
        // Direct polygons skip the near plane, as their z is not a view distance to clip against.
        if (polygon.direct)
            std::copy(polygon.vertices.begin(), polygon.vertices.end(), corners);
        else
            count = clip_near(polygon, corners);
        // Splits the convex outline into a fan around corner 0. Four corners give two triangles or
        // 6 vertices, five give three triangles or 9, and a count of 0 from clip_near gives none.
        // Clipping can therefore push a frame beyond six vertices per polygon, which is why
        // render_scene checks the total.
        for (int k = 1; k + 1 < count; ++k) {
            out.push_back(make_vertex(polygon, corners[0]));
            out.push_back(make_vertex(polygon, corners[k]));
            out.push_back(make_vertex(polygon, corners[k + 1]));
        }
    }
}

namespace {

uint16_t big_endian_word(const unsigned char* bytes) { return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }

} // namespace

// Decodes the scroll and mixer registers into mixer, and returns true when the board type differs
// from the previous call. It checks no lengths except for the screen fade: the caller must supply
// 4 scroll bytes and at least 8 registers, or 28 for a Super board, as submit_text_layer ensures.
bool decode_text_registers(mixer_state& mixer, const unsigned char* scroll16, const unsigned char* registers,
                           std::size_t register_size, bool super_flag)
{
    // The horizontal scroll has a fixed offset of 164 pixels and wraps at the 1024-pixel map
    // width: 928 + 164 = 1092 becomes 68.
    mixer.text_scroll_x = (big_endian_word(scroll16) + 164) & 0x3FF;
    mixer.text_scroll_y = big_endian_word(scroll16 + 2) & 0x3FF;
    const bool changed = super_flag != mixer.super_system22;
    mixer.super_system22 = super_flag;
    if (super_flag) {
        // The register selects one of 128 palettes of 256 colours, and its top bit is ignored:
        // 0x85 gives 0x8500 & 0x7F00 = 0x0500.
        mixer.text_palette_base = (registers[27] * 256) & 0x7F00;
        mixer.poly_fade_color = {registers[0], registers[1], registers[2]};
        // The AND is 255 only if all three channels are 255, and that switches the fade off. The
        // shader divides by 256, so applying 255 would still darken the picture slightly.
        mixer.poly_fade_enabled = (registers[0] & registers[1] & registers[2]) != 255;
        mixer.poly_alpha_color = registers[15];
        mixer.poly_alpha_pen = registers[16];
        mixer.poly_alpha_factor = registers[17];
        mixer.super_fade_color = {registers[22], registers[23], registers[24]};
        mixer.super_fade_factor = registers[25];
        mixer.super_mixer_flags = registers[26];
        // Super boards fade through the registers above, so the screen fade is held at a constant.
        // Clearing the latch makes a later switch to a plain board wait for its first non-zero
        // fade again.
        mixer.screen_fade = {256, 256, 256};
        mixer.screen_fade_latched = false;
        return changed;
    }
    mixer.text_palette_base = (registers[7] * 256) & 0x7F00;
    // Values from an earlier Super board must not linger; a factor of 0 also makes super_fade
    // return the colour untouched.
    mixer.super_fade_factor = 0;
    mixer.super_mixer_flags = 0;
    // Blue is read from bytes 21 and 22, so at least 23 registers are needed; a shorter block
    // leaves the screen fade as it was.
    if (register_size > 22) {
        const uint16_t red = big_endian_word(registers + 17);
        const uint16_t green = big_endian_word(registers + 19);
        const uint16_t blue = big_endian_word(registers + 21);
        // Zeros are ignored until a first non-zero fade has arrived, so registers that have not
        // been written do not replace the stored fade. After that, zeros count as real values: the
        // sequence 0, 256, 0 stores nothing, then 256, then 0.
        if (mixer.screen_fade_latched || (red | green | blue) != 0) {
            mixer.screen_fade = {red, green, blue};
            mixer.screen_fade_latched = true;
        }
    }
    return changed;
}

// Joins the tile numbers low byte first, so bytes 0x34 0x12 give 0x1234. It reads tile_bank_bytes
// from the start of tile_map; the attribute nibbles follow directly after and are uploaded
// separately.
void tile_map_words(const unsigned char* tile_map, std::vector<uint16_t>& words)
{
    words.resize(tile_bank_bytes / 2);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint16_t>(tile_map[2 * i] | tile_map[2 * i + 1] << 8);
}

// Text map entries are stored high byte first, unlike the tile map above, so the two converters
// cannot be swapped. The result fills the 64 x 64 map texture.
void text_map_words(const unsigned char* text_map, std::vector<uint16_t>& words)
{
    words.resize(text_map_bytes / 2);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = big_endian_word(text_map + 2 * i);
}

// Shared by both fragment stages: the palette planes and the Super fade.
#define SYSTEM22_COMMON                                                                                  \
    "uniform usampler2DArray palette_data;\n"                                                            \
    "uniform bool super_system22;\n"                                                                     \
    "uniform vec3 super_fade_color;\n"                                                                   \
    "uniform float super_fade_factor;\n"                                                                 \
    "uniform int super_mixer_flags;\n"                                                                   \
    "vec3 palette_color(int index)\n"                                                                    \
    "{\n"                                                                                                \
    "    ivec2 at = ivec2(index & 0xFF, (index >> 8) & 0x7F);\n"                                         \
    "    return vec3(float(texelFetch(palette_data, ivec3(at, 0), 0).r),\n"                              \
    "                float(texelFetch(palette_data, ivec3(at, 1), 0).r),\n"                              \
    "                float(texelFetch(palette_data, ivec3(at, 2), 0).r)) / 255.0;\n"                     \
    "}\n"                                                                                                \
    "vec3 super_fade(vec3 rgb, int target)\n"                                                            \
    "{\n"                                                                                                \
    "    if (super_system22 && super_fade_factor != 0.0 && (super_mixer_flags & target) != 0)\n"         \
    "        return mix(rgb, super_fade_color / 255.0, super_fade_factor / 255.0);\n"                   \
    "    return rgb;\n"                                                                                  \
    "}\n"

// Three ways to place a corner after the view matrix. Sprites use pixels from the top left: x =
// 160 gives 160 / 320 - 1 = -0.5. Direct polygons use pixels from the centre with y upwards. The
// rest put z into w, so the GPU does the perspective division; the viewport offset is multiplied
// by z so that it becomes a constant shift afterwards. Taking 0.00002 off z keeps depth just
// inside the far plane. The varyings are noperspective because make_vertex has already weighted
// them; a second correction would bend the textures.
const char* const polygon_vertex_source = R"(#version 430 core
layout(location = 0) in vec3 in_position;
layout(location = 1) in float in_u_over_z;
layout(location = 2) in float in_v_over_z;
layout(location = 3) in float in_brightness_over_z;
layout(location = 4) in float in_one_over_z;
layout(location = 5) in vec2 in_palette;
layout(location = 6) in float in_color_mode;
layout(location = 7) in float in_texture_bank;
layout(location = 8) in float in_direct;
layout(location = 9) in float in_fog;
layout(location = 10) in vec3 in_fog_color;
layout(location = 11) in vec2 in_viewport;
layout(location = 12) in vec4 in_clip_rect;
layout(location = 13) in vec3 in_render_flags;
uniform mat4 view_matrix;
noperspective out float u_over_z;
noperspective out float v_over_z;
noperspective out float brightness_over_z;
noperspective out float one_over_z;
noperspective out float fog;
flat out int palette_base;
flat out int alpha_palette;
flat out int color_mode;
flat out int texture_bank;
flat out vec3 fog_color;
flat out vec4 clip_rect;
flat out int sprite_mode;
flat out int sprite_alpha;
flat out int object_flags;
void main()
{
    vec4 p = view_matrix * vec4(in_position, 1.0);
    if (in_render_flags.x > 0.5)
        gl_Position = vec4(p.x / 320.0 - 1.0, 1.0 - p.y / 240.0, 0.0, 1.0);
    else if (in_direct > 0.5)
        gl_Position = vec4(p.x / 320.0, p.y / 240.0, clamp(1.0 / max(p.z, 1.0), 0.0, 1.0), 1.0);
    else
        gl_Position = vec4((p.x + in_viewport.x * p.z) / 320.0, (p.y - in_viewport.y * p.z) / 240.0,
                           p.z - 0.00002, p.z);
    u_over_z = in_u_over_z;
    v_over_z = in_v_over_z;
    brightness_over_z = in_brightness_over_z;
    one_over_z = in_one_over_z;
    fog = in_fog;
    palette_base = int(in_palette.x);
    alpha_palette = int(in_palette.y);
    color_mode = int(in_color_mode);
    texture_bank = int(in_texture_bank);
    fog_color = in_fog_color;
    clip_rect = in_clip_rect;
    sprite_mode = in_render_flags.x > 0.5 ? 1 : 0;
    sprite_alpha = int(in_render_flags.y);
    object_flags = int(in_render_flags.z);
}
)";

// Sprite pen 0xFF is transparent. For polygons, the map gives the tile and a nibble its flips and
// axis swap; even offsets use the high nibble. Modes with bit 4 or 2 cut a 2- or 4-bit pen from
// the texel: mode 4 shifts by 6, so texel 0xC0 gives pen 3 at 0xEC + 3. Super boards shade before
// fog, others after it, so the order matters. Alpha of the first output marks pixels that cover
// text; the second output carries only the opacity for blending. The clip rectangle is inclusive,
// counted from the top.
const char* const polygon_fragment_source = "#version 430 core\n" SYSTEM22_COMMON R"(
layout(location = 0, index = 0) out vec4 out_color;
layout(location = 0, index = 1) out vec4 out_opacity;
uniform usampler2DArray texture_tiles;
uniform usampler2D texture_map;
uniform usampler2D texture_attr;
uniform usampler2DArray sprite_tiles;
uniform uint texture_address_base;
uniform bool texture_tile_high_bit_from_attr;
uniform vec3 super_poly_fade_color;
uniform bool super_poly_fade_enabled;
uniform int super_poly_alpha_color;
uniform int super_poly_alpha_pen;
uniform int super_poly_alpha_factor;
noperspective in float u_over_z;
noperspective in float v_over_z;
noperspective in float brightness_over_z;
noperspective in float one_over_z;
noperspective in float fog;
flat in int palette_base;
flat in int alpha_palette;
flat in int color_mode;
flat in int texture_bank;
flat in vec3 fog_color;
flat in vec4 clip_rect;
flat in int sprite_mode;
flat in int sprite_alpha;
flat in int object_flags;
void main()
{
    float sx = floor(gl_FragCoord.x);
    float sy = 479.0 - floor(gl_FragCoord.y);
    if (sx < clip_rect.x || sx > clip_rect.y || sy < clip_rect.z || sy > clip_rect.w)
        discard;
    float q = max(one_over_z, 0.0000001);
    vec3 rgb;
    float over_text;
    int pen;
    int alpha;
    if (sprite_mode != 0) {
        int ix = clamp(int(u_over_z / q), 0, 31);
        int iy = clamp(int(v_over_z / q), 0, 31);
        int address = texture_bank * 1024 + iy * 32 + ix;
        pen = int(texelFetch(sprite_tiles, ivec3(address & 0x3FF, (address & 0xFFFFF) >> 10, address >> 20), 0).r);
        if (pen == 0xFF)
            discard;
        rgb = palette_color(palette_base + pen);
        rgb = mix(rgb, fog_color, clamp(fog, 0.0, 1.0));
        rgb = super_fade(rgb, 2);
        over_text = float(color_mode & 1);
        alpha = 255 - sprite_alpha;
    } else {
        int tx = int(u_over_z / q) & 0xFFF;
        int ty = (int(v_over_z / q) & 0xFFF) | (texture_bank << 12);
        int offset = ((ty << 4) & 0xFFF00) | (tx >> 4);
        int tile = int(texelFetch(texture_map, ivec2(offset & 0xFF, (offset >> 8) & 0xFFF), 0).r);
        int attr_index = offset >> 1;
        int attr_byte = int(texelFetch(texture_attr, ivec2(attr_index & 0x3FF, attr_index >> 10), 0).r);
        int attr = (offset & 1) == 0 ? attr_byte >> 4 : attr_byte & 15;
        if (texture_tile_high_bit_from_attr && (attr & 1) == 0)
            tile = (tile & 0x3FFF) | 0x8000;
        int ix = tx & 15;
        int iy = ty & 15;
        if ((attr & 4) != 0)
            ix = 15 - ix;
        if ((attr & 2) != 0)
            iy = 15 - iy;
        if ((attr & 8) != 0) {
            int swapped = ix;
            ix = iy;
            iy = swapped;
        }
        int texel = 0;
        if (object_flags == 0) {
            uint address = uint(tile) * 256u + uint(iy * 16 + ix);
            if (address >= texture_address_base) {
                uint r = address - texture_address_base;
                texel = int(texelFetch(texture_tiles, ivec3(int(r & 0x7FFu), int((r & 0x1FFFFFu) >> 11),
                                                             int(r >> 21)), 0).r);
            }
        }
        int mode = object_flags == 0 ? color_mode : 0;
        int pen_base = 0;
        int mask = 0xFF;
        int shift = 0;
        if ((mode & 4) != 0) {
            pen_base = 0xEC + ((mode & 8) != 0 ? 16 : 0);
            mask = 3;
            shift = 2 * (~mode & 3);
        } else if ((mode & 2) != 0) {
            pen_base = 0xE0 + ((mode & 8) != 0 ? 16 : 0);
            mask = 15;
            shift = 4 * (~mode & 1);
        }
        pen = (texel >> shift) & mask;
        rgb = palette_color(palette_base + pen_base + pen);
        bool shaded = (object_flags & 6) == 0;
        float shade = max(brightness_over_z / q, 0.0) / 64.0;
        if (shaded && super_system22)
            rgb = clamp(rgb * shade, 0.0, 1.0);
        rgb = mix(rgb, fog_color, clamp(fog, 0.0, 1.0));
        if (shaded && !super_system22)
            rgb = clamp(rgb * shade, 0.0, 1.0);
        if (super_system22 && super_poly_fade_enabled)
            rgb = clamp(rgb * super_poly_fade_color / 256.0, 0.0, 1.0);
        rgb = super_fade(rgb, 1);
        over_text = (color_mode & 7) == 1 ? 1.0 : 0.0;
        alpha = 255 - super_poly_alpha_factor;
    }
    float opacity = 1.0;
    if (super_system22 && alpha != 255 && !(alpha_palette == super_poly_alpha_color && pen != super_poly_alpha_pen))
        opacity = float(alpha) / 256.0;
    out_color = vec4(rgb, over_text);
    out_opacity = vec4(0.0, 0.0, 0.0, opacity);
}
)";

// Builds a full-screen quad from the vertex number alone, so no vertex buffer is needed. Numbers 0
// to 3 give (-1,-1), (1,-1), (-1,1) and (1,1), the order a triangle strip expects.
const char* const text_vertex_source = R"(#version 430 core
void main()
{
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1)) * 2.0 - 1.0;
    gl_Position = vec4(corner, 0.0, 1.0);
}
)";

// Draws the scrolled 1024 x 1024 text plane of 16-pixel characters. The low 10 bits of an entry
// pick the character, 128 bytes of 4-bit pens; 0x400 and 0x800 flip it, and the top 4 bits choose
// a row of 16 colours. Entry 0x5401 is character 1, flipped horizontally, with colours from
// text_palette_base + 80. The flip is applied before the nibble is chosen, so it also swaps the
// two pixels of a byte. Pen 15 is transparent.
const char* const text_fragment_source = "#version 430 core\n" SYSTEM22_COMMON R"(
layout(location = 0) out vec4 out_color;
uniform usampler2D character_data;
uniform usampler2D text_map;
uniform ivec2 text_scroll;
uniform int text_palette_base;
void main()
{
    int sx = int(gl_FragCoord.x);
    int sy = 479 - int(gl_FragCoord.y);
    int x = (sx + text_scroll.x) & 0x3FF;
    int y = (sy + text_scroll.y) & 0x3FF;
    int entry = int(texelFetch(text_map, ivec2((x >> 4) & 0x3F, (y >> 4) & 0x3F), 0).r);
    int px = x & 15;
    int py = y & 15;
    if ((entry & 0x400) != 0)
        px = 15 - px;
    if ((entry & 0x800) != 0)
        py = 15 - py;
    int address = (entry & 0x3FF) * 128 + py * 8 + px / 2;
    int byte_value = int(texelFetch(character_data, ivec2(address & 0x1FF, address >> 9), 0).r);
    int pen = (px & 1) == 0 ? byte_value >> 4 : byte_value & 15;
    if (pen == 15)
        discard;
    vec3 rgb = palette_color(text_palette_base + (entry >> 12) * 16 + pen);
    out_color = vec4(super_fade(rgb, 2), 1.0);
}
)";

#undef SYSTEM22_COMMON

} // namespace system22

using namespace system22;

namespace {

// Compiles and links two stages; the shaders are gone afterwards whatever happened.
unsigned build_program(const char* vertex_source, const char* fragment_source, const char* link_message)
{
    const GLuint vertex = compile_shader(GL_VERTEX_SHADER, vertex_source);
    const GLuint fragment = compile_shader(GL_FRAGMENT_SHADER, fragment_source);
    // One stage may have compiled although the other failed, so the survivor has to be deleted
    // here.
    if (!vertex || !fragment) {
        if (vertex)
            glDeleteShader(vertex);
        if (fragment)
            glDeleteShader(fragment);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // GL only marks an attached shader for deletion and frees it together with the program, so
    // this is valid before the link status is read.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        char log[2048] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        // link_message is used as the format string and must contain exactly one %s, which takes
        // the linker's log.
        std::fprintf(stderr, link_message, log);
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// Sets a uniform of the program in use, so glUseProgram must come first. A name the linker removed
// has location -1, which GL ignores.
void set_sampler(unsigned program, const char* name, int unit)
{
    glUniform1i(glGetUniformLocation(program, name), unit);
}

// Fills the uniforms that both fragment stages declare through SYSTEM22_COMMON; the program must
// already be in use. Bit 1 of the mixer flags applies the fade to polygons, bit 2 to sprites and
// text. Colours and factor are passed as 0 to 255 and scaled in the shader.
void set_super_uniforms(unsigned program, const mixer_state& mixer)
{
    glUniform1i(glGetUniformLocation(program, "super_system22"), mixer.super_system22 ? 1 : 0);
    glUniform3f(glGetUniformLocation(program, "super_fade_color"), mixer.super_fade_color[0],
                mixer.super_fade_color[1], mixer.super_fade_color[2]);
    glUniform1f(glGetUniformLocation(program, "super_fade_factor"), mixer.super_fade_factor);
    glUniform1i(glGetUniformLocation(program, "super_mixer_flags"), mixer.super_mixer_flags);
}

// Leaves the given unit active. The submit methods bind without choosing a unit, so render_scene
// goes back to unit 0 when it is done.
void bind_unit(int unit, GLenum target, unsigned texture)
{
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(target, texture);
}

} // namespace

// Builds the polygon program with its vertex array and buffer, and needs a current GL context. A
// failed build goes through release_system22_program and returns false; the final check also turns
// a pending GL error into false.
bool polygon_renderer_gpu::compile_system22_program()
{
    system22_program =
        build_program(polygon_vertex_source, polygon_fragment_source, "OpenGL program link failed: %s\n");
    if (!system22_program) {
        release_system22_program();
        return false;
    }
    glGenVertexArrays(1, &system22_vertex_array);
    glBindVertexArray(system22_vertex_array);
    glGenBuffers(1, &system22_vertex_buffer);
    glBindBuffer(GL_ARRAY_BUFFER, system22_vertex_buffer);
    // Allocates room for max_vertices once, without data. render_scene fills the front part each
    // frame and must not go past this size.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(max_vertices) * sizeof(gpu_vertex), nullptr,
                 GL_DYNAMIC_DRAW);
    // Float counts for shader locations 0 to 13, packed without gaps in the order of the
    // gpu_vertex fields. They add up to 25 floats or 100 bytes; location 5, the palette pair,
    // starts after 7 floats at byte 28. A change to gpu_vertex or to the shader inputs must be
    // made here as well.
    const int sizes[14] = {3, 1, 1, 1, 1, 2, 1, 1, 1, 1, 3, 2, 4, 3};
    std::size_t offset = 0;
    for (GLuint location = 0; location < 14; ++location) {
        glEnableVertexAttribArray(location);
        glVertexAttribPointer(location, sizes[location], GL_FLOAT, GL_FALSE, sizeof(gpu_vertex),
                              reinterpret_cast<const void*>(offset));
        offset += sizes[location] * sizeof(float);
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return glGetError() == GL_NO_ERROR;
}

bool polygon_renderer_gpu::compile_text_program()
{
    scene22.text_program =
        build_program(text_vertex_source, text_fragment_source, "OpenGL text program link failed: %s\n");
    if (!scene22.text_program)
        return false;
    // This vertex array stays empty, since the text quad has no attributes, but a core profile
    // refuses to draw without one bound.
    glGenVertexArrays(1, &scene22.text_vertex_array);
    return glGetError() == GL_NO_ERROR;
}

// Zeroing the names makes a repeated call harmless and lets compile_text_program start afresh. The
// deletes need the GL context to be current.
void polygon_renderer_gpu::release_text_program()
{
    if (scene22.text_vertex_array)
        glDeleteVertexArrays(1, &scene22.text_vertex_array);
    if (scene22.text_program)
        glDeleteProgram(scene22.text_program);
    scene22.text_vertex_array = 0;
    scene22.text_program = 0;
}

// The common guard of the submits that touch GL, and of the scene methods. The order of the tests
// matters: window is checked before it is dereferenced.
bool polygon_renderer_gpu::scene_calls_allowed() const
{
    return initialized && !headless_mode && window && window->window;
}

// Copies the polygons for the next frame and makes no GL call, so it needs neither the context nor
// scene_calls_allowed. A second submit before the frame is taken replaces the first. Null or an
// empty count returns early and leaves a waiting list in place; anything beyond max_polygons is
// cut off.
void polygon_renderer_gpu::submit_polygons(const polygon_object* objects, int count)
{
    if (!objects || count <= 0)
        return;
    const int kept = std::min(count, max_polygons);
    // The mutex guards pending and pending_count, here and in take_scene_polygons; the rest of
    // scene22 is used without it.
    std::lock_guard<std::mutex> lock(scene22.scene_mutex);
    scene22.pending.assign(objects, objects + kept);
    scene22.pending_count = kept;
}

// Uploads the texture banks, the tile map and its attributes to GL, then to the native presenter
// if there is one. The polygon shader follows the same chain in reverse: attributes and map give a
// tile, and the tile gives an address in the banks.
void polygon_renderer_gpu::submit_textures(const unsigned char* texture_data, unsigned long long texture_size,
                                           const unsigned char* tile_map, unsigned long long tile_map_size,
                                           unsigned long long offset, unsigned long long layers, bool flag)
{
    if (!scene_calls_allowed() || !texture_data || !tile_map)
        return;
    make_current();
    // Held markers refer to the old textures, so they are dropped even when the sizes below are
    // refused.
    scene22.held_markers.clear();
    scene22.marker_state = markers_none;
    // texture_size < offset must be tested before the subtraction, which is unsigned and would
    // wrap to a huge value. The tests run left to right, so layers is known to be 1 to 8 before it
    // is multiplied.
    if (layers < 1 || layers > 8 || texture_size < offset || texture_size - offset < layers * tile_bank_bytes ||
        tile_map_size < tile_map_bytes) {
        std::fprintf(stderr, "Texture region must use the 16 MiB System 22 layout\n");
        return;
    }
    memories.system22_texture_layers = layers;
    // Tile addresses count from the start of the whole region, while the texture holds only what
    // follows offset. The shader subtracts this base and uses texel 0 for addresses below it.
    scene22.texture_address_base = static_cast<uint32_t>(offset);
    scene22.texture_tile_high_bit_from_attr = flag;
    unpack_from_memory(1);
    glBindTexture(GL_TEXTURE_2D_ARRAY, texture_tiles);
    // Each layer is one bank of 2048 x 1024 = 2,097,152 bytes, which matches the shader: the low
    // 11 address bits are the column, the next 10 the row, and the rest the layer.
    for (unsigned long long layer = 0; layer < layers; ++layer)
        glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, static_cast<GLint>(layer), 2048, 1024, 1, GL_RED_INTEGER,
                        GL_UNSIGNED_BYTE, texture_data + offset + layer * tile_bank_bytes);
    std::vector<uint16_t> words;
    tile_map_words(tile_map, words);
    glBindTexture(GL_TEXTURE_2D, texture_map);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 4096, GL_RED_INTEGER, GL_UNSIGNED_SHORT, words.data());
    glBindTexture(GL_TEXTURE_2D, texture_attr);
    // The attributes follow the tile map as 1024 x 512 bytes with two nibbles each, one nibble for
    // each of the 1,048,576 map entries.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_BYTE, tile_map + tile_bank_bytes);
    if (output_presenter* native = native_system22_presenter()) {
        native->upload_sheet(sheet_system22_textures, texture_data + offset, layers * tile_bank_bytes);
        // The presenter gets the converted words, not the source bytes, so both paths read tile
        // numbers in host order.
        native->upload_sheet(sheet_system22_tile_map, reinterpret_cast<const uint8_t*>(words.data()),
                             words.size() * sizeof(uint16_t));
        native->upload_sheet(sheet_system22_tile_attributes, tile_map + tile_bank_bytes,
                             tile_map_bytes - tile_bank_bytes);
    }
}

// Uploads all sprite tiles at once and accepts only the exact size. A 32 x 32 tile takes 1024
// bytes, just one texture row, so tile 1025 lies in layer 1, row 1.
void polygon_renderer_gpu::submit_sprites(const unsigned char* data, unsigned long long size)
{
    if (!scene_calls_allowed() || !data)
        return;
    if (size != sprite_bytes) {
        std::fprintf(stderr, "Sprite region must use the 16 MiB Super System 22 layout\n");
        return;
    }
    make_current();
    memories.system22_sprites = true;
    unpack_from_memory(1);
    glBindTexture(GL_TEXTURE_2D_ARRAY, sprite_tiles);
    glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, 1024, 1024, 16, GL_RED_INTEGER, GL_UNSIGNED_BYTE, data);
    if (output_presenter* native = native_system22_presenter())
        native->upload_sheet(sheet_system22_sprites, data, sprite_bytes);
}

// Takes three planes of 32,768 bytes, red, green, then blue, and ignores what follows them. The
// low 8 bits of a colour index are the column and the next 7 the row: 0x1234 is column 0x34, row
// 0x12.
void polygon_renderer_gpu::submit_palette(const unsigned char* data, unsigned long long size)
{
    if (!scene_calls_allowed() || !data || size < palette_bytes)
        return;
    // While the presenter shows the frames, only its own copy needs the palette.
    if (!presenter_holds_frame) {
        make_current();
        unpack_from_memory(1);
        glBindTexture(GL_TEXTURE_2D_ARRAY, palette_data);
        glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, 256, 128, 3, GL_RED_INTEGER, GL_UNSIGNED_BYTE, data);
    }
    if (output_presenter* native = native_system22_presenter())
        native->upload_sheet(sheet_system22_palette, data, palette_bytes);
}

// Takes three tables of 256 bytes, one per channel. Unlike the palette, the GL copy is refreshed
// even while the presenter shows the frames.
void polygon_renderer_gpu::submit_gamma(const unsigned char* data, unsigned long long size)
{
    if (!scene_calls_allowed() || !data || size < 768)
        return;
    make_current();
    memories.system22_gamma = true;
    unpack_from_memory(1);
    glBindTexture(GL_TEXTURE_2D_ARRAY, gamma_data);
    glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, 256, 1, 3, GL_RED_INTEGER, GL_UNSIGNED_BYTE, data);
    // A copy is also kept in memory. It reads gamma_table.size() bytes from data, so that size has
    // to stay within the 768 checked above.
    std::copy_n(data, gamma_table.size(), gamma_table.begin());
    if (output_presenter* native = native_system22_presenter())
        native->upload_gamma_table(data, 768);
}

// Uploads characters and map, then decodes the registers that steer both the text pass and the
// polygon colours. Its super_flag also decides which marker signature and blending the next
// render_scene uses, so it should come before the frame it belongs to.
void polygon_renderer_gpu::submit_text_layer(const unsigned char* characters, unsigned long long character_size,
                                             const unsigned char* map, unsigned long long map_size,
                                             const unsigned char* scroll16, const unsigned char* registers,
                                             unsigned long long register_size, bool super_flag)
{
    if (!scene_calls_allowed() || !characters || !map || !scroll16 || !registers)
        return;
    // Plain boards read up to register 7 and Super boards up to register 27, so these minimums
    // cover what decode_text_registers reads unchecked. A block that is too short is dropped
    // whole, leaving the previous text and mixer state.
    if (character_size < character_bytes || map_size < text_map_bytes || register_size < 8 ||
        (super_flag && register_size < 32))
        return;
    make_current();
    std::vector<uint16_t> words;
    // The conversion is done even when GL is skipped, because the presenter takes the same words.
    text_map_words(map, words);
    if (!presenter_holds_frame) {
        unpack_from_memory(1);
        glBindTexture(GL_TEXTURE_2D, character_data);
        // 512 x 256 bytes hold 1024 characters of 128 bytes, as many as the 10-bit number in a map
        // entry can address.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 512, 256, GL_RED_INTEGER, GL_UNSIGNED_BYTE, characters);
        glBindTexture(GL_TEXTURE_2D, text_map);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 64, 64, GL_RED_INTEGER, GL_UNSIGNED_SHORT, words.data());
    }
    if (output_presenter* native = native_system22_presenter()) {
        native->upload_sheet(sheet_system22_characters, characters, character_bytes);
        native->upload_sheet(sheet_system22_text_map, reinterpret_cast<const uint8_t*>(words.data()),
                             words.size() * sizeof(uint16_t));
    }
    // After a change of board type the held markers match the wrong signature and would be
    // appended to a frame they do not belong to.
    if (decode_text_registers(scene22.mixer, scroll16, registers, register_size, super_flag)) {
        scene22.held_markers.clear();
        scene22.marker_state = markers_none;
    }
    const mixer_state& mixer = scene22.mixer;
    // Passes on the fade just decoded, so it has to follow decode_text_registers.
    set_screen_fade(static_cast<uint32_t>(mixer.screen_fade[0]), static_cast<uint32_t>(mixer.screen_fade[1]),
                    static_cast<uint32_t>(mixer.screen_fade[2]), mixer.super_system22);
}

// Moves the pending polygons into scene22.frame and adds held markers where due. The reference
// stays bound to that member, so the next call overwrites its contents. If nothing was submitted
// since the last call, the frame holds at most the held markers.
std::vector<polygon_object>& polygon_renderer_gpu::take_scene_polygons()
{
    std::vector<polygon_object>& frame = scene22.frame;
    {
        std::lock_guard<std::mutex> lock(scene22.scene_mutex);
        // Swapping keeps the lock short and reuses both allocations: pending gets the old frame's
        // storage, which is then emptied for the next submit.
        frame.swap(scene22.pending);
        scene22.pending.clear();
        scene22.pending_count = 0;
    }
    apply_held_markers(frame, scene22.held_markers, scene22.marker_state, scene22.mixer.super_system22);
    return frame;
}

// Consumes a frame without drawing it. True means the caller has nothing more to do; false means
// the frame is still pending and render_scene has to be called.
bool polygon_renderer_gpu::skip_scene()
{
    if (!scene_calls_allowed())
        return true;
    // The capture counts frames, shown or not, so it is taken at the same frame however slow the display.
    if (title_capture_due())
        return false;
    // Taking the polygons also advances the marker state, so a skipped frame counts like a drawn
    // one and old polygons do not pile up.
    take_scene_polygons().clear();
    return true;
}

// Takes the pending polygons, orders, clips and triangulates them, then offers the result to the
// native presenter. If that path does not present the frame, GL draws polygons and text into
// scene_framebuffer and present_frame shows it. Both paths share the same vertices and mixer
// state.
void polygon_renderer_gpu::render_scene(const view_matrix& view, const rgba_color& background)
{
    if (!scene_calls_allowed())
        return;
    make_current();
    std::vector<polygon_object>& frame = take_scene_polygons();
    const mixer_state& mixer = scene22.mixer;
    order_for_drawing(frame);
    build_vertices(frame, scene22.vertices);
    std::size_t drawn = scene22.vertices.size();
    // The GL buffer holds max_vertices. The cut falls on the end of the draw order, thus on the
    // polygons with the smallest sort keys; the message is logged once.
    if (drawn > static_cast<std::size_t>(max_vertices)) {
        if (!scene22.vertex_limit_logged)
            log_line("System 22 frame of %zu vertices: drawing the first %d", drawn, max_vertices);
        scene22.vertex_limit_logged = true;
        drawn = max_vertices;
    }
    scene22.vertices_drawn = drawn;

    if (output_presenter* native = native_system22_presenter()) {
        system22_scene_record record = native_scene_record(view, drawn);
        record.background = {background.red, background.green, background.blue};
        const bool accepted = native->present_system22_scene(record);
        // On success the GL pass is skipped altogether. Otherwise the code carries on below with
        // the same vertices, so a refused frame is still drawn.
        if (present_native_scene(accepted, "System 22", 640, 480, true, 0, 0)) {
            frame.clear();
            return;
        }
    }

    glBindFramebuffer(GL_FRAMEBUFFER, scene_framebuffer);
    glViewport(0, 0, 640, 480);
    // The vertices are already in painter's order; a depth test would override it.
    glDisable(GL_DEPTH_TEST);
    // Alpha 0 marks the background as lying under the text; the text pass below reads it.
    glClearColor(background.red / 255.0f, background.green / 255.0f, background.blue / 255.0f, 0.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT);

    if (drawn > 0) {
        if (mixer.super_system22) {
            glEnable(GL_BLEND);
            glBlendEquation(GL_FUNC_ADD);
            // Opacity comes from the second shader output, so colour becomes source * opacity +
            // target * (1 - opacity). With an alpha factor of 64, opacity is (255 - 64) / 256,
            // about 0.75. Alpha is replaced, not blended, because it carries the covers-text mark
            // and must stay exactly 0 or 1.
            glBlendFuncSeparate(GL_SRC1_ALPHA, GL_ONE_MINUS_SRC1_ALPHA, GL_ONE, GL_ZERO);
        } else {
            // Plain boards give an opacity of 1 throughout, so writing directly yields the same
            // picture.
            glDisable(GL_BLEND);
        }
        const unsigned program = system22_program;
        glUseProgram(program);
        // The matrix is stored row by row and GL expects columns, hence GL_TRUE.
        // native_scene_record does the same transposition by hand.
        glUniformMatrix4fv(glGetUniformLocation(program, "view_matrix"), 1, GL_TRUE, view.values.data());
        bind_unit(0, GL_TEXTURE_2D_ARRAY, texture_tiles);
        bind_unit(1, GL_TEXTURE_2D, texture_map);
        bind_unit(2, GL_TEXTURE_2D, texture_attr);
        bind_unit(3, GL_TEXTURE_2D_ARRAY, palette_data);
        bind_unit(4, GL_TEXTURE_2D_ARRAY, sprite_tiles);
        // The names must stand in the order of the units bound just above.
        const char* samplers[5] = {"texture_tiles", "texture_map", "texture_attr", "palette_data", "sprite_tiles"};
        for (int unit = 0; unit < 5; ++unit)
            set_sampler(program, samplers[unit], unit);
        // The uniform is declared as uint, so the unsigned call is required; glUniform1i would
        // raise an error.
        glUniform1ui(glGetUniformLocation(program, "texture_address_base"), scene22.texture_address_base);
        glUniform1i(glGetUniformLocation(program, "texture_tile_high_bit_from_attr"),
                    scene22.texture_tile_high_bit_from_attr ? 1 : 0);
        set_super_uniforms(program, mixer);
        glUniform3f(glGetUniformLocation(program, "super_poly_fade_color"), mixer.poly_fade_color[0],
                    mixer.poly_fade_color[1], mixer.poly_fade_color[2]);
        glUniform1i(glGetUniformLocation(program, "super_poly_fade_enabled"), mixer.poly_fade_enabled ? 1 : 0);
        glUniform1i(glGetUniformLocation(program, "super_poly_alpha_color"), mixer.poly_alpha_color);
        glUniform1i(glGetUniformLocation(program, "super_poly_alpha_pen"), mixer.poly_alpha_pen);
        glUniform1i(glGetUniformLocation(program, "super_poly_alpha_factor"), mixer.poly_alpha_factor);
        glBindVertexArray(system22_vertex_array);
        glBindBuffer(GL_ARRAY_BUFFER, system22_vertex_buffer);
        // Only the used part is written; drawn was limited above to the size allocated in
        // compile_system22_program.
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(drawn * sizeof(gpu_vertex)),
                        scene22.vertices.data());
        ++scene22.vertex_uploads;
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(drawn));
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }

    // Bit value 4 of the layer mask switches the text layer; the native record tests the same bit.
    if (system22_layer_mask & 4) {
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        // The target's alpha decides who wins. Where a polygon wrote 1, text gets weight 0 and
        // stays hidden; where alpha is 0, over background or ordinary polygons, text replaces the
        // colour. This works only if the polygons are drawn first.
        glBlendFunc(GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA);
        const unsigned program = scene22.text_program;
        glUseProgram(program);
        bind_unit(0, GL_TEXTURE_2D, character_data);
        bind_unit(1, GL_TEXTURE_2D, text_map);
        bind_unit(2, GL_TEXTURE_2D_ARRAY, palette_data);
        set_sampler(program, "character_data", 0);
        set_sampler(program, "text_map", 1);
        set_sampler(program, "palette_data", 2);
        glUniform2i(glGetUniformLocation(program, "text_scroll"), mixer.text_scroll_x, mixer.text_scroll_y);
        glUniform1i(glGetUniformLocation(program, "text_palette_base"), mixer.text_palette_base);
        set_super_uniforms(program, mixer);
        glBindVertexArray(scene22.text_vertex_array);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindVertexArray(0);
    }
    // Returns GL to unit 0, ordinary alpha blending and the default framebuffer before the picture
    // is presented, as the submit methods rely on unit 0 being active.
    glUseProgram(0);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Empties the list but keeps its storage, which take_scene_polygons hands back to pending with
    // its next swap.
    frame.clear();
    present_frame(scene_color, 640, 480, true, false, 0, 0);
}

// Collects for the native presenter what the GL path sets as uniforms, so a new mixer value has to
// be added in both places. The caller fills in the background itself.
system22_scene_record polygon_renderer_gpu::native_scene_record(const view_matrix& view, std::size_t drawn) const
{
    const mixer_state& mixer = scene22.mixer;
    system22_scene_record record;
    // The record borrows the vertices without copying them; the pointer holds only until
    // build_vertices runs again.
    record.vertices = scene22.vertices.data();
    record.vertex_count = drawn;
    system22_scene_parameters& p = record.scene;
    // Transposes from rows to columns: values[3], row 0 and column 3, lands at index 12.
    for (std::size_t row = 0; row < 4; ++row)
        for (std::size_t column = 0; column < 4; ++column)
            p.view_matrix[column * 4 + row] = view.values[row * 4 + column];
    p.super_fade_color = mixer.super_fade_color;
    p.poly_fade_color = mixer.poly_fade_color;
    p.texture_address_base = scene22.texture_address_base;
    p.texture_tile_high_bit_from_attr = scene22.texture_tile_high_bit_from_attr;
    p.super_system22 = mixer.super_system22;
    p.super_fade_factor = mixer.super_fade_factor;
    p.super_mixer_flags = mixer.super_mixer_flags;
    p.poly_fade_enabled = mixer.poly_fade_enabled;
    p.poly_alpha_color = mixer.poly_alpha_color;
    p.poly_alpha_pen = mixer.poly_alpha_pen;
    p.poly_alpha_factor = mixer.poly_alpha_factor;
    record.text_layer = (system22_layer_mask & 4) != 0;
    // These values are assigned by position, so their order must follow the fields of the text
    // parameters.
    record.text = {mixer.text_scroll_x,     mixer.text_scroll_y,     mixer.text_palette_base,
                   mixer.super_fade_color, mixer.super_system22, mixer.super_fade_factor,
                   mixer.super_mixer_flags};
    record.apply_board_color = true;
    record.super_system22 = mixer.super_system22;
    for (std::size_t i = 0; i < 3; ++i)
        record.screen_fade[i] = static_cast<uint32_t>(mixer.screen_fade[i]);
    return record;
}

// Reads back a finished scene as four bytes per pixel, or returns an empty vector when scene calls
// are not allowed. The read waits for the GPU to finish drawing. System 22 pictures come with the
// bottom row first, as the shaders count screen lines down from 479.
std::vector<uint8_t> polygon_renderer_gpu::read_scene_target(bool model2_target)
{
    std::vector<uint8_t> pixels;
    if (!scene_calls_allowed())
        return pixels;
    make_current();
    // glGetTexImage writes the whole texture level, so these sizes must equal those of the
    // textures. They come to 640 * 480 * 4 = 1,228,800 bytes, or 496 * 384 * 4 = 761,856 for Model
    // 2.
    const int width = model2_target ? 496 : 640;
    const int height = model2_target ? 384 : 480;
    pixels.resize(static_cast<std::size_t>(width) * height * 4);
    glBindTexture(GL_TEXTURE_2D, model2_target ? model2_color : scene_color);
    pack_to_memory(1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}
