#pragma once
// The Settings area of the library (folders, audit, required sets, archive help) and the media
// import it offers. Main thread only; every screen is modal.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "launcher/launcher_menu.h"
#include "media/media_import.h"
#include "romset/rom_choice.h"

// (source, local curated folder, sorted distinct names) -> what was done. Tests stand in their own.
using media_importer = std::function<media_import_result(
    const std::filesystem::path&, const std::filesystem::path&, const std::vector<std::string>&)>;

// The installed games; empty: the library scan with no current game.
using media_library_scan = std::function<std::vector<rom_choice>()>;

// Copies the installed games' media from the media source into the local curated folder and reports.
void import_media_pack(launcher_menu& menu, const media_importer& importer = import_curated_media,
                       const media_library_scan& scan = {});
// The report of one import: the importer's message, both folders, then the counts.
std::string media_import_report(const media_import_result& result, const std::filesystem::path& source,
                                const std::filesystem::path& local);

// The guidance shown under "Archive Help".
extern const char* const archive_layouts_text;
// The body of the folders screen, from settings.ini as saved.
std::string library_folders_text();
