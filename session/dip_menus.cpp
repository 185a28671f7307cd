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

namespace {

constexpr const char* system22_reserved = "Reserved / undocumented - leave OFF";
constexpr std::int32_t system22_reset_id = 100;

}  // namespace

const char* system22_dip_switch_label(std::uint8_t set, int bank, int bit)
{
    const bool second = (bank & 1) != 0;
    switch (set) {
    case 5:  // acedrive
    case 6:  // victlap
        if (second && bit == 6)
            return "Test Mode enable";
        if (second && bit == 7)
            return "Enter Test Mode";
        return system22_reserved;
    case 7:  // cybrcomm
        return system22_reserved;
    case 3:  // ridgera2
        if (!second) {
            switch (bit) {
            case 0: return "Test Mode";
            case 3: return "Background debug 1";
            case 4: return "Background debug 2";
            case 5: return "Debug link-up";
            case 7: return "No time-out";
            default: return system22_reserved;
            }
        }
        if (bit == 6)
            return "Debug polygons";
        if (bit == 7)
            return "Test Mode 2";
        return system22_reserved;
    default:
        return !second && bit == 0 ? "Test Mode" : system22_reserved;
    }
}

void system22_apply_dip_setting(std::uint16_t& dips, const operator_menu_edit& edit)
{
    const auto id = static_cast<std::uint32_t>(edit.id);
    if (id == system22_reset_id) {
        dips = system22_factory_dips;
    } else if (id < 16) {
        const auto mask = static_cast<std::uint16_t>(1u << id);
        dips = static_cast<std::uint16_t>(edit.value != 0 ? dips & ~mask : dips | mask);
    }
}

operator_menu_definition make_system22_dip_menu(std::uint16_t dips, std::uint8_t set)
{
    operator_menu_definition menu;
    menu.title = "SYSTEM 22 DIP SWITCHES";
    menu.note = "Physical switches only; game options are in the service menu.";
    const bool super = set >= 8 && set <= 10;
    for (int i = 0; i < 16; ++i) {
        const int bank = i / 8, bit = i % 8;
        const char* name = system22_reserved;
        if (set == 8)  // timecris
            name = bank == 0 && bit == 7 ? "Test Mode" : system22_reserved;
        else if (set != 9)  // dirtdash names none
            name = system22_dip_switch_label(set, bank, bit);
        operator_menu_item item;
        item.id = i;
        item.label = std::string("SW") + static_cast<char>((super ? '4' : '2') + bank) + ":" +
                     static_cast<char>('1' + bit) + "  " + name;
        item.options = {"OFF", "ON"};
        item.current = (dips >> i) & 1 ? 0 : 1;
        item.selectable = true;
        menu.items.push_back(std::move(item));
    }
    operator_menu_item reset;
    reset.id = system22_reset_id;
    reset.label = "Reset all switches OFF";
    reset.action = true;
    reset.selectable = true;
    menu.items.push_back(std::move(reset));
    return menu;
}
