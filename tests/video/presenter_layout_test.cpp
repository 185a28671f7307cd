// The output presenter's shared arithmetic: fitting, panes, borders, swapchain choices and the
// bridge's CPU composition.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <tuple>
#include <vector>

#include "video/output_presenter.h"
#include "video/presenter_layout.h"

// Checks how the output presenter computes its geometry, chooses its swapchain settings and
// composes frames on the CPU. The geometry tests compare exact rectangles, while the composition
// tests draw into a small memory target and read the pixels back. The two meet in the bezel test,
// where the rectangles from the fitting function predict what the composed frame must contain.
// Source pictures are stored bottom row first and targets top row first, so row numbers run in
// opposite directions. The printer declared here is defined in placement_layout_test.cpp, and both
// must be linked into the same program.
void PrintTo(const screen_rect& r, std::ostream* out);

namespace {

TEST(fit_picture_rect, integer_aspect_and_framed_cases)
{
    // aw:ah is the shape to show and sw x sh the source size in pixels; the two may differ.
    struct fit_case {
        int32_t x_offset, w, h, aw, ah, sw, sh;
        bool integer, fullscreen, framed;
        screen_rect want;
    };
    // In the first case 496x384 fits twice into 1920x1080, a 992x768 box, and 4:3 inside it gives
    // 992x744. The framed case keeps the whole 992x768 box.
    const fit_case cases[] = {
        {0, 1920, 1080, 4, 3, 496, 384, true, false, false, {464, 168, 992, 744}},
        {0, 1920, 1080, 4, 3, 496, 384, true, false, true, {464, 156, 992, 768}},
        {0, 1280, 960, 4, 3, 496, 384, true, false, false, {144, 108, 992, 744}},
        // Fullscreen ignores integer scaling: the widest 4:3 box.
        {0, 1920, 1080, 4, 3, 496, 384, true, true, false, {240, 0, 1440, 1080}},
        // Too small for even one times: integer falls back to the whole area, then the aspect.
        {0, 300, 200, 4, 3, 496, 384, true, false, false, {17, 0, 266, 200}},
        // Framed and smaller than the source keeps the source shape inside the margins.
        {0, 300, 300, 4, 3, 496, 384, false, false, true, {12, 43, 276, 213}},
        // A pane's offset moves only x.
        {506, 494, 1080, 4, 3, 320, 240, false, true, false, {506, 355, 494, 370}},
        // A degenerate area still reports at least 1x1.
        {0, 0, 0, 4, 3, 496, 384, false, false, false, {0, 0, 1, 1}},
    };
    // Source-shaped fitting inside a 12-pixel margin leaves 276 of 300 pixels: 276 * 384 / 496
    // rounds down to 213, and y is (300 - 213) / 2 = 43.
    for (const fit_case& c : cases)
        EXPECT_EQ(fit_picture_rect(c.x_offset, c.w, c.h, c.aw, c.ah, c.sw, c.sh, c.integer, c.fullscreen, c.framed),
                  c.want)
            << c.w << "x" << c.h << " framed " << c.framed;
}

TEST(presenter_panes, vulkan_and_software_gaps)
{
    using panes = std::vector<picture_pane>;
    // The result is copied into a vector to compare it with a literal list. The lambda hides the
    // function of the same name, hence the leading colons in its body.
    const auto vulkan_panes = [](int32_t w, bool two) {
        auto p = ::vulkan_panes(w, two);
        return panes(p.begin(), p.end());
    };
    const auto software_panes = [](int32_t w, bool two) {
        auto p = ::software_panes(w, two);
        return panes(p.begin(), p.end());
    };
    // The gap is 12 pixels: (1000 - 12) / 2 = 494, and the second pane starts at 506. A width of
    // 13 is too small to split and stays one pane even when two are asked for.
    EXPECT_EQ(vulkan_panes(1000, true), (panes{{0, 494}, {506, 494}}));
    EXPECT_EQ(vulkan_panes(800, true), (panes{{0, 394}, {406, 394}}));
    EXPECT_EQ(vulkan_panes(13, true), (panes{{0, 13}}));
    EXPECT_EQ(vulkan_panes(1000, false), (panes{{0, 1000}}));
    // The gap here is 25 pixels, and the odd pixel goes to the second pane: 487 + 25 + 488 = 1000.
    // At 800 the gap is 24.
    EXPECT_EQ(software_panes(1000, true), (panes{{0, 487}, {512, 488}}));
    EXPECT_EQ(software_panes(800, true), (panes{{0, 388}, {412, 388}}));
    EXPECT_EQ(software_panes(800, false), (panes{{0, 800}}));
}

TEST(presenter_panes, frame_borders_grow_by_ten_then_three)
{
    const auto borders = frame_borders({464, 156, 992, 768});
    ASSERT_EQ(borders.size(), 2u);
    // Growing by ten moves the origin by ten and adds twenty to each size. The wider, darker
    // rectangle comes first, so filling them in order leaves the brighter one visible as a thin
    // inner line.
    EXPECT_EQ(borders[0].rect, (screen_rect{454, 146, 1012, 788}));
    EXPECT_EQ((std::vector<int>{borders[0].red, borders[0].green, borders[0].blue}), (std::vector<int>{13, 29, 39}));
    EXPECT_EQ(borders[1].rect, (screen_rect{461, 153, 998, 774}));
    EXPECT_EQ((std::vector<int>{borders[1].red, borders[1].green, borders[1].blue}), (std::vector<int>{56, 198, 255}));
}

TEST(presenter_window, size_and_display_position)
{
    const screen_rect area{0, 0, 1920, 1080};
    int32_t w = 0, h = 0;
    output_window_size_in(area, {}, 100, w, h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    output_window_size_in(area, {}, 4000, w, h);
    EXPECT_EQ(w, 1440);
    EXPECT_EQ(h, 1080);
    int32_t x = 0, y = 0;
    display_window_position({0, 0, 1920, 1080}, 1280, 960, true, x, y);
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 60);
    // A window one pixel wider than the display still centres; two pixels wider does not.
    display_window_position({100, 50, 800, 600}, 801, 602, true, x, y);
    // (800 - 801) / 2 truncates to 0, so x stays at the display's edge. Two rows too many would
    // give y 49, above the display, and the display's own y is used instead.
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    // The same window centred would stand at (180, 110); with the flag off it goes to the
    // display's corner.
    display_window_position({100, 50, 800, 600}, 640, 480, false, x, y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
}

TEST(swapchain_choices, image_count_and_extent)
{
    VkSurfaceCapabilitiesKHR caps{};
    // Each row is the minimum, the maximum and the expected count. One image more than the minimum
    // is wanted, and a maximum of 0 means no limit in Vulkan, so it must not clamp the count to
    // zero.
    const uint32_t counts[][3] = {{2, 2, 2}, {2, 0, 3}, {3, 0, 4}, {3, 8, 4}};
    for (const auto& c : counts) {
        caps.minImageCount = c[0];
        caps.maxImageCount = c[1];
        EXPECT_EQ(choose_image_count(caps), c[2]) << c[0] << "," << c[1];
    }
    caps.currentExtent = {1280, 960};
    VkExtent2D e = choose_swapchain_extent(caps, 5, 5);
    EXPECT_EQ(e.width, 1280u);
    EXPECT_EQ(e.height, 960u);
    // This special extent means that the surface takes its size from the swapchain. The requested
    // size is then used, held within the limits: 1280 becomes 1024 and 720 stays.
    caps.currentExtent = {0xFFFFFFFFu, 0xFFFFFFFFu};
    caps.minImageExtent = {1, 1};
    caps.maxImageExtent = {1024, 1024};
    e = choose_swapchain_extent(caps, 1280, 720);
    EXPECT_EQ(e.width, 1024u);
    EXPECT_EQ(e.height, 720u);
}

TEST(swapchain_choices, present_mode_and_composite_alpha)
{
    const std::vector<VkPresentModeKHR> lavapipe = {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR,
                                                    VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_FIFO_RELAXED_KHR};
    // FIFO is the mode Vulkan requires for presentation, so it is also the answer for an empty
    // list. A third argument of 3 or a false flag prefers mailbox, then immediate; relaxed FIFO is
    // not chosen in its place.
    EXPECT_EQ(choose_present_mode(lavapipe, true, 1), VK_PRESENT_MODE_FIFO_KHR);
    EXPECT_EQ(choose_present_mode({}, false, 1), VK_PRESENT_MODE_FIFO_KHR);
    EXPECT_EQ(choose_present_mode(lavapipe, true, 3), VK_PRESENT_MODE_MAILBOX_KHR);
    EXPECT_EQ(choose_present_mode(lavapipe, false, 1), VK_PRESENT_MODE_MAILBOX_KHR);
    EXPECT_EQ(choose_present_mode({VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_FIFO_KHR}, true, 3),
              VK_PRESENT_MODE_IMMEDIATE_KHR);
    EXPECT_EQ(choose_present_mode({VK_PRESENT_MODE_FIFO_RELAXED_KHR}, false, 1), VK_PRESENT_MODE_FIFO_KHR);

    // Opaque wins when offered, and post-multiplied comes before inherit. With no bit set the
    // answer is still opaque, because a swapchain needs one valid value.
    EXPECT_EQ(choose_composite_alpha(VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR | VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR),
              VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR);
    EXPECT_EQ(choose_composite_alpha(VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR | VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR),
              VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR);
    EXPECT_EQ(choose_composite_alpha(0), VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR);
}

TEST(swapchain_choices, surface_format)
{
    const VkColorSpaceKHR nonlinear = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    const VkColorSpaceKHR other = VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT;
    // Lavapipe's list: the sRGB format first, UNORM second.
    surface_format_choice c =
        choose_surface_format({{VK_FORMAT_B8G8R8A8_SRGB, nonlinear}, {VK_FORMAT_B8G8R8A8_UNORM, nonlinear}});
    // A UNORM format is taken even when it is not first, since an sRGB target would encode the
    // already encoded colours a second time. The next case shows that it also wins with another
    // colour space.
    EXPECT_EQ(c.index, 1);
    EXPECT_FALSE(c.warn_no_unorm);
    c = choose_surface_format({{VK_FORMAT_B8G8R8A8_SRGB, nonlinear}, {VK_FORMAT_R8G8B8A8_UNORM, other}});
    EXPECT_EQ(c.index, 1);
    c = choose_surface_format({{VK_FORMAT_B8G8R8A8_SRGB, nonlinear}});
    // With sRGB alone the first entry is still usable, but the warning is set. An empty list gives
    // -1, which must not be used as an index.
    EXPECT_EQ(c.index, 0);
    EXPECT_TRUE(c.warn_no_unorm);
    EXPECT_EQ(choose_surface_format({}).index, -1);
    EXPECT_STREQ(swapchain_format_name(VK_FORMAT_B8G8R8A8_UNORM), "B8G8R8A8_UNORM");
    EXPECT_STREQ(swapchain_format_name(VK_FORMAT_B8G8R8A8_SRGB), "B8G8R8A8_SRGB (will look washed out)");
    EXPECT_STREQ(swapchain_format_name(VK_FORMAT_R16G16B16A16_SFLOAT), "other");
}

// Owns the pixels that its target points into. A copy would keep a target pointing at the
// original's bytes, so the tests use each buffer in place.
struct target_buffer {
    std::vector<uint8_t> bytes;
    pixel_target target;
    target_buffer(int32_t w, int32_t h, bool blue_first) : bytes(static_cast<size_t>(w) * h * 4)
    {
        // The pitch is in bytes, four for each pixel with no padding, and at() relies on the same
        // spacing.
        target = {bytes.data(), w, h, w * 4, blue_first};
    }
    const uint8_t* at(int32_t x, int32_t y) const { return bytes.data() + (static_cast<size_t>(y) * target.width + x) * 4; }
};

TEST(bridge_composition, scaled_picture_maps_every_pixel)
{
    // 496x384 bottom-up picture whose pixels name their own column and row.
    const int32_t sw = 496, sh = 384;
    std::vector<uint8_t> picture(static_cast<size_t>(sw) * sh * 4);
    for (int32_t r = 0; r < sh; ++r)
        for (int32_t c = 0; c < sw; ++c) {
            // Columns and rows go past 255, so each takes two bytes: column 495 is stored as 239
            // and 1.
            uint8_t* p = &picture[(static_cast<size_t>(r) * sw + c) * 4];
            p[0] = static_cast<uint8_t>(c);
            p[1] = static_cast<uint8_t>(c >> 8);
            p[2] = static_cast<uint8_t>(r);
            p[3] = static_cast<uint8_t>(r >> 8);
        }
    target_buffer buffer(1280, 960, false);
    const screen_rect rect = fit_picture_rect(0, 1280, 960, 4, 3, sw, sh, true, false, false);
    ASSERT_EQ(rect, (screen_rect{144, 108, 992, 744}));
    std::vector<int32_t> map;
    // The map gives the source column for each column of the drawn rectangle, so it must be built
    // for this rectangle's width before drawing. Here two target columns share each source column.
    build_column_map(map, rect.width, sw);
    draw_scaled_picture(buffer.target, rect, picture.data(), sw, sh, map);
    for (int32_t y = 0; y < 960; ++y)
        for (int32_t x = 0; x < 1280; ++x) {
            const uint8_t* p = buffer.at(x, y);
            const int32_t j = x - 144, k = y - 108;
            // The buffer starts zeroed, so any nonzero byte outside the rectangle is a stray
            // write.
            if (j < 0 || j >= 992 || k < 0 || k >= 744) {
                ASSERT_EQ(p[0] | p[1] | p[2] | p[3], 0) << x << "," << y;
                continue;
            }
            // Row 0 of the picture is its bottom.
            const int32_t row = (sh - 1) - k * sh / 744;
            ASSERT_EQ(p[0] | (p[1] << 8), j / 2) << x << "," << y;
            ASSERT_EQ(p[2] | (p[3] << 8), row) << x << "," << y;
        }
}

TEST(bridge_composition, blue_first_and_clipping)
{
    const uint8_t pixel[4] = {10, 20, 30, 40};
    target_buffer buffer(8, 8, true);
    std::vector<int32_t> map;
    // The map covers the full 12 columns, although only 8 lie inside the target, because it
    // belongs to the rectangle before clipping.
    build_column_map(map, 12, 1);
    // Reaches past every edge of the target: only the inside is written.
    draw_scaled_picture(buffer.target, {-2, -2, 12, 12}, pixel, 1, 1, map);
    // Red and blue change places for a blue-first target, while green and the source's alpha of 40
    // are copied as they are.
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
            ASSERT_EQ((std::vector<int>{buffer.at(x, y)[0], buffer.at(x, y)[1], buffer.at(x, y)[2], buffer.at(x, y)[3]}),
                      (std::vector<int>{30, 20, 10, 40}));
    // Clipping leaves columns 6 and 7 of rows 0 and 1, since -5 + 7 = 2 is the first row below.
    // The fill writes alpha 255, and the last two checks read the pixels just past its edges.
    fill_rect_rgba(buffer.target, {6, -5, 10, 7}, 1, 2, 3);
    EXPECT_EQ((std::vector<int>{buffer.at(7, 1)[0], buffer.at(7, 1)[1], buffer.at(7, 1)[2], buffer.at(7, 1)[3]}),
              (std::vector<int>{3, 2, 1, 255}));
    EXPECT_EQ(buffer.at(7, 2)[0], 30);
    EXPECT_EQ(buffer.at(5, 1)[0], 30);
}

TEST(bridge_composition, overlay_clip_and_blend)
{
    int32_t w = 0, h = 0;
    // The overlay starts 12 pixels from the left and the top, so 1280x720 leaves room for
    // 1268x708. A target smaller than that offset gives 0, not a negative size.
    clip_overlay(2000, 2000, 1280, 720, w, h);
    EXPECT_EQ(w, 1268);
    EXPECT_EQ(h, 708);
    clip_overlay(50, 50, 8, 8, w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);

    target_buffer buffer(16, 16, false);
    std::memset(buffer.bytes.data(), 0, buffer.bytes.size());
    for (int32_t y = 0; y < 16; ++y)
        buffer.bytes[(static_cast<size_t>(y) * 16 + 13) * 4] = 77; // a picture pixel under the clear overlay one
    // A 2x2 overlay: half alpha over black, then fully clear.
    const uint8_t overlay[16] = {200, 100, 255, 128, 0, 0, 0, 0, 200, 100, 255, 128, 0, 0, 0, 0};
    blend_overlay(buffer.target, overlay, 2, 2);
    const uint8_t* p = buffer.at(12, 12);
    // Half alpha over black rounds to the nearest value: (200 * 128 + 127) / 255 = 100. The
    // blended pixel itself becomes opaque.
    EXPECT_EQ(p[0], (200 * 128 + 127) / 255);
    EXPECT_EQ(p[1], (100 * 128 + 127) / 255);
    EXPECT_EQ(p[2], (255 * 128 + 127) / 255);
    EXPECT_EQ(p[3], 255);
    // A fully clear overlay pixel leaves the target untouched, its alpha of 0 included.
    EXPECT_EQ(buffer.at(13, 12)[0], 77);
    EXPECT_EQ(buffer.at(13, 12)[3], 0);
    // Overlays larger than the target are clipped, never written outside it.
    std::vector<uint8_t> big(static_cast<size_t>(40) * 40 * 4, 255);
    blend_overlay(buffer.target, big.data(), 40, 40);
    // From (12, 12) only 4x4 of the 40x40 overlay fits, so (15, 15) is covered and column 11 is
    // not.
    EXPECT_EQ(buffer.at(15, 15)[0], 255);
    EXPECT_EQ(buffer.at(11, 15)[0], 0);
}

TEST(bridge_composition, a_bezel_frames_the_picture_in_its_window_as_the_native_pass_lays_it_out)
{
    // A 100x75 bezel, opaque green with a clear window at (10, 5) 80x60 and a half-clear pixel beside it; a
    // 4x3 red picture; a 200x100 target: the bezel is drawn 133x100 at x 33.
    std::vector<uint8_t> bezel(100 * 75 * 4);
    for (int32_t y = 0; y < 75; ++y)
        for (int32_t x = 0; x < 100; ++x) {
            uint8_t* p = &bezel[(static_cast<size_t>(y) * 100 + x) * 4];
            const bool window = x >= 10 && x < 90 && y >= 5 && y < 65;
            p[1] = 200;
            p[3] = window ? 0 : 255;
        }
    const std::vector<uint8_t> picture(4 * 3 * 4, 0);
    std::vector<uint8_t> red = picture;
    for (std::size_t i = 0; i < red.size(); i += 4) {
        red[i] = 255;
        red[i + 3] = 255;
    }
    // The height limits the bezel: 100 * 100 / 75 = 133 wide, centred at (200 - 133) / 2 = 33. The
    // expected picture comes from the same fitting function, so this test checks the drawing and
    // not the fit.
    const bezel_layout expected = fit_bezel(0, 200, 100, 100, 75, {10, 5, 80, 60}, 4, 3);
    ASSERT_EQ(expected.bezel, (screen_rect{33, 0, 133, 100}));
    target_buffer buffer(200, 100, false);
    std::vector<int32_t> map;
    bridge_layout layout;
    layout.bezel = {bezel.data(), 100, 75, {10, 5, 80, 60}};
    for (const bool dual : {false, true}) {
        SCOPED_TRACE(dual ? "dual output" : "one output");
        layout.dual = dual;  // a bezel takes the frame's place
        // The return value is where the picture went. The buffer is not cleared between the two
        // passes, so the second must also overwrite what the first left.
        EXPECT_EQ(compose_bridge_frame(buffer.target, red.data(), 4, 3, nullptr, 0, 0, layout, map), expected.picture);
        int wrong = 0;
        for (int32_t y = 0; y < 100; ++y)
            for (int32_t x = 0; x < 200; ++x) {
                const uint8_t* p = buffer.at(x, y);
                const screen_rect& b = expected.bezel;
                const screen_rect& w = expected.picture;
                const bool in_bezel = x >= b.x && x < b.x + b.width;
                // Each target pixel is traced back to its nearest bezel pixel. Column 46 gives 13
                // * 100 / 133 = 9, still opaque, so green is wanted there even if the picture
                // reaches under it.
                const bool opaque =
                    in_bezel && bezel[(static_cast<size_t>(y * 75 / 100) * 100 + (x - b.x) * 100 / b.width) * 4 + 3];
                const bool in_picture = x >= w.x && x < w.x + w.width && y >= w.y && y < w.y + w.height;
                const int want_red = in_picture && !opaque ? 255 : 0;
                const int want_green = opaque ? 200 : 0;
                if (p[0] != want_red || p[1] != want_green)
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0);
    }
    // A window clear all through is passed over, to the same pixels.
    ASSERT_TRUE(bezel_window_clear(layout.bezel));
    // Keeps the result of the pass that blended every bezel pixel, because the next call draws
    // into the same buffer.
    const std::vector<uint8_t> blended = buffer.bytes;
    layout.bezel.window_clear = true;
    compose_bridge_frame(buffer.target, red.data(), 4, 3, nullptr, 0, 0, layout, map);
    EXPECT_TRUE(buffer.bytes == blended);
    // The layout points at these bezel bytes, so the change is seen at once. Alpha 1 on a single
    // pixel inside the window is enough to end the shortcut.
    bezel[(static_cast<size_t>(40) * 100 + 50) * 4 + 3] = 1;
    EXPECT_FALSE(bezel_window_clear(layout.bezel));
    // With the menu open the picture is the whole composed output, its bezel drawn already: no second one.
    layout.single = true;
    // The 4:3 picture now fills the target's height by itself and ignores both the bezel's window
    // and the dual setting, which is still on.
    EXPECT_EQ(compose_bridge_frame(buffer.target, red.data(), 4, 3, nullptr, 0, 0, layout, map),
              (screen_rect{33, 0, 133, 100}));
    EXPECT_EQ(buffer.at(20, 50)[1], 0);
}

} // namespace

namespace {

TEST(vulkan_failure_report, device_loss_latches_in_the_process)
{
    // This style runs the child by starting the test program again, so it does not depend on
    // threads already running in the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a child: the flag is never cleared.
    EXPECT_EXIT(
        {
            const bool other = log_vulkan_failure(VK_ERROR_OUT_OF_HOST_MEMORY, "vkCreateDevice");
            const bool before = vulkan_device_lost();
            const bool lost = log_vulkan_failure(VK_ERROR_DEVICE_LOST, "vkQueueSubmit");
            std::exit(!other && !lost && !before && vulkan_device_lost() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "vkCreateDevice failed \\(Vulkan result -1\\)\nvkQueueSubmit failed \\(Vulkan result -4\\)");
    // The child's flag lives in its own process, so later tests here still see a working device.
    EXPECT_FALSE(vulkan_device_lost());
}

} // namespace

TEST(native_layout, bezel_fits_its_pane_keeping_its_shape_and_carries_the_screen_window)
{
    const screen_rect screen{100, 50, 800, 600};
    // Too tall for a 1920-wide pane: extent-tall and centred.
    bezel_layout wide = fit_bezel(0, 1920, 1080, 1000, 750, screen, 4, 3);
    // 1080 * 1000 / 750 = 1440 wide, centred at 240. The window scales by the same 1.44: x is 240
    // + 144 and the width 800 becomes 1152.
    EXPECT_EQ(wide.bezel, (screen_rect{240, 0, 1440, 1080}));
    EXPECT_EQ(wide.picture, (screen_rect{384, 72, 1152, 864}));
    // Exactly the pane's shape: pane-wide.
    bezel_layout exact = fit_bezel(0, 1280, 960, 1000, 750, screen, 4, 3);
    EXPECT_EQ(exact.bezel, (screen_rect{0, 0, 1280, 960}));
    EXPECT_EQ(exact.picture, (screen_rect{128, 64, 1024, 768}));
    // A flatter bezel is centred vertically in a second pane.
    bezel_layout flat = fit_bezel(1000, 800, 900, 1000, 500, {0, 0, 1, 1}, 1, 1);
    EXPECT_EQ(flat.bezel, (screen_rect{1000, 250, 800, 400}));
    // A 1x1 window scaled by 0.8 would round down to nothing, so each side is held at one pixel.
    EXPECT_EQ(flat.picture, (screen_rect{1000, 250, 1, 1}));
    // The generated 4:3 frame (window 1680x1260 at (120, 90) of 1920x1440): a landscape picture fills the
    // window, a vertical one keeps its shape in the middle of it.
    for (const auto& [aspect_width, aspect_height, picture] : std::initializer_list<std::tuple<int, int, screen_rect>>{
             {4, 3, {80, 60, 1120, 840}}, {3, 4, {325, 60, 630, 840}}, {208, 256, {299, 60, 682, 840}}}) {
        // The frame is drawn at two thirds, which turns its window into 1120x840 at (80, 60). A
        // 3:4 picture is then 630 wide, at 80 + (1120 - 630) / 2 = 325.
        const bezel_layout framed = fit_bezel(0, 1280, 960, 1920, 1440, {120, 90, 1680, 1260}, aspect_width,
                                              aspect_height);
        EXPECT_EQ(framed.bezel, (screen_rect{0, 0, 1280, 960}));
        EXPECT_EQ(framed.picture, picture) << aspect_width << ":" << aspect_height;
    }
}

TEST(native_layout, bezel_bands_tile_the_bezel_around_its_window)
{
    // The 100x75 bezel with its window at (10, 5) 80x60, drawn 133x100 at x 33.
    const bezel_image bezel{nullptr, 100, 75, {10, 5, 80, 60}};
    // The bands come as top, bottom, left and right. Edges are rounded, not widths, so neighbours
    // meet: source columns 10 and 90 land at 46 and 152, and the two 10-pixel sides become 13 and
    // 14 wide.
    const auto bands = bezel_bands(bezel, {33, 0, 133, 100});
    EXPECT_EQ(bands[0].source, (screen_rect{0, 0, 100, 5}));
    EXPECT_EQ(bands[0].target, (screen_rect{33, 0, 133, 6}));
    EXPECT_EQ(bands[1].source, (screen_rect{0, 65, 100, 10}));
    EXPECT_EQ(bands[1].target, (screen_rect{33, 86, 133, 14}));
    EXPECT_EQ(bands[2].source, (screen_rect{0, 5, 10, 60}));
    EXPECT_EQ(bands[2].target, (screen_rect{33, 6, 13, 80}));
    EXPECT_EQ(bands[3].source, (screen_rect{90, 5, 10, 60}));
    EXPECT_EQ(bands[3].target, (screen_rect{152, 6, 14, 80}));
    // A window reaching the bezel's edges leaves empty bands.
    const auto whole = bezel_bands({nullptr, 100, 75, {0, 0, 100, 75}}, {0, 0, 100, 75});
    // Empty bands stay in the list with no area, so a caller need not treat a missing one
    // separately.
    for (const bezel_band& band : whole)
        EXPECT_EQ(band.target.width * band.target.height, 0);
}

TEST(native_layout, top_slot_is_centred_and_only_ever_scaled_down)
{
    // A 2000x1000 picture is reduced to the width, 1280x640, and stays at the top edge. 640x480
    // already fits and is not enlarged. In the last case the height, 100 * 3 / 1000, rounds to 0
    // and is raised to 1.
    EXPECT_EQ(top_slot_rect(1280, 720, 2000, 1000), (screen_rect{0, 0, 1280, 640}));
    EXPECT_EQ(top_slot_rect(1280, 720, 640, 480), (screen_rect{320, 0, 640, 480}));
    EXPECT_EQ(top_slot_rect(100, 100, 1000, 3), (screen_rect{0, 0, 100, 1}));
}
