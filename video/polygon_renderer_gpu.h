#pragma once
// The GPU renderer that lives on the video worker's render thread: the OpenGL output window, its
// GL objects and programs, window placement and frame composition.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "romset/rom_choice.h"
#include "video/operator_menu.h"
#include "video/overlay_content.h"
#include "video/bezel_library.h"
#include "video/frame_layout.h"
#include "video/host.h"
#include "net/network_video_link.h"
#include "video/output_presenter.h"
#include "video/presenter_layout.h"
#include "video/scene_records.h"
#include "video/model2_frame.h"
#include "video/system22_scene.h"
#include "video/video_task.h"

struct SDL_Window;
struct SDL_GLContextState;
struct TTF_Font;
struct SDL_Cursor;
struct SDL_Surface;

// VELK_HEADLESS set, not empty, and neither "0" nor "false" (case-sensitive).
bool headless_requested();
// Where the latest renderer start or end is ("in SDL's window creation", say): the line of a start or end
// that stood still names it. Any thread.
const char* renderer_start_step();

// The window size for a requested width on the window's display (the primary one without window).
void fit_window_size(SDL_Window* window, int32_t width, int32_t& out_width, int32_t& out_height);
// Centring uses `width` x `height` when given: the size just set, which SDL reports only once the window
// system has taken it (a window leaving fullscreen still reads its display's size).
bool place_window_on_display(SDL_Window* window, int32_t index, bool centre, int32_t width = 0, int32_t height = 0);
// VELK_VK_SYSTEM22 / VELK_VK_MODEL2, read once: true unless set and starting with '0'.
bool vulkan_system22_enabled();
bool vulkan_model2_enabled();
// 0 on failure, with the log on standard error.
unsigned compile_shader(unsigned type, const char* source);
unsigned link_model2_program(unsigned vertex_shader, unsigned fragment_shader);

// The renderer's outside parts. Their definitions are an object of their own (renderer_parts.cpp), so a test
// program may link others in their place.
std::vector<std::filesystem::path> renderer_font_candidates(); // find_ui_font
std::unique_ptr<network_video_link> make_renderer_video_link();
// The output presenter a backend switch opens: create_output_window.
std::unique_ptr<output_presenter> open_output_presenter(int32_t backend, int32_t width, int32_t height,
                                                        const emulator_settings& settings);
// Just before every main-window swap, with the window's context current: the program's does nothing.
void before_main_window_swap(std::vector<uint8_t>& back_buffer, int32_t (&size)[2], int32_t width, int32_t height);

struct gl_window {
    SDL_Window* window = nullptr;
    SDL_Window* player2_window = nullptr;
    SDL_GLContextState* context = nullptr;
    int32_t pixel_width = 0;
    int32_t pixel_height = 0;
};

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

    // The overlay actions behind the pause key and the panels' keys.
    void toggle_pause_overlay();
    void step_operator_item(int direction);
    void change_operator_item(int direction, bool activate);
    // True: the player chose to leave the game.
    bool activate_overlay_item();
    void adjust_setting(int direction);
    void step_overlay_menu(int direction);
    // The input tables of the open overlay (SDL key codes, gamepad buttons, left-stick axes); the
    // key and button handlers return true when the player chose to leave the game.
    bool overlay_key(uint32_t key);
    bool overlay_button(uint8_t button);
    void overlay_stick(uint8_t axis, int32_t value);
    bool overlay_pause_page() const { return pause_page; }
    bool overlay_operator_panel() const { return operator_panel; }
    int32_t pause_item_index() const { return pause_item; }
    int32_t settings_row_index() const { return settings_row; }
    // What the settings panel's row shows: the window size is the one the window takes out of
    // fullscreen, the asked-for width as it fits the display.
    std::string settings_row_text(int row) const;
    int32_t rom_choice_index() const { return selected_choice; }

    void draw_overlay_menu();
    void collect_overlay_images(overlay_images& images);
    // Counts one presented frame; false when no status line is shown.
    bool tick_fps();
    const std::string& status_text() const { return status_line_text; }
    // The status text in the lines the plate shows.
    const std::string& status_plate_lines() const { return status_plate_text; }
    double frames_per_second() const { return fps_value; }
    const std::vector<uint8_t>& overlay_image() const { return overlay_pixels; }
    // Where the last overlay drawing put each text, at its full rendered size.
    struct text_box {
        std::string text;
        int x = 0, y = 0, width = 0, height = 0;
    };
    const std::vector<text_box>& overlay_text_boxes() const { return overlay_boxes; }
    const std::vector<uint8_t>& status_image() const { return status_pixels; }
    int32_t status_width() const { return status_size[0]; }
    int32_t status_height() const { return status_size[1]; }
    // Counters for tests and benchmarks.
    int32_t overlay_draw_count() const { return overlay_draws; }
    int32_t crosshair_build_count() const { return crosshair_builds; }
    int32_t linked_raise_count() const { return linked_raises; }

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
    // `player` 0 is player 1; any other value player 2.
    void set_lightgun_cursor(bool enabled, uint8_t player);
    bool lightgun_cursor_visible() const { return crosshair_enabled; }
    uint8_t lightgun_cursor_style() const { return crosshair_player; }
    void apply_cursor();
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
    // A scene nobody will see (a newer one waits): its polygons are taken and the held markers move on as
    // render_scene would move them; nothing is drawn or presented. False, changing nothing, when the title
    // capture falls due on this frame: the caller draws it.
    bool skip_scene();
    // One game frame the render thread took, drawn or passed over, whatever its board path or output: an armed
    // title capture counts it, and takes the picture the output shows when its count runs out.
    void count_title_capture_frame();
    bool title_capture_due() const;
    // 640 x 480 values.
    void read_framebuffer(uint32_t* pixels);
    void reset_session();

    void present_rgba_frame(const unsigned char* pixels, int width, int height, int display_width,
                            int display_height);
    void present_model2_frame(model2_gpu_frame& frame);
    // For tests: the System 22 scene (640 x 480) or Model 2 target (496 x 384) as RGBA bytes,
    // bottom row first, alpha kept.
    std::vector<uint8_t> read_scene_target(bool model2_target);
    const system22::scene_state& system22_state() const { return scene22; }
    const model2_gl::frame_state& model2_counters() const { return model2_state; }
    picture_placement last_picture_placement() const { return placement; }

    bool headless() const { return headless_mode; }
    bool is_initialized() const { return initialized; }
    int32_t backend() const { return active_backend; }
    const emulator_settings& current_settings() const { return settings; }
    // The window's width out of fullscreen: the settings' width as it fits the display.
    int32_t windowed_width() const;
    SDL_Window* main_window() const { return window ? window->window : nullptr; }
    SDL_Window* player2_window() const { return window ? window->player2_window : nullptr; }
    const bezel::renderer_bezels& bezel_requests() const { return bezels; }
    // RGBA rows bottom first, as a test's before_main_window_swap read it before the last swap.
    const std::vector<uint8_t>& back_buffer() const { return back_buffer_copy; }
    int32_t back_buffer_width() const { return back_buffer_size[0]; }
    int32_t back_buffer_height() const { return back_buffer_size[1]; }

    bool select_presenter(int32_t backend, const emulator_settings& settings);
    void place_gl_window();
    void handle_vulkan_device_lost();
    void refresh_bezel();
    void release_system22_program();
    // The board colour inputs of the System 22 scene (screen fade and the Super flag).
    void set_screen_fade(uint32_t red, uint32_t green, uint32_t blue, bool super_system22);
    // Composes and presents one picture held in a GL texture (top row first when `flip`).
    void present_frame(unsigned texture, int width, int height, bool apply_board_color, bool flip,
                       int display_width, int display_height);
    // Presents a scene the presenter accepted (`accepted`); false sends the frame to OpenGL. The colour pass and
    // display size are those OpenGL would show the scene with.
    bool present_native_scene(bool accepted, const char* name, int width, int height, bool apply_board_color,
                              int display_width, int display_height);

    // Written by the window-event pump; the worker clears `focus_changed` when it reads them.
    bool focus_gained = true;
    bool focus_changed = false;

private:
    struct last_presentation_record {
        unsigned texture = 0;
        int width = 0;
        int height = 0;
        int display_width = 0;
        int display_height = 0;
        bool apply_board_color = false;
        bool flip = false;
    };

    // Before any OpenGL call: the software output window's drawing makes SDL's own OpenGL context current on
    // this thread between the renderer's calls (a status set then went into that context, with its pixel store).
    void make_current();
    // The System 22 scene (system22_scene.cpp).
    bool scene_calls_allowed() const;
    // render_scene's first steps, shared with skip_scene: the frame's polygons with the held markers applied.
    std::vector<polygon_object>& take_scene_polygons();
    bool compile_system22_program();
    bool compile_text_program();
    void release_text_program();
    // The Model 2 frame (model2_frame.cpp).
    bool compile_model2_program();
    void release_model2_program();
    void draw_model2_layer(unsigned texture);
    void read_window_pixel_size(bool at_least_one);
    bool create_gl_objects();
    bool build_programs();
    bool compile_post_process_program();
    void release_post_process_program();
    bool create_settings_overlay();
    void release_overlay_resources();
    void release_gl_objects();
    void update_status_text(double fps);
    void draw_status_line();
    void build_player_labels();
    void composite_overlay();
    void draw_pause_page(SDL_Surface* image);
    void draw_operator_panel(SDL_Surface* image);
    void draw_settings_panel(SDL_Surface* image);
    void draw_player_labels(const frame_layout& layout, bool second_window_only);
    void close_overlay();
    void back_to_pause_page();
    void step_settings_row(int direction);
    void overlay_step(int direction);
    void overlay_change(int direction);
    bool overlay_enter();
    // Row 7 of the event pump; false when the key falls through.
    bool handle_key_down(uint32_t key, uint16_t mods, bool repeat, bool& stop);
    void write_wall_focus();
    void draw_picture(unsigned texture, int width, int height, bool apply_board_color, bool flip,
                      const screen_rect& picture);
    // With `with_bezel` the bezel held frames the picture in each area, as every presenter lays it out.
    void draw_areas(const frame_layout& layout, unsigned texture, int width, int height,
                    bool apply_board_color, bool flip, int display_width, int display_height,
                    int32_t output_width, int32_t output_height, bool record_geometry, bool with_bezel);
    // The size of the output the bezel is drawn in: the presenter's window, else the OpenGL window (one pane
    // of it with two pictures side by side), and the game picture's shape.
    bezel::drawn_size bezel_output_size() const;
    // Notes the shape a picture is shown in (display size, else its own) for the bezel.
    void note_picture_shape(int width, int height, int display_width, int display_height);
    void hand_bezel_to_presenter();
    // The held bezel as a texture, uploaded once it changed; false without one.
    bool bezel_drawable();
    // `rect` counts y from the top of an output `output_height` tall.
    void draw_bezel(const screen_rect& rect, int32_t output_height);
    bool exchange_video_link(unsigned& texture, int& width, int& height, int& display_width,
                             int& display_height, bool& flip, bool& apply_board_color);
    void present_player2_window(unsigned texture, int width, int height, bool apply_board_color, bool flip,
                                int display_width, int display_height, const frame_layout& main_layout);
    void remove_player2_window();
    // The picture the output shows, at its own size, read as it stands (RGBA, rows top first when `top_row_first`
    // comes back set), and whether the board colour pass applies to it: nothing is drawn for it.
    bool read_shown_picture(std::vector<uint8_t>& pixels, int32_t& width, int32_t& height, bool& top_row_first,
                            bool& apply_board_color);
    bool bind_presentation_target(int32_t width, int32_t height);
    // The presenter that takes native uploads of that scene kind, or null.
    output_presenter* native_system22_presenter() const;
    output_presenter* native_model2_presenter() const;
    system22_scene_record native_scene_record(const view_matrix& view, std::size_t drawn) const;
    // The light gun aims at the presenter's window: its fitted picture, once it has shown one.
    void record_presenter_placement();
    // The presenter's last picture again, with this turn's overlay images.
    bool present_retained_with_overlays();
    void present_status_alone();
    void hand_frame_to_presenter(int32_t width, int32_t height, bool status_shown, int display_width,
                                 int display_height);
    // The picture a presenter holds (its own drawing, which OpenGL never saw) read back into OpenGL as the last
    // presentation, before that presenter goes: the next output shows what this one showed.
    void take_held_picture();
    // A presenter opened in play has empty board memories: those a game sends once are handed to it from
    // OpenGL, which keeps every one.
    void hand_board_memories();
    // The presenter's picture into OpenGL as the last presentation; false when it cannot be read back.
    bool read_held_picture();
    // A black picture under the open menu and the status line, for an output that has no picture to show.
    void present_menu_alone();

    std::unique_ptr<gl_window> window;
    std::unique_ptr<output_presenter> presenter;
    bool presenter_holds_frame = false;
    bool presenter_menu_shown = false;  // the last overlay images handed to the presenter held the menu
    bool native_decline_reported = false;
    int32_t active_backend = 0;
    std::unique_ptr<network_video_link> video_link;
    bezel::renderer_bezels bezels;
    // The bezel of the running game, whatever the output: every output frames the picture with it, and a
    // presenter opened in play is handed it.
    std::vector<uint8_t> bezel_pixels;
    bezel_image held_bezel;  // its pixels are bezel_pixels
    // The shape of the game's picture last shown (0 x 0 before one): the generated bezel's window takes it.
    int32_t bezel_picture_shape[2] = {0, 0};
    unsigned bezel_texture = 0;
    bool bezel_texture_stale = false;
    bool bezel_frame_opaque = false;  // every pixel around its screen window is opaque: drawn without blending
    bool wall_placed = false;
    int32_t wall_countdown = 0;
    int32_t wall_focus_seen = -2;
    bool linked_raise_done = false;
    bool overlay_dirty = true;
    bool sdl_video_started = false;

    // GL objects of the scene paths; names follow the GLSL samplers that read them.
    unsigned texture_tiles = 0;
    unsigned sprite_tiles = 0;
    unsigned character_data = 0;
    unsigned text_map = 0;
    unsigned gamma_data = 0;
    unsigned scene_color = 0;
    unsigned scene_framebuffer = 0;
    unsigned model2_color = 0;
    unsigned model2_framebuffer = 0;
    unsigned model2_depth = 0;
    unsigned layer_textures[2] = {0, 0};
    unsigned texture_sheets = 0;
    unsigned luma_table = 0;
    unsigned color_table = 0;
    unsigned texture_map = 0;
    unsigned texture_attr = 0;
    unsigned palette_data = 0;

    system22::scene_state scene22;
    model2_gl::frame_state model2_state;
    model2_video::gpu_vertex_buffers model2_vertices; // reused every frame
    unsigned system22_program = 0;
    unsigned system22_vertex_array = 0;
    unsigned system22_vertex_buffer = 0;
    enum post_uniform {
        u_scene_color,
        u_gamma_data,
        u_screen_fade,
        u_super,
        u_apply,
        u_flip,
        u_linear,
        u_size,
        u_origin,
        post_uniform_count
    };
    struct post_process_variant {
        unsigned program = 0;
        int uniforms[post_uniform_count] = {};
    };
    // Indexed by sharp bilinear (1) and board colour (2).
    post_process_variant post_process[4];
    unsigned post_process_vertex_array = 0;
    unsigned overlay_program = 0;
    unsigned overlay_vertex_array = 0;
    unsigned overlay_texture = 0;
    unsigned status_texture = 0;
    unsigned label_textures[2] = {0, 0};
    bool labels_built = false;
    TTF_Font* overlay_font = nullptr;
    bool ttf_started = false;
    std::vector<uint8_t> status_pixels;
    int32_t status_size[2] = {0, 0};
    uint32_t screen_fade[3] = {0x100, 0x100, 0x100};
    bool super_system22 = false;
    std::array<uint8_t, 768> gamma_table{}; // what gamma_data holds, for the title capture's colour

    // Presenting.
    last_presentation_record last_presentation;
    // How the picture the presenter holds is shown (no texture: it is the presenter's own).
    last_presentation_record held_presentation;
    unsigned blank_texture = 0;
    unsigned rgba_texture = 0;
    int32_t rgba_texture_size[2] = {0, 0};
    unsigned remote_texture = 0;
    int32_t remote_texture_size[2] = {0, 0};
    last_presentation_record remote_frame;
    bool remote_frame_held = false;
    // Kept between calls so the link decodes the next picture into its memory.
    video_link_frame remote_link_frame;
    uint8_t send_toggle = 0;
    uint32_t send_sequence = 0;
    unsigned readback_framebuffer = 0;
    unsigned readback_texture = 0;
    // The presenter case: OpenGL composes into this target, which is read back for the presenter.
    unsigned presentation_framebuffer = 0;
    unsigned presentation_texture = 0;
    int32_t presentation_size[2] = {0, 0};
    std::vector<uint8_t> presenter_pixels;
    int32_t player2_placements = 0;
    std::vector<uint8_t> back_buffer_copy;
    int32_t back_buffer_size[2] = {0, 0};
    std::string title_capture_name;
    int32_t title_capture_countdown = -1;

    bool headless_mode = false;
    bool initialized = false;
    emulator_settings settings;
    bool single_screen_only = false;
    std::string board_name;
    std::string cabinet_status;
    SDL_Cursor* crosshair_cursors[2] = {nullptr, nullptr};
    uint8_t crosshair_player = 0;
    bool crosshair_enabled = false;
    int32_t crosshair_builds = 0;
    int32_t linked_raises = 0;
    std::string status_line_text;
    std::string status_plate_text;
    uint64_t frame_count = 0;
    double fps_value = 0.0;
    bool status_ticked = false;       // the tick collect_overlay_images took for this frame
    bool status_tick_pending = false; // ... and present_frame has not used yet
    int64_t last_fps_time = 0;
    uint8_t transparent_pixel[4] = {0, 0, 0, 0};
    std::vector<uint8_t> label_pixels[2];
    int32_t label_width[2] = {0, 0};
    int32_t label_height[2] = {0, 0};
    std::vector<uint8_t> overlay_pixels;
    std::vector<text_box> overlay_boxes;
    int32_t overlay_draws = 0;
    const char* logged_overlay_page = nullptr;  // the open overlay's page the log last named
    bool pause_page = false;
    bool operator_panel = false;
    int32_t pause_item = 0;
    int32_t settings_row = 0;
    int32_t selected_choice = 0;
    int32_t stick_latch[2] = {0, 0};
    uint8_t system22_layer_mask = 0xFF;
    // The board memories a game sent once, which a presenter opened later must be given.
    struct memories_sent {
        unsigned long long system22_texture_layers = 0;
        bool system22_sprites = false;
        bool system22_gamma = false;
        bool model2_sheets = false;
        bool model2_tables = false;
    } memories;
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
