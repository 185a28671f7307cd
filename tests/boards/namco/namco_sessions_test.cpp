/*
 * Exercises two emulator sessions without loading a game: one shares a cabinet record with the
 * test, which reads the switch word back after each edit, while the other gets a null second
 * argument and must still answer queries.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "boards/namco/galaga_emulator.h"
#include "boards/namco/system1_emulator.h"
#include "video/arcade_video_worker.h"

namespace {

struct dip_case {
    operator_menu_edit edit;
    std::uint8_t before;
    std::uint8_t after;
};

} // namespace

TEST(system1_emulator, operator_edits_set_active_low_switches)
{
    const auto cabinet = std::make_shared<arcade_cabinet_state>();
    system1_emulator session(std::make_shared<arcade_video_worker>(), cabinet);

    const dip_case cases[] = {
        {{3, 1}, 0xFF, 0xF7},   // ON clears the switch's bit
        {{3, 0}, 0xF7, 0xFF},   // OFF sets it again
        {{0, -5}, 0xFF, 0xFE},  // any non-zero value is ON
        {{7, 1}, 0xFE, 0x7E},
        {{100, 0}, 0x7E, 0xFF}, // every switch OFF
        {{8, 1}, 0xFF, 0xFF},   // no such switch
        {{-1, 1}, 0xFF, 0xFF},
        {{99, 1}, 0xFF, 0xFF},
    };
    // Each row writes its own starting word, so none depends on the row before. {3, 1} clears
    // 0x08, taking 0xFF to 0xF7; {7, 1} clears 0x80 and keeps bit 0 clear, taking 0xFE to 0x7E.
    for (const dip_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "edit {" << c.edit.id << ", " << c.edit.value << "}");
        cabinet->system1_dips = c.before;
        session.apply_operator_change(c.edit);
        EXPECT_EQ(cabinet->system1_dips, c.after);
    }
    EXPECT_EQ(cabinet->system22_dips, 0xFFFF); // other boards' words untouched
}

TEST(galaga_emulator, reports_no_turn_without_a_machine)
{
    galaga_emulator session(std::make_shared<arcade_video_worker>(), nullptr);
    EXPECT_EQ(session.board_type(), board_type::namco_galaga);
    EXPECT_EQ(session.player_turn(), -1);
}
