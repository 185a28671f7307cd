// Readers the Galaxian-family boards load their ROMs with: one named file out of a folder or an
// open zip archive, the Phoenix graphics pairs, and the Moon Cresta program decryption. Names
// match as the set audit matches them (ASCII case ignored; in a zip, the last path component
// when no member carries the exact name), so a set that audits OK also loads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace galaxian {

// A minizip archive handle (unzFile).
using zip_handle = void*;

// Reads the whole file into out. Fails, without allocating (and with *too_large set when asked),
// when the file is larger than max_size, and unless exactly its size was read. Never throws.
bool read_rom_file(const std::string& folder, const std::string& name, std::vector<uint8_t>& out,
                   std::size_t max_size, bool* too_large = nullptr);
// The same for an archive member; a member whose data fails its CRC fails the read.
bool read_zip_member(zip_handle archive, const std::string& name, std::vector<uint8_t>& out, std::size_t max_size,
                     bool* too_large = nullptr);

// Why the file of that name in the folder or zip does not read, when something of the name is there
// (rom_archive::rom_fault's line); empty otherwise.
std::string unreadable_rom_file(const std::string& path, const std::string& name);

struct rom_place {
    const char* name;
    std::size_t offset;
};
using rom_pair = std::array<rom_place, 2>;

// Where a board loader reads from: an open archive, else a folder.
struct rom_source {
    zip_handle archive = nullptr;
    std::string folder;
    std::string archive_path;  // the open archive's path, for saying why a member does not read; may be empty

    bool read(const std::string& name, std::vector<uint8_t>& out, std::size_t max_size, bool* too_large) const;
    // Only a file or member of exactly size bytes; any other size is refused before it is read.
    bool read_exact(const std::string& name, std::vector<uint8_t>& out, std::size_t size) const;
    // Why the file of that name does not read, when something of the name is there (rom_archive::rom_fault's
    // line); empty otherwise.
    std::string unreadable(const std::string& name) const;
};

// One Phoenix file at its place in a region; error is replaced by "Phoenix ROM missing: <name>" (or, for a file
// that is there but cannot be read, unreadable_rom_file's text) or "Phoenix ROM <name> overruns its region".
bool load_phoenix_rom(const rom_source& source, const rom_place& place, uint8_t* region, std::size_t region_size,
                      std::string& error);

// Both files of the pair into the 4 KiB region; error is replaced by "Phoenix ROM missing: <name>"
// or "Phoenix ROM <name> overruns its region". Bytes already copied stay on failure.
bool load_phoenix_rom_pair_from_directory(const std::string& folder, const rom_pair& pair, uint8_t* region,
                                          std::string& error);
bool load_phoenix_rom_pair_from_zip(zip_handle archive, const rom_pair& pair, uint8_t* region, std::string& error);

// Undoes the Moon Cresta program encryption in place; offsets count from the first byte.
void decrypt_mooncrst(std::vector<uint8_t>& bytes);
void decrypt_mooncrst(uint8_t* bytes, std::size_t size);

}  // namespace galaxian
