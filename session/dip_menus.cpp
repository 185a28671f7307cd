#include "session/dip_menus.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace {

struct gng_field {
    const char* label;
    std::vector<std::string> options;
    std::uint16_t mask;                 // bits of the word
    std::array<std::uint16_t, 5> codes;  // per option, already shifted; one-bit fields list 0 and the mask
};

const std::vector<gng_field>& gng_fields()
{
    static const std::vector<gng_field> fields = {
        {"Coinage", {"1C/1C", "2C/1C", "1C/2C", "1C/3C", "Free play"}, 0x000F, {0xF, 0x8, 0xE, 0xD, 0x0}},
        {"Coinage affects", {"Coin B", "Coin A"}, 0x0010, {0x0000, 0x0010}},
        {"Demo sounds", {"ON", "OFF"}, 0x0020, {0x0000, 0x0020}},
        {"Service mode", {"ON", "OFF"}, 0x0040, {0x0000, 0x0040}},
        {"Flip screen", {"ON", "OFF"}, 0x0080, {0x0000, 0x0080}},
        {"Lives", {"3", "4", "5", "7"}, 0x0300, {0x0300, 0x0200, 0x0100, 0x0000}},
        {"Cabinet", {"Upright", "Cocktail"}, 0x0400, {0x0000, 0x0400}},
        {"Bonus life", {"20K 70K every 70K", "30K 80K every 80K", "20K and 80K only", "30K and 80K only"}, 0x1800,
         {0x1800, 0x1000, 0x0800, 0x0000}},
        {"Difficulty", {"Easy", "Normal", "Difficult", "Very difficult"}, 0x6000, {0x4000, 0x6000, 0x2000, 0x0000}},
    };
    return fields;
}

}  // namespace

operator_menu_definition make_gng_dip_menu(std::uint16_t dips)
{
    operator_menu_definition menu;
    menu.title = "GHOSTS'N GOBLINS DIP SWITCHES";
    menu.note = "Capcom cabinet options; changes apply immediately.";
    const auto& fields = gng_fields();
    for (std::size_t id = 0; id < fields.size(); ++id) {
        const gng_field& field = fields[id];
        operator_menu_item item;
        item.id = static_cast<std::int32_t>(id);
        item.label = field.label;
        item.options = field.options;
        item.selectable = true;
        for (std::size_t option = 0; option < field.options.size(); ++option)
            if ((dips & field.mask) == field.codes[option]) {
                item.current = static_cast<std::int32_t>(option);
                break;
            }
        menu.items.push_back(std::move(item));
    }
    operator_menu_item restore;
    restore.id = 9;
    restore.label = "Restore factory defaults";
    restore.action = true;
    restore.selectable = true;
    menu.items.push_back(std::move(restore));
    return menu;
}

std::uint16_t gng_apply_dip_setting(std::uint16_t dips, const operator_menu_edit& edit)
{
    const auto& fields = gng_fields();
    if (edit.id == 9)
        return gng_factory_dips;
    if (edit.id < 0 || static_cast<std::size_t>(edit.id) >= fields.size())
        return dips;
    const gng_field& field = fields[static_cast<std::size_t>(edit.id)];
    const int value = edit.value < 0 ? 0 : edit.value;
    std::size_t option;
    if (field.options.size() == 2)
        option = value > 0 ? 1 : 0;
    else if (field.options.size() == 5)
        option = static_cast<std::size_t>(value) % 5;
    else
        option = static_cast<std::size_t>(value) & 3;
    return static_cast<std::uint16_t>((dips & ~field.mask) | field.codes[option]);
}
