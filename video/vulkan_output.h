#pragma once
// The Vulkan side of the output window: instance, device, swapchain, one frame in flight and the
// transfer bridge that copies a CPU-composed picture into the swapchain image.
#include <cstdint>
#include <vector>

#include <vulkan/vulkan_core.h>

#include "config/settings.h"
#include "video/window_placement.h"

struct SDL_Window;

class vulkan_output {
public:
    ~vulkan_output() { destroy_device(); }
    bool init_vulkan(SDL_Window* window, const emulator_settings& settings);
    bool create_swapchain();
    // Bottom-up RGBA picture; overlay top-down RGBA. False only on an outright Vulkan failure.
    // `queue_presented` and `present_succeeded` then tell how far the frame got.
    bool present_via_bridge(const uint8_t* pixels, int32_t width, int32_t height, const uint8_t* overlay,
                            int32_t overlay_width, int32_t overlay_height, bool single, int32_t aspect_width,
                            int32_t aspect_height);
    void destroy_device();
    void set_settings(const emulator_settings& s) { settings = s; }
    void request_rebuild() { rebuild_swapchain = true; }
    VkExtent2D extent() const { return {swapchain_width, swapchain_height}; }
    VkFormat format() const { return swapchain_format; }
    bool presented() const { return presented_once; }
    bool queue_presented() const { return reached_queue_present; }
    bool present_succeeded() const { return last_present_ok; }
    // Swapchain images can be drawn into by a render pass (colour-attachment use).
    bool attachable() const { return !framebuffers.empty(); }
    // The first picture rectangle of the last frame drawn.
    const screen_rect& first_picture() const { return first_rect; }

private:
    bool ensure_staging_buffer(VkDeviceSize bytes);
    void create_attachments(bool attachable_usage);
    void destroy_attachments();

    SDL_Window* window = nullptr;
    emulator_settings settings;
    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    uint32_t queue_family = UINT32_MAX;
    VkQueue queue = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    VkFormat swapchain_format = VK_FORMAT_UNDEFINED;
    uint32_t swapchain_width = 0, swapchain_height = 0;
    std::vector<VkImage> images;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VkSemaphore acquire_semaphore = VK_NULL_HANDLE;
    std::vector<VkSemaphore> present_semaphores;
    VkFence frame_fence = VK_NULL_HANDLE;
    VkFence upload_fence = VK_NULL_HANDLE;
    VkRenderPass present_pass = VK_NULL_HANDLE;
    std::vector<VkImageView> views;
    std::vector<VkFramebuffer> framebuffers;
    VkBuffer staging = VK_NULL_HANDLE;
    VkDeviceMemory staging_memory = VK_NULL_HANDLE;
    VkDeviceSize staging_capacity = 0;
    uint8_t* staging_mapping = nullptr;
    bool dual_source_blend = false;
    bool rebuild_swapchain = true;
    bool presented_once = false;
    bool reached_queue_present = false;
    bool last_present_ok = false;
    screen_rect first_rect;
    VkFormat last_logged_format = VK_FORMAT_UNDEFINED;
    std::vector<int32_t> column_map;
};
