#pragma once
// The Vulkan or software output window that can take over presentation from the OpenGL window.
// Only the operations the renderer calls are declared here; no backend can be created yet, so
// the renderer always presents through OpenGL.
#include <cstdint>
#include <memory>
#include <string>

#include <vulkan/vulkan_core.h>

#include "video/host.h"

struct SDL_Window;

class output_presenter {
public:
    virtual ~output_presenter() = default;
    virtual void shutdown() = 0;
    virtual int32_t output_backend() const = 0;
    virtual SDL_Window* output_window() const = 0;
    virtual void output_size(int32_t& width, int32_t& height) const = 0;
    virtual void place_output_window(const emulator_settings& settings) = 0;
    virtual bool present_again() = 0;
    virtual void set_bezel_image(const uint8_t* pixels, int32_t width, int32_t height, int32_t window_x,
                                 int32_t window_y, int32_t window_width, int32_t window_height) = 0;
    virtual void arm_title_capture(const std::string& name, int32_t frames) = 0;
    // A picture OpenGL composed: RGBA rows bottom-up; the overlay is RGBA top-down, drawn at (12, 12).
    // An aspect below 1 takes the source size.
    virtual bool present_composited(const uint8_t* pixels, int32_t width, int32_t height, const uint8_t* overlay,
                                    int32_t overlay_width, int32_t overlay_height, bool single,
                                    int32_t aspect_width, int32_t aspect_height) = 0;
};

// Null when the backend cannot be brought up (every backend, for now).
std::unique_ptr<output_presenter> create_output_window(int32_t backend, int32_t width, int32_t height,
                                                       const emulator_settings& settings);
// Process-wide: set by the Vulkan error report on a lost device and never cleared.
bool vulkan_device_lost();
// Reports a failed Vulkan call on standard error and in the log; the one place that records a lost
// device. Always false, so a failing step can return it.
bool log_vulkan_failure(VkResult result, const char* call);
