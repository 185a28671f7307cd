// The board test kit's session helpers: a session started with its messages captured.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace board_kit {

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

}  // namespace board_kit
