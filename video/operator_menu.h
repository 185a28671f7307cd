#pragma once
// Operator and DIP pages travel from a session to the output window by value; each change the
// player makes comes back as one edit.
#include <cstdint>
#include <string>
#include <vector>

struct operator_menu_item {
    std::int32_t id = 0; // chosen by the board, sent back in each edit
    std::string label;
    std::vector<std::string> options; // empty for plain text and action lines
    std::int32_t current = 0;         // shown option, or the value an action line sends
    bool action = false;              // carried out with Enter instead of cycling options
    bool selectable = false;          // false: shown dimmed and skipped by the selection
};

struct operator_menu_definition {
    std::string title;
    std::string note;
    std::vector<operator_menu_item> items;
};

struct operator_menu_edit {
    std::int32_t id = 0;
    std::int32_t value = 0; // new option index, or the action line's current
};

static_assert(sizeof(operator_menu_edit) == 8);

// The page of boards without a host-side DIP editor: one dimmed line, nothing to edit.
operator_menu_definition default_operator_menu();
