/*
 * Turns a frame's display lists, tile data and palettes into RGBA bytes. render_frame unpacks its
 * input into words, paints two tile passes, walks the polygon list and paints two more tile passes
 * on top. The walk runs commands that set up the view, fill tables or draw objects; objects are
 * transformed, lit and clipped into a queue of polygons that point into a shared vertex pool, and
 * a flush draws that queue and empties both. Window, scale, light, materials and the two RAM areas
 * last from frame to frame, while the matrix and the drawing allowances start anew with each walk.
 */
#include "boards/model1/video/model1_video.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "boards/model1/video/tilemap_layer.h"

namespace {

// A power of two, because list_word uses it as a mask.
constexpr uint32_t list_words = 0x8000;
constexpr float near_z = 0.001f;

float as_float(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void to_words(const std::vector<uint8_t>& bytes, std::vector<uint16_t>& words)
{
    // Words are little-endian, and an odd last byte is left out.
    words.resize(bytes.size() / 2);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

// The projection of a point whose px and py are set.
void place(const model1_video::view_t& view, model1_video::point_t& point)
{
    point.sx = model1_video::saturate(static_cast<float>(view.origin_x) + (view.scale_x * point.px + view.offset_x));
    // Rows grow downwards while y grows upwards, hence the subtraction: origin_y 200, scale_y 400,
    // py 0.1 and no offset give row 160.
    point.sy = model1_video::saturate(static_cast<float>(view.origin_y) - (view.scale_y * point.py + view.offset_y));
}

bool outside_near(const model1_video::view_t&, const model1_video::point_t& p)
{
    // A z that is not finite counts as outside; NaN would otherwise pass each comparison and reach
    // the divisions.
    return p.z <= near_z || !std::isfinite(p.z);
}
// Compares y with z * slope instead of y / z with the slope. That saves a division and holds just
// for positive z, which the near plane has ensured by then.
bool outside_top(const model1_video::view_t& v, const model1_video::point_t& p) { return p.y > p.z * v.top_slope; }
bool outside_bottom(const model1_video::view_t& v, const model1_video::point_t& p)
{
    return p.z * v.bottom_slope > p.y;
}
bool outside_left(const model1_video::view_t& v, const model1_video::point_t& p) { return p.z * v.left_slope > p.x; }
bool outside_right(const model1_video::view_t& v, const model1_video::point_t& p)
{
    return p.x > p.z * v.right_slope;
}

void cut_near(const model1_video::view_t& view, model1_video::point_t& made, const model1_video::point_t& p,
              const model1_video::point_t& q)
{
    // t is the weight of p, and q gets the rest: z from -1 to 1 gives t = 0.4995. Equal depths
    // take q instead of dividing by zero.
    const float t = p.z == q.z ? 0.0f : (near_z - q.z) / (p.z - q.z);
    made.x = p.x * t + q.x * (1.0f - t);
    made.y = p.y * t + q.y * (1.0f - t);
    // Set outright instead of interpolated, so rounding can't leave z at or below zero for the
    // division.
    made.z = near_z;
    made.px = made.x / near_z;
    made.py = made.y / near_z;
    place(view, made);
}

template <bool on_y, float model1_video::view_t::*slope>
void cut_side(const model1_video::view_t& view, model1_video::point_t& made, const model1_video::point_t& p,
              const model1_video::point_t& q)
{
    const float s = view.*slope;
    const float pu = on_y ? p.y : p.x;
    const float qu = on_y ? q.y : q.x;
    // Each end's distance to the plane is z * s - u. One end is inside and the other outside, so
    // the signs differ and the divisor is not zero. With s = 1, p at y = 3 and q at y = 0, both at
    // z = 1, t is 1/3 and the new y is 1.
    const float t = (q.z * s - qu) / ((q.z - p.z) * s - (qu - pu));
    made.x = p.x * t + q.x * (1.0f - t);
    made.y = p.y * t + q.y * (1.0f - t);
    made.z = p.z * t + q.z * (1.0f - t);
    made.px = made.x / made.z;
    made.py = made.y / made.z;
    place(view, made);
}

}  // namespace

model1_video::model1_video() : target_(width, height), output_(static_cast<std::size_t>(width) * height * 4, 0)
{
    reset();
}

// Sizes the pools and clears the view and both RAM areas; the polygon ROM and the frame counter
// are left as they are. Queued polygons hold pointers into vertices_, so it must not be resized
// between queueing and flushing.
void model1_video::reset()
{
    view_ = view_t{};
    polygon_ram_.assign(0x400000, 0);
    colour_index_ram_.assign(0xC0000, 0);
    vertices_.assign(vertex_pool_size, point_t{});
    polygons_.assign(polygon_pool_size, polygon_t{});
    sort_.assign(polygon_pool_size, nullptr);
    vertex_cursor_ = 0;
    polygon_end_ = 0;
    // clip_polygon goes through these in order, and the near plane has to stay first.
    planes_[0] = {outside_near, cut_near};
    planes_[1] = {outside_top, cut_side<true, &view_t::top_slope>};
    planes_[2] = {outside_bottom, cut_side<true, &view_t::bottom_slope>};
    planes_[3] = {outside_left, cut_side<false, &view_t::left_slope>};
    planes_[4] = {outside_right, cut_side<false, &view_t::right_slope>};
}

void model1_video::load_polygon_rom(const std::vector<uint8_t>& rom)
{
    // Words are little-endian, and a tail of fewer than four bytes is left out.
    polygon_rom_.resize(rom.size() / 4);
    for (std::size_t i = 0; i < polygon_rom_.size(); ++i)
        polygon_rom_[i] = static_cast<uint32_t>(rom[4 * i]) | (static_cast<uint32_t>(rom[4 * i + 1]) << 8) |
                          (static_cast<uint32_t>(rom[4 * i + 2]) << 16) |
                          (static_cast<uint32_t>(rom[4 * i + 3]) << 24);
}

// Converts to an integer within 2^30 either way, with NaN as 0; a plain cast of an out-of-range
// float is undefined. The difference of two results can still reach 2^31, so slopes are computed
// in 64 bits.
int32_t model1_video::saturate(float value)
{
    constexpr float limit = 1073741824.0f;
    if (std::isnan(value))
        return 0;
    if (value >= limit)
        return 1 << 30;
    if (value <= -limit)
        return -(1 << 30);
    return static_cast<int32_t>(value);
}

uint32_t model1_video::widen_colour(uint32_t word)
{
    // Repeats the top bits at the bottom so that the full range is reached: 31 gives 255, 16 gives
    // 132. The red component comes from the word's low bits and ends in the high byte.
    auto widen = [](uint32_t c) { return (c * 8) | (c / 4); };
    return (widen(word & 0x1F) << 16) | (widen((word >> 5) & 0x1F) << 8) | widen((word >> 10) & 0x1F);
}

void model1_video::draw_tile_pair(bitmap_rgb32& target, const std::vector<uint8_t>& tile_ram,
                                  const std::vector<uint8_t>& character_ram, int layer, int priority, bool opaque)
{
    const uint32_t* colours = palette_rgb_.data();
    const std::size_t count = palette_rgb_.size();
    const tile_pixel_sink sink = [colours, count](uint16_t tile, uint32_t pixel) -> uint32_t {
        // Bits 7 to 14 of the tile word pick a group of 16 colours: 0x0180 picks group 3, which is
        // entries 48 to 63. An index past the palette gives black.
        const std::size_t index = ((tile >> 7) & 0xFFu) * 16 + pixel;
        return index < count ? colours[index] : 0;
    };
    render_tilemap_layer(target.pixels.data(), width, height, tile_ram, character_ram, layer, priority, opaque, sink);
}

void model1_video::render_frame(const std::vector<uint8_t>& list0, const std::vector<uint8_t>& list1,
                                const std::vector<uint8_t>& tile_ram, const std::vector<uint8_t>& character_ram,
                                const std::vector<uint8_t>& palette_ram, const std::vector<uint8_t>& shading_ram,
                                uint16_t control, uint16_t polygon_enable)
{
    to_words(list0, lists_[0]);
    to_words(list1, lists_[1]);
    to_words(palette_ram, palette_);
    to_words(shading_ram, shading_);
    palette_rgb_.resize(palette_.size());
    for (std::size_t i = 0; i < palette_.size(); ++i)
        palette_rgb_[i] = widen_colour(palette_[i]);

    control_ = control;
    polygon_enable_ = polygon_enable;

    std::fill(target_.pixels.begin(), target_.pixels.end(), palette_rgb_.empty() ? 0u : palette_rgb_[0]);
    draw_tile_pair(target_, tile_ram, character_ram, 1, -1, true);
    draw_tile_pair(target_, tile_ram, character_ram, 0, 0, false);

    statistics_ = statistics_t{};
    // The five low bits must all be set for polygons. Otherwise the list is not walked, so its
    // view and table commands have no effect either.
    if ((polygon_enable_ & 0x1F) == 0x1F)
        render_polygons(target_, rect_t{0, 0, width - 1, height - 1});

    draw_tile_pair(target_, tile_ram, character_ram, 1, 1, false);
    draw_tile_pair(target_, tile_ram, character_ram, 0, 1, false);

    // Comes after the walk, so the flipped bit 6 does not affect the list just drawn; the next
    // frame starts from its own control argument.
    if ((control_ & 0x04) && (frame_counter_ & 1))
        control_ ^= 0x40;
    ++frame_counter_;

    output_.resize(static_cast<std::size_t>(width) * height * 4);
    uint8_t* out = output_.data();
    for (uint32_t pixel : target_.pixels) {
        // Just the low 24 bits go out, which drops the stipple mark that fill_span leaves in bit
        // 24.
        out[0] = static_cast<uint8_t>(pixel >> 16);
        out[1] = static_cast<uint8_t>(pixel >> 8);
        out[2] = static_cast<uint8_t>(pixel);
        out[3] = 255;
        out += 4;
    }
}

uint32_t model1_video::list_word(uint32_t position) const
{
    // Positions wrap after 0x8000 words, and a buffer shorter than that reads as zeros past its
    // end.
    const std::size_t index = position & (list_words - 1);
    return index < current_list_->size() ? (*current_list_)[index] : 0;
}

uint32_t model1_video::list_long(uint32_t position) const
{
    // The low word comes first: 0x5678 followed by 0x1234 is 0x12345678.
    return list_word(position) | (list_word(position + 1) << 16);
}

float model1_video::list_float(uint32_t position) const { return as_float(list_long(position)); }

uint32_t model1_video::data_word(uint32_t address, uint32_t offset) const
{
    // Bit 23 chooses RAM over ROM. The offset is added after masking, so it can't carry a read
    // into the other area; past the end the result is 0.
    const std::vector<uint32_t>& area = (address & 0x800000) ? polygon_ram_ : polygon_rom_;
    const std::size_t index = static_cast<std::size_t>(address & 0x7FFFFF) + offset;
    return index < area.size() ? area[index] : 0;
}

float model1_video::data_float(uint32_t address, uint32_t offset) const
{
    return as_float(data_word(address, offset));
}

// Inverts place to find which x / z or y / z lands on each window edge: origin_x 248, right 495,
// scale_x 494 and no offset give 0.5. It must run after each change of window, origin, scale or
// offset, or clipping no longer matches projection.
void model1_video::recompute_slopes()
{
    view_t& v = view_;
    v.top_slope = (static_cast<float>(v.origin_y - v.top) - v.offset_y) / v.scale_y;
    v.bottom_slope = (static_cast<float>(v.origin_y - v.bottom) - v.offset_y) / v.scale_y;
    v.left_slope = (static_cast<float>(v.left - v.origin_x) - v.offset_x) / v.scale_x;
    v.right_slope = (static_cast<float>(v.right - v.origin_x) - v.offset_x) / v.scale_x;
}

void model1_video::render_polygons(bitmap_rgb32& target, const rect_t& clip)
{
    // Bit 6 picks the list. With bit 2 clear it is first copied from bit 3.
    if (!(control_ & 0x04))
        control_ = static_cast<uint16_t>((control_ & ~0x40) | ((control_ & 0x08) << 3));
    current_list_ = &lists_[(control_ >> 6) & 1];

    static constexpr float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::memcpy(view_.matrix, identity, sizeof identity);
    float shared_depth = 0;
    // These allowances cover the whole walk, not a single object.
    object_records_left_ = object_records_per_walk;
    polygons_left_ = polygons_per_frame;
    frame_full_ = false;

    // One buffer's worth of words at most, so a list that never ends still does.
    uint32_t position = 0;
    uint32_t used = 0;
    while (used < list_words && !frame_full_) {
        const uint32_t command = list_long(position);
        const uint32_t left = list_words - used;
        uint32_t length = 0;
        switch (command) {
        case 0:
            length = 2;
            break;
        case 1:
        case 0x41: {
            length = 8;
            const uint32_t colour_index = list_long(position + 2);
            const uint32_t limit = list_long(position + 6);
            // An all-ones colour index or a limit above 24 bits skips the object but still steps
            // over its eight words.
            if (colour_index != 0xFFFFFFFF && limit <= 0xFFFFFF)
                draw_object(colour_index, list_long(position + 4), limit, shared_depth);
            break;
        }
        case 2: {
            // What is queued so far is sorted and drawn first, so the strip lands on top of it.
            // The strip is then flushed unsorted, in list order.
            flush_polygons(target, clip, true);
            uint32_t strip_used = 0;
            const uint32_t next = draw_screen_strip(position, left, strip_used);
            flush_polygons(target, clip, false);
            used += strip_used;
            position = next;
            // The strip has already moved position and used, so the common step at the bottom must
            // be skipped.
            continue;
        }
        case 3: {
            length = 16;
            // flush_polygons reads the window from view_, so queued polygons have to be drawn
            // before it changes.
            flush_polygons(target, clip, true);
            auto word = [&](uint32_t n) { return static_cast<int32_t>(static_cast<int16_t>(list_word(position + n))); };
            view_.origin_x = word(4);
            // The list's y values grow upwards, and the subtraction turns them into rows: 22
            // becomes 400.
            view_.origin_y = 422 - word(6);
            view_.left = word(8);
            view_.bottom = 422 - word(10);
            view_.right = word(12);
            view_.top = 422 - word(14);
            recompute_slopes();
            break;
        }
        case 4: {
            const int32_t n = static_cast<int32_t>(list_long(position + 4));
            // The field holds one less than the number of entries, so -1 means none. A lower value
            // ends the walk.
            if (n < -1) {
                used = list_words;
                continue;
            }
            const uint32_t address = list_long(position + 2);
            const uint32_t slots = static_cast<uint32_t>(n + 1);
            // Checks that the entries fit in the words left before the length is computed, so that
            // can't overflow: with 10 words left, at most 2 entries pass. The min keeps the
            // subtraction from wrapping when fewer than 6 are left.
            if (slots > (left - std::min<uint32_t>(left, 6)) / 2) {
                used = list_words;
                continue;
            }
            for (uint32_t i = 0; i < slots; ++i) {
                const uint32_t index = address + i - 0x40000;
                // An address below 0x40000 makes the index wrap, so it is tested on its own.
                // Entries outside the RAM are skipped but still count towards the length.
                if (address + i >= 0x40000 && index < colour_index_ram_.size())
                    colour_index_ram_[index] = static_cast<uint16_t>(list_word(position + 6 + 2 * i));
            }
            length = 6 + 2 * slots;
            break;
        }
        case 5:
        case 6: {
            const int32_t n = static_cast<int32_t>(list_long(position + 4));
            // Unlike command 4, the field is the count itself.
            if (n < 0) {
                used = list_words;
                continue;
            }
            const uint32_t count = static_cast<uint32_t>(n);
            if (count > (left - std::min<uint32_t>(left, 6)) / 2) {
                used = list_words;
                continue;
            }
            const uint32_t first = list_long(position + 2);
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t value = list_long(position + 6 + 2 * i);
                // Command 5 writes the RAM that data_word reads through bit 23. Command 6 fills
                // the material table and ignores entries from 32 on.
                if (command == 5) {
                    const uint32_t index = first + i - 0x800000;
                    if (first + i >= 0x800000 && index < polygon_ram_.size())
                        polygon_ram_[index] = value;
                } else if (first + i < 32) {
                    material_t& m = view_.materials[first + i];
                    // 0x80FF gives an ambient share of 128 / 255, about 0.5, and a diffuse share
                    // of 1.
                    m.ambient = static_cast<float>((value >> 8) & 0xFF) / 255.0f;
                    m.diffuse = static_cast<float>(value & 0xFF) / 255.0f;
                    m.third = static_cast<float>((value >> 16) & 0xFF) / 255.0f;
                    m.fourth = value >> 24;
                }
            }
            length = 6 + 2 * count;
            break;
        }
        case 7:
        case 8:
            length = 4;
            break;
        case 9:
            length = 6;
            view_.scale_x = list_float(position + 2) * 4.0f;
            view_.scale_y = list_float(position + 4) * 4.0f;
            recompute_slopes();
            break;
        case 10: {
            length = 8;
            const float x = list_float(position + 2);
            const float y = list_float(position + 4);
            const float z = list_float(position + 6);
            const float size = std::sqrt(x * x + y * y + z * z);
            // Brought to length 1, so that its product with a unit normal in draw_object is the
            // cosine between them.
            view_.light[0] = x / size;
            view_.light[1] = y / size;
            view_.light[2] = z / size;
            break;
        }
        case 11:
            length = 26;
            // Needs no flush: points are transformed as they are read, so a new matrix affects
            // just the objects that follow.
            for (int i = 0; i < 12; ++i)
                view_.matrix[i] = list_float(position + 2 + 2 * static_cast<uint32_t>(i));
            break;
        case 12:
            length = 6;
            view_.offset_x = list_float(position + 2);
            view_.offset_y = list_float(position + 4);
            recompute_slopes();
            break;
        case 15:
            used = list_words;
            continue;
        default:
            // The length of an unknown command is unknown too, so the walk can't go on. The
            // command is kept in the statistics.
            statistics_.command = command;
            used = list_words;
            continue;
        }
        used += length;
        position += length;
    }
    // Runs however the walk ended, so polygons queued before a stop are still drawn.
    flush_polygons(target, clip, true);
}

// Hands out points in order. A pointer is good until the next flush rewinds the cursor, and null
// means the pool is used up.
model1_video::point_t* model1_video::new_point()
{
    return vertex_cursor_ < vertices_.size() ? &vertices_[vertex_cursor_++] : nullptr;
}

// Chooses the edge that the next record builds on: link 1 keeps a and takes c, link 3 keeps b and
// takes d, and 0 or 2 moves to the far edge of c and d. Just the pointers change, so queued
// polygons keep their corners.
void model1_video::follow_edge(uint32_t link, point_t*& a, point_t*& b, point_t* c, point_t* d)
{
    if (link == 1) {
        b = c;
    } else if (link == 3) {
        a = d;
    } else {
        a = c;
        b = d;
    }
}

void model1_video::transform_point(point_t& point) const
{
    const float* m = view_.matrix;
    // Copied first, because the point is overwritten while its old values are still needed.
    const float x = point.x, y = point.y, z = point.z;
    point.x = m[0] * x + m[3] * y + m[6] * z + m[9];
    point.y = m[1] * x + m[4] * y + m[7] * z + m[10];
    point.z = m[2] * x + m[5] * y + m[8] * z + m[11];
}

void model1_video::project(point_t& point) const
{
    // A point at or behind the viewer has no projection. Its zeros are placeholders: the near
    // plane removes it, and cut points get their own projection.
    if (point.z > 0) {
        point.px = point.x / point.z;
        point.py = point.y / point.z;
        place(view_, point);
    } else {
        point.sx = 0;
        point.sy = 0;
    }
}

uint32_t model1_video::polygon_colour(uint32_t colour_index_address, uint32_t level, bool stipple) const
{
    const uint32_t ci = colour_index_address - 0x40000;
    // The subtraction above wraps for addresses below 0x40000, so the address is tested as well as
    // the index. Misses use index word 0.
    const uint32_t index_word =
        colour_index_address >= 0x40000 && ci < colour_index_ram_.size() ? colour_index_ram_[ci] : 0;
    const uint32_t palette_index = 0x1000 | (index_word & 0x3FF);
    const uint32_t c = palette_index < palette_.size() ? palette_[palette_index] : 0;
    auto shade = [&](uint32_t channel, uint32_t component) -> uint32_t {
        // The table has 0x2000 entries per channel: 32 component values with 256 levels each.
        // Channel 1, component 2, level 10 is entry 8714.
        const std::size_t at = channel * 0x2000 + component * 256 + level;
        const uint32_t t = at < shading_.size() ? shading_[at] : 0;
        // Keeps the top five bits and repeats the top three below them: 0x88 becomes 0x8C.
        return (t & 0xF8) | ((t >> 5) & 7);
    };
    const uint32_t colour = (shade(0, c & 0x1F) << 16) | (shade(1, (c >> 5) & 0x1F) << 8) | shade(2, (c >> 10) & 0x1F);
    return colour | (stipple ? (1u << 24) : 0u);
}

// Reads two starting points (six words) and then records of ten: flags, normal, c and d. Each
// record forms a polygon with the current edge. shared_depth belongs to the caller, so a depth
// found in one object can serve the next.
void model1_video::draw_object(uint32_t colour_index_address, uint32_t data_address, uint32_t limit,
                               float& shared_depth)
{
    if (object_records_left_ == 0 || frame_full_)
        return;
    auto read_point = [&](point_t* point, uint32_t offset) {
        point->x = data_float(data_address, offset);
        point->y = data_float(data_address, offset + 1);
        point->z = data_float(data_address, offset + 2);
        transform_point(*point);
        project(*point);
    };
    // Past the end of the pool the edge still moves through scratch points; their polygons are dropped.
    auto take = [&](int scratch, bool& dropped) {
        point_t* point = new_point();
        if (!point) {
            dropped = true;
            point = &scratch_[scratch];
        }
        return point;
    };

    bool edge_dropped = false;
    point_t* a = take(0, edge_dropped);
    point_t* b = take(1, edge_dropped);
    read_point(a, 0);
    read_point(b, 3);

    uint32_t count = 0;
    for (uint32_t record = 6; object_records_left_ != 0 && !frame_full_; record += 10) {
        // Stops once a record would start beyond the 23-bit address range.
        if ((data_address & 0x7FFFFF) + static_cast<std::size_t>(record) >= 0x800000)
            break;
        const uint32_t flags = data_word(data_address, record);
        const uint32_t kind = flags & 3;
        if (kind == 0)
            break;
        if (flags & (1u << 12))
            ++colour_index_address;
        // A scratch point in the current edge spoils the next polygon too, so the mark is carried
        // from record to record.
        bool dropped = edge_dropped;
        point_t* c = take(0, dropped);
        point_t* d = take(1, dropped);
        read_point(c, record + 4);
        if (kind == 2)
            *d = *c;
        else
            read_point(d, record + 7);

        const uint32_t link = (flags >> 8) & 3;
        if (link != 0 && !dropped) {
            const point_t& p = *b;
            const float ax = a->x - p.x, ay = a->y - p.y, az = a->z - p.z;
            const float cx = c->x - p.x, cy = c->y - p.y, cz = c->z - p.z;
            // The product of the normal of a, b, c with b tells which way the face looks from the
            // origin. b = (0, 0, 1), a = (1, 0, 1), c = (0, 1, 1) gives 1 and is skipped; with a
            // and c swapped it gives -1 and is drawn. Bit 14 draws both sides.
            const float triple = (ay * cz - az * cy) * p.x + (az * cx - ax * cz) * p.y + (ax * cy - ay * cx) * p.z;
            if ((flags & (1u << 14)) || !(triple > 0)) {
                float depth = 0;
                // 0 reuses the last shared depth, 1 takes the nearest corner, 2 the farthest, and
                // 3 uses depth 0 without touching the shared value. Skipped faces leave it alone
                // as well.
                switch ((flags >> 10) & 3) {
                case 0:
                    depth = shared_depth;
                    break;
                case 1:
                    depth = std::min(std::min(a->z, b->z), std::min(c->z, d->z));
                    shared_depth = depth;
                    break;
                case 2:
                    depth = std::max(std::max(a->z, b->z), std::max(c->z, d->z));
                    shared_depth = depth;
                    break;
                default:
                    break;
                }
                const float* m = view_.matrix;
                const float nx0 = data_float(data_address, record + 1);
                const float ny0 = data_float(data_address, record + 2);
                const float nz0 = data_float(data_address, record + 3);
                // A direction has no position, so the translation is left out. The length is
                // divided out below, because the matrix may scale.
                const float nx = m[0] * nx0 + m[3] * ny0 + m[6] * nz0;
                const float ny = m[1] * nx0 + m[4] * ny0 + m[7] * nz0;
                const float nz = m[2] * nx0 + m[5] * ny0 + m[8] * nz0;
                const float size = std::sqrt(nx * nx + ny * ny + nz * nz);
                float dot = (nx / size) * view_.light[0] + (ny / size) * view_.light[1] + (nz / size) * view_.light[2];
                if (dot < 0)
                    dot = 0;
                const material_t& material = view_.materials[(flags >> 17) & 15];
                float intensity = dot * material.diffuse + material.ambient;
                if (intensity > 1.0f)
                    intensity = 1.0f;
                // Brings 0 to 255 down to 64 levels: intensity 0.5 gives 127 and then 31. A zero
                // normal makes the intensity NaN, which saturate turns into level 0.
                int32_t level = saturate(intensity * 255.0f) >> 2;
                level = std::min(63, std::max(0, level));

                polygon_t polygon;
                polygon.v[0] = b;
                polygon.v[1] = a;
                polygon.v[2] = c;
                polygon.v[3] = d;
                polygon.depth = depth;
                polygon.colour =
                    polygon_colour(colour_index_address, static_cast<uint32_t>(level), (flags & (1u << 13)) != 0);
                clip_polygon(0, polygon);
            }
        }
        edge_dropped = dropped;
        follow_edge(link, a, b, c, d);
        // Records that draw nothing count too, so the allowance bounds the work and not just the
        // output.
        --object_records_left_;
        ++count;
        // A limit of 0 means none; the object then runs to its end record or until an allowance is
        // spent.
        if (limit != 0 && count == limit)
            break;
    }
}
