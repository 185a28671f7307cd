// WAV images written by the tests: any format tag, channel count and sample size, with extra chunks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wav_fixture {

// Writes the lowest byte first, as WAV requires, whatever the host's byte order: 0x01020304
// becomes 04 03 02 01.
inline void put32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

inline void put16(std::string& out, std::uint16_t value)
{
    out.push_back(static_cast<char>(value));
    out.push_back(static_cast<char>(value >> 8));
}

// The id must have at least four characters, since exactly four are copied. An odd-sized chunk
// gets a padding byte that its size field leaves out: 3 bytes of data give size 3 and 12 bytes in
// all.
inline std::string chunk(const char* id, const std::string& data)
{
    std::string out(id, 4);
    put32(out, static_cast<std::uint32_t>(data.size()));
    out += data;
    if (data.size() & 1)
        out.push_back('\0');
    return out;
}

inline std::string format(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits)
{
    std::string data;
    put16(data, tag);
    put16(data, channels);
    put32(data, rate);
    // Bytes per second, then bytes per frame: 48000 Hz stereo at 16 bits gives 192000 and 4.
    put32(data, rate * channels * bits / 8);
    put16(data, static_cast<std::uint16_t>(channels * bits / 8));
    put16(data, bits);
    return chunk("fmt ", data);
}

inline std::string samples16(const std::vector<std::int16_t>& values)
{
    std::string data;
    for (std::int16_t value : values)
        put16(data, static_cast<std::uint16_t>(value));
    return data;
}

inline std::string riff(const std::string& chunks)
{
    std::string out = "RIFF";
    // The size covers the four letters of WAVE and the chunks, but not the 8 bytes before them.
    put32(out, static_cast<std::uint32_t>(chunks.size() + 4));
    return out + "WAVE" + chunks;
}

// A 16-bit PCM file of the given interleaved samples.
inline std::string pcm16(std::uint16_t channels, std::uint32_t rate, const std::vector<std::int16_t>& values)
{
    // Four samples give a 24-byte format chunk and a 16-byte data chunk, so a 52-byte file.
    return riff(format(1, channels, rate, 16) + chunk("data", samples16(values)));
}

} // namespace wav_fixture
