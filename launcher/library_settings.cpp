// The library Settings area. Settings are never kept across a redraw: every display and every change
// starts from load_settings, which reads a change kept for a later save as well as settings.ini.
#include "launcher/library_settings.h"

#include <algorithm>
#include <optional>

#include "catalog/folders.h"
#include "catalog/library.h"
#include "config/settings.h"
#include "launcher/file_dialog.h"
#include "launcher/launcher_pages.h"
#include "launcher/library_tiles.h"
#include "launcher/settings_screens.h"
#include "media/media_lookup.h"
#include "romset/board_registry.h"
#include "romset/rom_archive.h"

namespace {

// The chosen folder, or nothing when the picker was cancelled.
std::optional<std::string> pick_folder(launcher_menu& menu, const char* title)
{
    const std::vector<std::string> paths = pick_files_dialog(true, false, title, &menu);
    if (paths.empty()) return std::nullopt;
    // An empty list has already returned, so front() is valid here. Extra paths in the list are
    // ignored.
    return paths.front();
}

// Both picker titles are shared by the combined ROM and CHD screen and by the single-folder items,
// so the same question reads the same in either place.
const char* const rom_picker_title = "Choose your MAME ROM folder";
const char* const chd_picker_title = "Choose your arcade CHD folder";

// The ROM and CHD sub-screen. One settings copy lives while it repeats; a ROM folder chosen in it is
// saved only together with a CHD choice.
void choose_rom_and_chd(launcher_menu& menu)
{
    // This copy outlives a pass of the loop, so a ROM folder from an abandoned pass can still be
    // in it. That does no harm, because both routes to show_folder_settings write rom_directory
    // again first.
    emulator_settings settings = load_settings();
    for (;;) {
        // The result is the row's position in the list, so the tests for 0 and 1 below depend on
        // the order of these entries.
        const std::int32_t pick = choose_without_callbacks(
            menu, "ROM and CHD folders",
            "Choose both library locations again, or use VELK's recommended per-user folders.",
            {{"Choose Library", "Select existing ROM and CHD folders", 0, 0, false, ""},
             {"Recommended Folders", "Use VELK's per-user library", 0, 0, false, ""}},
            "Cancel");
        // The recommended folders are chosen by emptying both fields, not by writing a path into
        // them. No picker opens on this route.
        if (pick == 1) {
            settings.rom_directory.clear();
            settings.chd_directory.clear();
            show_folder_settings(menu, settings);
            return;
        }
        // Cancel, or any other value, leaves without saving.
        if (pick != 0) return;
        const std::optional<std::string> roms = pick_folder(menu, rom_picker_title);
        // Cancelling the picker goes back to the two choices instead of closing the screen.
        if (!roms) continue;
        settings.rom_directory = *roms;
        const std::int32_t row = menu.choose_line(
            "Disc image folder", "CHD files can live beside your ROM ZIPs, or in their own folder.",
            {"Choose a separate CHD folder", "Use the ROM folder for CHDs"}, "Back", 0);
        if (row == 0) {
            const std::optional<std::string> chds = pick_folder(menu, chd_picker_title);
            if (!chds) continue;
            settings.chd_directory = *chds;
        } else if (row == 1) {
            // This copies the path itself and keeps no link between the fields. If both are set to
            // D:/roms and the ROM folder is later changed to E:/roms through pick_into, which
            // writes only the field it is given, the CHD field still says D:/roms.
            settings.chd_directory = settings.rom_directory;
        } else {
            // Backing out here starts the questions over, and the ROM folder just picked is not
            // saved.
            continue;
        }
        show_folder_settings(menu, settings);
        return;
    }
}

// A picker whose folder goes into one field of a fresh copy, then save and report.
void pick_into(launcher_menu& menu, const char* title, std::string emulator_settings::*field)
{
    // The picker runs before the settings are loaded, so a cancel saves nothing and the copy that
    // gets saved is taken after the dialog closes.
    const std::optional<std::string> folder = pick_folder(menu, title);
    if (!folder) return;
    emulator_settings settings = load_settings();
    // The pointer to member selects which string is replaced, which lets one function serve the
    // ROM, CHD and media folders. The other fields are saved as loaded.
    settings.*field = *folder;
    show_folder_settings(menu, settings);
}

void show_library_folders(launcher_menu& menu)
{
    // Shown again after each item with that item highlighted: a cancelled picker is one Return from a retry.
    std::int32_t highlighted = 0;
    for (;;) {
        // library_folders_text is called again on each pass, so the paths shown above the list
        // follow the change just made. The case numbers in the switch are positions in this list,
        // so moving an entry means renumbering them.
        const std::int32_t pick = choose_without_callbacks(
            menu, "Library and media folders", library_folders_text(),
            {{"ROM + CHD", "Choose both library folders", 0, 0, false, ""},
             {"ROM Folder", "Change arcade archive location", 0, 0, false, ""},
             {"CHD Folder", "Change disc-image location", 0, 0, false, ""},
             {"Shared Folder", "Keep CHDs beside ROM archives", 0, 0, false, ""},
             {"NAS Media", "Set /Roms/v3_0.285/media source", 0, 0, false, ""},
             {"Import Media", "Copy artwork and game descriptions", 0, 0, false, ""},
             {"Disconnect NAS", "Keep the local copied media", 0, 0, false, ""},
             {"Restore Defaults", "Use VELK's recommended folders", 0, 0, false, ""},
             {"Run Setup Again", "Walk through first-time setup", 0, 0, false, ""}},
            "Back to Settings", highlighted);
        if (pick < 0) return;
        highlighted = pick;
        // This copy is for the cases that edit settings directly. The cases that open a picker
        // load their own, and once one of them has saved, this copy is out of date and must not be
        // saved after it.
        emulator_settings settings = load_settings();
        switch (pick) {
        case 0: choose_rom_and_chd(menu); break;
        case 1: pick_into(menu, rom_picker_title, &emulator_settings::rom_directory); break;
        case 2: pick_into(menu, chd_picker_title, &emulator_settings::chd_directory); break;
        case 3:
            // The folder comes from rom_directory() and not from the settings field, because
            // restoring the defaults empties that field and copying it would leave the CHD setting
            // empty too.
            settings.chd_directory = rom_directory();
            show_folder_settings(menu, settings);
            break;
        case 4:
            pick_into(menu, "Choose the mounted Roms/v3_0.285/media folder", &emulator_settings::media_directory);
            break;
        case 5: import_media_pack(menu); break;
        case 6:
            // Only the source path is emptied. Nothing in this case touches the media already
            // copied.
            settings.media_directory.clear();
            show_folder_settings(menu, settings);
            break;
        case 7:
            // The media source is left as it was; only the ROM and CHD choices are dropped.
            settings.rom_directory.clear();
            settings.chd_directory.clear();
            show_folder_settings(menu, settings);
            break;
        case 8:
            settings.library_setup_complete = false;
            save_settings(settings);  // the message below stands whatever happened
            menu.show_message(
                "Setup will run next time VELK starts",
                "The flag it checks is read once, when the launcher opens, so this takes effect the next time you "
                "start VELK - or when you come back to the shelf after a game.\n\nEvery question already knows your "
                "current answer, so it is confirming rather than choosing again.",
                "Back");
            break;
        // A return is needed to leave the screen, since a break would end only the switch and show
        // the list again.
        default: return;
        }
    }
}

}  // namespace

const char* const archive_layouts_text =
    "Non-merged: each game ZIP contains every ROM it needs.\n\nSplit: clone ZIPs omit shared parent ROMs. Keep the "
    "named parent ZIP beside the game; VELK searches both.\n\nMerged: a parent ZIP contains parent and clone "
    "subfolders. VELK searches entries by basename, so the merged parent archive can be selected directly.\n\n"
    "System 22 C71/C74 device firmware remains in its two small MAME device archives for every layout.";

std::string library_folders_text()
{
    const emulator_settings settings = load_settings();
    std::string text = "ROM folder:\n" + library_folder_line(rom_directory());
    text += "\n\nCHD folder:\n" + library_folder_line(chd_directory());
    // The parentheses matter because + binds tighter than ?:, so without them the joined text
    // would become the condition.
    text += "\n\nNAS media source:\n" + (settings.media_directory.empty() ? "Not configured" : settings.media_directory);
    text += "\n\nLocal curated media:\n" + rom_archive::to_utf8(default_media_folder());
    return text;
}

void show_library_settings(launcher_menu& menu)
{
    // The highlight lasts for one visit. Coming back from a sub-screen lands on the item that
    // opened it, while a new call starts at the top.
    std::int32_t highlighted = 0;
    for (;;) {
        const std::int32_t pick =
            choose_without_callbacks(menu, "Settings", "Choose a settings area.",
                                     {{"Library + Media", "ROM, CHD and NAS artwork folders", 0, 0, false, ""},
                                      {"Audit ROMs", "Verify every installed game", 0, 0, false, ""},
                                      {"Required Sets", "See the supported MAME archives", 0, 0, false, ""},
                                      {"Archive Help", "Merged and split-set guidance", 0, 0, false, ""}},
                                     "Back", highlighted);
        if (pick >= 0) highlighted = pick;
        switch (pick) {
        case 0: show_library_folders(menu); break;
        case 1: run_rom_audit(menu); break;
        case 2: menu.show_message("Required MAME sets", describe_required_sets(), "Back"); break;
        case 3: menu.show_message("MAME archive layouts", archive_layouts_text, "Back"); break;
        default: return;
        }
    }
}

// Builds the same report for success and failure, so the counts reached before a failed import
// stopped are still shown.
std::string media_import_report(const media_import_result& result, const std::filesystem::path& source,
                                const std::filesystem::path& local)
{
    std::string text = result.message;
    text += "\n\nSource:\n" + rom_archive::to_utf8(source);
    text += "\n\nLocal mirror:\n" + rom_archive::to_utf8(local);
    text += "\n\nNew folders created: " + std::to_string(result.folders_created);
    text += "\nFiles copied: " + std::to_string(result.files_copied);
    text += "\nDescriptions imported: " + std::to_string(result.descriptions_written);
    // Whole megabytes of 1,048,576 bytes, with the remainder dropped: 3,500,000 bytes reads as 3
    // MB, and anything under one megabyte as 0 MB.
    text += "\nData copied: " + std::to_string(result.bytes_copied / 1048576u) + " MB";
    return text;
}

// An empty scan falls back to scan_library, but importer is called without a test, so it must hold
// something callable.
void import_media_pack(launcher_menu& menu, const media_importer& importer, const media_library_scan& scan)
{
    const std::filesystem::path source = media_root();
    // With no source there is nothing to copy from, so this returns before the library is scanned.
    if (source.empty()) {
        menu.show_message("Import private media",
                          "Choose the mounted NAS media source first. For our pack, select the "
                          "/Roms/v3_0.285/media folder.",
                          "Back to Folders");
        return;
    }
    std::vector<std::string> names;
    for (const rom_choice& choice : scan ? scan() : scan_library(std::string())) {
        if (choice.board == board_type::games) continue;
        // One game can supply several names. They are moved out of a list that is not read again.
        for (std::string& name : media_names(choice)) names.push_back(std::move(name));
    }
    // Different games can yield the same name, and unique removes only neighbouring repeats, so
    // the sort has to come first: b, a, b becomes a, b, b and then a, b.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    // Drawn before the importer call, which holds this function until it returns. The bar stays at
    // half because nothing here updates it.
    menu.show_progress("Copying artwork and game descriptions", 0.5f);
    const std::filesystem::path local = default_media_folder();
    const media_import_result result = importer(source, local, names);
    // The ok flag picks only the heading; the details come from the result either way.
    menu.show_message(result.ok ? "Media import complete" : "Media import failed",
                      media_import_report(result, source, local), "Back to Folders");
}
