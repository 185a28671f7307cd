/*
 * Owns the game's main window, its OpenGL 4.3 context and the GL objects, and shows pictures
 * through that window or through a separate output presenter. initialize brings these up in a
 * fixed order, and shutdown takes them down again, also after a failure halfway. select_presenter
 * switches between outputs, with active_backend naming the one in use; the GL window stays as the
 * context's holder when a presenter shows the picture. pump_events turns SDL events into menu
 * actions and stop codes, while requests to the rest of the program wait in fields until a take_
 * method collects them.
 */
#include "video/polygon_renderer_gpu.h"

#include <GL/glew.h>
#include <SDL3/SDL.h>
#include <SDL3_ttf/SDL_ttf.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <mutex>
#include <optional>
#include <string>

#include "config/paths.h"
#include "config/settings.h"
#include "input/input_controller.h"
#include "platform/bare_x_server.h"
#include "platform/display_connection.h"
#include "platform/driver_load.h"
#include "platform/process.h"
#include "video/gl_pixel_store.h"
#include "video/title_capture.h"
#include "video/window_placement.h"

namespace {

// Vertex i of a four-vertex strip covering the viewport; no vertex data is bound. Sharp bilinear
// takes its per-draw constants and the interpolated source position from here.
constexpr const char* strip_vertex_source = R"(
#if SHARP_BILINEAR
uniform sampler2D scene_color;
uniform ivec2 output_size;
uniform bool flip_y;
out vec2 source_texel;
flat out vec2 texel_scale;
flat out vec2 flat_range;
flat out vec2 inverse_source_size;
#endif
void main()
{
    vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
#if SHARP_BILINEAR
    vec2 source_size = vec2(textureSize(scene_color, 0));
    vec2 uv = corner;
    if (flip_y)
        uv.y = 1.0 - uv.y;
    source_texel = uv * source_size;
    texel_scale = max(vec2(output_size) / source_size, vec2(1.0));
    flat_range = 0.5 - 0.5 / texel_scale;
    inverse_source_size = 1.0 / source_size;
#endif
}
)";

// Built in four variants, SHARP_BILINEAR and BOARD_COLOR defined 0 or 1 as the uniforms of the
// same meaning will be, and chosen per draw: a software rasteriser runs both sides of a branch,
// and the unused board colour pass alone would cost most of a frame there.
constexpr const char* post_process_fragment_source = R"(
uniform sampler2D scene_color;
uniform usampler2DArray gamma_data;
uniform uvec3 screen_fade;
uniform bool super_system22;
uniform bool apply_board_color;
uniform bool flip_y;
uniform bool linear_filtering;
uniform ivec2 output_size;
uniform ivec2 output_origin;
out vec4 fragment_color;
#if SHARP_BILINEAR
in vec2 source_texel;
flat in vec2 texel_scale;
flat in vec2 flat_range;
flat in vec2 inverse_source_size;
#endif

void main()
{
    vec4 color;
#if SHARP_BILINEAR
    {
        // Flat inside a texel, blended over one output pixel at its edge.
        vec2 base = floor(source_texel);
        vec2 centre_distance = source_texel - base - 0.5;
        vec2 ramp = (centre_distance - clamp(centre_distance, -flat_range, flat_range)) * texel_scale + 0.5;
        color = textureLod(scene_color, (base + ramp) * inverse_source_size, 0.0);
    }
#else
    {
        vec2 coordinate = gl_FragCoord.xy - vec2(output_origin);
        ivec2 source_size = textureSize(scene_color, 0);
        ivec2 texel = ivec2(coordinate * vec2(source_size) / vec2(output_size));
        texel = clamp(texel, ivec2(0), source_size - 1);
        if (flip_y)
            texel.y = source_size.y - 1 - texel.y;
        color = texelFetch(scene_color, texel, 0);
    }
#endif
    uvec3 pixel = uvec3(round(clamp(color.rgb, 0.0, 1.0) * 255.0));
#if BOARD_COLOR
    {
        if (!super_system22) {
            for (int i = 0; i < 3; ++i) {
                uint c = (screen_fade[i] > 0x100u && pixel[i] == 0u) ? 1u : pixel[i];
                pixel[i] = min((c * screen_fade[i]) >> 8u, 255u);
            }
        }
        for (int i = 0; i < 3; ++i)
            pixel[i] = texelFetch(gamma_data, ivec3(int(pixel[i]), 0, i), 0).r;
    }
#endif
    fragment_color = vec4(vec3(pixel) / 255.0, 1.0);
}
)";

// The corners come from gl_VertexID, so no vertex buffer is needed. The texture's v runs against
// the screen's y: the bottom corners get v = 1 and the top ones v = 0, because the overlay images
// are stored with their top row first.
constexpr const char* overlay_vertex_source = R"(#version 430 core
out vec2 texture_coordinate;
void main()
{
    const vec2 positions[4] = vec2[4](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(-1.0, 1.0), vec2(1.0, 1.0));
    const vec2 coordinates[4] = vec2[4](vec2(0.0, 1.0), vec2(1.0, 1.0), vec2(0.0, 0.0), vec2(1.0, 0.0));
    gl_Position = vec4(positions[gl_VertexID], 0.0, 1.0);
    texture_coordinate = coordinates[gl_VertexID];
}
)";

// Passes the texture's alpha through unchanged, which leaves the mixing with the picture below to
// the blend state.
constexpr const char* overlay_fragment_source = R"(#version 430 core
uniform sampler2D settings_texture;
in vec2 texture_coordinate;
out vec4 output_color;
void main()
{
    output_color = texture(settings_texture, texture_coordinate);
}
)";


// glGetError hands out one recorded error at a time, so it is called until none is left. Otherwise
// an old error would fail a later step that ends by testing glGetError, such as
// compile_post_process_program.
void drain_gl_errors()
{
    while (glGetError() != GL_NO_ERROR) {
    }
}

// Allocates one level with no contents and leaves the texture bound to `target`, which
// create_gl_objects uses for an upload directly afterwards. `layers` counts for array textures
// only. The nearest filter is the default because integer formats such as GL_R8UI are incomplete
// with a linear one.
unsigned make_texture(GLenum target, GLint internal_format, int width, int height, int layers, GLenum format,
                      GLenum type, GLint filter = GL_NEAREST)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(target, name);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (target == GL_TEXTURE_2D_ARRAY)
        glTexImage3D(target, 0, internal_format, width, height, layers, 0, format, type, nullptr);
    else
        glTexImage2D(target, 0, internal_format, width, height, 0, format, type, nullptr);
    return name;
}

// Takes the name by reference and zeroes it, so a release routine can run twice, or over textures
// that were not made yet.
void delete_texture(unsigned& name)
{
    if (name)
        glDeleteTextures(1, &name);
    name = 0;
}

// A zero name is skipped because some textures, such as rgba_texture, are not among those made at
// the start. The texture stays bound to GL_TEXTURE_2D afterwards.
void set_texture_filter(unsigned texture, bool linear)
{
    if (!texture)
        return;
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

// Looks at the first character only: "0" and "0x1" are both true, while an unset or empty variable
// is false. The switches built on it are therefore on by default.
bool env_starts_with_zero(const char* name)
{
    const char* value = std::getenv(name);
    return value && value[0] == '0';
}

// VELK_CABINET_NODE as a number, `fallback` when unset or not a number.
long cabinet_env_number(const char* name, long fallback)
{
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    // strtol leaves `end` at the start when it finds no digits, which selects the fallback. Text
    // after a number is ignored: "2b" gives 2.
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end == text ? fallback : value;
}

// A linked cabinet on a machine of its own: no display to share, so it is sized and placed as a lone game.
bool cabinet_alone_on_machine()
{
    // Only the variable's presence counts, so even the value "0" means alone.
    return std::getenv("VELK_CABINET_ALONE") != nullptr;
}

int32_t cabinet_count_env()
{
    // The count is at least two, also when the variable is unset or holds a smaller number: "1"
    // gives 2 and "4" gives 4.
    return static_cast<int32_t>(std::max<long>(cabinet_env_number("VELK_CABINET_COUNT", 2), 2));
}

void centre_window(SDL_Window* window)
{
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

} // namespace

// Unset, empty, "0" and "false" mean no; other values mean yes. The comparison is exact, so
// "False" and "no" also ask for headless mode.
bool headless_requested()
{
    const char* value = std::getenv("VELK_HEADLESS");
    return value && value[0] != '\0' && std::strcmp(value, "0") != 0 && std::strcmp(value, "false") != 0;
}

// Collects what the sizing depends on, the display's area, the window's borders and the half-width
// case, and leaves the arithmetic to fit_window_size_in. `window` may be null: initialize needs a
// size before a window exists and then gets one for the primary display.
void fit_window_size(SDL_Window* window, int32_t width, int32_t& out_width, int32_t& out_height)
{
    // This area stays in force when neither display query below succeeds, so the caller gets a
    // size in any case.
    screen_rect area{0, 0, 1920, 1080};
    SDL_Rect bounds{};
    SDL_DisplayID display = window ? SDL_GetDisplayForWindow(window) : SDL_GetPrimaryDisplay();
    // The usable bounds leave out desktop panels. If they cannot be had, the primary display's
    // full bounds serve instead, even when the window is on another display.
    if (display && SDL_GetDisplayUsableBounds(display, &bounds))
        area = {bounds.x, bounds.y, bounds.w, bounds.h};
    else if (SDL_DisplayID primary = SDL_GetPrimaryDisplay(); primary && SDL_GetDisplayBounds(primary, &bounds))
        area = {bounds.x, bounds.y, bounds.w, bounds.h};
    window_borders borders;
    // A failed query puts the borders back to their defaults, so half-written values do not reach
    // the sizing.
    if (window && !SDL_GetWindowBordersSize(window, &borders.top, &borders.left, &borders.bottom, &borders.right))
        borders = {};
    const char* node = std::getenv("VELK_CABINET_NODE");
    // A cabinet with a machine to itself shares its display with no partner, so its node number
    // does not count here.
    const bool half = node && (node[0] == '1' || node[0] == '2') && !cabinet_alone_on_machine();
    fit_window_size_in(area, borders, half, width, out_width, out_height);
}

// Returns false when the display is missing or cannot be read, so that callers can choose another
// placement. `index` is a position in SDL's list of displays, not an SDL display ID.
bool place_window_on_display(SDL_Window* window, int32_t index, bool centre, int32_t width, int32_t height)
{
    if (!window || index < 0)
        return false;
    int count = 0;
    SDL_DisplayID* displays = SDL_GetDisplays(&count);
    if (!displays)
        return false;
    SDL_Rect bounds{};
    const bool found = index < count && SDL_GetDisplayBounds(displays[index], &bounds);
    // The list belongs to the caller of SDL_GetDisplays. It is freed after its last use and before
    // the returns below, so no path leaks it.
    SDL_free(displays);
    if (!found)
        return false;
    int x = bounds.x;
    int y = bounds.y;
    if (centre) {
        // A caller that has just asked for a new size passes it in, since the window may not have
        // taken it yet. Without a size the window's present one is used.
        if (width <= 0 || height <= 0)
            SDL_GetWindowSize(window, &width, &height);
        // A window wider than the display keeps the display's left edge instead of starting
        // outside it. On a display at x = 1920 that is 1920 wide, a 960 wide window lands at 1920
        // + 480 = 2400. The height is treated alike.
        if (bounds.w - width >= 0)
            x += (bounds.w - width) / 2;
        if (bounds.h - height >= 0)
            y += (bounds.h - height) / 2;
    }
    return SDL_SetWindowPosition(window, x, y);
}

bool vulkan_system22_enabled()
{
    // The environment is read at the first call and the answer kept, so a later change of the
    // variable has no effect. call_once lets several threads ask at the same time.
    static std::once_flag once;
    static bool enabled = true;
    std::call_once(once, [] { enabled = !env_starts_with_zero("VELK_VK_SYSTEM22"); });
    return enabled;
}

bool vulkan_model2_enabled()
{
    // Read once for the whole process, like the System 22 switch, but from its own variable, so
    // either board can be turned off by itself.
    static std::once_flag once;
    static bool enabled = true;
    std::call_once(once, [] { enabled = !env_starts_with_zero("VELK_VK_MODEL2"); });
    return enabled;
}

// Returns 0 after printing the compiler's log, with the failed shader already deleted. A shader
// that is returned belongs to the caller, who deletes it after linking.
unsigned compile_shader(unsigned type, const char* source)
{
    const GLuint shader = glCreateShader(type);
    if (!shader)
        return 0;
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "OpenGL shader compilation failed: %s\n", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

namespace {

// Links two shaders; on failure prints `message` with the log and returns 0.
unsigned link_program(unsigned vertex_shader, unsigned fragment_shader, const char* message)
{
    // The two shaders are left to the caller on success and on failure alike. `message` is used as
    // a printf format and must hold exactly one %s, which takes the log.
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex_shader);
    glAttachShader(program, fragment_shader);
    glLinkProgram(program);
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        char log[2048] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        std::fprintf(stderr, message, log);
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

} // namespace

// Makes the file-local link_program reachable from elsewhere, with the message fixed.
unsigned link_model2_program(unsigned vertex_shader, unsigned fragment_shader)
{
    return link_program(vertex_shader, fragment_shader, "OpenGL Model 2 program link failed: %s\n");
}

namespace {

// An atomic pointer, so another thread can ask where the start stands while this one is stuck
// inside a driver call. Only the pointer is stored: the text must outlive its use, as string
// literals do.
std::atomic<const char*> start_step{"before the renderer began"};

void step_to(const char* where) { start_step.store(where); }

} // namespace

const char* renderer_start_step() { return start_step.load(); }

// shutdown clears what it releases, so this call does no harm after an explicit one.
polygon_renderer_gpu::~polygon_renderer_gpu() { shutdown(); }

// Does nothing without a window and context, as in headless mode. A context is current per thread,
// so this also ties the GL calls that follow to the calling thread.
void polygon_renderer_gpu::make_current()
{
    if (window && window->window && window->context)
        SDL_GL_MakeCurrent(window->window, window->context);
}

// Pixels can differ from window units on a scaled display, and GL viewports need pixels.
// `at_least_one` keeps a window that reports zero from giving an empty viewport; without it the
// size is stored as reported.
void polygon_renderer_gpu::read_window_pixel_size(bool at_least_one)
{
    if (!window || !window->window)
        return;
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(window->window, &width, &height);
    window->pixel_width = at_least_one ? std::max(width, 1) : width;
    window->pixel_height = at_least_one ? std::max(height, 1) : height;
}

// A second call after success changes nothing. Failures before `window` is filled are undone on
// the spot; later ones go through shutdown, which relies on that record. `initialized` is set
// last, so a failed start can be tried again.
bool polygon_renderer_gpu::initialize(const emulator_settings& requested)
{
    if (initialized)
        return true;
    // The hints come before the video subsystem starts, because SDL hands such names to the
    // desktop when it connects or creates windows.
    SDL_SetHint("SDL_APP_ID", "VELK");
    SDL_SetHint("SDL_VIDEO_WAYLAND_WMCLASS", "VELK");
    SDL_SetHint("SDL_VIDEO_X11_WMCLASS", "VELK");
    settings = requested;
    // Headless mode ends here, before SDL's video is touched: no window, context or GL object
    // exists afterwards, and for that reason the other methods test headless_mode or `window`
    // before they draw.
    if (headless_requested()) {
        std::printf("No display available, initializing headless mode\n");
        std::printf("GPU renderer initialized (headless)\n");
        std::fflush(stdout);
        headless_mode = true;
        initialized = true;
        platform::watch_stop_signals();
        return true;
    }
    // SDL makes the thread that brings video up from zero its main thread, and events must be
    // pumped there. This runs on the render thread, so the launcher must have quit its video
    // subsystem before the game starts (the gamepad subsystem may stay up on the main thread);
    // the SDL_QuitSubSystem in shutdown hands video back to the launcher. See video/README.md.
    step_to("in SDL's video start");
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS)) {
        // Copied at once, because SDL keeps a single current error text that later calls may
        // replace.
        const std::string sdl_said = SDL_GetError();
        log_line("SDL video init FAILED: %s", sdl_said.c_str());
        // SDL's "x11 not available" names neither the display nor why: the X server's answer, or its silence, does.
        const std::string failure = platform::x_server_failure();
        std::fprintf(stderr, "SDL initialization failed: %s\n", failure.empty() ? sdl_said.c_str() : failure.c_str());
        return false;
    }
    sdl_video_started = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    // Before shutdown hands video back to the launcher. See platform/display_connection.h.
    platform::keep_display_connection(driver);
    std::printf("SDL video driver: %s\n", driver ? driver : "unknown");
    std::fflush(stdout);
    // SDL applies these attributes when a window and its context are created, so they must be set
    // before SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    int32_t width = 0;
    int32_t height = 0;
    fit_window_size(nullptr, settings.window_width, width, height);
    SDL_Window* created = nullptr;
    // The window loads the OpenGL driver and the context starts it; ends once the context is current.
    std::optional<platform::driver_load> loading_driver;
    loading_driver.emplace();
    step_to("in SDL's window creation, after 'SDL video driver'");
    // With a presenter wanted, this window only carries the GL context and is created hidden; the
    // picture appears in the presenter's window. Renderer 0 shows the picture here.
    if (settings.renderer != 0) {
        created = SDL_CreateWindow("VELK Render Worker", width, height,
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    } else {
        SDL_WindowFlags flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE;
        // Fullscreen at creation is used only when no display was chosen. With a chosen display,
        // apply_display_settings first moves the window there and then makes it fullscreen.
        if (settings.fullscreen && settings.display_index < 0)
            flags |= SDL_WINDOW_FULLSCREEN;
        created = SDL_CreateWindow("VELK", width, height, flags);
    }
    // `window` is still empty here, so the video subsystem is quit by hand. The flag is cleared
    // with it, or shutdown would quit the subsystem a second time.
    if (!created) {
        std::fprintf(stderr, "Window creation failed: %s\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        sdl_video_started = false;
        return false;
    }
    step_to("in the OpenGL context's creation");
    SDL_GLContext context = SDL_GL_CreateContext(created);
    if (!context) {
        std::fprintf(stderr, "OpenGL context creation failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(created);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        sdl_video_started = false;
        return false;
    }
    // A lost X server ends the game with its saves, not the process inside the X library.
    platform::watch_display_loss(
        SDL_GetPointerProperty(SDL_GetWindowProperties(created), SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr));
    // From here on shutdown can find the window and context, so later failures simply call it. The
    // requested size stands in until the real pixel size is read.
    window = std::make_unique<gl_window>();
    window->window = created;
    window->context = context;
    window->pixel_width = width;
    window->pixel_height = height;
    read_window_pixel_size(false);
    if (!SDL_GL_MakeCurrent(created, context)) {
        std::fprintf(stderr, "Could not activate OpenGL context: %s\n", SDL_GetError());
        shutdown();
        return false;
    }
    loading_driver.reset();
    step_to("in OpenGL's loading");
    // Makes GLEW load entry points that a core profile context does not announce through the old
    // extension string.
    glewExperimental = GL_TRUE;
    const GLenum glew = glewInit();
    // A GLEW built for GLX reports a missing GLX display when the context came from elsewhere, as
    // under Wayland. That is accepted here, and the version test below decides whether OpenGL can
    // be used.
    if (glew != GLEW_OK && glew != GLEW_ERROR_NO_GLX_DISPLAY) {
        std::fprintf(stderr, "GLEW initialization failed (%u): %s\n", glew,
                     reinterpret_cast<const char*>(glewGetErrorString(glew)));
        shutdown();
        return false;
    }
    if (!GLEW_VERSION_4_3) {
        std::fprintf(stderr, "OpenGL 4.3 is unavailable after GLEW initialization\n");
        shutdown();
        return false;
    }
    // GLEW's start may leave an error recorded, which the glGetError tests in the program builders
    // would take for their own.
    drain_gl_errors();
    step_to("in the output's opening");
    // No silent fallback to OpenGL at the start: a requested output that cannot open ends
    // initialize. A failed switch during play is different, and apply_display_settings then keeps
    // the output in use.
    if (!select_presenter(settings.renderer, settings)) {
        std::fprintf(stderr, "Requested %s output could not be initialized\n", renderer_name(settings.renderer));
        // Say where the choice lives, so the player is not left with a program that will not start.
        std::fprintf(stderr, "To start with OpenGL instead, set renderer=opengl in %s\n",
                     settings_path().string().c_str());
        shutdown();
        return false;
    }
    // Opening an output may have made another context current, and the objects below must belong
    // to this one.
    make_current();
    std::printf("OpenGL version: %s\n", reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    std::fflush(stdout);
    step_to("in the OpenGL programs' building, after 'OpenGL version'");
    if (!create_gl_objects()) {
        shutdown();
        return false;
    }
    if (!build_programs()) {
        log_line("renderer pipeline setup FAILED");
        shutdown();
        return false;
    }
    // The starting state for flat drawing: no depth test, and source alpha blending so that
    // transparent overlay images mix with the picture.
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    video_link = make_renderer_video_link();
    // active_backend already equals the wanted renderer, so this does not open the output again;
    // it places the window and sets the swap interval and the filters.
    apply_display_settings(settings);
    std::printf("GPU renderer initialized\n");
    std::fflush(stdout);
    log_line("renderer up: wanted=%d actual=%d window=%d headless=%d", requested.renderer,
             presenter ? presenter->output_backend() : -1, window ? 1 : 0, headless_mode ? 1 : 0);
    step_to("after the renderer's start");
    initialized = true;
    return true;
}

// Creates the textures that hold the boards' memories and the two framebuffers drawn into. On
// failure it leaves what it has made, and initialize then calls shutdown to free it.
bool polygon_renderer_gpu::create_gl_objects()
{
    // hand_board_memories reads these textures back whole, into buffers sized to match, so a
    // changed size or format must be changed there too. This one is 2048 x 1024 x 8 bytes.
    texture_tiles = make_texture(GL_TEXTURE_2D_ARRAY, GL_R8UI, 2048, 1024, 8, GL_RED_INTEGER, GL_UNSIGNED_BYTE);
    sprite_tiles = make_texture(GL_TEXTURE_2D_ARRAY, GL_R8UI, 1024, 1024, 16, GL_RED_INTEGER, GL_UNSIGNED_BYTE);
    character_data = make_texture(GL_TEXTURE_2D, GL_R8UI, 512, 256, 1, GL_RED_INTEGER, GL_UNSIGNED_BYTE);
    text_map = make_texture(GL_TEXTURE_2D, GL_R16UI, 64, 64, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
    gamma_data = make_texture(GL_TEXTURE_2D_ARRAY, GL_R8UI, 256, 1, 3, GL_RED_INTEGER, GL_UNSIGNED_BYTE);
    // An identity table repeated for each colour: entry 300 holds 300 - 256 = 44. Until a board
    // sends its own gamma, looking a colour up leaves it as it was.
    for (std::size_t i = 0; i < gamma_table.size(); ++i)
        gamma_table[i] = static_cast<uint8_t>(i & 0xFF);
    unpack_from_memory(1);
    // Relies on gamma_data still being the bound array texture after make_texture. The upload
    // takes 256 x 1 x 3 = 768 bytes from the table.
    glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, 256, 1, 3, GL_RED_INTEGER, GL_UNSIGNED_BYTE,
                    gamma_table.data());
    scene_color = make_texture(GL_TEXTURE_2D, GL_RGBA8, 640, 480, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    glGenFramebuffers(1, &scene_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, scene_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, scene_color, 0);
    const bool scene_complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // The window's framebuffer is bound again before the result is tested, so the error return
    // does not leave the scene's framebuffer bound.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!scene_complete) {
        std::fprintf(stderr, "OpenGL scene framebuffer is incomplete\n");
        return false;
    }
    glViewport(0, 0, window->pixel_width, window->pixel_height);
    model2_color = make_texture(GL_TEXTURE_2D, GL_RGBA8, 496, 384, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    glGenFramebuffers(1, &model2_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, model2_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, model2_color, 0);
    // The depth buffer has the colour texture's 496 x 384, since drawing is limited to the area
    // that all attachments cover.
    glGenRenderbuffers(1, &model2_depth);
    glBindRenderbuffer(GL_RENDERBUFFER, model2_depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, 496, 384);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, model2_depth);
    const bool model2_complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!model2_complete) {
        std::fprintf(stderr, "OpenGL Model 2 framebuffer is incomplete\n");
        return false;
    }
    for (unsigned& layer : layer_textures)
        layer = make_texture(GL_TEXTURE_2D, GL_RGBA8, 496, 384, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    texture_sheets = make_texture(GL_TEXTURE_2D_ARRAY, GL_R8UI, 1024, 1024, 2, GL_RED_INTEGER, GL_UNSIGNED_BYTE);
    luma_table = make_texture(GL_TEXTURE_2D, GL_R8UI, 256, 128, 1, GL_RED_INTEGER, GL_UNSIGNED_BYTE);
    color_table = make_texture(GL_TEXTURE_2D, GL_RGB8, 1024, 64, 1, GL_RGB, GL_UNSIGNED_BYTE);
    texture_map = make_texture(GL_TEXTURE_2D, GL_R16UI, 256, 4096, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
    texture_attr = make_texture(GL_TEXTURE_2D, GL_R8UI, 1024, 512, 1, GL_RED_INTEGER, GL_UNSIGNED_BYTE);
    palette_data = make_texture(GL_TEXTURE_2D_ARRAY, GL_R8UI, 256, 128, 3, GL_RED_INTEGER, GL_UNSIGNED_BYTE);
    return true;
}

// The first failure stops the chain. What was built before it is released by shutdown, which
// initialize then calls.
bool polygon_renderer_gpu::build_programs()
{
    return compile_post_process_program() && create_settings_overlay() && compile_system22_program() &&
           compile_text_program() && compile_model2_program();
}

bool polygon_renderer_gpu::compile_post_process_program()
{
    bool ok = true;
    // The variant's number is its switch setting: bit 0 turns sharp bilinear on and bit 1 the
    // board colours, so variant 3 has both. Drawing code must compute the same index to pick the
    // right program.
    for (int variant = 0; variant < 4 && ok; ++variant) {
        post_process_variant& program = post_process[variant];
        const std::string defines = std::string("#version 430 core\n#define SHARP_BILINEAR ") +
                                    ((variant & 1) ? "1" : "0") + "\n#define BOARD_COLOR " +
                                    ((variant & 2) ? "1" : "0") + "\n";
        // The version line must come first in a shader, so it is put in front here together with
        // the switches and the sources carry none. Both stages get the same switches, because the
        // vertex outputs and fragment inputs exist together or not at all.
        const GLuint vertex = compile_shader(GL_VERTEX_SHADER, (defines + strip_vertex_source).c_str());
        const GLuint fragment =
            vertex ? compile_shader(GL_FRAGMENT_SHADER, (defines + post_process_fragment_source).c_str()) : 0;
        if (fragment)
            program.program = link_program(vertex, fragment, "OpenGL post-process program link failed: %s\n");
        // A linked program no longer needs its shader objects, and after a failure nobody else
        // would free them.
        if (vertex)
            glDeleteShader(vertex);
        if (fragment)
            glDeleteShader(fragment);
        if (!program.program) {
            ok = false;
            break;
        }
        // The order must follow the u_ indices, since uniforms[] is filled by position. Swapping
        // two names would send values to the wrong uniform without an error.
        const char* names[post_uniform_count] = {"scene_color",      "gamma_data", "screen_fade",
                                                 "super_system22",   "apply_board_color", "flip_y",
                                                 "linear_filtering", "output_size", "output_origin"};
        // A uniform that a variant does not use gets location -1, and OpenGL ignores values set
        // there. Drawing code can therefore set the same list for all four variants.
        for (int i = 0; i < post_uniform_count; ++i)
            program.uniforms[i] = glGetUniformLocation(program.program, names[i]);
        glUseProgram(program.program);
        // The sampler units are stored in the program, so setting them once is enough: the picture
        // on unit 0 and the gamma tables on unit 1.
        glUniform1i(program.uniforms[u_scene_color], 0);
        glUniform1i(program.uniforms[u_gamma_data], 1);
        glUseProgram(0);
    }
    // Variants linked before the failing one are released too, so the set is either complete or
    // empty.
    if (!ok) {
        release_post_process_program();
        return false;
    }
    // A core profile refuses to draw without a bound vertex array, even though the strip reads no
    // vertex data.
    glGenVertexArrays(1, &post_process_vertex_array);
    // This also fails on an error recorded by earlier GL calls that nothing has collected since.
    return glGetError() == GL_NO_ERROR;
}

// Resetting the whole record clears the uniform locations with the program's name; locations are
// meaningless in a program linked later.
void polygon_renderer_gpu::release_post_process_program()
{
    if (post_process_vertex_array)
        glDeleteVertexArrays(1, &post_process_vertex_array);
    post_process_vertex_array = 0;
    for (post_process_variant& program : post_process) {
        if (program.program)
            glDeleteProgram(program.program);
        program = {};
    }
}

// The names are zeroed after deletion, so a second call finds nothing to delete.
void polygon_renderer_gpu::release_system22_program()
{
    if (system22_vertex_buffer)
        glDeleteBuffers(1, &system22_vertex_buffer);
    if (system22_vertex_array)
        glDeleteVertexArrays(1, &system22_vertex_array);
    if (system22_program)
        glDeleteProgram(system22_program);
    system22_vertex_buffer = 0;
    system22_vertex_array = 0;
    system22_program = 0;
}

// Builds the overlay in the order program, text library, font, textures. A failure in the first
// three clears `ok`, skips the rest and releases everything in one place.
bool polygon_renderer_gpu::create_settings_overlay()
{
    const GLuint vertex = compile_shader(GL_VERTEX_SHADER, overlay_vertex_source);
    const GLuint fragment = compile_shader(GL_FRAGMENT_SHADER, overlay_fragment_source);
    // One of the two may have compiled, and it is not yet owned by any program, so it is deleted
    // here.
    if (!vertex || !fragment) {
        if (vertex)
            glDeleteShader(vertex);
        if (fragment)
            glDeleteShader(fragment);
        return false;
    }
    overlay_program = link_program(vertex, fragment, "OpenGL settings program link failed: %s\n");
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    bool ok = overlay_program != 0;
    if (ok) {
        if (!TTF_Init()) {
            std::fprintf(stderr, "SDL_ttf initialization failed: %s\n", SDL_GetError());
            ok = false;
        } else {
            // Remembered because SDL_ttf counts its starts: release_overlay_resources must call
            // TTF_Quit once for this one and not at all if it failed.
            ttf_started = true;
        }
    }
    if (ok) {
        const auto candidates = renderer_font_candidates();
        std::vector<std::pair<std::filesystem::path, std::string>> tried;
        // The first font that opens is used, so the order of the candidates is their order of
        // preference. The error text is stored per candidate, as the next attempt may replace it.
        for (const auto& candidate : candidates) {
            // Paths are UTF-8 on the platforms we build for.
            overlay_font = TTF_OpenFont(candidate.string().c_str(), 20.0f);
            if (overlay_font)
                break;
            tried.emplace_back(candidate, SDL_GetError());
        }
        if (!overlay_font) {
            std::fprintf(stderr, "Could not open a settings font: %s\n", ui_font_failure(tried).c_str());
            ok = false;
        }
    }
    if (!ok) {
        release_overlay_resources();
        return false;
    }
    glGenVertexArrays(1, &overlay_vertex_array);
    // One texel each, so that both names exist before the status line and the menu are prepared
    // below.
    overlay_texture = make_texture(GL_TEXTURE_2D, GL_RGBA8, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, GL_LINEAR);
    status_texture = make_texture(GL_TEXTURE_2D, GL_RGBA8, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, GL_LINEAR);
    glUseProgram(overlay_program);
    glUniform1i(glGetUniformLocation(overlay_program, "settings_texture"), 0);
    glUseProgram(0);
    update_status_text(0.0);
    draw_overlay_menu();
    return glGetError() == GL_NO_ERROR;
}

// Fonts must be closed before TTF_Quit, which is why the library goes last. Clearing labels_built
// keeps the deleted label textures from being taken for finished ones.
void polygon_renderer_gpu::release_overlay_resources()
{
    delete_texture(overlay_texture);
    delete_texture(status_texture);
    for (unsigned& label : label_textures)
        delete_texture(label);
    labels_built = false;
    if (overlay_vertex_array)
        glDeleteVertexArrays(1, &overlay_vertex_array);
    if (overlay_program)
        glDeleteProgram(overlay_program);
    overlay_vertex_array = 0;
    overlay_program = 0;
    if (overlay_font)
        TTF_CloseFont(overlay_font);
    overlay_font = nullptr;
    if (ttf_started) {
        TTF_Quit();
        ttf_started = false;
    }
}

// Also covers textures that create_gl_objects does not make, such as rgba_texture and
// bezel_texture; zero names are skipped. A texture added to the class must be listed here or in
// another release routine, or it stays until the context goes.
void polygon_renderer_gpu::release_gl_objects()
{
    for (unsigned* texture : {&texture_tiles, &sprite_tiles, &character_data, &text_map, &gamma_data, &scene_color,
                              &model2_color, &layer_textures[0], &layer_textures[1], &texture_sheets, &luma_table,
                              &color_table, &texture_map, &texture_attr, &palette_data, &rgba_texture,
                              &remote_texture, &readback_texture, &presentation_texture, &blank_texture,
                              &bezel_texture})
        delete_texture(*texture);
    // The recorded size goes with its texture. A size left behind would suggest that storage of
    // that size still exists.
    presentation_size[0] = presentation_size[1] = 0;
    for (unsigned* framebuffer :
         {&scene_framebuffer, &model2_framebuffer, &readback_framebuffer, &presentation_framebuffer}) {
        if (*framebuffer)
            glDeleteFramebuffers(1, framebuffer);
        *framebuffer = 0;
    }
    if (model2_depth)
        glDeleteRenderbuffers(1, &model2_depth);
    model2_depth = 0;
}

// Ends in one of three ways: headless, where there is no window to free; a normal end, which frees
// GL objects, presenter, windows and SDL video in that order; and a lost display, where the window
// objects are abandoned. All three finish by resetting the session's fields.
void polygon_renderer_gpu::shutdown()
{
    step_to("in the renderer's end");
    video_link.reset();
    if (!headless_mode && window && window->window && platform::display_lost()) {
        // Every call on the dead connection (a title, a window's or a context's end, a Vulkan swapchain's)
        // could end the process before its saves: the windows and what draws on them are left to the exit,
        // which follows a lost display.
        log_line("renderer end: the display was lost; its windows are left to the program's exit");
        (void)presenter.release();
        (void)window.release();
    }
    // After a lost display `window` is empty, so this whole block is passed over and no GL or
    // window call is made.
    if (!headless_mode && window && window->window) {
        // GL names are deleted in the current context, so this one must be current and still exist
        // when the release calls run.
        make_current();
        // The crosshair is turned off and the cursor applied again before the cursor objects are
        // destroyed, so that none of them is asked for afterwards.
        crosshair_enabled = false;
        apply_cursor();
        for (SDL_Cursor*& cursor : crosshair_cursors) {
            if (cursor)
                SDL_DestroyCursor(cursor);
            cursor = nullptr;
        }
        release_system22_program();
        release_text_program();
        release_model2_program();
        release_post_process_program();
        release_overlay_resources();
        release_gl_objects();
        // The presenter ends while the main window and SDL's video still exist, and before the
        // subsystem is quit.
        if (presenter) {
            presenter->shutdown();
            presenter.reset();
        }
        if (window->player2_window)
            SDL_DestroyWindow(window->player2_window);
        if (window->context)
            SDL_GL_DestroyContext(window->context);
        SDL_DestroyWindow(window->window);
        window.reset();
    }
    window.reset();
    // The counterpart of watch_stop_signals in the headless branch of initialize.
    if (headless_mode)
        platform::stop_watching_stop_signals();
    if (sdl_video_started) {
        // SDL's quit closes its second connection to the server too; on a lost server the X library ends
        // the process there. The program ends after a lost display, so video stays up until then.
        step_to("in SDL's video end");
        if (!platform::display_lost())
            SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        sdl_video_started = false;
    }
    // These fields describe pictures, textures and board uploads that are gone now. Kept values
    // would make a later initialize believe in a held frame, or in texture sizes without a
    // texture.
    presenter_holds_frame = false;
    memories = {};
    last_presentation = {};
    held_presentation = {};
    remote_frame = {};
    remote_frame_held = false;
    rgba_texture_size[0] = rgba_texture_size[1] = 0;
    remote_texture_size[0] = remote_texture_size[1] = 0;
    player2_placements = 0;
    active_backend = 0;
    initialized = false;
    placement = {};
    step_to("after the renderer's end");
}

// Makes `backend` the output in use, or returns false with the previous output still working.
// apply_display_settings relies on that when it keeps the old renderer after a failed switch.
bool polygon_renderer_gpu::select_presenter(int32_t backend, const emulator_settings& requested)
{
    if (!window || !window->window)
        return false;
    if (backend == 0) {
        if (presenter) {
            // The held picture must be fetched before the presenter is shut down and destroyed.
            take_held_picture();
            presenter->shutdown();
            presenter.reset();
            // Destroying the output window may have posted a quit that must not end the game.
            SDL_FlushEvent(SDL_EVENT_QUIT);
        }
        // The GL window may have been hidden while a presenter showed the picture, so it is shown
        // again and its context made current before anything is drawn.
        SDL_SetWindowTitle(window->window, "VELK - OpenGL");
        SDL_ShowWindow(window->window);
        make_current();
        active_backend = 0;
        update_status_text(0.0);
        return true;
    }
    // The presenter already serves this backend: opening a second one would only replace a working
    // window.
    if (presenter && presenter->output_backend() == backend) {
        active_backend = backend;
        return true;
    }
    int32_t width = 0;
    int32_t height = 0;
    fit_window_size(window->window, requested.window_width, width, height);
    // The new output is opened while the old one still runs. If it fails, nothing has been taken
    // down yet.
    auto created = open_output_presenter(backend, width, height, requested);
    if (!created)
        return false;
    if (presenter) {
        take_held_picture();
        presenter->shutdown();
    }
    presenter = std::move(created);
    SDL_FlushEvent(SDL_EVENT_QUIT);
    // The GL window is hidden, not destroyed: its context still holds the board memories and draws
    // what the presenter does not.
    SDL_HideWindow(window->window);
    make_current();
    // A newly opened presenter has none of the uploads made before the switch, so the board
    // memories and the bezel are given to it again.
    hand_board_memories();
    hand_bezel_to_presenter();
    active_backend = backend;
    update_status_text(0.0);
    return true;
}

namespace {

// glGetTexImage returns the whole level, with all layers of an array, and is not told the buffer's
// size. `bytes` must therefore be at least the full image in the given format and type.
std::vector<uint8_t> read_texture(unsigned target, unsigned texture, unsigned format, unsigned type, std::size_t bytes)
{
    std::vector<uint8_t> data(bytes);
    glBindTexture(target, texture);
    pack_to_memory(1);
    glGetTexImage(target, 0, format, type, data.data());
    return data;
}

} // namespace

// Copies the board memories from the GL textures into a new presenter, so the board need not send
// them again. `memories` records which were uploaded; the others are skipped. At most the boards
// that the presenter draws natively are handled.
void polygon_renderer_gpu::hand_board_memories()
{
    if (output_presenter* native = native_system22_presenter()) {
        // The read covers all eight layers, because the array cannot be read in part this way, but
        // only the layers in use are passed on: with two in use, two banks of the eight go out.
        if (memories.system22_texture_layers > 0) {
            const auto tiles = read_texture(GL_TEXTURE_2D_ARRAY, texture_tiles, GL_RED_INTEGER, GL_UNSIGNED_BYTE,
                                            8 * system22::tile_bank_bytes);
            native->upload_sheet(sheet_system22_textures, tiles.data(),
                                 memories.system22_texture_layers * system22::tile_bank_bytes);
            // The map has 16-bit entries, while the sizes here count bytes: 256 x 4096 entries are
            // 2,097,152 bytes.
            const auto map = read_texture(GL_TEXTURE_2D, texture_map, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                                          system22::tile_bank_bytes);
            native->upload_sheet(sheet_system22_tile_map, map.data(), map.size());
            const auto attributes = read_texture(GL_TEXTURE_2D, texture_attr, GL_RED_INTEGER, GL_UNSIGNED_BYTE,
                                                 system22::tile_map_bytes - system22::tile_bank_bytes);
            native->upload_sheet(sheet_system22_tile_attributes, attributes.data(), attributes.size());
        }
        if (memories.system22_sprites) {
            const auto sprites = read_texture(GL_TEXTURE_2D_ARRAY, sprite_tiles, GL_RED_INTEGER, GL_UNSIGNED_BYTE,
                                              system22::sprite_bytes);
            native->upload_sheet(sheet_system22_sprites, sprites.data(), sprites.size());
        }
        if (memories.system22_gamma) {
            const auto gamma = read_texture(GL_TEXTURE_2D_ARRAY, gamma_data, GL_RED_INTEGER, GL_UNSIGNED_BYTE, 768);
            native->upload_gamma_table(gamma.data(), gamma.size());
        }
    }
    if (output_presenter* native = native_model2_presenter()) {
        if (memories.model2_sheets) {
            const auto sheets = read_texture(GL_TEXTURE_2D_ARRAY, texture_sheets, GL_RED_INTEGER, GL_UNSIGNED_BYTE,
                                             2 * model2_video::sheet_bytes);
            native->upload_sheet(sheet_model2_textures, sheets.data(), sheets.size());
        }
        if (memories.model2_tables) {
            const auto luma = read_texture(GL_TEXTURE_2D, luma_table, GL_RED_INTEGER, GL_UNSIGNED_BYTE, 256 * 128);
            native->upload_sheet(sheet_model2_luma, luma.data(), luma.size());
            // Three bytes a texel without padding: 1024 x 64 x 3 = 196,608 bytes come back from
            // color_table.
            const auto shades =
                read_texture(GL_TEXTURE_2D, color_table, GL_RGB, GL_UNSIGNED_BYTE, model2_video::shade_palette_bytes);
            native->upload_model2_color_table(shades.data(), shades.size());
        }
    }
}

// Works on a copy, because the request may not be met in full: a failed output switch puts the old
// renderer back, and a windowed width is fitted to the display. Callers find what was really
// applied in `settings`.
void polygon_renderer_gpu::apply_display_settings(const emulator_settings& requested)
{
    emulator_settings copy = requested;
    overlay_dirty = true;
    // Without a window the values are only stored, so they can still be read and saved.
    if (headless_mode || !window || !window->window) {
        settings = copy;
        return;
    }
    if (copy.renderer != active_backend && !select_presenter(copy.renderer, copy)) {
        std::fprintf(stderr, "Keeping %s output after %s switch failed\n", renderer_name(active_backend),
                     renderer_name(copy.renderer));
        copy.renderer = active_backend;
    }
    settings = copy;
    make_current();
    SDL_Window* main = window->window;
    if (presenter) {
        // A game with one screen is placed as single output through this copy only. The player's
        // dual screen choice stays in `settings` for the next game that can use it.
        emulator_settings placed = settings;
        if (single_screen_only)
            placed.output = 0;
        presenter->place_output_window(placed);
        presenter->output_size(window->pixel_width, window->pixel_height);
    } else if (settings.fullscreen) {
        // The windowed branch fixes the window's size through equal limits. They are opened up
        // first, or they could keep the window from filling the display.
        SDL_SetWindowMinimumSize(main, 1, 1);
        SDL_SetWindowMaximumSize(main, 16384, 16384);
        // The move comes before fullscreen, which takes the display the window is on. With no
        // display chosen the index is negative and the window stays where it is.
        place_window_on_display(main, settings.display_index, false);
        platform::set_window_fullscreen(main, true);
    } else {
        platform::set_window_fullscreen(main, false);
        // Three placements in order of precedence: a slot of a wall, a cell of a grid on one
        // shared screen, then an ordinary window. In the first two, the size follows from the slot
        // or cell, and centring is the fallback.
        if (settings.wall_count > 1) {
            if (!place_window_in_wall_column(main, settings.wall_slot, settings.wall_count))
                centre_window(main);
        } else if (settings.twin_one_screen) {
            long node = cabinet_env_number("VELK_CABINET_NODE", 1);
            if (node < 1 || node > 8)
                node = 1;
            if (!place_window_in_cabinet_grid(main, static_cast<int32_t>(node), cabinet_count_env()))
                centre_window(main);
        } else {
            int32_t width = 0;
            int32_t height = 0;
            fit_window_size(main, settings.window_width, width, height);
            // The fitted width replaces the requested one, so repeated Ctrl and plus at the
            // display's limit does not build up a width that as many minus presses would have to
            // undo. The second fit gives the height for that width.
            settings.window_width = width;
            fit_window_size(main, width, width, height);
            // Equal limits keep the player from resizing the window by hand. They are set before
            // the size because SDL holds a window within its limits.
            SDL_SetWindowMinimumSize(main, width, height);
            SDL_SetWindowMaximumSize(main, width, height);
            SDL_SetWindowSize(main, width, height);
            SDL_RaiseWindow(main);
            // With two outputs on two displays the main window takes display 0, and the second
            // player's window takes display 1 below.
            const int32_t display = settings.output == 1 && settings.dual_output_displays ? 0 : settings.display_index;
            if (!place_window_on_display(main, display, true, width, height)) {
                const long node = cabinet_env_number("VELK_CABINET_NODE", 0);
                // Reached when the chosen display is missing or none was chosen. A cabinet alone
                // on its machine goes straight to the centre; others try their grid cell first.
                if (cabinet_alone_on_machine() ||
                    !place_window_in_cabinet_grid(main, static_cast<int32_t>(node), cabinet_count_env()))
                    centre_window(main);
            }
            if (SDL_Window* second = window->player2_window) {
                if (!(settings.dual_output_displays && place_window_on_display(second, 1, true))) {
                    int x = 0;
                    int y = 0;
                    SDL_GetWindowPosition(main, &x, &y);
                    // Without a display of its own the second window sits 48 units right of and
                    // below the main one, so both can be seen and reached.
                    SDL_SetWindowPosition(second, x + 48, y + 48);
                }
            }
        }
    }
    // Window changes may take effect later. This waits for them, so that the pixel size read below
    // belongs to the new layout.
    SDL_SyncWindow(main);
    if (presenter) {
        // The presenter paces its own output, so a swap of the GL window must not wait for the
        // display as well. Without a presenter the vsync setting decides.
        SDL_GL_SetSwapInterval(0);
    } else {
        read_window_pixel_size(false);
        SDL_GL_SetSwapInterval(settings.vsync ? 1 : 0);
    }
    set_texture_filter(scene_color, settings.linear_filtering);
    set_texture_filter(rgba_texture, settings.linear_filtering);
}

// Gives the width the fitting would allow now, without storing it. In headless mode there is no
// display to fit to, and the setting is returned unchanged.
int32_t polygon_renderer_gpu::windowed_width() const
{
    if (headless_mode || !window || !window->window)
        return settings.window_width;
    int32_t width = 0;
    int32_t height = 0;
    fit_window_size(window->window, settings.window_width, width, height);
    return width;
}

void polygon_renderer_gpu::place_gl_window()
{
    if (settings.wall_count <= 1 || !window || !window->window)
        return;
    // Does its work on about one call in thirty, since reading the focus file and moving the
    // window on each call would be wasteful. A countdown of 0 becomes -1 here and lets the call
    // through at once.
    if (--wall_countdown > 0)
        return;
    wall_countdown = 30;
    const int32_t focus = read_wall_focus();
    // Once placed, the window is moved again only when another wall slot has the focus. A failed
    // placement leaves wall_placed false, so it is tried again thirty calls later.
    if (wall_placed && focus == wall_focus_seen)
        return;
    wall_focus_seen = focus;
    wall_placed = place_window_in_wall_column(window->window, settings.wall_slot, settings.wall_count);
    if (wall_placed) {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        SDL_GetWindowPosition(window->window, &x, &y);
        SDL_GetWindowSize(window->window, &width, &height);
        log_line("gl window placed at %d %dx%d", x, width, height);
    }
}

// Falls back to the GL window when the Vulkan device is gone. Unlike select_presenter it fetches
// no held picture from the presenter first. `settings` keeps the chosen renderer, so the next
// apply_display_settings tries to open that output again.
void polygon_renderer_gpu::handle_vulkan_device_lost()
{
    if (!presenter || !vulkan_device_lost())
        return;
    log_line("vulkan device lost - switching to OpenGL presentation");
    std::fprintf(stderr, "Vulkan device lost; presenting through OpenGL instead\n");
    presenter->shutdown();
    presenter.reset();
    // Cleared so that refresh_output no longer looks to the presenter for the last picture.
    presenter_holds_frame = false;
    active_backend = 0;
    if (window && window->window) {
        SDL_ShowWindow(window->window);
        read_window_pixel_size(true);
    }
    // Both are reset so that place_gl_window acts now instead of waiting out its thirty calls.
    wall_placed = false;
    wall_countdown = 0;
    place_gl_window();
}

void polygon_renderer_gpu::write_wall_focus()
{
    // A link planted there is refused like any file that cannot be opened, as the reader does.
    const int fd = ::open(wall_focus_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // One short line replaces the old contents: slot 2 writes "2" and a newline. A failed write is
    // ignored, as it costs the wall an update of its focus and not the game.
    const std::string text = std::to_string(settings.wall_slot) + "\n";
    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

// Returns true when the key was used here; `stop` is set only by the menu. The order matters: P
// toggles the menu even while it is open, the open menu then takes all other keys, and the window
// shortcuts work only when it is closed.
bool polygon_renderer_gpu::handle_key_down(uint32_t key, uint16_t mods, bool repeat, bool& stop)
{
    if (key == SDLK_P && !repeat) {
        toggle_pause_overlay();
        return true;
    }
    // Placed before the repeat test, so a held key reaches the menu repeatedly, while the
    // shortcuts below answer a press once.
    if (overlay_open) {
        stop = overlay_key(key);
        return true;
    }
    if (repeat)
        return false;
    if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && (mods & SDL_KMOD_ALT)) {
        // The change is made on a copy because apply_display_settings compares and corrects the
        // request before it becomes `settings`. The flag then lets take_settings_change report the
        // result.
        emulator_settings requested = settings;
        requested.fullscreen = !requested.fullscreen;
        apply_display_settings(requested);
        settings_changed = true;
        return true;
    }
    if (mods & SDL_KMOD_CTRL) {
        // Each press asks for 20 more or fewer: 640 becomes 660 before the fitting. Equals counts
        // as plus, because many layouts have plus on that key with Shift.
        int step = 0;
        if (key == SDLK_PLUS || key == SDLK_EQUALS || key == SDLK_KP_PLUS)
            step = 20;
        else if (key == SDLK_MINUS || key == SDLK_KP_MINUS)
            step = -20;
        if (step != 0) {
            emulator_settings requested = settings;
            requested.window_width += step;
            apply_display_settings(requested);
            settings_changed = true;
            return true;
        }
    }
    return false;
}

// Returns 0 to go on, 1 when the player ended the game with Escape or through the menu, and 2 when
// the stop came from outside: a quit event, a signal or a lost display.
int polygon_renderer_gpu::pump_events()
{
    // Without a window, SIGTERM or SIGINT is the quit the desktop would have sent.
    if (headless_mode)
        return platform::stop_signal_received() ? 2 : 0;
    // Tested before polling, because SDL_PollEvent would use the dead connection.
    if (platform::display_lost()) {
        log_line("host stop requested: the display was lost");
        return 2;
    }
    // Polling also updates the gamepads' state, so the input device lock is held for the whole
    // loop.
    std::lock_guard lock(input_device_mutex());
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_EVENT_WINDOW_CLOSE_REQUESTED:
            // The quit SDL posts when the last window goes is what ends the game.
            log_line("compositor asked window %u to close", event.window.windowID);
            continue;
        case SDL_EVENT_WINDOW_DESTROYED:
            log_line("window %u destroyed", event.window.windowID);
            continue;
        case SDL_EVENT_QUIT:
            log_line("host stop requested: sdl event %u (quit=%d escape=%d)", event.type, 1, 0);
            return 2;
        case SDL_EVENT_WINDOW_FOCUS_GAINED:
        case SDL_EVENT_WINDOW_FOCUS_LOST:
            // Focus matters only to a wall of several windows. Both changes are noted for the
            // caller, but only a gain by a window with a slot writes the shared focus file.
            if (settings.wall_count > 1) {
                focus_changed = true;
                focus_gained = event.type == SDL_EVENT_WINDOW_FOCUS_GAINED;
                if (focus_gained && settings.wall_slot >= 0)
                    write_wall_focus();
            }
            continue;
        case SDL_EVENT_WINDOW_RESIZED:
        case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
            // With a presenter, the size that counts is its window's and comes from output_size,
            // so the hidden GL window's events must not overwrite it.
            if (!presenter)
                read_window_pixel_size(true);
            continue;
        case SDL_EVENT_KEY_DOWN: {
            // Escape is tested before the menu sees the key, so it ends the game even while the
            // menu is open.
            if (event.key.key == SDLK_ESCAPE && !event.key.repeat) {
                log_line("host stop requested: sdl event %u (quit=%d escape=%d)", event.type, 0, 1);
                return 1;
            }
            bool stop = false;
            handle_key_down(event.key.key, event.key.mod, event.key.repeat, stop);
            if (stop)
                return 1;
            continue;
        }
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
            if (overlay_open && overlay_button(event.gbutton.button))
                return 1;
            continue;
        case SDL_EVENT_GAMEPAD_AXIS_MOTION:
            // Stick movement is passed on whether or not the menu is open, unlike button presses,
            // which are dropped while it is closed.
            overlay_stick(event.gaxis.axis, event.gaxis.value);
            continue;
        default:
            continue;
        }
    }
    // Reached only once the queue is empty; the returns above skip it and leave later events
    // unread.
    apply_cursor();
    return 0;
}

// Hands a request over once and leaves `path` alone when there is none. A flag of its own marks
// the request, so an empty path is not mistaken for no request.
bool polygon_renderer_gpu::take_rom_switch_request(std::string& path)
{
    if (!rom_switch_pending)
        return false;
    path = std::move(rom_switch_request);
    rom_switch_request.clear();
    rom_switch_pending = false;
    return true;
}

// Gives one edit a call, oldest first, so a caller that repeats it until false applies the edits
// in the order the player made them.
bool polygon_renderer_gpu::take_operator_menu_edit(operator_menu_edit& edit)
{
    if (pending_edits.empty())
        return false;
    edit = pending_edits.front();
    pending_edits.erase(pending_edits.begin());
    return true;
}

// exchange returns the old value and clears it, so one request is reported once.
bool polygon_renderer_gpu::take_controls_request() { return std::exchange(controls_requested, false); }

bool polygon_renderer_gpu::take_change_game_request() { return std::exchange(change_game_requested, false); }

// The settings are copied as they stand now: several changes between two calls come out as one
// report with the final values.
bool polygon_renderer_gpu::take_settings_change(emulator_settings& out)
{
    if (!settings_changed)
        return false;
    out = settings;
    settings_changed = false;
    return true;
}

void polygon_renderer_gpu::set_host_window_visible(bool visible)
{
    // Acts on the window that shows the picture: the presenter's if there is one, so the GL window
    // behind it stays hidden.
    SDL_Window* target = presenter ? presenter->output_window() : (window ? window->window : nullptr);
    if (!window || !target)
        return;
    if (visible) {
        SDL_ShowWindow(target);
        SDL_RaiseWindow(target);
    } else {
        SDL_HideWindow(target);
    }
}

// Shows the current picture again without a new frame from the board, so that menu and status
// changes appear while the game is held. It tries the presenter's own frame first, then the last
// GL picture, and at last the menu or the status line alone.
void polygon_renderer_gpu::refresh_output()
{
    if (presenter_holds_frame && presenter) {
        // The presenter keeps the overlay images it was last given: while the menu is open, or on the
        // first present after it closed, it needs this turn's images. No OpenGL frame may exist to
        // fall back on, since the presenter took every one.
        if (overlay_open || presenter_menu_shown ? present_retained_with_overlays() : presenter->present_again())
            return;
    }
    if (!window || !window->window)
        return;
    if (!last_presentation.texture) {
        if (overlay_open)
            present_menu_alone();
        else
            present_status_alone();
        return;
    }
    make_current();
    // Copied because present_frame may replace last_presentation while it works from these values.
    const last_presentation_record last = last_presentation;
    present_frame(last.texture, last.width, last.height, last.apply_board_color, last.flip, last.display_width,
                  last.display_height);
}

// Before the board's first picture (a linked game waiting for its partner) a held output is black with the
// status line, so that the wait says on the screen what it waits for.
void polygon_renderer_gpu::present_status_alone()
{
    if (headless_mode || cabinet_status.empty() || status_pixels.empty() || status_size[0] <= 0 || status_size[1] <= 0)
        return;
    make_current();
    if (presenter) {
        // Wide enough for the text with 24 to spare and never under 640, in a 4:3 shape: a status
        // 700 wide gives 724 x 543.
        const int32_t width = std::max(640, status_size[0] + 24);
        const int32_t height = width * 3 / 4;
        presenter_pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
        // The buffer was filled with zeros, which is transparent. Setting each fourth byte to 255
        // turns it into opaque black.
        for (std::size_t alpha = 3; alpha < presenter_pixels.size(); alpha += 4)
            presenter_pixels[alpha] = 255;
        presenter->present_composited(presenter_pixels.data(), width, height, status_pixels.data(), status_size[0],
                                      status_size[1], false, width, height);
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(window->window, &width, &height);
    // A size of zero is raised to one, so the viewport is not empty.
    window->pixel_width = std::max(width, 1);
    window->pixel_height = std::max(height, 1);
    glViewport(0, 0, window->pixel_width, window->pixel_height);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    draw_status_line();
    SDL_GL_SwapWindow(window->window);
}

bool polygon_renderer_gpu::present_retained_with_overlays()
{
    make_current();
    overlay_images images;
    collect_overlay_images(images);
    // The null picture with zero size asks the presenter to use the frame it has kept; only the
    // overlay images are new. A refusal returns false, and refresh_output goes on to its other
    // ways.
    if (!presenter->present_rgba(nullptr, 0, 0, true, images, overlay_open, 0, 0))
        return false;
    // Cleared only after success, so a status update that was not shown stays pending.
    status_tick_pending = false;
    return true;
}

// Only the placement copy is changed, so the player's own output choice survives. The picture is
// shown again at once because a held game would not send a new one into the new layout.
void polygon_renderer_gpu::set_single_screen_only(bool single)
{
    if (single == single_screen_only)
        return;
    single_screen_only = single;
    overlay_dirty = true;
    if (presenter) {
        emulator_settings placed = settings;
        if (single_screen_only)
            placed.output = 0;
        presenter->place_output_window(placed);
    }
    refresh_output();
}

// An unchanged text returns before any drawing or title call, so this may be called often. The
// text is stored even without a window; the title then has no window to go to.
void polygon_renderer_gpu::set_cabinet_status(std::string text)
{
    if (text == cabinet_status)
        return;
    cabinet_status = std::move(text);
    update_status_text(fps_value);
    SDL_Window* target = presenter ? presenter->output_window() : (window ? window->window : nullptr);
    if (!target)
        return;
    const std::string title = cabinet_status.empty() ? std::string("VELK") : "VELK - " + cabinet_status;
    SDL_SetWindowTitle(target, title.c_str());
    // Node 1 brings its window forward the first time the status reports a link. linked_raise_done
    // prevents a repeat, so a later link does not cover what the player has since opened.
    if (!linked_raise_done && cabinet_status.find("LINKED") != std::string::npos &&
        cabinet_env_number("VELK_CABINET_NODE", 0) == 1) {
        SDL_RaiseWindow(target);
        linked_raise_done = true;
        ++linked_raises;
    }
}

void polygon_renderer_gpu::arm_title_capture(std::string name)
{
    // Without a window no picture is ever shown.
    if (name.empty() || headless_mode)
        return;
    std::error_code error;
    // Asks about the entry itself and not what it points to, so a link counts as an existing
    // capture even if its target is missing. An existing entry leaves the capture unarmed.
    const auto status = std::filesystem::symlink_status(title_capture_path(name), error);
    if (!error && std::filesystem::exists(status))
        return;
    // The renderer counts for every output, so a backend change keeps the count.
    title_capture_name = std::move(name);
    title_capture_countdown = 1800;
    log_line("title capture armed for %s", title_capture_name.c_str());
}

void polygon_renderer_gpu::set_board_name(std::string name)
{
    if (name == board_name)
        return;
    board_name = std::move(name);
    // held_bezel borrows the memory of bezel_pixels, so the two are emptied together. The
    // presenter is given an empty image, or the old game's bezel would frame the new one until
    // refresh_bezel receives its own.
    held_bezel = {};
    bezel_pixels.clear();
    bezel_texture_stale = true;
    if (presenter)
        presenter->set_bezel_image(nullptr, 0, 0, 0, 0, 0, 0);
    bezels.request(board_name, bezel_output_size());
}

// Describes the space a bezel must fill: the output's size in pixels and the picture's shape. The
// presenter's size comes first, then the window's live size, then the last one recorded if SDL
// cannot tell.
bezel::drawn_size polygon_renderer_gpu::bezel_output_size() const
{
    bezel::drawn_size drawn;
    if (presenter)
        presenter->output_size(drawn.width, drawn.height);
    else if (window && window->window && !SDL_GetWindowSizeInPixels(window->window, &drawn.width, &drawn.height))
        drawn = {window->pixel_width, window->pixel_height};
    // Two pictures side by side: each pane is framed.
    if (settings.output == 1 && settings.fullscreen && drawn.width >= 2)
        drawn.width = vulkan_panes(drawn.width, true).items[0].width;
    drawn.picture_width = bezel_picture_shape[0];
    drawn.picture_height = bezel_picture_shape[1];
    return drawn;
}

// The display size wins when both of its sides are given, otherwise the picture's own size is
// used: 496 x 384 shown at 640 x 480 records 640 x 480. If neither is usable, the former shape
// stays.
void polygon_renderer_gpu::note_picture_shape(int width, int height, int display_width, int display_height)
{
    const bool shaped = display_width >= 1 && display_height >= 1;
    if (!shaped && (width < 1 || height < 1))
        return;
    bezel_picture_shape[0] = shaped ? display_width : width;
    bezel_picture_shape[1] = shaped ? display_height : height;
}

// Asks for a bezel that fits the present output and takes in those finished since the last call.
// Nothing waits here, so the call suits a render loop.
void polygon_renderer_gpu::refresh_bezel()
{
    if (headless_mode || !window || !window->window)
        return;
    // A resized output has its bezel made again at the new size off this thread; the one shown stays
    // until the new one comes in.
    bezels.request(board_name, bezel_output_size());
    for (auto& finished : bezels.take_finished()) {
        // A bezel requested for an earlier board can finish after the name has changed, and is
        // dropped.
        if (finished.name != board_name)
            continue;
        // The move comes first: held_bezel must point into bezel_pixels, not into the finished
        // record, which ends with this loop.
        bezel_pixels = std::move(finished.rgba);
        held_bezel = {bezel_pixels.data(), finished.width, finished.height,
                      {finished.window.x, finished.window.y, finished.window.width, finished.window.height}};
        // An unusable image is treated as no bezel. The hand-over below still runs, so the
        // presenter drops its old one too.
        if (!held_bezel.usable()) {
            held_bezel = {};
            bezel_pixels.clear();
        }
        held_bezel.window_clear = bezel_window_clear(held_bezel);
        bezel_texture_stale = true;
        hand_bezel_to_presenter();
    }
}

void polygon_renderer_gpu::hand_bezel_to_presenter()
{
    if (!presenter)
        return;
    // Without a bezel this sends a null pointer and zero sizes, which is also how set_board_name
    // takes the old one away.
    const bezel_image& b = held_bezel;
    presenter->set_bezel_image(b.pixels, b.width, b.height, b.screen.x, b.screen.y, b.screen.width, b.screen.height);
}

void polygon_renderer_gpu::set_rom_choices(std::vector<rom_choice> list)
{
    choices = std::move(list);
    // The current game is recognised by the mark in its label. Without a marked entry, or with an
    // empty list, the selection is 0.
    const auto current = std::find_if(choices.begin(), choices.end(), [](const rom_choice& choice) {
        return choice.label.find("[current]") != std::string::npos;
    });
    selected_choice = current == choices.end() ? 0 : static_cast<int32_t>(current - choices.begin());
    overlay_dirty = true;
}

namespace {

// The range is tested first, so any index may be passed, also for an empty menu.
bool item_enabled(const operator_menu_definition& menu, int32_t index)
{
    return index >= 0 && index < static_cast<int32_t>(menu.items.size()) && menu.items[index].selectable;
}

} // namespace

// Replaces the page but keeps the player's place: the selected item is found again by its id,
// since its position may differ on the new page. If it is gone, the selection starts from the top.
void polygon_renderer_gpu::set_operator_menu(operator_menu_definition page)
{
    std::optional<int32_t> previous_id;
    if (!menu.items.empty())
        previous_id = menu.items[std::clamp(selected_item, 0, static_cast<int32_t>(menu.items.size()) - 1)].id;
    menu = std::move(page);
    const auto count = static_cast<int32_t>(menu.items.size());
    selected_item = 0;
    if (previous_id) {
        const auto same = std::find_if(menu.items.begin(), menu.items.end(),
                                       [&](const operator_menu_item& item) { return item.id == *previous_id; });
        if (same != menu.items.end())
            selected_item = static_cast<int32_t>(same - menu.items.begin());
    }
    // Moves on to the first item that can be selected. The step limit ends the search on a page
    // without any, where it returns to its start; an empty page does not enter the loop, so there
    // is no division by zero.
    for (int32_t steps = 0; steps < count && !item_enabled(menu, selected_item); ++steps)
        selected_item = (selected_item + 1) % count;
    overlay_dirty = true;
}

void polygon_renderer_gpu::step_operator_item(int direction)
{
    const auto count = static_cast<int32_t>(menu.items.size());
    if (count == 0)
        return;
    for (int32_t steps = 0; steps < count; ++steps) {
        // Going back adds count - 1 so the value stays positive: from 0 of 4 it reaches 3. If no
        // item can be selected, the full round ends where it began.
        selected_item = (selected_item + (direction < 0 ? count - 1 : 1)) % count;
        if (item_enabled(menu, selected_item))
            return;
    }
}

// Steps an option or triggers an action for the selected item. `activate` matters only for
// actions, which ignore left and right; for an option it is not looked at, and any direction that
// is not negative steps forward.
void polygon_renderer_gpu::change_operator_item(int direction, bool activate)
{
    const auto count = static_cast<int32_t>(menu.items.size());
    if (count == 0)
        return;
    const int32_t index = std::clamp(selected_item, 0, count - 1);
    operator_menu_item& item = menu.items[index];
    if (!item.selectable)
        return;
    if (item.action) {
        if (activate)
            pending_edits.push_back({item.id, item.current});
        return;
    }
    const auto options = static_cast<int32_t>(item.options.size());
    if (options == 0)
        return;
    // A board may send any current value; the result always names one of the options.
    const int64_t stepped = (int64_t{item.current} + (direction < 0 ? options - 1 : 1)) % options;
    item.current = static_cast<int32_t>(stepped < 0 ? stepped + options : stepped);
    // The menu's own value is already changed, so the new choice can be shown before the board
    // answers; the queued edit carries it to the board.
    pending_edits.push_back({item.id, item.current});
}

// Stores the fade for later drawing. In the shader a factor of 0x100 leaves a colour as it is and
// 0x80 halves it, 200 to 100. With `super` set, the shader skips this fade and applies the gamma
// tables alone.
void polygon_renderer_gpu::set_screen_fade(uint32_t red, uint32_t green, uint32_t blue, bool super)
{
    screen_fade[0] = red;
    screen_fade[1] = green;
    screen_fade[2] = blue;
    super_system22 = super;
}

// Drops the requests of the game that ends, so the next one does not receive its menu edits or ROM
// switch. settings_changed and change_game_requested are not cleared here.
void polygon_renderer_gpu::reset_session()
{
    close_overlay();
    pending_edits.clear();
    controls_requested = false;
    rom_switch_request.clear();
    rom_switch_pending = false;
}
