#version 450
// The System 22 polygon program; Vulkan's clip y points down, so every y is negated.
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
layout(std140, set = 0, binding = 0) uniform system22_uniforms {
    mat4 view_matrix;
    uvec4 super_fade_color;
    uvec4 super_poly_fade_color;
    uvec4 texture_control;
    uvec4 mixer_control;
    uvec4 alpha_control;
} uniforms;
layout(location = 0) noperspective out float u_over_z;
layout(location = 1) noperspective out float v_over_z;
layout(location = 2) noperspective out float brightness_over_z;
layout(location = 3) noperspective out float one_over_z;
layout(location = 4) noperspective out float fog_factor;
layout(location = 5) flat out int palette_base;
layout(location = 6) flat out int alpha_palette;
layout(location = 7) flat out int color_mode;
layout(location = 8) flat out uint texture_bank;
layout(location = 9) flat out vec3 polygon_fog_color;
layout(location = 10) flat out vec4 polygon_clip_rect;
layout(location = 11) flat out int sprite_mode;
layout(location = 12) flat out int sprite_alpha;
layout(location = 13) flat out uint object_flags;

void main()
{
    vec4 p = uniforms.view_matrix * vec4(in_position, 1.0);
    if (in_render_flags.x > 0.5)
        gl_Position = vec4(p.x / 320.0 - 1.0, -(1.0 - p.y / 240.0), 0.0, 1.0);
    else if (in_direct > 0.5)
        gl_Position = vec4(p.x / 320.0, -(p.y / 240.0), clamp(1.0 / max(p.z, 1.0), 0.0, 1.0), 1.0);
    else
        gl_Position = vec4((p.x + in_viewport.x * p.z) / 320.0, -((p.y - in_viewport.y * p.z) / 240.0),
                           p.z - 0.00002, p.z);
    u_over_z = in_u_over_z;
    v_over_z = in_v_over_z;
    brightness_over_z = in_brightness_over_z;
    one_over_z = in_one_over_z;
    fog_factor = in_fog;
    palette_base = int(in_palette.x);
    alpha_palette = int(in_palette.y);
    color_mode = int(in_color_mode);
    texture_bank = uint(int(in_texture_bank));
    polygon_fog_color = in_fog_color;
    polygon_clip_rect = in_clip_rect;
    sprite_mode = in_render_flags.x > 0.5 ? 1 : 0;
    sprite_alpha = int(in_render_flags.y);
    object_flags = uint(int(in_render_flags.z));
}
