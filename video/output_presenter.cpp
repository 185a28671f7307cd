/*
 * Keeps the process-wide lost-device flag, which the failure report sets on VK_ERROR_DEVICE_LOST
 * alone and nothing here clears; other failures are only printed and logged.
 */
#include "video/output_presenter.h"

#include <atomic>
#include <cstdio>

#include "config/paths.h"

namespace {
std::atomic<bool> device_lost{false};
}

bool vulkan_device_lost() { return device_lost.load(std::memory_order_acquire); }

bool log_vulkan_failure(VkResult result, const char* call)
{
    if (result == VK_ERROR_DEVICE_LOST)
        device_lost.exchange(true);
    std::fprintf(stderr, "%s failed (Vulkan result %d)\n", call, static_cast<int>(result));
    log_line("%s failed (Vulkan result %d)", call, static_cast<int>(result));
    return false;
}
