/*
 * Brings up Vulkan for an SDL window and shows frames that the CPU composes. init_vulkan goes from
 * instance to surface, device, sync objects and then create_swapchain, which sizes the staging
 * buffer to the swapchain. present_via_bridge writes each picture into that mapped buffer, copies
 * it to an acquired swapchain image and presents it. Resizes and out-of-date results only set
 * rebuild_swapchain, and the next present acts on it. One command buffer, one staging buffer and
 * one frame fence serve all bridge frames, so the fence must be waited on before any of them is
 * reused. destroy_device unwinds everything, including a setup that stopped halfway.
 */
#include "video/vulkan_output.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/paths.h"
#include "video/output_presenter.h"
#include "video/presenter_layout.h"

namespace {

// Vulkan timeouts are in nanoseconds, so this is 5 × 10^9 ns.
constexpr uint64_t five_seconds = 5'000'000'000ull;
// These counters cap repeated log lines: fetch_add returns the old value, so a test of "< 3"
// passes for 0, 1 and 2 and then stays quiet for the rest of the process, even across swapchain
// rebuilds.
std::atomic<int> no_size_lines{0};
std::atomic<int> degenerate_lines{0};

// Forwards validation warnings and errors to the log, cutting each message at 900 characters.
// Returning VK_FALSE lets the Vulkan call that triggered the message carry on; VK_TRUE would abort
// it.
VKAPI_ATTR VkBool32 VKAPI_CALL vulkan_validation_callback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                          VkDebugUtilsMessageTypeFlagsEXT,
                                                          const VkDebugUtilsMessengerCallbackDataEXT* data, void*)
{
    if ((severity & (VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT)) &&
        data && data->pMessage)
        log_line("VALIDATION: %.900s", data->pMessage);
    return VK_FALSE;
}

// On success the logger is not called. On failure the result is whatever log_vulkan_failure
// returns, so callers depend on that being false to take their error path.
bool check(VkResult result, const char* call) { return result == VK_SUCCESS || log_vulkan_failure(result, call); }

} // namespace

// Each step needs handles from the one before, and a failure returns at once without undoing
// earlier steps. The handles made so far stay in the members, where destroy_device can find and
// release them.
bool vulkan_output::init_vulkan(SDL_Window* output, const emulator_settings& s)
{
    window = output;
    settings = s;
    Uint32 count = 0;
    const char* const* sdl_extensions = SDL_Vulkan_GetInstanceExtensions(&count);
    if (!sdl_extensions || count == 0)
        return false;
    std::vector<const char*> extensions(sdl_extensions, sdl_extensions + count);
    const char* validation_env = std::getenv("VELK_VK_VALIDATION");
    // Only the first character is tested, so "1" and "10" both turn validation on, while "0",
    // "true" or an unset variable leave it off.
    const bool validation = validation_env && validation_env[0] == '1';
    const char* layer = "VK_LAYER_KHRONOS_validation";
    if (validation)
        extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);

    VkApplicationInfo app{};

    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "VELK";
    app.applicationVersion = VK_MAKE_VERSION(1, 0, 0);
    app.pEngineName = "VELK Output";
    app.apiVersion = VK_API_VERSION_1_0;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    info.enabledLayerCount = validation ? 1 : 0;
    // The pointer is set even without validation; a layer count of zero makes Vulkan ignore it.
    info.ppEnabledLayerNames = &layer;
    VkResult result = vkCreateInstance(&info, nullptr, &instance);
    bool with_layer = validation;
    // With validation on, any creation failure gets a second try without the layer, so a machine
    // that lacks it can still run. With validation off there is nothing to drop and the failure is
    // final.
    if (result != VK_SUCCESS) {
        log_vulkan_failure(result, "vkCreateInstance");
        if (!validation)
            return false;
        log_line("validation layer unavailable");
        // The debug extension was pushed last, so pop_back removes exactly that one. It does not
        // reallocate, so the name pointer already stored in info stays valid and only the count
        // needs updating.
        extensions.pop_back();
        info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
        info.enabledLayerCount = 0;
        with_layer = false;
        if (!check(vkCreateInstance(&info, nullptr, &instance), "vkCreateInstance"))
            return false;
    }
    if (with_layer) {
        // This is an extension function, so its address has to be asked for at run time. If it is
        // not found, the layer stays enabled but no messenger is registered.
        auto create_messenger = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance, "vkCreateDebugUtilsMessengerEXT"));
        if (create_messenger) {
            VkDebugUtilsMessengerCreateInfoEXT m{};
            m.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
            m.messageSeverity =
                VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
            m.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
            m.pfnUserCallback = vulkan_validation_callback;
            create_messenger(instance, &m, nullptr, &messenger);
        }
        log_line("validation layer active");
    }
    // The surface has to exist before a device is picked, because presentation support is queried
    // per device, queue family and surface.
    if (!SDL_Vulkan_CreateSurface(window, instance, nullptr, &surface))
        return false;

    uint32_t device_count = 0;
    vkEnumeratePhysicalDevices(instance, &device_count, nullptr);
    std::vector<VkPhysicalDevice> devices(device_count);
    vkEnumeratePhysicalDevices(instance, &device_count, devices.data());
    // Takes the first device with a single queue family that can both draw and present to this
    // surface. Devices are not ranked, so enumeration order decides. Using one family lets the
    // swapchain and staging buffer use exclusive sharing, with no ownership transfers between
    // queues.
    for (VkPhysicalDevice candidate : devices) {
        uint32_t family_count = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(candidate, &family_count, nullptr);
        std::vector<VkQueueFamilyProperties> families(family_count);
        vkGetPhysicalDeviceQueueFamilyProperties(candidate, &family_count, families.data());
        for (uint32_t f = 0; f < family_count && !physical; ++f) {
            VkBool32 presents = VK_FALSE;
            vkGetPhysicalDeviceSurfaceSupportKHR(candidate, f, surface, &presents);
            if ((families[f].queueFlags & VK_QUEUE_GRAPHICS_BIT) && presents) {
                physical = candidate;
                queue_family = f;
            }
        }
        if (physical)
            break;
    }
    if (!physical) {
        std::fprintf(stderr, "No Vulkan presentation device found\n");
        return false;
    }
    VkPhysicalDeviceFeatures supported{};
    vkGetPhysicalDeviceFeatures(physical, &supported);
    dual_source_blend = supported.dualSrcBlend == VK_TRUE;
    VkPhysicalDeviceFeatures wanted{};
    // Asking for a feature the device lacks makes vkCreateDevice fail, so this one is requested
    // only when reported. dual_source_blend records the outcome.
    wanted.dualSrcBlend = dual_source_blend ? VK_TRUE : VK_FALSE;
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo q{};
    q.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    q.queueFamilyIndex = queue_family;
    q.queueCount = 1;
    q.pQueuePriorities = &priority;
    const char* swapchain_extension = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    VkDeviceCreateInfo d{};
    d.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    d.queueCreateInfoCount = 1;
    d.pQueueCreateInfos = &q;
    d.enabledExtensionCount = 1;
    d.ppEnabledExtensionNames = &swapchain_extension;
    d.pEnabledFeatures = &wanted;
    if (!check(vkCreateDevice(physical, &d, nullptr, &device), "vkCreateDevice"))
        return false;
    vkGetDeviceQueue(device, queue_family, 0, &queue);

    VkCommandPoolCreateInfo p{};

    p.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Without this flag the single command buffer could not be reset on its own, as
    // present_via_bridge does for each frame.
    p.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    p.queueFamilyIndex = queue_family;
    if (!check(vkCreateCommandPool(device, &p, nullptr, &pool), "vkCreateCommandPool"))
        return false;
    VkCommandBufferAllocateInfo a{};
    a.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    a.commandPool = pool;
    a.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    a.commandBufferCount = 1;
    if (!check(vkAllocateCommandBuffers(device, &a, &commands), "vkAllocateCommandBuffers"))
        return false;
    VkSemaphoreCreateInfo sem{};
    sem.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    if (!check(vkCreateSemaphore(device, &sem, nullptr, &acquire_semaphore), "vkCreateSemaphore"))
        return false;
    VkFenceCreateInfo fence{};
    fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    // The frame fence starts signalled because the first present waits on it before anything has
    // been submitted; unsignalled, that wait would run its full five seconds. The upload fence
    // below starts unsignalled.
    fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    if (!check(vkCreateFence(device, &fence, nullptr, &frame_fence), "vkCreateFence"))
        return false;
    fence.flags = 0;
    if (!check(vkCreateFence(device, &fence, nullptr, &upload_fence), "vkCreateFence"))
        return false;
    // A window that still has no pixel size makes the whole initialisation report false here, even
    // though the device and sync objects already exist.
    return create_swapchain();
}

// Builds the swapchain, or replaces the current one, along with what depends on its size or image
// count: semaphores, attachments and staging buffer. The checks on window size, surface format,
// extent and usage come before creation, so failing one leaves the old swapchain and
// rebuild_swapchain as they were.
bool vulkan_output::create_swapchain()
{
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window, &w, &h);
    offered_window_pixel_size(w, h);
    if (w < 1 || h < 1) {
        if (no_size_lines.fetch_add(1) < 3)
            log_line("swapchain: window has no size yet");
        return false;
    }
    // Semaphores and images of the old swapchain may still be in use by the GPU, so it must go
    // idle before they are destroyed further down.
    if (swapchain)
        vkDeviceWaitIdle(device);
    VkSurfaceCapabilitiesKHR caps{};
    if (!check(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, surface, &caps),
               "vkGetPhysicalDeviceSurfaceCapabilitiesKHR"))
        return false;
    uint32_t n = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &n, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(n);
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &n, formats.data());
    offered_surface_formats(formats);
    const surface_format_choice chosen = choose_surface_format(formats);
    if (chosen.index < 0)
        return false;
    if (chosen.warn_no_unorm)
        std::fprintf(stderr, "No UNORM swapchain format available; the picture may look brighter than the board "
                             "intended\n");
    const VkSurfaceFormatKHR format = formats[static_cast<size_t>(chosen.index)];
    // n is reused from the format query; this call overwrites it with the number of present modes.
    vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface, &n, nullptr);
    std::vector<VkPresentModeKHR> modes(n);
    vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface, &n, modes.data());
    const VkExtent2D extent = choose_swapchain_extent(caps, w, h);
    if (extent.width == 0 || extent.height == 0) {
        if (degenerate_lines.fetch_add(1) < 3)
            log_line("swapchain: degenerate extent %ux%u", extent.width, extent.height);
        return false;
    }
    // The bridge fills swapchain images with a buffer copy, so a surface without
    // transfer-destination usage cannot be used at all.
    if (!(caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT)) {
        log_line("swapchain: surface lacks TRANSFER_DST");
        std::fprintf(stderr, "Vulkan surface cannot accept transfer output\n");
        return false;
    }
    VkSwapchainCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = surface;
    info.minImageCount = choose_image_count(caps);
    info.imageFormat = format.format;
    info.imageColorSpace = format.colorSpace;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    // Colour attachment use is optional: the mask adds the bit only if the surface supports it.
    // Without it, create_attachments makes nothing and the transfer path still works.
    info.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                      (caps.supportedUsageFlags & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = caps.currentTransform;
    info.compositeAlpha = choose_composite_alpha(caps.supportedCompositeAlpha);
    info.presentMode = choose_present_mode(modes, settings.vsync, settings.wall_count);
    info.clipped = VK_TRUE;
    info.oldSwapchain = swapchain;
    // The new handle goes into a local first, so a failed creation leaves the member holding the
    // old handle, which still has to be destroyed later.
    VkSwapchainKHR created = VK_NULL_HANDLE;
    if (!check(vkCreateSwapchainKHR(device, &info, nullptr, &created), "vkCreateSwapchainKHR"))
        return false;
    if (swapchain)
        vkDestroySwapchainKHR(device, swapchain, nullptr);
    swapchain = created;
    swapchain_format = format.format;
    swapchain_width = extent.width;
    swapchain_height = extent.height;
    // Prints only when the format changes, so rebuilds caused by resizing do not repeat the line.
    if (swapchain_format != last_logged_format) {
        std::printf("Vulkan swapchain format: %s\n", swapchain_format_name(swapchain_format));
        last_logged_format = swapchain_format;
    }
    vkGetSwapchainImagesKHR(device, swapchain, &n, nullptr);
    images.resize(n);
    vkGetSwapchainImagesKHR(device, swapchain, &n, images.data());
    const bool attachable_usage = (info.imageUsage & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT) != 0;
    rebuild_swapchain = false;
    for (VkSemaphore s : present_semaphores)
        vkDestroySemaphore(device, s, nullptr);
    // There is one semaphore per image, not per frame: presentation may still be waiting on a
    // semaphore after the frame fence has signalled, and reuse is tied to getting the same image
    // back. Null entries let the failure path below tell which ones were made.
    present_semaphores.assign(images.size(), VK_NULL_HANDLE);
    VkSemaphoreCreateInfo sem{};
    sem.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    for (VkSemaphore& s : present_semaphores)
        if (!check(vkCreateSemaphore(device, &sem, nullptr, &s), "vkCreateSemaphore")) {
            for (VkSemaphore& made : present_semaphores)
                if (made)
                    vkDestroySemaphore(device, made, nullptr);
            present_semaphores.clear();
            return false;
        }
    create_attachments(attachable_usage);
    // Four bytes per pixel, so 1920x1080 needs 8,294,400 bytes. Starting from VkDeviceSize makes
    // the product 64-bit, so a large extent cannot wrap at 32 bits.
    return ensure_staging_buffer(VkDeviceSize{extent.width} * extent.height * 4);
}

// Framebuffers refer to the views, so they go first. The views list is filled with nulls before
// creation and may be partly built, hence the null check; framebuffers holds only finished
// handles. Both lists end up empty, so calling this again does no harm.
void vulkan_output::destroy_attachments()
{
    for (VkFramebuffer f : framebuffers)
        vkDestroyFramebuffer(device, f, nullptr);
    for (VkImageView v : views)
        if (v)
            vkDestroyImageView(device, v, nullptr);
    framebuffers.clear();
    views.clear();
}

// A failure here leaves the swapchain to the bridge, which needs no attachments.
void vulkan_output::create_attachments(bool attachable_usage)
{
    // Starting from empty lists, and emptying them again on a failed view or framebuffer, means
    // they end up either complete for all images or empty, never partly filled.
    destroy_attachments();
    if (!attachable_usage)
        return;
    if (!present_pass) {
        VkAttachmentDescription colour{};
        colour.format = swapchain_format;
        colour.samples = VK_SAMPLE_COUNT_1_BIT;
        colour.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        colour.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        colour.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        // The previous contents can be discarded because the load operation clears the image
        // anyway. The final layout leaves the image ready to present without a separate barrier.
        colour.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        colour.finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
        const VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
        VkSubpassDescription subpass{};
        subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
        subpass.colorAttachmentCount = 1;
        subpass.pColorAttachments = &reference;
        // Makes the pass's opening layout transition and clear wait for the colour-output stage of
        // earlier work. A submission that waits for its acquired image at that stage then cannot
        // touch the image too soon.
        VkSubpassDependency dependency{};
        dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
        dependency.dstSubpass = 0;
        dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        dependency.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        VkRenderPassCreateInfo pass{};
        pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
        pass.attachmentCount = 1;
        pass.pAttachments = &colour;
        pass.subpassCount = 1;
        pass.pSubpasses = &subpass;
        pass.dependencyCount = 1;
        pass.pDependencies = &dependency;
        if (!check(vkCreateRenderPass(device, &pass, nullptr, &present_pass), "vkCreateRenderPass")) {
            present_pass = VK_NULL_HANDLE;
            return;
        }
    }
    // Sized up front so that &views[i] is a stable address for both the view creation and the
    // framebuffer that points to it.
    views.assign(images.size(), VK_NULL_HANDLE);
    for (size_t i = 0; i < images.size(); ++i) {
        VkImageViewCreateInfo view{};
        view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        view.image = images[i];
        view.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view.format = swapchain_format;
        view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        if (!check(vkCreateImageView(device, &view, nullptr, &views[i]), "vkCreateImageView")) {
            views[i] = VK_NULL_HANDLE;
            destroy_attachments();
            return;
        }
        VkFramebufferCreateInfo f{};
        f.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
        f.renderPass = present_pass;
        f.attachmentCount = 1;
        f.pAttachments = &views[i];
        f.width = swapchain_width;
        f.height = swapchain_height;
        f.layers = 1;
        VkFramebuffer made = VK_NULL_HANDLE;
        if (!check(vkCreateFramebuffer(device, &f, nullptr, &made), "vkCreateFramebuffer")) {
            destroy_attachments();
            return;
        }
        framebuffers.push_back(made);
    }
}

// Grows the buffer but never shrinks it: a smaller request returns at once and keeps the larger
// allocation. Growing destroys the old buffer without copying its contents, and staging_mapping
// may change, so a pointer taken earlier must not be kept.
bool vulkan_output::ensure_staging_buffer(VkDeviceSize bytes)
{
    if (staging_capacity >= bytes)
        return true;
    // A submitted copy may still be reading the old buffer, so the device has to be idle before it
    // is freed.
    vkDeviceWaitIdle(device);
    if (staging_mapping)
        vkUnmapMemory(device, staging_memory);
    if (staging)
        vkDestroyBuffer(device, staging, nullptr);
    if (staging_memory)
        vkFreeMemory(device, staging_memory, nullptr);
    // Clearing the members before allocating means a failure partway cannot leave stale handles.
    // Capacity stays 0 until the mapping succeeds, so the next call tries again and first releases
    // whatever this attempt did create.
    staging = VK_NULL_HANDLE;
    staging_memory = VK_NULL_HANDLE;
    staging_mapping = nullptr;
    staging_capacity = 0;
    VkBufferCreateInfo b{};
    b.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    b.size = bytes;
    b.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    b.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (!check(vkCreateBuffer(device, &b, nullptr, &staging), "vkCreateBuffer"))
        return false;
    VkMemoryRequirements req{};
    vkGetBufferMemoryRequirements(device, staging, &req);
    VkPhysicalDeviceMemoryProperties props{};
    vkGetPhysicalDeviceMemoryProperties(physical, &props);
    // Host-visible memory can be mapped; host-coherent memory makes CPU writes reach the device
    // without explicit flushes, and none are issued here.
    const VkMemoryPropertyFlags host = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    uint32_t type = UINT32_MAX;
    // Bit i of memoryTypeBits says whether the buffer may live in type i, and the first allowed
    // type with both host flags wins. With bits 1010 only types 1 and 3 qualify; if type 1 is not
    // host-visible and type 3 has both flags, type 3 is taken.
    for (uint32_t i = 0; i < props.memoryTypeCount && type == UINT32_MAX; ++i)
        if ((req.memoryTypeBits & (1u << i)) && (props.memoryTypes[i].propertyFlags & host) == host)
            type = i;
    if (type == UINT32_MAX)
        return false;
    VkMemoryAllocateInfo m{};
    m.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    // Uses the driver's required size, which may be larger than the requested bytes because of
    // alignment.
    m.allocationSize = req.size;
    m.memoryTypeIndex = type;
    if (!check(vkAllocateMemory(device, &m, nullptr, &staging_memory), "vkAllocateMemory") ||
        !check(vkBindBufferMemory(device, staging, staging_memory, 0), "vkBindBufferMemory"))
        return false;
    void* mapped = nullptr;
    if (!check(vkMapMemory(device, staging_memory, 0, VK_WHOLE_SIZE, 0, &mapped), "vkMapMemory"))
        return false;
    // The memory stays mapped for the buffer's lifetime, so frames can be written without mapping
    // each time.
    staging_mapping = static_cast<uint8_t*>(mapped);
    staging_capacity = bytes;
    return true;
}

// Returns true for frames that are merely dropped, such as a swapchain that cannot be rebuilt yet,
// a fence problem, a starved acquire or an out-of-date surface. To learn whether a frame was
// really presented, look at last_present_ok; reached_queue_present tells whether the present call
// was made at all. Both are cleared first, so each early return reports them as false.
bool vulkan_output::present_via_bridge(const uint8_t* pixels, int32_t width, int32_t height, const uint8_t* overlay,
                                       int32_t overlay_width, int32_t overlay_height, bool single,
                                       int32_t aspect_width, int32_t aspect_height)
{
    static std::atomic<int> bridge_lines{0};
    reached_queue_present = false;
    last_present_ok = false;
    if (bridge_lines.fetch_add(1) < 3)
        log_line("presenting via transfer bridge %dx%d", width, height);
    if (!device || !pixels || width < 1 || height < 1)
        return false;
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window, &w, &h);
    // Catches resizes the driver has not reported: a 1280x720 window against a 1920x1080 swapchain
    // forces a rebuild. A zero size, as when minimised, is ignored so that a usable swapchain is
    // not given up.
    if (swapchain && w > 0 && h > 0 &&
        (static_cast<uint32_t>(w) != swapchain_width || static_cast<uint32_t>(h) != swapchain_height))
        rebuild_swapchain = true;
    if (rebuild_swapchain && !create_swapchain()) {
        static std::atomic<int> lines{0};
        if (lines.fetch_add(1) < 3)
            log_line("bridge: swapchain not created");
        return true;
    }
    // Waits until the GPU has finished the previous frame, because the command buffer and staging
    // memory reused below belong to it.
    VkResult result = vkWaitForFences(device, 1, &frame_fence, VK_TRUE, five_seconds);
    if (result == VK_TIMEOUT) {
        log_line("%s: frame fence %s", "bridge", "timed out");
        return true;
    }
    if (result != VK_SUCCESS) {
        log_line("%s: frame fence %s", "bridge", "failed");
        log_vulkan_failure(result, "vkWaitForFences");
        return true;
    }
    uint32_t index = 0;
    result = vkAcquireNextImageKHR(device, swapchain, five_seconds, acquire_semaphore, VK_NULL_HANDLE, &index);
    // No image was handed out and the fence is still signalled, so returning here leaves the next
    // call free to rebuild and try again.
    if (result == VK_NOT_READY || result == VK_TIMEOUT) {
        log_line("bridge: acquire starved - rebuilding swapchain");
        rebuild_swapchain = true;
        return true;
    }
    static std::atomic<int> out_of_date_lines{0};
    static std::atomic<int> acquire_lines{0};
    if (result == VK_ERROR_OUT_OF_DATE_KHR) {
        if (out_of_date_lines.fetch_add(1) < 6)
            log_line("bridge: acquire OUT_OF_DATE");
        rebuild_swapchain = true;
        return true;
    }
    // VK_SUBOPTIMAL_KHR still delivers an image and signals the semaphore, so that frame carries
    // on.
    if (result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR) {
        if (acquire_lines.fetch_add(1) < 6)
            log_line("bridge: acquire failed (%d) - rebuilding swapchain", static_cast<int>(result));
        rebuild_swapchain = true;
        return log_vulkan_failure(result, "vkAcquireNextImageKHR");
    }
    // Reset only once an image is in hand. Resetting before the acquire would leave the fence
    // unsignalled on the early returns above, and the next call would wait for a submission that
    // never happened.
    vkResetFences(device, 1, &frame_fence);

    const int32_t ew = static_cast<int32_t>(swapchain_width);
    const int32_t eh = static_cast<int32_t>(swapchain_height);
    // The frame is composed at full swapchain size with tightly packed rows, so a width of 1280
    // gives 5120 bytes per row. The last value is true for the two B8G8R8A8 formats, whose red and
    // blue bytes are swapped compared with RGBA.
    const pixel_target target{staging_mapping, ew, eh, ew * 4,
                              swapchain_format == VK_FORMAT_B8G8R8A8_UNORM ||
                                  swapchain_format == VK_FORMAT_B8G8R8A8_SRGB};
    const bridge_layout layout{settings.output == 1, settings.fullscreen, settings.integer_scaling,
                               single,             aspect_width,        aspect_height,
                               bridge_bezel};
    first_rect = compose_bridge_frame(target, pixels, width, height, overlay, overlay_width, overlay_height, layout,
                                      column_map);

    vkResetCommandBuffer(commands, 0);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(commands, &begin);
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    // An undefined old layout lets the driver drop the image's earlier contents, which is fine
    // because the copy overwrites every pixel.
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = images[index];
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr,
                         0, nullptr, 1, &barrier);
    // The row length and image height left at zero mean tightly packed rows, which matches the ew
    // * 4 pitch used when composing.
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {swapchain_width, swapchain_height, 1};
    vkCmdCopyBufferToImage(commands, staging, images[index], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    // The same barrier now moves the image to the layout presentation requires. No destination
    // access is needed, since the semaphore signalled by this submission makes the writes
    // available to the presentation engine.
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = 0;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &barrier);
    vkEndCommandBuffer(commands);

    // The copy may not start until the acquire semaphore signals that the presentation engine has
    // released the image.
    const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &acquire_semaphore;
    submit.pWaitDstStageMask = &wait_stage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &present_semaphores[index];
    // The fence signals when this submission completes, which is what the next call waits for
    // before writing to the staging buffer again.
    if (!check(vkQueueSubmit(queue, 1, &submit, frame_fence), "vkQueueSubmit"))
        return false;
    VkPresentInfoKHR present{};
    present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &present_semaphores[index];
    present.swapchainCount = 1;
    present.pSwapchains = &swapchain;
    present.pImageIndices = &index;
    result = vkQueuePresentKHR(queue, &present);
    reached_queue_present = true;
    // The rebuild is left to the next call. This returns true, but last_present_ok stays false and
    // presented_once is not set here.
    if (result == VK_ERROR_OUT_OF_DATE_KHR || result == VK_SUBOPTIMAL_KHR) {
        rebuild_swapchain = true;
        return true;
    }
    if (result != VK_SUCCESS) {
        log_vulkan_failure(result, "vkQueuePresentKHR");
        log_line("bridge: vkQueuePresentKHR failed (%d)", static_cast<int>(result));
        return false;
    }
    presented_once = true;
    last_present_ok = true;
    return true;
}

// Works on any partly built state, since each handle is checked before release. Children go before
// parents: device objects, then the device, then the surface and messenger, and the instance last.
// Every handle is then reset, so a second call finds nothing to free and init_vulkan can start
// afresh.
void vulkan_output::destroy_device()
{
    if (device) {
        // Nothing below may be destroyed while the GPU still uses it, so this wait has to come
        // before destroy_native and all the releases.
        vkDeviceWaitIdle(device);
        destroy_native();
        if (staging_mapping)
            vkUnmapMemory(device, staging_memory);
        if (staging)
            vkDestroyBuffer(device, staging, nullptr);
        if (staging_memory)
            vkFreeMemory(device, staging_memory, nullptr);
        destroy_attachments();
        if (present_pass)
            vkDestroyRenderPass(device, present_pass, nullptr);
        if (frame_fence)
            vkDestroyFence(device, frame_fence, nullptr);
        if (upload_fence)
            vkDestroyFence(device, upload_fence, nullptr);
        for (VkSemaphore s : present_semaphores)
            vkDestroySemaphore(device, s, nullptr);
        if (acquire_semaphore)
            vkDestroySemaphore(device, acquire_semaphore, nullptr);
        // Destroying the pool also frees the command buffer allocated from it, so commands is only
        // set to null later.
        if (pool)
            vkDestroyCommandPool(device, pool, nullptr);
        if (swapchain)
            vkDestroySwapchainKHR(device, swapchain, nullptr);
        vkDestroyDevice(device, nullptr);
    }
    // The swapchain was created from this surface, so the surface can go only after it, yet before
    // the instance that owns it.
    if (surface)
        SDL_Vulkan_DestroySurface(instance, surface, nullptr);
    if (messenger) {
        auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
        if (destroy)
            destroy(instance, messenger, nullptr);
    }
    if (instance)
        vkDestroyInstance(instance, nullptr);
    instance = VK_NULL_HANDLE;
    messenger = VK_NULL_HANDLE;
    surface = VK_NULL_HANDLE;
    physical = VK_NULL_HANDLE;
    device = VK_NULL_HANDLE;
    queue_family = UINT32_MAX;
    queue = VK_NULL_HANDLE;
    swapchain = VK_NULL_HANDLE;
    swapchain_width = swapchain_height = 0;
    images.clear();
    pool = VK_NULL_HANDLE;
    commands = VK_NULL_HANDLE;
    acquire_semaphore = VK_NULL_HANDLE;
    present_semaphores.clear();
    frame_fence = VK_NULL_HANDLE;
    upload_fence = VK_NULL_HANDLE;
    present_pass = VK_NULL_HANDLE;
    views.clear();
    framebuffers.clear();
    staging = VK_NULL_HANDLE;
    staging_memory = VK_NULL_HANDLE;
    staging_capacity = 0;
    staging_mapping = nullptr;
    rebuild_swapchain = true;
    native_latched = false;
}
