#include "video/output_presenter.h"

#include <atomic>

namespace {
std::atomic<bool> device_lost{false};
}

std::unique_ptr<output_presenter> create_output_window(int32_t, int32_t, int32_t, const emulator_settings&)
{
    return nullptr;
}

bool vulkan_device_lost() { return device_lost.load(std::memory_order_acquire); }

void latch_vulkan_device_lost() { device_lost.store(true, std::memory_order_release); }
