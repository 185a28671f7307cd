#pragma once
// The arithmetic the output presenter shares between its Vulkan and software paths: picture
// fitting, the two-pane split, frame borders, the fixed 4:3 window size, the swapchain choices
// and the CPU composition of the transfer bridge. Kept free of SDL and of any Vulkan device so
// every rule can be checked against given sizes and surface lists.
#include <array>
#include <cstdint>
#include <vector>

#include <vulkan/vulkan_core.h>

#include "video/window_placement.h"

screen_rect fit_picture_rect(int32_t x_offset, int32_t area_width, int32_t area_height, int32_t aspect_width,
                             int32_t aspect_height, int32_t source_width, int32_t source_height,
                             bool integer_scaling, bool fullscreen, bool framed);

struct picture_pane {
    int32_t x = 0;
    int32_t width = 0;
    bool operator==(const picture_pane&) const = default;
};
// One or two panes, held in place: the bridge lays out every frame without allocating.
struct pane_list {
    std::array<picture_pane, 2> items{};
    int32_t count = 0;
    const picture_pane* begin() const { return items.data(); }
    const picture_pane* end() const { return items.data() + count; }
};
// One pane of the full width unless `two`; the Vulkan paths and the software path use different gaps.
pane_list vulkan_panes(int32_t width, bool two);
pane_list software_panes(int32_t width, bool two);

struct border_fill {
    screen_rect rect;
    uint8_t red = 0, green = 0, blue = 0;
};
// The two rectangles drawn under a framed picture, outer first.
std::array<border_fill, 2> frame_borders(const screen_rect& picture);

// A bezel picture: RGBA top row first, with the screen window inside it in bezel pixels. `window_clear`: every
// pixel of the window is clear, so the CPU paths draw only the bands around it.
struct bezel_image {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    screen_rect screen;
    bool window_clear = false;
    bool usable() const { return pixels && width >= 1 && height >= 1 && screen.width >= 1 && screen.height >= 1; }
};
// Whether every pixel of the bezel's screen window is clear (alpha 0); false for an unusable bezel.
bool bezel_window_clear(const bezel_image& bezel);
// The bands of a bezel around its screen window (above, below, left, right), each in bezel pixels and where it
// lands when the bezel is drawn in `drawn`; the bands tile the bezel's rectangle but for the window. Empty ones
// have no width or height.
struct bezel_band {
    screen_rect source;
    screen_rect target;
};
std::array<bezel_band, 4> bezel_bands(const bezel_image& bezel, const screen_rect& drawn);

// A bezel fitted to a pane keeping its shape, and the picture in its screen window keeping the picture's own
// aspect (a 4:3 window around a vertical game must not stretch it). Every renderer lays a bezel out here.
struct bezel_layout {
    screen_rect bezel;
    screen_rect picture;
};
bezel_layout fit_bezel(int32_t pane_x, int32_t pane_width, int32_t extent_height, int32_t bezel_width,
                       int32_t bezel_height, const screen_rect& screen, int32_t aspect_width, int32_t aspect_height);
// Overlay slot 1: centred at the top, scaled down to fit the extent.
screen_rect top_slot_rect(int32_t extent_width, int32_t extent_height, int32_t slot_width, int32_t slot_height);

// `size_output_window`: unlike the renderer's own window sizing it has no half-width rule for
// cabinet nodes 1 and 2.
void output_window_size_in(const screen_rect& area, const window_borders& borders, int32_t requested_width,
                           int32_t& out_width, int32_t& out_height);
// `move_window_to_display`'s position: centres on an axis when the difference is -1 or more.
void display_window_position(const screen_rect& display, int32_t window_width, int32_t window_height,
                             bool centred, int32_t& out_x, int32_t& out_y);

// Swapchain choices over what the surface reports.
struct surface_format_choice {
    int32_t index = -1; // -1: no formats at all
    bool warn_no_unorm = false;
};
surface_format_choice choose_surface_format(const std::vector<VkSurfaceFormatKHR>& formats);
// The text of the "Vulkan swapchain format" line.
const char* swapchain_format_name(VkFormat format);
VkPresentModeKHR choose_present_mode(const std::vector<VkPresentModeKHR>& modes, bool vsync, int32_t wall_count);
uint32_t choose_image_count(const VkSurfaceCapabilitiesKHR& caps);
VkExtent2D choose_swapchain_extent(const VkSurfaceCapabilitiesKHR& caps, int32_t window_width,
                                   int32_t window_height);
VkCompositeAlphaFlagBitsKHR choose_composite_alpha(VkCompositeAlphaFlagsKHR supported);

// The transfer bridge's host buffer is tightly packed, 4 bytes a pixel.
struct pixel_target {
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;
    bool blue_first = false;
};
// Fills the part of `rect` inside the target with an opaque colour.
void fill_rect_rgba(const pixel_target& target, const screen_rect& rect, uint8_t red, uint8_t green, uint8_t blue);
// Entry j is the source column for destination column j of a picture `width` wide.
void build_column_map(std::vector<int32_t>& map, int32_t width, int32_t source_width);
// Scales bottom-up RGBA `source` into `rect` (clipped to the target) through `map`, which must hold
// rect.width entries.
void draw_scaled_picture(const pixel_target& target, const screen_rect& rect, const uint8_t* source,
                         int32_t source_width, int32_t source_height, const std::vector<int32_t>& map);
// The overlay's size once clipped to a target it is drawn on at (12, 12).
void clip_overlay(int32_t overlay_width, int32_t overlay_height, int32_t target_width, int32_t target_height,
                  int32_t& out_width, int32_t& out_height);
// Blends a top-down straight-alpha RGBA overlay at (12, 12), clipped to the target.
void blend_overlay(const pixel_target& target, const uint8_t* overlay, int32_t overlay_width, int32_t overlay_height);
// Blends a top-down straight-alpha RGBA image scaled into `rect` (nearest texel), clipped to the target; `map` is
// scratch for its source columns. The pixels whose texels lie in `clear` (image pixels, when given) are passed over.
void blend_scaled_image(const pixel_target& target, const screen_rect& rect, const uint8_t* image, int32_t image_width,
                        int32_t image_height, std::vector<int32_t>& map, const screen_rect* clear = nullptr);

// The bridge's whole CPU frame: clears the target, fits the bottom-up picture into one or two panes
// (framed when dual and not single, in the bezel's window when one is given and the picture is not single),
// scales it through `column_map`, lays the bezel over it and blends the overlay.
// Returns the first pane's picture rectangle.
struct bridge_layout {
    bool dual = false;
    bool fullscreen = false;
    bool integer_scaling = false;
    bool single = false;
    int32_t aspect_width = 0; // below 1: the source size
    int32_t aspect_height = 0;
    bezel_image bezel;
};
screen_rect compose_bridge_frame(const pixel_target& target, const uint8_t* pixels, int32_t width, int32_t height,
                                 const uint8_t* overlay, int32_t overlay_width, int32_t overlay_height,
                                 const bridge_layout& layout, std::vector<int32_t>& column_map);
