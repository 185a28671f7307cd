/*
 * Turns DIP switch words into operator menus and applies menu edits back to those words. System
 * 16B and the gng menu are driven by tables of dip_field: make_dip_menu numbers the items by table
 * position, and apply_dip_field uses the same number to find the field again. System 22 needs no
 * table, because an item's id is its bit number. The Model 1, Model 2 and generic menus are only
 * built here. Nothing keeps the edited word; the caller owns it and passes it in by reference.
 */
#include "session/dip_menus.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace {

// One field of a DIP word: its options, its bits and, per option, the bits' value (already shifted).
struct dip_field {
    // Held as a bare pointer, so it must point to text that outlives the tables, such as a
    // literal.
    const char* label;
    std::vector<std::string> options;
    std::uint16_t mask;
    // Runs parallel to options, with the same length and order. Each code must lie inside mask, or
    // it would never match when the menu is built and would set another field's bits when applied.
    std::vector<std::uint16_t> codes;
};

std::vector<dip_field> coinage_fields()
{
    const std::vector<std::string> coinage = {"1 coin / 1 credit",  "2 coins / 1 credit", "3 coins / 1 credit",
                                              "4 coins / 1 credit", "2 coins / 3 credits", "1 coin / 2 credits",
                                              "1 coin / 3 credits", "1 coin / 4 credits", "1 coin / 5 credits",
                                              "1 coin / 6 credits", "Free play"};
    // Paired with the options by position, not by value. Codes 1 to 5 are not in the list, so a
    // word holding one of them shows the first option, yet keeps its bits until the field is
    // edited.
    const std::vector<std::uint16_t> codes = {0xF, 0x9, 0x8, 0x7, 0x6, 0xE, 0xD, 0xC, 0xB, 0xA, 0x0};
    std::vector<std::uint16_t> high;
    // Coin B uses the same codes one nibble higher: "1 coin / 2 credits" is 0x0E for Coin A and
    // 0xE0 for Coin B.
    for (std::uint16_t code : codes) high.push_back(static_cast<std::uint16_t>(code << 4));
    return {{"Coin A", coinage, 0x000F, codes}, {"Coin B", coinage, 0x00F0, high}};
}

const std::vector<dip_field>& system16b_fields()
{
    // Built on the first call and kept for the whole run, so the returned reference stays valid. A
    // field's position is its menu id, so inserting one shifts the ids after it.
    static const std::vector<dip_field> fields = [] {
        std::vector<dip_field> f = coinage_fields();
        f.push_back({"Cabinet", {"Upright", "Cocktail"}, 0x0100, {0x0000, 0x0100}});
        f.push_back({"Demo sounds", {"ON", "OFF"}, 0x0200, {0x0000, 0x0200}});
        // Option order is display order and need not follow the codes. The word 0x7CFF has 0x0C00
        // under this mask, which selects "3".
        f.push_back({"Lives", {"3", "2", "5", "Free play"}, 0x0C00, {0x0C00, 0x0800, 0x0400, 0x0000}});
        f.push_back({"Difficulty", {"Normal", "Easy", "Hard", "Hardest"}, 0x3000, {0x3000, 0x2000, 0x1000, 0x0000}});
        f.push_back({"Enemy bullet speed", {"Fast", "Slow"}, 0x4000, {0x0000, 0x4000}});
        f.push_back({"Language", {"English", "Japanese"}, 0x8000, {0x0000, 0x8000}});
        return f;
    }();
    return fields;
}

const std::vector<dip_field>& gng_fields()
{
    // The masks do not overlap and leave bit 0x8000 uncovered, so editing a field never changes
    // that bit. In the two-option ON/OFF fields a clear bit means ON.
    static const std::vector<dip_field> fields = {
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

// A field value missing from its table shows option 0.
operator_menu_definition make_dip_menu(const char* title, const char* note, const std::vector<dip_field>& fields,
                                       std::uint16_t dips, const char* restore_label)
{
    operator_menu_definition menu;
    menu.title = title;
    menu.note = note;
    for (std::size_t id = 0; id < fields.size(); ++id) {
        const dip_field& field = fields[id];
        operator_menu_item item;
        // The id is the index that apply_dip_field looks up, so both must be given the same table.
        item.id = static_cast<std::int32_t>(id);
        item.label = field.label;
        item.options = field.options;
        item.selectable = true;
        for (std::size_t option = 0; option < field.codes.size(); ++option)
            if ((dips & field.mask) == field.codes[option]) {
                item.current = static_cast<std::int32_t>(option);
                break;
            }
        menu.items.push_back(std::move(item));
    }
    operator_menu_item restore;
    // One past the last field, which apply_dip_field reads as a restore: 8 for System 16B, 9 for
    // gng.
    restore.id = static_cast<std::int32_t>(fields.size());
    restore.label = restore_label;
    restore.action = true;
    restore.selectable = true;
    menu.items.push_back(std::move(restore));
    return menu;
}

// Negative values count as 0; on/off fields are set by any positive value, tables wrap.
void apply_dip_field(std::uint16_t& dips, const operator_menu_edit& edit, const std::vector<dip_field>& fields,
                     std::uint16_t factory)
{
    // The cast turns a negative id into a huge number, -1 into 4294967295, so the range check
    // below rejects it too.
    const auto id = static_cast<std::uint32_t>(edit.id);
    if (id == fields.size()) {
        // Replaces the whole word, including bits that no field covers.
        dips = factory;
        return;
    }
    if (id > fields.size()) return;
    const dip_field& field = fields[id];
    const int value = edit.value < 0 ? 0 : edit.value;
    // With four codes a value of 5 wraps to option 1. Two-code fields do not wrap: 2 still means
    // option 1, where a modulo would give 0.
    const std::size_t option = field.codes.size() == 2 ? (value > 0 ? 1 : 0)
                                                       : static_cast<std::size_t>(value) % field.codes.size();
    // Clears the field before setting the new code, so other fields stay as they were. Setting
    // System 16B lives to "5" turns 0x7CFF into 0x70FF and then 0x74FF.
    dips = static_cast<std::uint16_t>((dips & ~field.mask) | field.codes[option]);
}

}  // namespace

operator_menu_definition make_gng_dip_menu(std::uint16_t dips)
{
    return make_dip_menu("GHOSTS'N GOBLINS DIP SWITCHES", "Capcom cabinet options; changes apply immediately.",
                         gng_fields(), dips, "Restore factory defaults");
}

void gng_apply_dip_setting(std::uint16_t& dips, const operator_menu_edit& edit)
{
    // Must use the table that make_gng_dip_menu uses, since the edit carries only a position in
    // it.
    apply_dip_field(dips, edit, gng_fields(), gng_factory_dips);
}

operator_menu_definition make_system16b_dip_menu(std::uint16_t dips)
{
    return make_dip_menu("SHINOBI DIP SWITCHES", "Sega System 16B cabinet options.", system16b_fields(), dips,
                         "Restore English factory defaults");
}

void system16b_apply_dip_setting(std::uint16_t& dips, const operator_menu_edit& edit)
{
    apply_dip_field(dips, edit, system16b_fields(), system16b_factory_dips);
}

operator_menu_definition make_model1_operator_menu(bool attract_sound)
{
    operator_menu_definition menu;
    menu.title = "SEGA MODEL 1 OPERATOR SETTINGS";
    menu.note = "Game options are stored in operator EEPROM.";
    operator_menu_item sound;
    sound.id = 0;
    sound.label = "Advertise / attract sound";
    sound.options = {"OFF", "ON"};
    sound.current = attract_sound ? 1 : 0;
    sound.selectable = true;
    menu.items.push_back(std::move(sound));
    for (const char* line : {"Physical DSW1-DSW3: all OFF (unused)", "Use F2 for the original service menu"}) {
        operator_menu_item info;
        // Taken before the push, so the two information lines get ids 1 and 2 after the sound
        // item's 0.
        info.id = static_cast<std::int32_t>(menu.items.size());
        info.label = line;
        menu.items.push_back(std::move(info));
    }
    return menu;
}

operator_menu_definition make_generic_operator_menu()
{
    operator_menu_definition menu;
    menu.title = "OPERATOR / DIP SETTINGS";
    menu.note = "No verified host-side DIP editor for this game.";
    operator_menu_item info;
    info.label = "Use F2 for cabinet TEST/select where supported";
    menu.items.push_back(std::move(info));
    return menu;
}

operator_menu_definition make_model2_operator_menu(const std::string& title, const std::string& note,
                                                   const std::string& action_label)
{
    operator_menu_definition menu;
    menu.title = title;
    menu.note = note;
    operator_menu_item action;
    // No id is set here, so the action keeps the item type's default, while the information line
    // below is given 1.
    action.label = action_label;
    action.action = true;
    action.selectable = true;
    menu.items.push_back(std::move(action));
    operator_menu_item info;
    info.id = 1;
    info.label = "F2 is TEST/select inside the service menu";
    menu.items.push_back(std::move(info));
    return menu;
}

namespace {

constexpr const char* system22_reserved = "Reserved / undocumented - leave OFF";
// Must stay outside 0 to 15, because those ids name the sixteen switches.
constexpr std::int32_t system22_reset_id = 100;

}  // namespace

// Only the lowest bit of bank counts, and a bit without a name falls through to the reserved
// label. The returned strings are literals, so callers need not copy or free them.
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
        // Only the second bank gets this far, since each case of the first bank's switch returns.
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
        // The switches are active low, so ON clears the bit: id 3 with value 1 turns 0xFFFF into
        // 0xFFF7. Ids from 16 up, other than the reset id, change nothing.
        dips = static_cast<std::uint16_t>(edit.value != 0 ? dips & ~mask : dips | mask);
    }
}

operator_menu_definition make_system22_dip_menu(std::uint16_t dips, std::uint8_t set)
{
    operator_menu_definition menu;
    menu.title = "SYSTEM 22 DIP SWITCHES";
    menu.note = "Physical switches only; game options are in the service menu.";
    // These sets label their banks SW4 and SW5 instead of SW2 and SW3.
    const bool super = set >= 8 && set <= 10;
    for (int i = 0; i < 16; ++i) {
        const int bank = i / 8, bit = i % 8;
        const char* name = system22_reserved;
        // Sets 8 and 9 are settled here because the label function's default would name switch 1
        // of the first bank "Test Mode" for them.
        if (set == 8)  // timecris
            name = bank == 0 && bit == 7 ? "Test Mode" : system22_reserved;
        else if (set != 9)  // dirtdash names none
            name = system22_dip_switch_label(set, bank, bit);
        operator_menu_item item;
        item.id = i;
        // Switches are numbered from 1 within a bank: i = 15 gives bank 1, bit 7, so "SW3:8", or
        // "SW5:8" for sets 8 to 10.
        item.label = std::string("SW") + static_cast<char>((super ? '4' : '2') + bank) + ":" +
                     static_cast<char>('1' + bit) + "  " + name;
        item.options = {"OFF", "ON"};
        // Inverts the active-low bit, matching system22_apply_dip_setting: a clear bit selects
        // option 1, "ON".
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
