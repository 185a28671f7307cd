#version 450
// A four-vertex strip over the viewport; pane_uv.y is 1 at the top edge.
layout(location = 0) out vec2 pane_uv;

const vec2 corners[4] = vec2[4](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(-1.0, 1.0), vec2(1.0, 1.0));

void main()
{
    vec2 corner = corners[gl_VertexIndex];
    gl_Position = vec4(corner, 0.0, 1.0);
    pane_uv = vec2(0.5 + 0.5 * corner.x, 0.5 - 0.5 * corner.y);
}
