#pragma once
// Where pictures go inside the output: integer scaling, aspect fitting, the framed style and the
// two side-by-side screens. Rectangles count y from the bottom, as OpenGL does.
#include <cstdint>
#include <vector>

#include "video/window_placement.h"

struct frame_layout_request {
    int32_t output_width = 0;
    int32_t output_height = 0;
    int32_t frame_width = 0;
    int32_t frame_height = 0;
    int32_t display_width = 0;  // the picture's shape; below 1 means the frame's own size
    int32_t display_height = 0;
    bool integer_scaling = true;
    bool fullscreen = false;
    bool dual_output = false;   // `output` is 1
    bool single_screen = false; // single screen only, a presenter, or the overlay open
};

struct frame_layout {
    std::vector<screen_rect> areas;
    bool framed = false;
    bool labels = false;
    bool second_window = false;
    bool integer_scaling = false;
};

frame_layout layout_frame(const frame_layout_request& request);

// The largest shape_w:shape_h rectangle inside `box`, centred.
screen_rect fit_rect(const screen_rect& box, int64_t shape_width, int64_t shape_height);
// The picture's rectangle inside one area.
screen_rect picture_rect(const screen_rect& area, bool framed, bool integer_scaling, int32_t frame_width,
                         int32_t frame_height, int32_t display_width, int32_t display_height);
// The framed style's inset for an area.
int32_t frame_inset(const screen_rect& area);
// `picture` grown by `margin` on every side and clipped to the output.
screen_rect grow_clipped(const screen_rect& picture, int32_t margin, int32_t output_width, int32_t output_height);

// The board colour pass on one 8-bit component before the gamma table: a zero component
// brightens under a fade above unity.
uint32_t board_color_component(uint32_t component, uint32_t fade);
