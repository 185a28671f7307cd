#version 450
// The System 22 polygon program over the scene sheets. The second output carries the blend
// factor in its alpha for dual-source blending.
layout(std140, set = 0, binding = 0) uniform system22_uniforms {
    mat4 view_matrix;
    uvec4 super_fade_color;
    uvec4 super_poly_fade_color;
    uvec4 texture_control;
    uvec4 mixer_control;
    uvec4 alpha_control;
} uniforms;
layout(set = 0, binding = 1) uniform usampler2DArray texture_tiles;
layout(set = 0, binding = 2) uniform usampler2D texture_map;
layout(set = 0, binding = 3) uniform usampler2D texture_attr;
layout(set = 0, binding = 4) uniform usampler2DArray palette_data;
layout(set = 0, binding = 5) uniform usampler2DArray sprite_tiles;
layout(location = 0) noperspective in float u_over_z;
layout(location = 1) noperspective in float v_over_z;
layout(location = 2) noperspective in float brightness_over_z;
layout(location = 3) noperspective in float one_over_z;
layout(location = 4) noperspective in float fog_factor;
layout(location = 5) flat in int palette_base;
layout(location = 6) flat in int alpha_palette;
layout(location = 7) flat in int color_mode;
layout(location = 8) flat in uint texture_bank;
layout(location = 9) flat in vec3 polygon_fog_color;
layout(location = 10) flat in vec4 polygon_clip_rect;
layout(location = 11) flat in int sprite_mode;
layout(location = 12) flat in int sprite_alpha;
layout(location = 13) flat in uint object_flags;
layout(location = 0, index = 0) out vec4 output_color;
layout(location = 0, index = 1) out vec4 output_blend;

bool super_system22() { return uniforms.texture_control.z != 0u; }
#define super_fade_color vec3(uniforms.super_fade_color.rgb)
#define super_fade_factor float(uniforms.texture_control.w)
#define super_mixer_flags int(uniforms.mixer_control.x)
#include "system22_common.glsl"

float source_opacity(int alpha, int pen)
{
    int alpha_color = int(uniforms.mixer_control.z);
    int alpha_pen = int(uniforms.mixer_control.w);
    if (super_system22() && alpha != 255 && !(alpha_palette == alpha_color && pen != alpha_pen))
        return float(alpha) / 256.0;
    return 1.0;
}

void write_scene_color(vec3 rgb, float over_text, float opacity)
{
    output_color = vec4(rgb, over_text);
    output_blend = vec4(0.0, 0.0, 0.0, opacity);
}

void main()
{
    float sx = floor(gl_FragCoord.x);
    float sy = floor(gl_FragCoord.y);
    vec4 clip_rect = polygon_clip_rect;
    if (sx < clip_rect.x || sx > clip_rect.y || sy < clip_rect.z || sy > clip_rect.w)
        discard;
    float q = max(one_over_z, 0.0000001);
    vec3 rgb;
    float over_text;
    int pen;
    int alpha;
    int bank = int(texture_bank);
    int flags = int(object_flags);
    if (sprite_mode != 0) {
        int ix = clamp(int(u_over_z / q), 0, 31);
        int iy = clamp(int(v_over_z / q), 0, 31);
        int address = bank * 1024 + iy * 32 + ix;
        pen = int(texelFetch(sprite_tiles, ivec3(address & 0x3FF, (address & 0xFFFFF) >> 10, address >> 20), 0).r);
        if (pen == 0xFF)
            discard;
        rgb = palette_color(palette_base + pen);
        rgb = mix(rgb, polygon_fog_color, clamp(fog_factor, 0.0, 1.0));
        rgb = apply_super_fade(rgb, 2);
        over_text = float(color_mode & 1);
        alpha = 255 - sprite_alpha;
    } else {
        int tx = int(u_over_z / q) & 0xFFF;
        int ty = (int(v_over_z / q) & 0xFFF) | (bank << 12);
        int offset = ((ty << 4) & 0xFFF00) | (tx >> 4);
        int tile = int(texelFetch(texture_map, ivec2(offset & 0xFF, (offset >> 8) & 0xFFF), 0).r);
        int attr_index = offset >> 1;
        int attr_byte = int(texelFetch(texture_attr, ivec2(attr_index & 0x3FF, attr_index >> 10), 0).r);
        int attr = (offset & 1) == 0 ? attr_byte >> 4 : attr_byte & 15;
        if (uniforms.texture_control.y != 0u && (attr & 1) == 0)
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
        if (flags == 0) {
            uint address = uint(tile) * 256u + uint(iy * 16 + ix);
            uint texture_address_base = uniforms.texture_control.x;
            if (address >= texture_address_base) {
                uint r = address - texture_address_base;
                texel = int(texelFetch(texture_tiles, ivec3(int(r & 0x7FFu), int((r & 0x1FFFFFu) >> 11),
                                                             int(r >> 21)), 0).r);
            }
        }
        int mode = flags == 0 ? color_mode : 0;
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
        bool shaded = (flags & 6) == 0;
        float shade = max(brightness_over_z / q, 0.0) / 64.0;
        if (shaded && super_system22())
            rgb = clamp(rgb * shade, 0.0, 1.0);
        rgb = mix(rgb, polygon_fog_color, clamp(fog_factor, 0.0, 1.0));
        if (shaded && !super_system22())
            rgb = clamp(rgb * shade, 0.0, 1.0);
        if (super_system22() && uniforms.mixer_control.y != 0u)
            rgb = clamp(rgb * vec3(uniforms.super_poly_fade_color.rgb) / 256.0, 0.0, 1.0);
        rgb = apply_super_fade(rgb, 1);
        over_text = (color_mode & 7) == 1 ? 1.0 : 0.0;
        alpha = 255 - int(uniforms.alpha_control.x);
    }
    write_scene_color(rgb, over_text, source_opacity(alpha, pen));
}
