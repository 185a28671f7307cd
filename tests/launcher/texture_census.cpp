/*
 * Definitions of three SDL functions in the program take the place of the library's, note each
 * texture made or destroyed, and call the real function found through the dynamic linker. One
 * mutex guards two maps: live textures with their byte sizes, which shrinks on destruction, and
 * creations by size, which only grows until a reset.
 */
#include "tests/launcher/texture_census.h"

#include <SDL3/SDL.h>
#include <dlfcn.h>

#include <map>
#include <mutex>

namespace {

std::mutex census_mutex;
// A function-local static is built on first use, so a texture made during static initialisation
// still finds a map.
std::map<const SDL_Texture*, std::size_t>& live()
{
    static std::map<const SDL_Texture*, std::size_t> textures;
    return textures;
}

// RTLD_NEXT searches past this program's own definition; a plain lookup could find the wrapper
// again and recurse. The cast is unchecked, so F must match the named function's signature.
template <typename F> F real(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

std::map<std::pair<int, int>, std::size_t>& made()
{
    static std::map<std::pair<int, int>, std::size_t> sizes;
    return sizes;
}

SDL_Texture* counted(SDL_Texture* texture)
{
    // A failed creation returns null and is not counted.
    if (!texture) return texture;
    float w = 0, h = 0;
    SDL_GetTextureSize(texture, &w, &h);
    std::lock_guard lock(census_mutex);
    live()[texture] = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    ++made()[{static_cast<int>(w), static_cast<int>(h)}];
    return texture;
}

} // namespace

namespace texture_census {

void reset()
{
    // Textures still alive are forgotten too; destroying one later simply erases nothing.
    std::lock_guard lock(census_mutex);
    live().clear();
    made().clear();
}

std::size_t live_count()
{
    std::lock_guard lock(census_mutex);
    return live().size();
}

std::size_t live_bytes()
{
    std::lock_guard lock(census_mutex);
    std::size_t bytes = 0;
    for (const auto& [texture, size] : live()) bytes += size;
    return bytes;
}

std::size_t made_count(int w, int h)
{
    std::lock_guard lock(census_mutex);
    const auto found = made().find({w, h});
    return found == made().end() ? 0 : found->second;
}

} // namespace texture_census

extern "C" {

SDL_Texture* SDL_CreateTexture(SDL_Renderer* renderer, SDL_PixelFormat format, SDL_TextureAccess access, int w, int h)
{
    static const auto next = real<SDL_Texture* (*)(SDL_Renderer*, SDL_PixelFormat, SDL_TextureAccess, int, int)>(
        "SDL_CreateTexture");
    return counted(next(renderer, format, access, w, h));
}

SDL_Texture* SDL_CreateTextureFromSurface(SDL_Renderer* renderer, SDL_Surface* surface)
{
    static const auto next = real<SDL_Texture* (*)(SDL_Renderer*, SDL_Surface*)>("SDL_CreateTextureFromSurface");
    return counted(next(renderer, surface));
}

void SDL_DestroyTexture(SDL_Texture* texture)
{
    static const auto next = real<void (*)(SDL_Texture*)>("SDL_DestroyTexture");
    {
        // The entry goes before SDL frees the texture. Afterwards another thread could receive the
        // same address, and a late erase would drop its new entry.
        std::lock_guard lock(census_mutex);
        live().erase(texture);
    }
    next(texture);
}

} // extern "C"
