// The board test kit's session helpers: a session started with its messages captured.
#pragma once

#include <gtest/gtest.h>

#include "tests/catalog/rom_fixture.h"
#include "video/arcade_video_worker.h"
#include "video/netplay_frame_hash.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace board_kit {

// The ground of a session test: a temporary home, a video worker without a window and a cabinet
// record, the trace switches off and put back afterwards; the worker stops after each test.
struct headless_session_test : ::testing::Test {
    rom_fixture::temp_home home;
    test_env::scoped_env env{"VELK_HEADLESS", "VELK_TRACE", "VELK_NETPLAY_TRACE"};
    std::shared_ptr<arcade_video_worker> worker = std::make_shared<arcade_video_worker>();
    std::shared_ptr<arcade_cabinet_state> cabinet = std::make_shared<arcade_cabinet_state>();

    void SetUp() override
    {
        setenv("VELK_HEADLESS", "1", 1);
        unsetenv("VELK_TRACE");
    }
    void TearDown() override { worker->stop(); }
};

// A session's initialize (ROM path, no second path, default settings) with standard output and
// error captured; either text may be left out.
template <class Session>
bool initialize_captured(Session& session, const std::string& path, std::string* out = nullptr,
                         std::string* err = nullptr)
{
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const bool ok = session.initialize(path, "", {});
    const std::string o = ::testing::internal::GetCapturedStdout();
    const std::string e = ::testing::internal::GetCapturedStderr();
    if (out)
        *out = o;
    if (err)
        *err = e;
    return ok;
}

// One run_frame as netplay frame 60 with the frame trace on: the trace names the raster and the
// display proportions of what the session presented. Its standard error is returned; the trace
// switch stays set (guard VELK_NETPLAY_TRACE in the test).
template <class Session>
std::string run_frame_with_present_trace(Session& session)
{
    netplay_hooks().enabled = [] { return true; };
    netplay_hooks().frame = [] { return uint32_t{60}; };
    netplay_hooks().record_frame_hash = [](uint32_t, uint64_t) {};
    setenv("VELK_NETPLAY_TRACE", "1", 1);
    ::testing::internal::CaptureStderr();
    session.run_frame();
    const std::string presented = ::testing::internal::GetCapturedStderr();
    restore_default_netplay_hooks();
    return presented;
}

}  // namespace board_kit
