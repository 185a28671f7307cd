// The Vulkan native path: the picture, its board colour pass, borders, bezel and overlays drawn
// straight into the swapchain image, and the scene sheets the board memories are kept in.
#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "config/paths.h"
#include "video/output_presenter.h"
#include "video/presenter_layout.h"
#include "video/vulkan_output.h"

namespace {

// The limit in nanoseconds for fence waits and image acquisition. A GPU that stops answering then
// yields a failure the caller can handle, instead of blocking the render thread for ever.
constexpr uint64_t five_seconds = 5'000'000'000ull;

// These tables are SPIR-V words included at build time. They have to stay arrays, because the size
// passed to `make_module` comes from `sizeof`, which on a pointer would give the pointer's size.
const uint32_t picture_vert_spv[] = {
#include "picture.vert.inc"
};
const uint32_t picture_frag_spv[] = {
#include "picture.frag.inc"
};
const uint32_t overlay_vert_spv[] = {
#include "overlay.vert.inc"
};
const uint32_t overlay_frag_spv[] = {
#include "overlay.frag.inc"
};
// Besides the solid fills, this vertex shader serves the System 22 text pipeline and both Model 2
// layer pipelines, so its outputs have to suit all of their fragment shaders.
const uint32_t solid_vert_spv[] = {
#include "solid.vert.inc"
};
const uint32_t solid_frag_spv[] = {
#include "solid.frag.inc"
};
const uint32_t system22_polygon_vert_spv[] = {
#include "system22_polygon.vert.inc"
};
const uint32_t system22_polygon_frag_spv[] = {
#include "system22_polygon.frag.inc"
};
const uint32_t system22_text_frag_spv[] = {
#include "system22_text.frag.inc"
};
const uint32_t model2_polygon_vert_spv[] = {
#include "model2_polygon.vert.inc"
};
const uint32_t model2_polygon_frag_spv[] = {
#include "model2_polygon.frag.inc"
};
const uint32_t model2_layer_frag_spv[] = {
#include "model2_layer.frag.inc"
};

// Success short-circuits, so nothing is logged for it. On any other result the value is whatever
// `log_vulkan_failure` returns, which the callers treat as false.
bool check(VkResult result, const char* call) { return result == VK_SUCCESS || log_vulkan_failure(result, call); }

// Sizes and formats of the twelve scene sheets, and how much `upload_sheet` takes of each.
struct sheet_spec {
    uint32_t width, height, layers;
    VkFormat format;
    // Read for the sheets that are not deferred. A deferred sheet takes exactly the size of its
    // image and refuses anything shorter.
    std::size_t limit;
    // A deferred sheet is copied to its own staging buffer and recorded into the next present's
    // command buffer. The others are uploaded at once, and the caller waits for the GPU to finish.
    bool deferred;
};
// The position in this table is the sheet index that callers pass and the descriptor updates use:
// 0 to 4 feed the System 22 polygons, 5, 6 and 3 its text, 7 and 8 the Model 2 back and front
// layers, 9 to 11 the Model 2 polygons. Reordering the rows means changing all of those.
constexpr sheet_spec sheet_specs[12] = {
    {2048, 1024, 8, VK_FORMAT_R8_UINT, 16u << 20, false},
    {256, 4096, 1, VK_FORMAT_R16_UINT, 2u << 20, false},
    {1024, 512, 1, VK_FORMAT_R8_UINT, 512u << 10, false},
    {256, 128, 3, VK_FORMAT_R8_UINT, 98304, true},
    {1024, 1024, 16, VK_FORMAT_R8_UINT, 16u << 20, false},
    {512, 256, 1, VK_FORMAT_R8_UINT, 131072, true},
    {64, 64, 1, VK_FORMAT_R16_UINT, 8192, true},
    {496, 384, 1, VK_FORMAT_R8G8B8A8_UNORM, 761856, true},
    {496, 384, 1, VK_FORMAT_R8G8B8A8_UNORM, 761856, true},
    {1024, 1024, 2, VK_FORMAT_R8_UINT, 2u << 20, false},
    {256, 128, 1, VK_FORMAT_R8_UINT, 32768, true},
    {1024, 64, 1, VK_FORMAT_R8G8B8A8_UNORM, 262144, true},
};

std::size_t texel_bytes(int32_t format)
{
    switch (format) {
    case VK_FORMAT_R8G8B8A8_UNORM:
    case VK_FORMAT_B8G8R8A8_UNORM:
        return 4;
    case VK_FORMAT_R16_UINT:
        return 2;
    // Stands for the one-byte formats. A wider format needs its own case, or the sizes derived
    // from this would be too small for the copy into the image.
    default:
        return 1;
    }
}

std::size_t sheet_bytes(const sheet_image& sheet)
{
    // Tightly packed bytes over all layers: 256 x 128 x 3 at one byte per texel is 98304. A sheet
    // without an image has width and height 0 and so gives 0.
    return texel_bytes(sheet.format) * sheet.width * sheet.height * std::max<uint32_t>(sheet.layers, 1);
}

// Moves all layers of a colour sheet from one layout to another. The access masks and stages say
// what must have finished before the change and what waits for it. The aspect is fixed to colour,
// so the depth sheet cannot go through here.
void layout_barrier(VkCommandBuffer buffer, const sheet_image& sheet, VkImageLayout from, VkImageLayout to,
                    VkAccessFlags src_access, VkAccessFlags dst_access, VkPipelineStageFlags src_stage,
                    VkPipelineStageFlags dst_stage)
{
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcAccessMask = src_access;
    barrier.dstAccessMask = dst_access;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = sheet.image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, std::max<uint32_t>(sheet.layers, 1)};
    vkCmdPipelineBarrier(buffer, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

// Undefined -> transfer destination, the copy, then shader-read-only for the fragment stage.
void record_copy_into(VkCommandBuffer buffer, VkBuffer source, VkDeviceSize offset, const sheet_image& sheet)
{
    // Naming the old layout as undefined works whatever layout the image is in, at the price of
    // its contents. That costs nothing here, because the copy below rewrites the whole image.
    layout_barrier(buffer, sheet, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                   VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkBufferImageCopy copy{};
    copy.bufferOffset = offset;
    // All layers go in one copy. The row length and image height are left at zero, which means
    // tightly packed, so layer n is read from `offset` plus n times the bytes of one layer.
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, std::max<uint32_t>(sheet.layers, 1)};
    copy.imageExtent = {sheet.width, sheet.height, 1};
    vkCmdCopyBufferToImage(buffer, source, sheet.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    layout_barrier(buffer, sheet, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                   VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                   VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
}

// The part of `rect` inside the extent; empty when nothing is left.
VkRect2D clip_to(const screen_rect& rect, VkExtent2D extent)
{
    // Vulkan does not accept a negative scissor offset, so the left and top edges stop at 0. A
    // rect at x = -10 with width 100 on a 60 pixel wide extent becomes x = 0, width 60.
    const int32_t x0 = std::max(rect.x, 0), y0 = std::max(rect.y, 0);
    const int32_t x1 = std::min(rect.x + rect.width, static_cast<int32_t>(extent.width));
    const int32_t y1 = std::min(rect.y + rect.height, static_cast<int32_t>(extent.height));
    if (x1 <= x0 || y1 <= y0)
        return {{0, 0}, {0, 0}};
    return {{x0, y0}, {static_cast<uint32_t>(x1 - x0), static_cast<uint32_t>(y1 - y0)}};
}

// Sets the dynamic state for one rect and reports whether any of it can be seen; on false nothing
// is set and the callers skip their draw.
bool set_viewport(VkCommandBuffer buffer, const screen_rect& rect, VkExtent2D extent)
{
    const VkRect2D scissor = clip_to(rect, extent);
    if (scissor.extent.width == 0 || scissor.extent.height == 0)
        return false;
    // The viewport keeps the whole rect while the scissor holds the visible part, so a picture
    // that hangs over the edge is cropped and not squeezed.
    const VkViewport viewport{static_cast<float>(rect.x), static_cast<float>(rect.y),
                              static_cast<float>(std::max(rect.width, 1)),
                              static_cast<float>(std::max(rect.height, 1)), 0.0f, 1.0f};
    vkCmdSetViewport(buffer, 0, 1, &viewport);
    vkCmdSetScissor(buffer, 0, 1, &scissor);
    return true;
}

VkShaderModule make_module(VkDevice device, const uint32_t* code, std::size_t bytes)
{
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    // In bytes, although the code pointer is to 32-bit words.
    info.codeSize = bytes;
    info.pCode = code;
    VkShaderModule module = VK_NULL_HANDLE;
    if (!check(vkCreateShaderModule(device, &info, nullptr, &module), "vkCreateShaderModule"))
        return VK_NULL_HANDLE;
    return module;
}

// `alpha` is ordinary source-over blending by the fragment's alpha. `dual_source` takes its factor
// from a second colour output, and `under_text` from the alpha already stored in the target.
enum class blending { none, alpha, dual_source, under_text };

// The defaults describe a four-vertex strip drawn without a vertex buffer, depth or blending, so a
// caller sets just what differs. The pointers are borrowed: what they refer to has to live until
// the pipeline has been created.
struct pipeline_shape {
    const VkPipelineVertexInputStateCreateInfo* input = nullptr; // none: no vertex input
    VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    bool depth = false;
    VkCompareOp depth_compare = VK_COMPARE_OP_LESS;
    blending blend = blending::none;
    const VkSpecializationInfo* fragment_constants = nullptr;
};

// Dynamic viewport and scissor, no culling, one sample; subpass 0 of `pass`.
bool create_scene_pipeline(VkDevice device, VkRenderPass pass, VkPipelineLayout layout, VkShaderModule vertex,
                           VkShaderModule fragment, const pipeline_shape& shape, VkPipeline& out)
{
    VkPipelineShaderStageCreateInfo stages[2]{};
    for (auto& stage : stages) {
        stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        stage.pName = "main";
    }
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = vertex;
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = fragment;
    // Specialization constants reach the fragment stage alone; the vertex stage is built without
    // any.
    stages[1].pSpecializationInfo = shape.fragment_constants;
    // An empty state for the strips. They are drawn as four vertices with no buffer bound, so
    // their vertex shader has no attributes to read and works from the vertex index.
    VkPipelineVertexInputStateCreateInfo no_input{};
    no_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    VkPipelineInputAssemblyStateCreateInfo assembly{};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = shape.topology;
    VkPipelineViewportStateCreateInfo viewport{};
    viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster{};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineDepthStencilStateCreateInfo depth{};
    depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    // Testing and writing are switched together. With both off, draw order alone decides what
    // covers what.
    depth.depthTestEnable = shape.depth ? VK_TRUE : VK_FALSE;
    depth.depthWriteEnable = shape.depth ? VK_TRUE : VK_FALSE;
    depth.depthCompareOp = shape.depth_compare;
    depth.maxDepthBounds = 1.0f;
    VkPipelineColorBlendAttachmentState attachment{};
    attachment.blendEnable = shape.blend == blending::none ? VK_FALSE : VK_TRUE;
    attachment.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    // Needs the device's dual-source blending feature, which is why `scene_prerequisites` checks
    // for it before a pipeline of this shape is built.
    if (shape.blend == blending::dual_source) {
        attachment.srcColorBlendFactor = VK_BLEND_FACTOR_SRC1_ALPHA;
        attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA;
    } else if (shape.blend == blending::under_text) {
        // Polygons marked as drawn over the text keep it behind them (their alpha is 1).
        attachment.srcColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
        // The result is text x (1 - stored alpha) + stored colour x stored alpha. Where the target
        // holds alpha 0, as after the scene pass clear, the text colour replaces what is there;
        // where a polygon left alpha 1, the polygon stays.
        attachment.dstColorBlendFactor = VK_BLEND_FACTOR_DST_ALPHA;
    }
    attachment.colorBlendOp = VK_BLEND_OP_ADD;
    // Alpha is replaced and not blended, so the value a polygon writes is exactly what the text
    // pass later finds in the target.
    attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
    attachment.alphaBlendOp = VK_BLEND_OP_ADD;
    attachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                                VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo blend{};
    blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    blend.attachmentCount = 1;
    blend.pAttachments = &attachment;
    // As these two are dynamic, a change of window or picture size needs no new pipeline, but each
    // command buffer must set both before its first draw.
    const VkDynamicState dynamic_states[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{};
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamic_states;
    VkGraphicsPipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = shape.input ? shape.input : &no_input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = layout;
    info.renderPass = pass;
    return check(vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &out),
                 "vkCreateGraphicsPipelines");
}

bool make_strip_pipeline(VkDevice device, VkRenderPass pass, VkPipelineLayout layout, VkShaderModule vertex,
                         VkShaderModule fragment, bool blend, VkPipeline& out,
                         const VkSpecializationInfo* fragment_constants = nullptr)
{
    pipeline_shape shape;
    shape.blend = blend ? blending::alpha : blending::none;
    shape.fragment_constants = fragment_constants;
    return create_scene_pipeline(device, pass, layout, vertex, fragment, shape, out);
}

// Float attributes at the given component counts, packed one after another in a stride.
struct vertex_layout {
    std::vector<VkVertexInputAttributeDescription> attributes;
    VkVertexInputBindingDescription binding{};
    VkPipelineVertexInputStateCreateInfo info{};
    // Locations follow the order of the list, and each offset grows by four bytes per component:
    // {3, 1} puts location 0 at offset 0 and location 1 at 12. A count indexes `formats`, so it
    // has to lie between 1 and 4. The list has to mirror the vertex struct field by field, since
    // the stride is taken as given and not compared with the sum.
    vertex_layout(std::initializer_list<uint32_t> components, uint32_t stride)
    {
        uint32_t offset = 0, location = 0;
        static constexpr VkFormat formats[5] = {VK_FORMAT_UNDEFINED, VK_FORMAT_R32_SFLOAT, VK_FORMAT_R32G32_SFLOAT,
                                                VK_FORMAT_R32G32B32_SFLOAT, VK_FORMAT_R32G32B32A32_SFLOAT};
        for (uint32_t n : components) {
            attributes.push_back({location++, 0, formats[n], offset});
            offset += n * 4;
        }
        binding = {0, stride, VK_VERTEX_INPUT_RATE_VERTEX};
        info.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
        info.vertexBindingDescriptionCount = 1;
        info.pVertexBindingDescriptions = &binding;
        info.vertexAttributeDescriptionCount = static_cast<uint32_t>(attributes.size());
        // Taken once the vector is full, because a later push_back could move the elements and
        // leave this pointer behind.
        info.pVertexAttributeDescriptions = attributes.data();
    }
    // `info` points into this very object, so a copy would carry pointers to the original's
    // members.
    vertex_layout(const vertex_layout&) = delete;
};

// Binding 0 a uniform buffer when `uniform`, then `samplers` combined image samplers.
VkDescriptorSetLayout create_scene_set_layout(VkDevice device, bool uniform, uint32_t samplers)
{
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    if (uniform)
        bindings.push_back({0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1,
                            VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, nullptr});
    // The binding number is the count so far, so samplers start at 1 behind a uniform buffer and
    // at 0 without one. The descriptor updates below use the same numbering.
    for (uint32_t i = 0; i < samplers; ++i)
        bindings.push_back({static_cast<uint32_t>(bindings.size()), VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                            VK_SHADER_STAGE_FRAGMENT_BIT, nullptr});
    VkDescriptorSetLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = static_cast<uint32_t>(bindings.size());
    info.pBindings = bindings.data();
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    if (!check(vkCreateDescriptorSetLayout(device, &info, nullptr, &layout), "vkCreateDescriptorSetLayout"))
        return VK_NULL_HANDLE;
    return layout;
}

VkDescriptorSetLayout make_sampler_set_layout(VkDevice device, uint32_t count)
{
    return create_scene_set_layout(device, false, count);
}

VkPipelineLayout make_pipeline_layout(VkDevice device, VkDescriptorSetLayout set, uint32_t push_bytes,
                                      VkShaderStageFlags push_stage = VK_SHADER_STAGE_FRAGMENT_BIT)
{
    VkPushConstantRange range{push_stage, 0, push_bytes};
    VkPipelineLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    // A null set or zero push bytes turns the matching count to 0, which makes Vulkan ignore the
    // pointer beside it. A push constant range of size zero would not be allowed.
    info.setLayoutCount = set ? 1 : 0;
    info.pSetLayouts = &set;
    info.pushConstantRangeCount = push_bytes ? 1 : 0;
    info.pPushConstantRanges = &range;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    if (!check(vkCreatePipelineLayout(device, &info, nullptr, &layout), "vkCreatePipelineLayout"))
        return VK_NULL_HANDLE;
    return layout;
}

// Keeps the pointer and not a copy of the text, so the reasons given to `decline` must outlive the
// call, as string literals do.
std::atomic<const char*> last_printed_decline{nullptr};
// These counters cap messages that could otherwise repeat with each frame. Being global, they are
// shared by all outputs and do not start again when an output is rebuilt.
std::atomic<int> latched_lines{0};
std::atomic<int> unusable_lines{0};
std::atomic<int> retry_failed_lines{0};
std::atomic<int> out_of_date_lines{0};
std::atomic<int> refusal_lines{0};
std::atomic<int> prerequisite_lines{0};
std::atomic<int> fence_lines{0};
std::atomic<int> target_lines{0};

} // namespace

presenter_counter_values& presenter_counters()
{
    // One instance for the whole process, so the counts add up over all outputs.
    static presenter_counter_values counters;
    return counters;
}

// Called before a resource is replaced that a submitted frame may still be using. The stall is
// costly, which is why these waits are counted and the callers first check whether a replacement
// is needed at all.
void vulkan_output::wait_device_idle()
{
    ++presenter_counters().device_idle_waits;
    vkDeviceWaitIdle(device);
}

// Makes a buffer the CPU can write directly and keeps it mapped for its whole life. A buffer
// already held in `made` is destroyed first, so the caller has to be sure that the GPU has
// finished with it.
bool vulkan_output::create_host_buffer(host_buffer& made, VkDeviceSize bytes, VkBufferUsageFlags usage)
{
    destroy_host_buffer(made);
    VkBufferCreateInfo b{};
    b.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    b.size = bytes;
    b.usage = usage;
    b.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (!check(vkCreateBuffer(device, &b, nullptr, &made.buffer), "vkCreateBuffer"))
        return false;
    VkMemoryRequirements req{};
    vkGetBufferMemoryRequirements(device, made.buffer, &req);
    VkPhysicalDeviceMemoryProperties props{};
    vkGetPhysicalDeviceMemoryProperties(physical, &props);
    // Coherent memory is demanded so that a plain memcpy is enough; otherwise each write would
    // need a flush before the submit and each read back an invalidate.
    const VkMemoryPropertyFlags host = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    uint32_t type = UINT32_MAX;
    for (uint32_t i = 0; i < props.memoryTypeCount && type == UINT32_MAX; ++i)
        if ((req.memoryTypeBits & (1u << i)) && (props.memoryTypes[i].propertyFlags & host) == host)
            type = i;
    if (type == UINT32_MAX) {
        destroy_host_buffer(made);
        return false;
    }
    VkMemoryAllocateInfo m{};
    m.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    m.allocationSize = req.size;
    m.memoryTypeIndex = type;
    void* mapped = nullptr;
    if (!check(vkAllocateMemory(device, &m, nullptr, &made.memory), "vkAllocateMemory") ||
        !check(vkBindBufferMemory(device, made.buffer, made.memory, 0), "vkBindBufferMemory") ||
        !check(vkMapMemory(device, made.memory, 0, VK_WHOLE_SIZE, 0, &mapped), "vkMapMemory")) {
        // The half-made buffer is taken down and zeroed, so its capacity is 0 and the next
        // `ensure_` call tries again.
        destroy_host_buffer(made);
        return false;
    }
    made.mapping = static_cast<uint8_t*>(mapped);
    made.capacity = bytes;
    return true;
}

// Tests each handle on its own because creation can stop half way. The reset at the end makes a
// second call do nothing.
void vulkan_output::destroy_host_buffer(host_buffer& buffer)
{
    if (buffer.mapping)
        vkUnmapMemory(device, buffer.memory);
    if (buffer.buffer)
        vkDestroyBuffer(device, buffer.buffer, nullptr);
    if (buffer.memory)
        vkFreeMemory(device, buffer.memory, nullptr);
    buffer = {};
}

// Grows when needed and does not shrink. Replacing the buffer loses what was written to it, so
// this has to be called before pixels are copied in, and `present_native` first adds up all it
// will need.
bool vulkan_output::ensure_upload_buffer(VkDeviceSize bytes)
{
    if (upload.capacity >= bytes)
        return true;
    // The old buffer may still be the source of a copy in the frame in flight.
    wait_device_idle();
    return create_host_buffer(upload, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
}

// The view goes before its image and the image before its memory. Zeroing the struct also sets the
// size to 0, so the size comparisons elsewhere see a mismatch and create the image anew.
void vulkan_output::destroy_sheet_image(sheet_image& sheet)
{
    if (sheet.view)
        vkDestroyImageView(device, sheet.view, nullptr);
    if (sheet.image)
        vkDestroyImage(device, sheet.image, nullptr);
    if (sheet.memory)
        vkFreeMemory(device, sheet.memory, nullptr);
    sheet = {};
}

// Replaces whatever the sheet held, so the GPU must be done with the old image. The new one has
// undefined contents and layout until it is uploaded, cleared or rendered to, and descriptor sets
// that named the old view have to be written again.
bool vulkan_output::create_sheet_image(sheet_image& sheet, uint32_t width, uint32_t height, uint32_t layers,
                                       VkFormat format, VkImageUsageFlags usage, VkImageAspectFlags aspect)
{
    destroy_sheet_image(sheet);
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {width, height, 1};
    info.mipLevels = 1;
    info.arrayLayers = std::max<uint32_t>(layers, 1);
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (!check(vkCreateImage(device, &info, nullptr, &sheet.image), "vkCreateImage"))
        return false;
    ++presenter_counters().images_created;
    VkMemoryRequirements req{};
    vkGetImageMemoryRequirements(device, sheet.image, &req);
    VkPhysicalDeviceMemoryProperties props{};
    vkGetPhysicalDeviceMemoryProperties(physical, &props);
    uint32_t type = UINT32_MAX;
    for (uint32_t i = 0; i < props.memoryTypeCount && type == UINT32_MAX; ++i)
        if ((req.memoryTypeBits & (1u << i)) &&
            (props.memoryTypes[i].propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT))
            type = i;
    // Device-local memory is required; there is no second search for another kind.
    if (type == UINT32_MAX) {
        destroy_sheet_image(sheet);
        return false;
    }
    VkMemoryAllocateInfo m{};
    m.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    m.allocationSize = req.size;
    m.memoryTypeIndex = type;
    if (!check(vkAllocateMemory(device, &m, nullptr, &sheet.memory), "vkAllocateMemory") ||
        !check(vkBindImageMemory(device, sheet.image, sheet.memory, 0), "vkBindImageMemory")) {
        destroy_sheet_image(sheet);
        return false;
    }
    VkImageViewCreateInfo view{};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = sheet.image;
    // The shader's sampler type has to agree with this: a sheet with more than one layer is seen
    // as an array, and one with a single layer as a plain 2D image.
    view.viewType = layers > 1 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
    view.format = format;
    view.subresourceRange = {aspect, 0, 1, 0, info.arrayLayers};
    if (!check(vkCreateImageView(device, &view, nullptr, &sheet.view), "vkCreateImageView")) {
        destroy_sheet_image(sheet);
        return false;
    }
    // Filled in last, so a sheet whose creation failed keeps size 0 and cannot be mistaken for a
    // finished one.
    sheet.width = width;
    sheet.height = height;
    sheet.layers = layers;
    sheet.format = format;
    return true;
}

// Gives a command buffer that is already recording, or null on failure. It is meant to end in
// `submit_one_time`, which also frees it.
VkCommandBuffer vulkan_output::begin_one_time()
{
    VkCommandBufferAllocateInfo a{};
    a.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    a.commandPool = pool;
    a.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    a.commandBufferCount = 1;
    VkCommandBuffer buffer = VK_NULL_HANDLE;
    if (!check(vkAllocateCommandBuffers(device, &a, &buffer), "vkAllocateCommandBuffers"))
        return VK_NULL_HANDLE;
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (!check(vkBeginCommandBuffer(buffer, &begin), "vkBeginCommandBuffer")) {
        vkFreeCommandBuffers(device, pool, 1, &buffer);
        return VK_NULL_HANDLE;
    }
    return buffer;
}

// Ends, submits with the upload fence and waits for it; frees the buffer either way.
bool vulkan_output::submit_one_time(VkCommandBuffer buffer)
{
    bool ok = check(vkEndCommandBuffer(buffer), "vkEndCommandBuffer");
    if (ok) {
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &buffer;
        ++presenter_counters().queue_submissions;
        ok = check(vkQueueSubmit(queue, 1, &submit, upload_fence), "vkQueueSubmit");
    }
    if (ok) {
        // Blocks until the GPU has run the commands, so on success the source buffer can be reused
        // or destroyed at once.
        const VkResult result = vkWaitForFences(device, 1, &upload_fence, VK_TRUE, five_seconds);
        if (result == VK_TIMEOUT)
            log_line("upload fence timed out");
        // A timeout has just been logged, so only the other failures go on to
        // `log_vulkan_failure`.
        ok = result == VK_SUCCESS || (result != VK_TIMEOUT && log_vulkan_failure(result, "vkWaitForFences"));
        if (result == VK_SUCCESS)
            vkResetFences(device, 1, &upload_fence);
    }
    vkFreeCommandBuffers(device, pool, 1, &buffer);
    return ok;
}

// Fills the sheet with zeros and leaves it in the layout the shaders expect, so a scene can sample
// a sheet that has had no upload yet.
bool vulkan_output::clear_sheet_image(sheet_image& sheet)
{
    VkCommandBuffer buffer = begin_one_time();
    if (!buffer)
        return false;
    layout_barrier(buffer, sheet, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                   VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    const VkClearColorValue zero{};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, std::max<uint32_t>(sheet.layers, 1)};
    vkCmdClearColorImage(buffer, sheet.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
    layout_barrier(buffer, sheet, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                   VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                   VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    return submit_one_time(buffer);
}

// The immediate upload: it fills the shared buffer, records one copy and waits for it. It does not
// check for the native path itself, which lets `ensure_native_path` use it while that path is
// still being built.
bool vulkan_output::upload_sheet_image(sheet_image& sheet, const uint8_t* bytes, std::size_t size)
{
    const std::size_t total = sheet_bytes(sheet);
    // Sized for the whole image and not for `size`, because the copy reads the full image whatever
    // the caller supplied.
    if (!ensure_upload_buffer(total))
        return false;
    // The upload buffer also carries the frame in flight: let that frame finish first.
    if (vkWaitForFences(device, 1, &frame_fence, VK_TRUE, five_seconds) != VK_SUCCESS)
        return false;
    const std::size_t used = std::min(size, total);
    if (used)
        std::memcpy(upload.mapping, bytes, used);
    // Short input is padded with zeros and surplus input is dropped, so no bytes of an earlier
    // upload end up in the image.
    std::memset(upload.mapping + used, 0, total - used);
    VkCommandBuffer buffer = begin_one_time();
    if (!buffer)
        return false;
    record_copy_into(buffer, upload.buffer, 0, sheet);
    return submit_one_time(buffer);
}

bool vulkan_output::create_present_pipelines()
{
    VkSamplerCreateInfo s{};
    s.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    s.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    s.addressModeU = s.addressModeV = s.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    s.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
    // The sheets have one mip level, so sampling is held to level 0.
    s.maxLod = 0.0f;
    s.magFilter = s.minFilter = VK_FILTER_NEAREST;
    if (!check(vkCreateSampler(device, &s, nullptr, &nearest_sampler), "vkCreateSampler"))
        return false;
    s.magFilter = s.minFilter = VK_FILTER_LINEAR;
    if (!check(vkCreateSampler(device, &s, nullptr, &linear_sampler), "vkCreateSampler"))
        return false;
    // Binding 0 is the picture and binding 1 the gamma table, as `update_present_descriptors`
    // writes them.
    picture_set_layout = make_sampler_set_layout(device, 2);
    overlay_set_layout = make_sampler_set_layout(device, 1);
    if (!picture_set_layout || !overlay_set_layout)
        return false;
    picture_layout = make_pipeline_layout(device, picture_set_layout, sizeof(post_constants));
    overlay_layout = make_pipeline_layout(device, overlay_set_layout, 0);
    // 16 bytes hold the four floats of one RGBA colour, which `draw_solid` pushes. With no
    // descriptor set, the set layout is null.
    solid_layout = make_pipeline_layout(device, VK_NULL_HANDLE, 16);
    if (!picture_layout || !overlay_layout || !solid_layout)
        return false;
    VkShaderModule modules[6] = {
        make_module(device, picture_vert_spv, sizeof picture_vert_spv),
        make_module(device, picture_frag_spv, sizeof picture_frag_spv),
        make_module(device, overlay_vert_spv, sizeof overlay_vert_spv),
        make_module(device, overlay_frag_spv, sizeof overlay_frag_spv),
        make_module(device, solid_vert_spv, sizeof solid_vert_spv),
        make_module(device, solid_frag_spv, sizeof solid_frag_spv),
    };
    bool ok = std::all_of(std::begin(modules), std::end(modules), [](VkShaderModule m) { return m != nullptr; });
    for (uint32_t variant = 0; variant < 4; ++variant) {
        // Specialization constants of type bool are 32-bit Booleans.
        const VkBool32 values[2] = {(variant & 2) ? VK_TRUE : VK_FALSE, (variant & 1) ? VK_TRUE : VK_FALSE};
        const VkSpecializationMapEntry entries[2] = {{0, 0, sizeof(VkBool32)}, {1, sizeof(VkBool32), sizeof(VkBool32)}};
        const VkSpecializationInfo constants{2, entries, sizeof values, values};
        ok = ok && make_strip_pipeline(device, present_pass, picture_layout, modules[0], modules[1], false,
                                       picture_pipelines[variant], &constants);
    }
    ok = ok && make_strip_pipeline(device, present_pass, overlay_layout, modules[2], modules[3], true,
                                   overlay_pipeline);
    ok = ok && make_strip_pipeline(device, present_pass, solid_layout, modules[4], modules[5], false,
                                   solid_pipeline);
    // Modules are needed just while pipelines are created, so they are released here whether or
    // not creation succeeded.
    for (VkShaderModule m : modules)
        if (m)
            vkDestroyShaderModule(device, m, nullptr);
    return ok;
}

// Builds everything a native present needs on first use: pipelines, descriptor sets, the gamma
// table and placeholder overlay images. Later calls return at the first test. An unusable
// swapchain is retried from time to time, while a failure in building the rest turns the path off
// for good.
bool vulkan_output::ensure_native_path()
{
    if (native_ready)
        return true;
    if (native_latched) {
        if (latched_lines.fetch_add(1) < 3)
            log_line("native path: latched off");
        return false;
    }
    if (!device)
        return false;
    if (!attachable() || !present_pass || framebuffers.empty()) {
        // Spaces out the attempts. The first call tries at once and sets the counter to 30; the
        // next 29 calls count it down to 1 and return, and the call after that tries again.
        if (native_retry >= 2) {
            --native_retry;
            return false;
        }
        native_retry = 30;
        if (unusable_lines.fetch_add(1) < 6)
            log_line("native path: swapchain not usable (attachable=%d render_pass=%d framebuffers=%zu) - retrying",
                     attachable() ? 1 : 0, present_pass ? 1 : 0, framebuffers.size());
        rebuild_swapchain = true;
        if (create_swapchain() && attachable() && present_pass) {
            log_line("native path: swapchain recovered");
        } else {
            if (retry_failed_lines.fetch_add(1) < 6)
                log_line("native path: swapchain retry failed");
            return false;
        }
    }
    // Comes after the swapchain checks because the pipelines are built against `present_pass`.
    bool ok = create_present_pipelines();
    if (ok) {
        // The sets below use 2 + 5 x 1 = 7 samplers in 6 sets, so the pool has a little room left.
        VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 9};
        VkDescriptorPoolCreateInfo p{};
        p.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
        p.maxSets = 7;
        p.poolSizeCount = 1;
        p.pPoolSizes = &size;
        ok = check(vkCreateDescriptorPool(device, &p, nullptr, &descriptor_pool), "vkCreateDescriptorPool");
    }
    if (ok) {
        // The first set is the picture's and the other five go to the overlay slots in order,
        // which limits `slots` to five entries.
        VkDescriptorSetLayout layouts[6] = {picture_set_layout, overlay_set_layout, overlay_set_layout,
                                            overlay_set_layout, overlay_set_layout, overlay_set_layout};
        VkDescriptorSet sets[6]{};
        VkDescriptorSetAllocateInfo a{};
        a.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        a.descriptorPool = descriptor_pool;
        a.descriptorSetCount = 6;
        a.pSetLayouts = layouts;
        ok = check(vkAllocateDescriptorSets(device, &a, sets), "vkAllocateDescriptorSets");
        picture_set = sets[0];
        for (std::size_t i = 0; i < slots.size(); ++i)
            slots[i].set = sets[i + 1];
    }
    if (ok) {
        uint8_t identity[768];
        // Each channel's 256 entries map a value to itself (entry 300, for example, is 44 of the
        // green table), so the board colour pass has a neutral gamma until a real table arrives.
        for (int i = 0; i < 768; ++i)
            identity[i] = static_cast<uint8_t>(i & 255);
        ok = create_sheet_image(gamma_sheet, 256, 1, 3, VK_FORMAT_R8_UINT,
                                VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, VK_IMAGE_ASPECT_COLOR_BIT) &&
             upload_sheet_image(gamma_sheet, identity, sizeof identity);
        std::memcpy(gamma_cache.data(), identity, sizeof identity);
        // The cache counts as valid only when the identity table has reached the GPU; a real table
        // equal to it is then skipped by `upload_gamma_table`.
        gamma_cached = ok;
    }
    // Each slot starts with one transparent pixel, so its descriptor set has an image view to
    // refer to before a real overlay is given.
    const uint8_t clear_pixel[4] = {0, 0, 0, 0};
    for (overlay_slot& s : slots) {
        ok = ok &&
             create_sheet_image(s.sheet, 1, 1, 1, VK_FORMAT_R8G8B8A8_UNORM,
                                VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, VK_IMAGE_ASPECT_COLOR_BIT) &&
             upload_sheet_image(s.sheet, clear_pixel, sizeof clear_pixel);
        s.shown = false;
    }
    if (!ok) {
        give_up_native();
        return false;
    }
    // The sets have been allocated but not written; the next present fills them in.
    descriptors_valid = false;
    native_ready = true;
    return true;
}

// Turns the native path off. The latch makes later calls fail early, and `destroy_native` does not
// clear it. The resources made so far are kept until that function runs.
void vulkan_output::give_up_native()
{
    native_ready = false;
    native_latched = true;
    log_line("native path gave up permanently");
    std::fprintf(stderr, "Vulkan native render path unavailable; falling back to the transfer blit path\n");
}

// Each decline goes to the log, but stderr gets a line only when the reason differs from the last
// one printed, so a run of equal declines prints once. The constant false lets callers write
// `return decline(...)`.
bool vulkan_output::decline(const char* line, const char* reason)
{
    log_line("%s", line);
    const char* last = last_printed_decline.load();
    if (!last || std::strcmp(last, reason) != 0) {
        std::fprintf(stderr, "Vulkan frame declined: %s\n", reason);
        last_printed_decline.store(reason);
    }
    return false;
}

// Points the picture and overlay sets at the current images. Sets that a pending command buffer
// uses must not be rewritten, so `present_native` calls this after its fence wait and before
// recording.
void vulkan_output::update_present_descriptors()
{
    // Room for two picture bindings and five slots. The writes point into `images`, so both arrays
    // have to last until the update call.
    VkDescriptorImageInfo images[7]{};
    VkWriteDescriptorSet writes[7]{};
    uint32_t count = 0;
    const auto add = [&](VkDescriptorSet set, uint32_t binding, const sheet_image& sheet, VkSampler sampler) {
        // A sheet without an image is left out, since a null view may not be written to the set.
        if (!sheet.view)
            return;
        images[count] = {sampler, sheet.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        VkWriteDescriptorSet& w = writes[count];
        w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        w.dstSet = set;
        w.dstBinding = binding;
        w.descriptorCount = 1;
        w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        w.pImageInfo = &images[count];
        ++count;
    };
    // The filter is part of the descriptor, so a change of `linear_copy` has to mark the
    // descriptors invalid.
    add(picture_set, 0, frame_sheet, linear_copy ? linear_sampler : nearest_sampler);
    add(picture_set, 1, gamma_sheet, nearest_sampler);
    for (overlay_slot& s : slots)
        add(s.set, 0, s.sheet, linear_sampler);
    vkUpdateDescriptorSets(device, count, writes, 0, nullptr);
    descriptors_valid = true;
}

// Stretches the slot's image over the rect by way of the viewport. Sizes below 1 are raised to 1,
// so an empty rect still gives a valid viewport.
void vulkan_output::draw_overlay_slot(VkCommandBuffer buffer, const overlay_slot& s, const screen_rect& rect)
{
    const screen_rect r{rect.x, rect.y, std::max(rect.width, 1), std::max(rect.height, 1)};
    if (!set_viewport(buffer, r, extent()))
        return;
    vkCmdBindPipeline(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, overlay_pipeline);
    vkCmdBindDescriptorSets(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, overlay_layout, 0, 1, &s.set, 0, nullptr);
    vkCmdDraw(buffer, 4, 1, 0, 0);
}

void vulkan_output::draw_bezel(VkCommandBuffer buffer, const screen_rect& rect)
{
    if (!bezel.window_clear) {
        draw_overlay_slot(buffer, slots[4], rect);
        return;
    }
    // Its clear window, most of it, is left out: the bands around it are drawn, each cut from the whole bezel.
    const screen_rect r{rect.x, rect.y, std::max(rect.width, 1), std::max(rect.height, 1)};
    // The viewport spans the whole bezel and stays so for all bands. Each band changes the scissor
    // alone, so every part of the image lands where a single full draw would have put it.
    if (!set_viewport(buffer, r, extent()))
        return;
    vkCmdBindPipeline(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, overlay_pipeline);
    vkCmdBindDescriptorSets(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, overlay_layout, 0, 1, &slots[4].set, 0, nullptr);
    for (const bezel_band& band : bezel_bands(bezel, r)) {
        const VkRect2D scissor = clip_to(band.target, extent());
        // A band that lies outside the window is skipped, as there is nothing of it to draw.
        if (scissor.extent.width == 0 || scissor.extent.height == 0)
            continue;
        vkCmdSetScissor(buffer, 0, 1, &scissor);
        vkCmdDraw(buffer, 4, 1, 0, 0);
    }
}

void vulkan_output::draw_solid(VkCommandBuffer buffer, const screen_rect& rect, const uint8_t (&colour)[3])
{
    if (!set_viewport(buffer, rect, extent()))
        return;
    // Brings each component from 0..255 to the 0..1 the shader works in, with full opacity.
    const float c[4] = {colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f, 1.0f};
    vkCmdBindPipeline(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, solid_pipeline);
    vkCmdPushConstants(buffer, solid_layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof c, c);
    vkCmdDraw(buffer, 4, 1, 0, 0);
}

// Draws the frame sheet into one pane. The shader gets the fade, the orientation and the pane size
// as push constants, so two panes of different size can be drawn from the same descriptor set.
void vulkan_output::draw_picture(VkCommandBuffer buffer, const screen_rect& rect)
{
    if (!set_viewport(buffer, rect, extent()))
        return;
    post_constants constants;
    std::copy(std::begin(screen_fade), std::end(screen_fade), constants.screen_fade);
    constants.super_system22 = super_system22 ? 1 : 0;
    constants.apply_board_color = apply_board_color ? 1 : 0;
    // A CPU picture may be stored bottom row first. It is copied to the sheet as given and turned
    // the right way up here.
    constants.flip_y = retained_top_down ? 1 : 0;
    constants.linear_filtering = linear_copy ? 1 : 0;
    constants.pane_width = static_cast<float>(rect.width);
    constants.pane_height = static_cast<float>(rect.height);
    vkCmdBindPipeline(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS,
                      picture_pipelines[(linear_copy ? 2 : 0) + (apply_board_color ? 1 : 0)]);
    vkCmdBindDescriptorSets(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, picture_layout, 0, 1, &picture_set, 0, nullptr);
    vkCmdPushConstants(buffer, picture_layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof constants, &constants);
    vkCmdDraw(buffer, 4, 1, 0, 0);
}

// Lays out the picture once per pane and draws it with its border or bezel and its label. It
// records into an open render pass, so nothing it calls may copy to an image.
void vulkan_output::record_panes(VkCommandBuffer buffer, int32_t width, int32_t height)
{
    const VkExtent2D ex = extent();
    const int32_t ew = static_cast<int32_t>(ex.width), eh = static_cast<int32_t>(ex.height);
    const bool dual = settings.output == 1;
    // The picture is doubled only in fullscreen, whereas the frame around it also appears in a
    // window. `retained_single` turns off both.
    const bool two = dual && settings.fullscreen && !retained_single;
    const bool framed = dual && !retained_single;
    // Both the bezel and its screen opening need a real size, otherwise the plain layout is used.
    const bool with_bezel = bezel.width >= 1 && bezel.height >= 1 && bezel.screen.width >= 1 && bezel.screen.height >= 1;
    // Without a given aspect the picture's own pixel size sets the shape, so pixels come out
    // square.
    const int32_t aspect_width = retained_aspect[0] >= 1 ? retained_aspect[0] : width;
    const int32_t aspect_height = retained_aspect[1] >= 1 ? retained_aspect[1] : height;
    const pane_list panes = vulkan_panes(ew, two);
    for (const picture_pane& pane : panes) {
        screen_rect picture;
        bezel_layout fitted_bezel;
        if (with_bezel) {
            fitted_bezel = fit_bezel(pane.x, pane.width, eh, bezel.width, bezel.height, bezel.screen, aspect_width,
                                     aspect_height);
            picture = fitted_bezel.picture;
        } else {
            picture = fit_picture_rect(pane.x, pane.width, eh, aspect_width, aspect_height, width, height,
                                       settings.integer_scaling, settings.fullscreen, framed);
            if (framed)
                for (const border_fill& border : frame_borders(picture))
                    draw_solid(buffer, border.rect, {border.red, border.green, border.blue});
        }
        // Remembers where the first pane's picture went; with two panes the second one is not
        // recorded.
        if (&pane == panes.begin())
            first_rect = picture;
        draw_picture(buffer, picture);
        // Comes after the picture, so the bezel is blended over the picture's edges.
        if (with_bezel && slots[4].shown)
            draw_bezel(buffer, fitted_bezel.bezel);
        if (two) {
            // Slot 2 labels the first pane and slot 3 the second, each 16 pixels from the pane's
            // left and bottom edges: a 40 pixel high label in a 1080 pixel high window starts at
            // 1024.
            const overlay_slot& label = slots[&pane == panes.begin() ? 2 : 3];
            if (label.shown)
                draw_overlay_slot(buffer, label,
                                  {pane.x + 16, eh - static_cast<int32_t>(label.sheet.height) - 16,
                                   static_cast<int32_t>(label.sheet.width), static_cast<int32_t>(label.sheet.height)});
        }
    }
}

// Shows either new CPU pixels or, with `pixels` null, the staged scene or the picture kept from
// before. It prepares sizes and images, waits for the previous frame, acquires an image, fills the
// upload buffer, records, submits and presents. False means the native path did not take the
// frame. True does not promise that it was shown, as a frame skipped on a timeout also returns
// true; `last_present_ok` tells that.
bool vulkan_output::present_native(const uint8_t* pixels, int32_t width, int32_t height, bool top_down,
                                   const overlay_images* overlays, bool single, int32_t aspect_width,
                                   int32_t aspect_height)
{
    reached_queue_present = false;
    last_present_ok = false;
    if (native_latched) {
        log_line("native path already gave up");
        return false;
    }
    if (pixels) {
        if (width < 1 || height < 1)
            return false;
        retained_top_down = top_down;
        retained_single = single;
        retained_aspect[0] = aspect_width;
        retained_aspect[1] = aspect_height;
        apply_board_color = false;
        // A new picture replaces any staged scene.
        s22_pending = m2_pending = false;
    } else {
        // Nothing has been staged or presented yet, or the images have been destroyed since, so
        // the sheet holds no picture to show again.
        if (!retained || !frame_sheet.image)
            return decline("declined: no retained scene", "no retained scene to present");
        width = static_cast<int32_t>(frame_sheet.width);
        height = static_cast<int32_t>(frame_sheet.height);
        // A scene staged at its target's size is shown in the game's shape when the caller gives one (Model 2's
        // 496 x 384 is 4:3).
        if (aspect_width >= 1 && aspect_height >= 1) {
            retained_aspect[0] = aspect_width;
            retained_aspect[1] = aspect_height;
        }
    }
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window, &w, &h);
    // A window of size 0, such as a minimized one, is not taken as a resize.
    if (swapchain && w > 0 && h > 0 &&
        (static_cast<uint32_t>(w) != swapchain_width || static_cast<uint32_t>(h) != swapchain_height))
        rebuild_swapchain = true;
    if (rebuild_swapchain && !create_swapchain())
        return decline("declined: swapchain not created", "swapchain could not be created");
    // Logged when the window or the swapchain has changed size, and not for each frame.
    if (settings.wall_count > 1 && (w != logged_window[0] || h != logged_window[1] ||
                                    swapchain_width != logged_extent[0] || swapchain_height != logged_extent[1])) {
        log_line("window %dx%d, swapchain %ux%u", w, h, swapchain_width, swapchain_height);
        logged_window[0] = w;
        logged_window[1] = h;
        logged_extent[0] = swapchain_width;
        logged_extent[1] = swapchain_height;
    }
    if (!ensure_native_path())
        return decline("declined: native path unavailable", "native path unavailable");
    // The sheet has to match the picture, because the copy fills it whole. A staged scene has
    // already made its own target.
    if (pixels && !ensure_scene_target(width, height)) {
        give_up_native();
        return false;
    }
    if (settings.linear_filtering != linear_copy) {
        linear_copy = settings.linear_filtering;
        descriptors_valid = false;
    }

    // Overlay images: a 1x1 image hides its slot, a missing one keeps what the slot shows.
    struct queued {
        int32_t slot;
        const uint8_t* pixels;
        VkDeviceSize offset;
        VkDeviceSize bytes;
    };
    queued uploads[4];
    int32_t upload_count = 0;
    // The picture takes the start of the upload buffer and the overlays follow: behind a 320 x 224
    // picture the first overlay begins at 286720. Without a picture they start at 0.
    VkDeviceSize total = pixels ? static_cast<VkDeviceSize>(width) * height * 4 : 0;
    if (overlays) {
        // The order gives the slot numbers: 0 status, 1 overlay, 2 and 3 the player labels. Slot
        // 4, the bezel, is set through `set_bezel_image`.
        const struct {
            const uint8_t* pixels;
            int32_t width, height;
        } given[4] = {
            {overlays->status_pixels, overlays->status_width, overlays->status_height},
            {overlays->overlay_pixels, overlays->overlay_width, overlays->overlay_height},
            {overlays->player1_label_pixels, overlays->player1_label_width, overlays->player1_label_height},
            {overlays->player2_label_pixels, overlays->player2_label_width, overlays->player2_label_height},
        };
        for (int32_t i = 0; i < 4; ++i) {
            const auto& image = given[i];
            if (!image.pixels || image.width < 1 || image.height < 1)
                continue;
            overlay_slot& s = slots[static_cast<std::size_t>(i)];
            if (image.width == 1 && image.height == 1) {
                s.shown = false;
                continue;
            }
            if (s.sheet.width != static_cast<uint32_t>(image.width) ||
                s.sheet.height != static_cast<uint32_t>(image.height)) {
                // The frame in flight may still sample the old image, so the GPU has to finish
                // before it is replaced.
                wait_device_idle();
                if (!create_sheet_image(s.sheet, static_cast<uint32_t>(image.width),
                                        static_cast<uint32_t>(image.height), 1, VK_FORMAT_R8G8B8A8_UNORM,
                                        VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                                        VK_IMAGE_ASPECT_COLOR_BIT)) {
                    give_up_native();
                    return false;
                }
                descriptors_valid = false;
            }
            const VkDeviceSize bytes = static_cast<VkDeviceSize>(image.width) * image.height * 4;
            // Just noted for now. The upload buffer may still be read by the previous frame and
            // may yet be replaced, so the bytes are copied after the fence wait.
            uploads[upload_count++] = {i, image.pixels, total, bytes};
            total += bytes;
            s.shown = true;
        }
    }
    // The minimum of 4 keeps the buffer from being asked for with size 0, which Vulkan does not
    // allow, when neither a picture nor an overlay is new.
    if (!ensure_upload_buffer(std::max<VkDeviceSize>(total, 4))) {
        give_up_native();
        return true;
    }

    // From here on the upload buffer, the command buffer and the descriptor sets belong to the CPU
    // again.
    VkResult result = vkWaitForFences(device, 1, &frame_fence, VK_TRUE, five_seconds);
    if (result != VK_SUCCESS) {
        log_line("%s: frame fence %s", "native present", result == VK_TIMEOUT ? "timed out" : "failed");
        if (result != VK_TIMEOUT)
            log_vulkan_failure(result, "vkWaitForFences");
        return true;
    }
    uint32_t index = 0;
    result = vkAcquireNextImageKHR(device, swapchain, five_seconds, acquire_semaphore, VK_NULL_HANDLE, &index);
    if (result == VK_NOT_READY || result == VK_TIMEOUT) {
        log_line("native present: acquire starved - rebuilding swapchain");
        rebuild_swapchain = true;
        return true;
    }
    if (result == VK_ERROR_OUT_OF_DATE_KHR) {
        if (out_of_date_lines.fetch_add(1) < 6)
            log_line("native present: acquire OUT_OF_DATE");
        rebuild_swapchain = true;
        return true;
    }
    // A suboptimal image can still be drawn to and presented, so it passes.
    if (result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR) {
        log_line("native present: acquire failed (%d) - rebuilding swapchain", static_cast<int>(result));
        rebuild_swapchain = true;
        return log_vulkan_failure(result, "vkAcquireNextImageKHR");
    }
    // The same index selects the framebuffer and the present semaphore further down.
    if (index >= images.size() || index >= framebuffers.size()) {
        give_up_native();
        return false;
    }
    // Reset as late as this because each early return above submits nothing. Had the fence been
    // reset before them, nothing would signal it and the next frame's wait would run into its
    // timeout.
    vkResetFences(device, 1, &frame_fence);
    if (pixels)
        std::memcpy(upload.mapping, pixels, static_cast<std::size_t>(width) * height * 4);
    for (int32_t i = 0; i < upload_count; ++i)
        std::memcpy(upload.mapping + uploads[i].offset, uploads[i].pixels, uploads[i].bytes);
    if (!descriptors_valid)
        update_present_descriptors();

    vkResetCommandBuffer(commands, 0);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(commands, &begin);
    // The scene samples the sheets, so their copies come first. Copies are also not allowed inside
    // a render pass, so all of them stand before the present pass begins.
    record_sheet_uploads(commands);
    if (s22_pending)
        record_system22_scene(commands);
    else if (m2_pending)
        record_model2_scene(commands);
    // Cleared once recorded, so a later present without pixels shows the finished frame sheet
    // again instead of drawing the scene anew.
    s22_pending = m2_pending = false;
    if (pixels)
        record_copy_into(commands, upload.buffer, 0, frame_sheet);
    for (int32_t i = 0; i < upload_count; ++i)
        record_copy_into(commands, upload.buffer, uploads[i].offset,
                         slots[static_cast<std::size_t>(uploads[i].slot)].sheet);
    // The clear supplies the black bars around the panes.
    VkClearValue black{};
    black.color = {{0.0f, 0.0f, 0.0f, 1.0f}};
    VkRenderPassBeginInfo pass{};
    pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    pass.renderPass = present_pass;
    pass.framebuffer = framebuffers[index];
    pass.renderArea = {{0, 0}, extent()};
    pass.clearValueCount = 1;
    pass.pClearValues = &black;
    vkCmdBeginRenderPass(commands, &pass, VK_SUBPASS_CONTENTS_INLINE);
    // There is no depth here, so the order decides: the panes first, then the status image, and
    // the overlay of slot 1 over both.
    record_panes(commands, width, height);
    if (slots[0].shown)
        draw_overlay_slot(commands, slots[0],
                          {12, 12, static_cast<int32_t>(slots[0].sheet.width), static_cast<int32_t>(slots[0].sheet.height)});
    if (slots[1].shown) {
        const screen_rect r = top_slot_rect(static_cast<int32_t>(swapchain_width), static_cast<int32_t>(swapchain_height),
                                            static_cast<int32_t>(slots[1].sheet.width),
                                            static_cast<int32_t>(slots[1].sheet.height));
        draw_overlay_slot(commands, slots[1], r);
    }
    vkCmdEndRenderPass(commands);
    if (!check(vkEndCommandBuffer(commands), "vkEndCommandBuffer")) {
        give_up_native();
        return false;
    }
    // Only writing to the swapchain image waits for the acquire. The copies and the scene pass do
    // not touch that image and may run before it is available.
    const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &acquire_semaphore;
    submit.pWaitDstStageMask = &wait_stage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    submit.signalSemaphoreCount = 1;
    // One semaphore per swapchain image and not one per output, because presentation may still be
    // waiting on another image's semaphore when this frame is submitted.
    submit.pSignalSemaphores = &present_semaphores[index];
    ++presenter_counters().queue_submissions;
    if (!check(vkQueueSubmit(queue, 1, &submit, frame_fence), "vkQueueSubmit")) {
        give_up_native();
        return false;
    }
    VkPresentInfoKHR present{};
    present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &present_semaphores[index];
    present.swapchainCount = 1;
    present.pSwapchains = &swapchain;
    present.pImageIndices = &index;
    result = vkQueuePresentKHR(queue, &present);
    // Set whatever the result, so a caller can tell a present that failed from a frame that
    // stopped earlier; `last_present_ok` is set on full success alone.
    reached_queue_present = true;
    if (result == VK_SUCCESS) {
        retained = true;
        presented_once = true;
        last_present_ok = true;
    } else if (result == VK_ERROR_OUT_OF_DATE_KHR || result == VK_SUBOPTIMAL_KHR) {
        // Takes effect at the start of the next present, which creates the new swapchain before it
        // draws.
        rebuild_swapchain = true;
    } else {
        log_vulkan_failure(result, "vkQueuePresentKHR");
        log_line("vkQueuePresentKHR failed (%d)", static_cast<int>(result));
    }
    return true;
}

bool vulkan_output::set_bezel_image(const bezel_image& image)
{
    // The bridge draws from the caller's pixels, which stay as they are until the next call.
    bridge_bezel = image.usable() ? image : bezel_image{};
    // Worked out while the caller's pixels are still at hand, then copied into `bezel` further
    // down.
    bridge_bezel.window_clear = bezel_window_clear(bridge_bezel);
    // The old bezel is switched off first, so if a later step fails the native path draws none
    // instead of one that does not match the new layout.
    bezel = {};
    slots[4].shown = false;
    // An unusable image is the way to remove the bezel, so it counts as success.
    if (!image.usable())
        return true;
    if (!ensure_native_path())
        return false;
    overlay_slot& s = slots[4];
    if (s.sheet.width != static_cast<uint32_t>(image.width) || s.sheet.height != static_cast<uint32_t>(image.height)) {
        wait_device_idle();
        if (!create_sheet_image(s.sheet, static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height), 1,
                                VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                                VK_IMAGE_ASPECT_COLOR_BIT))
            return false;
        descriptors_valid = false;
    }
    if (!upload_sheet_image(s.sheet, image.pixels, static_cast<std::size_t>(image.width) * image.height * 4))
        return false;
    s.shown = true;
    bezel = image;
    bezel.window_clear = bridge_bezel.window_clear;
    // The sheet has its own copy by now, so the native side keeps no pointer to the caller's
    // pixels.
    bezel.pixels = nullptr;
    return true;
}

bool vulkan_output::upload_gamma_table(const uint8_t* bytes, std::size_t size)
{
    if (!bytes || size < 768 || !ensure_native_path())
        return false;
    // An unchanged table returns here and spares the frame the wait that an immediate upload
    // brings. The cache is written only after a successful upload, so a failed table is tried
    // again.
    if (gamma_cached && std::memcmp(gamma_cache.data(), bytes, 768) == 0)
        return true;
    if (!upload_sheet_image(gamma_sheet, bytes, 768))
        return false;
    std::memcpy(gamma_cache.data(), bytes, 768);
    gamma_cached = true;
    return true;
}

// Makes the pass that draws a scene into the frame sheet with a depth buffer beside it. It is made
// once and does not depend on the picture size, so a resize replaces the framebuffer alone.
bool vulkan_output::create_scene_render_pass()
{
    if (scene_pass)
        return true;
    // Takes the first depth format, in this order, that the device can attach with optimal tiling.
    // If none can be, the function fails before it creates anything.
    for (VkFormat candidate : {VK_FORMAT_D32_SFLOAT, VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D16_UNORM}) {
        VkFormatProperties props{};
        vkGetPhysicalDeviceFormatProperties(physical, candidate, &props);
        if (props.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) {
            depth_format = candidate;
            break;
        }
    }
    if (depth_format == VK_FORMAT_UNDEFINED)
        return false;
    VkAttachmentDescription attachments[2]{};
    attachments[0].format = VK_FORMAT_R8G8B8A8_UNORM;
    attachments[0].samples = VK_SAMPLE_COUNT_1_BIT;
    attachments[0].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachments[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachments[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // The attachment is cleared, so the old contents may be dropped and the layout the sheet was
    // in does not matter.
    attachments[0].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    // The pass leaves the sheet ready for sampling, which is the layout that the picture's
    // descriptor and `read_back_frame` expect.
    attachments[0].finalLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    attachments[1] = attachments[0];
    attachments[1].format = depth_format;
    // Depth matters only while the scene is drawn, so it need not be written back to memory.
    attachments[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    const VkAttachmentReference colour{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    const VkAttachmentReference depth{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &colour;
    subpass.pDepthStencilAttachment = &depth;
    VkSubpassDependency dependency{};
    // Holds back fragment shaders that sample the sheet until the scene's colour writes are
    // finished and visible. The present pass follows in the same command buffer, so no fence or
    // semaphore stands between the two.
    dependency.srcSubpass = 0;
    dependency.dstSubpass = VK_SUBPASS_EXTERNAL;
    dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    dependency.dstStageMask = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    dependency.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    VkRenderPassCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = 2;
    info.pAttachments = attachments;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = 1;
    info.pDependencies = &dependency;
    return check(vkCreateRenderPass(device, &info, nullptr, &scene_pass), "vkCreateRenderPass");
}

bool vulkan_output::create_scene_sheets()
{
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        // Sheets that already have an image are kept, so calling this again leaves their contents
        // alone.
        if (sheets[i].image)
            continue;
        const sheet_spec& spec = sheet_specs[i];
        // The polygon, text and layer sets may name the view that is about to be replaced, so both
        // groups have to be written again.
        s22_descriptors = m2_descriptors = false;
        if (!create_sheet_image(sheets[i], spec.width, spec.height, spec.layers, spec.format,
                                VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, VK_IMAGE_ASPECT_COLOR_BIT) ||
            !clear_sheet_image(sheets[i]))
            return false;
    }
    return true;
}

// Makes the frame sheet, its depth buffer and the framebuffer fit the given size. When the size
// has not changed it keeps them, and with them the picture. A new size gives an empty sheet that
// must be filled before it is shown.
bool vulkan_output::ensure_scene_target(int32_t width, int32_t height)
{
    if (!create_scene_render_pass()) {
        if (target_lines.fetch_add(1) < 3)
            log_line("scene target: render pass failed");
        return false;
    }
    if (frame_sheet.width == static_cast<uint32_t>(width) && frame_sheet.height == static_cast<uint32_t>(height) &&
        scene_framebuffer)
        return true;
    // The frame in flight may still be drawing to or sampling the old images.
    wait_device_idle();
    if (scene_framebuffer)
        vkDestroyFramebuffer(device, scene_framebuffer, nullptr);
    scene_framebuffer = VK_NULL_HANDLE;
    const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    // The four uses are read back, upload of a CPU picture, sampling by the present pass and
    // drawing by a scene, so one sheet serves both kinds of picture.
    if (!create_sheet_image(frame_sheet, w, h, 1, VK_FORMAT_R8G8B8A8_UNORM,
                            VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                            VK_IMAGE_ASPECT_COLOR_BIT) ||
        !create_sheet_image(depth_sheet, w, h, 1, depth_format, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                            VK_IMAGE_ASPECT_DEPTH_BIT)) {
        if (target_lines.fetch_add(1) < 3)
            log_line("scene target: image creation failed");
        return false;
    }
    // The picture's descriptor still names the old view.
    descriptors_valid = false;
    const VkImageView views_used[2] = {frame_sheet.view, depth_sheet.view};
    VkFramebufferCreateInfo f{};
    f.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    f.renderPass = scene_pass;
    f.attachmentCount = 2;
    f.pAttachments = views_used;
    f.width = w;
    f.height = h;
    f.layers = 1;
    return check(vkCreateFramebuffer(device, &f, nullptr, &scene_framebuffer), "vkCreateFramebuffer");
}

bool vulkan_output::upload_sheet(int32_t index, const uint8_t* bytes, std::size_t size)
{
    if (!device || !bytes || size == 0)
        return false;
    // Creating the pipelines also creates the sheets, so this has to come before any use of
    // `sheets[i]`, whose size would otherwise be 0.
    if (!ensure_native_path() || !create_scene_pipelines())
        return false;
    if (index < 0 || index >= static_cast<int32_t>(sheets.size()))
        return false;
    const std::size_t i = static_cast<std::size_t>(index);
    const sheet_spec& spec = sheet_specs[i];
    // Goes out at once and may be shorter than the image; the rest is filled with zeros.
    if (!spec.deferred)
        return upload_sheet_image(sheets[i], bytes, std::min(size, spec.limit));
    const std::size_t needed = sheet_bytes(sheets[i]);
    if (size < needed) {
        if (refusal_lines.fetch_add(1) < 3)
            log_line("sheet %d upload refused: %zu bytes, image needs %zu", index, size, needed);
        return false;
    }
    // Made on the sheet's first deferred upload and kept. The image size is fixed, so the buffer
    // does not have to grow.
    if (!sheet_staging[i].buffer && !create_host_buffer(sheet_staging[i], needed, VK_BUFFER_USAGE_TRANSFER_SRC_BIT))
        return false;
    // The staging buffer may still feed the frame in flight.
    if (vkGetFenceStatus(device, frame_fence) != VK_SUCCESS &&
        vkWaitForFences(device, 1, &frame_fence, VK_TRUE, five_seconds) != VK_SUCCESS)
        return false;
    std::memcpy(sheet_staging[i].mapping, bytes, needed);
    // A second upload before the next present overwrites the staging bytes, so the GPU sees just
    // the latest contents.
    sheet_pending[i] = true;
    return true;
}

bool vulkan_output::upload_model2_color_table(const uint8_t* bytes, std::size_t size)
{
    // 65536 entries of three bytes make 196608, which is 0x30000. Surplus input is ignored.
    if (!device || !bytes || size < 0x30000)
        return false;
    // Sheet 11 has four bytes per texel, so each triple gains an opaque alpha: entry 2 moves from
    // bytes 6 to 8 to bytes 8 to 10, with 255 at byte 11. The result is 262144 bytes, exactly what
    // that sheet demands.
    std::vector<uint8_t> expanded(262144);
    for (std::size_t i = 0; i < 65536; ++i) {
        expanded[i * 4] = bytes[i * 3];
        expanded[i * 4 + 1] = bytes[i * 3 + 1];
        expanded[i * 4 + 2] = bytes[i * 3 + 2];
        expanded[i * 4 + 3] = 255;
    }
    return upload_sheet(11, expanded.data(), expanded.size());
}

// Moves the staged sheets into the frame's own command buffer, where they run ahead of the scene
// that samples them. No separate submission or wait is needed for them.
void vulkan_output::record_sheet_uploads(VkCommandBuffer buffer)
{
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        if (!sheet_pending[i])
            continue;
        record_copy_into(buffer, sheet_staging[i].buffer, 0, sheets[i]);
        sheet_pending[i] = false;
    }
}

// Copies the frame sheet back to the CPU as RGBA with the top row first, and blocks until the GPU
// is done. The picture comes without fade and gamma, because those are applied by the present pass
// and are not in the sheet. The outputs are changed only on success.
bool vulkan_output::read_back_frame(std::vector<uint8_t>& pixels, int32_t& width, int32_t& height)
{
    if (!device || !frame_sheet.image || frame_sheet.width == 0)
        return false;
    const std::size_t bytes = static_cast<std::size_t>(frame_sheet.width) * frame_sheet.height * 4;
    host_buffer target;
    if (!create_host_buffer(target, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT))
        return false;
    VkCommandBuffer buffer = begin_one_time();
    bool ok = buffer != VK_NULL_HANDLE;
    if (ok) {
        // Unlike an upload, this names the real old layout, since an undefined one would allow the
        // contents to be dropped.
        layout_barrier(buffer, frame_sheet, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                       VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                       VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        VkBufferImageCopy copy{};
        copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        copy.imageExtent = {frame_sheet.width, frame_sheet.height, 1};
        vkCmdCopyImageToBuffer(buffer, frame_sheet.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target.buffer, 1,
                               &copy);
        // Puts the sheet back into the layout that the picture's descriptor declares, so the next
        // present can sample it.
        layout_barrier(buffer, frame_sheet, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                       VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT,
                       VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        ok = submit_one_time(buffer);
    }
    if (ok) {
        width = static_cast<int32_t>(frame_sheet.width);
        height = static_cast<int32_t>(frame_sheet.height);
        pixels.resize(bytes);
        // A bottom-up picture is held as given: turn it top row first.
        const std::size_t pitch = static_cast<std::size_t>(width) * 4;
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(pixels.data() + pitch * y,
                        target.mapping + pitch * (retained_top_down ? y : height - 1 - y), pitch);
    }
    // The buffer serves one call and is released on failure too; `submit_one_time` has already
    // waited for the copy.
    destroy_host_buffer(target);
    return ok;
}

// Releases all that the native path and the scenes made and zeroes the handles and flags, so
// `ensure_native_path` can build it again. It does not wait by itself, so the GPU has to be idle.
// The latch set by `give_up_native` stays as it is.
void vulkan_output::destroy_native()
{
    for (VkPipeline* p : {&s22_polygon_pipeline, &s22_text_pipeline, &m2_polygon_pipeline, &m2_opaque_layer_pipeline,
                          &m2_blended_layer_pipeline}) {
        if (*p)
            vkDestroyPipeline(device, *p, nullptr);
        *p = VK_NULL_HANDLE;
    }
    for (VkPipelineLayout* l : {&s22_polygon_layout, &s22_text_layout, &m2_polygon_layout, &m2_layer_layout}) {
        if (*l)
            vkDestroyPipelineLayout(device, *l, nullptr);
        *l = VK_NULL_HANDLE;
    }
    for (VkDescriptorSetLayout* l :
         {&s22_polygon_set_layout, &s22_text_set_layout, &m2_polygon_set_layout, &m2_layer_set_layout}) {
        if (*l)
            vkDestroyDescriptorSetLayout(device, *l, nullptr);
        *l = VK_NULL_HANDLE;
    }
    // Destroying a pool frees the sets allocated from it, so the sets are not released one by one.
    for (VkDescriptorPool* p : {&s22_pool, &m2_pool}) {
        if (*p)
            vkDestroyDescriptorPool(device, *p, nullptr);
        *p = VK_NULL_HANDLE;
    }
    destroy_host_buffer(vertices);
    destroy_host_buffer(s22_polygon_uniforms);
    destroy_host_buffer(s22_text_uniforms);
    s22_created = s22_descriptors = s22_pending = false;
    m2_created = m2_descriptors = m2_pending = false;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        destroy_sheet_image(sheets[i]);
        destroy_host_buffer(sheet_staging[i]);
        sheet_pending[i] = false;
    }
    for (overlay_slot& s : slots) {
        destroy_sheet_image(s.sheet);
        s = {};
    }
    destroy_sheet_image(frame_sheet);
    destroy_sheet_image(depth_sheet);
    destroy_sheet_image(gamma_sheet);
    destroy_host_buffer(upload);
    if (scene_framebuffer)
        vkDestroyFramebuffer(device, scene_framebuffer, nullptr);
    if (scene_pass)
        vkDestroyRenderPass(device, scene_pass, nullptr);
    for (VkPipeline* p : {&picture_pipelines[0], &picture_pipelines[1], &picture_pipelines[2], &picture_pipelines[3],
                          &overlay_pipeline, &solid_pipeline}) {
        if (*p)
            vkDestroyPipeline(device, *p, nullptr);
        *p = VK_NULL_HANDLE;
    }
    for (VkPipelineLayout* l : {&picture_layout, &overlay_layout, &solid_layout}) {
        if (*l)
            vkDestroyPipelineLayout(device, *l, nullptr);
        *l = VK_NULL_HANDLE;
    }
    for (VkDescriptorSetLayout* l : {&picture_set_layout, &overlay_set_layout}) {
        if (*l)
            vkDestroyDescriptorSetLayout(device, *l, nullptr);
        *l = VK_NULL_HANDLE;
    }
    if (descriptor_pool)
        vkDestroyDescriptorPool(device, descriptor_pool, nullptr);
    for (VkSampler* s : {&nearest_sampler, &linear_sampler}) {
        if (*s)
            vkDestroySampler(device, *s, nullptr);
        *s = VK_NULL_HANDLE;
    }
    descriptor_pool = VK_NULL_HANDLE;
    picture_set = VK_NULL_HANDLE;
    scene_framebuffer = VK_NULL_HANDLE;
    scene_pass = VK_NULL_HANDLE;
    // Lets `create_scene_render_pass` choose the format afresh, since it takes this value as its
    // sign that none was found.
    depth_format = VK_FORMAT_UNDEFINED;
    native_ready = false;
    descriptors_valid = false;
    // The picture went with the frame sheet, so a present without pixels is declined until a new
    // scene or picture arrives.
    retained = false;
    gamma_cached = false;
}

// Scenes: System 22 and Model 2 drawn into the frame sheet by the next native present.

namespace {

std::atomic<int> scene_decline_lines{0};
std::atomic<int> scene_extent_lines{0};
std::atomic<int> scene_target_lines{0};
std::atomic<int> scene_lines{0};
std::atomic<int> uniform_lines{0};
std::atomic<int> model2_refusals{0};

// Copied byte for byte into the uniform buffer, so order and sizes have to match the shaders'
// block. Every member fills whole 16-byte groups, 64 + 5 x 16 = 144 bytes, which leaves no hidden
// padding between them.
struct system22_block {
    float view_matrix[16];
    uint32_t super_fade_color[4];
    uint32_t super_poly_fade_color[4];
    uint32_t texture_control[4];
    uint32_t mixer_control[4];
    uint32_t alpha_control[4];
};
static_assert(sizeof(system22_block) == 144);

// The text shader's block follows the same rule: three groups of 16 bytes, 48 in all.
struct system22_text_block {
    int32_t text_scroll[4];
    uint32_t super_fade_color[4];
    uint32_t super_control[4];
};
static_assert(sizeof(system22_text_block) == 48);

system22_block polygon_block(const system22_scene_parameters& p)
{
    // Starts zeroed, so the elements that get no value, such as the fourth of each colour and the
    // last three of `alpha_control`, reach the shader as 0.
    system22_block b{};
    std::copy(p.view_matrix.begin(), p.view_matrix.end(), b.view_matrix);
    for (int i = 0; i < 3; ++i) {
        b.super_fade_color[i] = p.super_fade_color[static_cast<std::size_t>(i)];
        b.super_poly_fade_color[i] = p.poly_fade_color[static_cast<std::size_t>(i)];
    }
    b.texture_control[0] = p.texture_address_base;
    b.texture_control[1] = p.texture_tile_high_bit_from_attr ? 1 : 0;
    b.texture_control[2] = p.super_system22 ? 1 : 0;
    // The fade factor sits in the last element of the texture group and not next to its colour;
    // the shader has to read it from there.
    b.texture_control[3] = p.super_fade_factor;
    b.mixer_control[0] = p.super_mixer_flags;
    b.mixer_control[1] = p.poly_fade_enabled ? 1 : 0;
    b.mixer_control[2] = p.poly_alpha_color;
    b.mixer_control[3] = p.poly_alpha_pen;
    b.alpha_control[0] = p.poly_alpha_factor;
    return b;
}

system22_text_block text_block(const system22_text_parameters& t)
{
    // Zeroed for the same reason: the fourth element of each group is not assigned.
    system22_text_block b{};
    b.text_scroll[0] = t.scroll_x;
    b.text_scroll[1] = t.scroll_y;
    b.text_scroll[2] = t.palette_base;
    for (int i = 0; i < 3; ++i)
        b.super_fade_color[i] = t.super_fade_color[static_cast<std::size_t>(i)];
    b.super_control[0] = t.super_system22 ? 1 : 0;
    b.super_control[1] = t.super_fade_factor;
    b.super_control[2] = t.super_mixer_flags;
    return b;
}

// One write per binding: a uniform buffer or a sheet with the nearest sampler.
struct descriptor_writes {
    // Sized for the larger user, System 22, with 5 + 3 images and 2 buffers in 10 writes. Nothing
    // checks the bounds, so a further binding needs larger arrays. The writes point into these
    // arrays, so the object must stay where it is until the update call.
    VkDescriptorImageInfo images[8]{};
    VkDescriptorBufferInfo buffers[2]{};
    VkWriteDescriptorSet writes[10]{};
    uint32_t count = 0, image_count = 0, buffer_count = 0;
    VkWriteDescriptorSet& next(VkDescriptorSet set, uint32_t binding, VkDescriptorType type)
    {
        VkWriteDescriptorSet& w = writes[count++];
        w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        w.dstSet = set;
        w.dstBinding = binding;
        w.descriptorCount = 1;
        w.descriptorType = type;
        return w;
    }
    void buffer(VkDescriptorSet set, uint32_t binding, VkBuffer buffer, VkDeviceSize bytes)
    {
        buffers[buffer_count] = {buffer, 0, bytes};
        next(set, binding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER).pBufferInfo = &buffers[buffer_count++];
    }
    void image(VkDescriptorSet set, uint32_t binding, const sheet_image& sheet, VkSampler sampler)
    {
        images[image_count] = {sampler, sheet.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        next(set, binding, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER).pImageInfo = &images[image_count++];
    }
};

VkDescriptorPool make_pool(VkDevice device, uint32_t uniforms, uint32_t samplers, uint32_t sets)
{
    VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, samplers},
                                     {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, uniforms}};
    VkDescriptorPoolCreateInfo p{};
    p.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    p.maxSets = sets;
    // The samplers come first in the table so that a count of 1 drops the uniform entry. Vulkan
    // does not accept a pool size with zero descriptors.
    p.poolSizeCount = uniforms ? 2 : 1;
    p.pPoolSizes = sizes;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (!check(vkCreateDescriptorPool(device, &p, nullptr, &pool), "vkCreateDescriptorPool"))
        return VK_NULL_HANDLE;
    return pool;
}

bool allocate_sets(VkDevice device, VkDescriptorPool pool, std::initializer_list<VkDescriptorSetLayout> layouts,
                   std::initializer_list<VkDescriptorSet*> out)
{
    std::vector<VkDescriptorSetLayout> list(layouts);
    std::vector<VkDescriptorSet> sets(list.size());
    VkDescriptorSetAllocateInfo a{};
    a.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    a.descriptorPool = pool;
    a.descriptorSetCount = static_cast<uint32_t>(list.size());
    a.pSetLayouts = list.data();
    if (!check(vkAllocateDescriptorSets(device, &a, sets.data()), "vkAllocateDescriptorSets"))
        return false;
    std::size_t i = 0;
    // Sets come back in the order of the layouts, so both lists pair up by position and must have
    // the same length.
    for (VkDescriptorSet* target : out)
        *target = sets[i++];
    return true;
}

} // namespace

// Checks what the System 22 pipelines need before any is built. The sheets are made only once the
// first two tests pass, so a log line showing 1 for both means that the sheets failed.
bool vulkan_output::scene_prerequisites(bool log)
{
    const bool dual = offered_dual_source_blending(dual_source_blend);
    const bool pass = create_scene_render_pass();
    if (dual && pass && create_scene_sheets())
        return true;
    if (log && prerequisite_lines.fetch_add(1) < 3)
        log_line("scene pipelines: dual_src=%d render_pass=%d (sheets otherwise)", dual ? 1 : 0, pass ? 1 : 0);
    return false;
}

// Each step is skipped when its object already exists, so a call after a failure goes on from
// where the last one stopped. `upload_sheet` relies on this function too, because it brings the
// sheets into being.
bool vulkan_output::create_scene_pipelines()
{
    if (s22_created)
        return true;
    if (!scene_prerequisites(true))
        return false;
    if ((!s22_polygon_uniforms.buffer &&
         !create_host_buffer(s22_polygon_uniforms, sizeof(system22_block), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT)) ||
        (!s22_text_uniforms.buffer &&
         !create_host_buffer(s22_text_uniforms, sizeof(system22_text_block), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT))) {
        if (uniform_lines.fetch_add(1) < 3)
            log_line("scene pipelines: uniform buffers failed");
        return false;
    }
    if (!s22_polygon_set_layout)
        s22_polygon_set_layout = create_scene_set_layout(device, true, 5);
    if (!s22_text_set_layout)
        s22_text_set_layout = create_scene_set_layout(device, true, 3);
    if (!s22_polygon_set_layout || !s22_text_set_layout)
        return false;
    if (!s22_polygon_layout)
        s22_polygon_layout = make_pipeline_layout(device, s22_polygon_set_layout, 0);
    if (!s22_text_layout)
        s22_text_layout = make_pipeline_layout(device, s22_text_set_layout, 0);
    if (!s22_polygon_layout || !s22_text_layout)
        return false;
    if (!s22_pool) {
        // Exactly what the two sets take: two uniform buffers, 5 + 3 samplers and two sets.
        s22_pool = make_pool(device, 2, 8, 2);
        if (!s22_pool ||
            !allocate_sets(device, s22_pool, {s22_polygon_set_layout, s22_text_set_layout},
                           {&s22_polygon_set, &s22_text_set}))
            return false;
    }
    VkShaderModule modules[4] = {
        make_module(device, system22_polygon_vert_spv, sizeof system22_polygon_vert_spv),
        make_module(device, system22_polygon_frag_spv, sizeof system22_polygon_frag_spv),
        make_module(device, solid_vert_spv, sizeof solid_vert_spv),
        make_module(device, system22_text_frag_spv, sizeof system22_text_frag_spv),
    };
    bool ok = std::all_of(std::begin(modules), std::end(modules), [](VkShaderModule m) { return m != nullptr; });
    // The fields of `gpu_vertex` in order: 14 attributes with 25 floats, which is the 100 bytes of
    // the struct. A field added there needs its count here and its location in the vertex shader.
    const vertex_layout input({3, 1, 1, 1, 1, 2, 1, 1, 1, 1, 3, 2, 4, 3}, sizeof(system22::gpu_vertex));
    pipeline_shape polygon;
    polygon.input = &input.info;
    polygon.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    // Depth stays off, so the polygons cover each other in the order of the vertex buffer.
    polygon.blend = blending::dual_source;
    pipeline_shape text;
    text.blend = blending::under_text;
    ok = ok && create_scene_pipeline(device, scene_pass, s22_polygon_layout, modules[0], modules[1], polygon,
                                     s22_polygon_pipeline);
    ok = ok && create_scene_pipeline(device, scene_pass, s22_text_layout, modules[2], modules[3], text,
                                     s22_text_pipeline);
    for (VkShaderModule m : modules)
        if (m)
            vkDestroyShaderModule(device, m, nullptr);
    s22_created = ok;
    return ok;
}

// Builds the Model 2 counterpart in the same resumable way. It asks for the render pass and the
// sheets directly, because none of these pipelines uses dual-source blending.
bool vulkan_output::create_model2_pipelines()
{
    if (m2_created)
        return true;
    if (!create_scene_render_pass() || !create_scene_sheets())
        return false;
    if (!m2_polygon_set_layout)
        m2_polygon_set_layout = create_scene_set_layout(device, false, 3);
    if (!m2_layer_set_layout)
        m2_layer_set_layout = create_scene_set_layout(device, false, 1);
    if (!m2_polygon_set_layout || !m2_layer_set_layout)
        return false;
    if (!m2_polygon_layout)
        m2_polygon_layout = make_pipeline_layout(device, m2_polygon_set_layout, 8, VK_SHADER_STAGE_VERTEX_BIT);
    if (!m2_layer_layout)
        m2_layer_layout = make_pipeline_layout(device, m2_layer_set_layout, 0);
    if (!m2_polygon_layout || !m2_layer_layout)
        return false;
    if (!m2_pool) {
        // Three samplers for the polygons and one for each layer, with no uniform buffer.
        m2_pool = make_pool(device, 0, 5, 3);
        if (!m2_pool || !allocate_sets(device, m2_pool,
                                       {m2_polygon_set_layout, m2_layer_set_layout, m2_layer_set_layout},
                                       {&m2_polygon_set, &m2_back_set, &m2_front_set}))
            return false;
    }
    VkShaderModule modules[4] = {
        make_module(device, model2_polygon_vert_spv, sizeof model2_polygon_vert_spv),
        make_module(device, model2_polygon_frag_spv, sizeof model2_polygon_frag_spv),
        make_module(device, solid_vert_spv, sizeof solid_vert_spv),
        make_module(device, model2_layer_frag_spv, sizeof model2_layer_frag_spv),
    };
    bool ok = std::all_of(std::begin(modules), std::end(modules), [](VkShaderModule m) { return m != nullptr; });
    // 12 attributes with 19 floats, 76 bytes in all, in the field order of the vertex struct.
    const vertex_layout input({3, 2, 2, 4, 1, 1, 1, 1, 1, 1, 1, 1}, sizeof(model2_video::model2_gpu_vertex));
    pipeline_shape polygon;
    polygon.input = &input.info;
    polygon.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    // Model 2 polygons are sorted by the depth buffer, whereas those of System 22 depend on their
    // order.
    polygon.depth = true;
    // Both layers use the same shaders and layout. The back one overwrites the target, and the
    // front one is blended so that the scene shows through it.
    pipeline_shape opaque;
    pipeline_shape blended;
    blended.blend = blending::alpha;
    ok = ok && create_scene_pipeline(device, scene_pass, m2_polygon_layout, modules[0], modules[1], polygon,
                                     m2_polygon_pipeline);
    ok = ok && create_scene_pipeline(device, scene_pass, m2_layer_layout, modules[2], modules[3], opaque,
                                     m2_opaque_layer_pipeline);
    ok = ok && create_scene_pipeline(device, scene_pass, m2_layer_layout, modules[2], modules[3], blended,
                                     m2_blended_layer_pipeline);
    for (VkShaderModule m : modules)
        if (m)
            vkDestroyShaderModule(device, m, nullptr);
    m2_created = ok;
    return ok;
}

// Has to run while no frame is in flight; the scene call waits for the fence first. The flag keeps
// it from running again until a sheet is replaced.
void vulkan_output::update_system22_descriptors()
{
    descriptor_writes w;
    w.buffer(s22_polygon_set, 0, s22_polygon_uniforms.buffer, sizeof(system22_block));
    // Binding 0 is the uniform buffer, so sheet i goes to binding i + 1.
    for (uint32_t i = 0; i < 5; ++i)
        w.image(s22_polygon_set, i + 1, sheets[i], nearest_sampler);
    w.buffer(s22_text_set, 0, s22_text_uniforms.buffer, sizeof(system22_text_block));
    w.image(s22_text_set, 1, sheets[5], nearest_sampler);
    w.image(s22_text_set, 2, sheets[6], nearest_sampler);
    // Sheet 3 is bound for the polygons as well, so one upload of it changes both passes.
    w.image(s22_text_set, 3, sheets[3], nearest_sampler);
    vkUpdateDescriptorSets(device, w.count, w.writes, 0, nullptr);
    s22_descriptors = true;
}

void vulkan_output::update_model2_descriptors()
{
    descriptor_writes w;
    // Sheets 9 to 11 take bindings 0 to 2, as this set has no uniform buffer ahead of them.
    for (uint32_t i = 0; i < 3; ++i)
        w.image(m2_polygon_set, i, sheets[9 + i], nearest_sampler);
    w.image(m2_back_set, 0, sheets[7], nearest_sampler);
    w.image(m2_front_set, 0, sheets[8], nearest_sampler);
    vkUpdateDescriptorSets(device, w.count, w.writes, 0, nullptr);
    m2_descriptors = true;
}

bool vulkan_output::ensure_vertex_buffer(VkDeviceSize bytes)
{
    if (vertices.capacity >= bytes)
        return true;
    wait_device_idle();
    // Asks for twice the need and at least 1 MiB, so a slowly growing scene does not stall the GPU
    // each time: 600000 bytes give a buffer of 1200000, and 100000 give 1048576.
    const bool ok = create_host_buffer(vertices, std::max<VkDeviceSize>(bytes * 2, 1048576),
                                       VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    presenter_counters().vertex_buffer_bytes = vertices.capacity;
    return ok;
}

// Returns true once the last submitted frame is done and its buffers can be written again. It
// leaves the fence signalled, so `present_native` can wait on it a second time without blocking.
bool vulkan_output::wait_frame_fence(const char* who)
{
    const VkResult result = vkWaitForFences(device, 1, &frame_fence, VK_TRUE, five_seconds);
    if (result == VK_SUCCESS)
        return true;
    log_line("%s: frame fence %s", who, result == VK_TIMEOUT ? "timed out" : "failed");
    if (result != VK_TIMEOUT)
        log_vulkan_failure(result, "vkWaitForFences");
    return false;
}

// Stages a scene and draws nothing yet: vertices and parameters are copied into mapped buffers,
// and the next `present_native` without pixels records the draw. The record need not outlive the
// call. A false return comes before the scene is marked as pending.
bool vulkan_output::present_system22_scene(const system22_scene_record& scene)
{
    if (scene.width == 0 || scene.height == 0 || scene.width > 16384 || scene.height > 16384) {
        if (scene_extent_lines.fetch_add(1) < 3)
            log_line("scene declined: extent %dx%d", static_cast<int>(scene.width), static_cast<int>(scene.height));
        return false;
    }
    if (!ensure_native_path())
        return false;
    if (!ensure_scene_target(static_cast<int32_t>(scene.width), static_cast<int32_t>(scene.height)) ||
        !create_scene_pipelines()) {
        if (scene_target_lines.fetch_add(1) < 3)
            log_line("scene declined: target or pipelines");
        return false;
    }
    if (scene_lines.fetch_add(1) < 5)
        log_line("scene: %zu vertices, text=%d", scene.vertex_count, scene.text_layer ? 1 : 0);
    // The GPU reads the vertex and uniform buffers straight from mapped memory, so they must not
    // change while a frame is still using them.
    if (!wait_frame_fence("system22 scene"))
        return false;
    // A scene without vertices is valid and gives the background, with the text layer if it is on.
    if (scene.vertex_count) {
        const VkDeviceSize bytes = scene.vertex_count * sizeof(system22::gpu_vertex);
        if (!scene.vertices || !ensure_vertex_buffer(bytes))
            return false;
        std::memcpy(vertices.mapping, scene.vertices, bytes);
    }
    const system22_block block = polygon_block(scene.scene);
    const system22_text_block text = text_block(scene.text);
    std::memcpy(s22_polygon_uniforms.mapping, &block, sizeof block);
    std::memcpy(s22_text_uniforms.mapping, &text, sizeof text);
    if (!s22_descriptors)
        update_system22_descriptors();
    s22_vertex_count = scene.vertex_count;
    s22_text = scene.text_layer;
    for (int i = 0; i < 3; ++i)
        s22_background[i] = scene.background[static_cast<std::size_t>(i)] / 255.0f;
    s22_pending = true;
    retained = true;
    retained_top_down = true;
    // The default shape has square pixels; an aspect given to `present_native` takes its place.
    retained_aspect[0] = static_cast<int32_t>(scene.width);
    retained_aspect[1] = static_cast<int32_t>(scene.height);
    // These are kept for the present pass. The scene is drawn without the screen's fade and gamma,
    // which `draw_picture` adds.
    apply_board_color = scene.apply_board_color;
    super_system22 = scene.super_system22;
    std::copy(scene.screen_fade.begin(), scene.screen_fade.end(), screen_fade);
    return true;
}

bool vulkan_output::present_model2_scene(const model2_scene_record& scene)
{
    const int32_t width = static_cast<int32_t>(scene.width), height = static_cast<int32_t>(scene.height);
    // Tested after the conversion to signed, so a size too large for it shows up as negative and
    // is refused as well.
    const bool sized = width > 0 && height > 0 && width <= 16384 && height <= 16384;
    bool native = false, target = false, pipelines = false;
    // The System 22 pipelines too: without them no sheet is ever uploaded, and the scene would be black.
    if (sized && (native = ensure_native_path()) && (target = ensure_scene_target(width, height)) &&
        (pipelines = create_model2_pipelines() && create_scene_pipelines())) {
        if (!wait_frame_fence("model2 scene"))
            return false;
        if (scene.vertex_count) {
            const VkDeviceSize bytes = scene.vertex_count * sizeof(model2_video::model2_gpu_vertex);
            if (!scene.vertices || !ensure_vertex_buffer(bytes))
                return false;
            std::memcpy(vertices.mapping, scene.vertices, bytes);
        }
        ++m2_scenes;
        // Logs the first three scenes and then each 600th after them: 603, 1203 and so on.
        if (m2_scenes <= 3 || (m2_scenes - 3) % 600 == 0)
            log_line("model2 geometry: %zu vertices (%zu triangles)", scene.vertex_count, scene.vertex_count / 3);
        if (!m2_descriptors)
            update_model2_descriptors();
        m2_vertex_count = scene.vertex_count;
        m2_crtc_offset[0] = scene.crtc_offset_x;
        m2_crtc_offset[1] = scene.crtc_offset_y;
        m2_pending = true;
        retained = true;
        retained_top_down = true;
        retained_aspect[0] = width;
        retained_aspect[1] = height;
        // Turns off the setting that a System 22 scene may have left behind, so this picture is
        // shown without the fade and gamma pass.
        apply_board_color = false;
        return true;
    }
    // The steps run again for the first three refusals only, so a scene that keeps failing does
    // not pay for them twice per frame.
    if (model2_refusals.fetch_add(1) < 3) {
        // Try each step again to report how far it gets.
        native = ensure_native_path();
        target = sized && ensure_scene_target(width, height);
        pipelines = create_model2_pipelines() && create_scene_pipelines();
        log_line("model2 scene declined: impl=%d vulkan=%d size=%dx%d native=%d target=%d pipelines=%d", 1, 1, width,
                 height, native ? 1 : 0, target ? 1 : 0, pipelines ? 1 : 0);
    }
    return false;
}

// Opens the pass on the frame sheet and sets viewport and scissor to its full size, as the
// pipelines leave both dynamic. The caller records its draws and ends the pass.
void vulkan_output::begin_scene_pass(VkCommandBuffer buffer, const float (&clear)[3])
{
    VkClearValue clears[2]{};
    // Alpha starts at 0, so the text blend treats the bare background as lying behind the text.
    clears[0].color = {{clear[0], clear[1], clear[2], 0.0f}};
    // 1.0 is the far end, so with the LESS comparison the first polygon at any nearer depth
    // passes.
    clears[1].depthStencil = {1.0f, 0};
    VkRenderPassBeginInfo pass{};
    pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    pass.renderPass = scene_pass;
    pass.framebuffer = scene_framebuffer;
    pass.renderArea = {{0, 0}, {frame_sheet.width, frame_sheet.height}};
    pass.clearValueCount = 2;
    pass.pClearValues = clears;
    vkCmdBeginRenderPass(buffer, &pass, VK_SUBPASS_CONTENTS_INLINE);
    const VkViewport viewport{0.0f, 0.0f, static_cast<float>(frame_sheet.width),
                              static_cast<float>(frame_sheet.height), 0.0f, 1.0f};
    const VkRect2D scissor{{0, 0}, {frame_sheet.width, frame_sheet.height}};
    vkCmdSetViewport(buffer, 0, 1, &viewport);
    vkCmdSetScissor(buffer, 0, 1, &scissor);
}

// Polygons go first and the text last, because the text blend reads the alpha they left in the
// target. Swapping the two would let polygons overwrite the text whatever their alpha.
void vulkan_output::record_system22_scene(VkCommandBuffer buffer)
{
    begin_scene_pass(buffer, s22_background);
    if (s22_vertex_count) {
        const VkDeviceSize offset = 0;
        vkCmdBindPipeline(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, s22_polygon_pipeline);
        vkCmdBindDescriptorSets(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, s22_polygon_layout, 0, 1, &s22_polygon_set,
                                0, nullptr);
        vkCmdBindVertexBuffers(buffer, 0, 1, &vertices.buffer, &offset);
        vkCmdDraw(buffer, static_cast<uint32_t>(s22_vertex_count), 1, 0, 0);
    }
    if (s22_text) {
        vkCmdBindPipeline(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, s22_text_pipeline);
        vkCmdBindDescriptorSets(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, s22_text_layout, 0, 1, &s22_text_set, 0,
                                nullptr);
        // Four vertices with no buffer of their own; the vertex shader makes the corners.
        vkCmdDraw(buffer, 4, 1, 0, 0);
    }
    vkCmdEndRenderPass(buffer);
}

// Draws back layer, polygons and front layer in that order. The layer pipelines neither test nor
// write depth, so the back layer cannot hide a polygon and the front layer lies over all of them.
void vulkan_output::record_model2_scene(VkCommandBuffer buffer)
{
    begin_scene_pass(buffer, {0.0f, 0.0f, 0.0f});
    vkCmdBindPipeline(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, m2_opaque_layer_pipeline);
    vkCmdBindDescriptorSets(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, m2_layer_layout, 0, 1, &m2_back_set, 0,
                            nullptr);
    vkCmdDraw(buffer, 4, 1, 0, 0);
    // Without vertices the two layers are still drawn, so a scene that is all 2D shows up.
    if (m2_vertex_count) {
        const VkDeviceSize offset = 0;
        vkCmdBindPipeline(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, m2_polygon_pipeline);
        vkCmdBindDescriptorSets(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, m2_polygon_layout, 0, 1, &m2_polygon_set, 0,
                                nullptr);
        // Pushed anew in each command buffer, since push constants do not carry over from an
        // earlier one.
        vkCmdPushConstants(buffer, m2_polygon_layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof m2_crtc_offset,
                           m2_crtc_offset);
        vkCmdBindVertexBuffers(buffer, 0, 1, &vertices.buffer, &offset);
        vkCmdDraw(buffer, static_cast<uint32_t>(m2_vertex_count), 1, 0, 0);
    }
    vkCmdBindPipeline(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, m2_blended_layer_pipeline);
    vkCmdBindDescriptorSets(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, m2_layer_layout, 0, 1, &m2_front_set, 0,
                            nullptr);
    vkCmdDraw(buffer, 4, 1, 0, 0);
    vkCmdEndRenderPass(buffer);
}
