/*
 * Default presenter hooks that change nothing; the blending query returns its argument unchanged.
 */
#include "video/vulkan_output.h"

void before_native_present(vulkan_output&) {}

bool offered_dual_source_blending(bool device_has_it) { return device_has_it; }

void offered_surface_formats(std::vector<VkSurfaceFormatKHR>&) {}

void offered_window_pixel_size(int&, int&) {}
