#pragma once
// The CHD v5 disc reader of the Wolf unit: open_chd checks an image and describes it, and
// read_disk_sectors serves its 512-byte sectors. Both map forms are read, and hunks stored raw or
// compressed with zlib (raw deflate), lzma (raw LZMA1), huff (its own Huffman code) or flac.
// One image is current per process; everything here runs on the emulation thread, unlocked.
#include <cstdint>
#include <string>

struct chd_image {
    uint8_t media_kind = 0;  // 0 unknown, 1 hard disk ("GDDD"), 2 CD-ROM ("CHT2", "CHCD")
    uint64_t logical_bytes = 0;
    uint32_t hunk_bytes = 0;
    uint32_t unit_bytes = 0;
    uint32_t hunk_count = 0;
    std::string sha1_text;  // the raw data's SHA-1, lower-case hex
    std::string metadata_tag;
    std::string error;  // empty when the image opened
};

// Checks and describes the image; on success it becomes the current one. On failure the fields
// parsed before the failing check keep their values and the current image is left as it was.
chd_image open_chd(const std::string& path);

// Copies `count` sectors from sector `lba` into `destination` (512 x count bytes) and returns the
// sectors delivered: 0 when the range is not wholly inside `image`, else those before a hunk that
// fails to read. Sectors after a failure are left untouched. Opens `path` first unless it is current.
// The first hunk of an image that fails to read is told on stderr in one line; later ones are not.
uint64_t read_disk_sectors(const std::string& path, const chd_image& image, uint64_t lba, uint8_t* destination,
                           uint64_t count);

// CRC-16 (polynomial 0x1021, start 0xFFFF, unreflected) as the map and its hunks use it.
uint16_t chd_crc16(const uint8_t* data, uint64_t bytes);
