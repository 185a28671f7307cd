// Synthetic ROM containers for tests: zips written with minizip, files on the real
// filesystem, and buffers forged to a given size and CRC-32.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace rom_fixture {

using bytes = std::vector<uint8_t>;

// size bytes of fill whose last four bytes are solved so that the CRC-32 is crc
// (CRC-32 is affine, so four free bytes reach any value). size must be at least 4.
bytes forge_crc(std::size_t size, uint32_t crc, uint8_t fill = 0);
uint32_t crc_of(const bytes& data);

struct member {
    std::string name;
    bytes data;
};
// store: no compression (for big members the test does not want to wait on deflate for).
void write_zip(const std::filesystem::path& path, const std::vector<member>& members, bool store = false);
void write_file(const std::filesystem::path& path, const bytes& data = {});
void write_text(const std::filesystem::path& path, const std::string& text);

// A fresh folder with HOME and the XDG folders pointed inside it; all restored and the
// folder removed on destruction.
class temp_home {
public:
    temp_home();
    ~temp_home();
    temp_home(const temp_home&) = delete;
    temp_home& operator=(const temp_home&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path data() const { return root_ / "data"; }
    std::filesystem::path config() const { return root_ / "config"; }

private:
    std::filesystem::path root_;
    std::vector<std::pair<std::string, std::string>> saved_;
    std::vector<std::string> unset_;
};

}  // namespace rom_fixture
