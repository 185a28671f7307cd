/*
 * Builds 128-byte settings images and folder names for linked cabinets, and reads or unpacks saved
 * memory. Images are put together from little-endian 16-bit words or from raw bytes, then patched
 * for the cabinet's node. Where a checksum is computed here, it comes after the last patch,
 * because it covers the patched bytes. The functions keep no state between calls: images are
 * returned by value, and the tables they draw on are constant.
 */
#include "boards/model2/model2_nvram.h"

#include "saves/operator_data.h"
#include "saves/saved_data.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <initializer_list>

namespace {

// Bytes past the given words stay 0xFF. `count` is in words and must not exceed 64, because word
// 63 fills the last two bytes, 126 and 127.
model2_eeprom_image from_words(std::initializer_list<uint16_t> words, std::size_t count)
{
    model2_eeprom_image image;
    image.fill(0xFF);
    std::size_t i = 0;
    for (uint16_t w : words) {
        if (i >= count) break;
        image[i * 2] = static_cast<uint8_t>(w);
        image[i * 2 + 1] = static_cast<uint8_t>(w >> 8);
        ++i;
    }
    return image;
}

void put_word(model2_eeprom_image& image, unsigned index, uint16_t value)
{
    image[index * 2] = static_cast<uint8_t>(value);
    image[index * 2 + 1] = static_cast<uint8_t>(value >> 8);
}

// Manx TT keeps its checksum over bytes 2..55.
void seal_manx_tt(model2_eeprom_image& image)
{
    put_word(image, 0, static_cast<uint16_t>(~crc16_ccitt(image.data() + 2, 54, 0xFFFF)));
}

} // namespace

std::string model2_nvram_folder_name(const std::string& short_name, const model2_environment& environment)
{
    // An empty short name falls back to srallyc. The two suffixes are independent and can both
    // appear: node 3 with VELK_CABINET_NODE 2 gives srallyc-cab3-cab2.
    std::string name = short_name.empty() ? "srallyc" : short_name;
    const int node = environment_number(environment, "MODEL2_COMM_NODE");
    if (node >= 2 && node <= 8) name += "-cab" + std::to_string(node);
    if (environment_number(environment, "VELK_CABINET_NODE") == 2) name += "-cab2";
    return name;
}

bool read_file_exact(const std::filesystem::path& path, void* buffer, std::size_t n)
{
    return read_whole_file(path, buffer, n);
}

std::size_t read_file_prefix(const std::filesystem::path& path, void* buffer, std::size_t n)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return 0;
    in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(n));
    // A file shorter than n makes the read fail, yet gcount still holds the number of bytes that
    // arrived.
    return static_cast<std::size_t>(in.gcount());
}

model2_eeprom_image sega_rally_default_eeprom()
{
    return from_words({0xc894, 0x0024, 0x0003, 0x0000, 0x0201, 0x0001, 0x0000, 0x0401, 0x999a, 0x3f99, 0xfff2,
                       0xffff, 0x0001, 0x0001, 0x0000, 0x0000, 0x0001, 0x0001},
                      64);
}

model2_eeprom_image virtua_fighter2_default_eeprom()
{
    return from_words({0xeada, 0x0024, 0x0001, 0x0000, 0x0001, 0x0001, 0x0000, 0x0401, 0x0000, 0x3f80, 0xfff2,
                       0xffff, 0x0001, 0x0002, 0x0000, 0x000b, 0x0001, 0x0001},
                      64);
}

const std::array<uint8_t, 96>& virtua_fighter2_backup_block()
{
    static const std::array<uint8_t, 96> block = {
        0xeb, 0x0a, 0xd4, 0x19, 0x00, 0x00, 0x18, 0x00, 'V',  'I',  'R',  'T',  'U',  'A',  ' ',  'F',
        'I',  'G',  'H',  'T',  'E',  'R',  ' ',  '2',  0x9e, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0xff,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0x02, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x0f,
        0x02, 0x08, 0xa0, 0x00, 0xc8, 0x00, 0x40, 0x40, 0x40, 0x25, 0x25, 0x25, 0x1f, 0xff, 0xff, 0xff,
    };
    return block;
}

model2_eeprom_image motor_raid_eeprom(model2_link_role role)
{
    struct variant {
        uint16_t c, m, r;
    };
    static constexpr variant variants[] = {
        {0xe6ca, 0x0066, 0x0000}, {0xa76e, 0x0067, 0x0001}, {0xb98f, 0x0067, 0x0102},
        {0xc4ed, 0x0067, 0x0202}, {0x20eb, 0x0067, 0x0302},
    };
    // Nodes 4 and above share the last row. Field c is a stored constant of its row and nothing
    // here recomputes it, so editing the other settings leaves it as it was.
    const variant& v = variants[std::min(role.node, 4u)];
    const uint16_t settings[18] = {v.c,    0x0000, v.m,    0x0000, 0x0100, 0x0101, 0x0000, 0x0002, 0x0200,
                                   0x0100, 0x0300, v.r,    0x4000, 0xc080, 0x8040, 0x40c0, 0xc080, 0x0080};
    model2_eeprom_image image;
    image.fill(0xFF);
    put_word(image, 0, 0x3353);
    put_word(image, 1, 0x4132);
    put_word(image, 2, 0xbc92);
    put_word(image, 3, 0x0000);
    // The eighteen settings words are written twice, to words 4..21 and again to 22..39. Words
    // 40..63 keep the 0xFF fill.
    for (unsigned i = 0; i < 18; ++i) {
        put_word(image, 4 + i, settings[i]);
        put_word(image, 22 + i, settings[i]);
    }
    return image;
}

model2_eeprom_image manx_tt_eeprom(model2_link_role role, const char* count_text)
{
    model2_eeprom_image image = from_words(
        {0xda53, 0x0038, 0x0003, 0x0000, 0x0201, 0x0001, 0x0000, 0x0101, 0x0101, 0x0202, 0x0202, 0x0101, 0x0101, 0x2000,
         0x20e0, 0x80e0, 0xe020, 0xffff, 0xfff2, 0xffff, 0x0001, 0x0001, 0x0000, 0x0000, 0x0001, 0x0001, 0x0001},
        64);
    if (role.node == 1) {
        put_word(image, 2, 0x0004);
        put_word(image, 5, 0x0101);
    } else if (role.node >= 2) {
        // Text without a leading number reads as 0 and is clamped to 2.
        const int count = count_text ? std::clamp(std::atoi(count_text), 2, 8) : 0;
        // b becomes the high byte of word 5, which is byte 11. With a count of 4, node 2 gets 3
        // (word 0x0301) and node 4 gets 2 (word 0x0201).
        const uint16_t b = count_text && static_cast<int>(role.node) < count ? 3 : 2;
        put_word(image, 2, 0x0004);
        put_word(image, 5, static_cast<uint16_t>(b << 8 | 0x01));
        put_word(image, 6, static_cast<uint16_t>((role.node - 1) & 0xFF));
    }
    // Must follow the last put_word. It replaces the listed word 0 and covers words 1..27; the
    // list ends at word 26, so the 0xFF fill of word 27 counts too.
    seal_manx_tt(image);
    return image;
}

model2_eeprom_image daytona_io_board_eeprom(model2_link_role role)
{
    // Zero-filled, unlike the images above, whose unused bytes are 0xFF.
    model2_eeprom_image image{};
    static constexpr uint8_t head[] = {0x53, 0x45, 0x47, 0x41, 0x40, 0x82, 0x02, 0x00, 0xc7, 0x17, 0x00, 0x01,
                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x00, 0x01, 0x01, 0x00,
                                       0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    std::copy(std::begin(head), std::end(head), image.begin());
    static constexpr uint8_t row[] = {0x02, 0x02, 0x14, 0x1c, 0x00, 0x01, 0x00, 0x01, 0x04, 0x01};
    std::copy(std::begin(row), std::end(row), image.begin() + 48);
    image[124] = 0x02;
    // Node 3 gets 2 in byte 11, 2 in byte 12 and 3 in byte 124. These bytes lie inside the CRC's
    // range, so they must be set before it is computed.
    if (role.node >= 2 && role.node <= 8) {
        image[11] = 0x02;
        image[12] = static_cast<uint8_t>(role.node - 1);
        image[124] = role.node == 2 ? 2 : 3;
    }
    // Bytes 8..9: the CRC of everything after them.
    const uint16_t crc = crc16_xmodem(image.data() + 10, 118);
    image[8] = static_cast<uint8_t>(crc);
    image[9] = static_cast<uint8_t>(crc >> 8);
    return image;
}

// The empty result makes inflate_backup_image return false and leave the backup as it is.
std::vector<uint8_t> no_backup_image(model2_backup_image) { return {}; }

bool inflate_backup_image(const std::vector<uint8_t>& stream, std::vector<uint8_t>& backup)
{
    if (stream.empty() || backup.empty()) return false;
    // One byte of room more than needed, so a longer image is seen as such.
    std::vector<uint8_t> out(backup.size() + 1);
    uLongf produced = static_cast<uLongf>(out.size());
    // `produced` goes in as the room available and comes out as the length written. `backup` is
    // touched only after both the status and the length have passed.
    const int status = uncompress(out.data(), &produced, stream.data(), static_cast<uLong>(stream.size()));
    if (status != Z_OK || produced != backup.size()) return false;
    std::copy(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(backup.size()), backup.begin());
    return true;
}
