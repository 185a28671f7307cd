/*
 * Two linker-wrapped SDL_ttf calls tally their use and pass on to the real function, and two
 * readers report the tallies. One mutex guards both tallies and is released before SDL_ttf runs.
 * Nothing resets them, so the count for one action is the difference of two readings.
 */
#include "tests/launcher/rendered_texts.h"

#include <SDL3_ttf/SDL_ttf.h>

#include <map>
#include <mutex>
#include <string>

namespace {
std::mutex lock;
// The transparent comparator lets times() search with a string_view without building a string.
std::map<std::string, std::uint64_t, std::less<>> counts;
std::uint64_t measures = 0;
} // namespace

std::uint64_t rendered_texts::times(std::string_view text)
{
    const std::lock_guard<std::mutex> hold(lock);
    const auto found = counts.find(text);
    return found == counts.end() ? 0 : found->second;
}

extern "C" SDL_Surface* __real_TTF_RenderText_Blended(TTF_Font* font, const char* text, size_t length, SDL_Color fg);

extern "C" SDL_Surface* __wrap_TTF_RenderText_Blended(TTF_Font* font, const char* text, size_t length, SDL_Color fg)
{
    if (text) {
        const std::lock_guard<std::mutex> hold(lock);
        // A length of 0 means null-terminated, so "abc" with 0 and "abcd" with 3 both count as
        // "abc".
        ++counts[std::string(text, length ? length : std::char_traits<char>::length(text))];
    }
    return __real_TTF_RenderText_Blended(font, text, length, fg);
}

std::uint64_t rendered_texts::measured()
{
    const std::lock_guard<std::mutex> hold(lock);
    return measures;
}

extern "C" bool __real_TTF_GetStringSize(TTF_Font* font, const char* text, size_t length, int* w, int* h);

extern "C" bool __wrap_TTF_GetStringSize(TTF_Font* font, const char* text, size_t length, int* w, int* h)
{
    {
        const std::lock_guard<std::mutex> hold(lock);
        ++measures;
    }
    return __real_TTF_GetStringSize(font, text, length, w, h);
}
