// Geometry-unit test material: point ROM images in the board's three byte planes, display-list
// nodes written into the bus's DSP RAM, and values in the DSP's float format.
#pragma once

#include "boards/system22/system22_bus.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace system22_kit {

// Point ROM of words (24-bit values) as three planes: low bytes, middle bytes, high bytes.
inline std::vector<uint8_t> point_rom_planes(const std::vector<int32_t>& words)
{
    const std::size_t n = words.size();
    std::vector<uint8_t> out(3 * n);
    for (std::size_t i = 0; i < n; ++i) {
        uint32_t w = static_cast<uint32_t>(words[i]);
        out[i] = static_cast<uint8_t>(w);
        out[n + i] = static_cast<uint8_t>(w >> 8);
        out[2 * n + i] = static_cast<uint8_t>(w >> 16);
    }
    return out;
}

// Sparse point words: everything not set reads 0.
struct point_image {
    std::map<uint32_t, int32_t> words;
    int32_t& operator[](uint32_t address) { return words[address]; }
    void put(uint32_t address, const std::vector<int32_t>& values)
    {
        for (int32_t v : values)
            words[address++] = v;
    }
    std::vector<uint8_t> planes(std::size_t size) const
    {
        std::vector<int32_t> flat(size, 0);
        for (const auto& [address, value] : words)
            if (address < size)
                flat[address] = value;
        return point_rom_planes(flat);
    }
};

// A quad record: type 23 without a depth bias, 24 with one; then the eight texture words and
// the four vertices (x, y, z each).
inline std::vector<int32_t> quad_record(int32_t flags, int32_t mode, int32_t header, const std::vector<int32_t>& textures,
                                        const std::vector<int32_t>& vertices, const int32_t* depth_bias = nullptr)
{
    std::vector<int32_t> r{depth_bias ? 24 : 23, flags, mode, header};
    if (depth_bias)
        r.push_back(*depth_bias);
    r.insert(r.end(), textures.begin(), textures.end());
    r.insert(r.end(), vertices.begin(), vertices.end());
    return r;
}

// A DSP float with an exponent above 46: the mantissa as it stands.
inline uint32_t dsp_integer(int16_t value) { return 0x003F0000u | static_cast<uint16_t>(value); }
inline uint32_t s16(int16_t value) { return static_cast<uint16_t>(value); }

// Nodes written one after another from the board's list start, each linked to the next.
class display_list_writer {
public:
    display_list_writer(system22_bus& bus, std::size_t start) : bus_(bus), at_(start) {}
    std::size_t here() const { return at_; }

    // payload.size() is the node type; last ends the list, otherwise the link names the next node.
    display_list_writer& node(uint32_t parameter, const std::vector<uint32_t>& payload, bool last = false)
    {
        const std::size_t n = payload.size();
        bus_.set_dsp_ram_word(at_, parameter);
        bus_.set_dsp_ram_word(at_ + 1, static_cast<uint32_t>(n));
        for (std::size_t i = 0; i < n; ++i)
            bus_.set_dsp_ram_word(at_ + 2 + i, payload[i]);
        const std::size_t next = at_ + n + 4;
        bus_.set_dsp_ram_word(at_ + n + 3, static_cast<uint32_t>(last ? at_ + n + 2 : next));
        at_ = next;
        return *this;
    }
    // Node 21 with focal 1, the given clip extents and the camera's diagonal.
    display_list_writer& camera(int16_t x_high, int16_t x_low, int16_t y_low, int16_t y_high, int16_t diagonal = 0x7FFF,
                                bool last = false, uint32_t priority_bias = 0)
    {
        std::vector<uint32_t> w(21, 0);
        w[3] = priority_bias << 16;
        w[6] = dsp_integer(1);
        w[7] = dsp_integer(x_high);
        w[8] = dsp_integer(x_low);
        w[9] = dsp_integer(y_low);
        w[10] = dsp_integer(y_high);
        w[12] = w[16] = w[20] = s16(diagonal);
        return node(0, w, last);
    }
    // Node 13: identity rotation and a translation.
    display_list_writer& object(uint32_t number, bool last = true, int32_t tx = 0, int32_t ty = 0, int32_t tz = 0)
    {
        std::vector<uint32_t> w(13, 0);
        w[1] = w[5] = w[9] = s16(0x7FFF);
        w[10] = static_cast<uint32_t>(tx) & 0xFFFFFF;
        w[11] = static_cast<uint32_t>(ty) & 0xFFFFFF;
        w[12] = static_cast<uint32_t>(tz) & 0xFFFFFF;
        return node(number, w, last);
    }

private:
    system22_bus& bus_;
    std::size_t at_;
};

}  // namespace system22_kit
