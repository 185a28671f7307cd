#include "tests/support/launcher_test_seams.h"

#include "launcher/launcher_menu_impl.h"

#include <cstring>

namespace {

std::function<std::uint64_t()>& clock_override()
{
    static std::function<std::uint64_t()> clock;
    return clock;
}

std::function<void(const launcher_screen_record&)>& screen_observer()
{
    static std::function<void(const launcher_screen_record&)> fn;
    return fn;
}

// The renderer whose frame the observer is looking at, only during its call.
SDL_Renderer* observed_renderer = nullptr;

}  // namespace

std::uint64_t launcher_ticks()
{
    const auto& clock = clock_override();
    return clock ? clock() : SDL_GetTicks();
}

void set_launcher_clock(std::function<std::uint64_t()> clock) { clock_override() = std::move(clock); }

void watch_screen(SDL_Renderer* renderer, screen_note note)
{
    const auto& fn = screen_observer();
    if (!fn) return;
    launcher_screen_record record;
    note(record);
    observed_renderer = renderer;
    fn(record);
    observed_renderer = nullptr;
}

void set_screen_observer(std::function<void(const launcher_screen_record&)> fn)
{
    screen_observer() = std::move(fn);
}

std::vector<std::uint8_t> read_launcher_frame()
{
    std::vector<std::uint8_t> pixels;
    if (!observed_renderer) return pixels;
    SDL_Surface* shot = SDL_RenderReadPixels(observed_renderer, nullptr);
    if (!shot) return pixels;
    const int w = launcher_menu::logical_width(), h = 720;
    SDL_Surface* rgba = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_RGBA32);
    SDL_DestroySurface(shot);
    if (rgba && (rgba->w != w || rgba->h != h)) {
        SDL_Surface* scaled = SDL_ScaleSurface(rgba, w, h, SDL_SCALEMODE_NEAREST);
        SDL_DestroySurface(rgba);
        rgba = scaled;
    }
    if (!rgba) return pixels;
    pixels.resize(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        std::memcpy(pixels.data() + static_cast<std::size_t>(y) * w * 4,
                    static_cast<const std::uint8_t*>(rgba->pixels) + static_cast<std::size_t>(y) * rgba->pitch,
                    static_cast<std::size_t>(w) * 4);
    SDL_DestroySurface(rgba);
    return pixels;
}
