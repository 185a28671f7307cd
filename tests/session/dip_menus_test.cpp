// The Ghosts'n Goblins DIP page: the factory word read back, every field written and read again.
#include <gtest/gtest.h>

#include "session/dip_menus.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> shown(uint16_t dips)
{
    std::vector<std::string> texts;
    for (const operator_menu_item& item : make_gng_dip_menu(dips).items)
        if (!item.options.empty())
            texts.push_back(item.options.at(static_cast<std::size_t>(item.current)));
    return texts;
}

TEST(gng_dip_menu, the_factory_word_reads_as_the_cabinet_leaves_the_factory)
{
    const operator_menu_definition menu = make_gng_dip_menu(0xFBDF);
    EXPECT_EQ(menu.title, "GHOSTS'N GOBLINS DIP SWITCHES");
    EXPECT_EQ(menu.note, "Capcom cabinet options; changes apply immediately.");
    ASSERT_EQ(menu.items.size(), 10u);
    EXPECT_EQ(shown(0xFBDF), (std::vector<std::string>{"1C/1C", "Coin A", "ON", "OFF", "OFF", "3", "Upright",
                                                        "20K 70K every 70K", "Normal"}));
    const std::vector<std::string> labels = {"Coinage", "Coinage affects", "Demo sounds", "Service mode",
                                             "Flip screen", "Lives", "Cabinet", "Bonus life", "Difficulty",
                                             "Restore factory defaults"};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(menu.items[i].id, static_cast<int32_t>(i));
        EXPECT_EQ(menu.items[i].label, labels[i]);
        EXPECT_TRUE(menu.items[i].selectable);
        EXPECT_EQ(menu.items[i].action, i == 9);
    }
    EXPECT_TRUE(menu.items[9].options.empty());
}

TEST(gng_dip_menu, each_edit_writes_its_bits_and_reads_back_as_chosen)
{
    struct edit_case {
        int32_t id;
        int32_t value;
        uint16_t word;
    };
    const uint16_t f = 0xFBDF;
    const std::vector<edit_case> cases = {
        {0, 1, 0xFBD8}, {0, 4, 0xFBD0}, {0, 5, 0xFBDF}, {0, -3, 0xFBDF}, {1, 0, 0xFBCF},
        {2, 1, 0xFBFF}, {3, 0, 0xFB9F}, {4, 0, 0xFB5F}, {5, 3, 0xF8DF}, {5, 1, 0xFADF},
        {6, 1, 0xFFDF}, {7, 3, 0xE3DF}, {7, 1, 0xF3DF}, {8, 0, 0xDBDF}, {8, 3, 0x9BDF},
        {8, -1, 0xDBDF}, {10, 1, 0xFBDF}, {-1, 1, 0xFBDF},
    };
    for (const edit_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " = " + std::to_string(c.value));
        const uint16_t word = gng_apply_dip_setting(f, {c.id, c.value});
        EXPECT_EQ(word, c.word);
        if (c.id >= 0 && c.id < 9) {
            const operator_menu_item item = make_gng_dip_menu(word).items[static_cast<std::size_t>(c.id)];
            const int32_t count = static_cast<int32_t>(item.options.size());
            const int32_t v = c.value < 0 ? 0 : c.value;
            EXPECT_EQ(item.current, count == 2 ? (v > 0) : count == 5 ? v % 5 : v & 3);
        }
    }
    EXPECT_EQ(gng_apply_dip_setting(0x0000, {9, 0}), 0xFBDF);
    EXPECT_EQ(gng_apply_dip_setting(0x8000, {5, 0}), 0x8300);  // bit 15 is left alone
    EXPECT_EQ(shown(0xFB03)[0], "1C/1C");                      // a coin code not in the list
}

}  // namespace
