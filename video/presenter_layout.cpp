/*
 * Turns sizes and surface capabilities into rectangles and swapchain settings, and composes whole
 * frames on the CPU. compose_bridge_frame joins the drawing half: it asks for the panes, gets a
 * picture rectangle per pane from fit_bezel or fit_picture_rect, then paints borders, picture,
 * bezel and finally the overlay, each over what came before. Nothing is remembered between calls.
 * The one shared buffer is the caller's column map, which belongs to whichever image was scaled
 * last and so must be rebuilt before each use. The swapchain choosers work purely on the values
 * passed in and make no Vulkan calls.
 */
#include "video/presenter_layout.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t overlay_margin = 12;

// The largest AW:AH rectangle inside a box.
void keep_aspect(int64_t box_width, int64_t box_height, int64_t aspect_width, int64_t aspect_height,
                 int64_t& width, int64_t& height)
{
    // Cross-multiplying compares the two shapes without rounding. For 4:3 in a 1920x1080 box, 3 *
    // 1920 = 5760 exceeds 4 * 1080 = 4320, so the box is too wide: the height stays 1080 and the
    // width becomes 4 * 1080 / 3 = 1440.
    if (aspect_height * box_width > aspect_width * box_height) {
        width = aspect_width * box_height / aspect_height;
        height = box_height;
    } else {
        width = box_width;
        height = aspect_height * box_width / aspect_width;
    }
}

pane_list one_pane(int32_t width) { return {{{{0, width}}}, 1}; }

// The right pane takes whatever the left pane and the gap leave, so an odd pixel goes to the
// right: 1921 wide with a gap of 24 gives 948 and 949. `clamp_left` decides what a very narrow
// width does: keep two panes with the left at least 1 wide, or fall back to one pane.
pane_list split_panes(int32_t width, int32_t gap, bool clamp_left)
{
    if (clamp_left) {
        int32_t left = width - gap <= 1 ? 1 : (width - gap) / 2;
        left = std::max(1, std::min(left, width - 1));
        return {{{{0, left}, {gap + left, width - gap - left}}}, 2};
    }
    // With one pixel or less to share, the halving below would give a left pane of width 0. Two
    // pixels are enough: width 14 and gap 12 give two panes of 1.
    if (width - gap <= 1)
        return one_pane(width);
    const int32_t left = (width - gap) / 2;
    return {{{{0, left}, {gap + left, width - gap - left}}}, 2};
}

} // namespace

// Sizes the picture by one of two rules, then centres it. A framed picture keeps the source's own
// shape and ignores the aspect arguments; an unframed one follows the aspect. Only x takes an
// offset, so a caller whose area starts lower down must add its own y afterwards, as fit_bezel
// does.
screen_rect fit_picture_rect(int32_t x_offset, int32_t area_width, int32_t area_height, int32_t aspect_width,
                             int32_t aspect_height, int32_t source_width, int32_t source_height,
                             bool integer_scaling, bool fullscreen, bool framed)
{
    // A zero source or aspect would divide by zero; treat it as one pixel.
    const int64_t sw = std::max(source_width, 1);
    const int64_t sh = std::max(source_height, 1);
    const int64_t asw = std::max(aspect_width, 1);
    const int64_t ash = std::max(aspect_height, 1);
    int64_t width = 0;
    int64_t height = 0;
    if (framed) {
        const int32_t smaller = std::min(area_width, area_height);
        // Total margin for both sides. The steps meet at 384, where 2 * (384 / 32) is also 24, and
        // growth stops at 60 from 960 up. Half of the smallest margin is 12, which leaves room for
        // the 10 pixel outer border from frame_borders.
        const int32_t margin = smaller < 384 ? 24 : 2 * std::min(smaller / 32, 30);
        const int64_t aw = std::max(area_width - margin, 1);
        const int64_t ah = std::max(area_height - margin, 1);
        // Whole-number scale, 0 when the source is larger than the space on either axis; the
        // branches below then shrink it fractionally. A 320x240 source in a 948x1080 pane has
        // margin 58, so min(890 / 320, 1022 / 240) = 2 and the picture is 640x480.
        const int64_t s = std::min(aw / sw, ah / sh);
        if (s > 0) {
            width = sw * s;
            height = sh * s;
        } else if (sh * aw > sw * ah) {
            width = sw * ah / sh;
            height = ah;
        } else {
            width = aw;
            height = sh * aw / sw;
        }
    } else {
        const int64_t aw = std::max(area_width, 1);
        const int64_t ah = std::max(area_height, 1);
        int64_t box_width = aw;
        int64_t box_height = ah;
        // Integer scaling sets the box, not the final size, because the aspect is still fitted
        // inside it. A 320x224 source at 4:3 in a 1280x960 window scales by 4 to a 1280x896 box,
        // and the picture ends up 1194x896. If the source doesn't fit even once, the box stays the
        // whole area.
        if (!fullscreen && integer_scaling) {
            const int64_t s = std::min(aw / sw, ah / sh);
            if (s > 0) {
                box_width = sw * s;
                box_height = sh * s;
            }
        }
        keep_aspect(box_width, box_height, asw, ash, width, height);
    }
    screen_rect rect;
    rect.x = static_cast<int32_t>(x_offset + (area_width - width) / 2);
    rect.y = static_cast<int32_t>((area_height - height) / 2);
    // Rounding can bring a thin picture down to 0. The minimum of 1 matters to the scaling code,
    // which divides by the rectangle's width and height.
    rect.width = static_cast<int32_t>(std::max<int64_t>(width, 1));
    rect.height = static_cast<int32_t>(std::max<int64_t>(height, 1));
    return rect;
}

pane_list vulkan_panes(int32_t width, bool two)
{
    if (!two)
        return one_pane(width);
    // Both gap rules agree at the switch, as 960 / 80 is 12. At 1920 the gap is 24 and each pane
    // is 948 wide.
    return split_panes(width, width < 960 ? 12 : width / 80, false);
}

pane_list software_panes(int32_t width, bool two)
{
    if (!two)
        return one_pane(width);
    // Twice the Vulkan gap: 24 up to 960, then a fortieth of the width, so 48 at 1920.
    return split_panes(width, width < 960 ? 24 : width / 40, true);
}

std::array<border_fill, 2> frame_borders(const screen_rect& picture)
{
    // Grows the rectangle by the same amount on all four sides, hence twice that in each size. The
    // fills are solid, so the outer must be painted first: the inner then covers its middle,
    // leaving a dark ring 7 pixels wide around a light blue one of 3.
    auto grown = [&](int32_t by) {
        return screen_rect{picture.x - by, picture.y - by, picture.width + 2 * by, picture.height + 2 * by};
    };
    return {{{grown(10), 13, 29, 39}, {grown(3), 56, 198, 255}}};
}

void output_window_size_in(const screen_rect& area, const window_borders& borders, int32_t requested_width,
                           int32_t& out_width, int32_t& out_height)
{
    fit_window_size_in(area, borders, false, requested_width, out_width, out_height);
}

void display_window_position(const screen_rect& display, int32_t window_width, int32_t window_height,
                             bool centred, int32_t& out_x, int32_t& out_y)
{
    out_x = display.x;
    out_y = display.y;
    if (!centred)
        return;
    // A difference of -1 halves to 0, so a window one pixel too large sits at the display's
    // origin. Larger windows skip the centring and stay at the origin too, instead of starting
    // before the display's edge. A 1280 wide window on a 1920 wide display at x 1920 goes to 1920
    // + 320 = 2240.
    if (display.width - window_width >= -1)
        out_x += (display.width - window_width) / 2;
    if (display.height - window_height >= -1)
        out_y += (display.height - window_height) / 2;
}

// Searches in falling preference: UNORM with the sRGB colour space, then UNORM with any colour
// space, then simply the first entry with the warning set. Within a pass the surface's own order
// decides. An empty list gives index -1 without a warning, so the caller must check the index
// before using it.
surface_format_choice choose_surface_format(const std::vector<VkSurfaceFormatKHR>& formats)
{
    auto unorm = [](VkFormat f) { return f == VK_FORMAT_B8G8R8A8_UNORM || f == VK_FORMAT_R8G8B8A8_UNORM; };
    for (size_t i = 0; i < formats.size(); ++i)
        if (unorm(formats[i].format) && formats[i].colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR)
            return {static_cast<int32_t>(i), false};
    for (size_t i = 0; i < formats.size(); ++i)
        if (unorm(formats[i].format))
            return {static_cast<int32_t>(i), false};
    if (formats.empty())
        return {-1, false};
    return {0, true};
}

const char* swapchain_format_name(VkFormat format)
{
    switch (format) {
    case VK_FORMAT_B8G8R8A8_UNORM: return "B8G8R8A8_UNORM";
    case VK_FORMAT_R8G8B8A8_UNORM: return "R8G8B8A8_UNORM";
    case VK_FORMAT_R8G8B8A8_SRGB: return "R8G8B8A8_SRGB (will look washed out)";
    case VK_FORMAT_B8G8R8A8_SRGB: return "B8G8R8A8_SRGB (will look washed out)";
    default: return "other";
    }
}

// FIFO is the one mode Vulkan requires a presentable surface to support, so it can be returned
// without being looked up. Without vsync, mailbox comes first because it replaces the waiting
// image without tearing, whereas immediate may tear.
VkPresentModeKHR choose_present_mode(const std::vector<VkPresentModeKHR>& modes, bool vsync, int32_t wall_count)
{
    // Wall columns never wait for vsync: several windows would share one display's refresh.
    if ((vsync && wall_count <= 1) || modes.empty())
        return VK_PRESENT_MODE_FIFO_KHR;
    auto listed = [&](VkPresentModeKHR m) { return std::find(modes.begin(), modes.end(), m) != modes.end(); };
    if (listed(VK_PRESENT_MODE_MAILBOX_KHR))
        return VK_PRESENT_MODE_MAILBOX_KHR;
    if (listed(VK_PRESENT_MODE_IMMEDIATE_KHR))
        return VK_PRESENT_MODE_IMMEDIATE_KHR;
    return VK_PRESENT_MODE_FIFO_KHR;
}

uint32_t choose_image_count(const VkSurfaceCapabilitiesKHR& caps)
{
    // One image above the minimum lets the next frame be acquired while the surface holds its own.
    // A maximum of 0 means no limit and must not be treated as a cap: minimum 2 gives 3 with
    // maximum 0, but 2 with maximum 2.
    const uint32_t wanted = caps.minImageCount + 1;
    if (caps.maxImageCount != 0 && caps.maxImageCount <= wanted)
        return caps.maxImageCount;
    return wanted;
}

VkExtent2D choose_swapchain_extent(const VkSurfaceCapabilitiesKHR& caps, int32_t window_width, int32_t window_height)
{
    // A width of all ones means the surface takes its size from the swapchain. Any other value is
    // the surface's current size and is used as it is, whatever the window reports.
    if (caps.currentExtent.width != 0xFFFFFFFFu)
        return caps.currentExtent;
    // Negative sizes become 0 before the cast; otherwise they would wrap to huge values and clamp
    // to the maximum extent.
    const uint32_t w = static_cast<uint32_t>(std::max(window_width, 0));
    const uint32_t h = static_cast<uint32_t>(std::max(window_height, 0));
    // std::clamp is undefined when its upper bound is below the lower one, so the upper bound is
    // raised to at least the minimum.
    return {std::clamp(w, caps.minImageExtent.width, std::max(caps.minImageExtent.width, caps.maxImageExtent.width)),
            std::clamp(h, caps.minImageExtent.height,
                       std::max(caps.minImageExtent.height, caps.maxImageExtent.height))};
}

VkCompositeAlphaFlagBitsKHR choose_composite_alpha(VkCompositeAlphaFlagsKHR supported)
{
    // The list order is the preference: opaque first, so that the window's alpha has no effect on
    // the desktop where the surface allows it.
    for (VkCompositeAlphaFlagBitsKHR bit :
         {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR,
          VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR})
        if (supported & bit)
            return bit;
    return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
}

void fill_rect_rgba(const pixel_target& target, const screen_rect& rect, uint8_t red, uint8_t green, uint8_t blue)
{
    const int32_t x0 = std::max(rect.x, 0);
    const int32_t y0 = std::max(rect.y, 0);
    // The sum is made in 64 bits so that a far-off rectangle can't overflow. A rectangle wholly
    // outside gives an end at or before its start, and the loops do nothing.
    const int32_t x1 = static_cast<int32_t>(std::min<int64_t>(int64_t{rect.x} + rect.width, target.width));
    const int32_t y1 = static_cast<int32_t>(std::min<int64_t>(int64_t{rect.y} + rect.height, target.height));
    const uint8_t first = target.blue_first ? blue : red;
    const uint8_t third = target.blue_first ? red : blue;
    for (int32_t y = y0; y < y1; ++y) {
        uint8_t* p = target.pixels + static_cast<size_t>(y) * target.pitch + static_cast<size_t>(x0) * 4;
        for (int32_t x = x0; x < x1; ++x, p += 4) {
            p[0] = first;
            p[1] = green;
            p[2] = third;
            p[3] = 255;
        }
    }
}

void build_column_map(std::vector<int32_t>& map, int32_t width, int32_t source_width)
{
    const size_t count = static_cast<size_t>(std::max(width, 0));
    // The map grows but never shrinks, which spares an allocation per frame. Entries past `count`
    // may be left from a wider image, so the map's size says nothing about the current width.
    if (map.size() < count)
        map.resize(count);
    // Nearest column, rounded down: 320 source columns over 640 give 0, 0, 1, 1 and so on up to
    // 319. As j stays below `width`, the result stays below `source_width`. A width of 0 or less
    // gives no entries and so no division.
    for (size_t j = 0; j < count; ++j)
        map[j] = static_cast<int32_t>(static_cast<int64_t>(j) * source_width / width);
}

void draw_scaled_picture(const pixel_target& target, const screen_rect& rect, const uint8_t* source,
                         int32_t source_width, int32_t source_height, const std::vector<int32_t>& map)
{
    // Pictures and borders may reach past the extent; only the part inside is written.
    const int32_t x0 = std::max(rect.x, 0);
    const int32_t x1 = static_cast<int32_t>(std::min<int64_t>(int64_t{rect.x} + rect.width, target.width));
    // k counts rows from the rectangle's own top, so clipping doesn't shift the scaling: with
    // rect.y at -5, drawing starts at k = 5 on target row 0.
    const int32_t k0 = std::max(0, -rect.y);
    const int32_t k1 = static_cast<int32_t>(std::min<int64_t>(rect.height, int64_t{target.height} - rect.y));
    const size_t source_pitch = static_cast<size_t>(source_width) * 4;
    for (int32_t k = k0; k < k1; ++k) {
        // The source is stored bottom row first, so the row is flipped here. With 240 source rows
        // drawn 480 high, k = 0 reads row 239 and k = 479 reads row 0.
        const int64_t row = (source_height - 1) - int64_t{k} * source_height / rect.height;
        const uint8_t* src = source + static_cast<size_t>(row) * source_pitch;
        uint8_t* dst = target.pixels + static_cast<size_t>(rect.y + k) * target.pitch + static_cast<size_t>(x0) * 4;
        // The map starts at the rectangle's left edge, not the target's. If rect.x is -10, the
        // first visible column uses entry 10.
        const int32_t* columns = map.data() + (x0 - rect.x);
        const int32_t count = x1 - x0;
        if (target.blue_first) {
            for (int32_t j = 0; j < count; ++j, dst += 4) {
                const uint8_t* s = src + static_cast<size_t>(columns[j]) * 4;
                dst[0] = s[2];
                dst[1] = s[1];
                dst[2] = s[0];
                dst[3] = s[3];
            }
        } else {
            for (int32_t j = 0; j < count; ++j, dst += 4) {
                const uint8_t* s = src + static_cast<size_t>(columns[j]) * 4;
                dst[0] = s[0];
                dst[1] = s[1];
                dst[2] = s[2];
                dst[3] = s[3];
            }
        }
    }
}

void clip_overlay(int32_t overlay_width, int32_t overlay_height, int32_t target_width, int32_t target_height,
                  int32_t& out_width, int32_t& out_height)
{
    // The margin is taken off once, for the left and top, so a large overlay may run to the right
    // and bottom edges: 800 on a 640 wide target becomes 628. Targets smaller than the margin give
    // 0, and nothing is drawn.
    out_width = std::max(0, std::min(overlay_width, target_width - overlay_margin));
    out_height = std::max(0, std::min(overlay_height, target_height - overlay_margin));
}

void blend_overlay(const pixel_target& target, const uint8_t* overlay, int32_t overlay_width, int32_t overlay_height)
{
    if (!overlay || overlay_width <= 0 || overlay_height <= 0)
        return;
    int32_t width = 0;
    int32_t height = 0;
    clip_overlay(overlay_width, overlay_height, target.width, target.height, width, height);
    for (int32_t y = 0; y < height; ++y) {
        // Rows are stepped by the full overlay width, not the clipped one, since clipping leaves
        // the source layout unchanged.
        const uint8_t* s = overlay + static_cast<size_t>(y) * overlay_width * 4;
        uint8_t* d = target.pixels + static_cast<size_t>(y + overlay_margin) * target.pitch + overlay_margin * 4;
        for (int32_t x = 0; x < width; ++x, s += 4, d += 4) {
            const uint32_t a = s[3];
            if (a == 0)
                continue;
            // Adding 127 rounds to the nearest value instead of down. At alpha 128, 200 over 100
            // gives (25600 + 12700 + 127) / 255 = 150. The largest possible result is 255, so the
            // cast loses nothing.
            auto mix = [a](uint32_t src, uint32_t dst) {
                return static_cast<uint8_t>((src * a + dst * (255 - a) + 127) / 255);
            };
            const uint8_t first = s[target.blue_first ? 2 : 0];
            const uint8_t third = s[target.blue_first ? 0 : 2];
            d[0] = mix(first, d[0]);
            d[1] = mix(s[1], d[1]);
            d[2] = mix(third, d[2]);
            d[3] = 255;
        }
    }
}

bool bezel_window_clear(const bezel_image& bezel)
{
    if (!bezel.usable())
        return false;
    const int32_t x0 = std::clamp(bezel.screen.x, 0, bezel.width);
    const int32_t y0 = std::clamp(bezel.screen.y, 0, bezel.height);
    // Using x0 as the lower bound keeps the span from going negative. A window wholly outside the
    // bezel leaves nothing to scan and counts as clear.
    const int32_t x1 = static_cast<int32_t>(std::clamp<int64_t>(int64_t{bezel.screen.x} + bezel.screen.width, x0,
                                                                bezel.width));
    const int32_t y1 = static_cast<int32_t>(std::clamp<int64_t>(int64_t{bezel.screen.y} + bezel.screen.height, y0,
                                                                bezel.height));
    for (int32_t y = y0; y < y1; ++y) {
        // The extra 3 puts the pointer on the alpha byte, and steps of 4 keep it there.
        const uint8_t* p = bezel.pixels + (static_cast<size_t>(y) * bezel.width + x0) * 4 + 3;
        for (int32_t x = x0; x < x1; ++x, p += 4)
            if (*p != 0)
                return false;
    }
    return true;
}

std::array<bezel_band, 4> bezel_bands(const bezel_image& bezel, const screen_rect& drawn)
{
    const int64_t w = std::max(bezel.width, 1);
    const int64_t h = std::max(bezel.height, 1);
    const int64_t sx0 = std::clamp<int64_t>(bezel.screen.x, 0, w);
    const int64_t sy0 = std::clamp<int64_t>(bezel.screen.y, 0, h);
    const int64_t sx1 = std::clamp<int64_t>(int64_t{bezel.screen.x} + bezel.screen.width, sx0, w);
    const int64_t sy1 = std::clamp<int64_t>(int64_t{bezel.screen.y} + bezel.screen.height, sy0, h);
    // One mapping for every edge, so that neighbouring bands meet.
    const auto x_at = [&](int64_t e) { return static_cast<int32_t>(drawn.x + e * drawn.width / w); };
    const auto y_at = [&](int64_t e) { return static_cast<int32_t>(drawn.y + e * drawn.height / h); };
    const auto band = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        // Target sizes are differences of mapped edges, not sizes scaled on their own. Three
        // one-pixel columns drawn 10 wide have edges at 0, 3, 6 and 10, so the widths are 3, 3 and
        // 4; scaling each width alone would give 3, 3, 3 and leave a gap.
        return bezel_band{{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
                           static_cast<int32_t>(y1 - y0)},
                          {x_at(x0), y_at(y0), x_at(x1) - x_at(x0), y_at(y1) - y_at(y0)}};
    };
    // The bands above and below take the full width, while the side bands cover just the window's
    // rows, so no corner is covered twice. That matters when translucent pixels are blended.
    return {{band(0, 0, w, sy0), band(0, sy1, w, h), band(0, sy0, sx0, sy1), band(sx1, sy0, w, sy1)}};
}

void blend_scaled_image(const pixel_target& target, const screen_rect& rect, const uint8_t* image, int32_t image_width,
                        int32_t image_height, std::vector<int32_t>& map, const screen_rect* clear)
{
    if (!image || image_width < 1 || image_height < 1 || rect.width < 1 || rect.height < 1)
        return;
    const int32_t x0 = std::max(rect.x, 0);
    const int32_t x1 = static_cast<int32_t>(std::min<int64_t>(int64_t{rect.x} + rect.width, target.width));
    const int32_t k0 = std::max(0, -rect.y);
    const int32_t k1 = static_cast<int32_t>(std::min<int64_t>(rect.height, int64_t{target.height} - rect.y));
    if (x0 >= x1 || k0 >= k1)
        return;
    // This replaces the caller's map, so a map built for another picture is no longer valid after
    // this call.
    build_column_map(map, rect.width, image_width);
    // The columns and rows whose texels fall in `clear`: from the first at or past its start up to the first at
    // or past its end (texel = j * image_width / rect.width grows with j).
    const auto first_at = [](int64_t texel, int64_t size, int64_t image_size) {
        // Division rounded up finds the first position whose texel is at or past the given one.
        // With 1920 texels drawn 960 wide, texel 241 gives 121: column 120 still reads 240, and
        // column 121 reads 242.
        return static_cast<int32_t>((texel * size + image_size - 1) / image_size);
    };
    // Left at zero, `skip_k1` makes the row test below true for each row, so without a clear
    // window the whole image is blended.
    int32_t skip_j0 = 0, skip_j1 = 0, skip_k0 = 0, skip_k1 = 0;
    if (clear && clear->width > 0 && clear->height > 0) {
        skip_j0 = first_at(clear->x, rect.width, image_width);
        skip_j1 = first_at(int64_t{clear->x} + clear->width, rect.width, image_width);
        skip_k0 = first_at(clear->y, rect.height, image_height);
        skip_k1 = first_at(int64_t{clear->y} + clear->height, rect.height, image_height);
    }
    const size_t image_pitch = static_cast<size_t>(image_width) * 4;
    const int32_t* columns = map.data() + (x0 - rect.x);
    const int32_t count = x1 - x0;
    const int first = target.blue_first ? 2 : 0;
    const int third = target.blue_first ? 0 : 2;
    const auto blend_span = [&](const uint8_t* row, uint8_t* line, int32_t from, int32_t to) {
        uint8_t* d = line + static_cast<size_t>(from) * 4;
        for (int32_t j = from; j < to; ++j, d += 4) {
            const uint8_t* s = row + static_cast<size_t>(columns[j]) * 4;
            const uint32_t a = s[3];
            if (a == 0)
                continue;
            // A shortcut with the same result as the blend: at alpha 255, (src * 255 + 127) / 255
            // is src again.
            if (a == 255) {
                d[0] = s[first];
                d[1] = s[1];
                d[2] = s[third];
            } else {
                auto mix = [a](uint32_t src, uint32_t dst) {
                    return static_cast<uint8_t>((src * a + dst * (255 - a) + 127) / 255);
                };
                d[0] = mix(s[first], d[0]);
                d[1] = mix(s[1], d[1]);
                d[2] = mix(s[third], d[2]);
            }
            d[3] = 255;
        }
    };
    for (int32_t k = k0; k < k1; ++k) {
        // No flip here, unlike draw_scaled_picture, because these images are stored top row first.
        const uint8_t* row = image + static_cast<size_t>(int64_t{k} * image_height / rect.height) * image_pitch;
        uint8_t* line = target.pixels + static_cast<size_t>(rect.y + k) * target.pitch + static_cast<size_t>(x0) * 4;
        if (k < skip_k0 || k >= skip_k1) {
            blend_span(row, line, 0, count);
            continue;
        }
        // Around the clear window's run of this row, in this loop's columns.
        const int32_t run_start = std::clamp(skip_j0 - (x0 - rect.x), 0, count);
        // Bounded below by `run_start` so the second span can't begin before the first ends and
        // blend pixels twice. With rect.x at -100, a clear run of columns 120 to 840 becomes 20 to
        // 740 among the visible ones.
        const int32_t run_end = std::clamp(skip_j1 - (x0 - rect.x), run_start, count);
        blend_span(row, line, 0, run_start);
        blend_span(row, line, run_end, count);
    }
}

screen_rect compose_bridge_frame(const pixel_target& target, const uint8_t* pixels, int32_t width, int32_t height,
                                 const uint8_t* overlay, int32_t overlay_width, int32_t overlay_height,
                                 const bridge_layout& layout, std::vector<int32_t>& column_map)
{
    // Clears by pitch times height, so padding is covered too. The areas beside the picture stay
    // black because nothing else paints them.
    std::memset(target.pixels, 0, static_cast<size_t>(target.pitch) * target.height);
    // If either aspect value is below 1, both are replaced, so one stored value never gets paired
    // with one source size. An aspect of 4 by 0 with a 320x240 source becomes 320:240.
    const int32_t aspect_width = layout.aspect_width < 1 || layout.aspect_height < 1 ? width : layout.aspect_width;
    const int32_t aspect_height = layout.aspect_width < 1 || layout.aspect_height < 1 ? height : layout.aspect_height;
    const bool framed = layout.dual && !layout.single;
    // A single picture is the whole composed output (the menu open): OpenGL drew its bezel.
    const bool with_bezel = layout.bezel.usable() && !layout.single;
    screen_rect first;
    bool first_pane = true;
    // Two panes need both framing and fullscreen; a dual layout in a window gets one framed pane.
    for (const picture_pane& pane : vulkan_panes(target.width, framed && layout.fullscreen)) {
        bezel_layout fitted;
        if (with_bezel)
            fitted = fit_bezel(pane.x, pane.width, target.height, layout.bezel.width, layout.bezel.height,
                               layout.bezel.screen, aspect_width, aspect_height);
        const screen_rect rect = with_bezel ? fitted.picture
                                            : fit_picture_rect(pane.x, pane.width, target.height, aspect_width,
                                                               aspect_height, width, height, layout.integer_scaling,
                                                               layout.fullscreen, framed);
        if (first_pane)
            first = rect;
        first_pane = false;
        // Borders are solid fills reaching under the picture, so they must come before it. A bezel
        // takes their place.
        if (framed && !with_bezel)
            for (const border_fill& border : frame_borders(rect))
                fill_rect_rgba(target, border.rect, border.red, border.green, border.blue);
        // Rebuilt for each pane, since drawing the previous pane's bezel overwrote the map.
        build_column_map(column_map, rect.width, width);
        draw_scaled_picture(target, rect, pixels, width, height, column_map);
        // The bezel goes over the picture so that its translucent edges blend with it. The window
        // is skipped only when known to be clear; otherwise artwork inside it would be lost.
        if (with_bezel)
            blend_scaled_image(target, fitted.bezel, layout.bezel.pixels, layout.bezel.width, layout.bezel.height,
                               column_map, layout.bezel.window_clear ? &layout.bezel.screen : nullptr);
    }
    blend_overlay(target, overlay, overlay_width, overlay_height);
    return first;
}

bezel_layout fit_bezel(int32_t pane_x, int32_t pane_width, int32_t extent_height, int32_t bezel_width,
                       int32_t bezel_height, const screen_rect& screen, int32_t aspect_width, int32_t aspect_height)
{
    bezel_layout out;
    // The height the bezel would have at full pane width; if that is too tall, the height limits
    // it instead. The bezel sizes are divisors and must not be 0, which compose_bridge_frame
    // ensures through usable(). A 1920x1080 bezel in a 948x1080 pane becomes 948x533 at y 273.
    const int64_t scaled_height = int64_t{pane_width} * bezel_height / bezel_width;
    if (extent_height < scaled_height) {
        const int32_t width = static_cast<int32_t>(int64_t{bezel_width} * extent_height / bezel_height);
        out.bezel = {pane_x + (pane_width - width) / 2, 0, width, extent_height};
    } else {
        const int32_t height = static_cast<int32_t>(scaled_height);
        out.bezel = {pane_x, (extent_height - height) / 2, pane_width, height};
    }
    const screen_rect& b = out.bezel;
    screen_rect window;
    window.x = b.x + static_cast<int32_t>(int64_t{screen.x} * b.width / bezel_width);
    window.y = b.y + static_cast<int32_t>(int64_t{screen.y} * b.height / bezel_height);
    window.width = std::max<int32_t>(1, static_cast<int32_t>(int64_t{screen.width} * b.width / bezel_width));
    window.height = std::max<int32_t>(1, static_cast<int32_t>(int64_t{screen.height} * b.height / bezel_height));
    // The 1x1 source has no influence: with integer scaling and framing off, the aspect alone
    // shapes the picture.
    out.picture = fit_picture_rect(window.x, window.width, window.height, aspect_width, aspect_height, 1, 1, false,
                                   true, false);
    out.picture.y += window.y;
    return out;
}

screen_rect top_slot_rect(int32_t extent_width, int32_t extent_height, int32_t slot_width, int32_t slot_height)
{
    // The 1.0 keeps small slots at their own size, never enlarged. An 800x100 slot on a 400x300
    // extent scales by 0.5 to 400x50.
    const double scale = std::min({static_cast<double>(extent_height) / slot_height,
                                   static_cast<double>(extent_width) / slot_width, 1.0});
    const int32_t width = std::max(1, static_cast<int32_t>(slot_width * scale));
    const int32_t height = std::max(1, static_cast<int32_t>(slot_height * scale));
    return {(extent_width - width) / 2, 0, width, height};
}
