// Geometry unit: the two DSPs' maps and ports, and the display list and FIFO packets turned
// into polygon records.
#include "boards/system22/system22_dsp.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int max_nodes = 4096;

float s16_fraction(uint32_t word) { return static_cast<float>(static_cast<int16_t>(word & 0xFFFF)) / 32767.0f; }

// Signed 16-bit mantissa, exponent in bits 16-21; exponents above 46 leave the mantissa as is.
float dsp_float(uint32_t word)
{
    float mantissa = static_cast<float>(static_cast<int16_t>(word & 0xFFFF));
    int exponent = static_cast<int>((word >> 16) & 0x3F);
    return exponent > 46 ? mantissa : std::ldexp(mantissa, exponent - 46);
}

int32_t sign_extend(uint32_t value, unsigned bits)
{
    uint32_t shift = 32 - bits;
    return static_cast<int32_t>(value << shift) >> shift;
}

// Halves round away from zero.
int32_t round_depth(float z) { return static_cast<int32_t>(std::lround(z)); }
}  // namespace

uint8_t super_depth_cue_search(const uint16_t* entries, bool reversed, uint32_t depth)
{
    auto index = [reversed](unsigned i) { return reversed ? i ^ 0xFF : i; };
    unsigned smallest = 0x2000, smallest_index = index(0), largest = 0, largest_index = index(255);
    unsigned previous = 0;
    for (unsigned i = 0; i < 256; ++i) {
        const unsigned r = index(i);
        const unsigned entry = entries[r];
        if (i > 0 && entry > previous && previous <= depth && depth < entry)
            return static_cast<uint8_t>(r);
        if (entry < smallest) {
            smallest = entry;
            smallest_index = r;
        }
        if (entry > largest) {
            largest = entry;
            largest_index = r;
        }
        previous = entry;
    }
    return static_cast<uint8_t>(depth >= smallest ? largest_index : smallest_index);
}

void super_depth_cue_table(const uint16_t* entries, bool reversed, uint8_t* results)
{
    // The first rising step whose span holds a depth answers it: paint spans in table order,
    // each depth once, skipping painted runs through a next-unpainted chain.
    std::array<uint16_t, 0x2001> next;
    std::array<bool, 0x2000> painted{};
    for (uint16_t z = 0; z <= 0x2000; ++z)
        next[z] = z;
    auto find = [&next](uint16_t z) {
        uint16_t root = z;
        while (next[root] != root)
            root = next[root];
        while (next[z] != root) {
            uint16_t up = next[z];
            next[z] = root;
            z = up;
        }
        return root;
    };
    auto index = [reversed](unsigned i) { return reversed ? i ^ 0xFF : i; };
    unsigned smallest = 0x2000, smallest_index = index(0), largest = 0, largest_index = index(255);
    unsigned previous = 0;
    for (unsigned i = 0; i < 256; ++i) {
        const unsigned r = index(i);
        const unsigned entry = entries[r];
        if (i > 0 && entry > previous) {
            for (uint16_t z = find(static_cast<uint16_t>(previous)); z < entry; z = find(z)) {
                results[z] = static_cast<uint8_t>(r);
                painted[z] = true;
                next[z] = static_cast<uint16_t>(z + 1);
            }
        }
        if (entry < smallest) {
            smallest = entry;
            smallest_index = r;
        }
        if (entry > largest) {
            largest = entry;
            largest_index = r;
        }
        previous = entry;
    }
    for (uint32_t z = 0; z < 0x2000; ++z)
        if (!painted[z])
            results[z] = static_cast<uint8_t>(z >= smallest ? largest_index : smallest_index);
}

system22_dsp_system::system22_dsp_system(system22_bus& bus)
    : bus_(bus),
      master_data_ram_(0x3000, 0),
      master_external_ram_(0x4000, 0),
      slave_ram_(0x2000, 0),
      point_ram_(point_ram_words, 0),
      depth_cue_cache_(8 * 0x2000, 0)
{
    master_.set_program_callbacks(
        [this](uint16_t a) -> uint16_t { return a >= 0x4000 && a < 0x8000 ? master_external_ram_[a - 0x4000] : 0xFFFF; },
        nullptr);
    master_.set_data_callbacks([this](uint16_t a) { return master_data_read(a); },
                               [this](uint16_t a, uint16_t v) { master_data_write(a, v); });
    master_.set_io_callbacks([this](uint16_t port) { return master_port_read(port); },
                             [this](uint16_t port, uint16_t v) { master_port_write(port, v); });
    master_.bio = [this] { return master_bio_; };

    auto slave_read = [this](uint16_t a) -> uint16_t {
        return a >= 0x8000 && a < 0xA000 ? slave_ram_[a - 0x8000] : 0xFFFF;
    };
    slave_.set_program_callbacks(slave_read, nullptr);
    slave_.set_data_callbacks(slave_read, [this](uint16_t a, uint16_t v) {
        if (a >= 0x8000 && a < 0xA000)
            slave_ram_[a - 0x8000] = v;
    });
    slave_.set_io_callbacks(
        [](uint16_t port) -> uint16_t {
            switch (port & 0xF) {
            case 3: return 0x0010;
            case 4: case 5: case 6: case 8: case 11: return 0;
            default: return 0xFFFF;
            }
        },
        nullptr);
    slave_.bio = [] { return uint16_t{1}; };
}

bool system22_dsp_system::load_firmware(const uint8_t* c71, std::size_t c71_size, const uint8_t* point_rom,
                                        std::size_t point_size)
{
    if (!master_.load_internal_rom(c71, c71_size) || !slave_.load_internal_rom(c71, c71_size))
        return false;
    if (point_rom == nullptr || point_size == 0 || point_size % 3 != 0)
        return false;
    const std::size_t n = point_size / 3;
    point_rom_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        uint32_t word = point_rom[i] | point_rom[n + i] << 8 | point_rom[2 * n + i] << 16;
        point_rom_[i] = sign_extend(word, 24);
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            camera_[r][c] = r == c ? 1.0f : 0.0f;
    return true;
}

void system22_dsp_system::set_control(uint8_t value)
{
    switch (value) {
    case 0:
        master_running_ = slave_running_ = frame_irq_enable_ = false;
        break;
    case 1:
        if (!master_running_)
            master_.reset();
        if (!slave_running_)
            slave_.reset();
        master_running_ = slave_running_ = frame_irq_enable_ = true;
        break;
    case 0xFF:
        if (!master_running_)
            master_.reset();
        master_running_ = true;
        frame_irq_enable_ = false;
        break;
    default:
        break;
    }
}

int system22_dsp_system::execute(int budget)
{
    int result = 0;
    if (master_running_)
        result = std::max(master_.execute(budget), 0);
    if (slave_running_)
        result = std::max(result, slave_.execute(budget));
    return result;
}

void system22_dsp_system::begin_frame()
{
    if (master_running_ && frame_irq_enable_)
        master_.set_input_line(0, true);
}

std::vector<polygon_object> system22_dsp_system::collect_polygons()
{
    if (list_ready_) {
        list_ready_ = false;
        walk_display_list();
    }
    std::vector<polygon_object> out = std::move(polygons_);
    polygons_ = {};
    polygons_.reserve(out.size());  // next frame grows no more than this one did
    return out;
}

uint16_t system22_dsp_system::master_data_read(uint16_t a)
{
    if (a >= 0x8000) {
        uint32_t word = bus_.dsp_ram_word(a - 0x8000u);
        switch (dsp_ram_mode_ & 3) {
        case 0: return static_cast<uint16_t>(word);
        case 1: return static_cast<uint16_t>(word >> 16);
        case 2:
            dsp_ram_high_ = static_cast<uint16_t>(word >> 16);
            return static_cast<uint16_t>(word);
        default: return 0;
        }
    }
    if (a >= 0x4000)
        return master_external_ram_[a - 0x4000];
    if (a >= 0x1000)
        return master_data_ram_[a - 0x1000];
    return 0xFFFF;
}

void system22_dsp_system::master_data_write(uint16_t a, uint16_t v)
{
    if (a >= 0x8000) {
        const std::size_t index = a - 0x8000u;
        uint32_t word = bus_.dsp_ram_word(index);
        switch (dsp_ram_mode_ & 3) {
        case 0: bus_.set_dsp_ram_word(index, (word & 0xFFFF0000u) | v); break;
        case 1: bus_.set_dsp_ram_word(index, static_cast<uint32_t>(v) << 16 | (word & 0xFFFF)); break;
        case 2: bus_.set_dsp_ram_word(index, static_cast<uint32_t>(dsp_ram_high_) << 16 | v); break;
        default: break;
        }
    } else if (a >= 0x4000) {
        master_external_ram_[a - 0x4000] = v;
    } else if (a >= 0x1000) {
        master_data_ram_[a - 0x1000] = v;
    }
}

void system22_dsp_system::write_point(uint32_t address, uint32_t value)
{
    address &= 0xFFFFFF;
    const uint32_t offset = address - point_ram_base();
    if (address >= point_ram_base() && offset < point_ram_words)
        point_ram_[offset] = value & 0xFFFFFF;
}

uint16_t system22_dsp_system::master_port_read(uint16_t port)
{
    switch (port & 0xF) {
    case 0:
        point_latch_ = static_cast<uint32_t>(point_word(point_address_++));
        return static_cast<uint16_t>(point_latch_);
    case 1: return static_cast<uint16_t>(((point_latch_ >> 16) & 0xFF) | 0x8000);
    case 2:
        ++list_kick_count_;
        master_bio_ = 1;
        list_ready_ = true;
        return 0;
    case 3:
        slave_upload_state_ = 0;
        master_bio_ = 0;
        return 0;
    case 8: return 0;
    case 9: return 99;
    case 15: return 0;
    default: return 0xFFFF;
    }
}

void system22_dsp_system::master_port_write(uint16_t port, uint16_t value)
{
    switch (port & 0xF) {
    case 0:
        point_latch_ = (point_latch_ & 0xFFFF0000u) | value;
        write_point(point_address_++, point_latch_);
        break;
    case 1: point_latch_ = static_cast<uint32_t>(value) << 16 | (point_latch_ & 0xFFFF); break;
    case 3: point_address_ = point_address_ << 16 | value; break;
    case 7:
        if (slave_upload_state_ == 1) {
            slave_upload_address_ = value;
            slave_upload_state_ = 2;
        } else if (slave_upload_state_ == 2) {
            slave_ram_[slave_upload_address_++ & 0x1FFF] = value;
        } else if (value == 0) {
            slave_running_ = false;
        } else if (value == 1) {
            slave_upload_state_ = 1;
        } else if (value == 3 || value == 16) {
            if (!slave_running_)
                slave_.reset();
            slave_running_ = true;
        }
        break;
    case 8: fifo_count_ = 0; break;
    case 12:
        if (fifo_count_ < polygon_fifo_.size()) {
            polygon_fifo_[fifo_count_++] = value;
            if (fifo_count_ == polygon_fifo_.size())
                emit_direct_polygon();
        }
        break;
    case 13: dsp_ram_mode_ = value; break;
    default: break;
    }
}

polygon_object& system22_dsp_system::next_record()
{
    if (polygons_.size() < max_polygons)
        return polygons_.emplace_back();
    overflow_record_ = polygon_object{};
    return overflow_record_;
}

void system22_dsp_system::emit_direct_polygon()
{
    const std::array<uint16_t, 28>& w = polygon_fifo_;
    const bool super = bus_.super_mode();
    polygon_object& p = next_record();
    p.sort_key = static_cast<uint32_t>((w[1] & 0xFFF) << 12 | (w[0] & 0xFFF));
    p.texture_bank = super ? (w[2] & 0xF) : (w[5] >> 12);
    p.palette = w[2] >> 8;
    p.color_mode = super ? ((w[2] >> 4) & 0xF) : (w[4] >> 12);
    p.fog_depth = (w[3] >> 2) & 0x1FFF;
    p.fog_select = w[3] & 3;
    p.direct = 1;
    p.clip_rect = {0.0f, 639.0f, 0.0f, 479.0f};
    if (!(w[2] & 0x8000))
        depth_cue(p, false);
    for (int k = 0; k < 4; ++k) {
        const uint16_t* v = &w[4 + 6 * k];
        polygon_vertex& out = p.vertices[k];
        out.u = super ? v[0] >> 4 : v[0] & 0xFFF;
        out.v = super ? v[1] >> 4 : v[1] & 0xFFF;
        out.x = static_cast<float>(static_cast<int16_t>(v[2]));
        out.y = -static_cast<float>(static_cast<int16_t>(v[3]));
        out.brightness = v[4] >> 8;
        if (v[5] == 0) {
            out.z = 65536.0f;
        } else {
            int exponent = v[4] & 0x3F;
            float z = static_cast<float>(v[5]);
            out.z = exponent > 46 ? z : std::ldexp(z, exponent - 46);
        }
    }
    ++direct_polygon_count_;
}

void system22_dsp_system::depth_cue(polygon_object& p, bool cached)
{
    const uint32_t t = p.fog_select;
    const uint32_t z = p.fog_depth & 0x1FFF;
    if (!bus_.super_mode()) {
        const uint32_t s = bus_.mixer_byte(0x84 + t) & t;
        p.fog_color = {bus_.mixer_byte(0x100 + s), bus_.mixer_byte(0x180 + s), bus_.mixer_byte(0x200 + s)};
        p.fog_factor = bus_.depth_cue_byte(t * 0x2000 + z);
        return;
    }
    const unsigned q = (bus_.depth_cue_control_word(6) >> (2 * t)) & 3;
    const unsigned control = bus_.depth_cue_control_word(4) >> (4 * q);
    if (!(control & 4))
        return;
    const bool reversed = control & 2;
    const unsigned slot = q * 2 + (reversed ? 1 : 0);
    uint8_t* table = &depth_cue_cache_[slot * 0x2000];
    int result;
    if (cached && depth_cue_cached_[slot]) {
        result = table[z];
    } else {
        uint16_t entries[256];
        for (unsigned r = 0; r < 256; ++r)
            entries[r] = std::min<uint16_t>(bus_.depth_cue_word(q, r), 0x2000);
        if (cached) {
            super_depth_cue_table(entries, reversed, table);
            depth_cue_cached_[slot] = true;
            result = table[z];
        } else {
            result = super_depth_cue_search(entries, reversed, z);
        }
    }
    const uint16_t delta_word = bus_.depth_cue_control_word(q);
    const int delta = (delta_word & 0x8000) ? static_cast<int16_t>(delta_word) : (delta_word & 0xFF);
    p.fog_color = {bus_.mixer_byte(5), bus_.mixer_byte(6), bus_.mixer_byte(7)};
    p.fog_factor = static_cast<uint8_t>(std::clamp(result + delta, 0, 255));
}

void system22_dsp_system::load_camera_rows(std::size_t first)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            camera_[r][c] = s16_fraction(bus_.dsp_ram_word(first + 3 * r + c));
    apply_mirror();
}

void system22_dsp_system::apply_mirror()
{
    for (int c = 0; c < 3; ++c) {
        if (mirror_ & 0x10)
            camera_[0][c] = -camera_[0][c];
        if (mirror_ & 0x20)
            camera_[1][c] = -camera_[1][c];
    }
}

void system22_dsp_system::walk_display_list()
{
    std::size_t a = bus_.super_mode() ? 0x304 : 0x2FF;
    depth_cue_cached_.fill(false);
    for (int visited = 1;; ++visited) {
        const uint32_t parameter = bus_.dsp_ram_word(a);
        const std::size_t n = bus_.dsp_ram_word(a + 1) & 0xFFFF;
        if (a + n + 4 > 0x7FFF) {
            ++list_error_count_;
            return;
        }
        auto w = [&](std::size_t i) { return bus_.dsp_ram_word(a + 2 + i); };
        switch (n) {
        case 21: {
            diffuse_ = static_cast<int32_t>(w(1) & 0xFFFF);
            ambient_ = static_cast<int32_t>(w(1) >> 16);
            for (int i = 0; i < 3; ++i)
                light_[i] = s16_fraction(w(2 + i));
            mirror_ = (w(2) >> 16) & 0x30;
            winding_flip_ = mirror_ == 0x10 || mirror_ == 0x20;
            priority_bias_ = static_cast<uint16_t>(w(3) >> 16);
            view_y_ = sign_extend(w(5) & 0xFFF, 12);
            view_x_ = sign_extend((w(5) >> 16) & 0xFFF, 12);
            focal_scale_ = dsp_float(w(6));
            auto extent = [&](std::size_t i) { return static_cast<int32_t>(dsp_float(w(i)) * focal_scale_ - 0.5f); };
            clip_x_high_ = extent(7);
            clip_x_low_ = extent(8);
            clip_y_low_ = extent(9);
            clip_y_high_ = extent(10);
            if (mirror_ & 0x10)
                std::swap(clip_x_low_, clip_x_high_);
            if (mirror_ & 0x20)
                std::swap(clip_y_low_, clip_y_high_);
            load_camera_rows(a + 2 + 12);
            czadjust_register_ = depth_override_ = objectflags_register_ = 0;
            break;
        }
        case 10:
            load_camera_rows(a + 2 + 1);
            break;
        case 16:
            czadjust_register_ = w(1) & 0xFFFFFF;
            depth_override_ = w(2) & 0xFFFFFF;
            objectflags_register_ = (w(3) >> 21) & 7;
            break;
        case 13: {
            const uint32_t number = parameter & 0xFFFF;
            if (number <= 4 || (number >= 6 && number <= 68))
                break;
            object_matrix object;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    object.m[r][c] = s16_fraction(w(1 + 3 * r + c));
            for (int i = 0; i < 3; ++i)
                object.t[i] = static_cast<float>(sign_extend(w(10 + i) & 0xFFFFFF, 24));
            object_matrix m;
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c)
                    m.m[r][c] = camera_[r][0] * object.m[0][c] + camera_[r][1] * object.m[1][c] +
                                camera_[r][2] * object.m[2][c];
                m.t[r] = camera_[r][0] * object.t[0] + camera_[r][1] * object.t[1] + camera_[r][2] * object.t[2];
            }
            walk_object(number, m);
            break;
        }
        default:
            ++list_error_count_;
            return;
        }
        const std::size_t link = bus_.dsp_ram_word(a + n + 3) & 0x7FFF;
        if (link == a + n + 2)
            return;
        if (link != a + n + 4 || link == 0x7FFF || visited >= max_nodes) {
            ++list_error_count_;
            return;
        }
        a = link;
    }
}

void system22_dsp_system::walk_object(uint32_t number, const object_matrix& m)
{
    const uint32_t start = number == 5 ? point_ram_base() : static_cast<uint32_t>(point_word(number)) & 0xFFFFFF;
    brightness_length_ = 0;
    brightness_counter_ = 0;
    bool failed = false;
    for (uint32_t i = 0; i < point_ram_words; ++i) {
        const int32_t e = point_word(start + i);
        if (e == -1)
            break;
        if (e < 0 && number != 5) {
            failed = true;
            break;
        }
        const uint32_t list = static_cast<uint32_t>(e) & 0xFFFFFF;
        const int32_t length = point_word(list);
        if (length < 0 || length > 256 || !walk_records(list + 1, static_cast<uint32_t>(length), m)) {
            failed = true;
            break;
        }
    }
    objectflags_register_ &= ~2u;
    if (failed)
        ++list_error_count_;
}

bool system22_dsp_system::walk_records(uint32_t start, uint32_t length, const object_matrix& m)
{
    const uint32_t end = start + length;
    uint32_t r = start;
    while (r != end) {
        const int32_t e = point_word(r);
        if (e < 1 || e > 256 || r + static_cast<uint32_t>(e) + 1 > end)
            return false;
        const uint32_t flags = static_cast<uint32_t>(point_word(r + 1));
        switch (e) {
        case 13: light_normals(r + 2, m); break;
        case 16:
            brightness_length_ = 0;
            brightness_counter_ = 0;
            light_normals(r + 5, m);
            break;
        case 23:
            emit_quad(static_cast<uint32_t>(point_word(r + 3)), static_cast<uint32_t>(point_word(r + 2)), 0, flags,
                      r + 4, m);
            break;
        case 24:
            emit_quad(static_cast<uint32_t>(point_word(r + 3)), static_cast<uint32_t>(point_word(r + 2)),
                      static_cast<uint32_t>(point_word(r + 4)), flags, r + 5, m);
            break;
        default: return false;
        }
        r += static_cast<uint32_t>(e) + 1;
        if ((flags & 0x800000) && r != end)
            return false;
    }
    return true;
}

void system22_dsp_system::light_normals(uint32_t at, const object_matrix& m)
{
    float l[3];
    for (int r = 0; r < 3; ++r)
        l[r] = camera_[r][0] * light_[0] + camera_[r][1] * light_[1] + camera_[r][2] * light_[2];
    for (int k = 0; k < 4 && brightness_length_ < brightness_list_.size(); ++k) {
        float n[3];
        for (int i = 0; i < 3; ++i)
            n[i] = s16_fraction(static_cast<uint32_t>(point_word(at + 3 * k + i)));
        float dot = 0.0f;
        for (int r = 0; r < 3; ++r)
            dot += (m.m[r][0] * n[0] + m.m[r][1] * n[1] + m.m[r][2] * n[2]) * l[r];
        const float value = std::max(dot, 0.0f) * static_cast<float>(diffuse_) + static_cast<float>(ambient_);
        brightness_list_[brightness_length_++] =
            static_cast<uint8_t>(std::clamp(static_cast<int64_t>(value), int64_t{0}, int64_t{255}));
    }
}

void system22_dsp_system::emit_quad(uint32_t header, uint32_t mode, uint32_t depth_bias, uint32_t flags,
                                    uint32_t data, const object_matrix& m)
{
    float p[4][3];
    float zmin = 0.0f, zmax = 0.0f;
    for (int k = 0; k < 4; ++k) {
        float v[3];
        for (int i = 0; i < 3; ++i)
            v[i] = static_cast<float>(point_word(data + 8 + 3 * k + i));
        for (int r = 0; r < 3; ++r)
            p[k][r] = m.m[r][0] * v[0] + m.m[r][1] * v[1] + m.m[r][2] * v[2] + m.t[r];
        zmin = k == 0 ? p[k][2] : std::min(zmin, p[k][2]);
        zmax = k == 0 ? p[k][2] : std::max(zmax, p[k][2]);
    }
    if (zmax < 0.0f)
        return;
    if (mode & 0x20) {
        auto triple = [](const float* a, const float* b, const float* c) {  // a . (b x c)
            return a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) +
                   a[2] * (b[0] * c[1] - b[1] * c[0]);
        };
        const float s1 = triple(p[2], p[1], p[0]);
        const float s2 = triple(p[0], p[3], p[2]);
        if (winding_flip_ ? (s1 <= 0.0f && s2 <= 0.0f) : (s1 >= 0.0f && s2 >= 0.0f))
            return;
    }
    const float near_z = std::max(zmin, 0.0f);
    float z_sel = near_z;
    switch ((mode >> 8) & 3) {
    case 0: break;
    case 1: z_sel = zmax; break;
    default: z_sel = (near_z + zmax) * 0.5f; break;
    }
    const int32_t l = round_depth(z_sel);

    uint32_t priority = priority_bias_ & 7;
    int32_t depth;
    if (depth_bias & 0x200000) {
        depth = static_cast<int32_t>(depth_bias & 0x1FFFFF);
    } else {
        depth = sign_extend(depth_bias & 0x3FFFF, 18) + std::min<int32_t>(l, 0x1FFFFF);
        priority += (depth_bias >> 18) & 7;
    }
    if (depth_override_ & 0x200000) {
        depth = static_cast<int32_t>(depth_override_ & 0x1FFFFF);
    } else {
        depth += sign_extend(depth_override_ & 0x3FFFF, 18);
        priority += (depth_override_ >> 18) & 7;
    }

    polygon_object& q = next_record();
    q.sort_key = (priority & 7) << 21 | static_cast<uint32_t>(std::clamp<int32_t>(depth, 0, 0x1FFFFF));
    uint32_t t[8];
    for (int i = 0; i < 8; ++i)
        t[i] = static_cast<uint32_t>(point_word(data + i));
    for (int k = 0; k < 4; ++k) {
        polygon_vertex& v = q.vertices[k];
        v.u = static_cast<int32_t>(t[2 * k] & 0xFFF);
        v.v = static_cast<int32_t>(t[2 * k + 1] & 0xFFF);
        v.x = p[k][0] * focal_scale_;
        v.y = p[k][1] * focal_scale_;
        v.z = p[k][2];
        if (brightness_length_ != 0) {
            const unsigned at = brightness_length_ <= 4 ? brightness_counter_ : brightness_counter_ >> 2;
            v.brightness = brightness_list_[at % brightness_length_];
            ++brightness_counter_;
        } else if (flags & 0x40) {
            v.brightness = static_cast<int32_t>((t[k] >> 16) & 0xFF);
        } else {
            v.brightness = static_cast<int32_t>((header >> 16) & 0xFF);
        }
    }
    q.palette = static_cast<int32_t>((header >> 8) & 0xFF);
    q.color_mode = static_cast<int32_t>((t[0] >> 12) & 0xF);
    q.texture_bank = static_cast<int32_t>((t[1] >> 12) & 0xF);
    q.fog_depth = static_cast<uint32_t>(round_depth(std::min(zmax, 2097151.0f))) >> 8;
    q.fog_select = (mode >> 10) & 3;
    q.flat_color = czadjust_register_;
    q.object_flags = objectflags_register_;
    q.viewport_offset = {static_cast<float>(view_x_), static_cast<float>(view_y_)};
    q.clip_rect = {static_cast<float>(std::max(0, view_x_ + 320 + clip_x_low_)),
                   static_cast<float>(std::min(639, view_x_ + 320 - clip_x_high_ - 1)),
                   static_cast<float>(std::max(0, view_y_ + 240 + clip_y_low_)),
                   static_cast<float>(std::min(479, view_y_ + 240 - clip_y_high_ - 1))};
    if (!(header & 0x8000) && !(czadjust_register_ & 0x800000))
        depth_cue(q, true);
    ++quad_count_;
}
