/*
 * Turns the cover flow layout into INI text and back. Loading takes the text from the background
 * saver when a save is still waiting, otherwise from the disk, and passes it to
 * read_coverflow_layout, which parses line by line, clamps the numbers and copies the known areas
 * into the caller's layout. Saving runs the other way: it formats the four areas and hands the
 * bytes to the saver. Both directions share area_keys, whose order ties a key to its slot in the
 * areas array.
 */
#include "launcher/coverflow_layout_file.h"

#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "config/paths.h"
#include "platform/background_saver.h"

namespace {

// Entry i names areas[i], in the order of layout_area_index, so the two must change together. A
// renamed key makes lines saved under the old one match nothing.
constexpr const char* area_keys[4] = {"box", "snap", "marquee", "text"};

// One "%f" of the C locale, whatever locale the process runs in.
bool read_number(const char*& p, float& out)
{
    // Created at the first call and kept. Under a locale with a decimal comma, plain strtof would
    // stop at the point of "0.18".
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    char* end = nullptr;
    out = strtof_l(p, &end, c_locale);
    if (end == p) return false;
    p = end;
    return true;
}

// "%f,%f,%f": the three numbers, or nothing.
std::optional<layout_area> read_area(const std::string& value)
{
    layout_area a{};
    float* fields[3] = {&a.x, &a.y, &a.size};
    const char* p = value.c_str();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            // A blank after a comma is skipped by strtof_l, but one before it fails here. Text
            // after the third number is not looked at, so a line ending in "\r" still reads.
            if (*p != ',') return std::nullopt;
            ++p;
        }
        if (!read_number(p, *fields[i])) return std::nullopt;
    }
    // NaN passes every clamp; such a line cannot keep the layout's bounds.
    if (std::isnan(a.x) || std::isnan(a.y) || std::isnan(a.size)) return std::nullopt;
    // Numbers out of range are pulled in, not refused: "0.5,2,9" gives x 0.5, y 1 and size 2.5.
    clamp_layout_area(a);
    return a;
}

void append_number(std::string& out, float value)
{
    // The largest float has 39 digits before the point; with sign, point and 4 decimals that is 45
    // characters, so the buffer cannot run out.
    char buffer[64];
    const auto done = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                    std::chars_format::fixed, 4);
    out.append(buffer, done.ptr);
}

} // namespace

void clamp_layout_area(layout_area& a)
{
    a.x = std::clamp(a.x, 0.0f, 1.0f);
    a.y = std::clamp(a.y, 0.0f, 1.0f);
    a.size = std::clamp(a.size, 0.3f, 2.5f);
}

std::filesystem::path coverflow_layout_path()
{
    const std::filesystem::path base = config_directory();
    if (base.empty()) return "coverflow_layout.ini";
    return base / "VELK" / "coverflow_layout.ini";
}

void read_coverflow_layout(std::string_view text, coverflow_layout& layout)
{
    // A text without a version line counts as version 1 and changes nothing. Entries are gathered
    // first because the version line may stand anywhere.
    long version = 1;
    std::vector<std::pair<std::string, layout_area>> entries;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string key(line.substr(0, eq));
        const std::string value(line.substr(eq + 1));
        if (key == "version") {
            version = std::strtol(value.c_str(), nullptr, 10);
            continue;
        }
        if (auto area = read_area(value)) entries.emplace_back(key, *area);
    }
    if (version != 2) return;
    // Applied in file order: the last of several equal keys wins, unknown keys are dropped, and an
    // area without a usable line keeps the caller's value.
    for (const auto& [key, area] : entries)
        for (int i = 0; i < 4; ++i)
            if (key == area_keys[i]) layout.areas[static_cast<std::size_t>(i)] = area;
}

std::string coverflow_layout_text(const coverflow_layout& layout)
{
    std::string out = "version=2\n";
    for (int i = 0; i < 4; ++i) {
        const layout_area& a = layout.areas[static_cast<std::size_t>(i)];
        out += area_keys[i];
        out += '=';
        append_number(out, a.x);
        out += ',';
        append_number(out, a.y);
        out += ',';
        append_number(out, a.size);
        out += '\n';
    }
    return out;
}

void load_coverflow_layout_file(coverflow_layout& layout)
{
    const std::filesystem::path path = coverflow_layout_path();
    // The newest layout handed to the saver wins over the disk: one saved later is in use meanwhile.
    if (const auto waiting = platform::bytes_not_yet_written(path)) {
        read_coverflow_layout(std::string_view(reinterpret_cast<const char*>(waiting->data()), waiting->size()), layout);
        return;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    read_coverflow_layout(text, layout);
}

bool save_coverflow_layout(const coverflow_layout& layout)
{
    const std::filesystem::path path = coverflow_layout_path();
    const std::string text = coverflow_layout_text(layout);
    return platform::save_in_place(path, std::vector<uint8_t>(text.begin(), text.end()),
                                   "Cover flow layout kept but not saved yet: it will be saved to " + path.string() +
                                       " once its folder can be written",
                                   {}, "Could not save the cover flow layout to " + path.string());
}
