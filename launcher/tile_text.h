// Text laid out in lines inside a box: a grid tile's name, with its "[needs ...]" note.
#pragma once

#include <SDL3_ttf/SDL_ttf.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

// One line: the bytes [begin, end) of the text, then the ellipsis when the text goes on past it.
struct text_line {
    std::size_t begin = 0, end = 0;
    bool ellipsis = false;
};

using text_width = std::function<std::int32_t(std::string_view)>;

// Lines break at spaces and after commas, each as full as width allows. Only a word wider than a
// whole line is broken inside, where a character begins. A text that needs more than max_lines ends
// the last one with the ellipsis, words dropped until it fits.
std::vector<text_line> break_lines(std::string_view text, std::int32_t width, std::int32_t max_lines,
                                   const text_width& measure, std::string_view ellipsis);
std::string line_text(std::string_view text, const text_line& line, std::string_view ellipsis);

// A tile's name laid out in the tile: 8 px in from its sides, from 10 px below its top down to 8 px
// above its bottom, or to 4 px above its tag's badge when it has one (badge_top >= 0). In the main
// font when every word fits a line and the lines fit the room, else in the small one; what still does
// not fit ends with an ellipsis.
struct tile_label {
    TTF_Font* font = nullptr;
    std::string text;
    std::vector<text_line> lines;
    std::string ellipsis;
    std::int32_t x = 0, y = 0, width = 0, bottom = 0;  // the room
    std::int32_t line_skip = 0, line_height = 0;
};
tile_label lay_out_tile_label(TTF_Font* main, TTF_Font* small, std::string_view text, float tile_x, float tile_y,
                              float tile_w, float tile_h, float badge_top);

// Tile names laid out once for each label, font and room, so that a drawing measures none of them
// again; each is placed at its tile as it is drawn. Past `most` layouts it starts over.
class tile_label_cache {
public:
    explicit tile_label_cache(std::size_t most = 4096) : most_(most) {}
    tile_label place(TTF_Font* main, TTF_Font* small, std::string_view text, float tile_x, float tile_y,
                     float tile_w, float tile_h, float badge_top);

private:
    using key = std::tuple<std::string, TTF_Font*, TTF_Font*, std::int32_t, std::int32_t>; // text, fonts, room
    std::size_t most_;
    std::map<key, tile_label> held_;
};
