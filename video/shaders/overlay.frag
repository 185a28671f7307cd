#version 450
layout(location = 0) in vec2 texture_coordinate;
layout(set = 0, binding = 0) uniform sampler2D overlay_texture;
layout(location = 0) out vec4 output_color;

void main()
{
    output_color = texture(overlay_texture, texture_coordinate);
}
