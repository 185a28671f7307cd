// Synthetic ROM containers for tests: zips written with minizip, files on the real
// filesystem, and buffers forged to a given size and CRC-32.
#pragma once

#include "tests/app/test_env.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace rom_fixture {

using bytes = std::vector<uint8_t>;

// size bytes of fill whose last four bytes are solved so that the CRC-32 is crc
// (CRC-32 is affine, so four free bytes reach any value). size must be at least 4.
bytes forge_crc(std::size_t size, uint32_t crc, uint8_t fill = 0);
// The same over given contents: everything but the last four bytes is kept.
bytes forge_crc(bytes data, uint32_t crc);
// Solves data[at..at+3] so the CRC-32 of data becomes crc, every other byte kept; one pass.
void forge_crc_at(bytes& data, std::size_t at, uint32_t crc);
uint32_t crc_of(const bytes& data);

struct member {
    std::string name;
    bytes data;
};
// store: no compression (for big members the test does not want to wait on deflate for).
void write_zip(const std::filesystem::path& path, const std::vector<member>& members, bool store = false);
void write_file(const std::filesystem::path& path, const bytes& data = {});

// A CHD v5 header as the Ridge Racer V disc carries it, with its first metadata tag.
bytes rrv_header(const char* tag, uint64_t metadata_offset = 124);

// A fresh folder with HOME and the XDG folders pointed inside it; all restored and the
// folder removed on destruction.
class temp_home {
public:
    temp_home();

    const std::filesystem::path& root() const { return dir_.path(); }
    std::filesystem::path data() const { return root() / "data"; }
    std::filesystem::path config() const { return root() / "config"; }

private:
    test_env::scoped_env env_{"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                              "LOCALAPPDATA"};
    test_env::temp_dir dir_;
};

}  // namespace rom_fixture
