/*
 * Small free functions that pass requests for UI fonts, the network link and the output window to
 * one call each; the caller owns the returned objects, and the swap hook does nothing.
 */
#include "video/polygon_renderer_gpu.h"

#include "config/paths.h"

std::vector<std::filesystem::path> renderer_font_candidates() { return find_ui_font(); }

std::unique_ptr<network_video_link> make_renderer_video_link() { return std::make_unique<network_video_link>(); }

std::unique_ptr<output_presenter> open_output_presenter(int32_t backend, int32_t width, int32_t height,
                                                        const emulator_settings& settings)
{
    return create_output_window(backend, width, height, settings);
}

void before_main_window_swap(std::vector<uint8_t>&, int32_t (&)[2], int32_t, int32_t) {}
