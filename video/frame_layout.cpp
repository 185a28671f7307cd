/*
 * Divides the output into one or two picture areas and works out where a picture sits inside an
 * area. layout_frame makes the choice of areas, frame style and scaling; picture_rect then places
 * a picture in an area from the framed and integer scaling flags, using frame_inset for the margin
 * and fit_rect for the aspect. The functions share no state, so each result depends on the
 * arguments alone.
 */
#include "video/frame_layout.h"

#include <algorithm>

frame_layout layout_frame(const frame_layout_request& request)
{
    frame_layout layout;
    // An output of zero or negative size counts as one pixel, which keeps the first area
    // non-empty.
    const int32_t width = std::max(request.output_width, 1);
    const int32_t height = std::max(request.output_height, 1);
    layout.areas.push_back({0, 0, width, height});
    layout.integer_scaling = request.integer_scaling && !request.fullscreen;
    if (request.single_screen || !request.dual_output)
        return layout;
    layout.framed = true;
    layout.labels = true;
    if (!request.fullscreen) {
        layout.second_window = true;
        layout.integer_scaling = request.integer_scaling;
        return layout;
    }
    // A 1920 wide output gets a gap of 48, so both screens are 936 wide and the right one starts
    // at 984.
    const int32_t gap = width < 960 ? 24 : width / 40;
    const int32_t left = std::clamp((width - gap) / 2, 1, std::max(width - 1, 1));
    layout.areas = {{0, 0, left, height}, {left + gap, 0, width - left - gap, height}};
    layout.integer_scaling = false;
    return layout;
}

screen_rect fit_rect(const screen_rect& box, int64_t shape_width, int64_t shape_height)
{
    if (shape_width < 1 || shape_height < 1)
        return box;
    int64_t width = box.width;
    int64_t height = box.height;
    // Cross-multiplying in 64 bits compares the two ratios without rounding. For 4:3 in 1920x1080,
    // 4320 is not above 5760, so the height stays and the width becomes 1440, starting at x 240.
    if (shape_width * box.height > shape_height * box.width)
        height = box.width * shape_height / shape_width;
    else
        width = box.height * shape_width / shape_height;
    width = std::max<int64_t>(width, 1);
    height = std::max<int64_t>(height, 1);
    return {box.x + static_cast<int32_t>((box.width - width) / 2), box.y + static_cast<int32_t>((box.height - height) / 2),
            static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

int32_t frame_inset(const screen_rect& area)
{
    const int32_t m = std::min(area.width, area.height);
    // The shift gives 12 at 384, so the inset has no jump there; it stops growing at 30.
    return m < 384 ? 12 : std::min(m >> 5, 30);
}

screen_rect picture_rect(const screen_rect& area, bool framed, bool integer_scaling, int32_t frame_width,
                         int32_t frame_height, int32_t display_width, int32_t display_height)
{
    const int64_t w = std::max(frame_width, 1);
    const int64_t h = std::max(frame_height, 1);
    const int64_t dw = display_width < 1 ? w : display_width;
    const int64_t dh = display_height < 1 ? h : display_height;
    if (framed) {
        const int32_t inset = frame_inset(area);
        const screen_rect box{area.x + inset, area.y + inset, std::max(area.width - 2 * inset, 1),
                              std::max(area.height - 2 * inset, 1)};
        // The framed style ignores the display shape and the scaling flag: it takes the largest
        // whole multiple of the frame, and shrinks by aspect only when not even one fits.
        const int64_t k = std::min(box.width / w, box.height / h);
        if (k >= 1) {
            const auto pw = static_cast<int32_t>(w * k);
            const auto ph = static_cast<int32_t>(h * k);
            return {box.x + (box.width - pw) / 2, box.y + (box.height - ph) / 2, pw, ph};
        }
        return fit_rect(box, w, h);
    }
    if (integer_scaling) {
        const int64_t k = std::min(area.width / w, area.height / h);
        // The whole multiple only sets the bounding box; the display shape is then fitted inside
        // it, so one side may end up off a whole multiple.
        screen_rect box = area;
        if (k >= 1) {
            const auto bw = static_cast<int32_t>(w * k);
            const auto bh = static_cast<int32_t>(h * k);
            box = {area.x + (area.width - bw) / 2, area.y + (area.height - bh) / 2, bw, bh};
        }
        return fit_rect(box, dw, dh);
    }
    return fit_rect(area, dw, dh);
}

screen_rect grow_clipped(const screen_rect& picture, int32_t margin, int32_t output_width, int32_t output_height)
{
    const int32_t x0 = std::max(picture.x - margin, 0);
    const int32_t y0 = std::max(picture.y - margin, 0);
    const int32_t x1 = std::min(picture.x + picture.width + margin, output_width);
    const int32_t y1 = std::min(picture.y + picture.height + margin, output_height);
    // A picture wholly outside the output gives zero size, not a negative one.
    return {x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

uint32_t board_color_component(uint32_t component, uint32_t fade)
{
    const uint32_t c = fade > 0x100 && component == 0 ? 1 : component;
    // Unity is 0x100: component 200 under fade 0x180 gives 300, held at 255.
    return std::min<uint32_t>((c * fade) >> 8, 255);
}
