// The board test kit's ROM sets: members by exact name, forged anywhere to a CRC, big-endian
// images dealt into lanes, written as a folder or a zip (or once per linked cabinet), and the ways a set
// gets spoiled.
#pragma once

#include "tests/boards/board_test_kit.h"

#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace board_kit {


// Deals a big-endian image into lanes: unit k (of width bytes) goes to lane k % lanes, so
// with four byte lanes lane 0 holds the most significant byte of every long word.
inline std::vector<bytes> split_lanes(const bytes& image, std::size_t lanes, std::size_t width)
{
    std::vector<bytes> out(lanes);
    for (std::size_t at = 0, unit = 0; at < image.size(); at += width, ++unit) {
        bytes& lane = out[unit % lanes];
        lane.insert(lane.end(), image.begin() + static_cast<std::ptrdiff_t>(at),
                    image.begin() + static_cast<std::ptrdiff_t>(std::min(at + width, image.size())));
    }
    return out;
}

// A set's files by exact name.
class rom_set {
public:
    rom_set() = default;
    explicit rom_set(std::vector<rom_file> files) : files_(std::move(files)) {}

    rom_set& add(std::string name, bytes data)
    {
        files_.push_back({std::move(name), std::move(data)});
        return *this;
    }
    bytes& at(const std::string& name)
    {
        for (rom_file& file : files_)
            if (file.name == name)
                return file.data;
        throw std::out_of_range("no member " + name);
    }
    const bytes& at(const std::string& name) const { return const_cast<rom_set*>(this)->at(name); }
    bool has(const std::string& name) const
    {
        return std::any_of(files_.begin(), files_.end(), [&](const rom_file& f) { return f.name == name; });
    }
    const std::vector<rom_file>& files() const { return files_; }

    // Spoilers.
    rom_set& drop(const std::string& name)
    {
        std::erase_if(files_, [&](const rom_file& f) { return f.name == name; });
        return *this;
    }
    rom_set& resize_by(const std::string& name, int delta)
    {
        bytes& data = at(name);
        data.resize(static_cast<std::size_t>(static_cast<long>(data.size()) + delta), 0);
        return *this;
    }
    rom_set& rename(const std::string& name, std::string to)
    {
        for (rom_file& file : files_)
            if (file.name == name)
                file.name = std::move(to);
        return *this;
    }
    rom_set& flip_byte(const std::string& name, std::size_t offset)
    {
        at(name).at(offset) ^= 0x01;
        return *this;
    }
    // The file moves into a sub-folder (of the folder or the archive) of that name.
    rom_set& move_into(const std::string& name, const std::string& folder)
    {
        return rename(name, folder + "/" + name);
    }
    // Every member named in the first column takes the second's name: a game laid out like another.
    rom_set& rename_all(const std::vector<std::pair<std::string, std::string>>& names)
    {
        for (const auto& [from, to] : names)
            rename(from, to);
        return *this;
    }
    rom_set& upper_case(const std::string& name)
    {
        std::string upper = name;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return rename(name, upper);
    }

    std::filesystem::path write_folder(const std::filesystem::path& folder) const
    {
        return write_rom_folder(folder, files_);
    }
    std::filesystem::path write_zip(const std::filesystem::path& zip, bool store = true) const
    {
        return write_rom_zip(zip, files_, store);
    }

private:
    std::vector<rom_file> files_;
};

// Linked cabinets' sets, one folder per cabinet in node order (<folder>/cab<n>/<set_file>); a set_file ending
// in ".zip" is written as an archive. `each` edits a cabinet's copy before it is written (its node from 1), and
// `beside` writes what goes next to it (a board's companion archives) into that cabinet's folder.
struct linked_sets {
    std::vector<std::filesystem::path> sets;
    const std::filesystem::path& operator[](std::size_t node) const { return sets.at(node - 1); }
};

inline linked_sets write_linked_sets(const std::filesystem::path& folder, const std::string& set_file,
                                     const rom_set& base, int cabinets = 2,
                                     const std::function<void(rom_set&, int)>& each = {},
                                     const std::function<void(const std::filesystem::path&)>& beside = {})
{
    const bool zip = set_file.size() > 4 && set_file.compare(set_file.size() - 4, 4, ".zip") == 0;
    linked_sets out;
    for (int node = 1; node <= cabinets; ++node) {
        const std::filesystem::path cabinet = folder / ("cab" + std::to_string(node));
        rom_set copy = base;
        if (each)
            each(copy, node);
        std::filesystem::create_directories(cabinet);
        out.sets.push_back(zip ? copy.write_zip(cabinet / set_file) : copy.write_folder(cabinet / set_file));
        if (beside)
            beside(cabinet);
    }
    return out;
}

// Rewrites the uncompressed size the central directory records for a member (the local
// header keeps the true one).
inline void patch_recorded_size(const std::filesystem::path& zip, const std::string& member, uint32_t size)
{
    std::string image = test_env::read_file(zip);
    auto u16 = [&](std::size_t at) { return uint16_t(uint8_t(image[at]) | uint8_t(image[at + 1]) << 8); };
    for (std::size_t at = image.rfind("PK\x01\x02", std::string::npos, 4); at != std::string::npos;
         at = at ? image.rfind("PK\x01\x02", at - 1, 4) : std::string::npos) {
        const std::size_t name_length = u16(at + 28);
        if (image.compare(at + 46, name_length, member) == 0) {
            for (int i = 0; i < 4; ++i)
                image[at + 24 + static_cast<std::size_t>(i)] = static_cast<char>(size >> (8 * i));
            test_env::write_file(zip, image);
            return;
        }
    }
    throw std::runtime_error("no central directory entry for " + member);
}

// Flips one byte of a member's data where its local header says the data starts, leaving
// every recorded size and CRC as it was.
inline void damage_member_data(const std::filesystem::path& zip, const std::string& member, std::size_t offset)
{
    std::string image = test_env::read_file(zip);
    auto u16 = [&](std::size_t at) { return uint16_t(uint8_t(image[at]) | uint8_t(image[at + 1]) << 8); };
    for (std::size_t at = image.find("PK\x03\x04", 0, 4); at != std::string::npos;
         at = image.find("PK\x03\x04", at + 4, 4)) {
        const std::size_t name_length = u16(at + 26);
        if (image.compare(at + 30, name_length, member) == 0) {
            image[at + 30 + name_length + u16(at + 28) + offset] ^= 0x01;
            test_env::write_file(zip, image);
            return;
        }
    }
    throw std::runtime_error("no local header for " + member);
}

// The same, found through the archive's directory and written in place (halfway into a deflated member's data when
// that is shorter than offset): for big archives, touched many times. Flipping the same byte again mends it.
inline void flip_member_byte_in_place(const std::filesystem::path& zip, const std::string& member, std::size_t offset)
{
    unzFile archive = unzOpen64(zip.string().c_str());
    if (!archive)
        throw std::runtime_error("cannot open " + zip.string());
    uint64_t data = 0;
    unz_file_info64 info{};
    const bool found = unzLocateFile(archive, member.c_str(), 1) == UNZ_OK &&
                       unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
                       info.compressed_size > 0 && unzOpenCurrentFile(archive) == UNZ_OK;
    if (found) {
        data = unzGetCurrentFileZStreamPos64(archive);
        unzCloseCurrentFile(archive);
        // A deflated member's data may be far shorter than the member.
        offset = std::min<std::size_t>(offset, static_cast<std::size_t>(info.compressed_size / 2));
    }
    unzClose(archive);
    if (!found)
        throw std::runtime_error("no member " + member);
    std::fstream file(zip, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(static_cast<std::streamoff>(data + offset));
    const char byte = static_cast<char>(file.get() ^ 0x01);
    file.seekp(static_cast<std::streamoff>(data + offset));
    file.put(byte);
    if (!file)
        throw std::runtime_error("cannot write " + zip.string());
}

}  // namespace board_kit
