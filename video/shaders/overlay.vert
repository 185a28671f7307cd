#version 450
// The same strip; texture_coordinate.y is 0 at the top edge (images are top row first).
layout(location = 0) out vec2 texture_coordinate;

const vec2 corners[4] = vec2[4](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(-1.0, 1.0), vec2(1.0, 1.0));

void main()
{
    vec2 corner = corners[gl_VertexIndex];
    gl_Position = vec4(corner, 0.0, 1.0);
    texture_coordinate = vec2(0.5 + 0.5 * corner.x, 0.5 + 0.5 * corner.y);
}
