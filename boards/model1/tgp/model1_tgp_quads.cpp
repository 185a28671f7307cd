// The TGP's queries of the quad tables in its data ROM. A table descriptor at table_base gives the
// quad-list offset (word 16) and the quad area (word 32); a quad is 16 words: four vertices, a
// centre and an attribute. Every index is reduced to the ROM's size.
#include "boards/model1/tgp/model1_tgp_hle.h"

#include <algorithm>
#include <bit>

uint32_t model1_tgp_hle::data_word(uint32_t index) const
{
    return data_rom_[index & static_cast<uint32_t>(data_rom_.size() - 1)];
}

float model1_tgp_hle::data_float(uint32_t index) const
{
    return std::bit_cast<float>(data_word(index));
}

void model1_tgp_hle::set_table_base()
{
    table_base_ = static_cast<int32_t>(pop_input_word());
}

// Words first to first + count - 1 of quad q's record; zeros with an empty ROM.
void model1_tgp_hle::push_quad_words(uint32_t q, uint32_t first, uint32_t count)
{
    const uint32_t record = data_rom_.empty() ? 0 : data_word(static_cast<uint32_t>(table_base_) + 32) + 16 * q;
    for (uint32_t k = first; k < first + count; ++k)
        push_output_word(data_rom_.empty() ? 0 : data_word(record + k));
}

void model1_tgp_hle::read_quad()
{
    push_quad_words(pop_input_word(), 0, 12);
}

void model1_tgp_hle::read_quad_centre()
{
    push_quad_words(pop_input_word(), 12, 3);
}

void model1_tgp_hle::read_quad_attribute()
{
    push_quad_words(pop_input_word() & 0xFFFF, 15, 1);
}
// Of the surface points under (x, z) in the listed quads, the one whose height is nearest to y;
// each quad is four triangles from its centre. The answer goes to TGP RAM words 0 to 2.
void model1_tgp_hle::ground_height()
{
    const float y = pop_input_float();
    const uint32_t selector = pop_input_word();
    const float x = pop_input_float();
    const float z = pop_input_float();
    float height = 0.0f;
    uint32_t identifier = 0;
    if (!data_rom_.empty()) {
        const uint32_t t = static_cast<uint32_t>(table_base_);
        const uint32_t list = selector + data_word(t + 16);
        const uint32_t quads = data_word(t + 32);
        // Entries one ROM's worth apart read the same quad, and a repeat never comes strictly nearer:
        // a count taken from some other word (a float, say) costs one pass over the ROM, not 10^9 quads.
        const int64_t n = std::min<int64_t>(static_cast<int32_t>(data_word(list)),
                                            static_cast<int64_t>(std::bit_ceil(data_rom_.size())));
        float best = -1.0f;
        for (int64_t i = 0; i < n; ++i) {
            const uint32_t q = data_word(list + 1 + static_cast<uint32_t>(i));
            const uint32_t record = quads + 16 * q;
            float p[15];
            for (uint32_t k = 0; k < 15; ++k)
                p[k] = data_float(record + k);
            float vx[4], vy[4], vz[4];
            for (int k = 0; k < 4; ++k) {
                vx[k] = p[3 * k] - p[12];
                vy[k] = p[3 * k + 1] - p[13];
                vz[k] = p[3 * k + 2] - p[14];
            }
            const float px = x - p[12], pz = z - p[14];
            for (int k0 = 0; k0 < 4; ++k0) {
                const int k1 = (k0 + 1) & 3;
                const float d = vx[k0] * vz[k1] - vz[k0] * vx[k1];
                const float u = (px * vz[k1] - pz * vx[k1]) / d;
                if (!(u >= 0.0f))
                    continue;
                const float v = (pz * vx[k0] - px * vz[k0]) / d;
                if (!(v >= 0.0f && u + v <= 1.0f))
                    continue;
                const float h = u * vy[k0] + p[13] + v * vy[k1];
                const float e = (y - h) * (y - h);
                if (best == -1.0f || e < best) {
                    best = e;
                    height = h;
                    identifier = q + static_cast<uint32_t>(i);
                }
            }
        }
    }
    ram_[0] = 0;
    ram_[1] = std::bit_cast<uint32_t>(height);
    ram_[2] = identifier;
}
