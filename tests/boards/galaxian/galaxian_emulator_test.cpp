/*
 * Builds sessions straight from the constructor to show that it takes the Phoenix and Galaxian
 * board types and throws std::invalid_argument with a fixed text for three others.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "boards/galaxian/galaxian_emulator.h"
#include "video/arcade_video_worker.h"

TEST(galaxian_emulator, serves_only_phoenix_and_galaxian_boards)
{
    const auto worker = std::make_shared<arcade_video_worker>();
    const auto cabinet = std::make_shared<arcade_cabinet_state>();
    EXPECT_EQ(galaxian_emulator(board_type::phoenix, worker, cabinet).board_type(), board_type::phoenix);
    EXPECT_EQ(galaxian_emulator(board_type::galaxian, worker, cabinet).board_type(), board_type::galaxian);

    for (board_type other : {board_type::system16b, board_type::system22, board_type::games}) {
        try {
            galaxian_emulator session(other, worker, cabinet);
            ADD_FAILURE() << "type " << int(other) << " accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Not a Galaxian-family board type");
        }
    }
    // Back to one owner: the temporary sessions and the three whose constructor threw have all let
    // go of the shared worker.
    EXPECT_EQ(worker.use_count(), 1);
}
