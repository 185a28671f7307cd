/*
 * Interprets a display list from a command window and builds a list of polygon records. A run
 * fetches words, follows jumps and hands each command to a handler that changes lasting state,
 * such as the matrix, light or tables, or emits polygons. Objects read their vertices from data
 * RAM or ROM and are transformed and lit here; direct polygons carry theirs in the list itself.
 * Both paths share start_record, which adds texture coordinates, attributes and a depth key. Words
 * taken from the window count against a budget, so an endless list stops with the overflow flag
 * set.
 */
#include "boards/model2/model2_geometry.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace model2_video {

namespace {

// Window addresses are 17 bits of bytes and wrap, so the word at 0x1FFFC is followed by the one at
// 0.
constexpr uint32_t address_mask = 0x1FFFF;
constexpr uint32_t far_depth_bits = 0x501502F9; // 1e10

float as_float(uint32_t bits) { return std::bit_cast<float>(bits); }

// Sign-extends the low 12 bits and ignores the rest: 0x1EF gives 495, 0x800 gives -2048 and 0xFFF
// gives -1.
int16_t twelve_bit(uint32_t value)
{
    return static_cast<int16_t>(static_cast<int32_t>(value << 20) >> 20);
}

// Put together from bytes, so the result does not depend on the host's byte order and the pointer
// needs no alignment.
uint32_t little_word(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Switches are read once per process; the line counters are shared by every board of the process.
unsigned long geo_trace_limit()
{
    static const unsigned long limit = [] {
        const char* text = std::getenv("MODEL2_TRACE_GEO");
        // Base 0 accepts decimal, octal and hex, so "0x20" allows 32 lines. An unset variable
        // gives 0, which keeps the trace off.
        return text ? std::strtoul(text, nullptr, 0) : 0ul;
    }();
    return limit;
}

bool inf_trace_enabled()
{
    static const bool enabled = std::getenv("MODEL2_TRACE_INF") != nullptr;
    return enabled;
}

std::atomic<unsigned long> geo_lines{0};
std::atomic<int> inf_lines{0};

struct vertex3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Where an object's vertices come from: a data RAM or the polygon ROM.
struct vertex_source {
    // A source uses either ram or rom, and next() looks at ram first. With rom, index must be
    // below rom_words.
    const uint32_t* ram = nullptr;
    const uint8_t* rom = nullptr;
    uint32_t rom_words = 0;
    uint32_t index = 0;

    uint32_t next()
    {
        if (ram) {
            // A data RAM holds 0x8000 words, and reading past its end continues at word 0.
            const uint32_t word = ram[index & 0x7FFF];
            index = (index + 1) & 0x7FFF;
            return word;
        }
        // An absent ROM reads as zeros, and a zero header ends an object at its first polygon.
        if (rom_words == 0)
            return 0;
        const uint32_t word = little_word(rom + static_cast<std::size_t>(index) * 4);
        // Compares instead of masking, because the ROM's length need not be a power of two.
        index = index + 1 == rom_words ? 0 : index + 1;
        return word;
    }
};

// Holds only what belongs to a single run: the read address, the object counter and a spare
// record. Everything that must outlive the run is written through the state reference.
class geometry_run {
public:
    geometry_run(model2_geometry_state& state, std::span<const uint8_t> window, uint32_t start,
                 std::span<const uint8_t> polygon_rom, std::span<const uint8_t> rom16)
        : s(state), window(window), address(start & address_mask), polygon_rom(polygon_rom),
          rom16_entries(static_cast<uint32_t>(std::min<std::size_t>(rom16.size() / 2, 0xFFFFFFFFu))),
          rom16(rom16)
    {
    }

    void run()
    {
        while (!s.ended && !s.overflow) {
            // Jump words are counted like commands, so a list that jumps to itself also ends here,
            // after 0x8000 words.
            if (s.words_consumed > 0x7FFF) {
                s.overflow = 1;
                break;
            }
            const uint32_t word = read_window_word(window, address);
            address = (address + 4) & address_mask;
            ++s.commands_executed;
            ++s.words_consumed;
            // Bit 31 marks a jump, and the low 17 bits are the target: 0x80000100 continues at
            // 0x100.
            if (word & 0x80000000u) {
                address = word & address_mask;
                continue;
            }
            // Tracing begins once polygons_present is set, by an earlier list or by an object in
            // this one. The test and the increment are separate steps, so boards running at once
            // may slightly exceed the limit.
            if (s.polygons_present && geo_lines.load(std::memory_order_relaxed) < geo_trace_limit()) {
                geo_lines.fetch_add(1, std::memory_order_relaxed);
                trace_command("GEO cmd=%02x opcode=%08x", (word >> 23) & 31, word);
            }
            execute(word);
        }
    }

private:
    model2_geometry_state& s;
    std::span<const uint8_t> window;
    uint32_t address;
    std::span<const uint8_t> polygon_rom;
    uint32_t rom16_entries;
    std::span<const uint8_t> rom16;
    uint16_t objects = 0;

    void trace_command(const char* head, uint32_t a, uint32_t b)
    {
        const auto& m = s.matrix;
        std::printf(head, a, b);
        std::printf(" focus=%g/%g matrix=%g,%g,%g/%g,%g,%g/%g,%g,%g/%g,%g,%g\n", s.focus[0], s.focus[1], m[0], m[1],
                    m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11]);
    }

    // One parameter word; past the budget it reads 0 and sets the overflow flag.
    uint32_t parameter()
    {
        if (s.words_consumed >= geometry_word_budget) {
            s.overflow = 1;
            return 0;
        }
        const uint32_t word = read_window_word(window, address);
        address = (address + 4) & address_mask;
        ++s.words_consumed;
        return word;
    }

    float float_parameter() { return as_float(parameter()); }

    void read_floats(std::span<float> out)
    {
        for (float& f : out)
            f = float_parameter();
    }

    void skip(uint32_t words)
    {
        // Compares with the remaining budget instead of adding first, so a huge count cannot wrap
        // around and pass.
        if (words > geometry_word_budget - s.words_consumed) {
            s.overflow = 1;
            return;
        }
        address = (address + 4 * words) & address_mask;
        s.words_consumed += words;
    }

    uint32_t read_count_word() { return parameter(); }

    uint32_t read_source_word(vertex_source& source) { return source.next(); }

    vertex3 read_transformed_vertex(vertex_source& source)
    {
        // Separate statements fix the order x, y, z; as arguments of one call the reads could
        // happen in any order.
        const float x = as_float(read_source_word(source));
        const float y = as_float(read_source_word(source));
        const float z = as_float(read_source_word(source));
        const auto& m = s.matrix;
        // The matrix is stored by columns, with the translation in elements 9 to 11. Focus scales
        // x and y only, and there is no division by z here. With the reset matrix and a focus of 2
        // and 1, the point (3, 4, 5) becomes (6, 4, 5).
        return {(m[0] * x + m[3] * y + m[6] * z + m[9]) * s.focus[0],
                (m[1] * x + m[4] * y + m[7] * z + m[10]) * s.focus[1], m[2] * x + m[5] * y + m[8] * z + m[11]};
    }

    vertex3 read_direct_vertex()
    {
        // The low eight bits of each coordinate are dropped, so 0x3F8000FF reads as 1.0. Neither
        // matrix nor focus is applied.
        const float x = as_float(parameter() & ~0xFFu);
        const float y = as_float(parameter() & ~0xFFu);
        const float z = as_float(parameter() & ~0xFFu);
        return {x, y, z};
    }

    // A texture-coordinate or attribute entry: table RAM when bit 23 is set, else the 16-bit ROM.
    uint16_t entry(uint32_t index) const
    {
        if (index & 0x800000)
            return s.table_ram[index & 0xFFFF];
        if (rom16_entries == 0)
            return 0;
        // Indexes beyond the ROM wrap: with 0x1000 entries, 0x1005 reads entry 5.
        const std::size_t at = static_cast<std::size_t>(index < rom16_entries ? index : index % rom16_entries) * 2;
        return static_cast<uint16_t>(rom16[at] | rom16[at + 1] << 8);
    }

    // A base-2 logarithm in steps of 1/128. The float's exponent moves to bit 7 and up, the table
    // adds the part for the top 15 mantissa bits, and 0x3F80 removes the exponent bias (127 *
    // 128). For 1.0 the result is log_table[0], for 2.0 it is 128 more.
    int32_t lod_from_bits(uint32_t b) const
    {
        return static_cast<int32_t>((b >> 16) & 0x7F80) + s.log_table[(b >> 8) & 0x7FFF] - 0x3F80;
    }

    // The command code is bits 23 to 27; 0x07800000 gives 15 and ends the list. Codes n and n + 16
    // share a handler except for the pairs 0/16, 4/20, 6/22, 13/29 and 14/30. Commands without an
    // effect here must still skip their exact parameter count, or a parameter would be run as the
    // next command.
    void execute(uint32_t word)
    {
        switch ((word >> 23) & 31) {
        case 0:
            break;
        case 1:
        case 17:
            object(word);
            break;
        case 2:
        case 18:
            direct_polygons();
            break;
        case 3:
        case 19:
            window_command();
            break;
        case 4:
            table_upload();
            break;
        case 20:
            log_table_upload();
            break;
        case 5:
        case 21:
            data_ram_write();
            break;
        case 6:
            lighting_entries();
            break;
        case 22:
            s.lod_factor = float_parameter();
            break;
        case 7:
        case 23:
            s.mode = parameter();
            break;
        case 8:
        case 24:
            s.z_sort_base = parameter() & ~0xFFu;
            break;
        case 9:
        case 25:
            read_floats(s.focus);
            break;
        case 10:
        case 26:
            read_floats(s.light);
            break;
        case 11:
        case 27:
            read_floats(s.matrix);
            break;
        case 12:
        case 28:
            // Replaces the translation only; the nine rotation elements stay as they were.
            read_floats(std::span(s.matrix).subspan(9));
            break;
        case 13:
            skip(2);
            break;
        case 14:
            skip(32);
            // A skip that overflowed has not moved the address, so the word there is not the
            // count.
            if (!s.overflow)
                skip_triples();
            break;
        case 29:
            skip(1);
            if (!s.overflow)
                skip_triples();
            break;
        case 15:
        case 31:
            s.ended = 1;
            break;
        case 16:
        case 30:
            skip(1);
            break;
        }
    }

    void skip_triples()
    {
        const uint32_t n = parameter();
        if (s.overflow)
            return;
        // Divides the budget instead of multiplying the count: 3 * 0x55555556 wraps to 2 in 32
        // bits and would pass as a tiny skip.
        if (n > (geometry_word_budget - s.words_consumed) / 3) {
            s.overflow = 1;
            return;
        }
        skip(3 * n);
    }

    void window_command()
    {
        uint32_t w[6];
        for (uint32_t& v : w)
            v = parameter();
        // Each word packs two signed 12-bit values, one in each half. 0x01EF017F as the second
        // word gives 495 and 383, the same limits as after a reset.
        s.window = {twelve_bit(w[0] >> 16), twelve_bit(w[0]), twelve_bit(w[1] >> 16), twelve_bit(w[1])};
        for (int i = 0; i < 4; ++i)
            s.centres[i] = {twelve_bit(w[2 + i] >> 16), twelve_bit(w[2 + i])};
        // Records keep this number. It restarts at 0 with each run, so 0 marks polygons drawn
        // under a window left from before the run.
        ++s.window_count;
    }

    // Reads n parameter words into store(i, word), stopping at the first past the budget.
    template <typename Store>
    void each_parameter(uint32_t n, Store store)
    {
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t value = parameter();
            if (s.overflow)
                return;
            store(i, value);
        }
    }

    void table_upload()
    {
        // Read in its own statement so that the destination is taken from the list before the
        // count.
        const uint32_t d = parameter();
        each_parameter(parameter(), [&](uint32_t i, uint32_t value) {
            const uint32_t at = d + i;
            // Tested for each entry with the same bit that entry() uses for reading. A destination
            // of 0x800010 starts at table_ram[0x10].
            if (at & 0x800000)
                s.table_ram[at & 0xFFFF] = static_cast<uint16_t>(value);
            else
                s.log_table[at & 0x7FFF] = static_cast<uint16_t>(value);
        });
    }

    // Each word fills four consecutive entries, lowest byte first: 0x04030201 stores 1, 2, 3 and
    // 4. The entries receive 8-bit values here, against 16-bit ones in table_upload.
    void log_table_upload()
    {
        const uint32_t d = parameter();
        each_parameter(parameter(), [&](uint32_t i, uint32_t value) {
            for (uint32_t b = 0; b < 4; ++b)
                s.log_table[(d + 4 * i + b) & 0x7FFF] = static_cast<uint16_t>((value >> (8 * b)) & 0xFF);
        });
    }

    void data_ram_write()
    {
        const uint32_t d = parameter();
        // Bit 24 picks the second RAM, just as in source_for, so an object can use the same
        // address word to read back what was written. A write that starts at 0x7FFF continues at
        // 0.
        std::vector<uint32_t>& ram = (d & 0x1000000) ? s.data_ram_b : s.data_ram_a;
        each_parameter(parameter(), [&](uint32_t i, uint32_t value) { ram[((d & 0x7FFF) + i) & 0x7FFF] = value; });
    }

    void lighting_entries()
    {
        // The first word holds the entry number times four: 0x14 starts at entry 5. After entry 31
        // the next one is 0.
        uint32_t e = (parameter() >> 2) & 31;
        const uint32_t n = parameter();
        for (uint32_t i = 0; i < n && !s.overflow; ++i) {
            const uint32_t h = parameter();
            const uint32_t m = parameter();
            // An entry is stored only when both of its words were read, so a list cut off between
            // them leaves the old entry whole.
            if (s.overflow)
                break;
            model2_lighting_entry& entry = s.lighting[e];
            entry.diffuse = static_cast<float>(h & 0xFF);
            entry.ambient = static_cast<float>((h >> 8) & 0xFF);
            entry.specular = static_cast<float>((h >> 16) & 0xFF);
            entry.exponent = static_cast<uint8_t>(h >> 24);
            s.lod_scales[e] = as_float(m);
            e = (e + 1) & 31;
        }
    }

    // Bit 24 is tested first and wins over bit 23. With neither set, the object reads the first
    // data RAM.
    vertex_source source_for(uint32_t word) const
    {
        vertex_source source;
        if (word & 0x1000000) {
            source.ram = s.data_ram_b.data();
            source.index = word & 0x7FFF;
        } else if (word & 0x800000) {
            source.rom = polygon_rom.data();
            source.rom_words = static_cast<uint32_t>(std::min<std::size_t>(polygon_rom.size() / 4, 0xFFFFFFFFu));
            // The remainder keeps the index inside the ROM, as next() requires. For 0x400000
            // words, 0x800010 starts at word 0x10.
            source.index = source.rom_words ? word % source.rom_words : 0;
        } else {
            source.ram = s.data_ram_a.data();
            source.index = word & 0x7FFF;
        }
        return source;
    }

    // Undoes the focus scaling of read_transformed_vertex for the facing and normal calculations.
    // A focus of zero is skipped to avoid dividing by it.
    vertex3 unfocused(const vertex3& p) const
    {
        return {s.focus[0] != 0.0f ? p.x / s.focus[0] : p.x, s.focus[1] != 0.0f ? p.y / s.focus[1] : p.y, p.z};
    }

    // The fields shared by object and direct polygons; the caller adds shade, facing and LOD. The
    // record is made in place at the end of the list, or aside once the list is full (it is dropped).
    model2_polygon& start_record(uint32_t header, const vertex3& q, const vertex3& p, const vertex3& c,
                                 const vertex3& d, uint32_t uv_index, uint32_t attribute_index)
    {
        // The reference is good only until the next call. With a full list the spare record is
        // cleared and filled instead, so depth tracking and the callers' counters go on as usual
        // for dropped polygons.
        model2_polygon& r =
            s.polygons.size() < max_polygon_records ? s.polygons.emplace_back() : (scratch = model2_polygon{});
        const bool quad = header & 1;
        r.vertex_count = quad ? 4 : 3;
        // This order also pairs the corners with their texture coordinates. A triangle repeats c,
        // so the fourth vertex is always filled.
        const vertex3* corners[4] = {&q, &p, &c, quad ? &d : &c};
        for (uint32_t k = 0; k < 4; ++k) {
            model2_polygon_vertex& v = r.vertices[k];
            v.x = corners[k]->x;
            v.y = corners[k]->y;
            v.z = corners[k]->z;
            // The fourth slot of a triangle reuses pair 2, because the entries after the third
            // pair already belong to the next polygon.
            const uint32_t uv = uv_index + 2 * (k < r.vertex_count ? k : 2);
            // The second entry of a pair is u and the first is v. Both have three fraction bits,
            // so 20 means 2.5.
            v.u = static_cast<float>(entry(uv + 1)) / 8.0f;
            v.v = static_cast<float>(entry(uv)) / 8.0f;
        }
        for (uint32_t k = 0; k < 4; ++k)
            r.attributes[k] = entry(attribute_index + k);
        r.kind = static_cast<uint8_t>((r.attributes[0] >> 13) & 3);
        r.palette_index = static_cast<uint16_t>(r.attributes[3] >> 6);

        float zmin = r.vertices[0].z;
        float zmax = r.vertices[0].z;
        for (int k = 1; k < r.vertex_count; ++k) {
            zmin = std::min(zmin, r.vertices[k].z);
            zmax = std::max(zmax, r.vertices[k].z);
        }
        // Mode 0 has no case on purpose of the flow: last_depth keeps the value of the polygon
        // before, or the far depth at the start of a run.
        switch ((header >> 10) & 3) {
        case 1:
            s.last_depth = zmin;
            break;
        case 2:
            s.last_depth = zmax;
            break;
        case 3:
            s.last_depth = as_float(far_depth_bits);
            break;
        }
        r.depth_key = z_sort_key(s.last_depth, s.z_sort_base);
        r.rejected = rejects(zmin) ? 1 : 0;
        r.centre_index = s.centre_selector;
        // Centre and window are copied into the record, since later commands may change the state
        // before the list is used.
        r.centre = s.centres[s.centre_selector & 3];
        r.window = s.window;
        r.window_number = s.window_count;
        r.object_number = objects;
        r.uv_index = uv_index;
        r.attribute_index = attribute_index;
        r.header = header;
        return r;
    }

    // Rejects polygons that come too near, using the whole part of 1 / zmin. A zmin of 0.125 gives
    // 8, which is rejected at threshold 7 but not at 8. Threshold 255 turns the test off, and a
    // zero, negative or NaN depth never rejects.
    bool rejects(float zmin) const
    {
        if (s.reject_threshold == 255 || !(zmin > 0.0f))
            return false;
        const float quotient = 1.0f / zmin;
        // A quotient outside the 32-bit range never rejects.
        if (!(quotient < 2147483648.0f))
            return false;
        return static_cast<int64_t>(quotient) > s.reject_threshold;
    }

    // Chooses the edge p, q that the next polygon starts from. Mode 1 keeps p and moves q to c,
    // mode 3 keeps q and moves p to the fourth corner, and the other two take c and the fourth
    // corner as the new edge. For a triangle the fourth corner is c itself.
    static void carry(uint32_t header, vertex3& p, vertex3& q, const vertex3& c, const vertex3& fourth)
    {
        switch ((header >> 8) & 3) {
        case 1:
            q = c;
            break;
        case 3:
            p = fourth;
            break;
        default:
            p = c;
            q = fourth;
            break;
        }
    }

    // The 5-bit field is signed and counts groups of four entries: 1 gives 4, and 0x1F gives -4 as
    // an unsigned value that wraps correctly when added to the index.
    static uint32_t attribute_step(uint32_t header)
    {
        const int32_t step = static_cast<int32_t>(((header >> 12) & 0x1F) << 27) >> 27;
        return static_cast<uint32_t>(step * 4);
    }

    // Reads four parameters from the list and everything else from the vertex source: two starting
    // vertices, then ten words per polygon until a header with both low bits clear or the count is
    // reached.
    void object(uint32_t command)
    {
        uint32_t u = parameter();
        uint32_t a = parameter();
        const uint32_t source_word = parameter();
        const uint32_t count_word = read_count_word();
        // A count of 0 means the maximum, not an empty object, so the list then normally ends at
        // its closing header.
        const uint32_t count = (count_word == 0 || count_word > 4096) ? 4096 : count_word;
        s.centre_selector = static_cast<uint8_t>((command >> 29) & 3);
        s.polygons_present = 1;
        if (count_word == 0)
            ++s.empty_objects;
        const uint16_t number = objects++;

        vertex_source source = source_for(source_word);
        vertex3 p = read_transformed_vertex(source);
        vertex3 q = read_transformed_vertex(source);
        // The finite test comes first, so only bad vertices use up the eight lines allowed per
        // process.
        if (inf_trace_enabled() && !(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) &&
            inf_lines.fetch_add(1, std::memory_order_relaxed) < 8) {
            const auto& m = s.matrix;
            std::printf("INF oba=%08x p0=%g,%g,%g focus=%g/%g matrix=%g,%g,%g/%g,%g,%g/%g,%g,%g/%g,%g,%g\n",
                        source_word, p.x, p.y, p.z, s.focus[0], s.focus[1], m[0], m[1], m[2], m[3], m[4], m[5],
                        m[6], m[7], m[8], m[9], m[10], m[11]);
        }

        const auto& m = s.matrix;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t h = read_source_word(source);
            if ((h & 3) == 0)
                break;
            const float nx = as_float(read_source_word(source));
            const float ny = as_float(read_source_word(source));
            const float nz = as_float(read_source_word(source));
            const vertex3 c = read_transformed_vertex(source);
            // Read for triangles too: the source always stores two vertices per polygon, and
            // leaving one out would shift each later header.
            const vertex3 d = read_transformed_vertex(source);
            const bool quad = h & 1;
            const vertex3& fourth = quad ? d : c;

            model2_polygon& r = start_record(h, q, p, c, d, u, a);
            // Replaces the number set by start_record, because the counter has already moved on to
            // the next object.
            r.object_number = number;
            r.source_word = source_word;
            vertex3 n;
            // Mode bit 1 derives the normal from the polygon's own corners; otherwise the stored
            // normal is rotated by the matrix, without the translation.
            if (s.mode & 2) {
                // Focus may stretch x and y differently, which would tilt the normal, so it is
                // removed before the cross product.
                const vertex3 pp = unfocused(p);
                const vertex3 qq = unfocused(q);
                const vertex3 cc = unfocused(c);
                const vertex3 e1{qq.x - pp.x, qq.y - pp.y, qq.z - pp.z};
                const vertex3 e2{cc.x - pp.x, cc.y - pp.y, cc.z - pp.z};
                n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
                const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
                // A polygon without area keeps a zero normal. Its facing is then 0, which does not
                // count as back facing.
                if (length > 0.0f)
                    n = {n.x / length, n.y / length, n.z / length};
            } else {
                n = {m[0] * nx + m[3] * ny + m[6] * nz, m[1] * nx + m[4] * ny + m[7] * nz,
                     m[2] * nx + m[5] * ny + m[8] * nz};
            }
            const vertex3 view = unfocused(c);
            // The view vector runs from the eye at the origin to corner c, and a negative product
            // marks the back.
            const float facing = n.x * view.x + n.y * view.y + n.z * view.z;
            r.back_facing = facing < 0.0f ? 1 : 0;
            r.shade = shade_of(h, n, facing);
            const float f = std::fabs(facing) * s.lod_scales[(h >> 27) & 31] * s.lod_factor;
            r.lod_base = lod_from_bits(std::bit_cast<uint32_t>(f));

            // Only counts. The record stays in the list with its flags, and whoever draws it has
            // to act on them.
            if (r.rejected || (h & 0x300) == 0 || (r.back_facing && !(h & 0x20000)))
                ++s.culled_polygons;
            // Comes last because it overwrites p and q, which the record and the normal above
            // still needed.
            carry(h, p, q, c, fourth);
            u += quad ? 8 : 6;
            a += attribute_step(h);
        }
    }

    // Combines diffuse, ambient and optional specular light into 0 to 255. The diffuse part counts
    // only when light and viewer are on the same side of the surface, that is when l and facing do
    // not differ in sign.
    uint8_t shade_of(uint32_t header, const vertex3& n, float facing) const
    {
        const model2_lighting_entry& e = s.lighting[(header >> 18) & 31];
        const float l = s.light[0] * n.x + s.light[1] * n.y + s.light[2] * n.z;
        const float t = l * facing < 0.0f ? 0.0f : std::fabs(l);
        float specular = 0.0f;
        // Mode bit 0 enables the highlight. Repeated squaring gives power 1 for exponent 1, power
        // 2 for 2 and 3, power 4 for 4 to 6 and power 8 from 7 up; 0.5 at exponent 4 becomes
        // 0.0625.
        if ((s.mode & 1) && e.exponent != 0) {
            const float s0 = 2.0f * l * n.z - s.light[2];
            if (s0 >= 0.0f) {
                specular = s0;
                if (e.exponent >= 2)
                    specular *= specular;
                if (e.exponent >= 4)
                    specular *= specular;
                if (e.exponent >= 7)
                    specular *= specular;
            }
        }
        const float shade = t * e.diffuse + e.ambient + specular * e.specular;
        if (!(shade > 0.0f))
            return 0; // also NaN
        return shade >= 255.0f ? 255 : static_cast<uint8_t>(shade);
    }

    // Here shade, facing and the LOD value come ready-made from the list, so neither matrix nor
    // light plays a part. The strip logic with p, q and carry is the same as for objects.
    void direct_polygons()
    {
        uint32_t u = parameter();
        uint32_t a = parameter();
        vertex3 p = read_direct_vertex();
        vertex3 q = read_direct_vertex();
        const uint16_t number = objects++;
        while (!s.overflow) {
            // The top byte is not part of the header and is cleared. Past the budget parameter()
            // returns 0, which also ends the loop.
            const uint32_t h = parameter() & 0xFFFFFF;
            if ((h & 3) == 0)
                break;
            ++s.direct_polygons;
            const uint32_t w = parameter();
            const uint32_t f = parameter();
            const vertex3 c = read_direct_vertex();
            const bool quad = h & 1;
            // Unlike an object's source, the list holds no fourth vertex for a triangle: six words
            // per triangle, nine per quad.
            const vertex3 d = quad ? read_direct_vertex() : c;
            if (s.overflow)
                break; // its words ran past the budget
            model2_polygon& r = start_record(h, q, p, c, d, u, a);
            r.object_number = number;
            // All ones marks a record that has no object source address.
            r.source_word = 0xFFFFFFFFu;
            r.shade = static_cast<uint8_t>((w >> 23) & 0xFF);
            r.back_facing = static_cast<uint8_t>(w >> 31);
            r.lod_base = lod_from_bits(f);
            carry(h, p, q, c, d);
            u += quad ? 8 : 6;
            a += attribute_step(h);
        }
    }

    model2_polygon scratch;
};

// What every run starts from; the reset puts the same values.
void begin_run(model2_geometry_state& state, int32_t reject_threshold)
{
    state.commands_executed = 0;
    state.words_consumed = 0;
    state.direct_polygons = 0;
    state.empty_objects = 0;
    state.culled_polygons = 0;
    state.ended = 0;
    state.overflow = 0;
    // clear() keeps the capacity, so the allocation made for the first run serves later ones.
    // Matrix, focus, light and tables are left alone here, and a list may rely on what an earlier
    // one set.
    state.polygons.clear();
    state.last_depth = as_float(far_depth_bits);
    state.window_count = 0;
    state.reject_threshold = reject_threshold;
}

} // namespace

model2_geometry_state::model2_geometry_state() { reset_geometry(*this); }

void reset_geometry(model2_geometry_state& state)
{
    state.mode = 0;
    state.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    state.focus = {1.0f, 1.0f};
    state.light = {};
    state.lod_factor = 0.0f;
    state.lod_scales = {};
    state.lighting = {};
    state.window = {0, 0, 495, 383};
    state.centres = {};
    // Zeroed in place, with the sizes unchanged. The index masks in this code need 0x8000 words in
    // each data RAM and in log_table, and 0x10000 in table_ram.
    std::fill(state.data_ram_a.begin(), state.data_ram_a.end(), 0u);
    std::fill(state.data_ram_b.begin(), state.data_ram_b.end(), 0u);
    std::fill(state.table_ram.begin(), state.table_ram.end(), uint16_t{0});
    std::fill(state.log_table.begin(), state.log_table.end(), uint16_t{0});
    state.z_sort_base = 0;
    state.centre_selector = 0;
    begin_run(state, 255);
}

uint32_t read_window_word(std::span<const uint8_t> command_window, uint32_t address)
{
    address &= address_mask;
    // The size is tested first because size() - 4 would wrap for a shorter window. A word that
    // does not fit wholly inside reads as 0.
    if (command_window.size() < 4 || address > command_window.size() - 4)
        return 0;
    return little_word(command_window.data() + address);
}

// Packs a depth into 16 bits that still sort like the float: four bits of exponent relative to the
// base and twelve of rounded mantissa. With a base exponent equal to that of 1.0, 1.0 gives
// 0x1000, 1.5 gives 0x1800 and 2.0 gives 0x2000.
uint16_t z_sort_key(float z, uint32_t base)
{
    const uint32_t zb = std::bit_cast<uint32_t>(z);
    const int32_t eb = static_cast<int32_t>((base >> 23) & 0xFF);
    uint32_t m = (zb & 0x7FFFFF) + 0x400;
    int32_t e = static_cast<int32_t>((zb >> 23) & 0xFF) - eb;
    // Rounding overflowed the mantissa, so the value moves up to the next exponent and the
    // mantissa becomes 0.
    if (m >= 0x800000) {
        ++e;
        m = ((zb >> 1) + 0x200) & 0x3FFFFF;
    }
    // Negative depths and those too small for a single bit sort as 0.
    if (e < -12 || (zb & 0x80000000u))
        return 0;
    m >>= 11;
    // Below the base exponent the leading one is made explicit and shifted down, so 0.5 in the
    // example above gives 0x800 and the order continues smoothly towards 0.
    if (e < 0)
        return static_cast<uint16_t>((m | 0x1000) >> -e);
    if (e < 15)
        return static_cast<uint16_t>((static_cast<uint32_t>(e + 1) << 12) | m);
    // Anything beyond the exponent range, infinity and the far depth over a small base included,
    // shares the largest key.
    return 0xFFFF;
}

uint32_t process_geometry(model2_geometry_state& state, std::span<const uint8_t> command_window, uint32_t start_address,
                          std::span<const uint8_t> polygon_rom, std::span<const uint8_t> texture_coordinate_rom,
                          int32_t reject_threshold)
{
    begin_run(state, reject_threshold);
    // One allocation for the largest list; records are then made in place.
    if (state.polygons.capacity() < max_polygon_records)
        state.polygons.reserve(max_polygon_records);

    geometry_run(state, command_window, start_address, polygon_rom, texture_coordinate_rom).run();

    // Set again from the finished list, because an object raises the flag during the run even if
    // it emits no polygon, and direct polygons do not raise it.
    state.polygons_present = state.polygons.empty() ? 0 : 1;
    state.record_count = static_cast<uint32_t>(state.polygons.size());
    return state.record_count;
}

} // namespace model2_video
