#include "launcher/tile_text.h"

#include <algorithm>

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool starts_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// The pieces a line may end after: runs without spaces, each also ended by a comma.
struct piece {
    std::size_t begin, end;
};
std::vector<piece> pieces_of(std::string_view text)
{
    std::vector<piece> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) ++i;
        if (i == text.size()) break;
        const std::size_t begin = i;
        while (i < text.size() && !is_space(text[i]))
            if (text[i++] == ',') break;
        out.push_back({begin, i});
    }
    return out;
}

// The end of the longest run of whole characters from begin, before limit, whose width with the
// suffix fits; begin itself when none does.
std::size_t widest_end(std::string_view text, std::size_t begin, std::size_t limit, std::int32_t width,
                       const text_width& measure, std::string_view suffix)
{
    std::vector<std::size_t> ends;
    for (std::size_t i = begin + 1; i <= limit; ++i)
        if (i == limit || starts_character(text[i])) ends.push_back(i);
    const auto fits = [&](std::size_t end) {
        std::string s(text.substr(begin, end - begin));
        s += suffix;
        return measure(s) <= width;
    };
    // Widths grow with the characters taken, so the first that does not fit is found by halving.
    const auto first_over = std::partition_point(ends.begin(), ends.end(), fits);
    return first_over == ends.begin() ? begin : *(first_over - 1);
}

}  // namespace

std::vector<text_line> break_lines(std::string_view text, std::int32_t width, std::int32_t max_lines,
                                   const text_width& measure, std::string_view ellipsis)
{
    std::vector<text_line> lines;
    if (max_lines <= 0) return lines;
    const std::vector<piece> pieces = pieces_of(text);
    const auto span_width = [&](std::size_t begin, std::size_t end) {
        return measure(text.substr(begin, end - begin));
    };
    bool open = false;
    text_line line;
    for (const piece& p : pieces) {
        if (open && span_width(line.begin, p.end) <= width) {
            line.end = p.end;
            continue;
        }
        if (open) lines.push_back(line);
        std::size_t begin = p.begin;
        // Only a piece wider than a whole line is broken inside; at least one character a line.
        while (span_width(begin, p.end) > width) {
            std::size_t end = widest_end(text, begin, p.end, width, measure, {});
            if (end == begin) {
                end = begin + 1;
                while (end < p.end && !starts_character(text[end])) ++end;
            }
            lines.push_back({begin, end, false});
            begin = end;
            if (begin == p.end) break;
        }
        open = begin < p.end;
        line = {begin, p.end, false};
    }
    if (open) lines.push_back(line);
    if (static_cast<std::int32_t>(lines.size()) <= max_lines) return lines;

    lines.resize(static_cast<std::size_t>(max_lines));
    text_line& last = lines.back();
    last.ellipsis = true;
    const auto fits = [&](std::size_t end) {
        std::string s(text.substr(last.begin, end - last.begin));
        s += ellipsis;
        return measure(s) <= width;
    };
    // Whole pieces first: the longest run of them that fits with the ellipsis.
    std::size_t end = last.begin;
    for (const piece& p : pieces) {
        if (p.begin < last.begin || p.end > last.end) continue;
        if (!fits(p.end)) break;
        end = p.end;
    }
    // Not even the first piece: as much of it as fits.
    if (end == last.begin) end = widest_end(text, last.begin, last.end, width, measure, ellipsis);
    while (end > last.begin && (is_space(text[end - 1]) || text[end - 1] == ',')) --end;
    last.end = end;
    return lines;
}

std::string line_text(std::string_view text, const text_line& line, std::string_view ellipsis)
{
    std::string s(text.substr(line.begin, line.end - line.begin));
    if (line.ellipsis) s += ellipsis;
    return s;
}

namespace {

// The room of a tile's name, without its lines.
tile_label room_of(std::string_view text, float tile_x, float tile_y, float tile_w, float tile_h, float badge_top)
{
    tile_label label;
    label.text = std::string(text);
    label.x = static_cast<std::int32_t>(tile_x) + 8;
    label.y = static_cast<std::int32_t>(tile_y) + 10;
    label.width = static_cast<std::int32_t>(tile_w) - 16;
    label.bottom = static_cast<std::int32_t>(badge_top >= 0 ? badge_top - 4 : tile_y + tile_h - 8);
    return label;
}

}  // namespace

tile_label lay_out_tile_label(TTF_Font* main, TTF_Font* small, std::string_view text, float tile_x, float tile_y,
                              float tile_w, float tile_h, float badge_top)
{
    tile_label label = room_of(text, tile_x, tile_y, tile_w, tile_h, badge_top);
    const std::int32_t room = label.bottom - label.y;
    for (TTF_Font* font : {main, small != main ? small : nullptr}) {
        if (!font) continue;
        const text_width measure = [font](std::string_view s) {
            int w = 0, h = 0;
            return TTF_GetStringSize(font, s.data(), s.size(), &w, &h) ? w : INT32_MAX;
        };
        label.font = font;
        label.ellipsis = TTF_FontHasGlyph(font, 0x2026) ? "\u2026" : "...";
        label.line_skip = std::max(1, TTF_GetFontLineSkip(font));
        label.line_height = TTF_GetFontHeight(font);
        const std::int32_t max_lines = room >= label.line_height ? 1 + (room - label.line_height) / label.line_skip : 0;
        label.lines = break_lines(text, label.width, max_lines, measure, label.ellipsis);
        // The main font serves when nothing had to be cut: no ellipsis, no word broken inside.
        bool whole = label.lines.empty() || !label.lines.back().ellipsis;
        for (std::size_t i = 0; whole && i + 1 < label.lines.size(); ++i) {
            const text_line& a = label.lines[i];
            whole = label.lines[i + 1].begin != a.end || text[a.end - 1] == ',';
        }
        if (whole) break;
    }
    return label;
}

tile_label tile_label_cache::place(TTF_Font* main, TTF_Font* small, std::string_view text, float tile_x, float tile_y,
                                   float tile_w, float tile_h, float badge_top)
{
    const tile_label room = room_of({}, tile_x, tile_y, tile_w, tile_h, badge_top);
    key wanted{std::string(text), main, small, room.width, room.bottom - room.y};
    auto found = held_.find(wanted);
    if (found == held_.end()) {
        if (held_.size() >= most_) held_.clear();
        found = held_.emplace(std::move(wanted),
                              lay_out_tile_label(main, small, text, tile_x, tile_y, tile_w, tile_h, badge_top))
                    .first;
    }
    tile_label placed = found->second;
    placed.x = room.x;
    placed.y = room.y;
    placed.bottom = room.bottom;
    return placed;
}
