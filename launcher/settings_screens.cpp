/*
 * Puts library results and folder problems into text and shows them through the launcher menu. The
 * audit and the folder summary each scan the library afresh and build one long message from what
 * they find. Folder checks all go through folder_problem, whose empty answer means there is
 * nothing to report. The folder summary saves the settings first, and the outcome of that save
 * decides whether a summary is shown and how it is titled.
 */
#include "launcher/settings_screens.h"

#include "catalog/audit.h"
#include "catalog/folders.h"
#include "catalog/library.h"
#include "media/media_lookup.h"

#include <algorithm>

void show_result_box(launcher_menu& menu, const char* title, bool succeeded, const std::string& message)
{
    std::string shown = title;
    if (!succeeded) shown += " - Error";
    menu.show_message(shown, message, "Back");
}

std::int32_t choose_without_callbacks(launcher_menu& menu, const std::string& title, const std::string& subtitle,
                                      const std::vector<launcher_menu_item>& items, const std::string& back_label,
                                      std::int32_t preselected)
{
    return menu.choose(title, subtitle, items, back_label, preselected);
}

void tell_folder_problem(launcher_menu& menu, const char* which, const std::string& folder)
{
    // The returned text is set right after "folder" in the title and after "This folder" in the
    // body, so it has to read as the rest of a sentence.
    const std::string problem = folder_problem(folder);
    if (problem.empty()) return;
    menu.show_message(std::string("The ") + which + " folder " + problem,
                      folder + "\n\nThis folder " + problem + ". VELK keeps it as the " + which +
                          " folder, but finds nothing in it until that changes. Choose again to change it.",
                      "Back");
}

std::string library_folder_line(const std::string& folder)
{
    const std::string problem = folder_problem(folder);
    return problem.empty() ? folder : folder + "\n(this folder " + problem + ")";
}

// Builds the report in order: a verdict for each game, the archives left out, then the totals.
// With no games it stops early and shows an error, still naming any archives left out.
void run_rom_audit(launcher_menu& menu)
{
    const std::vector<rom_choice> library = scan_library(std::string());
    // Archives the library could not read or match are named too, so a damaged download shows up.
    std::string left_out;
    const std::vector<left_out_archive> skipped = left_out_archives();
    for (const left_out_archive& archive : skipped)
        left_out += "LEFT OUT  " + archive.name + " - " + archive.reason + '\n';
    if (library.empty()) {
        std::string text = "No supported games were found to audit.";
        // Cuts the final newline. A non-empty skipped list has put at least one line into
        // left_out, so the subtraction cannot go below zero.
        if (!skipped.empty()) text += "\n\n" + left_out.substr(0, left_out.size() - 1);
        show_result_box(menu, "ROM audit", false, text);
        return;
    }
    std::string report;
    std::size_t passed = 0;
    for (const rom_choice& entry : library) {
        const rom_audit_result result = audit_rom_set(entry);
        report += result.passed ? "OK  " : "FAIL  ";
        // The library label stands in when the audit gives no set name, so the line still names
        // its game.
        report += result.set_name.empty() ? entry.label : result.set_name;
        if (!result.passed) report += " - " + result.message;
        report += '\n';
        if (result.passed) ++passed;
    }
    report += left_out;
    // Each line above already ends in a newline, so this one leaves a blank line before the
    // totals.
    report += '\n' + std::to_string(passed) + " of " + std::to_string(library.size()) + " installed games passed.";
    if (!skipped.empty())
        report += "\n" + std::to_string(skipped.size()) + " archive(s) of the ROM folder left out of the library.";
    // The games decide; of the archives left out only a damaged one is a fault.
    const bool damaged = std::any_of(skipped.begin(), skipped.end(),
                                     [](const left_out_archive& archive) { return archive.unreadable; });
    // With 10 of 10 games passed, a readable archive left out keeps the plain title, while one
    // unreadable archive turns it into an error.
    show_result_box(menu, "ROM audit", passed == library.size() && !damaged, report);
}

void show_folder_settings(launcher_menu& menu, emulator_settings& settings)
{
    // Set before the save so that the flag is part of what gets written. It stays set in memory
    // even when the save is refused.
    settings.library_setup_complete = true;
    const settings_save saved = save_settings_result(settings);
    // Only a refused save ends here without a summary; a kept one goes on and differs in its title
    // and opening text.
    if (saved == settings_save::refused) {
        menu.show_message("Folder settings - Error",
                          "VELK could not save the selected folders to:\n\n" + settings_path_text(), "Back");
        return;
    }
    // Kept for later, the folders are in use all the same: the summary below is what the library sees.
    std::string text;
    if (saved == settings_save::kept)
        text = "The settings file cannot be written just now. VELK keeps the selected folders and saves them "
               "to:\n\n" + settings_path_text() + "\n\nonce its folder can be written.\n\n";
    const std::size_t found = scan_library(std::string()).size();
    // u8string yields char8_t text, which cannot be appended to a std::string, so its bytes are
    // copied over below and remain UTF-8.
    const std::u8string media = default_media_folder().u8string();
    // The ROM and CHD folders are asked from their own functions rather than read from settings,
    // unlike the media source, which is shown without a folder check.
    text += "ROM folder:\n" + library_folder_line(rom_directory());
    text += "\n\nCHD folder:\n" + library_folder_line(chd_directory());
    text += "\n\nNAS media source:\n" + (settings.media_directory.empty() ? "Not configured" : settings.media_directory);
    text += "\n\nLocal curated media:\n" + std::string(media.begin(), media.end());
    text += "\n\nInstalled supported games found: " + std::to_string(found);
    menu.show_message(saved == settings_save::kept ? "Folders kept - saving later" : "Folders saved", text, "Back");
}
