// Where the cover flow puts its art row and title block, kept in coverflow_layout.ini, and the
// on-screen editor that moves and sizes those areas.
#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "config/paths.h"
#include "launcher/launcher_menu_impl.h"

namespace {

constexpr const char* area_keys[4] = {"box", "snap", "marquee", "text"};
constexpr const char* area_names[4] = {"Box art", "Screenshot", "Marquee", "Text"};

void clamp_area(layout_area& a)
{
    a.x = std::clamp(a.x, 0.0f, 1.0f);
    a.y = std::clamp(a.y, 0.0f, 1.0f);
    a.size = std::clamp(a.size, 0.3f, 2.5f);
}

// One "%f" of the C locale, whatever locale the process runs in.
bool read_number(const char*& p, float& out)
{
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
            if (*p != ',') return std::nullopt;
            ++p;
        }
        if (!read_number(p, *fields[i])) return std::nullopt;
    }
    // NaN passes every clamp; such a line cannot keep the layout's bounds.
    if (std::isnan(a.x) || std::isnan(a.y) || std::isnan(a.size)) return std::nullopt;
    clamp_area(a);
    return a;
}

void append_number(std::string& out, float value)
{
    char buffer[64];
    const auto done = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                    std::chars_format::fixed, 4);
    out.append(buffer, done.ptr);
}

bool is_shift_held(const SDL_Event& event) { return (event.key.mod & SDL_KMOD_SHIFT) != 0; }

} // namespace

std::filesystem::path coverflow_layout_path()
{
    const std::filesystem::path base = config_directory();
    if (base.empty()) return "coverflow_layout.ini";
    return base / "VELK" / "coverflow_layout.ini";
}

void read_coverflow_layout(std::string_view text, coverflow_layout& layout)
{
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

void save_coverflow_layout(const coverflow_layout& layout)
{
    const std::filesystem::path path = coverflow_layout_path();
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    std::error_code ignored;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
    const std::string text = coverflow_layout_text(layout);
    bool written = false;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return;
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        written = static_cast<bool>(out);
    }
    std::error_code error;
    if (written) std::filesystem::rename(temporary, path, error);
    if (!written || error) std::filesystem::remove(temporary, ignored);
}

void launcher_menu::impl::load_coverflow_layout()
{
    if (browser.layout_loaded) return;
    browser.layout_loaded = true;
    std::ifstream in(coverflow_layout_path(), std::ios::binary);
    if (!in) return;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    read_coverflow_layout(text, browser.layout);
}

void launcher_menu::impl::handle_layout_editor_event(const SDL_Event& event)
{
    layout_area& a = browser.layout.areas[static_cast<std::size_t>(browser.editor_area)];
    switch (event.type) {
    case SDL_EVENT_KEY_DOWN: {
        const float step = is_shift_held(event) ? 0.002f : 0.01f;
        switch (event.key.key) {
        case SDLK_TAB:
            if (!event.key.repeat) browser.editor_area = (browser.editor_area + 1) % 4;
            break;
        case SDLK_RETURN: case SDLK_ESCAPE:
            if (!event.key.repeat) {
                browser.editor_active = false;
                save_coverflow_layout(browser.layout);
            }
            break;
        case SDLK_RIGHT: a.x += step; break;
        case SDLK_LEFT: a.x -= step; break;
        case SDLK_DOWN: a.y += step; break;
        case SDLK_UP: a.y -= step; break;
        case SDLK_MINUS: case SDLK_KP_MINUS: a.size -= 0.05f; break;
        case SDLK_EQUALS: case SDLK_KP_PLUS: a.size += 0.05f; break;
        case SDLK_R: a = default_layout_areas[static_cast<std::size_t>(browser.editor_area)]; break;
        default: break;
        }
        break;
    }
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
        if (event.button.button == SDL_BUTTON_LEFT)
            for (int i = 0; i < 4; ++i) {
                const SDL_FRect& r = browser.hit[static_cast<std::size_t>(i)];
                if (event.button.x >= r.x && event.button.x <= r.x + r.w && event.button.y >= r.y &&
                    event.button.y <= r.y + r.h) {
                    browser.editor_area = i;
                    browser.dragging = true;
                }
            }
        break;
    case SDL_EVENT_MOUSE_MOTION:
        if (browser.dragging) {
            layout_area& dragged = browser.layout.areas[static_cast<std::size_t>(browser.editor_area)];
            dragged.x = event.motion.x / static_cast<float>(width());
            dragged.y = event.motion.y / 720.0f;
        }
        break;
    case SDL_EVENT_MOUSE_BUTTON_UP: browser.dragging = false; break;
    case SDL_EVENT_MOUSE_WHEEL: a.size += 0.05f * event.wheel.y; break;
    default: break;
    }
    clamp_area(browser.layout.areas[static_cast<std::size_t>(browser.editor_area)]);
}

std::string layout_editor_status(const browser_state& b)
{
    const layout_area& a = b.layout.areas[static_cast<std::size_t>(b.editor_area)];
    char status[128];
    std::snprintf(status, sizeof status, "%s   x %.3f   y %.3f   size %.2f", area_names[b.editor_area], a.x, a.y,
                  a.size);
    return status;
}

void launcher_menu::impl::draw_layout_editor() const
{
    TTF_Font* small = small_or_main();
    for (int i = 0; i < 4; ++i) {
        const SDL_FRect& r = browser.hit[static_cast<std::size_t>(i)];
        if (r.w <= 0 || r.h <= 0) continue;
        const bool current = i == browser.editor_area;
        if (current) {
            outline(r.x, r.y, r.w, r.h, launcher_colours::heading);
            outline(r.x + 2, r.y + 2, r.w - 4, r.h - 4, launcher_colours::heading);
        } else {
            outline(r.x, r.y, r.w, r.h, {120, 132, 146, 150});
        }
        const owned_text name(text(small, area_names[i], current ? launcher_colours::heading : launcher_colours::secondary));
        draw_texture_at(renderer, *name, static_cast<float>(static_cast<int>(r.x) + 4),
                        static_cast<float>(static_cast<int>(r.y) - name->height - 2));
    }
    const owned_text status(text(main_font, layout_editor_status(browser), launcher_colours::heading));
    const owned_text help(text(small,
                               "Drag or arrows to move (Shift = fine)   +/- or wheel to size   Tab next   R reset   "
                               "Enter/Esc save and exit",
                               launcher_colours::secondary));
    const float h1 = static_cast<float>(status->height), h2 = static_cast<float>(help->height);
    const float w = static_cast<float>(width());
    fill(0, 0, w, h1 + h2 + 26, {8, 13, 20, 225});
    fill(0, h1 + h2 + 24, w, 2, launcher_colours::heading);
    draw_texture_at(renderer, *status, 30, 8);
    draw_texture_at(renderer, *help, 30, h1 + 12);
}
