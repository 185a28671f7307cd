// Screen strips, plane clipping, the depth sort and the flat quadrilateral fill of the Model 1 renderer.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "boards/model1/video/model1_video.h"

namespace {

// NaN sorts as the largest depth, so the order stays strict-weak.
bool drawn_before(const model1_video::polygon_t* a, const model1_video::polygon_t* b)
{
    const bool a_nan = std::isnan(a->depth);
    const bool b_nan = std::isnan(b->depth);
    // Larger depths come first, so nearer polygons are painted over farther ones.
    if (a_nan != b_nan)
        return a_nan;
    if (!a_nan && a->depth != b->depth)
        return a->depth > b->depth;
    // Both pointers lead into polygons_, so equal depths keep the order of queueing and the later
    // polygon ends on top. std::sort alone would not promise that.
    return a < b;
}

}  // namespace

// Draws a strip whose points are already in screen units, so it goes straight to queue_polygon
// without matrix, lighting or clipping. Two points make the first edge, and each record adds c and
// d to the current edge. Returns the position after the strip and leaves the words consumed in
// used.
uint32_t model1_video::draw_screen_strip(uint32_t position, uint32_t budget, uint32_t& used)
{
    auto strip_float = [&](uint32_t at) {
        const uint32_t bits = list_long(at);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    };
    bool dropped = false;
    // With the pool used up, scratch points keep the edge moving. dropped then stays set for the
    // rest of the strip, because a queued polygon must not point at scratch points that the next
    // record overwrites.
    auto take = [&](int scratch) {
        point_t* point = new_point();
        if (!point) {
            dropped = true;
            point = &scratch_[scratch];
        }
        return point;
    };
    auto read_point = [&](point_t* point, uint32_t at) {
        point->x = strip_float(at);
        point->y = strip_float(at + 2);
        point->z = strip_float(at + 4);
        point->px = point->x;
        point->py = point->y;
        // Just the origin is applied here, not scale or offset. Rows grow downwards, so y is
        // subtracted: origin_y 200 and y 50 give row 150.
        point->sx = model1_video::saturate(static_cast<float>(view_.origin_x) + point->x);
        point->sy = model1_video::saturate(static_cast<float>(view_.origin_y) - point->y);
    };

    uint32_t colour_index_address = list_long(position + 2);
    point_t* a = take(0);
    point_t* b = take(1);
    read_point(a, position + 6);
    read_point(b, position + 14);
    uint32_t at = position + 20;
    used = 20;
    // The budget is tested once per record, so the last record can carry used past it. Position
    // reads wrap within the buffer, and the caller's loop then ends.
    while (used < budget && !frame_full_) {
        const uint32_t flags = list_word(at);
        const uint32_t kind = flags & 3;
        if (kind == 0) {
            used += 2;
            return at + 2;
        }
        // The step comes before the colour lookup and also happens for records that draw nothing.
        if (flags & (1u << 12))
            ++colour_index_address;
        const bool stipple = (flags & (1u << 13)) != 0;
        // The high byte is halved and capped: 80 gives level 40, 144 gives 72 and so 63.
        const uint32_t level = std::min<uint32_t>(63, (list_word(at + 3) >> 8) / 2);
        point_t* c = take(0);
        point_t* d = take(1);
        read_point(c, at + 6);
        float depth;
        uint32_t length;
        // A triangle is a quad whose last corner repeats. Its record is shorter and has no depth
        // of its own, so the z of c serves.
        if (kind == 2) {
            *d = *c;
            depth = c->z;
            length = 12;
        } else {
            depth = strip_float(at + 12);
            read_point(d, at + 14);
            length = 20;
        }
        const uint32_t link = (flags >> 8) & 3;
        // A link of 0 draws nothing, yet follow_edge below still moves on to c and d, so a strip
        // can start afresh elsewhere.
        if (link != 0 && !dropped) {
            polygon_t polygon;
            // b, a, c, d goes round the outline; a, b, c, d would cross over itself.
            polygon.v[0] = b;
            polygon.v[1] = a;
            polygon.v[2] = c;
            polygon.v[3] = d;
            polygon.depth = depth;
            polygon.colour = polygon_colour(colour_index_address, level, stipple);
            queue_polygon(polygon);
        }
        follow_edge(link, a, b, c, d);
        used += length;
        at += length;
    }
    return at;
}

// Copies the polygon but not its points, which have to stay in place until the flush. There are
// two limits: the buffer between flushes and the frame's allowance. Spending the allowance sets
// frame_full_ and so ends the list walk; a full buffer merely drops the polygon.
void model1_video::queue_polygon(const polygon_t& polygon)
{
    if (polygons_left_ == 0 || polygon_end_ == polygons_.size())
        return;
    polygons_[polygon_end_++] = polygon;
    if (--polygons_left_ == 0)
        frame_full_ = true;
}

// Cuts the polygon against the planes from plane onwards and queues what is left. A cut yields up
// to two pieces, and each goes on with the next plane, so five planes give at most 32. The near
// plane has to be first: the later ones rely on a positive z.
void model1_video::clip_polygon(int plane, const polygon_t& polygon)
{
    for (; plane < 5; ++plane) {
        unsigned outside = 0;
        for (int i = 0; i < 4; ++i)
            if (planes_[plane].outside(view_, *polygon.v[i]))
                outside |= 1u << i;
        if (outside == 0)
            continue;
        if (outside == 0xF)
            return;
        int k = 0;
        // Finds the first outside corner after an inside one, which exists because the mask is
        // neither 0 nor 0xF. Mask 1001 (corners 0 and 3 outside) gives k = 3. From here on a is
        // outside and d is inside.
        while (!((outside >> k) & 1) || ((outside >> ((k + 3) & 3)) & 1))
            ++k;
        point_t* a = polygon.v[k];
        point_t* b = polygon.v[(k + 1) & 3];
        point_t* c = polygon.v[(k + 2) & 3];
        point_t* d = polygon.v[(k + 3) & 3];
        const bool b_out = (outside >> ((k + 1) & 3)) & 1;
        const bool c_out = (outside >> ((k + 2) & 3)) & 1;
        auto cut = [&](const point_t* p, const point_t* q) -> point_t* {
            point_t* made = new_point();
            if (made)
                planes_[plane].cut(view_, *made, *p, *q);
            return made;
        };
        auto piece = [&](point_t* p0, point_t* p1, point_t* p2, point_t* p3) {
            // A null point means the pool ran out during a cut; just the piece that needs it is
            // lost.
            if (!p0 || !p1 || !p2 || !p3)
                return;
            polygon_t next = polygon;
            next.v[0] = p0;
            next.v[1] = p1;
            next.v[2] = p2;
            next.v[3] = p3;
            clip_polygon(plane + 1, next);
        };
        // Cutting off one corner leaves five, drawn as a quad and a triangle that share the edge
        // from ab to d.
        if (!b_out && !c_out) {
            point_t* ab = cut(a, b);
            point_t* da = cut(d, a);
            piece(ab, b, c, d);
            piece(d, da, ab, ab);
        } else if (b_out && !c_out) {
            point_t* bc = cut(b, c);
            point_t* da = cut(d, a);
            piece(bc, c, d, da);
        } else if (!b_out && c_out) {
            // Opposite corners are outside, which a twisted or concave quad can bring about. The
            // corners b and d remain as separate triangles.
            point_t* ab = cut(a, b);
            point_t* bc = cut(b, c);
            point_t* cd = cut(c, d);
            point_t* da = cut(d, a);
            piece(ab, b, bc, bc);
            piece(cd, d, da, da);
        } else {
            point_t* cd = cut(c, d);
            point_t* da = cut(d, a);
            piece(cd, d, da, da);
        }
        // The pieces have already been through the remaining planes, so the uncut polygon must not
        // be queued as well.
        return;
    }
    queue_polygon(polygon);
}

// Draws the queue, sorted or in list order, and then hands back both pools. Points taken before a
// flush are reused after it, so no edge may be kept across one.
void model1_video::flush_polygons(bitmap_rgb32& target, const rect_t& clip, bool sort)
{
    const std::size_t count = polygon_end_;
    if (count != 0) {
        // Pointers are sorted instead of polygons, which keeps the swaps small and gives
        // drawn_before its tie-break.
        for (std::size_t i = 0; i < count; ++i)
            sort_[i] = &polygons_[i];
        if (sort)
            std::sort(sort_.begin(), sort_.begin() + static_cast<std::ptrdiff_t>(count), drawn_before);
        const rect_t viewport{std::max(view_.left, clip.left), std::max(view_.top, clip.top),
                              std::min(view_.right, clip.right), std::min(view_.bottom, clip.bottom)};
        // One polygon covers at most the screen, so a frame fills at most one screen past its budget.
        for (std::size_t i = 0; i < count; ++i) {
            // The pixel count runs on over the flushes of a frame. Reaching the budget also stops
            // the list walk through frame_full_.
            if (statistics_.pixels >= pixels_per_frame) {
                frame_full_ = true;
                break;
            }
            fill_quad(target, viewport, *sort_[i]);
            ++statistics_.polygons;
        }
    }
    polygon_end_ = 0;
    vertex_cursor_ = 0;
}

// Both ends are 16.16 fixed point and inclusive; the shift rounds down, also for negative x. A
// stippled span counts all its pixels in the statistics, although it writes every other one.
void model1_video::fill_span(bitmap_rgb32& target, const rect_t& viewport, uint32_t colour, int32_t row,
                             int64_t x_from, int64_t x_to)
{
    if (row < viewport.top || row > viewport.bottom)
        return;
    const int64_t first = std::max<int64_t>(x_from >> 16, viewport.left);
    const int64_t last = std::min<int64_t>(x_to >> 16, viewport.right);
    if (first > last)
        return;
    statistics_.pixels += static_cast<uint64_t>(last - first + 1);
    uint32_t* line = target.row(row);
    if (colour & (1u << 24)) {
        int64_t x = first;
        // Stippling writes the pixels where x and row differ in parity: on row 10 a span from x =
        // 4 starts at 5. Neighbouring rows are shifted by one, which makes a checkerboard.
        if (((x ^ row) & 1) == 0)
            ++x;
        for (; x <= last; x += 2)
            line[x] = colour;
    } else {
        std::fill(line + first, line + last + 1, colour);
    }
}

// Fills first_row up to, but not including, end_row. Both x values are references and leave here
// advanced to end_row, ready for the next stretch. Below the viewport they stay put, as nothing
// further down is drawn.
void model1_video::fill_spans(bitmap_rgb32& target, const rect_t& viewport, uint32_t colour, int64_t& first_x,
                              int64_t& second_x, int64_t first_slope, int64_t second_slope, int32_t first_row,
                              int32_t end_row)
{
    if (first_row > viewport.bottom)
        return;
    if (end_row <= viewport.top) {
        first_x += static_cast<int64_t>(end_row - first_row) * first_slope;
        second_x += static_cast<int64_t>(end_row - first_row) * second_slope;
        return;
    }
    int32_t row = first_row;
    // Rows above the viewport are passed in one multiplication, so a tall polygon costs no time
    // off screen.
    if (row < viewport.top) {
        const int64_t skipped = viewport.top - row;
        first_x += skipped * first_slope;
        second_x += skipped * second_slope;
        row = viewport.top;
    }
    // The sides are settled once per stretch. At a shared corner both x are equal and the slopes
    // decide: with -2 and 3 the first side is the left one.
    const bool first_left = first_x < second_x || (first_x == second_x && first_slope < second_slope);
    int64_t& left = first_left ? first_x : second_x;
    int64_t& right = first_left ? second_x : first_x;
    const int64_t left_slope = first_left ? first_slope : second_slope;
    const int64_t right_slope = first_left ? second_slope : first_slope;
    for (; row < end_row && row <= viewport.bottom; ++row) {
        fill_span(target, viewport, colour, row, left, right);
        left += left_slope;
        right += right_slope;
    }
}

// Walks two chains of edges down from the top vertex, one each way round the quad, and fills
// between them in stretches that end where either chain meets a vertex.
void model1_video::fill_quad(bitmap_rgb32& target, const rect_t& viewport, const polygon_t& polygon)
{
    const point_t* const* v = polygon.v;
    int top = 0;
    int32_t y_top = v[0]->sy;
    int32_t y_bottom = v[0]->sy;
    for (int i = 1; i < 4; ++i) {
        if (v[i]->sy < y_top) {
            y_top = v[i]->sy;
            top = i;
        }
        y_bottom = std::max(y_bottom, v[i]->sy);
    }
    // A quad on a single row has no edge that descends, so it is drawn as one span from its lowest
    // to its highest x.
    if (y_top == y_bottom) {
        int32_t low = v[0]->sx, high = v[0]->sx;
        for (int i = 1; i < 4; ++i) {
            low = std::min(low, v[i]->sx);
            high = std::max(high, v[i]->sx);
        }
        // Coordinates reach 2^30 in size, so the fixed-point value needs 64 bits.
        fill_span(target, viewport, polygon.colour, y_top, static_cast<int64_t>(low) * 65536,
                  static_cast<int64_t>(high) * 65536);
        return;
    }
    if (y_top > viewport.bottom || y_bottom <= viewport.top)
        return;
    const int32_t last_row = std::min(y_bottom, viewport.bottom);

    // A chain stands at the last vertex it passed and heads for the next one below its row.
    struct chain_t {
        int at = 0;
        int next = 0;
        int64_t x = 0;
        int64_t slope = 0;
    };
    auto restart = [&](chain_t& chain, int step, int32_t row) {
        int next = (chain.at + step) & 3;
        // Vertices at or above the row are passed over, which takes care of horizontal edges and
        // repeated corners. The guard stops after one lap when nothing lies lower.
        for (int guard = 0; guard < 4 && v[next]->sy <= row; ++guard) {
            chain.at = next;
            next = (next + step) & 3;
        }
        chain.next = next;
        chain.x = static_cast<int64_t>(v[chain.at]->sx) * 65536;
        const int64_t dy = static_cast<int64_t>(v[next]->sy) - v[chain.at]->sy;
        // From (10, 0) to (20, 4) the slope is 163840, or 2.5 pixels per row. Without a lower
        // vertex it is 0, which avoids dividing by zero.
        chain.slope = dy > 0 ? (static_cast<int64_t>(v[next]->sx) - v[chain.at]->sx) * 65536 / dy : 0;
    };
    chain_t backward{top, top, 0, 0};
    chain_t forward{top, top, 0, 0};
    // A step of 3 modulo 4 is one vertex back.
    restart(backward, 3, y_top);
    restart(forward, 1, y_top);

    int32_t row = y_top;
    for (int guard = 0; guard < 8; ++guard) {
        const int32_t backward_row = v[backward.next]->sy;
        const int32_t forward_row = v[forward.next]->sy;
        const int32_t next_row = std::min(backward_row, forward_row);
        // No progress means that a chain has run out of lower vertices.
        if (next_row <= row)
            break;
        if (next_row > last_row) {
            fill_spans(target, viewport, polygon.colour, backward.x, forward.x, backward.slope, forward.slope, row,
                       last_row + 1);
            return;
        }
        fill_spans(target, viewport, polygon.colour, backward.x, forward.x, backward.slope, forward.slope, row,
                   next_row);
        row = next_row;
        // Just the chain that reached its vertex restarts. It takes x from the vertex itself, so
        // rounding from the edge above is not carried on.
        if (backward_row == row)
            restart(backward, 3, row);
        if (forward_row == row)
            restart(forward, 1, row);
        // fill_spans leaves out its end row, so the bottom row is drawn here.
        if (row == last_row) {
            if (backward.x <= forward.x)
                fill_span(target, viewport, polygon.colour, row, backward.x, forward.x);
            return;
        }
    }
}
