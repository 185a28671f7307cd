// Checks that the machine's libraries work together before any feature test relies on them.
#include <GL/glew.h>
#include <SDL3/SDL.h>
#include <SDL3_ttf/SDL_ttf.h>
#include <AL/al.h>
#include <AL/alc.h>
#include <curl/curl.h>
#include <fontconfig/fontconfig.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <vulkan/vulkan.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// Returns an empty path when fontconfig cannot start or yields no file. Matching picks the closest
// installed font, so the path may belong to another family.
std::string find_font_file()
{
    std::string path;
    if (!FcInit())
        return path;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans"));
    // Both substitutions have to run before the match, as they fill in the configured aliases and
    // the defaults it compares.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
            path = reinterpret_cast<const char*>(file);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return path;
}

} // namespace

TEST(StackSmoke, OpenGlWindowClearsAndReadsBack)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X display: run the tests through scripts/test";
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << "SDL3 video: " << SDL_GetError();
    // The version and profile must be set before the window is created, since SDL uses them to
    // choose its OpenGL setup.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = SDL_CreateWindow("smoke", 64, 64, SDL_WINDOW_OPENGL);
    ASSERT_NE(window, nullptr) << "SDL3 window: " << SDL_GetError();
    SDL_GLContext context = SDL_GL_CreateContext(window);
    ASSERT_NE(context, nullptr) << "OpenGL 4.3 core context: " << SDL_GetError();
    // Makes GLEW load entry points without relying on the old extension string, which a core
    // profile does not offer. It needs a current context, which SDL_GL_CreateContext has just
    // provided.
    glewExperimental = GL_TRUE;
    GLenum glew = glewInit();
    // GLEW reports "no GLX display" under EGL; the entry points still resolve.
    ASSERT_TRUE(glew == GLEW_OK || glew == GLEW_ERROR_NO_GLX_DISPLAY)
        << "GLEW: " << reinterpret_cast<const char*>(glewGetErrorString(glew));
    ASSERT_NE(glClear, nullptr) << "GLEW did not load OpenGL entry points";

    glViewport(0, 0, 64, 64);
    glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    unsigned char pixel[4] = {};
    // Nothing swaps the buffers, so this reads the back buffer that was just cleared. The whole
    // window has one colour, so the choice of pixel does not matter.
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 255) << "OpenGL read-back";
    // 0.5 * 255 is 127.5, which a driver may round to 127 or 128, so one step either way is
    // accepted.
    EXPECT_NEAR(pixel[1], 128, 1) << "OpenGL read-back";
    EXPECT_EQ(pixel[2], 0) << "OpenGL read-back";

    SDL_GL_DestroyContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

TEST(StackSmoke, TrueTypeRendersText)
{
    std::string font_file = find_font_file();
    ASSERT_FALSE(font_file.empty()) << "fontconfig found no DejaVu Sans";
    ASSERT_TRUE(TTF_Init()) << "SDL3_ttf: " << SDL_GetError();
    TTF_Font* font = TTF_OpenFont(font_file.c_str(), 18.0f);
    ASSERT_NE(font, nullptr) << "SDL3_ttf could not open " << font_file << ": " << SDL_GetError();
    // A length of 0 tells SDL3_ttf that the text ends at its null character.
    SDL_Surface* text = TTF_RenderText_Blended(font, "VELK insert coin", 0, SDL_Color{255, 255, 255, 255});
    ASSERT_NE(text, nullptr) << "SDL3_ttf render: " << SDL_GetError();
    // The limits are loose because the exact size depends on the font found and its hinting.
    EXPECT_GT(text->w, 50);
    EXPECT_GT(text->h, 10);
    // The font has to be closed while SDL3_ttf is still running, so TTF_Quit comes last.
    SDL_DestroySurface(text);
    TTF_CloseFont(font);
    TTF_Quit();
}

TEST(StackSmoke, VulkanFindsSoftwareDevice)
{
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "smoke";
    // Asks for no extensions or layers and creates no surface, so the test needs no display.
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    VkInstance instance = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateInstance(&info, nullptr, &instance), VK_SUCCESS) << "Vulkan instance";
    uint32_t count = 0;
    // The first call only fetches the count, which sizes the vector the second call fills.
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(instance, &count, devices.data());
    bool software = false;
    for (VkPhysicalDevice device : devices) {
        VkPhysicalDeviceProperties props{};
        vkGetPhysicalDeviceProperties(device, &props);
        // A software renderer reports itself as a CPU device. Once one is found the flag stays
        // true, whatever else the machine lists.
        software = software || props.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
    }
    // Destroyed before the check; the physical device handles belong to the instance and are not
    // used after this.
    vkDestroyInstance(instance, nullptr);
    EXPECT_TRUE(software) << "no software Vulkan device (Mesa lavapipe) among " << count;
}

TEST(StackSmoke, OpenAlPlaysBuffer)
{
    ALCdevice* device = alcOpenDevice(nullptr);
    ASSERT_NE(device, nullptr) << "OpenAL device";
    ALCcontext* context = alcCreateContext(device, nullptr);
    ASSERT_NE(context, nullptr) << "OpenAL context";
    alcMakeContextCurrent(context);
    // 2205 samples at 44100 Hz are 50 ms of sound, enough to see playback start and end without
    // slowing the run.
    std::vector<short> samples(2205);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>(8000 * std::sin(static_cast<double>(i) * 0.06));
    ALuint buffer = 0, source = 0;
    alGenBuffers(1, &buffer);
    // The size is in bytes, hence two for each 16-bit sample.
    alBufferData(buffer, AL_FORMAT_MONO16, samples.data(), static_cast<ALsizei>(samples.size() * 2), 44100);
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcePlay(source);
    ASSERT_EQ(alGetError(), AL_NO_ERROR) << "OpenAL play";
    // Starts as playing so that the loop asks the source at least once. The deadline turns a
    // device that never finishes into a failed check instead of a hang.
    ALint state = AL_PLAYING;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (state == AL_PLAYING && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        alGetSourcei(source, AL_SOURCE_STATE, &state);
    }
    EXPECT_EQ(state, AL_STOPPED) << "OpenAL buffer did not finish playing";
    // The source goes first, because OpenAL refuses to delete a buffer that is still attached to
    // one.
    alDeleteSources(1, &source);
    alDeleteBuffers(1, &buffer);
    // The context is released from the thread before it is destroyed, and the device closes only
    // after its context is gone.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}

TEST(StackSmoke, MinizipReadsWrittenZip)
{
    // The process id keeps test programs running at the same time from sharing one archive.
    auto path = std::filesystem::temp_directory_path() / ("velk-smoke-" + std::to_string(::getpid()) + ".zip");
    const std::string payload = "ROM DATA 0123456789";
    zipFile out = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(out, nullptr) << "minizip zipOpen";
    ASSERT_EQ(zipOpenNewFileInZip(out, "prog.bin", nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6), ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(out, payload.data(), static_cast<unsigned>(payload.size())), ZIP_OK);
    // Closing the entry completes its checksum and sizes, and closing the archive writes the
    // central directory. Without both, the file could not be opened for reading below.
    zipCloseFileInZip(out);
    zipClose(out, nullptr);

    unzFile in = unzOpen(path.c_str());
    ASSERT_NE(in, nullptr) << "minizip unzOpen";
    ASSERT_EQ(unzLocateFile(in, "prog.bin", 0), UNZ_OK);
    unz_file_info info{};
    unzGetCurrentFileInfo(in, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    // Compares the checksum stored in the archive with one computed here by zlib, before any data
    // is unpacked.
    EXPECT_EQ(info.crc, crc32(0, reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(payload.size())));
    ASSERT_EQ(unzOpenCurrentFile(in), UNZ_OK);
    std::string back(payload.size(), '\0');
    // The read returns the number of bytes unpacked, so a short read fails here even before the
    // contents are compared.
    EXPECT_EQ(unzReadCurrentFile(in, back.data(), static_cast<unsigned>(back.size())), static_cast<int>(payload.size()));
    EXPECT_EQ(back, payload);
    unzCloseCurrentFile(in);
    unzClose(in);
    std::filesystem::remove(path);
}

TEST(StackSmoke, CurlAndJson)
{
    // Global setup comes before the first handle and global cleanup after the last. No transfer is
    // made, so the test needs no network.
    ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK) << "libcurl";
    CURL* handle = curl_easy_init();
    EXPECT_NE(handle, nullptr) << "libcurl easy handle";
    curl_easy_cleanup(handle);
    curl_global_cleanup();

    // The parser throws on malformed text, which GoogleTest reports as a failure of this test.
    auto doc = nlohmann::json::parse(R"({"games": [{"name": "ridgerac", "working": true}]})");
    EXPECT_EQ(doc["games"][0]["name"], "ridgerac") << "nlohmann-json";
}
