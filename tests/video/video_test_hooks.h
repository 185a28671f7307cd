// For tests only: the renderer's outside parts and the presenter's reports, linked in place of the video library's
// (velk_video_test_hooks), each steered by a hook a test sets. The shipped program holds neither.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include <vulkan/vulkan_core.h>

#include "config/settings.h"
#include "net/network_video_link.h"
#include "video/output_presenter.h"

// Every renderer of the process reads them at initialize.
struct renderer_test_hooks {
    std::function<std::vector<std::filesystem::path>()> font_candidates; // empty: find_ui_font
    std::function<std::unique_ptr<network_video_link>()> make_video_link; // empty: the real link
    bool keep_back_buffer = false; // copy the back buffer before every main-window swap
    // Empty: create_output_window. Stands in for the output presenter a backend switch opens.
    std::function<std::unique_ptr<output_presenter>(int32_t backend, int32_t width, int32_t height,
                                                    const emulator_settings& settings)>
        make_presenter;
};
renderer_test_hooks& renderer_hooks();

struct presenter_test_hooks {
    // The native path declines as after a give-up, so every frame takes the bridge.
    bool native_path_off = false;
    // The device is treated as lacking dual-source blending.
    bool no_dual_source_blending = false;
    // Edits what the surface reports, for drivers that offer more than the case needs.
    std::function<void(std::vector<VkSurfaceFormatKHR>&)> surface_formats;
    // Stands in for the window's pixel size when the swapchain is sized (a minimised window).
    std::function<void(int&, int&)> window_pixel_size;
};
presenter_test_hooks& presenter_hooks();
