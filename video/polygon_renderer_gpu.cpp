#include "video/polygon_renderer_gpu.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

bool headless_requested()
{
    const char* value = std::getenv("VELK_HEADLESS");
    return value && value[0] != '\0' && std::strcmp(value, "0") != 0 && std::strcmp(value, "false") != 0;
}

polygon_renderer_gpu::~polygon_renderer_gpu() { shutdown(); }

bool polygon_renderer_gpu::initialize(const emulator_settings& requested)
{
    if (initialized)
        return true;
    SDL_SetHint("SDL_APP_ID", "VELK");
    SDL_SetHint("SDL_VIDEO_WAYLAND_WMCLASS", "VELK");
    SDL_SetHint("SDL_VIDEO_X11_WMCLASS", "VELK");
    settings = requested;
    if (headless_requested()) {
        std::printf("No display available, initializing headless mode\n");
        std::printf("GPU renderer initialized (headless)\n");
        std::fflush(stdout);
        headless_mode = true;
        initialized = true;
        return true;
    }
    // SDL makes the thread that brings video up from zero its main thread, and events must be
    // pumped there. This runs on the render thread, so the launcher must have quit its video
    // subsystem before the game starts (the gamepad subsystem may stay up on the main thread);
    // every SDL_QuitSubSystem(SDL_INIT_VIDEO) here hands video back to the launcher.
    // See video/README.md.
    return false;
}

void polygon_renderer_gpu::shutdown()
{
    initialized = false;
    placement = {};
}

int polygon_renderer_gpu::pump_events() { return 0; }

bool polygon_renderer_gpu::take_rom_switch_request(std::string& path)
{
    if (!rom_switch_pending)
        return false;
    path = std::move(rom_switch_request);
    rom_switch_request.clear();
    rom_switch_pending = false;
    return true;
}

bool polygon_renderer_gpu::take_operator_menu_edit(operator_menu_edit& edit)
{
    if (pending_edits.empty())
        return false;
    edit = pending_edits.front();
    pending_edits.erase(pending_edits.begin());
    return true;
}

bool polygon_renderer_gpu::take_controls_request() { return std::exchange(controls_requested, false); }

bool polygon_renderer_gpu::take_change_game_request() { return std::exchange(change_game_requested, false); }

bool polygon_renderer_gpu::take_settings_change(emulator_settings& out)
{
    if (!settings_changed)
        return false;
    out = settings;
    settings_changed = false;
    return true;
}

void polygon_renderer_gpu::set_host_window_visible(bool) {}

void polygon_renderer_gpu::refresh_output() {}

void polygon_renderer_gpu::set_single_screen_only(bool single) { single_screen_only = single; }

void polygon_renderer_gpu::set_cabinet_status(std::string text) { cabinet_status = std::move(text); }

void polygon_renderer_gpu::arm_title_capture(std::string) {}

void polygon_renderer_gpu::set_board_name(std::string name) { board_name = std::move(name); }

void polygon_renderer_gpu::set_rom_choices(std::vector<rom_choice> list) { choices = std::move(list); }

namespace {

bool item_enabled(const operator_menu_definition& menu, int32_t index)
{
    return index >= 0 && index < static_cast<int32_t>(menu.items.size()) && menu.items[index].selectable;
}

} // namespace

void polygon_renderer_gpu::set_operator_menu(operator_menu_definition page)
{
    std::optional<int32_t> previous_id;
    if (!menu.items.empty())
        previous_id = menu.items[std::clamp(selected_item, 0, static_cast<int32_t>(menu.items.size()) - 1)].id;
    menu = std::move(page);
    const auto count = static_cast<int32_t>(menu.items.size());
    selected_item = 0;
    if (previous_id) {
        const auto same = std::find_if(menu.items.begin(), menu.items.end(),
                                       [&](const operator_menu_item& item) { return item.id == *previous_id; });
        if (same != menu.items.end())
            selected_item = static_cast<int32_t>(same - menu.items.begin());
    }
    for (int32_t steps = 0; steps < count && !item_enabled(menu, selected_item); ++steps)
        selected_item = (selected_item + 1) % count;
}

void polygon_renderer_gpu::toggle_pause_overlay()
{
    const bool open = !paused;
    overlay_open = open;
    paused = open;
}

void polygon_renderer_gpu::step_operator_item(int direction)
{
    const auto count = static_cast<int32_t>(menu.items.size());
    if (count == 0)
        return;
    for (int32_t steps = 0; steps < count; ++steps) {
        selected_item = (selected_item + (direction < 0 ? count - 1 : 1)) % count;
        if (item_enabled(menu, selected_item))
            return;
    }
}

void polygon_renderer_gpu::change_operator_item(int direction, bool activate)
{
    const auto count = static_cast<int32_t>(menu.items.size());
    if (count == 0)
        return;
    const int32_t index = std::clamp(selected_item, 0, count - 1);
    operator_menu_item& item = menu.items[index];
    if (!item.selectable)
        return;
    if (item.action) {
        if (activate)
            pending_edits.push_back({item.id, item.current});
        return;
    }
    const auto options = static_cast<int32_t>(item.options.size());
    if (options == 0)
        return;
    // A board may send any current value; the result always names one of the options.
    const int64_t stepped = (int64_t{item.current} + (direction < 0 ? options - 1 : 1)) % options;
    item.current = static_cast<int32_t>(stepped < 0 ? stepped + options : stepped);
    pending_edits.push_back({item.id, item.current});
}

void polygon_renderer_gpu::set_lightgun_cursor(bool visible, uint8_t style)
{
    cursor_visible = visible;
    cursor_style = style;
}

void polygon_renderer_gpu::apply_display_settings(const emulator_settings& requested) { settings = requested; }

void polygon_renderer_gpu::submit_polygons(const polygon_object*, int) {}

void polygon_renderer_gpu::submit_textures(const unsigned char*, unsigned long long, const unsigned char*,
                                           unsigned long long, unsigned long long, unsigned long long, bool)
{
}

void polygon_renderer_gpu::submit_gamma(const unsigned char*, unsigned long long) {}

void polygon_renderer_gpu::submit_sprites(const unsigned char*, unsigned long long) {}

void polygon_renderer_gpu::submit_palette(const unsigned char*, unsigned long long) {}

void polygon_renderer_gpu::submit_text_layer(const unsigned char*, unsigned long long, const unsigned char*,
                                             unsigned long long, const unsigned char*, const unsigned char*,
                                             unsigned long long, bool)
{
}

void polygon_renderer_gpu::render_scene(const view_matrix&, const rgba_color&) {}

void polygon_renderer_gpu::read_framebuffer(uint32_t* pixels)
{
    if (!pixels)
        return;
    if (headless_mode)
        std::fill_n(pixels, 640 * 480, 0u);
}

void polygon_renderer_gpu::reset_session()
{
    overlay_open = false;
    paused = false;
    pending_edits.clear();
    controls_requested = false;
    rom_switch_request.clear();
    rom_switch_pending = false;
}

void polygon_renderer_gpu::present_rgba_frame(const unsigned char*, int, int, int, int) {}

void polygon_renderer_gpu::present_model2_frame(model2_gpu_frame&) {}
