/*
 * Splits a display into rectangles for output windows and moves SDL windows into them. The
 * arithmetic functions take plain rectangles and numbers and call no SDL, while the placing
 * functions read the display bounds, pass them through that arithmetic and apply the result to a
 * window. Grid placement of two nodes is handed to the wall columns, and both of those routes end
 * in the same resize, show and move sequence. Player pairs take their own route, with the window
 * size locked.
 */
#include "video/window_placement.h"

#include <SDL3/SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "video/host.h"

namespace {

// The first display's bounds (usable bounds when the full ones cannot be read); false without displays.
bool first_display_rect(screen_rect& rect)
{
    int count = 0;
    SDL_DisplayID* displays = SDL_GetDisplays(&count);
    if (!displays)
        return false;
    const bool any = count > 0;
    // Stays in force when a display exists but neither bounds query succeeds, so the caller still
    // gets true with a usable rectangle. Without a display list, rect is left untouched.
    rect = {0, 0, 1920, 1080};
    if (any) {
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(displays[0], &bounds) || SDL_GetDisplayUsableBounds(displays[0], &bounds))
            rect = {bounds.x, bounds.y, bounds.w, bounds.h};
    }
    SDL_free(displays);
    return any;
}

// Lifts the size limits before resizing, since limits set by an earlier placement would clamp the
// cell size. SDL window requests may complete later, so each sync waits before the next step
// relies on them. The result reflects only the size, within 2 units each way; the position is not
// checked.
bool run_cell_sequence(SDL_Window* window, const screen_rect& cell)
{
    SDL_SetWindowBordered(window, false);
    SDL_SetWindowMinimumSize(window, 1, 1);
    SDL_SetWindowMaximumSize(window, 16384, 16384);
    SDL_SetWindowSize(window, cell.width, cell.height);
    SDL_ShowWindow(window);
    SDL_SyncWindow(window);
    SDL_SetWindowPosition(window, cell.x, cell.y);
    SDL_SyncWindow(window);
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    return std::abs(width - cell.width) <= 2 && std::abs(height - cell.height) <= 2;
}

} // namespace

// A focused column gets two units and the others one. For 1920 wide, 3 columns and focus 1: gap
// 24, available 1872, unit 1872 / 4 = 468, giving offsets 0, 492, 1452 and widths 468, 936, 468.
std::vector<wall_cell> wall_column_cells(int32_t display_width, int32_t count, int32_t focus)
{
    if (count <= 1)
        return {{0, display_width}};
    const int32_t n = std::min<int32_t>(count, 8);
    const int32_t gap = display_width >= 960 ? display_width / 80 : 12;
    const int32_t available = display_width - (n - 1) * gap;
    // Too narrow to give each share at least one pixel, so every cell spans the whole display and
    // the windows overlap.
    if (available < n + 1)
        return std::vector<wall_cell>(static_cast<std::size_t>(n), wall_cell{0, display_width});
    const bool focused = focus >= 0 && focus < n;
    const int32_t unit = focused ? available / (n + 1) : available / n;
    std::vector<wall_cell> cells;
    int32_t offset = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t width = std::max<int32_t>(focused && i == focus ? 2 * unit : unit, 1);
        cells.push_back({offset, width});
        offset += width + gap;
    }
    // The last cell takes the division remainder, so the wall ends exactly at the display edge:
    // 1000 wide with 3 unfocused columns gives 325, 325, 326.
    cells.back().width = std::max<int32_t>(display_width - cells.back().offset, 1);
    return cells;
}

screen_rect wall_column_rect(const screen_rect& display, int32_t column, int32_t count, int32_t focus)
{
    const std::vector<wall_cell> cells = wall_column_cells(display.width, count, focus);
    // A negative column turns into a huge unsigned value and so also lands on the last cell.
    const wall_cell& cell = static_cast<std::size_t>(column) < cells.size() ? cells[static_cast<std::size_t>(column)]
                                                                            : cells.back();
    return {display.x + cell.offset, display.y, cell.width, display.height};
}

cabinet_grid_cell cabinet_grid_cell_of(int32_t node, int32_t count)
{
    cabinet_grid_cell cell;
    cell.columns = count <= 4 ? 2 : count <= 6 ? 3 : 4;
    // Rounds up so a partly filled last row counts: 5 nodes give 3 columns and 2 rows, with node 4
    // at column 1, row 2.
    cell.rows = (count + cell.columns - 1) / cell.columns;
    cell.column = (node - 1) % cell.columns + 1;
    cell.row = (node - 1) / cell.columns + 1;
    return cell;
}

screen_rect cabinet_grid_rect(const screen_rect& display, int32_t node, int32_t count)
{
    const cabinet_grid_cell cell = cabinet_grid_cell_of(node, count);
    const int32_t columns = cell.columns, rows = cell.rows, column = cell.column - 1, row = cell.row - 1;
    const int64_t w = display.width;
    const int64_t h = display.height;
    // Both edges come from the same formula, so neighbours share an edge without gaps or overlap:
    // 1000 across 3 columns splits at 333 and 666. The products are 64-bit to avoid overflow.
    const auto x0 = static_cast<int32_t>(column * w / columns);
    const auto x1 = static_cast<int32_t>((column + 1) * w / columns);
    const auto y0 = static_cast<int32_t>(row * h / rows);
    const auto y1 = static_cast<int32_t>((row + 1) * h / rows);
    return {display.x + x0, display.y + y0, x1 - x0, y1 - y0};
}

player_pair_layout player_pair_rect(const screen_rect* usable, int32_t requested_width)
{
    screen_rect area{0, 0, 1920, 1080};
    int32_t gap = 19;
    int32_t largest = 950;
    if (usable) {
        area = *usable;
        const int32_t w = area.width;
        const int32_t h = area.height;
        const int32_t four_thirds = static_cast<int32_t>(4LL * h / 3);
        if (w >= 1600) {
            gap = std::min(w / 100, 48);
            // At 1920x1080 this gives gap 19 and largest 950, the same as the defaults used
            // without a display.
            largest = 4LL * h <= 482 ? 160 : std::min((w - gap) / 2, four_thirds);
        } else {
            gap = 16;
            const int32_t limit = 4LL * h <= 482 ? 160 : four_thirds;
            largest = w - 16 < 320 ? 160 : std::min((w - 16) / 2, limit);
        }
    }
    player_pair_layout layout;
    // Each branch keeps largest at 160 or more, so the width never drops below 160.
    layout.width = std::min(std::max(requested_width, 160), largest);
    layout.height = 3 * layout.width / 4;
    const int32_t total = 2 * layout.width + gap;
    // A pair that doesn't fit starts at the left edge instead of being centred, which keeps the
    // first window's left side on the display.
    layout.first_x = area.width - total >= -1 ? area.x + (area.width - total) / 2 : area.x;
    layout.y = area.height - layout.height >= -1 ? area.y + (area.height - layout.height) / 2 : area.y;
    layout.second_x = layout.first_x + layout.width + gap;
    return layout;
}

void fit_window_size_in(const screen_rect& area, const window_borders& borders, bool half_width, int32_t width,
                        int32_t& out_width, int32_t& out_height)
{
    int64_t limit = std::min<int64_t>((static_cast<int64_t>(area.height) - borders.top - borders.bottom) * 4 / 3,
                                      static_cast<int64_t>(area.width) - borders.left - borders.right);
    if (half_width)
        limit = std::min<int64_t>(limit, area.width / 2);
    // Applied after the area limits, so the 320 minimum wins even in a smaller area. With
    // 1920x1080, no borders and half width, a request of 1280 becomes 960x720.
    limit = std::max<int64_t>(limit, 320);
    const int64_t fitted = std::min<int64_t>(std::max(width, 320), limit);
    out_width = static_cast<int32_t>(fitted);
    out_height = static_cast<int32_t>(fitted * 3 / 4);
}

bool place_window_in_cabinet_grid(SDL_Window* window, int32_t node, int32_t count)
{
    if (!window || node <= 0 || count <= 1 || node > count)
        return false;
    if (count == 2)
        return place_window_in_wall_column(window, node - 1, 2);
    screen_rect display;
    if (!first_display_rect(display))
        return false;
    return run_cell_sequence(window, cabinet_grid_rect(display, node, count));
}

bool place_window_in_wall_column(SDL_Window* window, int32_t column, int32_t count)
{
    if (!window || column < 0 || column >= count)
        return false;
    screen_rect display;
    if (!first_display_rect(display) || display.width <= 0)
        return false;
    // The focus is read again on each placement, so a changed file takes effect the next time a
    // window is placed.
    return run_cell_sequence(window, wall_column_rect(display, column, count, read_wall_focus()));
}

int32_t read_wall_focus()
{
    const int fd = ::open(wall_focus_path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    std::FILE* file = ::fdopen(fd, "r");
    // The descriptor still belongs to this function when fdopen fails; after success, fclose
    // closes it too.
    if (!file) {
        ::close(fd);
        return -1;
    }
    // Leading blanks, then a decimal number; text after it is ignored. A number outside 32 bits
    // names no column (scanning it with %d would be undefined).
    char text[64] = {};
    const std::size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[length] = '\0';
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        return -1;
    // May still be negative or past the last column, which wall_column_cells treats as no focus.
    return static_cast<int32_t>(value);
}

void place_player_window_pair(SDL_Window* first, SDL_Window* second, int32_t requested_width)
{
    if (!first || !second)
        return;
    SDL_DisplayID display = SDL_GetDisplayForWindow(first);
    if (!display)
        display = SDL_GetPrimaryDisplay();
    player_pair_layout layout;
    if (display) {
        SDL_Rect bounds{};
        screen_rect usable{0, 0, 1920, 1080};
        if (SDL_GetDisplayUsableBounds(display, &bounds) || SDL_GetDisplayBounds(display, &bounds))
            usable = {bounds.x, bounds.y, bounds.w, bounds.h};
        layout = player_pair_rect(&usable, requested_width);
    } else {
        layout = player_pair_rect(nullptr, requested_width);
    }
    for (SDL_Window* window : {first, second}) {
        // Equal minimum and maximum sizes keep the user from resizing the window.
        SDL_SetWindowMinimumSize(window, layout.width, layout.height);
        SDL_SetWindowMaximumSize(window, layout.width, layout.height);
        SDL_SetWindowSize(window, layout.width, layout.height);
    }
    SDL_SetWindowTitle(first, "VELK - Player 1");
    SDL_SetWindowTitle(second, "VELK - Player 2");
    SDL_ShowWindow(first);
    SDL_ShowWindow(second);
    SDL_SyncWindow(first);
    SDL_SyncWindow(second);
    SDL_SetWindowPosition(first, layout.first_x, layout.y);
    SDL_SetWindowPosition(second, layout.second_x, layout.y);
    SDL_RaiseWindow(first);
}
