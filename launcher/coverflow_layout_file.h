// Where the cover flow puts its art row and title block, and coverflow_layout.ini that keeps it.
// Apart from the launcher window, so the file can be read without one.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// x and y are fractions of W and of 720; 0 <= x, y <= 1 and 0.3 <= size <= 2.5 always hold.
struct layout_area {
    float x, y, size;
};
enum layout_area_index : std::int32_t { layout_box, layout_snap, layout_marquee, layout_text };
inline constexpr std::array<layout_area, 4> default_layout_areas{
    {{0.18f, 0.40f, 1.0f}, {0.82f, 0.40f, 1.0f}, {0.50f, 0.40f, 1.0f}, {0.50f, 0.72f, 1.0f}}};
struct coverflow_layout {
    std::array<layout_area, 4> areas = default_layout_areas;
};
// Brings x, y and size back within their bounds.
void clamp_layout_area(layout_area& area);
// The configuration folder's VELK/coverflow_layout.ini, or the bare name without a configuration folder.
std::filesystem::path coverflow_layout_path();
// Applies the lines of a layout file; nothing changes unless the file says version 2.
void read_coverflow_layout(std::string_view text, coverflow_layout& layout);
std::string coverflow_layout_text(const coverflow_layout& layout);
// Reads coverflow_layout.ini into the layout; a missing file changes nothing. A layout handed to the saver and not
// yet on the disk (kept after a failed write) is read in place of the file.
void load_coverflow_layout_file(coverflow_layout& layout);
// Through the atomic writer, so a failure leaves the old file whole, and through the background saver after any
// save of the file still waiting. Waits for the disk but never for the folder's lock: a write that cannot be made
// now keeps the layout (loads read it) and saves it once the folder can be written; one line says so, and the
// program's exit says once more when it still could not be saved. True when the file holds the layout.
bool save_coverflow_layout(const coverflow_layout& layout);
