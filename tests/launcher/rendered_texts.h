#pragma once
// The single-line texts the launcher has rendered in this program, counted as SDL_ttf is asked for them
// (the program links with --wrap=TTF_RenderText_Blended, and rendered_texts.cpp stands in between).
#include <cstdint>
#include <string_view>

namespace rendered_texts {
std::uint64_t times(std::string_view text);
// Texts measured with TTF_GetStringSize so far (the program also wraps that).
std::uint64_t measured();
} // namespace rendered_texts
