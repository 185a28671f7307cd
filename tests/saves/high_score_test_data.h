// Synthetic score tables laid out as each board keeps them in RAM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace saves_test {

inline void put_bcd(std::vector<uint8_t>& bytes, size_t at, uint64_t value, size_t count)
{
    for (size_t i = count; i-- > 0;) {
        const unsigned pair = static_cast<unsigned>(value % 100);
        bytes[at + i] = static_cast<uint8_t>(((pair / 10) << 4) | (pair % 10));
        value /= 100;
    }
}

// Rank r points at record 9 - r; record k scores (k + 1) * 1000 and is named "A" + k, "B", "C",
// except that the last byte of the block is the game's 0x72 marker ("JBr").
inline std::vector<uint8_t> gng_table()
{
    std::vector<uint8_t> bytes(94, 0);
    for (unsigned rank = 0; rank < 10; ++rank) {
        bytes[2 * rank] = 0x15;
        bytes[2 * rank + 1] = static_cast<uint8_t>(44 + 7 * (9 - rank));
    }
    for (unsigned k = 0; k < 10; ++k) {
        put_bcd(bytes, 20 + 7 * k, (k + 1) * 1000, 4);
        bytes[24 + 7 * k] = static_cast<uint8_t>('A' + k);
        bytes[25 + 7 * k] = 'B';
        bytes[26 + 7 * k] = 'C';
    }
    bytes[89] = 0x72;
    put_bcd(bytes, 90, 123400, 4);
    return bytes;
}

// Record k scores (20 - k) * 100 (mirrored 0) and is named "S" + a letter.
inline std::vector<uint8_t> shinobi_table()
{
    std::vector<uint8_t> bytes(326, 0);
    for (unsigned k = 0; k < 20; ++k) {
        put_bcd(bytes, 8 * k, (20 - k) * 100, 4);
        bytes[8 * k + 5] = 'S';
        bytes[8 * k + 6] = static_cast<uint8_t>('A' + k);
        bytes[8 * k + 7] = ' ';
    }
    bytes[321] = 0x54;
    put_bcd(bytes, 322, 50000, 4);
    return bytes;
}

// Five entries, scores 5000 down to 1000, names "AB" padded with 0x24.
inline std::vector<uint8_t> mooncrst_table()
{
    std::vector<uint8_t> bytes(84, 0x24);
    for (unsigned i = 0; i < 5; ++i) {
        put_bcd(bytes, 3 * i, (5 - i) * 1000, 3);
        bytes[18 + 14 * i] = 10;  // A
        bytes[19 + 14 * i] = 11;  // B
    }
    for (size_t i = 15; i < 18; ++i) bytes[i] = 0;
    return bytes;
}

// A = 3000, B = 1000, C = 2000 in BCD; D, E, F as screen tiles 0x2N.
inline std::vector<uint8_t> phoenix_table(const char* d = "000000", const char* e = "001250", const char* f = "000900")
{
    std::vector<uint8_t> bytes(27, 0);
    put_bcd(bytes, 0, 3000, 3);
    put_bcd(bytes, 9, 1000, 3);
    put_bcd(bytes, 18, 2000, 3);
    for (size_t i = 0; i < 6; ++i) {
        bytes[3 + i] = static_cast<uint8_t>(0x20 + (d[i] - '0'));
        bytes[12 + i] = static_cast<uint8_t>(0x20 + (e[i] - '0'));
        bytes[21 + i] = static_cast<uint8_t>(0x20 + (f[i] - '0'));
    }
    return bytes;
}

} // namespace saves_test
