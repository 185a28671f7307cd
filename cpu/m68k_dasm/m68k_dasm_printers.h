// Building blocks of the printers: a mnemonic as a template argument, so that every table row
// gets a printer of its own from one body per operand shape.
#pragma once

#include "cpu/m68k_dasm/m68k_dasm_internal.h"

#include <cstddef>

template <std::size_t N>
struct m68k_dasm_name {
    char s[N];
    constexpr m68k_dasm_name(const char (&text)[N])
    {
        for (std::size_t i = 0; i < N; ++i)
            s[i] = text[i];
    }
};

inline constexpr unsigned m68k_dasm_byte = 0;
inline constexpr unsigned m68k_dasm_word = 1;
inline constexpr unsigned m68k_dasm_long = 2;

inline std::uint32_t m68k_dasm_sign_extend_16(std::uint32_t value)
{
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(value)));
}

inline std::uint32_t m68k_dasm_sign_extend_8(std::uint32_t value)
{
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(value)));
}
