/*
 * Compiles in the stb_image_write encoder and uses it to save a renderer's output as PNG.
 */
#include "tests/boards/model1/video/model1_video_kit.h"

#include <filesystem>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace model1_video_kit {

// Saving again under the same name replaces the earlier picture.
void save_frame(const model1_video& video, const std::string& name)
{
    // Passing an error_code keeps a failed folder creation from throwing into the test.
    const std::filesystem::path folder = MODEL1_VIDEO_OUTPUT_DIR;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string file = (folder / (name + ".png")).string();
    stbi_write_png(file.c_str(), model1_video::width, model1_video::height, 4, video.output().data(),
                   model1_video::width * 4);
}

}  // namespace model1_video_kit
