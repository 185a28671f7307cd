/*
 * Shows finished pictures in an SDL window, through a Vulkan object or SDL's software renderer,
 * and mirrors them in a second window for player 2. A picture enters through present_rgba or
 * present_composited, is offered to the mirror first and then to the backend, and the rectangle it
 * was fitted into is kept for fitted_picture. A plain window stays hidden until a present
 * succeeds, and the picture is then sent once more. The settings are a private copy that
 * place_output_window replaces before it places the window again. Wall columns and cabinet cells
 * are also rechecked after native presents.
 */
#include "video/output_presenter.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config/paths.h"
#include "input/input_controller.h"
#include "platform/bare_x_server.h"
#include "platform/display_connection.h"
#include "platform/driver_load.h"
#include "video/presenter_layout.h"
#include "video/vulkan_output.h"
#include "video/window_placement.h"

namespace {

SDL_FRect to_frect(const screen_rect& r)
{
    return {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
            static_cast<float>(r.height)};
}

// Gives the fallback when the variable is unset or its value is below the minimum. Text without
// digits reads as 0, so "abc" with fallback 2 and minimum 2 also gives 2.
int32_t env_int(const char* name, int32_t fallback, int32_t minimum)
{
    const char* text = std::getenv(name);
    if (!text)
        return fallback;
    const long value = std::strtol(text, nullptr, 10);
    return value < minimum ? fallback : static_cast<int32_t>(value);
}

// Re-creates a streaming ABGR8888 texture (bytes R, G, B, A) when the size changes.
bool ensure_texture(SDL_Renderer* renderer, SDL_Texture*& texture, int32_t& width, int32_t& height, int32_t w,
                    int32_t h, SDL_ScaleMode scale, bool blend)
{
    if (texture && width == w && height == h)
        return true;
    if (texture)
        SDL_DestroyTexture(texture);
    // Cleared before the creation, so that after a failure the recorded size does not describe a
    // texture that is gone; the null handle then makes the next call try again.
    width = height = 0;
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!texture)
        return false;
    SDL_SetTextureScaleMode(texture, scale);
    SDL_SetTextureBlendMode(texture, blend ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    width = w;
    height = h;
    return true;
}

// Packs the rows without padding and flips them when asked: with a height of 3, a reversed copy
// takes its row 0 from source row 2. The vector keeps its capacity, so a steady picture size
// reuses the same memory.
void copy_rows(std::vector<uint8_t>& out, const uint8_t* pixels, int32_t width, int32_t height, bool reverse)
{
    const size_t pitch = static_cast<size_t>(width) * 4;
    out.resize(pitch * height);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(out.data() + pitch * y, pixels + pitch * (reverse ? height - 1 - y : y), pitch);
}

void fill(SDL_Renderer* renderer, const screen_rect& rect, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
{
    SDL_SetRenderDrawColor(renderer, r, g, b, a);
    const SDL_FRect f = to_frect(rect);
    SDL_RenderFillRect(renderer, &f);
}

// Texture, renderer, then window; each may be absent.
void destroy_window(SDL_Texture*& texture, SDL_Renderer*& renderer, SDL_Window*& window)
{
    // The texture belongs to the renderer and the renderer draws into the window, so each goes
    // before the thing it depends on. Destroying the renderer first would free the texture with it
    // and leave a dangling handle here.
    if (texture)
        SDL_DestroyTexture(texture);
    if (renderer)
        SDL_DestroyRenderer(renderer);
    if (window)
        SDL_DestroyWindow(window);
    // The parameters are references, so this clears the caller's own members and a second call
    // finds nothing to destroy.
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
}

void draw_framed_borders(SDL_Renderer* renderer, const screen_rect& rect)
{
    for (const border_fill& border : frame_borders(rect))
        fill(renderer, border.rect, border.red, border.green, border.blue);
}

// The output window of both backends: 1 shows pictures through the Vulkan transfer bridge, 2
// through SDL's software renderer. Placement and the player 2 mirror are shared.
class window_presenter final : public output_presenter {
public:
    window_presenter(int32_t kind, const emulator_settings& s) : backend(kind), settings(s) {}
    // Running shutdown again after an explicit call does no harm, because the first run leaves
    // null handles behind.
    ~window_presenter() override { shutdown(); }

    // Does the steps that can fail. On false the caller drops the object, and its destructor frees
    // whatever had been made up to that point.
    bool create(int32_t width, int32_t height)
    {
        // The Vulkan window loads the Vulkan loader; its instance and device load the driver.
        const platform::driver_load loading_driver;
        SDL_WindowFlags flags = SDL_WINDOW_HIGH_PIXEL_DENSITY | SDL_WINDOW_RESIZABLE;
        // Only a fullscreen request without a chosen display starts fullscreen. With display_index
        // 1, for example, the window starts hidden, so that the placement below can move it to
        // that display before it switches.
        flags |= settings.fullscreen && settings.display_index < 0 ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_HIDDEN;
        if (backend == 1)
            flags |= SDL_WINDOW_VULKAN;
        window = SDL_CreateWindow(backend == 1 ? "VELK - Vulkan" : "VELK - Software", width, height, flags);
        if (!window) {
            std::fprintf(stderr, "Output window creation failed: %s\n", SDL_GetError());
            return false;
        }
        // A fullscreen window does not wait for its first picture, because go_fullscreen shows it
        // during the placement below.
        pending_show = !settings.fullscreen;
        if (backend == 1) {
            vulkan = std::make_unique<vulkan_output>();
            if (!vulkan->init_vulkan(window, settings))
                return false;
        } else {
            renderer = SDL_CreateRenderer(window, "software");
            if (!renderer) {
                std::fprintf(stderr, "Software output creation failed: %s\n", SDL_GetError());
                return false;
            }
        }
        // The argument is the settings member itself, so old and new values match and no rebuild
        // is requested; the call only places the window and hands the settings to Vulkan.
        place_output_window(settings);
        std::printf("%s presentation initialized\n", backend == 1 ? "vulkan" : "software");
        std::fflush(stdout);
        return true;
    }

    void shutdown() override
    {
        // Nothing is renamed or destroyed on a lost display: its calls could end the process before its saves.
        if (platform::display_lost()) {
            (void)vulkan.release();
            // The Vulkan object above is released without running its destructor. Nulling the
            // other handles gives them up the same way, so later calls see no window and the
            // destructor has nothing to free.
            window = player2_window = nullptr;
            renderer = player2_renderer = nullptr;
            frame_texture = overlay_texture = player2_texture = bezel_texture = nullptr;
            return;
        }
        // The Vulkan side was initialized on this window, so it is taken down while the window
        // still exists.
        if (vulkan)
            vulkan->destroy_device();
        vulkan.reset();
        destroy_player2();
        if (window)
            SDL_SetWindowTitle(window, "VELK");
        // The overlay and bezel textures belong to the main renderer, so they must go before
        // destroy_window ends that renderer.
        if (overlay_texture)
            SDL_DestroyTexture(overlay_texture);
        overlay_texture = nullptr;
        if (bezel_texture)
            SDL_DestroyTexture(bezel_texture);
        bezel_texture = nullptr;
        destroy_window(frame_texture, renderer, window);
    }

    int32_t output_backend() const override { return backend; }
    SDL_Window* output_window() const override { return window; }

    // The Vulkan backend has no SDL renderer to ask, so it takes the window's size in pixels. A
    // failed query gives 1 by 1 and the result is held at 1 or more, so a layout does not have to
    // deal with an empty output.
    void output_size(int32_t& width, int32_t& height) const override
    {
        int w = 1, h = 1;
        if (backend == 1) {
            if (!window || !SDL_GetWindowSizeInPixels(window, &w, &h))
                w = h = 1;
        } else if (!renderer || !SDL_GetCurrentRenderOutputSize(renderer, &w, &h)) {
            w = h = 1;
        }
        width = std::max(w, 1);
        height = std::max(h, 1);
    }

    void place_output_window(const emulator_settings& requested) override
    {
        if (!window)
            return;
        // Read before the copy is overwritten: place_window needs the old dual-display flag to
        // notice a change, and a change of vsync or fullscreen is what asks Vulkan for a rebuild.
        const bool old_vsync = settings.vsync;
        const bool old_fullscreen = settings.fullscreen;
        const bool old_dual_displays = settings.dual_output_displays;
        settings = requested;
        place_window(old_dual_displays);
        if (vulkan) {
            vulkan->set_settings(settings);
            if (settings.vsync != old_vsync || settings.fullscreen != old_fullscreen)
                vulkan->request_rebuild();
        }
    }

    bool present_rgba(const uint8_t* pixels, int32_t width, int32_t height, bool top_down,
                      const overlay_images& images, bool single, int32_t aspect_width,
                      int32_t aspect_height) override
    {
        if (backend != 1 || !vulkan)
            return false;
        // The mirror needs real rows to copy, so it is left as it is when no picture is given,
        // while the native path below is still called. For the mirror, an aspect below 1 takes the
        // picture's own size.
        if (pixels && width > 0 && height > 0)
            present_player2(pixels, width, height, aspect_width < 1 ? width : aspect_width,
                            aspect_height < 1 ? height : aspect_height, single, top_down);
        return present_native(pixels, width, height, top_down, &images, single, aspect_width, aspect_height);
    }

    bool present_again() override
    {
        if (backend != 1 || !vulkan)
            return false;
        return present_native(nullptr, 0, 0, true, nullptr, false, 0, 0);
    }
    bool present_system22_scene(const system22_scene_record& scene) override
    {
        // Shared by the whole process, so the reason is logged at most three times even if every
        // frame is declined.
        static std::atomic<int> lines{0};
        if (backend != 1 || !vulkan) {
            if (lines.fetch_add(1) < 3)
                log_line("scene declined: presenter backend=%d", backend);
            return false;
        }
        before_native_present(*vulkan);
        return vulkan->present_system22_scene(scene);
    }
    bool present_model2_scene(const model2_scene_record& scene) override
    {
        if (backend != 1 || !vulkan)
            return false;
        before_native_present(*vulkan);
        return vulkan->present_model2_scene(scene);
    }
    bool upload_sheet(int32_t sheet, const uint8_t* bytes, std::size_t size) override
    {
        return backend == 1 && vulkan && vulkan->upload_sheet(sheet, bytes, size);
    }
    bool upload_model2_color_table(const uint8_t* bytes, std::size_t size) override
    {
        return backend == 1 && vulkan && vulkan->upload_model2_color_table(bytes, size);
    }
    bool upload_gamma_table(const uint8_t* bytes, std::size_t size) override
    {
        return backend == 1 && vulkan && vulkan->upload_gamma_table(bytes, size);
    }
    void set_bezel_image(const uint8_t* pixels, int32_t width, int32_t height, int32_t window_x, int32_t window_y,
                         int32_t window_width, int32_t window_height) override
    {
        const bezel_image image{pixels, width, height, {window_x, window_y, window_width, window_height}};
        if (backend == 1 && vulkan)
            vulkan->set_bezel_image(image);
        if (backend == 2)
            set_software_bezel(image);
    }

    bool read_back_frame(std::vector<uint8_t>& pixels, int32_t& width, int32_t& height) override
    {
        return backend == 1 && vulkan && vulkan->read_back_frame(pixels, width, height);
    }

    bool fitted_picture(screen_rect& rect, int32_t& out_width, int32_t& out_height) const override
    {
        // An empty rectangle doubles as the mark for "no picture yet"; there is no separate flag.
        if (fitted.width <= 0 || fitted.height <= 0)
            return false;
        rect = fitted;
        out_width = fitted_output[0];
        out_height = fitted_output[1];
        return true;
    }

    bool present_composited(const uint8_t* pixels, int32_t width, int32_t height, const uint8_t* overlay,
                            int32_t overlay_width, int32_t overlay_height, bool single, int32_t aspect_width,
                            int32_t aspect_height) override
    {
        if (!pixels || width < 1 || height < 1 || !window)
            return false;
        // If either half is missing both are replaced, so that a ratio is not mixed from an aspect
        // and a pixel count: 4:0 on a 640 x 448 picture becomes 640:448, not 4:448.
        if (aspect_width < 1 || aspect_height < 1) {
            aspect_width = width;
            aspect_height = height;
        }
        present_player2(pixels, width, height, aspect_width, aspect_height, single, false);
        if (backend == 2)
            return present_software(pixels, width, height, overlay, overlay_width, overlay_height, single,
                                    aspect_width, aspect_height);
        if (!vulkan)
            return false;
        count_hidden_present();
        const bool result = vulkan->present_via_bridge(pixels, width, height, overlay, overlay_width,
                                                       overlay_height, single, aspect_width, aspect_height);
        // The geometry is taken over only when a picture was queued. Otherwise the previous
        // rectangle stays, together with the output size it was fitted into.
        if (vulkan->queue_presented()) {
            fitted = vulkan->first_picture();
            const VkExtent2D extent = vulkan->extent();
            fitted_output[0] = static_cast<int32_t>(extent.width);
            fitted_output[1] = static_cast<int32_t>(extent.height);
        }
        // Entered once at most, as show_at_last clears pending_show and nothing sets it again
        // after create. The result returned is that of the first present; the outcome of the
        // repeat is not looked at.
        if (vulkan->present_succeeded() && pending_show) {
            log_line("first present succeeded via bridge - showing");
            show_at_last();
            vulkan->present_via_bridge(pixels, width, height, overlay, overlay_width, overlay_height, single,
                                       aspect_width, aspect_height);
        }
        return result;
    }

private:
    bool present_native(const uint8_t* pixels, int32_t width, int32_t height, bool top_down,
                        const overlay_images* images, bool single, int32_t aspect_width, int32_t aspect_height)
    {
        before_native_present(*vulkan);
        // Opens a log for the wall column if none is open yet, ahead of the steps below that write
        // to it.
        if (!log_is_open() && settings.wall_count > 1)
            open_wall_column_log(settings.wall_slot, settings.wall_count);
        // Tries made while native_latched_off is true are not counted here; present_composited
        // does its own counting.
        if (!vulkan->native_latched_off())
            count_hidden_present();
        const bool shown =
            vulkan->present_native(pixels, width, height, top_down, images, single, aspect_width, aspect_height);
        if (vulkan->queue_presented()) {
            // Light-gun geometry, as the bridge records it.
            fitted = vulkan->first_picture();
            const VkExtent2D extent = vulkan->extent();
            fitted_output[0] = static_cast<int32_t>(extent.width);
            fitted_output[1] = static_cast<int32_t>(extent.height);
            placement_upkeep();
        }
        if (vulkan->present_succeeded() && pending_show) {
            log_line("first present succeeded - showing");
            show_at_last();
            vulkan->present_native(nullptr, 0, 0, true, nullptr, single, 0, 0);
        }
        return shown;
    }

    // Window managers may ignore the first placement of a wall column or cabinet cell: retry now and then.
    void placement_upkeep()
    {
        // Counts queued native pictures, not time. After a pass the counter is loaded with 30, so
        // the next 29 calls return here and the 30th does the work again.
        if (--upkeep_countdown > 0)
            return;
        upkeep_countdown = 30;
        if (settings.wall_count > 1) {
            const int32_t focus = read_wall_focus();
            // The column is settled only while its last placement took and the focus is still the
            // one recorded here. A new focus places it again, and a failed try is repeated on the
            // next pass.
            if (wall_placed && focus == last_wall_focus)
                return;
            const bool took = place_window_in_wall_column(window, settings.wall_slot, settings.wall_count);
            log_line("placement %s (playing %d)", took ? "took" : "not yet", focus);
            wall_placed = took;
            last_wall_focus = focus;
        } else if (settings.twin_one_screen && !cabinet_placed) {
            // Reads the same variables with the same defaults as place_window, so a retry aims at
            // the same cell: node 1 of 2 when nothing is set, and a count below 2 becomes 2.
            const int32_t node = env_int("VELK_CABINET_NODE", 1, 1), count = env_int("VELK_CABINET_COUNT", 2, 2);
            cabinet_placed = place_window_in_cabinet_grid(window, node, count);
            log_line("cabinet cell %d/%d %s", node, count, cabinet_placed ? "took" : "not yet");
        }
    }

    void place_window(bool old_dual_displays)
    {
        // A mirror made for one display mode is not reused in another: it is closed here, and
        // present_player2 opens a new one with the next picture if it is still wanted. Fullscreen
        // is part of this test, so every fullscreen request reaches the inner check and returns
        // before the windowed cases below.
        if (settings.output != 1 || settings.fullscreen || settings.dual_output_displays != old_dual_displays) {
            // Only a mirror renamed the window "VELK - Player 1"; otherwise it keeps its own title.
            if (player2_window) {
                destroy_player2();
                SDL_SetWindowTitle(window, "VELK");
            }
            if (settings.fullscreen) {
                go_fullscreen(settings.display_index);
                return;
            }
        }
        // The order of these cases decides which setting wins: a wall column comes before a
        // cabinet cell, and both come before dual displays and the plain window.
        if (settings.wall_count > 1) {
            show_windowed();
            wall_placed = place_window_in_wall_column(window, settings.wall_slot, settings.wall_count);
            // With the counter at 1, the next queued native picture brings it to 0 and checks the
            // placement at once.
            upkeep_countdown = 1;
        } else if (settings.twin_one_screen) {
            show_windowed();
            cabinet_placed = place_window_in_cabinet_grid(window, env_int("VELK_CABINET_NODE", 1, 1),
                                                          env_int("VELK_CABINET_COUNT", 2, 2));
            upkeep_countdown = 1;
        } else if (settings.output == 1 && settings.dual_output_displays) {
            // Player 1 takes display 0; ensure_player2_window puts the mirror on display 1.
            go_fullscreen(0);
        } else {
            // Fullscreen is left first, because the size and position set below are meant for the
            // windowed state.
            platform::set_window_fullscreen(window, false);
            int32_t width = 0, height = 0;
            size_output_window(window, settings.window_width, &width, &height);
            // A live mirror is placed together with the main window. Otherwise the window goes to
            // its chosen display, and when that fails, as it does for a display_index of -1, SDL
            // centres it.
            if (settings.output == 1 && player2_window)
                place_player_window_pair(window, player2_window, settings.window_width);
            else if (!move_window_to_display(window, settings.display_index, true, width, height))
                SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        }
    }

    bool present_software(const uint8_t* pixels, int32_t width, int32_t height, const uint8_t* overlay,
                          int32_t overlay_width, int32_t overlay_height, bool single, int32_t aspect_width,
                          int32_t aspect_height)
    {
        if (!renderer)
            return false;
        const SDL_ScaleMode scale = settings.linear_filtering ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST;
        if (!ensure_texture(renderer, frame_texture, frame_width, frame_height, width, height, scale, false))
            return false;
        // The rows arrive bottom-up and an SDL texture starts with its top row, so the copy is
        // reversed; without that the picture would stand on its head.
        copy_rows(row_buffer, pixels, width, height, true);
        SDL_UpdateTexture(frame_texture, nullptr, row_buffer.data(), width * 4);

        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        int32_t out_width = 1, out_height = 1;
        output_size(out_width, out_height);
        const bool dual = settings.output == 1;
        const bool framed = dual && !single;
        // A single picture is the whole composed output (the menu open): OpenGL drew its bezel.
        const bool with_bezel = bezel_texture && !single;
        // The second argument is true only in fullscreen with separate pictures; in a window,
        // player 2 is shown by the mirror instead.
        const pane_list panes = software_panes(out_width, dual && settings.fullscreen && !single);
        for (const picture_pane& pane : panes) {
            // With a bezel, the picture goes where the bezel's screen window lands in the pane.
            // Without one it is fitted straight into the pane, and only then do integer scaling
            // and the frame play a part.
            bezel_layout framed_by;
            if (with_bezel)
                framed_by = fit_bezel(pane.x, pane.width, out_height, software_bezel.width, software_bezel.height,
                                      software_bezel.screen, aspect_width, aspect_height);
            const screen_rect rect = with_bezel ? framed_by.picture
                                                : fit_picture_rect(pane.x, pane.width, out_height, aspect_width,
                                                                   aspect_height, width, height,
                                                                   settings.integer_scaling, settings.fullscreen,
                                                                   framed);
            // The loop variable is a reference, so its address tells the first pane without a
            // counter. Only that pane's rectangle is recorded, as fitted_picture reports a single
            // one.
            if (&pane == panes.begin()) {
                fitted = rect;
                fitted_output[0] = out_width;
                fitted_output[1] = out_height;
            }
            if (framed && !with_bezel)
                draw_framed_borders(renderer, rect);
            const SDL_FRect dst = to_frect(rect);
            SDL_RenderTexture(renderer, frame_texture, nullptr, &dst);
            // Drawn after the picture, so that the opaque parts of the bezel cover the picture's
            // edges and the clear parts let it through.
            if (with_bezel)
                draw_software_bezel(framed_by.bezel);
        }
        // Comes last so that it lies over the picture and bezel, unscaled. It is already top-down
        // and needs no flipped copy. If its texture cannot be made, only the overlay is lost and
        // the picture is still presented.
        if (overlay && overlay_width > 0 && overlay_height > 0 &&
            ensure_texture(renderer, overlay_texture, overlay_size[0], overlay_size[1], overlay_width,
                           overlay_height, SDL_SCALEMODE_NEAREST, true)) {
            SDL_UpdateTexture(overlay_texture, nullptr, overlay, overlay_width * 4);
            const SDL_FRect dst{12.0f, 12.0f, static_cast<float>(overlay_width), static_cast<float>(overlay_height)};
            SDL_RenderTexture(renderer, overlay_texture, nullptr, &dst);
        }
        SDL_RenderPresent(renderer);
        // The call below goes one level deep only: show_at_last clears pending_show, so the inner
        // run skips this branch.
        if (pending_show) {
            show_at_last();
            return present_software(pixels, width, height, overlay, overlay_width, overlay_height, single,
                                    aspect_width, aspect_height);
        }
        return true;
    }

    // The bezel is uploaded once, as it arrives; its layout is kept without its pixels.
    void set_software_bezel(const bezel_image& image)
    {
        // The old bezel goes before the new one is checked, so an unusable image or a failed
        // upload leaves no bezel at all. present_software tests the texture and then draws without
        // one.
        if (bezel_texture)
            SDL_DestroyTexture(bezel_texture);
        bezel_texture = nullptr;
        software_bezel = {};
        if (!renderer || !image.usable())
            return;
        bezel_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, image.width,
                                          image.height);
        if (!bezel_texture)
            return;
        SDL_SetTextureScaleMode(bezel_texture, SDL_SCALEMODE_LINEAR);
        SDL_SetTextureBlendMode(bezel_texture, SDL_BLENDMODE_BLEND);
        if (!SDL_UpdateTexture(bezel_texture, nullptr, image.pixels, image.width * 4)) {
            SDL_DestroyTexture(bezel_texture);
            bezel_texture = nullptr;
            return;
        }
        software_bezel = image;
        // Worked out while the pixels can still be read. The pointer is dropped right after,
        // because that memory belongs to the caller and the texture now holds its own copy.
        software_bezel.window_clear = bezel_window_clear(image);
        software_bezel.pixels = nullptr;
    }

    // A bezel whose window is clear all through is drawn as the bands around it: SDL blends on the CPU, and the
    // window is most of the bezel.
    void draw_software_bezel(const screen_rect& drawn)
    {
        // When the screen window is not clear all through, leaving it out would lose visible parts
        // of the bezel, so the whole image is blended over the picture.
        if (!software_bezel.window_clear) {
            const SDL_FRect around = to_frect(drawn);
            SDL_RenderTexture(renderer, bezel_texture, nullptr, &around);
            return;
        }
        for (const bezel_band& band : bezel_bands(software_bezel, drawn)) {
            // A band can have no area in the image or, after scaling, on the output; there is
            // nothing to draw for it.
            if (band.source.width <= 0 || band.source.height <= 0 || band.target.width <= 0 || band.target.height <= 0)
                continue;
            const SDL_FRect from = to_frect(band.source);
            const SDL_FRect to = to_frect(band.target);
            SDL_RenderTexture(renderer, bezel_texture, &from, &to);
        }
    }

    // A window is shown once its first picture is in hand; that picture went to a window not yet on the screen,
    // which keeps none of it, so the caller presents it again (a paused game sends no other).
    void show_at_last()
    {
        // Showing a window is only a request to the window system. The sync waits for it to be
        // handled, or for SDL's timeout, before the caller sends the picture again.
        SDL_ShowWindow(window);
        SDL_SyncWindow(window);
        pending_show = false;
    }

    // A wall column that never manages a present would stay hidden; show it anyway in the end.
    void count_hidden_present()
    {
        if (!pending_show || settings.wall_count <= 1)
            return;
        // Acts on the 120th counted try. Clearing pending_show makes later calls return at the
        // test above, and it also means that no repeat present follows this forced show.
        if (++hidden_presents == 120) {
            log_line("forcing window visible without a successful present");
            SDL_ShowWindow(window);
            pending_show = false;
        }
    }

    // Used for wall columns and cabinet cells, which are shown as they are placed and so do not
    // wait for a first picture.
    void show_windowed()
    {
        platform::set_window_fullscreen(window, false);
        SDL_ShowWindow(window);
        pending_show = false;
    }

    void go_fullscreen(int32_t display)
    {
        // size_output_window caps the window at its windowed size. The limits are opened here so
        // that they do not keep the window from growing to the size of the display.
        SDL_SetWindowMinimumSize(window, 1, 1);
        SDL_SetWindowMaximumSize(window, 16384, 16384);
        // The move comes before the fullscreen request so that the window fills the display it was
        // sent to. A negative index moves nothing, and the window then goes fullscreen where it
        // is.
        move_window_to_display(window, display, false);
        SDL_ShowWindow(window);
        if (!platform::set_window_fullscreen(window, true))
            std::fprintf(stderr, "Fullscreen request failed: %s\n", SDL_GetError());
        pending_show = false;
    }

    // Besides the handles, this resets the texture size and the placement count, so that a mirror
    // opened later gets a new texture and its own round of placements.
    void destroy_player2()
    {
        destroy_window(player2_texture, player2_renderer, player2_window);
        player2_size[0] = player2_size[1] = 0;
        player2_tries = 0;
        player2_pixels.clear();
    }

    bool ensure_player2_window()
    {
        if (player2_window && player2_renderer)
            return true;
        // The mirror starts at 4:3, so a window_width of 640 asks for 640 x 480.
        const int32_t w = settings.window_width;
        player2_window =
            SDL_CreateWindow("VELK - Player 2", w, w * 3 / 4, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY);
        if (!player2_window)
            return false;
        {
            // SDL's first choice of renderer loads the OpenGL driver.
            const platform::driver_load loading_driver;
            player2_renderer = SDL_CreateRenderer(player2_window, nullptr);
        }
        // If SDL's own choice of renderer fails, the software renderer is tried before the mirror
        // is given up.
        if (!player2_renderer)
            player2_renderer = SDL_CreateRenderer(player2_window, "software");
        if (!player2_renderer) {
            // Closes the window that has no renderer, so the next picture starts over with both
            // instead of finding half a mirror.
            destroy_player2();
            SDL_SetWindowTitle(window, "VELK");
            return false;
        }
        if (settings.dual_output_displays) {
            SDL_SetWindowMinimumSize(player2_window, 1, 1);
            SDL_SetWindowMaximumSize(player2_window, 16384, 16384);
            move_window_to_display(player2_window, 1, false);
            platform::set_window_fullscreen(player2_window, true);
        } else {
            size_output_window(player2_window, settings.window_width);
            player2_tries = 0;
        }
        SDL_SetWindowTitle(window, "VELK - Player 1");
        return true;
    }

    void present_player2(const uint8_t* pixels, int32_t width, int32_t height, int32_t aspect_width,
                         int32_t aspect_height, bool single, bool top_down)
    {
        // The mirror is wanted only for output 1 with separate pictures, and in fullscreen only
        // with dual displays. In any other state it is closed and the main window gets its plain
        // title back.
        if (settings.output != 1 || (settings.fullscreen && !settings.dual_output_displays) || single) {
            if (player2_window) {
                destroy_player2();
                SDL_SetWindowTitle(window, "VELK");
            }
            return;
        }
        // A failure here costs only the mirror: the main window still gets its picture, and the
        // next picture tries again.
        if (!ensure_player2_window())
            return;
        // The window system may still be settling the new window: place the pair again for a while.
        if (!settings.dual_output_displays && player2_tries < 6) {
            {
                // Pumping events updates SDL's input state, so it is done while holding the input
                // device mutex. The inner block releases the lock before the windows are placed.
                std::lock_guard lock(input_device_mutex());
                SDL_PumpEvents();
            }
            // Done for the first six pictures of a windowed mirror, with the count going from 0 to
            // 5; after that this step leaves both windows where they are.
            place_player_window_pair(window, player2_window, settings.window_width);
            ++player2_tries;
        }
        const SDL_ScaleMode scale = settings.linear_filtering ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST;
        if (!ensure_texture(player2_renderer, player2_texture, player2_size[0], player2_size[1], width, height,
                            scale, false))
            return;
        // The flag is inverted: rows that are already top-down are copied in order, and bottom-up
        // rows from OpenGL are reversed.
        copy_rows(player2_pixels, pixels, width, height, !top_down);
        SDL_UpdateTexture(player2_texture, nullptr, player2_pixels.data(), width * 4);
        int w = 1, h = 1;
        if (!SDL_GetCurrentRenderOutputSize(player2_renderer, &w, &h))
            w = h = 1;
        // Fitted as a framed picture with the fullscreen argument false, even when the mirror
        // fills a display of its own.
        const screen_rect rect = fit_picture_rect(0, std::max(w, 1), std::max(h, 1), aspect_width, aspect_height,
                                                  width, height, settings.integer_scaling, false, true);
        SDL_SetRenderDrawColor(player2_renderer, 3, 7, 11, 255);
        SDL_RenderClear(player2_renderer);
        draw_framed_borders(player2_renderer, rect);
        const SDL_FRect dst = to_frect(rect);
        SDL_RenderTexture(player2_renderer, player2_texture, nullptr, &dst);
        // The label is drawn at double scale. The current scale is read first and put back
        // afterwards, or the next picture would be drawn at twice its size.
        float sx = 1.0f, sy = 1.0f;
        SDL_GetRenderScale(player2_renderer, &sx, &sy);
        SDL_SetRenderScale(player2_renderer, 2.0f, 2.0f);
        // Without blending the fill would ignore its alpha; with it, 220 of 255 lets a little of
        // the picture show through the label's box.
        SDL_SetRenderDrawBlendMode(player2_renderer, SDL_BLENDMODE_BLEND);
        // These are coordinates before scaling: at scale 2 the box covers 96 x 26 output pixels
        // starting at (16, 16), and the text starts at (24, 20).
        fill(player2_renderer, {8, 8, 48, 13}, 8, 13, 20, 220);
        SDL_SetRenderDrawColor(player2_renderer, 255, 92, 140, 255);
        SDL_RenderDebugText(player2_renderer, 12.0f, 10.0f, "PLAYER 2");
        SDL_SetRenderScale(player2_renderer, sx, sy);
        SDL_RenderPresent(player2_renderer);
    }

    int32_t backend = 2;
    emulator_settings settings;
    SDL_Window* window = nullptr;
    std::unique_ptr<vulkan_output> vulkan;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* frame_texture = nullptr;
    SDL_Texture* overlay_texture = nullptr;
    SDL_Texture* bezel_texture = nullptr;
    bezel_image software_bezel;  // its size and screen window
    int32_t frame_width = 0, frame_height = 0;
    int32_t overlay_size[2] = {0, 0};
    // Holds the flipped rows and is kept between pictures so that its memory can be reused.
    std::vector<uint8_t> row_buffer;
    SDL_Window* player2_window = nullptr;
    SDL_Renderer* player2_renderer = nullptr;
    SDL_Texture* player2_texture = nullptr;
    int32_t player2_size[2] = {0, 0};
    int32_t player2_tries = 0;
    std::vector<uint8_t> player2_pixels;
    // Written together with fitted_output. The rectangle means something only against that output
    // size, so update both or neither.
    screen_rect fitted;
    int32_t fitted_output[2] = {0, 0};
    // True while the window still waits for its first picture.
    bool pending_show = true;
    int32_t hidden_presents = 0;
    bool wall_placed = false;
    bool cabinet_placed = false;
    int32_t last_wall_focus = -2;
    int32_t upkeep_countdown = 30;
};

} // namespace

std::unique_ptr<output_presenter> create_output_window(int32_t backend, int32_t width, int32_t height,
                                                       const emulator_settings& settings)
{
    if (backend != 1 && backend != 2)
        return nullptr;
    auto presenter = std::make_unique<window_presenter>(backend, settings);
    if (!presenter->create(width, height))
        return nullptr;
    return presenter;
}

void size_output_window(SDL_Window* window, int32_t requested_width, int32_t* out_width, int32_t* out_height)
{
    // A null window is allowed: the size is then worked out from the primary display, handed back
    // through the pointers, and nothing is resized.
    SDL_DisplayID display = window ? SDL_GetDisplayForWindow(window) : 0;
    if (!display)
        display = SDL_GetPrimaryDisplay();
    SDL_Rect bounds{0, 0, 1920, 1080};
    // Falls back in steps: the usable area of the window's display, the full area of the primary
    // display, then 1920 x 1080. The values are set again because a failed query may have changed
    // them.
    if (!SDL_GetDisplayUsableBounds(display, &bounds) && !SDL_GetDisplayBounds(SDL_GetPrimaryDisplay(), &bounds))
        bounds = {0, 0, 1920, 1080};
    window_borders borders;
    if (window)
        SDL_GetWindowBordersSize(window, &borders.top, &borders.left, &borders.bottom, &borders.right);
    int32_t width = 0, height = 0;
    output_window_size_in({bounds.x, bounds.y, bounds.w, bounds.h}, borders, requested_width, width, height);
    if (out_width)
        *out_width = width;
    if (out_height)
        *out_height = height;
    if (!window)
        return;
    SDL_SetWindowMinimumSize(window, width, height);
    SDL_SetWindowMaximumSize(window, width, height);
    SDL_SetWindowSize(window, width, height);
    SDL_RaiseWindow(window);
}

bool move_window_to_display(SDL_Window* window, int32_t index, bool centred, int32_t width, int32_t height)
{
    if (!window || index < 0)
        return false;
    int count = 0;
    SDL_DisplayID* displays = SDL_GetDisplays(&count);
    // SDL_free accepts null, so one path serves both a failed query and an index past the end:
    // with two displays, index 2 is refused.
    if (!displays || index >= count) {
        SDL_free(displays);
        return false;
    }
    SDL_Rect bounds;
    const bool known = SDL_GetDisplayBounds(displays[index], &bounds);
    // The list is freed before the result is tested, so neither way out leaks it.
    SDL_free(displays);
    if (!known)
        return false;
    int w = width, h = height;
    // If either given size is missing, both are read from the window, so that width and height
    // come from the same source.
    if (w <= 0 || h <= 0)
        SDL_GetWindowSize(window, &w, &h);
    int32_t x = 0, y = 0;
    display_window_position({bounds.x, bounds.y, bounds.w, bounds.h}, w, h, centred, x, y);
    return SDL_SetWindowPosition(window, x, y);
}
