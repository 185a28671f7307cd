// Builds what the Model 1 renderer is handed each frame: display lists (32-bit values and floats as two
// words, low first), polygon object data, tile RAM, character RAM, palette and shading table.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "boards/model1/video/model1_video.h"

namespace model1_video_kit {

struct vec3 {
    float x, y, z;
};

inline uint32_t float_bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

class display_list {
public:
    std::vector<uint16_t> words;

    display_list& u32(uint32_t value)
    {
        words.push_back(static_cast<uint16_t>(value));
        words.push_back(static_cast<uint16_t>(value >> 16));
        return *this;
    }
    display_list& f32(float value) { return u32(float_bits(value)); }
    display_list& point(vec3 p) { return f32(p.x).f32(p.y).f32(p.z); }

    // Command 3 takes its vertical values measured up from row 422.
    display_list& viewport(int origin_x, int origin_y, int left, int top, int right, int bottom)
    {
        u32(3).u32(0);
        for (int value : {origin_x, 422 - origin_y, left, 422 - bottom, right, 422 - top})
            u32(static_cast<uint16_t>(value));
        return *this;
    }
    display_list& colour_index(uint32_t address, int32_t n, const std::vector<uint16_t>& values)
    {
        u32(4).u32(address).u32(static_cast<uint32_t>(n));
        for (uint16_t v : values)
            u32(v);
        return *this;
    }
    display_list& polygon_data(uint32_t address, const std::vector<uint32_t>& values)
    {
        u32(5).u32(address).u32(static_cast<uint32_t>(values.size()));
        for (uint32_t v : values)
            u32(v);
        return *this;
    }
    display_list& materials(uint32_t first, const std::vector<uint32_t>& values)
    {
        u32(6).u32(first).u32(static_cast<uint32_t>(values.size()));
        for (uint32_t v : values)
            u32(v);
        return *this;
    }
    display_list& scale(float x, float y) { return u32(9).f32(x / 4).f32(y / 4); }
    display_list& light(vec3 direction) { return u32(10).point(direction); }
    display_list& matrix(const float (&m)[12])
    {
        u32(11);
        for (float v : m)
            f32(v);
        return *this;
    }
    display_list& offset(float x, float y) { return u32(12).f32(x).f32(y); }
    display_list& object(uint32_t colour_index_address, uint32_t data_address, uint32_t limit = 0)
    {
        return u32(1).u32(colour_index_address).u32(data_address).u32(limit);
    }
    // A screen strip of quads (a, b) then records (c, d); screen positions, origin of the viewport.
    display_list& strip(uint32_t colour_index_address, vec3 a, vec3 b)
    {
        u32(2).u32(colour_index_address).u32(0).point(a).u32(0).point(b);
        return *this;
    }
    display_list& strip_record(uint16_t flags, uint8_t brightness, vec3 c, vec3 d, float depth = 0)
    {
        words.push_back(flags);
        words.push_back(0);
        words.push_back(0);
        words.push_back(static_cast<uint16_t>(brightness << 8));
        words.push_back(0);
        words.push_back(0);
        point(c);
        if ((flags & 3) != 2)
            f32(depth).point(d);
        return *this;
    }
    display_list& strip_end() { return u32(0); }
    display_list& end() { return u32(15); }

    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> out(65536, 0);
        for (std::size_t i = 0; i < words.size() && i < 32768; ++i) {
            out[2 * i] = static_cast<uint8_t>(words[i]);
            out[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
        }
        return out;
    }
};

// Object data: the first edge (a, b), then records of flags, normal, c and d.
class object_data {
public:
    std::vector<uint32_t> words;

    object_data(vec3 a, vec3 b) { add(a).add(b); }
    object_data& record(uint32_t flags, vec3 normal, vec3 c, vec3 d)
    {
        words.push_back(flags);
        return add(normal).add(c).add(d);
    }
    object_data& finish()
    {
        words.push_back(0);
        return *this;
    }
    std::vector<uint8_t> rom_bytes() const
    {
        std::vector<uint8_t> out;
        out.reserve(words.size() * 4);
        for (uint32_t w : words)
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<uint8_t>(w >> (8 * i)));
        return out;
    }

private:
    object_data& add(vec3 p)
    {
        words.push_back(float_bits(p.x));
        words.push_back(float_bits(p.y));
        words.push_back(float_bits(p.z));
        return *this;
    }
};

// Flags of an object record: a quad (kind 1) joined on the record's own edge (link 2).
constexpr uint32_t quad = 0x0201;
constexpr uint32_t no_cull = 1u << 14;
constexpr uint32_t stipple = 1u << 13;
constexpr uint32_t depth_min = 1u << 10;
constexpr uint32_t depth_zero = 3u << 10;

struct video_memory {
    std::vector<uint8_t> list0 = std::vector<uint8_t>(65536, 0);
    std::vector<uint8_t> list1 = std::vector<uint8_t>(65536, 0);
    std::vector<uint8_t> tile_ram = std::vector<uint8_t>(65536, 0);
    std::vector<uint8_t> character_ram = std::vector<uint8_t>(524288, 0);
    std::vector<uint8_t> palette = std::vector<uint8_t>(16384, 0);
    std::vector<uint8_t> shading = std::vector<uint8_t>(49152, 0);

    video_memory() { flat_shading(); }

    static void put(std::vector<uint8_t>& bytes, std::size_t word, uint16_t value)
    {
        bytes[2 * word] = static_cast<uint8_t>(value);
        bytes[2 * word + 1] = static_cast<uint8_t>(value >> 8);
    }
    void palette_word(std::size_t index, uint16_t value) { put(palette, index, value); }
    void tile_word(std::size_t index, uint16_t value) { put(tile_ram, index, value); }
    void tile(int page, int row, int column, uint16_t value) { tile_word(page * 4096 + row * 64 + column, value); }
    void fill_page(int page, uint16_t value)
    {
        for (int i = 0; i < 4096; ++i)
            tile_word(page * 4096 + i, value);
    }
    // Every pixel of pattern n has value pixel.
    void solid_pattern(int n, uint8_t pixel)
    {
        std::memset(&character_ram[static_cast<std::size_t>(n) * 32], pixel * 0x11, 32);
    }
    // A shading table that gives each palette component back unchanged at every light level.
    void flat_shading()
    {
        for (int channel = 0; channel < 3; ++channel)
            for (int c = 0; c < 32; ++c)
                for (int level = 0; level < 64; ++level)
                    put(shading, channel * 0x2000 + c * 256 + level, static_cast<uint16_t>(c * 8));
    }
};

inline void render(model1_video& video, const video_memory& memory, uint16_t control = 0,
                   uint16_t polygon_enable = 0x1F)
{
    video.render_frame(memory.list0, memory.list1, memory.tile_ram, memory.character_ram, memory.palette,
                       memory.shading, control, polygon_enable);
}

// The output pixel at (x, y) as 0x00RRGGBB.
inline uint32_t pixel(const model1_video& video, int x, int y)
{
    const uint8_t* p = &video.output()[(static_cast<std::size_t>(y) * model1_video::width + x) * 4];
    return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}

// Writes the frame as a PNG for a person to look at, into the tests' output folder.
void save_frame(const model1_video& video, const std::string& name);

}  // namespace model1_video_kit
