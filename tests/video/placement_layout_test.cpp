// Window placement and picture layout arithmetic, over display rectangles.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "tests/app/test_env.h"
#include "video/frame_layout.h"
#include "video/polygon_renderer_gpu.h"
#include "config/paths.h"
#include "video/window_placement.h"

// Checks the arithmetic that places windows and pictures, comparing computed rectangles with exact
// integer results for a 1920x1080 display and for odd or very small areas. Most tests hand plain
// values straight to the layout functions and open no window. The focus and switch tests also go
// through a file in a temporary home and through environment variables, which must be set before
// the code under test reads them. The printer has external linkage because
// presenter_layout_test.cpp declares it too and relies on this definition for readable failures.
void PrintTo(const screen_rect& r, std::ostream* out) { *out << r.x << "," << r.y << " " << r.width << "x" << r.height; }

namespace {

const screen_rect full_hd{0, 0, 1920, 1080};

TEST(cabinet_grid, cells_on_a_full_hd_display)
{
    // Nodes count from 1 and fill the grid row by row. Three cells make a 2x2 grid, so node 3
    // starts the second row; five make 3x2, so node 5 is the middle of the second row, at x 640.
    EXPECT_EQ(cabinet_grid_rect(full_hd, 3, 3), (screen_rect{0, 540, 960, 540}));
    EXPECT_EQ(cabinet_grid_rect(full_hd, 5, 5), (screen_rect{640, 540, 640, 540}));
    EXPECT_EQ(cabinet_grid_rect(full_hd, 7, 7), (screen_rect{960, 540, 480, 540}));
    for (int node = 1; node <= 8; ++node) {
        const screen_rect cell = cabinet_grid_rect(full_hd, node, 8);
        EXPECT_EQ(cell.width, 480);
        EXPECT_EQ(cell.height, 540);
    }
    // Cells meet exactly and end at the display's edge.
    const screen_rect odd{10, 20, 1001, 703};
    // 1001 does not divide by 3, so the cells cannot all be equally wide; the remainder must be
    // absorbed without a gap or an overshoot past x 1011.
    const screen_rect last = cabinet_grid_rect(odd, 6, 6);
    EXPECT_EQ(last.x + last.width, 1011);
    EXPECT_EQ(last.y + last.height, 723);
    EXPECT_EQ(cabinet_grid_rect(odd, 2, 6).x, cabinet_grid_rect(odd, 1, 6).x + cabinet_grid_rect(odd, 1, 6).width);
}

TEST(wall_columns, cells_with_and_without_focus)
{
    using cells = std::vector<wall_cell>;
    // Two 24-pixel gaps leave 1872 pixels, 624 a column. With a focus the focused column counts
    // double: 1872 / 4 = 468 for the others and 936 for it.
    EXPECT_EQ(wall_column_cells(1920, 3, -1), (cells{{0, 624}, {648, 624}, {1296, 624}}));
    EXPECT_EQ(wall_column_cells(1920, 3, 1), (cells{{0, 468}, {492, 936}, {1452, 468}}));
    // Column indexes run from 0 to 2 here, so 3 and 7 name no column and must act like -1, no
    // focus.
    for (int focus : {7, -1, 3})
        EXPECT_EQ(wall_column_cells(1920, 3, focus), wall_column_cells(1920, 3, -1)) << focus;
    const cells five = wall_column_cells(1920, 5, -1);
    // Four gaps leave 1824, which is 364 a column and 4 over. The last column takes the rest, 368,
    // so that the row still ends at 1920.
    EXPECT_EQ(five.back(), (wall_cell{1552, 368}));
    EXPECT_EQ(wall_column_cells(1920, 5, 4).back(), (wall_cell{1312, 608}));
    EXPECT_EQ(wall_column_cells(1920, 1, 0), (cells{{0, 1920}}));
    // Narrow display: 12-pixel gap; too narrow: every column gets the whole display.
    const cells narrow = wall_column_cells(900, 2, -1);
    EXPECT_EQ(narrow[1].offset, narrow[0].width + 12);
    // Seven 12-pixel gaps would leave 6 pixels for eight columns, less than one each.
    EXPECT_EQ(wall_column_cells(90, 8, -1), cells(8, wall_cell{0, 90}));
    // Columns beyond the eighth take the eighth cell.
    const screen_rect eighth = wall_column_rect(full_hd, 7, 10, -1);
    EXPECT_EQ(wall_column_rect(full_hd, 9, 10, -1), eighth);
    EXPECT_EQ(eighth.x + eighth.width, 1920);
    EXPECT_EQ(eighth.height, 1080);
}

TEST(player_pair, sizes_and_positions)
{
    // The gap is 19 here, which puts the second window at 950 + 19 = 969. The height is 950 * 3 /
    // 4, rounded down to 712, and y centres it: (1080 - 712) / 2 = 184.
    const player_pair_layout pair = player_pair_rect(&full_hd, 1280);
    EXPECT_EQ(pair.width, 950);
    EXPECT_EQ(pair.height, 712);
    EXPECT_EQ(pair.first_x, 0);
    EXPECT_EQ(pair.second_x, 969);
    EXPECT_EQ(pair.y, 184);
    EXPECT_EQ(player_pair_rect(&full_hd, 100).width, 160);
    EXPECT_EQ(player_pair_rect(&full_hd, 100).height, 120);
    const screen_rect small{0, 0, 1280, 720};
    EXPECT_EQ(player_pair_rect(&small, 1280).width, (1280 - 16) / 2);
    // Without a display rectangle the size matches that of a 1920-wide display.
    EXPECT_EQ(player_pair_rect(nullptr, 1280).width, 950);
}

TEST(fit_window, requested_widths)
{
    int32_t width = 0;
    int32_t height = 0;
    const struct {
        int32_t requested;
        bool half;
        int32_t width;
        int32_t height;
    } cases[] = {{100, false, 320, 240}, {1280, false, 1280, 960}, {4000, false, 1440, 1080},
                 {4000, true, 960, 720},  {1300, false, 1300, 975}};
    for (const auto& c : cases) {
        // Widths below 320 are raised to it, and the height follows at 4:3. A request of 4000 is
        // held by the height, 1080 * 4 / 3 = 1440, or with the half flag by half the width, 960.
        fit_window_size_in(full_hd, {}, c.half, c.requested, width, height);
        EXPECT_EQ(width, c.width) << c.requested;
        EXPECT_EQ(height, c.height) << c.requested;
    }
    // The borders' first and third values, 30 and 10, come off the usable height before the width
    // is derived from it.
    fit_window_size_in(full_hd, {30, 0, 10, 0}, false, 4000, width, height);
    EXPECT_EQ(width, (1080 - 40) * 4 / 3);
}

TEST(wall_focus, file_contents_and_links)
{
    test_env::fake_home home;
    EXPECT_EQ(read_wall_focus(), -1);
    const struct {
        const char* text;
        int32_t focus;
    } cases[] = {{"4\n", 4}, {"0", 0}, {"-1\n", -1}, {"seven\n", -1}, {"", -1}, {"12x", 12},
                 {" 2\n", 2}, {"4294967296\n", -1}, {"2147483647", 2147483647}, {"99999999999999999999999", -1}};
    // Leading digits count and trailing text is ignored, so "12x" gives 12. 4294967296 must give
    // -1: cut to 32 bits it would pass for column 0.
    for (const auto& c : cases) {
        test_env::write_file(wall_focus_path(), c.text);
        EXPECT_EQ(read_wall_focus(), c.focus) << c.text;
    }
    const auto target = home.home() / "elsewhere";
    test_env::write_file(target, "3\n");
    // The loop left a regular file at this path, and a link cannot be created over an existing
    // one. The target holds a valid 3, so -1 shows that the link itself is refused.
    std::filesystem::remove(wall_focus_path());
    std::filesystem::create_symlink(target, wall_focus_path());
    EXPECT_EQ(read_wall_focus(), -1);
}

TEST(frame_layout, integer_scaling_fitting_and_dual_areas)
{
    const frame_layout_request windowed{1920, 1080, 640, 480, 640, 480, true, false, false, false};
    const frame_layout one = layout_frame(windowed);
    ASSERT_EQ(one.areas.size(), 1u);
    EXPECT_TRUE(one.integer_scaling);
    // 640x480 fits twice into 1920x1080, giving 1280x960 with 320 and 60 pixels left on the sides.
    EXPECT_EQ(picture_rect(one.areas[0], false, one.integer_scaling, 640, 480, 640, 480),
              (screen_rect{320, 60, 1280, 960}));
    frame_layout_request fullscreen = windowed;
    fullscreen.fullscreen = true;
    const frame_layout fitted = layout_frame(fullscreen);
    EXPECT_FALSE(fitted.integer_scaling);
    EXPECT_EQ(picture_rect(fitted.areas[0], false, false, 640, 480, 640, 480), (screen_rect{240, 0, 1440, 1080}));
    // Integer box first, then the display shape inside it.
    EXPECT_EQ(picture_rect({0, 0, 1920, 1080}, false, true, 320, 240, 4, 3), (screen_rect{320, 60, 1280, 960}));
    // 400x240 fits three times, a 1200x720 box; the largest 4:3 shape in that box is 960x720.
    EXPECT_EQ(picture_rect({0, 0, 1280, 960}, false, true, 400, 240, 4, 3), (screen_rect{160, 120, 960, 720}));
    EXPECT_EQ(picture_rect({0, 0, 300, 200}, false, true, 640, 480, 640, 480), (screen_rect{17, 0, 266, 200}));

    frame_layout_request dual = fullscreen;
    dual.dual_output = true;
    const frame_layout two = layout_frame(dual);
    ASSERT_EQ(two.areas.size(), 2u);
    // The gap is 48 at this width: (1920 - 48) / 2 = 936, and the second area starts at 936 + 48 =
    // 984.
    EXPECT_EQ(two.areas[0], (screen_rect{0, 0, 936, 1080}));
    EXPECT_EQ(two.areas[1], (screen_rect{984, 0, 936, 1080}));
    EXPECT_TRUE(two.framed && two.labels && !two.second_window && !two.integer_scaling);
    dual.output_width = 800;
    EXPECT_EQ(layout_frame(dual).areas[1].x, (800 - 24) / 2 + 24);
    // The same request is changed step by step, so dual output and the width of 800 still hold.
    // Out of fullscreen, the second picture moves to its own window and one area remains.
    dual.fullscreen = false;
    const frame_layout paired = layout_frame(dual);
    EXPECT_TRUE(paired.second_window && paired.framed && paired.labels);
    EXPECT_EQ(paired.areas.size(), 1u);
    dual.single_screen = true;
    EXPECT_FALSE(layout_frame(dual).framed);
}

TEST(frame_layout, framed_style_keeps_the_frame_shape)
{
    const screen_rect area{0, 0, 1000, 700};
    // The inset is 3 percent of the shorter side, 700 * 3 / 100 = 21, kept between 12 and 30.
    EXPECT_EQ(frame_inset(area), 21);
    EXPECT_EQ(frame_inset({0, 0, 500, 300}), 12);
    EXPECT_EQ(frame_inset({0, 0, 3000, 2000}), 30);
    // The framed style ignores the 16:9 shape passed in and keeps 640x480 at a whole scale.
    const screen_rect picture = picture_rect(area, true, true, 640, 480, 16, 9);
    EXPECT_EQ(picture, (screen_rect{180, 110, 640, 480}));
    EXPECT_EQ(grow_clipped(picture, 10, 1000, 700), (screen_rect{170, 100, 660, 500}));
    EXPECT_EQ(grow_clipped({0, 0, 1000, 700}, 10, 1000, 700), (screen_rect{0, 0, 1000, 700}));
    // Too small for 1x: the largest frame-shaped rectangle in the box.
    EXPECT_EQ(picture_rect({0, 0, 400, 400}, true, true, 640, 480, 640, 480), (screen_rect{12, 59, 376, 282}));
}

TEST(frame_layout, board_colour_component)
{
    // 0x100 leaves a component unchanged and 0x80 halves it. Brightening stops at 255, and with
    // 0x180 even a zero component comes out as 1.
    EXPECT_EQ(board_color_component(0, 0x180), 1u);
    EXPECT_EQ(board_color_component(200, 0x80), 100u);
    EXPECT_EQ(board_color_component(255, 0x200), 255u);
    EXPECT_EQ(board_color_component(0, 0x100), 0u);
    EXPECT_EQ(board_color_component(77, 0x100), 77u);
}

TEST(vulkan_switches, read_once_and_off_only_for_a_leading_zero)
{
    // The first call of each function settles its answer for the process, so a call made earlier
    // by another test would make these values come too late.
    test_env::scoped_env env{"VELK_VK_SYSTEM22", "VELK_VK_MODEL2"};
    setenv("VELK_VK_SYSTEM22", "0n", 1);
    setenv("VELK_VK_MODEL2", "no", 1);
    EXPECT_FALSE(vulkan_system22_enabled());
    EXPECT_TRUE(vulkan_model2_enabled());
    setenv("VELK_VK_SYSTEM22", "1", 1);
    setenv("VELK_VK_MODEL2", "0", 1);
    EXPECT_FALSE(vulkan_system22_enabled());
    EXPECT_TRUE(vulkan_model2_enabled());
}

} // namespace
