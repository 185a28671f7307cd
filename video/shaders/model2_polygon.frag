#version 450
// The Model 2 polygon program over the scene sheets; rows counted from the top, depth from the
// object priority.
layout(set = 0, binding = 0) uniform usampler2DArray texture_sheets;
layout(set = 0, binding = 1) uniform usampler2D luma_table;
layout(set = 0, binding = 2) uniform sampler2D color_table;
layout(location = 0) smooth in vec2 texture_uv;
layout(location = 1) flat in vec4 clip_rect;
layout(location = 2) flat in int header0;
layout(location = 3) flat in int header1;
layout(location = 4) flat in int header2;
layout(location = 5) flat in int color_base;
layout(location = 6) flat in int polygon_luma;
layout(location = 7) flat in uint renderer;
layout(location = 8) flat in int texture_lod;
layout(location = 9) flat in float object_priority;
layout(location = 0) out vec4 output_color;

uint model2_lerp(uint a, uint b, int t)
{
    return (a + (((b - a) * uint(t)) >> 8)) & 0x00FF00FFu;
}

uint sheet_byte(int sheet, int address)
{
    return texelFetch(texture_sheets, ivec3(address & 1023, address >> 10, sheet), 0).r;
}

uint model2_texel_at(int base_x, int base_y, int x, int y, int level, bool micro)
{
    int sx = base_x + x;
    int sy = base_y + y;
    if (sx >= 1024) {
        sx -= 1024;
        sy ^= 1024;
    }
    int address = 2 * ((sy / 2) * 512 + sx / 2);
    int sheet = ((header2 >> 12) & 1) ^ (micro ? 1 : (level & 1));
    uint value = sheet_byte(sheet, address) + 256u * sheet_byte(sheet, address + 1);
    uint byte_value = (y & 1) == 0 ? value >> 8 : value & 0xFFu;
    return ((x & 1) == 0 ? byte_value >> 4 : byte_value) & 15u;
}

// Seam rule for one axis without wrapping: no blend across the texture's edge.
void seam(inout int a, inout int b, inout int fraction)
{
    if (b != 0)
        return;
    if (fraction >= 0x80) {
        a = 0;
        b = 1;
        fraction = 0;
    } else {
        b = a;
        a = a - 1;
        fraction = 0x100;
    }
}

uint model2_filtered_texel(int level, int u, int v, bool micro)
{
    int width;
    int height;
    int base_x;
    int base_y;
    if (micro) {
        width = 128;
        height = 128;
        base_x = ((header2 >> 13) & 1) * 128;
        base_y = ((header2 >> 14) & 3) * 128;
        int shift = 1 << ((header0 >> 10) & 3);
        u <<= shift;
        v <<= shift;
        level = 0;
    } else {
        width = (32 << (header0 & 7)) >> level;
        height = (32 << ((header0 >> 3) & 7)) >> level;
        base_x = ((32 * (header2 & 0x3F) - 2048) >> level) & 2047;
        base_y = ((32 * ((header2 >> 6) & 0x1F) - 1024) >> level) & 1023;
        u >>= level;
        v >>= level;
    }
    bool mirror_u = (header0 & 0x100) != 0;
    bool mirror_v = (header0 & 0x200) != 0;
    if (mirror_u && (u & (width * 256)) != 0)
        u = ~u;
    if (mirror_v && (v & (height * 256)) != 0)
        v = ~v;
    u -= 0x80;
    v -= 0x80;
    int fu = u & 0xFF;
    int fv = v & 0xFF;
    int ua = (u >> 8) & (width - 1);
    int ub = (ua + 1) & (width - 1);
    int va = (v >> 8) & (height - 1);
    int vb = (va + 1) & (height - 1);
    if (!((header0 & 0x40) != 0 && !mirror_u))
        seam(ua, ub, fu);
    if (!((header0 & 0x80) != 0 && !mirror_v))
        seam(va, vb, fv);
    uint t00 = model2_texel_at(base_x, base_y, ua, va, level, micro) << 4;
    uint t01 = model2_texel_at(base_x, base_y, ub, va, level, micro) << 4;
    uint t10 = model2_texel_at(base_x, base_y, ua, vb, level, micro) << 4;
    uint t11 = model2_texel_at(base_x, base_y, ub, vb, level, micro) << 4;
    bool transparency = renderer == 3u;
    if (transparency) {
        uint o00 = t00 == 0xF0u ? t00 : t00 | 0x00800000u;
        uint o01 = t01 == 0xF0u ? t01 : t01 | 0x00800000u;
        uint o10 = t10 == 0xF0u ? t10 : t10 | 0x00800000u;
        uint o11 = t11 == 0xF0u ? t11 : t11 | 0x00800000u;
        t00 = o00 == 0xF0u ? o01 & 0xFFu : o00;
        t01 = o01 == 0xF0u ? o00 & 0xFFu : o01;
        t10 = o10 == 0xF0u ? o11 & 0xFFu : o10;
        t11 = o11 == 0xF0u ? o10 & 0xFFu : o11;
    }
    uint top = model2_lerp(t00, t01, fu);
    uint bottom = model2_lerp(t10, t11, fu);
    if (transparency) {
        uint old_top = top;
        if (top == 0xF0u)
            top = bottom & 0xFFu;
        if (bottom == 0xF0u)
            bottom = old_top & 0xFFu;
    }
    return model2_lerp(top, bottom, fv);
}

void main()
{
    int sx = int(gl_FragCoord.x);
    int sy = int(gl_FragCoord.y);
    if (float(sx) < clip_rect.x || float(sx) > clip_rect.y || float(sy) < clip_rect.z || float(sy) > clip_rect.w)
        discard;
    if ((header0 & 0x8000) != 0 && ((sx ^ sy) & 1) == 0)
        discard;
    int level_luma = min(polygon_luma >> 2, 63);
    if ((renderer & 2u) != 0u) {
        int width = 32 << (header0 & 7);
        int height = 32 << ((header0 >> 3) & 7);
        int max_level = findMSB(min(width, height)) - 1;
        float camera_z = 1.0 / max(gl_FragCoord.w, 1.0e-30);
        int mml = -texture_lod + int(round(log2(camera_z) * 256.0));
        int level = clamp(mml >> 7, 0, max_level);
        int u = int(texture_uv.x * 256.0);
        int v = int(texture_uv.y * 256.0);
        uint sample_value = model2_filtered_texel(level, u, v, false);
        if (mml > 0 && level < max_level)
            sample_value = model2_lerp(sample_value, model2_filtered_texel(level + 1, u, v, false), (mml & 127) * 2);
        else if ((header0 & 0x1000) != 0 && mml < 0)
            sample_value = model2_lerp(sample_value, model2_filtered_texel(0, u, v, true), min((-mml) >> ((header0 >> 10) & 3), 127));
        if (renderer == 3u && sample_value < 0x00400000u)
            discard;
        int texel_luma = int(sample_value & 0xFFu) >> 1;
        int index = (header1 & 255) * 128 + texel_luma;
        int texture_luma = int(texelFetch(luma_table, ivec2(index & 255, index >> 8), 0).r);
        level_luma = min((texture_luma * polygon_luma) >> 8, 63);
    }
    gl_FragDepth = object_priority;
    output_color = vec4(texelFetch(color_table, ivec2(color_base & 1023, level_luma), 0).rgb, 1.0);
}
