// The board test kit's session check: one frame run with the netplay picture trace on, which
// names the raster and display proportions of every presented frame.
#pragma once

#include "session/emulator_session.h"
#include "tests/app/test_env.h"
#include "video/netplay_frame_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace board_kit {

// What one run_frame presented, as the trace prints it ("raster WxH display AxB").
inline std::string presented_frame_trace(emulator_session& session)
{
    netplay_hooks().enabled = [] { return true; };
    netplay_hooks().frame = [] { return uint32_t{60}; };
    netplay_hooks().record_frame_hash = [](uint32_t, uint64_t) {};
    test_env::scoped_env netplay{"VELK_NETPLAY_TRACE"};
    setenv("VELK_NETPLAY_TRACE", "1", 1);
    ::testing::internal::CaptureStderr();
    session.run_frame();
    const std::string presented = ::testing::internal::GetCapturedStderr();
    restore_default_netplay_hooks();
    return presented;
}

}  // namespace board_kit
