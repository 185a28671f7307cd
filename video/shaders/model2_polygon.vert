#version 450
// The Model 2 polygon program; Vulkan's clip y points down, so y is negated.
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
layout(push_constant) uniform model2_constants {
    vec2 crtc_offset;
} constants;
layout(location = 0) smooth out vec2 texture_uv;
layout(location = 1) flat out vec4 clip_rect;
layout(location = 2) flat out int header0;
layout(location = 3) flat out int header1;
layout(location = 4) flat out int header2;
layout(location = 5) flat out int color_base;
layout(location = 6) flat out int polygon_luma;
layout(location = 7) flat out uint renderer;
layout(location = 8) flat out int texture_lod;
layout(location = 9) flat out float object_priority;

void main()
{
    float z = in_position.z;
    float cx = constants.crtc_offset.x + in_center.x;
    float cy = 384.0 - in_center.y + constants.crtc_offset.y;
    gl_Position = vec4((2.0 * cx / 496.0 - 1.0) * z + 2.0 * in_position.x / 496.0,
                       -((1.0 - 2.0 * cy / 384.0) * z + 2.0 * in_position.y / 384.0), 0.0, z);
    texture_uv = in_uv;
    clip_rect = in_clip;
    header0 = int(in_header0);
    header1 = int(in_header1);
    header2 = int(in_header2);
    color_base = int(in_color_base);
    polygon_luma = int(in_luma);
    renderer = uint(int(in_renderer));
    texture_lod = int(in_texture_lod);
    object_priority = in_draw_priority;
}
