#version 450
layout(push_constant) uniform solid_constants {
    vec4 color;
} solid;
layout(location = 0) out vec4 output_color;

void main()
{
    output_color = solid.color;
}
