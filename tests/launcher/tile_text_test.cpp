// Tile names broken into lines: at spaces and after commas, inside a word only when the word is wider
// than a line, and an ellipsis when the lines do not fit; each line inside its tile.
#include "launcher/tile_text.h"

#include "catalog/library.h"
#include "launcher/launcher_menu_impl.h"
#include "tests/catalog/library_fixture.h"
#include "tests/catalog/rom_fixture.h"

#include <gtest/gtest.h>

#include <SDL3_ttf/SDL_ttf.h>

namespace {

// Ten pixels a character, whatever its bytes.
std::int32_t ten_a_character(std::string_view s)
{
    std::int32_t n = 0;
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n * 10;
}

std::vector<std::string> texts(std::string_view text, const std::vector<text_line>& lines)
{
    std::vector<std::string> out;
    for (const text_line& line : lines) out.push_back(line_text(text, line, "..."));
    return out;
}

TEST(tile_text, lines_break_at_spaces_and_after_commas)
{
    const struct {
        const char* text;
        std::int32_t width, max_lines;
        std::vector<std::string> lines;
    } cases[] = {
        {"Sega Rally Championship", 130, 9, {"Sega Rally", "Championship"}},
        {"Ace Driver  [needs namcoc71.zip, namcoc74.zip]", 140, 9,
         {"Ace Driver", "[needs", "namcoc71.zip,", "namcoc74.zip]"}},
        {"a,b,c", 20, 9, {"a,", "b,", "c"}},
        {"  spaced   out  ", 60, 9, {"spaced", "out"}},
        // Only a word wider than a whole line is broken inside, where a character begins.
        {"abcdefghij ok", 40, 9, {"abcd", "efgh", "ij", "ok"}},
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 20, 9, {"\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9", "\xc3\xa9"}},
        // More lines than fit: the last shown ends with the ellipsis, whole words dropped until it fits.
        {"one two three four", 90, 2, {"one two", "three..."}},
        {"one two, three four", 90, 1, {"one..."}},
        {"abcdefghijkl", 50, 1, {"ab..."}},
        {"abc", 20, 1, {"..."}},
        {"anything", 100, 0, {}},
        {"", 100, 3, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(texts(c.text, break_lines(c.text, c.width, c.max_lines, ten_a_character, "...")), c.lines) << c.text;
}

// The library's labels as the launcher shows them: its own fonts, the tiles of the narrowest
// logical window (every window, the smallest too, is that width or more), of 1280 x 720 and of the
// widest, with and without a tag at the bottom.
class tile_labels : public ::testing::Test {
protected:
    rom_fixture::temp_home home;
    TTF_Font* main = nullptr;
    TTF_Font* small = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(TTF_Init());
        for (const auto& path : default_launcher_font_candidates().main) {
            const std::string name = path.string();
            main = TTF_OpenFont(name.c_str(), launcher_main_font_size);
            if (!main) continue;
            small = TTF_OpenFont(name.c_str(), launcher_small_font_size);
            break;
        }
        ASSERT_NE(main, nullptr);
        ASSERT_NE(small, nullptr);
    }
    void TearDown() override
    {
        if (small) TTF_CloseFont(small);
        if (main) TTF_CloseFont(main);
        TTF_Quit();
    }
};

std::int32_t width_in(TTF_Font* font, std::string_view s)
{
    int w = 0, h = 0;
    EXPECT_TRUE(TTF_GetStringSize(font, s.data(), s.size(), &w, &h));
    return w;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

TEST_F(tile_labels, every_library_label_stays_inside_its_tile_and_breaks_between_words)
{
    library_fixture::write_game_archives(home.data() / "VELK" / "roms");
    std::vector<std::string> labels;
    for (const rom_choice& choice : scan_library("")) labels.push_back(choice.label);
    ASSERT_GE(labels.size(), 40u);
    ASSERT_TRUE(std::any_of(labels.begin(), labels.end(), [](const std::string& l) {
        return l.find("[needs namcoc71.zip, namcoc74.zip]") != l.npos;
    }));
    labels.push_back("Sega Rally Championship");

    for (const std::int32_t logical_width : {800, 1280, 2400}) {
        const browser_geometry g = geometry_for(logical_width, 178, false, 0);
        for (const bool tagged : {false, true}) {
            const float x = 30, y = 178, w = static_cast<float>(g.tile_width), h = static_cast<float>(g.tile_height);
            const tile_tag_place tag = place_tile_tag(x, y, w, h, 120, 18);
            for (const std::string& text : labels) {
                SCOPED_TRACE(std::to_string(logical_width) + (tagged ? " tagged: " : ": ") + text);
                const tile_label label = lay_out_tile_label(main, small, text, x, y, w, h, tagged ? tag.badge.y : -1);
                ASSERT_FALSE(label.lines.empty());
                for (std::size_t i = 0; i < label.lines.size(); ++i) {
                    const std::int32_t top = label.y + static_cast<std::int32_t>(i) * label.line_skip;
                    const std::int32_t line_w = width_in(label.font, line_text(text, label.lines[i], label.ellipsis));
                    EXPECT_GE(label.x, x);
                    EXPECT_LE(label.x + line_w, x + w) << "line " << i;
                    EXPECT_GE(top, y);
                    EXPECT_LE(top + label.line_height, tagged ? tag.badge.y : y + h) << "line " << i;
                }
                // A break inside a word only where the word is wider than a whole line.
                for (std::size_t i = 0; i + 1 < label.lines.size(); ++i) {
                    const std::size_t at = label.lines[i].end;
                    if (label.lines[i + 1].begin != at || text[at - 1] == ',') continue;
                    std::size_t begin = at, end = at;
                    while (begin > 0 && !is_space(text[begin - 1]) && text[begin - 1] != ',') --begin;
                    while (end < text.size() && !is_space(text[end])) ++end;
                    EXPECT_GT(width_in(label.font, std::string_view(text).substr(begin, end - begin)), label.width)
                        << "line " << i << " ends inside a word that fits a line";
                }
                // These names are short enough to be shown whole.
                EXPECT_FALSE(label.lines.back().ellipsis);
                EXPECT_EQ(label.lines.back().end, text.find_last_not_of(' ') + 1);
            }
        }
    }
}

// Kept once laid out, a name is the same wherever its tile is drawn, in every room: tiles of each
// width, with and without a tag, and a name long enough to be cut short.
TEST_F(tile_labels, a_kept_name_is_laid_out_as_anew_in_every_tile)
{
    std::vector<std::string> names{"Galaga", "Ridge Racer  [needs namcoc71.zip, namcoc74.zip]"};
    std::string long_name;
    for (int i = 0; i < 12; ++i) long_name += "Championship Edition ";
    names.push_back(long_name);
    tile_label_cache kept_labels;
    for (const std::int32_t logical_width : {800, 1280, 2400}) {
        const browser_geometry g = geometry_for(logical_width, 178, false, 0);
        const float w = static_cast<float>(g.tile_width), h = static_cast<float>(g.tile_height);
        for (const bool tagged : {false, true}) {
            for (const float dx : {0.0f, 186.0f}) {
                const float x = 30 + dx, y = 428;
                const float badge = tagged ? place_tile_tag(x, y, w, h, 120, 18).badge.y : -1;
                for (const std::string& text : names) {
                    SCOPED_TRACE(std::to_string(logical_width) + (tagged ? " tagged: " : ": ") + text);
                    const tile_label kept = kept_labels.place(main, small, text, x, y, w, h, badge);
                    const tile_label direct = lay_out_tile_label(main, small, text, x, y, w, h, badge);
                    EXPECT_EQ(kept.font, direct.font);
                    EXPECT_EQ(kept.x, direct.x);
                    EXPECT_EQ(kept.y, direct.y);
                    EXPECT_EQ(kept.bottom, direct.bottom);
                    ASSERT_EQ(kept.lines.size(), direct.lines.size());
                    for (std::size_t i = 0; i < kept.lines.size(); ++i)
                        EXPECT_EQ(line_text(text, kept.lines[i], kept.ellipsis),
                                  line_text(text, direct.lines[i], direct.ellipsis));
                }
            }
        }
    }
}

}  // namespace
