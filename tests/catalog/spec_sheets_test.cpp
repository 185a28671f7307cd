/*
 * Checks how hardware sheets and artwork paths are chosen between the built-in tables and a
 * catalog.json in the data folder. Each test writes the file, loads it into a catalog and asks
 * that catalog for a board's lines.
 */
#include "catalog/spec_sheets.h"

#include "tests/catalog/rom_fixture.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class SpecSheets : public ::testing::Test {
protected:
    rom_fixture::temp_home home;

    // Overwrites the one catalog.json, so every call starts from its own text. Catalogs loaded
    // earlier keep their contents.
    hardware_catalog with_file(const std::string& text)
    {
        test_env::write_file(catalog_json_directory() / "catalog.json", text);
        return load_catalog_json();
    }
};

TEST_F(SpecSheets, BuiltInSheetsWithoutAFile)
{
    EXPECT_EQ(catalog_json_directory(), home.data() / "VELK" / "artwork" / "system16");
    const hardware_catalog none = load_catalog_json();
    const auto& galaxian = board_specs_from(none, "galaxian");
    ASSERT_EQ(galaxian.size(), 6u);
    EXPECT_EQ(galaxian[0], spec_line("Main CPU", "Z80 @ 3.072 MHz"));
    EXPECT_EQ(board_specs_from(none, "phoenix").size(), 6u);
    EXPECT_EQ(board_specs_from(none, "capcom_gng").size(), 7u);
    EXPECT_TRUE(board_specs_from(none, "system22").empty());
    // Compares addresses: with no file, the built-in sheet itself is handed out, not a copy.
    EXPECT_EQ(&board_specs("galaxian"), &builtin_board_specs("galaxian"));
}

TEST_F(SpecSheets, FileSheetsNeedThreeLinesToReplaceABuiltInOne)
{
    const auto two = with_file(R"({"boards": {"galaxian": {"specs": {"b": "2", "a": "1"}}}})");
    EXPECT_EQ(board_specs_from(two, "galaxian").size(), 6u);

    // The number under "n" is skipped because it is not a string, which leaves exactly three
    // lines, sorted by key. One line is enough for system22, which has no built-in sheet to
    // replace.
    const auto three = with_file(
        R"({"boards": {"galaxian": {"specs": {"c": "3", "a": "1", "b": "2", "n": 5}},
                       "system22": {"specs": {"Main CPU": "68020"}}}})");
    const auto& galaxian = board_specs_from(three, "galaxian");
    ASSERT_EQ(galaxian.size(), 3u);
    EXPECT_EQ(galaxian[0].first, "a");
    EXPECT_EQ(galaxian[2].first, "c");
    ASSERT_EQ(board_specs_from(three, "system22").size(), 1u);
    EXPECT_EQ(board_specs_from(three, "system22")[0].second, "68020");

    // Array entries take their index as the key, so "z" is stored under "2".
    const auto array = with_file(R"({"boards": {"model1": {"specs": ["x", "y", "z"]}}})");
    const auto& model1 = board_specs_from(array, "model1");
    ASSERT_EQ(model1.size(), 3u);
    EXPECT_EQ(model1[2], spec_line("2", "z"));

    // One closing brace is missing, so nothing is taken from the file and the built-in sheet stays
    // in force.
    const auto broken = with_file(R"({"boards": {"system22": {"specs": {"a": "1"}}})");
    EXPECT_TRUE(broken.board_specs_by_key.empty());
    EXPECT_EQ(board_specs_from(broken, "galaxian").size(), 6u);
}

TEST_F(SpecSheets, ArtPathsNameExistingFiles)
{
    // Only gng.png is created. Its relative path is resolved against the catalog's folder, and the
    // entry for vf is dropped because its file does not exist.
    rom_fixture::write_file(catalog_json_directory() / "art" / "gng.png", {1});
    const auto art = with_file(R"({"mame_map": {"gng": {"art": "art/gng.png"}, "vf": {"art": "art/vf.png"}}})");
    ASSERT_EQ(art.art_paths.count("gng"), 1u);
    EXPECT_EQ(fs::path(art.art_paths.at("gng")), catalog_json_directory() / "art" / "gng.png");
    EXPECT_EQ(art.art_paths.count("vf"), 0u);
}

}  // namespace
