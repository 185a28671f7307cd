// The CHD v5 reader on images built by the test kit's writer: the header checks and their texts,
// both map forms, every codec and hunk form, and reads that stop whole at the first bad hunk.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "boards/wolfunit/chd_reader.h"
#include "tests/app/test_env.h"
#include "tests/boards/largest_allocation.h"
#include "tests/boards/wolfunit/chd_writer.h"

namespace {

// Slot numbers come from the order these take in a layout's codecs array: build_mixed puts them in
// slots 0 to 3, and a hunk's slot then picks its codec.
constexpr uint32_t zlib = chd_fourcc("zlib"), lzma = chd_fourcc("lzma"), huff = chd_fourcc("huff"),
                   flac = chd_fourcc("flac");

// GoogleTest builds a new fixture for each test, so every test gets its own directory. dir is
// initialised from scratch and must stay declared after it.
class ChdReader : public ::testing::Test {
protected:
    const test_env::temp_dir scratch;  // of this run alone: suites run side by side
    const std::filesystem::path dir = scratch.path();
    // Saving under a name already used replaces that file, so the loops below can reuse one name
    // for each of their cases.
    std::string save(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = (dir / name).string();
        chd_write_file(path, bytes);
        return path;
    }
};

// Hunk contents: a few byte patterns that each codec handles differently.
std::vector<uint8_t> pattern(uint32_t bytes, uint32_t seed) {
    // The generator is seeded from the argument, so equal arguments give equal bytes and a test
    // can rebuild what it expects.
    std::vector<uint8_t> v(bytes);
    std::mt19937 rng(seed);
    for (uint32_t i = 0; i < bytes; ++i) {
        // The remainder of the seed picks the kind of data. Seed 3 gives a ramp 3, 10, 17 and so
        // on, seed 4 gives only the values 0, 40, 80, 120 and 160, and seed 2 gives random bytes
        // that hardly compress.
        switch (seed % 3) {
        case 0: v[i] = uint8_t(i * 7 + seed); break;
        case 1: v[i] = uint8_t(rng() % 5 * 40); break;
        default: v[i] = uint8_t(rng()); break;
        }
    }
    return v;
}

// Sixteen-bit stereo that FLAC actually predicts: two slow waves.
std::vector<uint8_t> audio(uint32_t bytes, bool big_endian) {
    // One left and one right sample take four bytes. A tail shorter than that stays zero.
    std::vector<uint8_t> v(bytes);
    for (uint32_t i = 0; i + 3 < bytes; i += 4) {
        // The arithmetic is unsigned and the narrowing to sixteen bits brings the sign back: i = 0
        // gives l = -10000 and r = 5000, i = 4 gives -9852 and 4956.
        int16_t l = int16_t((i * 37) % 20000 - 10000), r = int16_t(5000 - (i * 11) % 9000);
        for (int c = 0; c < 2; ++c) {
            uint16_t s = uint16_t(c ? r : l);
            // The cast keeps the low byte, so big-endian output stores s >> 8 first and
            // little-endian output stores s first.
            v[i + 2 * c] = uint8_t(big_endian ? s >> 8 : s);
            v[i + 2 * c + 1] = uint8_t(big_endian ? s : s >> 8);
        }
    }
    return v;
}

// Fields not set here keep the defaults of chd_layout, so a test changes only the ones it is
// about.
chd_layout plain_layout(uint64_t logical, uint32_t hunk) {
    chd_layout l;
    l.logical_bytes = logical;
    l.hunk_bytes = hunk;
    return l;
}

// Map entries count in hunks from the start of the file: entry 1 means byte 4096 and entry 3 byte
// 12288. Entry 0 stands for a hunk that is not in the file and reads as zeros.
TEST_F(ChdReader, PlainMapServesStoredAndZeroHunks) {
    const auto a = pattern(4096, 3), b = pattern(4096, 4);
    chd_written w = chd_plain_image(plain_layout(12288, 4096), {1, 0, 3}, {{1, a}, {3, b}});
    std::string path = save("plain.chd", w.file);
    chd_image image = open_chd(path);
    EXPECT_EQ(image.error, "");
    EXPECT_EQ(image.media_kind, 1);
    EXPECT_EQ(image.hunk_count, 3u);
    EXPECT_EQ(image.metadata_tag, "GDDD");
    // The filler is not zero, so the check of the middle hunk passes only if the reader really
    // writes its zeros.
    std::vector<uint8_t> out(24 * 512, 0xCC);
    EXPECT_EQ(read_disk_sectors(path, image, 0, out.data(), 24), 24u);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), out.begin()));
    EXPECT_TRUE(std::all_of(out.begin() + 8 * 512, out.begin() + 16 * 512, [](uint8_t v) { return v == 0; }));
    EXPECT_TRUE(std::equal(b.begin(), b.end(), out.begin() + 16 * 512));

    // Sector 23 is the last of 24. A request that runs past the end of the disc is refused whole,
    // not cut down to the one sector that exists, and the buffer stays as it was.
    std::vector<uint8_t> untouched(2 * 512, 0x5A);
    EXPECT_EQ(read_disk_sectors(path, image, 23, untouched.data(), 2), 0u);
    EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](uint8_t v) { return v == 0x5A; }));
    EXPECT_EQ(read_disk_sectors(path, image, 5, untouched.data(), 0), 0u);
    EXPECT_EQ(read_disk_sectors(path, image, ~uint64_t(0), untouched.data(), 2), 0u);  // no overflow
}

TEST_F(ChdReader, PlainMapEntryPastTheFileFailsItsRead) {
    // Hunk 1 claims a 16 TiB offset: its read fails and nothing that large is made.
    chd_written w = chd_plain_image(plain_layout(8192, 4096), {1, 0xFFFFFFFFu}, {{1, pattern(4096, 2)}});
    std::string path = save("far.chd", w.file);
    chd_image image = open_chd(path);
    ASSERT_EQ(image.error, "");
    // This request lies within the disc, so hunk 0 is delivered as 8 sectors and the count stops
    // there. The filler shows that nothing was written for hunk 1.
    std::vector<uint8_t> out(16 * 512, 0x77);
    EXPECT_EQ(read_disk_sectors(path, image, 0, out.data(), 16), 8u);
    EXPECT_EQ(out[8 * 512], 0x77);
}

// layout_edit runs before the image is built, so the writer itself stores the bad value. file_edit
// patches the finished bytes, for damage that no layout describes. A null pointer means no edit.
struct header_case {
    const char* name;
    void (*layout_edit)(chd_layout&);
    void (*file_edit)(std::vector<uint8_t>&);
    const char* error;
};

// Beyond the message, the test pins which fields of the image are already filled when each check
// fails, and so the order in which the reader works.
TEST_F(ChdReader, HeaderChecksReportTheFirstFailure) {
    using L = chd_layout&;
    using F = std::vector<uint8_t>&;
    // Zero hunk and unit sizes can be built here because chd_plain_image divides by neither.
    // chd_compressed_image divides by unit_bytes and could not take the "unit 0" row.
    const header_case cases[] = {
        {"123 bytes", nullptr, [](F f) { f.resize(123); }, "CHD file is truncated (header too small)."},
        {"bad magic", nullptr, [](F f) { f[0] = 'X'; }, "Not a CHD file (bad magic)."},
        {"version 4", [](L l) { l.version = 4; }, nullptr, "Only CHD v5 images are supported."},
        {"header length 120", [](L l) { l.header_length = 120; }, nullptr, "Only CHD v5 images are supported."},
        {"codec cdzl", [](L l) { l.codecs[2] = chd_fourcc("cdzl"); }, nullptr,
         "Compressed CHD images are not supported. Extract a raw disk image beside it: chdman extracthd -i "
         "<game>.chd -o <game>.raw"},
        {"hunk 256", [](L l) { l.hunk_bytes = 256; }, nullptr, "CHD has invalid hunk/unit geometry."},
        {"hunk 0", [](L l) { l.hunk_bytes = 0; }, nullptr, "CHD has invalid hunk/unit geometry."},
        {"hunk 32 MiB", [](L l) { l.hunk_bytes = 32u << 20; }, nullptr, "CHD has invalid hunk/unit geometry."},
        {"unit 0", [](L l) { l.unit_bytes = 0; }, nullptr, "CHD has invalid hunk/unit geometry."},
        {"too many hunks",
         [](L l) {
             // One byte beyond 2^24 whole hunks needs another hunk, so the header describes
             // 16,777,217 of them.
             l.hunk_bytes = 512;
             l.logical_bytes = (uint64_t(1) << 24) * 512 + 1;
         },
         nullptr, "CHD has invalid hunk/unit geometry."},
        {"no metadata", nullptr, [](F f) { std::memset(&f[48], 0, 8); }, "CHD has no media metadata."},
        {"metadata past the end", nullptr, [](F f) { f[50] = 0x7F; }, "CHD metadata is truncated."},
        {"tag XXXX", [](L l) { l.metadata_tag = "XXXX"; }, nullptr, "Unsupported CHD metadata type: XXXX"},
        {"map one byte short", nullptr, [](F f) { f.pop_back(); }, "CHD hunk map is truncated."},
    };
    for (const header_case& c : cases) {
        SCOPED_TRACE(c.name);
        chd_layout layout = plain_layout(8192, 4096);
        // These two bytes show that the digest text keeps a leading zero and uses lower-case
        // digits: 0x0A, 0xFF becomes "0aff".
        layout.raw_sha1[0] = 0x0A;
        layout.raw_sha1[1] = 0xFF;
        if (c.layout_edit) c.layout_edit(layout);
        // With two zero entries and no blocks the file ends with its map, 8 bytes after
        // map_offset. That is why dropping the last byte in the final row shortens the map and
        // nothing else.
        chd_written w = chd_plain_image(layout, {0, 0}, {});
        if (c.file_edit) c.file_edit(w.file);
        chd_image image = open_chd(save("h.chd", w.file));
        EXPECT_EQ(image.error, c.error);
        const std::string error = c.error;
        // rfind with position 0 tests for a prefix. Version, header length and codec are checked
        // before sizes and digest are stored, so those stay empty here.
        if (error.rfind("Compressed", 0) == 0 || error.rfind("Only", 0) == 0) {
            EXPECT_EQ(image.logical_bytes, 0u);
            EXPECT_EQ(image.hunk_bytes, 0u);
            EXPECT_EQ(image.sha1_text, "");
        }
        // The geometry check comes after sizes and digest are stored but before the hunks are
        // counted.
        if (error.find("geometry") != std::string::npos) {
            EXPECT_EQ(image.logical_bytes, layout.logical_bytes);
            EXPECT_EQ(image.sha1_text.substr(0, 4), "0aff");
            EXPECT_EQ(image.hunk_count, 0u);
        }
        // The unknown tag is still handed back for display, while media_kind stays 0.
        if (error.rfind("Unsupported", 0) == 0) {
            EXPECT_EQ(image.metadata_tag, "XXXX");
            EXPECT_EQ(image.media_kind, 0);
        }
        // The metadata is read before the map, so the kind of media is known even when the map is
        // bad.
        if (error.find("map") != std::string::npos) {
            EXPECT_EQ(image.media_kind, 1);
        }
    }
}

// A 1000-byte hunk holds one whole sector and 488 bytes that no sector uses. Sector 1 therefore
// starts at byte 0 of hunk 1, not at byte 512 of hunk 0. The 1536 logical bytes round up to two
// hunks.
TEST_F(ChdReader, HunksOfPartSectorsServeTheirWholeSectorsOnly) {
    const auto a = pattern(1000, 3), b = pattern(1000, 4);
    chd_written w = chd_plain_image(plain_layout(1536, 1000), {2, 3}, {{2, a}, {3, b}});
    std::string path = save("odd.chd", w.file);
    chd_image image = open_chd(path);
    ASSERT_EQ(image.error, "");
    EXPECT_EQ(image.hunk_count, 2u);
    std::vector<uint8_t> out(2 * 512);
    EXPECT_EQ(read_disk_sectors(path, image, 0, out.data(), 2), 2u);  // one sector from each hunk
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 512, out.begin()));
    EXPECT_TRUE(std::equal(b.begin(), b.begin() + 512, out.begin() + 512));
}

TEST_F(ChdReader, PathsEmptyMissingAndTheTagsOfCdImages) {
    chd_image empty = open_chd("");
    EXPECT_EQ(empty.error, "Empty CHD path.");
    EXPECT_EQ(empty.media_kind, 0);
    EXPECT_EQ(empty.logical_bytes, 0u);
    const std::string missing = (dir / "missing.chd").string();
    EXPECT_EQ(open_chd(missing).error, "Could not open CHD file: " + missing);
    // Both tags give media_kind 2. With no logical bytes there are no hunks, so opening succeeds
    // and reading even sector 0 delivers nothing.
    for (const char* tag : {"CHT2", "CHCD"}) {
        chd_layout layout = plain_layout(0, 4096);
        layout.metadata_tag = tag;
        std::string path = save("cd.chd", chd_plain_image(layout, {}, {}).file);
        chd_image image = open_chd(path);
        EXPECT_EQ(image.error, "");
        EXPECT_EQ(image.media_kind, 2);
        EXPECT_EQ(image.hunk_count, 0u);
        uint8_t sector[512];
        EXPECT_EQ(read_disk_sectors(path, image, 0, sector, 1), 0u);
    }
}

// read_disk_sectors takes both a path and an image. The test shows that the path decides which
// file's bytes come back, and that a failed open of another file does not disturb later reads of
// the first.
TEST_F(ChdReader, AFailedOpenLeavesTheCurrentImageAndReadsOpenOtherPaths) {
    const auto a = pattern(4096, 5), b = pattern(4096, 6);
    std::string first = save("a.chd", chd_plain_image(plain_layout(4096, 4096), {1}, {{1, a}}).file);
    std::string second = save("b.chd", chd_plain_image(plain_layout(4096, 4096), {1}, {{1, b}}).file);
    chd_written broken = chd_plain_image(plain_layout(4096, 4096), {1}, {{1, b}});
    // Two bytes past map_offset is half of the only 4-byte entry.
    broken.file.resize(broken.map_offset + 2);
    std::string bad = save("bad.chd", broken.file);
    chd_image image_a = open_chd(first);
    ASSERT_EQ(image_a.error, "");
    EXPECT_EQ(open_chd(bad).error, "CHD hunk map is truncated.");
    std::vector<uint8_t> out(4096);
    EXPECT_EQ(read_disk_sectors(first, image_a, 0, out.data(), 8), 8u);
    EXPECT_EQ(out, a);
    EXPECT_EQ(read_disk_sectors(bad, image_a, 0, out.data(), 8), 0u);
    // Both files have the same size and the same map, so the image opened from the first also fits
    // the second.
    EXPECT_EQ(read_disk_sectors(second, image_a, 0, out.data(), 8), 8u);  // opens and reads b
    EXPECT_EQ(out, b);
}

// One hunk per codec, a stored hunk, self references in all three forms and runs of both lengths.
struct mixed_image {
    // expected holds the decoded disc, hunk after hunk, with each self reference replaced by the
    // bytes it points to. Tests that cut hunks must cut expected and logical_bytes to match.
    chd_layout layout;
    std::vector<chd_hunk> hunks;
    std::vector<uint8_t> expected;
};

// The result has 39 hunks: nine single ones, a run of five stored, a run of 24 zlib and a last
// lzma hunk. Tests rely on these positions, such as hunk 1 being lzma and the first five covering
// every codec.
mixed_image build_mixed(uint32_t hunk_bytes) {
    mixed_image m;
    m.layout.hunk_bytes = hunk_bytes;
    m.layout.codecs = {zlib, lzma, huff, flac};
    // The order argument matters for the FLAC slot only; the writer ignores it for the others.
    auto codec = [&](int slot, std::vector<uint8_t> bytes, char order = 'L') {
        chd_hunk h;
        h.kind = chd_hunk::codec;
        h.slot = slot;
        h.bytes = std::move(bytes);
        h.flac_order = order;
        return h;
    };
    // kind is left at the default of chd_hunk, and only the bytes are filled in.
    auto stored = [&](std::vector<uint8_t> bytes) {
        chd_hunk h;
        h.bytes = std::move(bytes);
        return h;
    };
    auto self = [&](uint32_t k) {
        chd_hunk h;
        h.kind = chd_hunk::self;
        h.reference = k;
        return h;
    };
    m.hunks.push_back(codec(0, pattern(hunk_bytes, 1)));          // 0 zlib
    // Seed 2 gives random bytes, so this payload is about as long as the hunk itself.
    m.hunks.push_back(codec(1, pattern(hunk_bytes, 2)));          // 1 lzma
    m.hunks.push_back(codec(2, pattern(hunk_bytes, 4)));          // 2 huff
    m.hunks.push_back(codec(3, audio(hunk_bytes, false), 'L'));   // 3 flac little-endian
    m.hunks.push_back(codec(3, audio(hunk_bytes, true), 'B'));    // 4 flac big-endian
    m.hunks.push_back(stored(pattern(hunk_bytes, 8)));            // 5 stored
    // The writer picks the form from the reference before it, starting from 0. Reference 0
    // therefore repeats it, 1 is one more, and 4 is neither and is written out. Reordering these
    // three would change the forms covered.
    m.hunks.push_back(self(0));                                   // 6 self, last number
    m.hunks.push_back(self(1));                                   // 7 self, last + 1
    m.hunks.push_back(self(4));                                   // 8 self, explicit
    // The first of the five gets its own type symbol and the other four become one short run, with
    // count field 4 - 3 = 1.
    for (uint32_t i = 0; i < 5; ++i) m.hunks.push_back(stored(pattern(hunk_bytes, 20 + i)));  // 9..13: a run
    // After the first symbol 23 hunks are left, more than the 18 a short run can hold. They become
    // one long run with 23 - 19 = 4, split into the fields 0 and 4.
    for (uint32_t i = 0; i < 24; ++i) m.hunks.push_back(codec(0, pattern(hunk_bytes, 30 + i)));  // a long run
    m.hunks.push_back(codec(1, pattern(hunk_bytes, 60)));
    for (size_t h = 0; h < m.hunks.size(); ++h) {
        const chd_hunk& k = m.hunks[h];
        // References are followed one step only, so a self hunk must point to a hunk that has
        // bytes of its own.
        const auto& bytes = k.kind == chd_hunk::self ? m.hunks[k.reference].bytes : k.bytes;
        m.expected.insert(m.expected.end(), bytes.begin(), bytes.end());
    }
    m.layout.logical_bytes = m.expected.size();
    return m;
}

TEST_F(ChdReader, CodedMapServesEveryCodecStoredHunksSelfReferencesAndRuns) {
    mixed_image m = build_mixed(4096);
    chd_written w = chd_compressed_image(m.layout, m.hunks);
    std::string path = save("mixed.chd", w.file);
    chd_image image = open_chd(path);
    ASSERT_EQ(image.error, "");
    ASSERT_EQ(image.hunk_count, m.hunks.size());
    // 39 hunks of 8 sectors make 312.
    const uint64_t sectors = m.expected.size() / 512;
    std::vector<uint8_t> out(m.expected.size());
    EXPECT_EQ(read_disk_sectors(path, image, 0, out.data(), sectors), sectors);
    for (uint64_t s = 0; s < sectors; ++s)
        ASSERT_EQ(0, std::memcmp(&out[s * 512], &m.expected[s * 512], 512)) << "sector " << s;
    // A read starting inside a hunk.
    std::vector<uint8_t> part(3 * 512);
    // Hunk 1 covers sectors 8 to 15, so these are its last three.
    EXPECT_EQ(read_disk_sectors(path, image, 13, part.data(), 3), 3u);
    EXPECT_EQ(0, std::memcmp(part.data(), &m.expected[13 * 512], part.size()));

    // One damaged byte in the lzma hunk stops the whole read at its first sector.
    w.file[w.hunk_offset[1] + w.hunk_length[1] / 2] ^= 0x20;
    std::string damaged = save("damaged.chd", w.file);
    // The map is intact, so opening still succeeds. Damage in a payload shows only when its hunk
    // is read.
    image = open_chd(damaged);
    ASSERT_EQ(image.error, "");
    std::fill(out.begin(), out.end(), 0xEE);
    // Only the 8 sectors of hunk 0 arrive. The good hunks behind the damaged one are not
    // delivered, and their part of the buffer keeps its filler.
    EXPECT_EQ(read_disk_sectors(damaged, image, 0, out.data(), sectors), 8u);
    EXPECT_TRUE(std::all_of(out.begin() + 8 * 512, out.end(), [](uint8_t v) { return v == 0xEE; }));
}

// A hunk of 16384 bytes holds 4096 stereo samples. chd_flac halves its block size until it is at
// most 2048, so each FLAC hunk here is two frames, where a 4096-byte hunk is one of 1024.
TEST_F(ChdReader, LargeHunksSplitFlacIntoSeveralFrames) {
    mixed_image m = build_mixed(16384);
    // The first five hunks cover the four codecs and both FLAC byte orders. expected and
    // logical_bytes are cut to the same five.
    m.hunks.resize(5);
    m.expected.resize(5 * 16384);
    m.layout.logical_bytes = m.expected.size();
    std::string path = save("big.chd", chd_compressed_image(m.layout, m.hunks).file);
    chd_image image = open_chd(path);
    ASSERT_EQ(image.error, "");
    std::vector<uint8_t> out(m.expected.size());
    EXPECT_EQ(read_disk_sectors(path, image, 0, out.data(), out.size() / 512), out.size() / 512);
    EXPECT_EQ(out, m.expected);
}

TEST_F(ChdReader, ChosenCodeLengthsUseEveryFormOfTheCodeDescriptions) {
    mixed_image m = build_mixed(4096);
    // Symbol 0 length 1 ("1,1"), a run of equal lengths ("1,L,n") and single fields.
    m.layout.type_lengths = {1, 4, 4, 4, 4, 5, 5, 5, 5, 5, 4, 5, 0, 0, 0, 0};
    // A complete code as well, but with codes for symbols 0 to 8 only. Hunks 6 and 7 of the mixed
    // image need symbols 9 and 10, for which the writer would throw.
    std::vector<uint8_t> alt = {1, 2, 3, 4, 5, 6, 7, 8, 8, 0, 0, 0, 0, 0, 0, 0};
    // The first 8 is coded as a length and the other 255 as one long repeat with field 255 - 9 =
    // 246.
    m.layout.huff_lengths.assign(256, 8);  // one length repeated: the long repeat form
    // The braced list holds copies of both vectors, so assigning type_lengths inside the loop does
    // not change what is iterated.
    for (const auto& lengths : {m.layout.type_lengths, alt}) {
        m.layout.type_lengths = lengths;
        if (lengths == alt) {
            // The code must hold every symbol the map uses.
            std::vector<chd_hunk> h(m.hunks.begin(), m.hunks.begin() + 6);
            // The six hunks left have types 0, 1, 2, 3, 3 and 4, each of which has a code in alt.
            m.hunks = h;
            m.expected.resize(6 * 4096);
            m.layout.logical_bytes = m.expected.size();
            m.layout.runs = false;
        }
        std::string path = save("chosen.chd", chd_compressed_image(m.layout, m.hunks).file);
        chd_image image = open_chd(path);
        ASSERT_EQ(image.error, "");
        std::vector<uint8_t> out(m.expected.size());
        EXPECT_EQ(read_disk_sectors(path, image, 0, out.data(), out.size() / 512), out.size() / 512);
        EXPECT_EQ(out, m.expected);
    }
}

TEST_F(ChdReader, CorruptMapsAreRefusedAtOpen) {
    mixed_image m = build_mixed(4096);
    chd_written w = chd_compressed_image(m.layout, m.hunks);
    std::vector<uint8_t> bad_crc = w.file;
    // The map header keeps its CRC in bytes 10 and 11, so this flips one bit of the stored value
    // and leaves the map itself alone.
    bad_crc[w.map_offset + 11] ^= 1;
    EXPECT_EQ(open_chd(save("crc.chd", bad_crc)).error, "CHD hunk map is corrupt.");

    // Three codes of length 2 are not a canonical code.
    m.layout.type_lengths = {2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Hunks 0 to 2 use symbols 0, 1 and 2, which do have codes. The writer can therefore still
    // build the image, and the refusal comes from the reader.
    m.hunks.resize(3);
    m.layout.logical_bytes = 3 * 4096;
    m.layout.runs = false;
    EXPECT_EQ(open_chd(save("code.chd", chd_compressed_image(m.layout, m.hunks).file)).error,
              "CHD hunk map is corrupt.");

    std::vector<uint8_t> short_map = w.file;
    // This keeps the 16-byte map header and 4 bytes of the bit stream, less than the length the
    // header gives.
    short_map.resize(w.map_offset + 20);
    EXPECT_EQ(open_chd(save("short.chd", short_map)).error, "CHD hunk map is truncated.");
}

TEST_F(ChdReader, BadHunksFailTheReadAtThatHunk) {
    // hunk_bytes stays at the default of chd_layout, which has to match the 4096 used here for the
    // logical size.
    auto image_of = [&](std::vector<chd_hunk> hunks, const char* name) {
        chd_layout layout;
        layout.codecs = {zlib, 0, 0, 0};
        layout.logical_bytes = hunks.size() * 4096;
        return std::make_pair(save(name, chd_compressed_image(layout, hunks).file), layout);
    };
    chd_hunk good;
    good.bytes = pattern(4096, 9);
    chd_hunk later;
    later.kind = chd_hunk::self;
    // Used as hunk 1, this points ahead to hunk 2. The target is a good stored hunk, so only the
    // direction makes it fail.
    later.reference = 2;
    chd_hunk parent;
    parent.kind = chd_hunk::parent;
    parent.reference = 16;
    chd_hunk to_first;
    to_first.kind = chd_hunk::self;
    to_first.reference = 0;
    chd_hunk to_self;
    // Used as hunk 2, this points to hunk 1, which is itself a reference to hunk 0. The reader
    // does not follow such a chain.
    to_self.kind = chd_hunk::self;
    to_self.reference = 1;
    chd_hunk short_zlib;
    short_zlib.kind = chd_hunk::codec;
    // The writer takes the CRC over these 2048 bytes, so stream and CRC agree and only the length
    // is wrong.
    short_zlib.bytes = pattern(2048, 9);  // inflates to half a hunk
    struct bad_case {
        const char* name;
        std::vector<chd_hunk> hunks;
        // Sectors in front of the bad hunk, at 8 for each hunk of 4096 bytes.
        uint64_t delivered;
    };
    const bad_case cases[] = {
        {"self reference to a later hunk", {good, later, good}, 8},
        {"parent reference", {good, good, parent}, 16},
        {"self reference to a reference", {good, to_first, to_self}, 16},
        {"zlib hunk short of a whole hunk", {good, short_zlib, good}, 8},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [path, layout] = image_of(c.hunks, "bad.chd");
        chd_image image = open_chd(path);
        ASSERT_EQ(image.error, "");
        std::vector<uint8_t> out(3 * 4096);
        EXPECT_EQ(read_disk_sectors(path, image, 0, out.data(), 24), c.delivered);
    }
    // A stored hunk with one flipped byte fails its CRC; one cut short by the file's end fails too.
    chd_layout layout;
    layout.codecs = {zlib, 0, 0, 0};
    layout.logical_bytes = 2 * 4096;
    chd_written w = chd_compressed_image(layout, {good, good});
    std::vector<uint8_t> flipped = w.file;
    flipped[w.hunk_offset[1] + 100] ^= 1;
    std::vector<uint8_t> cut = w.file;
    // Payloads come last in the file, so the missing byte is the last one of hunk 1.
    cut.resize(cut.size() - 1);
    for (const auto& file : {flipped, cut}) {
        std::string path = save("hunk.chd", file);
        chd_image image = open_chd(path);
        ASSERT_EQ(image.error, "");
        std::vector<uint8_t> out(2 * 4096);
        EXPECT_EQ(read_disk_sectors(path, image, 0, out.data(), 16), 8u);
    }
}

// Overwrites a header field of a finished image, high byte first. Offset 32 holds the logical
// size, from which the reader counts its hunks, so a small file can claim a huge disc.
void put_be64(std::vector<uint8_t>& file, std::size_t at, uint64_t value) {
    for (int i = 0; i < 8; ++i) file[at + i] = uint8_t(value >> (56 - 8 * i));
}

TEST_F(ChdReader, AHunkCountTheFileCannotHoldIsRefusedBeforeItsMapIsMade) {
    // A coded map of a few bytes claiming the most hunks the geometry allows (2^22 of 4 KiB), and
    // a plain map claiming a million: neither file holds such a map.
    chd_hunk zero;
    zero.bytes.assign(4096, 0);
    chd_layout coded;
    coded.codecs = {zlib, 0, 0, 0};
    coded.logical_bytes = 2 * 4096;
    std::vector<uint8_t> coded_file = chd_compressed_image(coded, {zero, zero}).file;
    put_be64(coded_file, 32, (uint64_t(1) << 22) * 4096);
    std::vector<uint8_t> plain_file = chd_plain_image(plain_layout(8192, 4096), {0, 0}, {}).file;
    // 2^32 bytes in hunks of 4096 claim 2^20 entries, a map of 4 MiB, while the file has room for
    // two.
    put_be64(plain_file, 32, uint64_t(1) << 32);
    for (const auto& file : {coded_file, plain_file}) {
        const std::string path = save("claims.chd", file);
        largest_allocation::arm();
        const chd_image image = open_chd(path);
        const std::size_t largest = largest_allocation::disarm();
        EXPECT_EQ(image.error, "CHD hunk map is truncated.");
        // The bound is on the largest single allocation during the open. 64 KiB is far below what
        // either claimed map would need, so the size check has to come before the table is made.
        EXPECT_LE(largest, std::size_t{64} << 10) << file.size() << "-byte file";
    }
}

TEST_F(ChdReader, AValidMapOfMillionsOfReferencesOpensInBoundedMemoryOrIsRefused) {
    // A few kilobytes of runs describe a disc that repeats hunk 0: the table of a disc the drive
    // can hold opens in a bounded peak, a longer one is refused by its geometry before any map.
    struct many_case {
        uint64_t hunks;
        uint32_t hunk_bytes;
        const char* error;
    };
    // 2^22 hunks pass with either hunk size and one more is refused even at 512 bytes, so the
    // limit tested is on the number of hunks and not on the size of the disc.
    const many_case cases[] = {
        {uint64_t(1) << 24, 4096, "CHD has invalid hunk/unit geometry."},
        {(uint64_t(1) << 22) + 1, 512, "CHD has invalid hunk/unit geometry."},
        {uint64_t(1) << 22, 4096, ""},
        {uint64_t(1) << 22, 512, ""},
    };
    for (const many_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hunks) + " hunks of " + std::to_string(c.hunk_bytes));
        chd_layout layout;
        layout.codecs = {zlib, 0, 0, 0};
        layout.hunk_bytes = c.hunk_bytes;
        layout.logical_bytes = c.hunks * c.hunk_bytes;
        const std::vector<uint8_t> first = pattern(c.hunk_bytes, 7);
        const std::string path = save("many.chd", chd_repeated_image(layout, first).file);
        largest_allocation::arm();
        const chd_image image = open_chd(path);
        largest_allocation::disarm();
        // For 2^22 hunks, 64 MiB comes to 16 bytes a hunk, counting everything held during the
        // open. Refused images must keep to the same bound.
        EXPECT_LT(largest_allocation::peak(), std::size_t{64} << 20);
        EXPECT_EQ(image.error, c.error);
        if (!image.error.empty()) continue;
        EXPECT_EQ(image.hunk_count, c.hunks);
        const uint64_t per_hunk = c.hunk_bytes / 512;
        // Samples the stored hunk, the first reference, one beyond the middle and the last. All of
        // them must decode to the content of hunk 0.
        for (uint64_t hunk : {uint64_t(0), uint64_t(1), c.hunks / 2 + 1, c.hunks - 1}) {
            std::vector<uint8_t> out(c.hunk_bytes, 0xEE);
            EXPECT_EQ(read_disk_sectors(path, image, hunk * per_hunk, out.data(), per_hunk), per_hunk) << hunk;
            EXPECT_EQ(out, first) << hunk;
        }
    }
    // A plain map of as many hunks holds 4 bytes a hunk in the file, and is read in pieces.
    const uint32_t hunks = 1u << 22, last_block = (hunks * 4 >> 12) + 1;
    std::vector<uint32_t> map(hunks, 0);
    // The map takes 2^24 bytes and starts at byte 173, so it ends inside block 4096. Block 4097,
    // at byte 16,781,312, is the first one clear of it. All other entries are 0 and read as zeros.
    map.back() = last_block;
    const std::vector<uint8_t> last = pattern(4096, 8);
    std::string path = save("plain.chd", chd_plain_image(plain_layout(uint64_t(hunks) * 4096, 4096), map,
                                                         {{last_block, last}}).file);
    map = {};
    largest_allocation::arm();
    const chd_image image = open_chd(path);
    largest_allocation::disarm();
    EXPECT_LT(largest_allocation::peak(), std::size_t{64} << 20);
    ASSERT_EQ(image.error, "");
    std::vector<uint8_t> out(2 * 4096, 0xEE);
    // Starts two hunks before the end of the disc: 8 sectors of a zero hunk, then the 8 stored
    // ones.
    EXPECT_EQ(read_disk_sectors(path, image, (uint64_t(hunks) - 2) * 8, out.data(), 16), 16u);
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 4096, [](uint8_t v) { return v == 0; }));
    EXPECT_TRUE(std::equal(last.begin(), last.end(), out.begin() + 4096));
}

TEST_F(ChdReader, AHunkThatFailsToDecodeSaysSoOnceWithTheImageAndTheHunk) {
    mixed_image m = build_mixed(4096);
    chd_written w = chd_compressed_image(m.layout, m.hunks);
    w.file[w.hunk_offset[1] + w.hunk_length[1] / 2] ^= 0x20;  // the lzma hunk
    const std::string path = save("damaged.chd", w.file);
    const chd_image image = open_chd(path);
    ASSERT_EQ(image.error, "");
    std::vector<uint8_t> out(16 * 512);
    ::testing::internal::CaptureStderr();
    // Sector 8 is the first of the damaged hunk, so nothing is delivered. Together with the next
    // read the hunk fails four times, and the comparison below allows a single line for all of
    // them.
    for (int read = 0; read < 3; ++read) EXPECT_EQ(read_disk_sectors(path, image, 8, out.data(), 8), 0u);
    EXPECT_EQ(read_disk_sectors(path, image, 0, out.data(), 16), 8u);
    const std::string said = ::testing::internal::GetCapturedStderr();
    // The whole captured text is compared, so a second message or any other output on stderr would
    // fail the test.
    EXPECT_EQ(said, "[KI IDE] CHD hunk 1 of " + path + " does not decode: its sectors fail to read\n");
}

// The writer checks its hunks with the reader's own CRC, so the CRC is checked against known values
// here, on lengths around its eight-byte steps.
TEST(ChdCrc16, MatchesTheUnreflectedCcittCrc) {
    // The nine digits are the usual check input for CRCs; this variant gives 0x29B1 for them. With
    // no bytes at all the start value 0xFFFF comes back unchanged.
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(chd_crc16(check, 9), 0x29B1);
    EXPECT_EQ(chd_crc16(check, 0), 0xFFFF);
    std::vector<uint8_t> bytes = pattern(40, 3);
    // The lengths fall below, on and just past a multiple of eight: 7, 8 and 9, then two steps,
    // two steps with seven bytes over, and five steps.
    for (size_t n : {1u, 7u, 8u, 9u, 16u, 23u, 40u}) {
        uint16_t bitwise = 0xFFFF;
        // A plain reference, one bit at a time from the high end with polynomial 0x1021, shares no
        // code with the function under test.
        for (size_t i = 0; i < n; ++i) {
            bitwise ^= uint16_t(bytes[i] << 8);
            for (int b = 0; b < 8; ++b) bitwise = uint16_t((bitwise & 0x8000) ? (bitwise << 1) ^ 0x1021 : bitwise << 1);
        }
        EXPECT_EQ(chd_crc16(bytes.data(), n), bitwise) << n;
    }
}

}  // namespace
