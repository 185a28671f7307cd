#pragma once
// What the game browser and the two page viewers take from their callers: views onto the caller's
// artwork, the pages of the ranking viewer, and the browser's result codes.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "net/multiplayer_lobby.h"

// RGBA rows of width * 4 bytes, owned by the caller for the whole call. The generation names the
// picture (pixels freed and another picture made at the same address get a new one): a new one for the
// same item and role is uploaded again, and a picture without one (0) at each drawing.
struct art_view {
    const std::uint8_t* pixels = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint64_t generation = 0;

    bool usable() const { return pixels && width > 0 && height > 0; }
};

struct tile_art {
    art_view art;
    const char* tag = nullptr; // drawn as a pill on the grid page only
    std::int32_t tag_kind = 0; // 1 blue, 2 amber, anything else green
};

struct labelled_art {
    art_view art;
    const char* caption = nullptr;
};

// Everything the cover flow shows of one game.
struct coverflow_art {
    art_view box_art;
    art_view marquee;
    art_view screen_snap;
    art_view backdrop;
    std::vector<labelled_art> more;
    std::array<std::string, 4> facts;
};

struct browser_geometry {
    std::int32_t columns, tile_width, tile_height, thumbnail_height, left, top, rows, gap;
    bool list;
};
// The grid (or list) page's tiles for a logical width, the first row at top.
browser_geometry geometry_for(std::int32_t w, std::int32_t top, bool list, std::int32_t list_rows);

// A single pick of the browser is an item index or one of these.
inline constexpr std::int32_t browse_cancelled = -1;
inline constexpr std::int32_t browse_interrupted = -2;
inline constexpr std::int32_t browse_next_view = -3;
inline constexpr std::int32_t browse_previous_page = -4;
inline constexpr std::int32_t browse_next_page = -5;
inline constexpr std::int32_t browse_board_info = -6;

struct browse_page_row {
    std::int32_t rank = 0;
    std::string name;
    std::string value;
};

struct browse_page_detail {
    std::string label;
    std::string value;
};

// One page of the ranking viewer; only the first ten rows are shown.
struct browse_page {
    std::string title;
    std::string subtitle;
    std::vector<browse_page_row> rows;
    std::vector<browse_page_detail> details;
    std::string note;
};

// A peer's name, or its address when it has none.
std::string preferred_label(const lobby_peer& peer);
