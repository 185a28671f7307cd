#pragma once
// The GPU renderer that lives on the video worker's render thread. Only the headless path is
// working so far; a windowed initialize reports failure until the OpenGL presenter exists.
#include <cstdint>
#include <string>
#include <vector>

#include "catalog/rom_choice.h"
#include "session/operator_menu.h"
#include "video/host.h"
#include "video/scene_records.h"
#include "video/video_task.h"

// VELK_HEADLESS set, not empty, and neither "0" nor "false" (case-sensitive).
bool headless_requested();

class polygon_renderer_gpu {
public:
    polygon_renderer_gpu() = default;
    ~polygon_renderer_gpu();
    polygon_renderer_gpu(const polygon_renderer_gpu&) = delete;
    polygon_renderer_gpu& operator=(const polygon_renderer_gpu&) = delete;

    bool initialize(const emulator_settings& settings);
    void shutdown();
    // 0 run on, 1 the player asked to leave the game, 2 the output window was closed.
    int pump_events();

    bool take_rom_switch_request(std::string& path);
    bool take_operator_menu_edit(operator_menu_edit& edit);
    bool take_controls_request();
    bool take_change_game_request();
    bool take_settings_change(emulator_settings& settings);
    bool overlay_is_open() const { return overlay_open; }
    bool is_paused() const { return paused; }

    // The overlay actions behind the pause key and the operator panel's keys.
    void toggle_pause_overlay();
    void step_operator_item(int direction);
    void change_operator_item(int direction, bool activate);

    void set_host_window_visible(bool visible);
    void refresh_output();
    void set_single_screen_only(bool single);
    void set_cabinet_status(std::string text);
    void arm_title_capture(std::string short_name);
    void set_board_name(std::string name);
    void set_rom_choices(std::vector<rom_choice> choices);
    // Keeps the selection on the item with the same id as before.
    void set_operator_menu(operator_menu_definition menu);
    const std::vector<rom_choice>& rom_choices() const { return choices; }
    const operator_menu_definition& operator_menu() const { return menu; }
    int32_t operator_item() const { return selected_item; }
    void set_lightgun_cursor(bool visible, uint8_t style);
    bool lightgun_cursor_visible() const { return cursor_visible; }
    uint8_t lightgun_cursor_style() const { return cursor_style; }
    void apply_display_settings(const emulator_settings& settings);

    void submit_polygons(const polygon_object* objects, int count);
    void submit_textures(const unsigned char* texture_data, unsigned long long texture_size,
                         const unsigned char* tile_map, unsigned long long tile_map_size,
                         unsigned long long sheet_offset, unsigned long long sheet_count, bool flag);
    void submit_gamma(const unsigned char* data, unsigned long long size);
    void submit_sprites(const unsigned char* data, unsigned long long size);
    void set_system22_layer_mask(uint8_t mask) { system22_layer_mask = mask; }
    void submit_palette(const unsigned char* data, unsigned long long size);
    void submit_text_layer(const unsigned char* first, unsigned long long first_size,
                           const unsigned char* second, unsigned long long second_size,
                           const unsigned char* block16, const unsigned char* third,
                           unsigned long long third_size, bool flag);
    void render_scene(const view_matrix& view, const rgba_color& background);
    // 640 x 480 values.
    void read_framebuffer(uint32_t* pixels);
    void reset_session();

    void present_rgba_frame(const unsigned char* pixels, int width, int height, int display_width,
                            int display_height);
    void present_model2_frame(model2_gpu_frame& frame);
    picture_placement last_picture_placement() const { return placement; }

    bool headless() const { return headless_mode; }

    // Written by the window-event pump; the worker clears `focus_changed` when it reads them.
    bool focus_gained = true;
    bool focus_changed = false;

private:
    bool headless_mode = false;
    bool initialized = false;
    emulator_settings settings;
    bool single_screen_only = false;
    std::string board_name;
    std::string cabinet_status;
    bool cursor_visible = false;
    uint8_t cursor_style = 0;
    uint8_t system22_layer_mask = 0xFF;
    bool overlay_open = false;
    bool paused = false;
    std::string rom_switch_request;
    bool rom_switch_pending = false;
    std::vector<operator_menu_edit> pending_edits;
    operator_menu_definition menu{"OPERATOR / DIP SETTINGS", {}, {}};
    int32_t selected_item = 0;
    std::vector<rom_choice> choices;
    bool controls_requested = false;
    bool change_game_requested = false;
    bool settings_changed = false;
    picture_placement placement;
};
