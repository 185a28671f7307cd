#version 450
// A Model 2 layer, held top row first, fetched at the fragment's own pixel.
layout(set = 0, binding = 0) uniform sampler2D layer_texture;
layout(location = 0) out vec4 output_color;

void main()
{
    output_color = texelFetch(layer_texture, ivec2(gl_FragCoord.xy), 0);
}
