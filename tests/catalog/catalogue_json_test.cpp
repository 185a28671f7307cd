/*
 * Checks the JSON export of the game catalogue by writing it to a temporary file and reading the
 * text back. One test compares exact bytes and then parses them; the other walks the parsed rows.
 * Plugin games live in process-wide state, so the row added here is taken out again before the
 * checks run.
 */
#include "app/tool_mode.h"
#include "romset/catalogue.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string catalogue_json_text()
{
    std::FILE* file = std::tmpfile();
    write_catalogue_json(file);
    // After the write the file position is the byte count, so ftell must size the buffer before
    // rewind moves back to the start.
    std::string text(static_cast<std::size_t>(std::ftell(file)), '\0');
    std::rewind(file);
    const std::size_t got = std::fread(text.data(), 1, text.size(), file);
    std::fclose(file);
    text.resize(got);
    return text;
}

TEST(CatalogueJson, PluginTextsAreEscaped)
{
    const std::string builtin_only = catalogue_json_text();
    plugin_game odd;
    odd.short_name = "odd";
    odd.title = "A\"b\n";
    odd.publisher = "back\\slash\ttab\x01";
    odd.seats = 2;
    set_plugin_games({odd});
    const std::string text = catalogue_json_text();
    set_plugin_games({});

    // The closing brackets with their line breaks and indent take 7 bytes; without them the
    // built-in rows remain, and a plugin must not alter those.
    EXPECT_TRUE(text.starts_with(builtin_only.substr(0, builtin_only.size() - 7)));  // same rows, same bytes
    EXPECT_NE(text.find(",\n    {\"shortName\": \"odd\", \"name\": \"A\\\"b\\n\", \"publisher\": "
                        "\"back\\\\slash\\ttab\\u0001\", \"board\": \"Native Games\", \"mode\": \"simultaneous\"}\n"
                        "  ]\n}\n"),
              std::string::npos)
        << text;
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded());
    EXPECT_EQ(parsed["games"].back()["name"], "A\"b\n");
}

TEST(CatalogueJson, ListsOnlyTheGamesThisBuildCanStart)
{
    const auto parsed = nlohmann::json::parse(catalogue_json_text(), nullptr, false);
    ASSERT_FALSE(parsed.is_discarded());
    std::vector<std::string> boards;
    for (const auto& game : parsed["games"]) {
        const std::string name = game["shortName"];
        EXPECT_TRUE(find_game(name)->playable()) << name;
        boards.push_back(game["board"]);
    }
    EXPECT_EQ(std::count(boards.begin(), boards.end(), "Namco System 246/256"), 0);
    EXPECT_EQ(std::count(boards.begin(), boards.end(), "Namco System 22"), 9);
}

}  // namespace
