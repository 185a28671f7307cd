// Builds what the Model 2 geometry processor and renderers are handed: a command window written word
// by word (floats by value), object data for the data RAMs or the polygon ROM, and tiny tile, palette,
// colour-table, luma and texture-sheet images. A picture that does not match is written out as a PPM.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "boards/model2/model2_geometry.h"
#include "boards/model2/model2_renderer.h"

namespace model2_video_kit {

inline uint32_t float_bits(float value) { return std::bit_cast<uint32_t>(value); }

struct vec3 {
    float x, y, z;
};

// Two 12-bit values in one window word.
inline uint32_t pair(int first, int second)
{
    // Masking keeps the low 12 bits of a negative number in two's complement: pair(-1, 5) is
    // 0x0FFF0005. Without it the sign bits of the second value would overwrite the first.
    return (static_cast<uint32_t>(first) & 0xFFF) << 16 | (static_cast<uint32_t>(second) & 0xFFF);
}

// Stores the low byte first on any host. Nothing checks the range, so four bytes must be free at
// `at`.
inline void put32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void put16(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value)
{
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Every method appends at `at` and returns the list, so calls chain in the order the words are to
// be read. `at` is public so that a test can continue at another address, such as the target of a
// jump.
class command_list {
public:
    std::vector<uint8_t> window;
    uint32_t at = 0; // byte address of the next word

    explicit command_list(std::size_t size = 0x20000) : window(size) {}

    command_list& word(uint32_t value)
    {
        put32(window, at, value);
        // Wraps after the last word of a 0x20000-byte window: 0x1FFFC + 4 becomes 0. The mask does
        // not follow the constructor's size, so a smaller window must not be written past its end.
        at = (at + 4) & 0x1FFFF;
        return *this;
    }
    command_list& f32(float value) { return word(float_bits(value)); }
    command_list& point(vec3 p) { return f32(p.x).f32(p.y).f32(p.z); }
    // The number starts at bit 23 and the centre takes bits 29 and 30, so numbers must stay below
    // 64. Command 1 with centre 2 is 0x40800000.
    command_list& command(uint32_t number, uint32_t centre = 0) { return word(number << 23 | (centre & 3) << 29); }
    command_list& words(std::initializer_list<uint32_t> values)
    {
        for (uint32_t v : values)
            word(v);
        return *this;
    }

    // Bit 31 marks the word as a jump. `at` does not move to the target, so later words still
    // follow this one unless the caller sets it.
    command_list& jump(uint32_t target) { return word(0x80000000u | target); }
    command_list& end() { return command(15); }
    command_list& window_and_centres(int x_min, int y_min, int x_max, int y_max,
                                     std::array<std::array<int, 2>, 4> centres = {})
    {
        // Always six operand words: two corners, then four centres, which are zero when left out.
        command(3).word(pair(x_min, y_min)).word(pair(x_max, y_max));
        for (const auto& c : centres)
            word(pair(c[0], c[1]));
        return *this;
    }
    command_list& table(uint32_t destination, const std::vector<uint16_t>& values)
    {
        // The count is in entries, not bytes, and each 16-bit value takes a whole word with its
        // upper half zero.
        command(4).word(destination).word(static_cast<uint32_t>(values.size()));
        for (uint16_t v : values)
            word(v);
        return *this;
    }
    command_list& log_table(uint32_t destination, const std::vector<uint32_t>& packed)
    {
        command(20).word(destination).word(static_cast<uint32_t>(packed.size()));
        for (uint32_t v : packed)
            word(v);
        return *this;
    }
    command_list& data_ram(uint32_t destination, const std::vector<uint32_t>& values)
    {
        command(5).word(destination).word(static_cast<uint32_t>(values.size()));
        for (uint32_t v : values)
            word(v);
        return *this;
    }
    struct light_entry {
        uint8_t diffuse, ambient, specular, exponent;
        float lod_scale;
    };
    command_list& lighting(uint32_t first, const std::vector<light_entry>& entries)
    {
        // The entry index is scaled by 4 for the destination, while the count is in entries
        // although each one adds two words.
        command(6).word(first << 2).word(static_cast<uint32_t>(entries.size()));
        // Diffuse is the lowest byte: {0x10, 0x20, 0x30, 0x04} packs to 0x04302010. The exponent
        // is widened to unsigned first because a value from 0x80 up would otherwise shift into the
        // sign bit of an int.
        for (const light_entry& e : entries)
            word(static_cast<uint32_t>(e.diffuse) | e.ambient << 8 | e.specular << 16 |
                 static_cast<uint32_t>(e.exponent) << 24)
                .f32(e.lod_scale);
        return *this;
    }
    command_list& lod_factor(float f) { return command(22).f32(f); }
    command_list& mode(uint32_t m) { return command(7).word(m); }
    command_list& z_sort_base(uint32_t bits) { return command(8).word(bits); }
    command_list& focus(float x, float y) { return command(9).f32(x).f32(y); }
    command_list& light(vec3 l) { return command(10).point(l); }
    command_list& matrix(const std::array<float, 12>& m)
    {
        command(11);
        for (float v : m)
            f32(v);
        return *this;
    }
    command_list& translation(vec3 t) { return command(12).point(t); }
    command_list& object(uint32_t uv_index, uint32_t attribute_index, uint32_t source, uint32_t count,
                         uint32_t centre = 0)
    {
        return command(1, centre).word(uv_index).word(attribute_index).word(source).word(count);
    }
    // Direct polygons: follow with direct_polygon() entries and direct_end().
    command_list& direct(uint32_t uv_index, uint32_t attribute_index, vec3 p, vec3 q)
    {
        return command(2).word(uv_index).word(attribute_index).point(p).point(q);
    }
    command_list& direct_polygon(uint32_t header, uint8_t shade, bool back_facing, uint32_t lod_word, vec3 c,
                                 vec3 d = {})
    {
        word(header).word(static_cast<uint32_t>(shade) << 23 | (back_facing ? 0x80000000u : 0)).word(lod_word);
        point(c);
        // Bit 0 of the header is set in `quad` and clear in `triangle`, so a triangle leaves out
        // its fourth vertex and `d` is ignored. Writing it anyway would make the next header start
        // at the wrong word.
        if (header & 1)
            point(d);
        return *this;
    }
    command_list& direct_end() { return word(0); }
};

// An object's vertex source: two starting vertices, then per polygon a header, a normal and two vertices.
class object_data {
public:
    std::vector<uint32_t> words;

    object_data(vec3 p, vec3 q) { add(p).add(q); }
    object_data& add(vec3 v)
    {
        for (float f : {v.x, v.y, v.z})
            words.push_back(float_bits(f));
        return *this;
    }
    object_data& polygon(uint32_t header, vec3 normal, vec3 c, vec3 d = {})
    {
        words.push_back(header);
        // Unlike a direct polygon, `d` is stored for triangles too, so each polygon takes 1 + 3 +
        // 3 + 3 = 10 words. With the six starting words and the end word, one polygon makes 17.
        return add(normal).add(c).add(d);
    }
    object_data& end()
    {
        words.push_back(0);
        return *this;
    }
    std::vector<uint8_t> rom_bytes() const
    {
        std::vector<uint8_t> bytes(words.size() * 4);
        for (std::size_t i = 0; i < words.size(); ++i)
            put32(bytes, i * 4, words[i]);
        return bytes;
    }
};

// Polygon header fields.
constexpr uint32_t quad = 1, triangle = 2;
// These helpers do not mask their argument, so a value that is too large runs into the next field.
// Link has bits 8 and 9, depth mode starts at 10, double-sided is bit 17, the light entry starts
// at 18 and the lod entry at 27. As an example, quad | light_entry(3) is 0xC0001.
constexpr uint32_t link(uint32_t bits) { return bits << 8; }
constexpr uint32_t depth_mode(uint32_t mode) { return mode << 10; }
constexpr uint32_t double_sided = 0x20000;
constexpr uint32_t light_entry(uint32_t e) { return e << 18; }
constexpr uint32_t lod_entry(uint32_t e) { return e << 27; }

// Board video memory at the sizes the board has.
struct video_memory {
    std::vector<uint8_t> tile_ram = std::vector<uint8_t>(0x10000);
    std::vector<uint8_t> tile_data = std::vector<uint8_t>(0x10000);
    std::vector<uint8_t> palette = std::vector<uint8_t>(0x4000);
    std::vector<uint8_t> colour_table = std::vector<uint8_t>(0xC000);
    std::vector<uint8_t> framebuffer0 = std::vector<uint8_t>(0x80000);
    std::vector<uint8_t> framebuffer1 = std::vector<uint8_t>(0x80000);
    std::vector<uint8_t> sheet0 = std::vector<uint8_t>(model2_video::sheet_bytes);
    std::vector<uint8_t> sheet1 = std::vector<uint8_t>(model2_video::sheet_bytes);
    std::vector<uint8_t> luma = std::vector<uint8_t>(0x8000);

    model2_video::frame_memory frame() const
    {
        // All nine are vectors of the same type, so two swapped names would still compile and show
        // only as a wrong picture.
        return {tile_ram, tile_data, palette, colour_table, framebuffer0, framebuffer1, sheet0, sheet1, luma};
    }
    void palette_word(std::size_t index, uint16_t value) { put16(palette, index * 2, value); }
    // channel 0 red, 1 green, 2 blue; the entry for a 5-bit level at a column.
    void colour_entry(int channel, uint32_t level, uint32_t column, uint16_t value)
    {
        // A channel has 32 levels of 256 columns, or 8192 entries. Channel 1, level 2, column 3 is
        // entry 8192 + 512 + 3 = 8707, at byte 17414. The highest entry, 24575, ends exactly at
        // the table's 0xC000 bytes.
        put16(colour_table, (channel * 8192 + (level << 8) + column) * 2, value);
    }
    // Every level of every channel at every column maps straight to one byte.
    void identity_colour_table(uint8_t value)
    {
        for (int c = 0; c < 3; ++c)
            for (uint32_t l = 0; l < 32; ++l)
                for (uint32_t k = 0; k < 256; ++k)
                    colour_entry(c, l, k, value);
    }
    // A page is 4096 words, so tile RAM holds pages 0 to 7 and `index` must stay below 4096 to
    // remain in its page.
    void tile_word(uint32_t page, uint32_t index, uint16_t value) { put16(tile_ram, (page * 4096 + index) * 2, value); }
    // Tile n's 8x8 pixels all of one pen.
    void solid_tile(uint32_t n, uint8_t pen)
    {
        // Two pixels share a byte and 32 bytes make a tile: pen 5 fills it with 0x55. Pens above
        // 15 do not fit in a nibble.
        for (int i = 0; i < 32; ++i)
            tile_data[n * 32 + i] = static_cast<uint8_t>(pen << 4 | pen);
    }
    // One texel (nibble) at a position of the 2,048 x 1,024 texture space.
    static void texel(std::vector<uint8_t>& sheet, uint32_t column, uint32_t row, uint8_t nibble)
    {
        // The right half is folded onto the left with bit 10 of the row flipped: column 1030, row
        // 5 becomes column 6, row 1029.
        if (column >= 1024) {
            column -= 1024;
            row ^= 1024;
        }
        // A 16-bit word holds a block of 2 x 2 texels. Column 6, row 1029 is word 514 * 512 + 3 =
        // 263171. The odd row picks its first byte, 526342, and the even column the high nibble,
        // leaving the neighbour's nibble as it was.
        const std::size_t word = static_cast<std::size_t>(row >> 1) * 512 + (column >> 1);
        uint8_t& byte = sheet[2 * word + ((row & 1) ? 0 : 1)];
        byte = (column & 1) ? static_cast<uint8_t>((byte & 0xF0) | nibble)
                            : static_cast<uint8_t>((byte & 0x0F) | nibble << 4);
    }
};

// Writes a 496 x 384 0x00RRGGBB picture as a PPM beside the test log.
inline std::string write_ppm(const std::string& name, const std::vector<uint32_t>& pixels)
{
    const std::string path = std::string(MODEL2_VIDEO_OUTPUT_DIR) + "/" + name + ".ppm";
    // If the file cannot be opened the picture is skipped and the path is still returned, so a
    // returned path does not prove that a file exists.
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fprintf(f, "P6\n%d %d\n255\n", model2_video::target_width, model2_video::target_height);
        for (uint32_t p : pixels) {
            // PPM wants red, green, blue in that order, so the bytes are taken out by shifts and
            // the unused top byte is dropped.
            const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                          static_cast<unsigned char>(p)};
            std::fwrite(rgb, 1, 3, f);
        }
        std::fclose(f);
    }
    return path;
}

// The output hash folded the way the picture's consumers fold it.
inline uint64_t fold_hash(const std::vector<uint32_t>& pixels)
{
    // Each whole 32-bit pixel is mixed in before a multiplication that wraps at 64 bits, so pixel
    // order and the top byte both count. An empty picture gives this starting value.
    uint64_t h = 0x14650FB0739D0383ull;
    for (uint32_t p : pixels)
        h = (h ^ p) * 0x100000001B3ull;
    return h;
}

} // namespace model2_video_kit
