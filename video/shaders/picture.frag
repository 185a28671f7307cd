#version 450
// The post-process pass: board gamma and fade over the picture, as the OpenGL window does it. The filter and
// whether board colour applies are constants of the pipeline: a software rasteriser runs both sides of a branch
// on a push constant, so one program for all four cost twice the pass.
layout(constant_id = 0) const bool linear_filtering = false;
layout(constant_id = 1) const bool apply_board_color = false;
layout(location = 0) in vec2 pane_uv;
layout(set = 0, binding = 0) uniform sampler2D scene_color;
layout(set = 0, binding = 1) uniform usampler2DArray gamma_data;
layout(push_constant) uniform post_constants {
    uvec3 screen_fade;
    uint super_system22;
    uint apply_board_color_unused; // the pipeline's constant instead
    uint flip_y;
    uint linear_filtering_unused;
    float pane_width;
    float pane_height;
} post;
layout(location = 0) out vec4 output_color;

uint apply_fade(uint c, uint factor)
{
    // A zero component brightens under a fade above unity.
    if (factor > 256u && c == 0u)
        c = 1u;
    return min((c * factor) >> 8u, 255u);
}

// Flat inside a texel, blended over about one output pixel at its edge.
vec2 sharp_texel_coordinate(vec2 uv, vec2 source_size)
{
    vec2 scale = max(vec2(post.pane_width, post.pane_height) / source_size, vec2(1.0));
    vec2 t = uv * source_size;
    vec2 base = floor(t);
    vec2 d = (t - base) - 0.5;
    vec2 flat_range = 0.5 - 0.5 / scale;
    vec2 ramp = (d - clamp(d, -flat_range, flat_range)) * scale + 0.5;
    return (base + ramp) / source_size;
}

void main()
{
    ivec2 size = textureSize(scene_color, 0);
    vec4 color;
    if (linear_filtering) {
        vec2 uv = pane_uv;
        if (post.flip_y != 0u)
            uv.y = 1.0 - uv.y;
        color = textureLod(scene_color, sharp_texel_coordinate(uv, vec2(size)), 0.0);
    } else {
        ivec2 texel = clamp(ivec2(pane_uv * vec2(size)), ivec2(0), size - 1);
        if (post.flip_y != 0u)
            texel.y = size.y - 1 - texel.y;
        color = texelFetch(scene_color, texel, 0);
    }
    uvec3 pixel = uvec3(round(clamp(color.rgb, 0.0, 1.0) * 255.0));
    if (!apply_board_color) {
        output_color = vec4(vec3(pixel) / 255.0, 1.0);
        return;
    }
    if (post.super_system22 == 0u)
        for (int i = 0; i < 3; ++i)
            pixel[i] = apply_fade(pixel[i], post.screen_fade[i]);
    for (int i = 0; i < 3; ++i)
        pixel[i] = texelFetch(gamma_data, ivec3(int(pixel[i]), 0, i), 0).r;
    output_color = vec4(vec3(pixel) / 255.0, 1.0);
}
