/*
 * Fills the fallback page by leaving the item's options, action and selectable members at their
 * defaults, which makes it inert text.
 */
#include "video/operator_menu.h"

operator_menu_definition default_operator_menu()
{
    operator_menu_definition menu;
    menu.title = "OPERATOR / DIP SETTINGS";
    menu.note = "This game has no verified host-side DIP editor.";
    operator_menu_item item;
    item.id = 0;
    item.label = "Use the original cabinet TEST menu (F2)";
    menu.items.push_back(std::move(item));
    return menu;
}
