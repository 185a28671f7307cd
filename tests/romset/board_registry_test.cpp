/*
 * Checks the board table's order and texts, and the lookups that turn a type into its row number
 * or its descriptor.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "romset/board_registry.h"

TEST(board_registry, lists_native_games_first_then_the_boards_by_type)
{
    const auto rows = board_table();
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows[0].id, board_type::games);
    // Row 0 is taken by the native games, which shifts the boards by one: rows 1 to 12 hold types
    // 0 to 11.
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_EQ(static_cast<std::size_t>(rows[i].id), i - 1);
    EXPECT_STREQ(board_info(board_type::capcom_gng).display_name, "Capcom Ghosts'n Goblins hardware");
    EXPECT_STREQ(board_info(board_type::midway).heading, "MIDWAY WOLF UNIT");
    for (const board_descriptor& row : rows)
        EXPECT_STREQ(row.key, row.folder);
}

TEST(board_registry, looks_up_by_type)
{
    EXPECT_EQ(board_table_index(board_type::games), 0u);
    EXPECT_EQ(board_table_index(board_type::system22), 1u);
    // No row has type 13, so the index comes back as the row count, one past the end.
    EXPECT_EQ(board_table_index(static_cast<board_type>(13)), 13u);
    EXPECT_THROW(
        {
            try {
                board_info(static_cast<board_type>(200));
            } catch (const std::invalid_argument& error) {
                // EXPECT_THROW checks only the type, so the text is compared here and the error
                // thrown on.
                EXPECT_STREQ(error.what(), "Unknown arcade board type");
                throw;
            }
        },
        std::invalid_argument);
}
