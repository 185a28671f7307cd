/*
 * Checks how input bindings are looked up, validated, resolved and described, without reading a
 * mapping file. The resolution tests start from a mapping, add overrides for a game or a
 * controller, and compare the effective profile. They depend on two values that are easy to
 * confuse: inherit lets the layer below show through, while an empty input_binding{} is a real
 * choice that leaves the action unmapped. Key, button and axis codes are written as raw numbers,
 * so a change to a default binding has to be repeated here.
 */
#include <gtest/gtest.h>

#include <string>

#include "input/input_bindings.h"
#include "tests/input/binding_literals.h"
#include "tests/input/input_test_env.h"

namespace {

using enum input_action;

TEST(InputActions, TableRowsMatchTheirIndexAndAreFoundByExactKey)
{
    const auto& table = input_actions();
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].index, i);
        // ASSERT stops the test here, so the next line does not dereference an empty result.
        ASSERT_TRUE(find_input_action(table[i].key));
        EXPECT_EQ(action_index(*find_input_action(table[i].key)), i);
    }
    // Fixed rows pin the order itself, which the loop cannot: a consistent reordering of table and
    // enum would still pass above.
    EXPECT_STREQ(table[0].label, "Cabinet - Coin 1");
    EXPECT_STREQ(table[33].key, "p2_action3");
    // Lookup neither folds case nor trims spaces.
    EXPECT_FALSE(find_input_action("Coin1"));
    EXPECT_FALSE(find_input_action("coin1 "));
}

TEST(InputActions, ParseIntFieldAcceptsOnlyPlainDecimals)
{
    struct row {
        const char* text;
        std::optional<std::int32_t> value;
    };
    // The range cases sit one step outside int32: 2147483648 and -2147483649 fail while their
    // neighbours pass. 4294967296 is 2^32, which would wrap to 0 if the value were cut to 32 bits
    // instead of checked. Leading zeros stay decimal, so "007" is 7.
    const row rows[] = {{"", std::nullopt},          {"-", std::nullopt},         {"+5", std::nullopt},
                        {" 5", std::nullopt},        {"5x", std::nullopt},        {"2147483648", std::nullopt},
                        {"4294967296", std::nullopt}, {"-2147483649", std::nullopt}, {"007", 7},
                        {"-2147483648", INT32_MIN},  {"2147483647", INT32_MAX},   {"-0", 0}};
    for (const row& r : rows)
        EXPECT_EQ(parse_int_field(r.text), r.value) << '"' << r.text << '"';
}

TEST(InputActions, KeyNamesAndOtherGames)
{
    EXPECT_TRUE(is_valid_key_name("daytona_2"));
    EXPECT_FALSE(is_valid_key_name(""));
    // An empty second name is allowed. Otherwise the two must differ, and both are checked for
    // form: the capital in the first and the hyphen in the second are each enough to fail.
    EXPECT_TRUE(is_valid_other_game("daytona", ""));
    EXPECT_FALSE(is_valid_other_game("daytona", "daytona"));
    EXPECT_FALSE(is_valid_other_game("Daytona", ""));
    EXPECT_FALSE(is_valid_other_game("daytona", "ridge-racer"));
    EXPECT_TRUE(is_valid_other_game("daytona", "srallyc"));
    EXPECT_EQ(reserved_key_description(19), "pause or resume emulation");
    EXPECT_EQ(reserved_key_description(41), "return to the arcade selector");
    // An empty text means the key is not reserved. Key 34 is the default for coin1, so it has to
    // stay free.
    EXPECT_EQ(reserved_key_description(34), "");
}

TEST(InputActions, DefaultProfiles)
{
    const input_profile keyboard = default_keyboard_profile();
    EXPECT_EQ(keyboard[coin1], key(34));
    EXPECT_EQ(keyboard[test], key(59));
    EXPECT_EQ(keyboard[view4], key(10));
    EXPECT_EQ(keyboard[p2_action3], key(6));
    const input_profile pad = default_controller_profile();
    EXPECT_EQ(pad[coin1], button(4));
    // The default pad leaves coin2 unmapped, so coin1 is the one coin action checked with a
    // button.
    EXPECT_EQ(pad[coin2], input_binding{});
    EXPECT_EQ(pad[gas], axis(5, 1));
    EXPECT_EQ(pad[brake], axis(4, 1));
    EXPECT_EQ(pad[right_up], axis(3, -1));
    // Walks from p2_left to the end of the table, so it expects none of those actions to have a
    // default on the pad. An action added at the end falls under the same check.
    for (std::size_t i = action_index(p2_left); i < input_action_count; ++i)
        EXPECT_EQ(pad.bindings[i], input_binding{});
    EXPECT_EQ(make_inherit_profile()[service], inherit);
    EXPECT_EQ(make_default_mapping().keyboard, keyboard);
    // A default-constructed mapping has nothing bound; the defaults come from
    // make_default_mapping().
    EXPECT_EQ(input_mapping{}.keyboard[coin1], input_binding{});
}

TEST(InputActions, TimeCrisisPedalGoesOnSpaceUnlessOverridden)
{
    input_mapping mapping = make_default_mapping();
    // The name "timecrisis" matches alone or with a digit after it, and "timecris" matches as it
    // stands. The next loop shows that "timecris2" and the shortened "timecrisi" keep the general
    // key 27.
    for (const char* game : {"timecris", "timecrisis", "timecrisis3", "timecrisis4"})
        EXPECT_EQ(apply_game_input_adjustments(mapping, game)[p1_action2], key(44)) << game;
    for (const char* game : {"timecris2", "timecrisi", "", "daytona"})
        EXPECT_EQ(apply_game_input_adjustments(mapping, game)[p1_action2], key(27)) << game;

    // An override cell set to inherit counts as no override, so the pedal still moves to key 44.
    mapping.game_overrides("timecris").keyboard[p1_action2] = inherit;
    EXPECT_EQ(apply_game_input_adjustments(mapping, "timecris")[p1_action2], key(44));
    // A real binding wins over the adjustment, and an empty one unmaps coin1 instead of falling
    // back to the general key. start1, which was not touched, keeps its general key 30.
    mapping.game_overrides("timecris").keyboard[p1_action2] = key(225);
    mapping.game_overrides("timecris").keyboard[coin1] = input_binding{};
    const input_profile effective = apply_game_input_adjustments(mapping, "timecris");
    EXPECT_EQ(effective[p1_action2], key(225));
    EXPECT_EQ(effective[coin1], input_binding{});
    EXPECT_EQ(effective[start1], key(30));
}

TEST(InputActions, SecondCabinetOnOneComputerTakesPlayerTwoKeys)
{
    struct row {
        const char* node;
        const char* link; // null: unset
        bool remapped;
    };
    // The remap needs a node of exactly "2" and a link that is unset, empty or exactly "0". "02",
    // "2 " and "00" show that the values are compared as text, not as numbers.
    const row rows[] = {{"2", nullptr, true}, {"2", "", true},   {"2", "0", true},     {"02", nullptr, false},
                        {"1", nullptr, false}, {"2 ", nullptr, false}, {"2", "1", false}, {"2", "00", false}};
    for (const row& r : rows) {
        // Declared inside the loop, so each row gets its own scope for the two variables.
        test_env::scoped_env env{"VELK_CABINET_NODE", "VELK_INPUT_LINK"};
        set_or_unset("VELK_CABINET_NODE", r.node);
        set_or_unset("VELK_INPUT_LINK", r.link);
        input_profile profile = default_keyboard_profile();
        map_local_controls_to_player2(profile);
        // A null link is replaced by a word, since appending a null pointer to a string is
        // undefined.
        SCOPED_TRACE(std::string("node '") + r.node + "' link " + (r.link ? r.link : "(unset)"));
        if (r.remapped) {
            // Player-two keys are copied onto the local controls: p1_left takes 80, and p2_left
            // still has it afterwards.
            EXPECT_EQ(profile[coin1], key(35));
            EXPECT_EQ(profile[p1_left], key(80));
            EXPECT_EQ(profile[gas], key(82));
            EXPECT_EQ(profile[shift_up], key(27));
            EXPECT_EQ(profile[p2_left], key(80)); // sources stay
        } else {
            EXPECT_EQ(profile, default_keyboard_profile());
        }
    }
}

TEST(InputActions, ControllerProfileReplacesTheDefaultWholeThenTakesGameOverrides)
{
    input_mapping mapping = make_default_mapping();
    const std::string guid(32, 'a');
    // With no profile stored for this controller, the built-in default is returned.
    EXPECT_EQ(apply_controller_profile(mapping, guid, "daytona"), default_controller_profile());
    EXPECT_TRUE(mapping.controllers.empty()); // the lookup creates nothing

    input_profile own{};
    own[steer_left] = button(13);
    mapping.general_controller_profile(guid) = own;
    input_profile effective = apply_controller_profile(mapping, guid, "");
    EXPECT_EQ(effective[steer_left], button(13));
    EXPECT_EQ(effective[steer_right], input_binding{}); // no merge with the default

    // Game overrides apply cell by cell on top of the controller's own profile: gas becomes button
    // 10, while the inherit cell lets button 13 through for steer_left.
    mapping.game_overrides("daytona").controller_profile(guid)[gas] = button(10);
    mapping.game_overrides("daytona").controller_profile(guid)[steer_left] = inherit;
    effective = apply_controller_profile(mapping, guid, "daytona");
    EXPECT_EQ(effective[gas], button(10));
    EXPECT_EQ(effective[steer_left], button(13));
    // Profiles are kept per GUID, so another controller still gets the default even though this
    // game has overrides.
    EXPECT_EQ(apply_controller_profile(mapping, std::string(32, 'b'), "daytona"), default_controller_profile());
}

TEST(InputActions, DpadTwin)
{
    // A stick direction has a d-pad twin when axis and sign fit the action: left is axis 0 with -1
    // and gives button 13, down is axis 1 with 1 and gives button 12.
    EXPECT_EQ(dpad_twin_binding(steer_left, axis(0, -1)), button(13));
    EXPECT_EQ(dpad_twin_binding(p1_right, axis(0, 1)), button(14));
    EXPECT_EQ(dpad_twin_binding(p1_up, axis(1, -1)), button(11));
    EXPECT_EQ(dpad_twin_binding(p1_down, axis(1, 1)), button(12));
    // No twin for the wrong sign, the wrong axis, an action that is not a direction, or a binding
    // that is already a button.
    EXPECT_EQ(dpad_twin_binding(p1_left, axis(0, 1)), input_binding{});
    EXPECT_EQ(dpad_twin_binding(p1_up, axis(0, -1)), input_binding{});
    EXPECT_EQ(dpad_twin_binding(gas, axis(5, 1)), input_binding{});
    EXPECT_EQ(dpad_twin_binding(p1_left, button(13)), input_binding{});
}

TEST(InputActions, CopyingOverridesBetweenGames)
{
    input_mapping mapping = make_default_mapping();
    const std::string guid(32, 'c');
    mapping.game_overrides("vcop").keyboard[coin1] = key(30);
    mapping.game_overrides("vcop").controller_profile(guid)[coin1] = button(3);

    // Copying a game onto itself and copying with an empty GUID are refused. The size check shows
    // that the refusal leaves no new entry for vcop2 behind.
    EXPECT_FALSE(mapping.copy_keyboard_overrides("vcop", "vcop"));
    EXPECT_FALSE(mapping.copy_controller_overrides("vcop2", "vcop", ""));
    EXPECT_EQ(mapping.games.size(), 1u);

    ASSERT_TRUE(mapping.copy_keyboard_overrides("vcop2", "vcop"));
    ASSERT_TRUE(mapping.copy_controller_overrides("vcop2", "vcop", guid));
    EXPECT_EQ(mapping.game_overrides("vcop2").keyboard[coin1], key(30));
    EXPECT_EQ(mapping.game_overrides("vcop2").controller_profile(guid)[coin1], button(3));

    // An empty source, or one without entries, resets the target to follow General.
    ASSERT_TRUE(mapping.copy_keyboard_overrides("vcop2", ""));
    // daytona has no entry in this mapping, so this is the source without overrides; the call
    // still succeeds and clears the earlier button 3.
    ASSERT_TRUE(mapping.copy_controller_overrides("vcop2", "daytona", guid));
    EXPECT_EQ(mapping.game_overrides("vcop2").keyboard, make_inherit_profile());
    EXPECT_EQ(mapping.game_overrides("vcop2").controller_profile(guid), make_inherit_profile());
}

TEST(InputActions, DescribeBinding)
{
    EXPECT_EQ(describe_binding(key(34)), "Key 5");
    EXPECT_EQ(describe_binding(key(600)), "Unknown key");
    // rfind with position 0 tests for a prefix. The name after "Button " is left open, so the test
    // does not depend on its wording.
    EXPECT_EQ(describe_binding(button(0)).rfind("Button ", 0), 0u);
    EXPECT_EQ(describe_binding(button(26)), "Unknown button");
    const std::string plus = describe_binding(axis(4, 1));
    const std::string minus = describe_binding(axis(4, -1));
    // For an axis, the start and the sign at the end are fixed; the name between them may change.
    EXPECT_EQ(plus.substr(plus.size() - 2), " +");
    EXPECT_EQ(minus.substr(minus.size() - 2), " -");
    EXPECT_EQ(plus.rfind("Axis ", 0), 0u);
    EXPECT_EQ(describe_binding(axis(6, 1)), "Unknown axis");
    EXPECT_EQ(describe_binding(inherit), "Use General mapping");
    EXPECT_EQ(describe_binding(input_binding{}), "Not mapped");
    // A kind outside the enum, as a bad cast could produce, gets the same text as an empty
    // binding.
    EXPECT_EQ(describe_binding(input_binding{static_cast<binding_kind>(9), 1, 0}), "Not mapped");
}

} // namespace
