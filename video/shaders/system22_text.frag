#version 450
// The System 22 text layer over the scene sheets; rows counted from the top.
layout(std140, set = 0, binding = 0) uniform system22_text_uniforms {
    ivec4 text_scroll;
    uvec4 super_fade_color;
    uvec4 super_control;
} uniforms;
layout(set = 0, binding = 1) uniform usampler2D character_data;
layout(set = 0, binding = 2) uniform usampler2D text_map;
layout(set = 0, binding = 3) uniform usampler2DArray palette_data;
layout(location = 0) out vec4 output_color;

bool super_system22() { return uniforms.super_control.x != 0u; }
#define super_fade_color vec3(uniforms.super_fade_color.rgb)
#define super_fade_factor float(uniforms.super_control.y)
#define super_mixer_flags int(uniforms.super_control.z)
#include "system22_common.glsl"

void main()
{
    int sx = int(gl_FragCoord.x);
    int sy = int(gl_FragCoord.y);
    int x = (sx + uniforms.text_scroll.x) & 0x3FF;
    int y = (sy + uniforms.text_scroll.y) & 0x3FF;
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
    vec3 rgb = palette_color(uniforms.text_scroll.z + (entry >> 12) * 16 + pen);
    output_color = vec4(apply_super_fade(rgb, 2), 1.0);
}
