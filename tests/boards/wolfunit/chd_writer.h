#pragma once
// Builds CHD v5 images in memory for tests: the plain map (file offsets in hunks) or the
// Huffman-coded map with every hunk form (the four codecs, stored, self and parent references,
// runs), with code lengths computed or chosen by the test. The codecs are real zlib (raw deflate),
// liblzma (raw LZMA1) and libFLAC (frames without their stream header); the Huffman coder is ours.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct chd_layout {
    uint32_t header_length = 124;
    uint32_t version = 5;
    std::array<uint32_t, 4> codecs{};  // four-character codes, 0 none
    uint64_t logical_bytes = 0;
    uint32_t hunk_bytes = 4096;
    uint32_t unit_bytes = 512;
    std::string metadata_tag = "GDDD";
    std::array<uint8_t, 20> raw_sha1{};
    bool runs = true;                   // code repeated hunk types as runs (types 7 and 8)
    std::vector<uint8_t> type_lengths;  // 16 chosen code lengths for the map, or empty to compute them
    std::vector<uint8_t> huff_lengths;  // 256 chosen code lengths for huff hunks, or empty
};

struct chd_hunk {
    enum kind_t : uint8_t { codec, stored, self, parent };
    kind_t kind = stored;
    int slot = 0;             // codec: the codec slot (hunk type) that compresses it
    uint32_t reference = 0;   // self: the hunk; parent: the unit
    std::vector<uint8_t> bytes;  // codec and stored: the hunk's contents
    char flac_order = 'L';    // flac: byte order of the 16-bit samples
};

struct chd_written {
    std::vector<uint8_t> file;
    std::vector<uint64_t> hunk_offset;  // where each hunk's stored bytes start (0 when none)
    std::vector<uint32_t> hunk_length;
    uint64_t map_offset = 0;
};

constexpr uint32_t chd_fourcc(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

// The 124-byte header; the map and metadata offsets are given.
std::vector<uint8_t> chd_header(const chd_layout& layout, uint64_t map_offset, uint64_t metadata_offset);

// Plain map: `map` holds one entry per hunk (entry x hunk_bytes is the file offset, 0 none);
// `blocks` puts contents at those offsets. Header, metadata and map come first.
chd_written chd_plain_image(const chd_layout& layout, const std::vector<uint32_t>& map,
                            const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& blocks);

// Coded map: codecs[0] must not be 0. One chd_hunk per hunk.
chd_written chd_compressed_image(const chd_layout& layout, const std::vector<chd_hunk>& hunks);

// Coded map of a disc that repeats one hunk: hunk 0 is stored with `first` (hunk_bytes long) and
// every later hunk refers to it, coded as runs, so millions of hunks take a few kilobytes. No record
// per hunk is made; codecs[0] must not be 0.
chd_written chd_repeated_image(const chd_layout& layout, const std::vector<uint8_t>& first);

// The codecs alone.
std::vector<uint8_t> chd_deflate(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> chd_lzma(const std::vector<uint8_t>& bytes, uint32_t hunk_bytes);
std::vector<uint8_t> chd_flac(const std::vector<uint8_t>& bytes, char order);
std::vector<uint8_t> chd_huff(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& chosen_lengths);

// Code lengths no longer than `limit` for the given symbol frequencies (unused symbols 0).
std::vector<uint8_t> chd_code_lengths(const std::vector<uint64_t>& frequencies, int limit);

void chd_write_file(const std::string& path, const std::vector<uint8_t>& bytes);
