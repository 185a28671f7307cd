// Shared by both System 22 fragment stages: the palette planes and the Super fade.
vec3 palette_color(int index)
{
    ivec2 at = ivec2(index & 0xFF, (index >> 8) & 0x7F);
    return vec3(float(texelFetch(palette_data, ivec3(at, 0), 0).r),
                float(texelFetch(palette_data, ivec3(at, 1), 0).r),
                float(texelFetch(palette_data, ivec3(at, 2), 0).r)) / 255.0;
}

vec3 apply_super_fade(vec3 rgb, int target)
{
    if (super_system22() && super_fade_factor != 0.0 && (super_mixer_flags & target) != 0)
        return mix(rgb, super_fade_color / 255.0, super_fade_factor / 255.0);
    return rgb;
}
