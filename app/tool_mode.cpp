#include "app/tool_mode.h"

#include <cstring>

#include "video/video_lifecycle_test.h"

tool_mode_result run_tool_mode(int argc, char** argv)
{
    if (argc < 2)
        return {};
    const char* option = argv[1];
    if (std::strcmp(option, "--video-lifecycle-test") == 0)
        return {run_video_lifecycle_test(), true};
    return {};
}
