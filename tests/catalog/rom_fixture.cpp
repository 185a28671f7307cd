/*
 * Builds the inputs for the catalogue tests: data with a chosen CRC-32, zip archives, plain files,
 * a disc header and a private set of home folders. The forge_crc overloads narrow down to
 * forge_crc_at, which solves for four bytes by running the CRC backwards with the table built
 * here. The writers create missing parent folders, so tests can name nested paths directly.
 */
#include "tests/catalog/rom_fixture.h"

#include <zip.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace rom_fixture {

namespace {

// Table for the reflected CRC-32 polynomial, built once on first use. Entry 128, for example,
// shifts down to 1 in seven steps and becomes 0xEDB88320 in the eighth.
const uint32_t* crc_table()
{
    static uint32_t table[256];
    static bool built = [] {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        return true;
    }();
    (void)built;
    return table;
}

}  // namespace

uint32_t crc_of(const bytes& data)
{
    return static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

// The last four of the size bytes do not keep the fill value; they are replaced to reach the CRC.
bytes forge_crc(std::size_t size, uint32_t crc, uint8_t fill)
{
    return forge_crc(bytes(size, fill), crc);
}

bytes forge_crc(bytes data, uint32_t crc)
{
    // Checked before the subtraction below, which would wrap round for a shorter buffer.
    if (data.size() < 4)
        throw std::invalid_argument("forge_crc needs four bytes to solve");
    forge_crc_at(data, data.size() - 4, crc);
    return data;
}

// Overwrites the four bytes at the given position so that the whole buffer has the wanted CRC; the
// bytes before and after them stay as they are.
void forge_crc_at(bytes& data, std::size_t at, uint32_t crc)
{
    if (at + 4 > data.size())
        throw std::invalid_argument("forged bytes outside the data");
    const uint32_t* table = crc_table();
    // Register after the prefix (the CRC keeps it inverted).
    const uint32_t before = ~static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(at)));
    // Walk the wanted register backwards over the bytes after the four, then over four zero
    // bytes. Each table entry has a distinct top byte, which names the index that produced it.
    uint8_t index_of_top[256];
    for (uint32_t i = 0; i < 256; ++i)
        index_of_top[table[i] >> 24] = static_cast<uint8_t>(i);
    uint32_t reg = ~crc;
    // Undoes one forward step, reg = table[(reg ^ byte) & 0xff] ^ (reg >> 8). The shift leaves the
    // top byte zero, so the top byte of the result comes from the table entry alone and reveals
    // its index.
    const auto step_back = [&](uint8_t byte) {
        const uint32_t index = index_of_top[reg >> 24];
        reg = ((reg ^ table[index]) << 8) | (index ^ byte);
    };
    // Runs from the last byte towards the gap, and not at all when the four bytes end the buffer,
    // as in forge_crc.
    for (std::size_t i = data.size(); i > at + 4; --i)
        step_back(data[i - 1]);
    for (int step = 0; step < 4; ++step)
        step_back(0);
    // Feeding word w from state s equals feeding zeros from s ^ w.
    const uint32_t word = reg ^ before;
    // Low byte first, the order in which this CRC takes bytes in: 0x11223344 is stored as 44 33 22
    // 11.
    for (int i = 0; i < 4; ++i)
        data[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(word >> (8 * i));
}

void write_zip(const fs::path& path, const std::vector<member>& members, bool store)
{
    fs::create_directories(path.parent_path());
    zipFile zip = zipOpen64(path.string().c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        throw std::runtime_error("cannot create " + path.string());
    for (const member& m : members) {
        zip_fileinfo info{};
        // Entries of 0xffffffff bytes or more need the zip64 fields, which must be announced
        // before any data is written.
        const int big = m.data.size() >= 0xffffffffu ? 1 : 0;
        if (zipOpenNewFileInZip64(zip, m.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                  store ? 0 : Z_DEFLATED, store ? 0 : 1, big) != ZIP_OK)
            throw std::runtime_error("cannot add " + m.name);
        // The write call takes an unsigned length, so data goes in pieces of at most 16 MiB:
        // 40,000,000 bytes take two full pieces and one of 6,445,568. An empty member skips the
        // loop but still gets its entry.
        std::size_t done = 0;
        while (done < m.data.size()) {
            const std::size_t piece = std::min<std::size_t>(m.data.size() - done, 1u << 24);
            zipWriteInFileInZip(zip, m.data.data() + done, static_cast<unsigned>(piece));
            done += piece;
        }
        zipCloseFileInZip(zip);
    }
    // Writes the central directory; until then the archive cannot be read back.
    zipClose(zip, nullptr);
}

void write_file(const fs::path& path, const bytes& data)
{
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// The tag always sits at byte 124, whatever metadata_offset says, which lets a test point the
// header elsewhere. Exactly four characters are copied, so a short tag needs padding, as in "DVD
// ".
bytes rrv_header(const char* tag, uint64_t metadata_offset)
{
    bytes image(128, 0);
    std::memcpy(image.data(), "MComprHD", 8);
    // Stores big-endian: put(8, 124, 4) writes 00 00 00 7c.
    auto put = [&](std::size_t at, uint64_t value, int count) {
        for (int i = 0; i < count; ++i)
            image[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(value >> (8 * (count - 1 - i)));
    };
    put(8, 124, 4);
    put(12, 5, 4);
    put(32, 258684928, 8);
    put(48, metadata_offset, 8);
    put(56, 4096, 4);
    put(60, 512, 4);
    const uint8_t sha1[20] = {0x77, 0xbb, 0x70, 0x40, 0x75, 0x11, 0xcb, 0xb1, 0x2a, 0xb9,
                              0x99, 0x41, 0x0e, 0x79, 0x7d, 0xca, 0xf0, 0x77, 0x92, 0x29};
    std::memcpy(image.data() + 84, sha1, 20);
    std::memcpy(image.data() + 124, tag, 4);
    return image;
}

// Points the process, and the programs it starts, at folders made for the test. Must exist before
// the code under test looks up its paths.
temp_home::temp_home()
{
    unsetenv("LOCALAPPDATA");
    const std::pair<const char*, fs::path> values[] = {{"HOME", root() / "home"},
                                                       {"XDG_DATA_HOME", data()},
                                                       {"XDG_CONFIG_HOME", config()},
                                                       {"XDG_CACHE_HOME", root() / "cache"},
                                                       {"XDG_RUNTIME_DIR", root() / "run"}};
    for (const auto& [name, value] : values) {
        fs::create_directories(value);
        setenv(name, value.c_str(), 1);
    }
}

}  // namespace rom_fixture
