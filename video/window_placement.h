#pragma once
// Moving and sizing output windows for cabinet grids, arcade-wall columns and player pairs.
// The layout arithmetic is kept apart from SDL so it can be checked for any display.
#include <cstdint>
#include <vector>

struct SDL_Window;

struct screen_rect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const screen_rect&) const = default;
};

struct wall_cell {
    int32_t offset = 0;
    int32_t width = 0;
    bool operator==(const wall_cell&) const = default;
};

// The cells of a wall of `count` columns across a display `display_width` wide; `focus` is the
// focused column or anything out of range for none.
std::vector<wall_cell> wall_column_cells(int32_t display_width, int32_t count, int32_t focus);
// The cell of `column` (the last cell for columns beyond the cells built).
screen_rect wall_column_rect(const screen_rect& display, int32_t column, int32_t count, int32_t focus);
// Cell of a 1-based node among 3 or more on one display (two nodes use the wall columns).
screen_rect cabinet_grid_rect(const screen_rect& display, int32_t node, int32_t count);
// Where that rectangle lies: node's column and row (from 1) in a grid of columns x rows.
struct cabinet_grid_cell {
    int32_t column = 1, row = 1, columns = 2, rows = 1;
};
cabinet_grid_cell cabinet_grid_cell_of(int32_t node, int32_t count);

struct player_pair_layout {
    int32_t first_x = 0;
    int32_t second_x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};
// `usable` null: no display known.
player_pair_layout player_pair_rect(const screen_rect* usable, int32_t requested_width);

struct window_borders {
    int32_t top = 0;
    int32_t left = 0;
    int32_t bottom = 0;
    int32_t right = 0;
};
// The 4:3 window size for a requested width inside `area`; `half_width` when VELK_CABINET_NODE
// begins with '1' or '2' and the cabinets share this machine (VELK_CABINET_ALONE unset).
void fit_window_size_in(const screen_rect& area, const window_borders& borders, bool half_width, int32_t width,
                        int32_t& out_width, int32_t& out_height);

bool place_window_in_cabinet_grid(SDL_Window* window, int32_t node, int32_t count);
bool place_window_in_wall_column(SDL_Window* window, int32_t column, int32_t count);
// The focused wall column from the wall-focus file, or -1. A symbolic link there means no focus.
int32_t read_wall_focus();
void place_player_window_pair(SDL_Window* first, SDL_Window* second, int32_t requested_width);
