#pragma once
// The one door between the session thread and the render thread. Callers queue tasks; the render
// thread runs them in order, pumps the output window between them and publishes what the player
// asked for there. Frames go through two mailboxes so a board never waits for presentation; what a
// session or the loop asks for every frame or turn is bounded the same way. A System 22 scene with a newer
// one queued behind it runs its state changes and is not drawn, so the render thread draws the newest scene
// and the game waits only when the state changes themselves fall scene_frames_bound scenes behind. While the
// game's loop falls behind its deadlines, the render thread spaces its pictures out (picture_spacing), so on
// shared cores the pictures give way to the game and never the game to the pictures.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/deadline_guard.h"
#include "romset/rom_choice.h"
#include "video/operator_menu.h"
#include "video/completion_signal.h"
#include "video/host.h"
#include "video/netplay_frame_hash.h"
#include "video/picture_spacing.h"
#include "video/polygon_renderer_gpu.h"
#include "video/scene_records.h"
#include "video/video_task.h"

namespace video_worker_detail {

inline void log_task_error(const char* what) { log_line("video task failed: %s", what); }

} // namespace video_worker_detail

// What one turn of the render thread took from the renderer's overlay.
struct renderer_requests {
    std::optional<std::string> rom_switch{};
    std::optional<operator_menu_edit> edit{};
    bool controls = false;
    bool change_game = false;
    std::optional<emulator_settings> settings{};

    bool empty() const { return !rom_switch && !edit && !controls && !change_game && !settings; }
};

template <class Renderer>
class basic_video_worker {
public:
    using task = video_task<Renderer>;

    // The renderer's start and end run in SDL and the window system, which wait on the X server without a
    // bound of their own; past window_bound the program says which step stood still and ends (a start
    // that never ends is a black window for ever, and its thread cannot be taken back).
    static constexpr std::chrono::milliseconds default_window_bound{120000};
    explicit basic_video_worker(std::chrono::milliseconds window_bound = default_window_bound)
        : window_bound_(window_bound)
    {
    }
    ~basic_video_worker()
    {
        stop();
        renderer.reset();
    }
    basic_video_worker(const basic_video_worker&) = delete;
    basic_video_worker& operator=(const basic_video_worker&) = delete;

    bool start(const emulator_settings& settings)
    {
        if (render_thread.joinable()) {
            std::lock_guard lock(ready_mutex);
            return renderer_ok;
        }
        stop_requested = false;
        accepting_tasks = true;
        stop_code = 0;
        spacing.reset();
        picture_gap_ns = 0;
        widest_gap_ns = 0;
        for (auto& count : trial_counts)
            count = 0;
        {
            std::lock_guard lock(ready_mutex);
            renderer_ready = false;
            renderer_ok = false;
        }
        render_thread = std::thread([this, settings] { run(settings); });
        bool ok = false;
        {
            const platform::deadline_guard guard(
                [this] {
                    return "The game's window did not open in " + bound_text() + ": its start stood still " +
                           renderer_start_step() + "; VELK ends";
                },
                window_bound_);
            std::unique_lock lock(ready_mutex);
            ready_signal.wait(lock, [this] { return renderer_ready; });
            ok = renderer_ok;
        }
        if (!ok)
            stop();
        return ok;
    }

    // Never from the render thread.
    void stop()
    {
        stop_requested = true;
        accepting_tasks = false;
        {
            // Taking the lock closes the gap between the render thread's test and its wait.
            std::lock_guard lock(queue_mutex);
        }
        queue_signal.notify_all();
        if (render_thread.joinable()) {
            const platform::deadline_guard guard(
                [this] {
                    return "The game's window did not close in " + bound_text() + ": its end stood still " +
                           renderer_start_step() + "; VELK ends";
                },
                window_bound_);
            render_thread.join();
        }
        discard_queue();
    }

    uint8_t host_stop_code() const
    {
        const uint8_t code = stop_code;
        if (code != 0)
            return code;
        return accepting_tasks ? 0 : 2;
    }

    bool take_rom_switch_request(std::string& path)
    {
        std::lock_guard lock(requests_mutex);
        if (!rom_switch_pending)
            return false;
        path = std::move(rom_switch_request);
        rom_switch_request.clear();
        rom_switch_pending = false;
        return true;
    }

    bool take_operator_menu_edit(operator_menu_edit& edit)
    {
        std::lock_guard lock(requests_mutex);
        if (operator_menu_edits.empty())
            return false;
        edit = operator_menu_edits.front();
        operator_menu_edits.pop_front();
        return true;
    }

    bool take_change_game_request()
    {
        std::lock_guard lock(requests_mutex);
        return std::exchange(change_game_requested, false);
    }

    bool take_controls_request()
    {
        std::lock_guard lock(requests_mutex);
        return std::exchange(controls_requested, false);
    }

    bool take_settings_change(emulator_settings& settings)
    {
        std::lock_guard lock(requests_mutex);
        if (!settings_changed)
            return false;
        settings = changed_settings;
        settings_changed = false;
        return true;
    }

    bool picture_geometry(int32_t& x, int32_t& y, int32_t& width, int32_t& height, int32_t& output_width,
                          int32_t& output_height)
    {
        std::lock_guard lock(geometry_mutex);
        if (picture_width <= 0 || picture_height <= 0)
            return false;
        x = picture_x;
        y = picture_y;
        width = picture_width;
        height = picture_height;
        output_width = picture_output_width;
        output_height = picture_output_height;
        return true;
    }

    bool overlay_is_open() const { return overlay_open; }
    bool is_paused() const { return paused; }
    // -1 until the first focus change, then 1 gained, 0 lost.
    int32_t window_focus() const { return window_focus_value.load(std::memory_order_relaxed); }

    void enqueue(task work)
    {
        if (!accepting_tasks)
            return;
        {
            std::lock_guard lock(queue_mutex);
            tasks.push_back({std::move(work)});
        }
        queue_signal.notify_one();
    }

    // Diagnostic: the tasks queued and not yet taken by the render thread.
    std::size_t queued_task_count() const
    {
        std::lock_guard lock(queue_mutex);
        return tasks.size();
    }

    // Finished System 22 scenes that may wait in the queue before render_scene waits for the render thread: always
    // scene_frames_bound, and up to scene_frames_most while the copies queued hold less than scene_bytes_bound.
    // A present may take that many frames before the game waits: at least 8 (133 ms) for the largest scenes
    // (10,000 polygons, about 2 MB), 64 (a second) for a scene of a few hundred kilobytes.
    static constexpr std::size_t scene_frames_bound = 8;
    static constexpr std::size_t scene_frames_most = 64;
    static constexpr std::size_t scene_bytes_bound = std::size_t{16} << 20;

    // Diagnostics of the System 22 scenes since the render thread started.
    struct scene_figures {
        uint64_t drawn = 0;
        uint64_t skipped = 0; // state changes run, not drawn
        std::chrono::nanoseconds longest_wait{0}; // the longest render_scene waited for room in play
        // The same before the first picture was drawn: the game fills the queue while the window opens.
        std::chrono::nanoseconds longest_start_wait{0};
    };
    scene_figures scene_counts() const
    {
        std::lock_guard lock(queue_mutex);
        return scenes;
    }

    // After each paced turn of the game's loop: how far past its deadline the turn ended (negative: the time it
    // had to spare) and the frame period. A game losing real time has the render thread start its pictures further
    // apart while that gives it the time back (picture_spacing); a frame waiting for its turn is replaced by newer
    // ones meanwhile, so the picture drawn is the newest. Session thread only.
    void game_turn_paced(int64_t lateness_ns, int64_t period_ns)
    {
        spacing.turn_paced(lateness_ns, period_ns);
        const int64_t gap = spacing.gap_ns();
        picture_gap_ns.store(gap, std::memory_order_relaxed);
        widest_gap_ns = std::max(widest_gap_ns.load(std::memory_order_relaxed), gap);
        const picture_spacing::trial_figures& trials = spacing.trials();
        const int counts[] = {trials.widened, trials.kept, trials.narrowed, trials.undone};
        for (std::size_t k = 0; k < trial_counts.size(); ++k)
            trial_counts[k].store(counts[k], std::memory_order_relaxed);
    }

    // Diagnostics of the game's frames (mailbox frames and System 22 scenes) since the render thread started.
    struct picture_figures {
        uint64_t frames = 0; // given by the game
        uint64_t drawn = 0;  // started as a picture
        std::chrono::nanoseconds widest_gap{0}; // the widest spacing the game's pace asked for
        picture_spacing::trial_figures trials{}; // what the spacing's trials came to
    };
    picture_figures picture_counts() const
    {
        std::lock_guard lock(queue_mutex);
        picture_figures seen = pictures;
        seen.widest_gap = std::chrono::nanoseconds(widest_gap_ns.load(std::memory_order_relaxed));
        seen.trials = {trial_counts[0].load(std::memory_order_relaxed), trial_counts[1].load(std::memory_order_relaxed),
                       trial_counts[2].load(std::memory_order_relaxed), trial_counts[3].load(std::memory_order_relaxed)};
        return seen;
    }

    // Runs the function on the render thread with the light-gun cursor hidden and waits for it;
    // on a worker that takes no work it runs here instead. Its exception reaches the caller.
    void run_modal(std::function<void()> function)
    {
        if (!function)
            return;
        if (!accepting_tasks) {
            function();
            return;
        }
        auto shared_function = std::make_shared<std::function<void()>>(std::move(function));
        auto state = std::make_shared<completion_state<completion_none>>();
        task work = [shared_function, done = completion_sender(state)](Renderer& renderer) mutable {
            const bool visible = renderer.lightgun_cursor_visible();
            const uint8_t style = renderer.lightgun_cursor_style();
            renderer.set_lightgun_cursor(false, 0);
            std::exception_ptr error;
            try {
                (*shared_function)();
            } catch (...) {
                error = std::current_exception();
            }
            renderer.set_lightgun_cursor(visible, style);
            if (error)
                done.fail(std::move(error));
            else
                done.finish({});
        };
        if (!enqueue_waiting(work)) {
            (*shared_function)();
            return;
        }
        state->wait(nullptr);
    }

    void set_host_window_visible(bool visible)
    {
        enqueue([visible](Renderer& renderer) { renderer.set_host_window_visible(visible); });
    }

    // A refresh shows the last picture again, so one queued or under way stands for any number asked
    // meanwhile: a loop that asks every turn while a present takes longer than a turn keeps at most one,
    // and work asked for after it waits for one present at most. The loop asks again on its next turn.
    void refresh_output()
    {
        {
            std::lock_guard lock(queue_mutex);
            if (!accepting_tasks || refresh_queued || refresh_running)
                return;
            refresh_queued = true;
            tasks.push_back({[this](Renderer& renderer) { run_refresh(renderer); }});
        }
        queue_signal.notify_one();
    }

    void set_single_screen_only(bool single)
    {
        enqueue([single](Renderer& renderer) { renderer.set_single_screen_only(single); });
    }

    // The newest text replaces one not yet shown (a netplay status may change every frame); the task keeps
    // the place the first of them gave it.
    void set_cabinet_status(std::string text)
    {
        bool appended = false;
        {
            std::lock_guard lock(queue_mutex);
            if (!accepting_tasks)
                return;
            if (pending_status)
                pending_status->swap(text);
            else
                pending_status.emplace(std::move(text));
            if (!status_queued) {
                status_queued = true;
                tasks.push_back({[this](Renderer& renderer) { show_pending_status(renderer); }});
                appended = true;
            }
        }
        if (appended)
            queue_signal.notify_one();
    }

    void arm_title_capture(std::string short_name)
    {
        enqueue([name = std::move(short_name)](Renderer& renderer) mutable {
            renderer.arm_title_capture(std::move(name));
        });
    }

    void set_board_name(std::string name)
    {
        enqueue([name = std::move(name)](Renderer& renderer) mutable { renderer.set_board_name(std::move(name)); });
    }

    void set_rom_choices(std::vector<rom_choice> choices)
    {
        enqueue([choices = std::move(choices)](Renderer& renderer) mutable {
            renderer.set_rom_choices(std::move(choices));
        });
    }

    void set_operator_menu(operator_menu_definition menu)
    {
        enqueue([menu = std::move(menu)](Renderer& renderer) mutable {
            renderer.set_operator_menu(std::move(menu));
        });
    }

    void set_lightgun_cursor(bool visible, uint8_t style)
    {
        enqueue([visible, style](Renderer& renderer) { renderer.set_lightgun_cursor(visible, style); });
    }

    void apply_display_settings(const emulator_settings& settings)
    {
        enqueue([settings](Renderer& renderer) { renderer.apply_display_settings(settings); });
    }

    void submit_polygons(const polygon_object* objects, int count)
    {
        if (!objects || count <= 0)
            return;
        std::vector<polygon_object> copy(objects, objects + count);
        const std::size_t bytes = copy.size() * sizeof(polygon_object);
        enqueue_held(
            [copy = std::move(copy)](Renderer& renderer) {
                renderer.submit_polygons(copy.data(), static_cast<int>(copy.size()));
            },
            bytes);
    }

    void submit_textures(const unsigned char* texture_data, unsigned long long texture_size,
                         const unsigned char* tile_map, unsigned long long tile_map_size,
                         unsigned long long sheet_offset, unsigned long long sheet_count, bool flag)
    {
        if (!texture_data || !tile_map)
            return;
        auto textures = copy_span(texture_data, texture_size);
        auto map = copy_span(tile_map, tile_map_size);
        const std::size_t bytes = textures.size() + map.size();
        enqueue_held(
            [textures = std::move(textures), map = std::move(map), sheet_offset, sheet_count,
             flag](Renderer& renderer) {
                renderer.submit_textures(textures.data(), textures.size(), map.data(), map.size(), sheet_offset,
                                         sheet_count, flag);
            },
            bytes);
    }

    void submit_gamma(const unsigned char* data, unsigned long long size)
    {
        if (!data || size == 0)
            return;
        enqueue_held(
            [copy = copy_span(data, size)](Renderer& renderer) { renderer.submit_gamma(copy.data(), copy.size()); },
            size);
    }

    void submit_sprites(const unsigned char* data, unsigned long long size)
    {
        if (!data || size == 0)
            return;
        enqueue_held(
            [copy = copy_span(data, size)](Renderer& renderer) { renderer.submit_sprites(copy.data(), copy.size()); },
            size);
    }

    void set_system22_layer_mask(uint8_t mask)
    {
        enqueue([mask](Renderer& renderer) { renderer.set_system22_layer_mask(mask); });
    }

    void submit_palette(const unsigned char* data, unsigned long long size)
    {
        if (!data || size == 0)
            return;
        enqueue_held(
            [copy = copy_span(data, size)](Renderer& renderer) { renderer.submit_palette(copy.data(), copy.size()); },
            size);
    }

    // The block has no size of its own: exactly 16 bytes are read from it.
    void submit_text_layer(const unsigned char* first, unsigned long long first_size,
                           const unsigned char* second, unsigned long long second_size,
                           const unsigned char* block16, const unsigned char* third,
                           unsigned long long third_size, bool flag)
    {
        if (!first || !second || !block16 || !third)
            return;
        std::array<unsigned char, 16> block{};
        std::copy_n(block16, block.size(), block.begin());
        enqueue_held(
            [a = copy_span(first, first_size), b = copy_span(second, second_size), block,
             c = copy_span(third, third_size), flag](Renderer& renderer) {
                renderer.submit_text_layer(a.data(), a.size(), b.data(), b.size(), block.data(), c.data(), c.size(),
                                           flag);
            },
            first_size + second_size + block.size() + third_size);
    }

    // A scene is the frame's submits and this call, and the renderer keeps state from scene to scene, so no
    // part of one is dropped: a scene with a newer one queued behind it when its turn comes runs only its state
    // changes (the submits, the held markers) and is not drawn. With the queue full (see scene_frames_bound) the
    // game waits here for the render thread to take a scene, as a GPU driver's caller waits for a frame in flight;
    // that happens only when the render thread falls that far behind.
    void render_scene(const view_matrix& view, const rgba_color& background)
    {
        {
            std::unique_lock lock(queue_mutex);
            const auto room = [this] {
                return !accepting_tasks || queued_scenes < scene_frames_bound ||
                       (queued_scenes < scene_frames_most && queued_bytes < scene_bytes_bound);
            };
            if (!room()) {
                const auto begin = std::chrono::steady_clock::now();
                std::chrono::nanoseconds& longest = picture_drawn ? scenes.longest_wait : scenes.longest_start_wait;
                scene_room.wait(lock, room);
                longest = std::max(longest, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                std::chrono::steady_clock::now() - begin));
            }
            if (!accepting_tasks)
                return;
            ++queued_scenes;
            ++pictures.frames;
            tasks.push_back({[this, view, background](Renderer& renderer) { run_scene(renderer, view, background); },
                             task_kind::scene});
        }
        queue_signal.notify_one();
    }

    // Waits for 640 x 480 values; the destination must hold them. The renderer's error reaches
    // the caller; a worker that stops first leaves the destination untouched.
    void read_framebuffer(uint32_t* destination)
    {
        if (!destination || !accepting_tasks)
            return;
        auto state = std::make_shared<completion_state<std::vector<uint32_t>>>();
        task work = [done = completion_sender(state)](Renderer& renderer) mutable {
            std::exception_ptr error;
            try {
                std::vector<uint32_t> pixels(framebuffer_values, 0u);
                renderer.read_framebuffer(pixels.data());
                done.finish(std::move(pixels));
                return;
            } catch (...) {
                error = std::current_exception();
            }
            done.fail(std::move(error));
        };
        if (!enqueue_waiting(work))
            return;
        std::vector<uint32_t> pixels;
        if (state->wait(&pixels) != completion_outcome::done)
            return;
        std::copy(pixels.begin(), pixels.end(), destination);
    }

    // Called from every session's destructor: drops queued work, lets the renderer forget the
    // session and waits at most 2 s for it.
    void reset_session()
    {
        if (!accepting_tasks)
            return;
        auto state = std::make_shared<completion_state<completion_none>>();
        task work = [done = completion_sender(state)](Renderer& renderer) mutable {
            std::exception_ptr error;
            try {
                renderer.set_lightgun_cursor(false, 0);
                renderer.set_single_screen_only(false);
                renderer.set_cabinet_status(std::string());
                renderer.reset_session();
                done.finish({});
                return;
            } catch (...) {
                error = std::current_exception();
            }
            done.fail(std::move(error));
        };
        queued_work discarded;
        bool queued = false;
        {
            std::lock_guard lock(queue_mutex);
            discarded = take_queued_work();
            if (accepting_tasks) {
                tasks.push_back({std::move(work)});
                queued = true;
            }
        }
        scene_room.notify_all();
        if (queued)
            queue_signal.notify_one();
        discarded = {};
        if (queued) {
            try {
                // Past the limit the session goes on; the reset may still run later.
                state->wait(nullptr, std::chrono::seconds(2));
            } catch (const std::exception& error) {
                video_worker_detail::log_task_error(error.what());
            } catch (...) {
                video_worker_detail::log_task_error("unknown error");
            }
        }
        {
            std::lock_guard lock(requests_mutex);
            operator_menu_edits.clear();
            controls_requested = false;
        }
        overlay_open = false;
        paused = false;
    }

    // True when the frame entered the mailbox.
    bool present_rgba_frame(const unsigned char* pixels, int width, int height, int display_width,
                            int display_height)
    {
        if (width <= 0 || height <= 0 || !pixels)
            return false;
        const uint64_t size = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4u;
        record_netplay_picture(pixels, size, width, height, display_width, display_height);
        rgba_frame frame;
        {
            // A recycled buffer keeps the copy from faulting in fresh pages every frame.
            std::lock_guard lock(queue_mutex);
            frame.pixels.swap(spare_rgba_pixels);
        }
        frame.pixels.assign(pixels, pixels + size);
        frame.width = width;
        frame.height = height;
        frame.display_width = display_width;
        frame.display_height = display_height;
        bool appended = false;
        {
            std::lock_guard lock(queue_mutex);
            if (!accepting_tasks)
                return false;
            ++pictures.frames;
            ++rgba_frames_waiting;
            // The frame it replaces becomes the spare buffer or is freed below, outside the lock.
            if (pending_rgba_frame) {
                std::swap(*pending_rgba_frame, frame);
                if (spare_rgba_pixels.capacity() < frame.pixels.capacity())
                    spare_rgba_pixels.swap(frame.pixels);
            } else {
                pending_rgba_frame.emplace(std::move(frame));
            }
            if (!rgba_present_queued) {
                rgba_present_queued = true;
                tasks.push_back({[this](Renderer& renderer) { present_pending_rgba(renderer); }, task_kind::frame});
                appended = true;
            }
        }
        if (appended)
            queue_signal.notify_one();
        return true;
    }

    void present_model2_frame(model2_gpu_frame frame)
    {
        std::optional<model2_gpu_frame> replaced;
        bool appended = false;
        {
            std::lock_guard lock(queue_mutex);
            if (!accepting_tasks)
                return;
            ++pictures.frames;
            ++model2_frames_waiting;
            if (pending_model2_frame) {
                model2_gpu_frame& waiting = *pending_model2_frame;
                // A newer frame without uploads must not lose the waiting frame's uploads.
                if (frame.texture_sheet0.empty()) {
                    frame.texture_sheet0 = std::move(waiting.texture_sheet0);
                    frame.texture_sheet1 = std::move(waiting.texture_sheet1);
                }
                if (frame.luma_table.empty()) {
                    frame.luma_table = std::move(waiting.luma_table);
                    frame.palette = std::move(waiting.palette);
                    frame.color_levels = std::move(waiting.color_levels);
                }
                replaced.emplace(std::move(waiting));
                waiting = std::move(frame);
            } else {
                pending_model2_frame.emplace(std::move(frame));
            }
            if (!model2_present_queued) {
                model2_present_queued = true;
                tasks.push_back({[this](Renderer& renderer) { present_pending_model2(renderer); }, task_kind::frame});
                appended = true;
            }
        }
        if (appended)
            queue_signal.notify_one();
    }

    // Hands what the renderer reported to the session thread. Only sets request flags: the take
    // getters and reset_session clear them. The render thread calls it after every turn; tests
    // call it to stand in for a window.
    void publish_renderer_requests(renderer_requests taken)
    {
        if (taken.empty())
            return;
        std::lock_guard lock(requests_mutex);
        if (taken.rom_switch) {
            rom_switch_request = std::move(*taken.rom_switch);
            rom_switch_pending = true;
        }
        if (taken.edit)
            operator_menu_edits.push_back(*taken.edit);
        if (taken.controls)
            controls_requested = true;
        if (taken.change_game)
            change_game_requested = true;
        if (taken.settings) {
            changed_settings = std::move(*taken.settings);
            settings_changed = true;
        }
    }

    static constexpr std::size_t framebuffer_values = 640 * 480;

private:
    std::string bound_text() const
    {
        return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(window_bound_).count()) + " s";
    }

    static std::vector<unsigned char> copy_span(const unsigned char* data, unsigned long long size)
    {
        return std::vector<unsigned char>(data, data + size);
    }

    // What the queue must know of a task to keep its bounds, and which tasks are a game frame (a scene or a
    // mailbox frame).
    enum class task_kind : uint8_t { other, scene, frame };
    struct queued_task {
        task work;
        task_kind kind = task_kind::other;
        std::size_t bytes = 0; // the copies it holds, toward scene_bytes_bound
    };

    void enqueue_held(task work, std::size_t bytes)
    {
        if (!accepting_tasks)
            return;
        {
            std::lock_guard lock(queue_mutex);
            tasks.push_back({std::move(work), task_kind::other, bytes});
            queued_bytes += bytes;
        }
        queue_signal.notify_one();
    }

    // Appends a task whose caller will wait for it. The accepting test is repeated under the lock:
    // the render thread clears the queue under the same lock when it ends, so a task appended
    // here either runs or is destroyed, and its waiter wakes either way.
    bool enqueue_waiting(task& work)
    {
        {
            std::lock_guard lock(queue_mutex);
            if (!accepting_tasks)
                return false;
            tasks.push_back({std::move(work)});
        }
        queue_signal.notify_one();
        return true;
    }

    // Everything queued, taken out so that it is freed outside the lock.
    struct queued_work {
        std::deque<queued_task> tasks;
        std::optional<rgba_frame> rgba;
        std::optional<model2_gpu_frame> model2;
        std::vector<unsigned char> spare;
        std::optional<std::string> status;
    };

    // Caller holds queue_mutex; wakes no one (a render_scene waiting for room is the caller's to wake).
    queued_work take_queued_work()
    {
        queued_work work;
        work.tasks.swap(tasks);
        work.rgba.swap(pending_rgba_frame);
        work.model2.swap(pending_model2_frame);
        work.spare.swap(spare_rgba_pixels);
        work.status.swap(pending_status);
        rgba_present_queued = false;
        model2_present_queued = false;
        rgba_frames_waiting = 0;
        model2_frames_waiting = 0;
        refresh_queued = false;
        status_queued = false;
        queued_scenes = 0;
        queued_bytes = 0;
        return work;
    }

    void discard_queue()
    {
        queued_work discarded;
        {
            std::lock_guard lock(queue_mutex);
            discarded = take_queued_work();
        }
        scene_room.notify_all();
    }

    void run_refresh(Renderer& renderer)
    {
        {
            std::lock_guard lock(queue_mutex);
            refresh_queued = false;
            refresh_running = true;
        }
        struct running_end {
            basic_video_worker& worker;
            ~running_end()
            {
                std::lock_guard lock(worker.queue_mutex);
                worker.refresh_running = false;
            }
        } end{*this};
        renderer.refresh_output();
    }

    void show_pending_status(Renderer& renderer)
    {
        std::optional<std::string> text;
        {
            std::lock_guard lock(queue_mutex);
            text.swap(pending_status);
            status_queued = false;
        }
        if (text)
            renderer.set_cabinet_status(std::move(*text));
    }

    void present_pending_rgba(Renderer& renderer)
    {
        std::optional<rgba_frame> frame;
        {
            std::lock_guard lock(queue_mutex);
            frame.swap(pending_rgba_frame);
            rgba_present_queued = false;
            frames_taken = std::exchange(rgba_frames_waiting, 0);
            if (frame)
                ++pictures.drawn;
        }
        if (!frame)
            return;
        picture_started();
        renderer.present_rgba_frame(frame->pixels.data(), frame->width, frame->height, frame->display_width,
                                    frame->display_height);
        {
            std::lock_guard lock(queue_mutex);
            if (spare_rgba_pixels.capacity() < frame->pixels.capacity())
                spare_rgba_pixels.swap(frame->pixels);
        }
    }

    // Any task may have presented (a frame, a System 22 or Model 2 scene, on any output): the session thread's
    // light gun reads where the picture went.
    void record_picture_geometry(Renderer& renderer)
    {
        const picture_placement placed = renderer.last_picture_placement();
        if (placed.width <= 0 || placed.height <= 0)
            return;
        std::lock_guard lock(geometry_mutex);
        picture_x = placed.x;
        picture_y = placed.y;
        picture_width = placed.width;
        picture_height = placed.height;
        picture_output_width = placed.output_width;
        picture_output_height = placed.output_height;
    }

    // Decided when the scene's turn comes, so the picture drawn is the newest finished scene.
    void run_scene(Renderer& renderer, const view_matrix& view, const rgba_color& background)
    {
        bool newer_queued = false;
        {
            std::lock_guard lock(queue_mutex);
            newer_queued = queued_scenes > 0;
        }
        // The renderer may refuse (a title capture falls due on this frame).
        const bool skipped = newer_queued && renderer.skip_scene();
        {
            std::lock_guard lock(queue_mutex);
            ++(skipped ? scenes.skipped : scenes.drawn);
            if (!skipped)
                ++pictures.drawn;
        }
        last_scene_time = std::chrono::steady_clock::now();
        if (first_scene_time == std::chrono::steady_clock::time_point{})
            first_scene_time = last_scene_time;
        if (skipped)
            return;
        picture_started();
        renderer.render_scene(view, background);
        if (!picture_drawn) {
            std::lock_guard lock(queue_mutex);
            picture_drawn = true;
        }
    }

    // Render thread: the next picture starts no sooner than the game's pace allows.
    void picture_started() { last_picture_time = std::chrono::steady_clock::now(); }

    // The spacing as the game's pace asks for it now, not as it was at the last picture: a game that keeps time
    // again gets its next picture at once.
    std::chrono::steady_clock::time_point next_picture_time() const
    {
        return last_picture_time + std::chrono::nanoseconds(picture_gap_ns.load(std::memory_order_relaxed));
    }

    // Caller holds queue_mutex (render thread): the front task would start a picture before its time. A scene
    // with a newer one behind it is passed over, not drawn, so it never waits.
    bool front_waits_for_its_time(std::chrono::steady_clock::time_point now) const
    {
        if (tasks.empty() || now >= next_picture_time())
            return false;
        const task_kind kind = tasks.front().kind;
        return kind == task_kind::frame || (kind == task_kind::scene && queued_scenes == 1);
    }

    void log_picture_counts()
    {
        const picture_figures seen = picture_counts();
        if (seen.frames == 0)
            return;
        log_line("Pictures: %llu of the game's %llu frames drawn, spaced up to %.0f ms apart for the game's pace "
                 "(fewer tried %d times, kept %d; more tried %d times, undone %d)",
                 static_cast<unsigned long long>(seen.drawn), static_cast<unsigned long long>(seen.frames),
                 static_cast<double>(seen.widest_gap.count()) / 1e6, seen.trials.widened, seen.trials.kept,
                 seen.trials.narrowed, seen.trials.undone);
    }

    void log_scene_counts()
    {
        const scene_figures seen = scene_counts();
        if (seen.drawn + seen.skipped == 0)
            return;
        const double seconds = std::chrono::duration<double>(last_scene_time - first_scene_time).count();
        const double per_second = seconds > 0 ? 1.0 / seconds : 0.0;
        const uint64_t all = seen.drawn + seen.skipped;
        log_line("System 22 scenes over %.1f s: %llu (%.1f a second), %llu drawn (%.1f a second), %llu not drawn "
                 "(a newer one was queued), the game's longest wait for room %.1f ms (before the first picture "
                 "%.1f ms)",
                 seconds, static_cast<unsigned long long>(all), static_cast<double>(all) * per_second,
                 static_cast<unsigned long long>(seen.drawn), static_cast<double>(seen.drawn) * per_second,
                 static_cast<unsigned long long>(seen.skipped), static_cast<double>(seen.longest_wait.count()) / 1e6,
                 static_cast<double>(seen.longest_start_wait.count()) / 1e6);
    }

    void present_pending_model2(Renderer& renderer)
    {
        std::optional<model2_gpu_frame> frame;
        {
            std::lock_guard lock(queue_mutex);
            frame.swap(pending_model2_frame);
            model2_present_queued = false;
            frames_taken = std::exchange(model2_frames_waiting, 0);
            if (frame)
                ++pictures.drawn;
        }
        if (!frame)
            return;
        picture_started();
        renderer.present_model2_frame(*frame);
    }

    // No exception leaves a task: waiting tasks hand theirs to their caller, the rest end here.
    static void run_task(task& work, Renderer& renderer)
    {
        try {
            work(renderer);
        } catch (const std::exception& error) {
            video_worker_detail::log_task_error(error.what());
        } catch (...) {
            video_worker_detail::log_task_error("unknown error");
        }
    }

    // At the game's own priority, as are the threads a driver starts from here (they inherit it): below it,
    // other programs' threads outweigh it too and starve the pictures, and the game waits for room.
    void run(emulator_settings settings)
    {
        {
            std::lock_guard lock(queue_mutex);
            scenes = {};
            pictures = {};
            picture_drawn = false;
        }
        first_scene_time = last_scene_time = {};
        last_picture_time = {};
        renderer.reset();
        renderer = std::make_unique<Renderer>();
        bool ok = false;
        try {
            ok = renderer->initialize(settings);
        } catch (const std::exception& error) {
            log_line("renderer initialize failed: %s", error.what());
        } catch (...) {
            log_line("renderer initialize failed: unknown error");
        }
        {
            std::lock_guard lock(ready_mutex);
            renderer_ok = ok;
            renderer_ready = true;
        }
        ready_signal.notify_all();
        if (!ok) {
            accepting_tasks = false;
            discard_queue();
            renderer.reset();
            return;
        }
        for (;;) {
            if (stop_requested)
                break;
            task work;
            task_kind taken = task_kind::other;
            bool room_made = false; // a scene or copies taken: a render_scene may be waiting for it
            {
                std::unique_lock lock(queue_mutex);
                const auto begin = std::chrono::steady_clock::now();
                auto deadline = begin + std::chrono::milliseconds(2);
                if (front_waits_for_its_time(begin))
                    deadline = std::min(deadline, next_picture_time());
                queue_signal.wait_until(lock, deadline, [this] {
                    return stop_requested ||
                           (!tasks.empty() && !front_waits_for_its_time(std::chrono::steady_clock::now()));
                });
                if (stop_requested)
                    break;
                if (!tasks.empty() && !front_waits_for_its_time(std::chrono::steady_clock::now())) {
                    queued_task& front = tasks.front();
                    taken = front.kind;
                    room_made = front.kind == task_kind::scene || front.bytes > 0;
                    if (front.kind == task_kind::scene)
                        --queued_scenes;
                    queued_bytes -= front.bytes;
                    work = std::move(front.work);
                    tasks.pop_front();
                }
            }
            if (room_made)
                scene_room.notify_all();
            if (work) {
                frames_taken = taken == task_kind::other ? 0 : 1;
                run_task(work, *renderer);
                record_picture_geometry(*renderer);
                // The one place every board path's frame passes, drawn or not, on every output: a mailbox frame
                // stands for the frames it replaced too, so the capture comes as many game frames after its arming
                // however few pictures the machine shows.
                for (int frame = 0; frame < frames_taken; ++frame)
                    renderer->count_title_capture_frame();
            }
            const int pumped = renderer->pump_events();
            if (pumped == 1) {
                stop_code = 1;
            } else if (pumped == 2) {
                stop_code = 2;
                accepting_tasks = false;
                break;
            }
            collect_renderer_requests(*renderer);
        }
        accepting_tasks = false;
        // Destroying what is left marks its callers' waits discarded, so they return.
        discard_queue();
        log_scene_counts();
        log_picture_counts();
        renderer->shutdown();
        renderer.reset();
    }

    void collect_renderer_requests(Renderer& r)
    {
        overlay_open = r.overlay_is_open();
        paused = r.is_paused();
        renderer_requests taken;
        std::string rom;
        if (r.take_rom_switch_request(rom))
            taken.rom_switch = std::move(rom);
        operator_menu_edit edit;
        if (r.take_operator_menu_edit(edit))
            taken.edit = edit;
        taken.controls = r.take_controls_request();
        taken.change_game = r.take_change_game_request();
        emulator_settings edited;
        if (r.take_settings_change(edited))
            taken.settings = std::move(edited);
        if (r.focus_changed) {
            r.focus_changed = false;
            window_focus_value.store(r.focus_gained ? 1 : 0, std::memory_order_relaxed);
        }
        publish_renderer_requests(std::move(taken));
    }

    const std::chrono::milliseconds window_bound_;
    std::mutex geometry_mutex;
    int32_t picture_x = 0;
    int32_t picture_y = 0;
    int32_t picture_width = 0;
    int32_t picture_height = 0;
    int32_t picture_output_width = 0;
    int32_t picture_output_height = 0;
    std::unique_ptr<Renderer> renderer;
    std::thread render_thread;
    mutable std::mutex queue_mutex;
    std::condition_variable queue_signal;
    std::condition_variable scene_room; // render_scene waits on it for room (scene_frames_bound)
    std::deque<queued_task> tasks;
    std::optional<rgba_frame> pending_rgba_frame;
    bool rgba_present_queued = false;
    bool refresh_queued = false;        // a refresh task sits in tasks
    bool refresh_running = false;       // the render thread runs a refresh task
    std::optional<std::string> pending_status;
    bool status_queued = false;         // a task that shows pending_status sits in tasks
    std::size_t queued_scenes = 0;      // render_scene tasks in tasks
    std::size_t queued_bytes = 0;       // the copies the tasks in tasks hold
    scene_figures scenes;               // guarded by queue_mutex
    bool picture_drawn = false;         // a scene was drawn since the render thread started; queue_mutex
    std::chrono::steady_clock::time_point first_scene_time{}; // render thread only
    std::chrono::steady_clock::time_point last_scene_time{};
    picture_figures pictures;           // guarded by queue_mutex
    std::chrono::steady_clock::time_point last_picture_time{}; // render thread only
    picture_spacing spacing;            // session thread only
    std::atomic<int64_t> picture_gap_ns{0};
    std::atomic<int64_t> widest_gap_ns{0};
    std::array<std::atomic<int>, 4> trial_counts{}; // the spacing's trial figures, for the render thread's log
    std::vector<unsigned char> spare_rgba_pixels; // a presented frame's buffer, for the next copy
    std::atomic<int32_t> window_focus_value{-1};
    std::optional<model2_gpu_frame> pending_model2_frame;
    bool model2_present_queued = false;
    int rgba_frames_waiting = 0;   // frames given since the RGBA present task last took one; queue_mutex
    int model2_frames_waiting = 0; // the same for Model 2
    int frames_taken = 0;          // the game frames the task under way stands for; render thread only
    std::atomic<bool> stop_requested{false};
    std::atomic<bool> accepting_tasks{false};
    std::atomic<uint8_t> stop_code{0};
    std::atomic<bool> overlay_open{false};
    std::atomic<bool> paused{false};
    std::mutex requests_mutex;
    std::string rom_switch_request;
    bool rom_switch_pending = false;
    std::deque<operator_menu_edit> operator_menu_edits;
    bool controls_requested = false;
    bool change_game_requested = false;
    bool settings_changed = false;
    emulator_settings changed_settings;
    std::mutex ready_mutex;
    std::condition_variable ready_signal;
    bool renderer_ready = false;
    bool renderer_ok = false;
};

using arcade_video_worker = basic_video_worker<polygon_renderer_gpu>;
extern template class basic_video_worker<polygon_renderer_gpu>;
