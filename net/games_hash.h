// The one 64-bit FNV-1a the machines agree on: the lobby's installed-games bits, the netplay
// picture hash. Started from its own offset so it never matches a plain FNV-1a by chance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr uint64_t games_hash_start = 0x14650FB0739D0383ull;

// Every `stride`-th byte from the first.
inline uint64_t games_hash(const void* bytes, std::size_t size, std::size_t stride = 1)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    uint64_t h = games_hash_start;
    for (std::size_t i = 0; i < size; i += stride) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

inline uint64_t games_hash(std::string_view text) { return games_hash(text.data(), text.size()); }
