#pragma once
// The Vulkan or software output window that takes over presentation from the OpenGL window.
// OpenGL still renders every picture; the presenter shows it in its own window (the Vulkan
// transfer bridge or SDL's software renderer), with the player 2 mirror beside it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <vulkan/vulkan_core.h>

#include "video/host.h"
#include "video/native_scene.h"
#include "video/overlay_content.h"
#include "video/window_placement.h"

struct SDL_Window;

class output_presenter {
public:
    virtual ~output_presenter() = default;
    virtual void shutdown() = 0;
    virtual int32_t output_backend() const = 0;
    virtual SDL_Window* output_window() const = 0;
    virtual void output_size(int32_t& width, int32_t& height) const = 0;
    virtual void place_output_window(const emulator_settings& settings) = 0;
    // The native path: false when it declines, and the renderer composes the frame with OpenGL.
    virtual bool present_rgba(const uint8_t* pixels, int32_t width, int32_t height, bool top_down,
                              const overlay_images& images, bool single, int32_t aspect_width,
                              int32_t aspect_height) = 0;
    virtual bool present_again() = 0;
    // Native scenes and the board memories they read (sheets numbered as in native_scene.h).
    virtual bool present_system22_scene(const system22_scene_record& scene) = 0;
    virtual bool present_model2_scene(const model2_scene_record& scene) = 0;
    virtual bool upload_sheet(int32_t sheet, const uint8_t* bytes, std::size_t size) = 0;
    virtual bool upload_model2_color_table(const uint8_t* bytes, std::size_t size) = 0;
    virtual bool upload_gamma_table(const uint8_t* bytes, std::size_t size) = 0;
    // The bezel every later picture is framed by (no pixels: none), RGBA top row first, with its screen window
    // in its own pixels. The pixels stay as they are until the next call. A picture composed as the whole output
    // (the single flag of present_composited) carries its bezel already.
    virtual void set_bezel_image(const uint8_t* pixels, int32_t width, int32_t height, int32_t window_x,
                                 int32_t window_y, int32_t window_width, int32_t window_height) = 0;
    // The picture the native path last drew (its frame sheet), RGBA top row first; false without one.
    virtual bool read_back_frame(std::vector<uint8_t>& pixels, int32_t& width, int32_t& height) = 0;
    // A picture OpenGL composed: RGBA rows bottom-up; the overlay is RGBA top-down, drawn at (12, 12).
    // An aspect below 1 takes the source size.
    virtual bool present_composited(const uint8_t* pixels, int32_t width, int32_t height, const uint8_t* overlay,
                                    int32_t overlay_width, int32_t overlay_height, bool single,
                                    int32_t aspect_width, int32_t aspect_height) = 0;
    // The first picture rectangle of the last present (y from the top) and the output size it was
    // fitted into; false before any picture.
    virtual bool fitted_picture(screen_rect& rect, int32_t& output_width, int32_t& output_height) const = 0;
};

// Backend 1 Vulkan, 2 software; null when the window or its backend cannot be brought up (the
// reason is on standard error).
std::unique_ptr<output_presenter> create_output_window(int32_t backend, int32_t width, int32_t height,
                                                       const emulator_settings& settings);
// Process-wide: set by the Vulkan error report on a lost device and never cleared.
bool vulkan_device_lost();
// Reports a failed Vulkan call on standard error and in the log; the one place that records a lost
// device. Always false, so a failing step can return it.
bool log_vulkan_failure(VkResult result, const char* call);

// The plain output window's fixed 4:3 size for a requested width on its display. Unlike the
// renderer's `fit_window_size` it has no half-width rule for cabinet nodes 1 and 2.
// Gives the size it set when asked.
void size_output_window(SDL_Window* window, int32_t requested_width, int32_t* out_width = nullptr,
                        int32_t* out_height = nullptr);
// Top-left of the display at `index`; when centred, each axis is centred when the difference is -1
// or more (the renderer's `place_window_on_display` wants it non-negative). Centring uses `width` x
// `height` when given: the size just set, which SDL reports only once the window system has taken it.
bool move_window_to_display(SDL_Window* window, int32_t index, bool centred, int32_t width = 0, int32_t height = 0);
