// The DIP pages: Ghosts'n Goblins' factory word read back and every field written and read again;
// System 22's switch names per game, its bank numbering and its applier.
#include <gtest/gtest.h>

#include "session/dip_menus.h"

#include <string>
#include <vector>

namespace {

// Rows without options are skipped, so positions here match row positions only up to the first
// such row. A current index outside the options makes at() throw, which fails the test instead of
// reading past the end.
std::vector<std::string> shown_options(const operator_menu_definition& menu)
{
    std::vector<std::string> texts;
    for (const operator_menu_item& item : menu.items)
        if (!item.options.empty())
            texts.push_back(item.options.at(static_cast<std::size_t>(item.current)));
    return texts;
}

std::vector<std::string> shown(uint16_t dips) { return shown_options(make_gng_dip_menu(dips)); }

// The word is taken by value, so the applier edits a copy and one starting word can serve many
// cases.
uint16_t gng_applied(uint16_t dips, const operator_menu_edit& edit)
{
    gng_apply_dip_setting(dips, edit);
    return dips;
}

uint16_t system16b_applied(uint16_t dips, const operator_menu_edit& edit)
{
    system16b_apply_dip_setting(dips, edit);
    return dips;
}

TEST(gng_dip_menu, the_factory_word_reads_as_the_cabinet_leaves_the_factory)
{
    const operator_menu_definition menu = make_gng_dip_menu(0xFBDF);
    EXPECT_EQ(menu.title, "GHOSTS'N GOBLINS DIP SWITCHES");
    EXPECT_EQ(menu.note, "Capcom cabinet options; changes apply immediately.");
    ASSERT_EQ(menu.items.size(), 10u);
    // Nine texts for ten rows, because the restore row has no options to show.
    EXPECT_EQ(shown(0xFBDF), (std::vector<std::string>{"1C/1C", "Coin A", "ON", "OFF", "OFF", "3", "Upright",
                                                        "20K 70K every 70K", "Normal"}));
    const std::vector<std::string> labels = {"Coinage", "Coinage affects", "Demo sounds", "Service mode",
                                             "Flip screen", "Lives", "Cabinet", "Bonus life", "Difficulty",
                                             "Restore factory defaults"};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(menu.items[i].id, static_cast<int32_t>(i));
        EXPECT_EQ(menu.items[i].label, labels[i]);
        EXPECT_TRUE(menu.items[i].selectable);
        // Only the last row is an action; the other nine hold a choice.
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
    // Each word differs from the factory word only in the edited row's bits. Lives sits in bits 8
    // and 9 and is stored inverted: option 3 writes 00, turning 0xFBDF into 0xF8DF, and option 1
    // writes 10, giving 0xFADF. Difficulty is not a plain inversion: option 0 writes 10 into bits
    // 13 and 14, and option 3 writes 00. Ids 10 and -1 match no row and leave the word alone.
    const std::vector<edit_case> cases = {
        {0, 1, 0xFBD8}, {0, 4, 0xFBD0}, {0, 5, 0xFBDF}, {0, -3, 0xFBDF}, {1, 0, 0xFBCF},
        {2, 1, 0xFBFF}, {3, 0, 0xFB9F}, {4, 0, 0xFB5F}, {5, 3, 0xF8DF}, {5, 1, 0xFADF},
        {6, 1, 0xFFDF}, {7, 3, 0xE3DF}, {7, 1, 0xF3DF}, {8, 0, 0xDBDF}, {8, 3, 0x9BDF},
        {8, -1, 0xDBDF}, {10, 1, 0xFBDF}, {-1, 1, 0xFBDF},
    };
    for (const edit_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " = " + std::to_string(c.value));
        const uint16_t word = gng_applied(f, {c.id, c.value});
        EXPECT_EQ(word, c.word);
        // The restore row and the unknown ids have no option to read back, and an unknown id would
        // index outside the rows.
        if (c.id >= 0 && c.id < 9) {
            const operator_menu_item item = make_gng_dip_menu(word).items[static_cast<std::size_t>(c.id)];
            const int32_t count = static_cast<int32_t>(item.options.size());
            const int32_t v = c.value < 0 ? 0 : c.value;
            // Mirrors how the applier folds a value into range, after negatives have become 0. A
            // two-way row takes any positive value as 1, the five coin options wrap by remainder,
            // so 5 becomes 0, and four-way rows keep the low two bits.
            EXPECT_EQ(item.current, count == 2 ? (v > 0) : count == 5 ? v % 5 : v & 3);
        }
    }
    // Restore replaces the whole word, whatever it held before.
    EXPECT_EQ(gng_applied(0x0000, {9, 0}), 0xFBDF);
    EXPECT_EQ(gng_applied(0x8000, {5, 0}), 0x8300);  // bit 15 is left alone
    EXPECT_EQ(shown(0xFB03)[0], "1C/1C");                      // a coin code not in the list
}

// Label of every row of the System 22 page, switch names only (after "SWb:n  ").
std::vector<std::string> system22_names(std::uint8_t set)
{
    std::vector<std::string> names;
    // The id test drops the reset row, whose id is 100 and whose label has no switch prefix. The
    // prefix, as in "SW2:1  ", is seven characters long.
    for (const operator_menu_item& item : make_system22_dip_menu(0xFFFF, set).items)
        if (item.id < 16)
            names.push_back(item.label.substr(7));
    return names;
}

TEST(system22_dip_menu, ridgerac_page_rows_and_reset)
{
    // Switches are active low: a set bit means OFF, so 0xFFFF shows every row at option 0.
    const operator_menu_definition menu = make_system22_dip_menu(0xFFFF, 1);
    EXPECT_EQ(menu.title, "SYSTEM 22 DIP SWITCHES");
    EXPECT_EQ(menu.note, "Physical switches only; game options are in the service menu.");
    ASSERT_EQ(menu.items.size(), 17u);
    EXPECT_EQ(menu.items[0].label, "SW2:1  Test Mode");
    EXPECT_EQ(menu.items[15].label, "SW3:8  Reserved / undocumented - leave OFF");
    for (int i = 0; i < 16; ++i) {
        const operator_menu_item& item = menu.items[static_cast<std::size_t>(i)];
        EXPECT_EQ(item.id, i);
        EXPECT_EQ(item.options, (std::vector<std::string>{"OFF", "ON"}));
        EXPECT_EQ(item.current, 0);
        EXPECT_TRUE(item.selectable);
        EXPECT_FALSE(item.action);
    }
    const operator_menu_item& reset = menu.items.back();
    // The reset id is not its row position, which is 16, so edits must be addressed by id and not
    // by index.
    EXPECT_EQ(reset.id, 100);
    EXPECT_EQ(reset.label, "Reset all switches OFF");
    EXPECT_TRUE(reset.action);
    EXPECT_TRUE(reset.selectable);
    EXPECT_TRUE(reset.options.empty());
    // Clearing bit 0 turns only the first switch ON; its neighbour stays OFF.
    const operator_menu_definition one_on = make_system22_dip_menu(0xFFFE, 1);
    EXPECT_EQ(one_on.items[0].current, 1);
    EXPECT_EQ(one_on.items[1].current, 0);
}

TEST(system22_dip_menu, each_game_names_its_own_switches)
{
    const std::string reserved = "Reserved / undocumented - leave OFF";
    struct named {
        std::uint8_t set;
        std::vector<std::pair<int, std::string>> rows;  // every other row reserved
    };
    const std::vector<named> cases = {
        {0, {{0, "Test Mode"}}},
        {1, {{0, "Test Mode"}}},
        {4, {{0, "Test Mode"}}},
        {3, {{0, "Test Mode"}, {3, "Background debug 1"}, {4, "Background debug 2"}, {5, "Debug link-up"},
             {7, "No time-out"}, {14, "Debug polygons"}, {15, "Test Mode 2"}}},
        {5, {{14, "Test Mode enable"}, {15, "Enter Test Mode"}}},
        {6, {{14, "Test Mode enable"}, {15, "Enter Test Mode"}}},
        {7, {}},
        {8, {{7, "Test Mode"}}},
        {9, {}},
        {10, {{0, "Test Mode"}}},
        {11, {{0, "Test Mode"}}},
    };
    for (const named& c : cases) {
        // Starting from sixteen reserved names makes the comparison cover the whole page, so a
        // name that turns up in an unlisted row fails as well.
        std::vector<std::string> expected(16, reserved);
        for (const auto& [row, name] : c.rows)
            expected[static_cast<std::size_t>(row)] = name;
        EXPECT_EQ(system22_names(c.set), expected) << "set " << int(c.set);
    }
}

TEST(system22_dip_menu, super_system22_sets_number_their_banks_sw4_and_sw5)
{
    // Rows 0 to 7 are the first bank and rows 8 to 15 the second, so row 7 is switch 8 of SW4 and
    // row 8 is switch 1 of SW5.
    const operator_menu_definition timecris = make_system22_dip_menu(0xFFFF, 8);
    EXPECT_EQ(timecris.items[7].label, "SW4:8  Test Mode");
    EXPECT_EQ(timecris.items[8].label.substr(0, 5), "SW5:1");
    EXPECT_EQ(make_system22_dip_menu(0xFFFE, 10).items[0].label, "SW4:1  Test Mode");
    // Set 7 stays with the SW2 and SW3 numbering, so its second bank starts at SW3:1.
    EXPECT_EQ(make_system22_dip_menu(0xFFFF, 7).items[8].label.substr(0, 5), "SW3:1");
}

TEST(system22_dip_menu, the_label_reads_only_the_lowest_bank_bit)
{
    // Bank 2 has a clear lowest bit and selects the first bank, where index 7 is page row 7. Bank
    // 3 has it set and selects the second, where index 7 is row 8 + 7 = 15.
    EXPECT_STREQ(system22_dip_switch_label(3, 2, 7), "No time-out");
    EXPECT_STREQ(system22_dip_switch_label(3, 3, 7), "Test Mode 2");
    EXPECT_STREQ(system22_dip_switch_label(8, 0, 0), "Test Mode");
}

TEST(system22_dip_menu, the_applier_switches_one_bit_or_resets_all)
{
    struct edit_case {
        std::uint16_t before;
        operator_menu_edit edit;
        std::uint16_t after;
    };
    // Turning a switch on clears its bit: id 3 takes 0xFFFF to 0xFFF7, and value 0 sets it again.
    // Any nonzero value counts as ON, even -2. Id 100 restores 0xFFFF whatever value comes with
    // it, while ids 16, 101 and -1 change nothing.
    const edit_case cases[] = {
        {0xFFFF, {3, 1}, 0xFFF7}, {0xFFF7, {3, 0}, 0xFFFF}, {0xFFFF, {15, -2}, 0x7FFF},
        {0x0000, {100, 0}, 0xFFFF}, {0x1234, {100, 7}, 0xFFFF}, {0xFFFF, {16, 1}, 0xFFFF},
        {0xFFFF, {101, 1}, 0xFFFF}, {0xFFFF, {-1, 1}, 0xFFFF},
    };
    for (const edit_case& c : cases) {
        std::uint16_t dips = c.before;
        system22_apply_dip_setting(dips, c.edit);
        EXPECT_EQ(dips, c.after) << c.edit.id << " " << c.edit.value;
        // The page rebuilt from the word shows the edit.
        if (c.edit.id >= 0 && c.edit.id < 16) {
            EXPECT_EQ(make_system22_dip_menu(dips, 1).items[static_cast<std::size_t>(c.edit.id)].current,
                      c.edit.value != 0 ? 1 : 0);
        }
    }
}

TEST(system16b_dip_menu, the_factory_word_reads_as_shinobi_leaves_the_factory)
{
    const operator_menu_definition menu = make_system16b_dip_menu(0x7CFF);
    EXPECT_EQ(menu.title, "SHINOBI DIP SWITCHES");
    EXPECT_EQ(menu.note, "Sega System 16B cabinet options.");
    ASSERT_EQ(menu.items.size(), 9u);
    // Eight texts for nine rows, as the restore row has no options.
    EXPECT_EQ(shown_options(menu), (std::vector<std::string>{"1 coin / 1 credit", "1 coin / 1 credit", "Upright",
                                                             "ON", "3", "Normal", "Slow", "English"}));
    EXPECT_EQ(menu.items[8].label, "Restore English factory defaults");
    EXPECT_TRUE(menu.items[8].action && menu.items[8].selectable && menu.items[8].options.empty());
    EXPECT_EQ(menu.items[0].options.size(), 11u);
    EXPECT_EQ(menu.items[0].options[10], "Free play");
    // A coin code the table lacks shows the first option; picking one writes a table code.
    EXPECT_EQ(make_system16b_dip_menu(0x7CF3).items[0].current, 0);
    // Only the low four bits, which hold the first coin row, change: 3 becomes 6, and the second
    // coin row keeps its 0xF.
    EXPECT_EQ(system16b_applied(0x7CF3, {0, 4}), 0x7CF6);
}

TEST(system16b_dip_menu, edits_wrap_clamp_and_leave_other_bits)
{
    // Coin rows have eleven options and wrap, so 11 becomes option 0, code 0xF, while option 10
    // writes code 0. Negatives clamp to 0: -5 clears bit 8. The four-way rows are stored inverted:
    // row 5 with value 2 writes 3 - 2 = 1 into bits 12 and 13, turning 0x7CFF into 0x5CFF. Row 8
    // restores the factory word, and ids 9 and -1 do nothing.
    const struct {
        operator_menu_edit edit;
        uint16_t before, after;
    } cases[] = {
        {{0, 11}, 0x7C00, 0x7C0F}, {{1, 10}, 0x7CFF, 0x7C0F}, {{2, -5}, 0x7DFF, 0x7CFF}, {{3, 1}, 0x7CFF, 0x7EFF},
        {{4, 3}, 0x7CFF, 0x70FF},  {{5, 2}, 0x7CFF, 0x5CFF},  {{6, 0}, 0x7CFF, 0x3CFF},  {{7, 1}, 0x7CFF, 0xFCFF},
        {{8, 0}, 0x1234, 0x7CFF},  {{9, 1}, 0x1234, 0x1234},  {{-1, 1}, 0x1234, 0x1234},
    };
    for (const auto& c : cases) EXPECT_EQ(system16b_applied(c.before, c.edit), c.after) << c.edit.id;
}

// Building a page and applying each row's shown option gives the word back.
TEST(dip_menus, listed_words_survive_build_then_apply)
{
    // The words need coin codes that the tables list. 0x7CF3 would not survive: its code 3 shows
    // as option 0, and applying that writes 0xF, giving 0x7CFF.
    for (uint16_t word : {uint16_t{0x7CFF}, uint16_t{0x0000}, uint16_t{0xA5D9}, uint16_t{0xFFFF}}) {
        // The copy starts from the word itself, so bits that no row covers come through untouched;
        // the check is that no row disturbs its own or another row's bits. Action rows are skipped
        // because applying the restore row would replace everything.
        uint16_t rebuilt = word;
        for (const operator_menu_item& item : make_system16b_dip_menu(word).items)
            if (!item.action) system16b_apply_dip_setting(rebuilt, {item.id, item.current});
        EXPECT_EQ(rebuilt, word) << std::hex << word;
    }
    // Bit 15, set in 0x8A5D, belongs to no row of this page and has to come through unchanged.
    for (uint16_t word : {uint16_t{0xFBDF}, uint16_t{0x0000}, uint16_t{0x8A5D}, uint16_t{0xFFFF}}) {
        uint16_t rebuilt = word;
        for (const operator_menu_item& item : make_gng_dip_menu(word).items)
            if (!item.action) gng_apply_dip_setting(rebuilt, {item.id, item.current});
        EXPECT_EQ(rebuilt, word) << std::hex << word;
    }
}

TEST(operator_menus, model1_generic_and_model2_pages)
{
    // The flag becomes the first row's current option, 1 for true and 0 for false.
    const operator_menu_definition model1 = make_model1_operator_menu(true);
    EXPECT_EQ(model1.title, "SEGA MODEL 1 OPERATOR SETTINGS");
    EXPECT_EQ(model1.note, "Game options are stored in operator EEPROM.");
    ASSERT_EQ(model1.items.size(), 3u);
    EXPECT_EQ(model1.items[0].current, 1);
    EXPECT_EQ(make_model1_operator_menu(false).items[0].current, 0);
    EXPECT_EQ(model1.items[1].label, "Physical DSW1-DSW3: all OFF (unused)");
    // The remaining rows only inform: they can be neither selected nor run.
    for (std::size_t i = 1; i < 3; ++i) EXPECT_FALSE(model1.items[i].selectable || model1.items[i].action);

    const operator_menu_definition generic = make_generic_operator_menu();
    EXPECT_EQ(generic.note, "No verified host-side DIP editor for this game.");
    ASSERT_EQ(generic.items.size(), 1u);
    EXPECT_EQ(generic.items[0].label, "Use F2 for cabinet TEST/select where supported");
    EXPECT_FALSE(generic.items[0].selectable);

    // An empty title is passed through as it is, with no default put in its place.
    const operator_menu_definition model2 = make_model2_operator_menu("", "n", "Open original service menu");
    EXPECT_EQ(model2.title, "");
    ASSERT_EQ(model2.items.size(), 2u);
    EXPECT_TRUE(model2.items[0].action && model2.items[0].selectable);
    EXPECT_EQ(model2.items[1].id, 1);
    EXPECT_EQ(model2.items[1].label, "F2 is TEST/select inside the service menu");
}

}  // namespace
