/*
 * Routes choices of the renderer and the presenter through two process-wide sets of hooks that a
 * test can fill in. An empty factory hook falls back to the ordinary font search, video link or
 * output window, and the remaining functions leave their arguments or the device's answer alone
 * unless a hook is set.
 */
#include "tests/video/video_test_hooks.h"

#include <GL/glew.h>

#include "config/paths.h"
#include "video/gl_pixel_store.h"
#include "video/polygon_renderer_gpu.h"
#include "video/vulkan_output.h"

// Built on the first call and shared by reference, so a hook stays set until it is cleared.
renderer_test_hooks& renderer_hooks()
{
    static renderer_test_hooks hooks;
    return hooks;
}

presenter_test_hooks& presenter_hooks()
{
    static presenter_test_hooks hooks;
    return hooks;
}

std::vector<std::filesystem::path> renderer_font_candidates()
{
    return renderer_hooks().font_candidates ? renderer_hooks().font_candidates() : find_ui_font();
}

std::unique_ptr<network_video_link> make_renderer_video_link()
{
    return renderer_hooks().make_video_link ? renderer_hooks().make_video_link()
                                            : std::make_unique<network_video_link>();
}

std::unique_ptr<output_presenter> open_output_presenter(int32_t backend, int32_t width, int32_t height,
                                                        const emulator_settings& settings)
{
    return renderer_hooks().make_presenter ? renderer_hooks().make_presenter(backend, width, height, settings)
                                           : create_output_window(backend, width, height, settings);
}

void before_main_window_swap(std::vector<uint8_t>& back_buffer, int32_t (&size)[2], int32_t width, int32_t height)
{
    if (!renderer_hooks().keep_back_buffer)
        return;
    // Widened before multiplying, so the byte count is not computed in 32-bit int.
    back_buffer.resize(static_cast<std::size_t>(width) * height * 4);
    pack_to_memory(1);
    // Must run before the swap, after which the back buffer's contents are undefined. OpenGL
    // returns the bottom row first.
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, back_buffer.data());
    size[0] = width;
    size[1] = height;
}

void before_native_present(vulkan_output& vulkan)
{
    // The latch check keeps later presents from giving up again.
    if (presenter_hooks().native_path_off && !vulkan.native_latched_off())
        vulkan.give_up_native();
}

// The hook can only withhold the feature, never claim it for a device without it.
bool offered_dual_source_blending(bool device_has_it)
{
    return device_has_it && !presenter_hooks().no_dual_source_blending;
}

void offered_surface_formats(std::vector<VkSurfaceFormatKHR>& formats)
{
    if (presenter_hooks().surface_formats)
        presenter_hooks().surface_formats(formats);
}

void offered_window_pixel_size(int& width, int& height)
{
    if (presenter_hooks().window_pixel_size)
        presenter_hooks().window_pixel_size(width, height);
}
