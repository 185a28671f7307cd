/*
 * Gives basic_video_worker a renderer that draws nothing. A test points active_fake_script at a
 * fake_script before the renderer is constructed, because the constructor already uses it. Calls
 * then take scripted inputs from the front of their queues and add to the records, which the test
 * reads through the same script. Hooks and the present delay run with the lock released, so other
 * threads can reach the script meanwhile.
 */
#pragma once
// A recording stand-in for the GPU renderer: scripted initialize, pump codes, takes and flags.
// The worker constructs it on the render thread, so the script is process-wide; every access
// goes through the script's lock.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "video/arcade_video_worker.h"

struct fake_script {
    std::mutex lock;
    // Scripted behaviour.
    bool init_result = true;
    std::function<void()> on_initialize; // runs inside initialize, before the result
    std::function<void()> on_render_scene; // runs inside render_scene, before its record
    std::deque<int> pump_codes;          // next results of pump_events; 0 when empty
    std::deque<std::string> rom_switches;
    std::deque<operator_menu_edit> edits;
    // A count of pending requests rather than a flag: each successful take uses up one.
    int controls = 0;
    int change_game = 0;
    std::optional<emulator_settings> settings_edit;
    std::deque<bool> focus_events; // true gained
    bool overlay = false;
    bool paused = false;
    // The default leaves equal margins: 8 + 624 + 8 = 640 across and 4 + 472 + 4 = 480 down.
    picture_placement placement{8, 4, 624, 472, 640, 480};
    std::chrono::milliseconds present_delay{0};
    bool read_throws = false;
    // When false, presents still update pictures and last_picture but store no frame, so a long
    // run does not fill memory.
    bool keep_frames = true;
    int scenes_to_draw = 0; // skip_scene refuses this many times (a title capture falls due)
    int title_capture_frames = 0; // frames the worker counted toward a title capture

    // Records.
    int constructed = 0;
    int shutdowns = 0;
    int pumps = 0;
    std::vector<std::vector<unsigned char>> rgba_presents;
    std::vector<model2_gpu_frame> model2_presents;
    // In the order the calls were made, some with their argument after a colon.
    std::vector<std::string> calls;
    std::vector<std::vector<unsigned char>> spans; // copies seen by the span operations
    bool cursor_visible = false;
    uint8_t cursor_style = 0;
    std::vector<std::pair<bool, uint8_t>> cursor_calls;
    int pictures = 0;      // RGBA and Model 2 frames presented, scenes drawn
    int last_picture = -1; // the last one's mark: first byte, texture generation, background red and green

    // The mutex is not recursive, so f must not call with again on this script. The plain auto
    // return drops references: a getter gets a copy made under the lock.
    template <class F>
    auto with(F f)
    {
        std::lock_guard guard(lock);
        return f(*this);
    }
};

// The pointer itself is not guarded by the script's lock, so set it before the render thread
// starts and keep the script alive until the renderer is gone.
inline fake_script* active_fake_script = nullptr;

class fake_renderer {
public:
    fake_renderer() { script().with([](fake_script& s) { ++s.constructed; }); }

    bool initialize(const emulator_settings&)
    {
        // The hook is copied out under the lock and called after its release, so it may block or
        // use the script itself. init_result is read afterwards, which lets the hook still change
        // it.
        std::function<void()> hook = script().with([](fake_script& s) { return s.on_initialize; });
        if (hook)
            hook();
        return script().with([](fake_script& s) { return s.init_result; });
    }
    void shutdown() { note("shutdown", [](fake_script& s) { ++s.shutdowns; }); }

    int pump_events()
    {
        // One pump takes at most one focus event and one code, from independent queues. With
        // pump_codes {3}, the first pump returns 3 and the next 0. Nothing in this class sets
        // focus_changed back to false.
        return script().with([this](fake_script& s) {
            ++s.pumps;
            if (!s.focus_events.empty()) {
                focus_gained = s.focus_events.front();
                focus_changed = true;
                s.focus_events.pop_front();
            }
            if (s.pump_codes.empty())
                return 0;
            const int code = s.pump_codes.front();
            s.pump_codes.pop_front();
            return code;
        });
    }

    bool take_rom_switch_request(std::string& path)
    {
        return script().with([&](fake_script& s) {
            if (s.rom_switches.empty())
                return false;
            path = s.rom_switches.front();
            s.rom_switches.pop_front();
            return true;
        });
    }
    bool take_operator_menu_edit(operator_menu_edit& edit)
    {
        return script().with([&](fake_script& s) {
            if (s.edits.empty())
                return false;
            edit = s.edits.front();
            s.edits.pop_front();
            return true;
        });
    }
    bool take_controls_request()
    {
        // With controls at 2, two calls return true and the third false; the > 0 test keeps the
        // count from going negative.
        return script().with([](fake_script& s) { return s.controls > 0 && s.controls-- > 0; });
    }
    bool take_change_game_request()
    {
        return script().with([](fake_script& s) { return s.change_game > 0 && s.change_game-- > 0; });
    }
    bool take_settings_change(emulator_settings& out)
    {
        return script().with([&](fake_script& s) {
            // Holds a single edit, not a queue: setting another before it is taken replaces the
            // first.
            if (!s.settings_edit)
                return false;
            out = *s.settings_edit;
            s.settings_edit.reset();
            return true;
        });
    }
    bool overlay_is_open() const { return script().with([](fake_script& s) { return s.overlay; }); }
    bool is_paused() const { return script().with([](fake_script& s) { return s.paused; }); }

    void set_host_window_visible(bool) { note("set_host_window_visible"); }
    void refresh_output() { note("refresh_output"); }
    void set_single_screen_only(bool single) { note(single ? "single_screen:1" : "single_screen:0"); }
    void set_cabinet_status(std::string text) { note("cabinet_status:" + text); }
    void arm_title_capture(std::string name) { note("title_capture:" + name); }
    void set_board_name(std::string name) { note("board_name:" + name); }
    void set_rom_choices(std::vector<rom_choice> choices) { note("rom_choices:" + std::to_string(choices.size())); }
    void set_operator_menu(operator_menu_definition menu) { note("operator_menu:" + menu.title); }
    void set_lightgun_cursor(bool visible, uint8_t style)
    {
        // cursor_calls also keeps repeated settings, which the current visible and style values
        // cannot show.
        script().with([&](fake_script& s) {
            s.cursor_visible = visible;
            s.cursor_style = style;
            s.cursor_calls.emplace_back(visible, style);
        });
    }
    bool lightgun_cursor_visible() const { return script().with([](fake_script& s) { return s.cursor_visible; }); }
    uint8_t lightgun_cursor_style() const { return script().with([](fake_script& s) { return s.cursor_style; }); }
    void apply_display_settings(const emulator_settings&) { note("apply_display_settings"); }

    void submit_polygons(const polygon_object* objects, int count)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(objects);
        // count must not be negative: the cast would turn it into a huge size. Zero records an
        // empty span.
        span("submit_polygons", bytes, sizeof(polygon_object) * static_cast<std::size_t>(count));
    }
    void submit_textures(const unsigned char* textures, unsigned long long texture_size, const unsigned char* map,
                         unsigned long long map_size, unsigned long long, unsigned long long, bool)
    {
        // One submit leaves two names and two spans, textures first and then the map.
        span("submit_textures", textures, texture_size);
        span("submit_textures_map", map, map_size);
    }
    void submit_gamma(const unsigned char* data, unsigned long long size) { span("submit_gamma", data, size); }
    void submit_sprites(const unsigned char* data, unsigned long long size) { span("submit_sprites", data, size); }
    void set_system22_layer_mask(uint8_t mask) { note("layer_mask:" + std::to_string(mask)); }
    void submit_palette(const unsigned char* data, unsigned long long size) { span("submit_palette", data, size); }
    void submit_text_layer(const unsigned char* a, unsigned long long an, const unsigned char* b,
                           unsigned long long bn, const unsigned char* block16, const unsigned char* c,
                           unsigned long long cn, bool)
    {
        span("text_a", a, an);
        span("text_b", b, bn);
        // This block comes without a length, so 16 bytes must be readable.
        span("text_block", block16, 16);
        span("text_c", c, cn);
    }
    void render_scene(const view_matrix&, const rgba_color& color)
    {
        // Called unlocked, as in initialize. While a hook blocks here, the scene is not yet
        // counted in pictures.
        std::function<void()> hook = script().with([](fake_script& s) { return s.on_render_scene; });
        if (hook)
            hook();
        note("render_scene:" + std::to_string(color.red), [&](fake_script& s) {
            ++s.pictures;
            // Red fills the low byte and green the next: red 5 and green 2 give 5 + 512 = 517.
            s.last_picture = color.red | color.green << 8;
        });
    }
    bool skip_scene()
    {
        // With scenes_to_draw at 2, two calls return false and leave no entry in calls; the third
        // returns true and is logged.
        return script().with([](fake_script& s) {
            if (s.scenes_to_draw > 0) {
                --s.scenes_to_draw;
                return false;
            }
            s.calls.push_back("skip_scene");
            return true;
        });
    }
    void read_framebuffer(uint32_t* pixels)
    {
        if (script().with([](fake_script& s) { return s.read_throws; }))
            throw std::runtime_error("read-back failed");
        // The caller's buffer must hold 640 * 480 = 307200 pixels. Each gets its own index, up to
        // 307199, so a shifted or cut copy shows.
        for (std::size_t i = 0; i < 640 * 480; ++i)
            pixels[i] = static_cast<uint32_t>(i);
    }
    void reset_session() { note("reset_session"); }
    void count_title_capture_frame()
    {
        script().with([](fake_script& s) { return ++s.title_capture_frames; });
    }

    void present_rgba_frame(const unsigned char* pixels, int width, int height, int, int)
    {
        // Slept through without the lock, and before the frame is counted, so a test can watch the
        // script while a present is slow.
        const auto delay = script().with([](fake_script& s) { return s.present_delay; });
        if (delay.count() > 0)
            std::this_thread::sleep_for(delay);
        script().with([&](fake_script& s) {
            ++s.pictures;
            // Read even when frames are not kept, so pixels must hold at least one byte.
            s.last_picture = pixels[0];
            if (!s.keep_frames)
                return;
            // Copies four bytes a pixel: 320 x 240 makes 307200 bytes. The cast comes first so
            // that the product is computed as size_t.
            s.rgba_presents.emplace_back(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
            s.calls.push_back("present_rgba");
        });
    }
    void present_model2_frame(model2_gpu_frame& frame)
    {
        script().with([&](fake_script& s) {
            ++s.pictures;
            // Taken before the move below, which may leave the caller's frame without its
            // contents.
            s.last_picture = static_cast<int>(frame.texture_generation);
            if (s.keep_frames)
                s.model2_presents.push_back(std::move(frame));
        });
    }
    picture_placement last_picture_placement() const
    {
        return script().with([](fake_script& s) { return s.placement; });
    }

    bool focus_gained = true;
    bool focus_changed = false;

private:
    static fake_script& script() { return *active_fake_script; }
    // The default type is needed because a default argument does not take part in deduction; the
    // captureless lambda converts to this function pointer.
    template <class F = void (*)(fake_script&)>
    void note(std::string call, F extra = [](fake_script&) {})
    {
        // The name and the extra change go in under one lock, so a test cannot see one without the
        // other.
        script().with([&](fake_script& s) {
            s.calls.push_back(std::move(call));
            extra(s);
        });
    }
    void span(const char* name, const unsigned char* data, unsigned long long size)
    {
        script().with([&](fake_script& s) {
            // Name and bytes are added together, which keeps spans in the same order as their
            // names in calls. The bytes are copied, so the caller may reuse its buffer.
            s.calls.push_back(name);
            s.spans.emplace_back(data, data + size);
        });
    }
};

using fake_worker = basic_video_worker<fake_renderer>;
