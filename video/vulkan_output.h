#pragma once
// The Vulkan side of the output window: instance, device, swapchain, one frame in flight and the
// transfer bridge that copies a CPU-composed picture into the swapchain image.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <vulkan/vulkan_core.h>

#include "config/settings.h"
#include "video/native_scene.h"
#include "video/overlay_content.h"
#include "video/presenter_layout.h"
#include "video/window_placement.h"

struct SDL_Window;

// An image the native passes sample or draw into: 2D, one mip level, device-local.
struct sheet_image {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t layers = 0;
    int32_t format = VK_FORMAT_UNDEFINED;
};

// A persistently mapped host-visible buffer.
struct host_buffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint8_t* mapping = nullptr;
    VkDeviceSize capacity = 0;
};

// Slots 0-3 take the status line, the overlay panel and the two player labels; 4 is the bezel.
struct overlay_slot {
    sheet_image sheet;
    VkDescriptorSet set = VK_NULL_HANDLE;
    bool shown = false;
};

// Push constants of the picture pipeline (std430 offsets).
struct post_constants {
    uint32_t screen_fade[3] = {256, 256, 256};
    uint32_t super_system22 = 0;
    uint32_t apply_board_color = 0;
    uint32_t flip_y = 0;
    uint32_t linear_filtering = 0;
    float pane_width = 1.0f;
    float pane_height = 1.0f;
};
static_assert(sizeof(post_constants) == 36);

// Counted for tests and benchmarks: what a steady frame must not do.
struct presenter_counter_values {
    uint64_t images_created = 0;
    uint64_t device_idle_waits = 0;
    uint64_t queue_submissions = 0;
    uint64_t vertex_buffer_bytes = 0;
};
presenter_counter_values& presenter_counters();

class vulkan_output {
public:
    ~vulkan_output() { destroy_device(); }
    bool dual_source_blending() const { return dual_source_blend; }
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

    // The native path. `present_native` is false when it declines (the caller composes the frame
    // itself); pixels are RGBA, none to show the retained picture again.
    bool present_native(const uint8_t* pixels, int32_t width, int32_t height, bool top_down,
                        const overlay_images* overlays, bool single, int32_t aspect_width, int32_t aspect_height);
    bool ensure_native_path();
    void give_up_native();
    bool native_latched_off() const { return native_latched; }
    bool set_bezel_image(const bezel_image& image);
    bool upload_gamma_table(const uint8_t* bytes, std::size_t size);
    bool upload_sheet(int32_t index, const uint8_t* bytes, std::size_t size);
    bool upload_model2_color_table(const uint8_t* bytes, std::size_t size);
    // Scenes staged for the next native present; false when declined.
    bool present_system22_scene(const system22_scene_record& scene);
    bool present_model2_scene(const model2_scene_record& scene);
    VkDeviceSize vertex_buffer_capacity() const { return vertices.capacity; }
    // The frame sheet, top row first.
    bool read_back_frame(std::vector<uint8_t>& pixels, int32_t& width, int32_t& height);
    const overlay_slot& slot(int32_t index) const { return slots[static_cast<std::size_t>(index)]; }

private:
    bool ensure_upload_buffer(VkDeviceSize bytes);
    bool create_host_buffer(host_buffer& buffer, VkDeviceSize bytes, VkBufferUsageFlags usage);
    void destroy_host_buffer(host_buffer& buffer);
    bool create_sheet_image(sheet_image& sheet, uint32_t width, uint32_t height, uint32_t layers, VkFormat format,
                            VkImageUsageFlags usage, VkImageAspectFlags aspect);
    void destroy_sheet_image(sheet_image& sheet);
    bool clear_sheet_image(sheet_image& sheet);
    bool upload_sheet_image(sheet_image& sheet, const uint8_t* bytes, std::size_t size);
    bool submit_one_time(VkCommandBuffer buffer);
    VkCommandBuffer begin_one_time();
    bool create_scene_render_pass();
    bool create_scene_sheets();
    bool ensure_scene_target(int32_t width, int32_t height);
    bool create_present_pipelines();
    void update_present_descriptors();
    void record_sheet_uploads(VkCommandBuffer buffer);
    void draw_overlay_slot(VkCommandBuffer buffer, const overlay_slot& slot, const screen_rect& rect);
    void draw_solid(VkCommandBuffer buffer, const screen_rect& rect, const uint8_t (&colour)[3]);
    void draw_bezel(VkCommandBuffer buffer, const screen_rect& rect);
    void draw_picture(VkCommandBuffer buffer, const screen_rect& rect);
    void record_panes(VkCommandBuffer buffer, int32_t width, int32_t height);
    bool decline(const char* line, const char* reason);
    bool create_scene_pipelines();
    bool create_model2_pipelines();
    bool scene_prerequisites(bool log);
    bool ensure_vertex_buffer(VkDeviceSize bytes);
    bool wait_frame_fence(const char* who);
    void update_system22_descriptors();
    void update_model2_descriptors();
    void record_system22_scene(VkCommandBuffer buffer);
    void record_model2_scene(VkCommandBuffer buffer);
    void begin_scene_pass(VkCommandBuffer buffer, const float (&clear)[3]);
    void destroy_native();
    void wait_device_idle();

    // Native pass state.
    bool native_ready = false;
    bool native_latched = false;
    VkDescriptorSetLayout picture_set_layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout overlay_set_layout = VK_NULL_HANDLE;
    VkPipelineLayout picture_layout = VK_NULL_HANDLE;
    VkPipelineLayout overlay_layout = VK_NULL_HANDLE;
    VkPipelineLayout solid_layout = VK_NULL_HANDLE;
    VkPipeline picture_pipelines[4]{}; // [linear filtering * 2 + board colour]
    VkPipeline overlay_pipeline = VK_NULL_HANDLE;
    VkPipeline solid_pipeline = VK_NULL_HANDLE;
    VkDescriptorPool descriptor_pool = VK_NULL_HANDLE;
    VkDescriptorSet picture_set = VK_NULL_HANDLE;
    VkSampler nearest_sampler = VK_NULL_HANDLE;
    VkSampler linear_sampler = VK_NULL_HANDLE;
    sheet_image frame_sheet;
    sheet_image depth_sheet;
    sheet_image gamma_sheet;
    std::array<uint8_t, 768> gamma_cache{};
    bool gamma_cached = false;
    std::array<overlay_slot, 5> slots;
    bool linear_copy = false;
    bool descriptors_valid = false;
    host_buffer upload;
    bool retained = false;
    bool retained_top_down = true;
    bool retained_single = false;
    int32_t retained_aspect[2] = {0, 0};
    bool apply_board_color = false;
    bool super_system22 = false;
    uint32_t screen_fade[3] = {256, 256, 256};
    int32_t native_retry = 0;
    bezel_image bezel;         // the native path's, in slot 4
    bezel_image bridge_bezel;  // the bridge's, drawn from the caller's pixels
    int32_t logged_window[2] = {0, 0};
    uint32_t logged_extent[2] = {0, 0};
    // Scene sheets and target.
    std::array<sheet_image, 12> sheets;
    std::array<host_buffer, 12> sheet_staging;
    std::array<bool, 12> sheet_pending{};
    VkRenderPass scene_pass = VK_NULL_HANDLE;
    VkFormat depth_format = VK_FORMAT_UNDEFINED;
    VkFramebuffer scene_framebuffer = VK_NULL_HANDLE;
    host_buffer vertices;
    // System 22 scene.
    bool s22_created = false;
    bool s22_descriptors = false;
    VkDescriptorSetLayout s22_polygon_set_layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout s22_text_set_layout = VK_NULL_HANDLE;
    VkPipelineLayout s22_polygon_layout = VK_NULL_HANDLE;
    VkPipelineLayout s22_text_layout = VK_NULL_HANDLE;
    VkPipeline s22_polygon_pipeline = VK_NULL_HANDLE;
    VkPipeline s22_text_pipeline = VK_NULL_HANDLE;
    VkDescriptorPool s22_pool = VK_NULL_HANDLE;
    VkDescriptorSet s22_polygon_set = VK_NULL_HANDLE;
    VkDescriptorSet s22_text_set = VK_NULL_HANDLE;
    host_buffer s22_polygon_uniforms;
    host_buffer s22_text_uniforms;
    std::size_t s22_vertex_count = 0;
    bool s22_text = false;
    float s22_background[3] = {0.0f, 0.0f, 0.0f};
    bool s22_pending = false;
    // Model 2 scene.
    bool m2_created = false;
    bool m2_descriptors = false;
    VkDescriptorSetLayout m2_polygon_set_layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout m2_layer_set_layout = VK_NULL_HANDLE;
    VkPipelineLayout m2_polygon_layout = VK_NULL_HANDLE;
    VkPipelineLayout m2_layer_layout = VK_NULL_HANDLE;
    VkPipeline m2_polygon_pipeline = VK_NULL_HANDLE;
    VkPipeline m2_opaque_layer_pipeline = VK_NULL_HANDLE;
    VkPipeline m2_blended_layer_pipeline = VK_NULL_HANDLE;
    VkDescriptorPool m2_pool = VK_NULL_HANDLE;
    VkDescriptorSet m2_polygon_set = VK_NULL_HANDLE;
    VkDescriptorSet m2_back_set = VK_NULL_HANDLE;
    VkDescriptorSet m2_front_set = VK_NULL_HANDLE;
    std::size_t m2_vertex_count = 0;
    float m2_crtc_offset[2] = {0.0f, 0.0f};
    bool m2_pending = false;
    uint64_t m2_scenes = 0;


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

// What the device, surface and window report, as the presenter takes it. Their definitions are an object of their
// own (presenter_reports.cpp), which take the reports as they are, so a test program may link others in their place.
// Before each native present: the program's leaves the native path as it is.
void before_native_present(vulkan_output& vulkan);
bool offered_dual_source_blending(bool device_has_it);
void offered_surface_formats(std::vector<VkSurfaceFormatKHR>& formats);
void offered_window_pixel_size(int& width, int& height);
