// The BMPs paint programs write, each shown with the pixels Pillow decodes from it: the files and
// Pillow's pixels were made once by bmp_kinds/make.py (Pillow and ImageMagick are not needed here).
#include "media/picture_decode.h"
#include "tests/app/test_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The build sets this macro. The folder holds the BMP files as well as pixels.txt, the list that
// names them.
const fs::path kinds_dir = VELK_BMP_KINDS_DIR;

// One line of pixels.txt. For a file Pillow refuses, the size stays 0 x 0 and `rgba` stays empty;
// otherwise `rgba` holds four bytes a pixel, row after row, so that it compares byte for byte with
// a decoded picture.
struct kind {
    std::string file;
    bool refused = false;  // by Pillow
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

std::vector<kind> pillow_kinds()
{
    // A line reads "name refused" or "name width height hex", split at white space, so a file name
    // cannot hold a space. A list that cannot be opened gives no kinds, which the first test's
    // count catches.
    std::vector<kind> kinds;
    std::ifstream list(kinds_dir / "pixels.txt");
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        kind k;
        std::string width_or_refused, hex;
        fields >> k.file >> width_or_refused;
        k.refused = width_or_refused == "refused";
        if (!k.refused) {
            k.width = std::stoi(width_or_refused);
            fields >> k.height >> hex;
            // Two hex digits make one byte: "ff8000ff" gives 255, 128, 0, 255.
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2) k.rgba.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
        kinds.push_back(std::move(k));
    }
    return kinds;
}

std::string first_difference(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& pillow, int32_t width)
{
    // Compared first, because the loop below reads `pillow` at the indexes of `ours`.
    if (ours.size() != pillow.size()) return std::to_string(ours.size()) + " bytes, not " + std::to_string(pillow.size());
    for (std::size_t i = 0; i < ours.size(); i += 4)
        if (!std::equal(ours.begin() + static_cast<std::ptrdiff_t>(i), ours.begin() + static_cast<std::ptrdiff_t>(i + 4),
                        pillow.begin() + static_cast<std::ptrdiff_t>(i))) {
            char at[96];
            // With a width of 8, byte 68 is pixel 17, reported as column 1 of row 2.
            const auto pixel = static_cast<int32_t>(i / 4);
            std::snprintf(at, sizeof at, "at %d,%d %02x%02x%02x%02x, Pillow %02x%02x%02x%02x", pixel % width, pixel / width, ours[i],
                          ours[i + 1], ours[i + 2], ours[i + 3], pillow[i], pillow[i + 1], pillow[i + 2], pillow[i + 3]);
            // The return type is std::string, so the text is copied before `at` goes out of scope.
            return at;
        }
    return "";
}

// Every kind from a file and from memory, with the pixels Pillow gives; a file Pillow refuses is
// refused as damaged.
TEST(bmp_kinds, every_bmp_pillow_and_imagemagick_write_shows_as_pillow_shows_it)
{
    const std::vector<kind> kinds = pillow_kinds();
    ASSERT_GE(kinds.size(), 30u);
    std::printf("%-32s %-9s %-9s %s\n", "file", "Pillow", "ours", "pixels");
    for (const kind& k : kinds) {
        std::ifstream file(kinds_dir / k.file, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), {}};
        // A listed file that is missing reads as no bytes; the test ends here and does not judge
        // the refusal of an empty input.
        ASSERT_FALSE(bytes.empty()) << k.file;
        for (const bool from_file : {true, false}) {
            const picture::outcome got = from_file ? picture::decode_file(kinds_dir / k.file, {}) : picture::decode_memory(bytes, {});
            const std::string what = k.file + (from_file ? " (file)" : " (memory)");
            if (k.refused) {
                EXPECT_EQ(got.refusal, "damaged BMP") << what;
                EXPECT_FALSE(got.picture.usable()) << what;
            } else if (got.refusal.empty()) {
                EXPECT_EQ(got.picture.width, k.width) << what;
                EXPECT_EQ(got.picture.height, k.height) << what;
                // Compared with "" and not tested for emptiness, so that a failure prints the
                // first differing pixel.
                EXPECT_EQ(first_difference(got.picture.rgba, k.rgba, k.width), "") << what;
            } else {
                ADD_FAILURE() << what << ": " << got.refusal;
            }
            // The table gets one row a kind, taken from the file's outcome; the pass from memory
            // is only checked.
            if (!from_file) continue;
            const std::string pillow = k.refused ? "refused" : std::to_string(k.width) + "x" + std::to_string(k.height);
            const std::string ours = got.refusal.empty() ? std::to_string(got.picture.width) + "x" + std::to_string(got.picture.height)
                                                         : got.refusal;
            const std::string pixels = k.refused ? "" : got.refusal.empty() ? first_difference(got.picture.rgba, k.rgba, k.width) : "-";
            std::printf("%-32s %-9s %-9s %s\n", k.file.c_str(), pillow.c_str(), ours.c_str(),
                        k.refused ? "" : pixels.empty() ? "same as Pillow's" : pixels.c_str());
        }
    }
}

// Reduced as it is decoded, each kind gives Pillow's pixels reduced the same way.
TEST(bmp_kinds, every_kind_reduced_is_pillows_picture_reduced)
{
    for (const kind& k : pillow_kinds()) {
        if (k.refused) continue;
        const picture::bound box{4, 3, picture::fit::inside};
        // The reference is Pillow's whole picture put through picture::scaled, so the decoder's
        // own reduction must match it exactly, with no tolerance.
        const picture::image expected = picture::scaled(picture::image{k.rgba, k.width, k.height}, box);
        const picture::outcome got = picture::decode_file(kinds_dir / k.file, box);
        EXPECT_EQ(got.refusal, "") << k.file;
        EXPECT_EQ(got.picture.width, expected.width) << k.file;
        EXPECT_TRUE(got.picture.rgba == expected.rgba) << k.file;
    }
}

uint32_t le(const std::string& bytes, std::size_t at, int count)
{
    // Little-endian, so the last byte is taken first: 28 00 00 00 gives 40. The cast to uint8_t
    // keeps a byte over 0x7F from being sign-extended over the others. The caller sees to it that
    // `at + count` lies within `bytes`.
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// Every kind cut anywhere past its headers and before its last pixel is "truncated BMP", from a file
// and from memory; its headers stating a side over the bound give the size line before any pixel is read.
TEST(bmp_kinds, every_kind_cut_short_or_oversized_keeps_its_line)
{
    const test_env::temp_dir scratch;  // of this run alone: suites run side by side
    for (const kind& k : pillow_kinds()) {
        if (k.refused) continue;
        std::ifstream file(kinds_dir / k.file, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), {}};
        // The header's size, at byte 14, tells the layouts apart: a 12-byte header has 16-bit
        // sides, its bit count at 24 and no compression field.
        const uint32_t header = le(bytes, 14, 4), compression = header == 12 ? 0 : le(bytes, 30, 4);
        const uint32_t bits = le(bytes, header == 12 ? 24 : 28, 2);
        // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, and (120 + 31) / 32 * 4
        // gives 16 bytes.
        const std::size_t stride = (static_cast<std::size_t>(k.width) * bits + 31) / 32 * 4;
        // Run-length data has no length that follows from the size, so its cuts run to the file's
        // end. Other kinds end with their last row; bytes after it may go missing without harm to
        // the picture.
        const std::size_t end = compression == 1 || compression == 2 ? bytes.size() : le(bytes, 10, 4) + stride * static_cast<std::size_t>(k.height);
        for (std::size_t cut = 14 + header; cut < end; ++cut) {
            const std::string part = bytes.substr(0, cut);
            const fs::path cut_file = scratch.path() / "cut.bmp";
            // The unnamed stream closes at the end of this statement, so the cut is on disk before
            // decode_file opens it.
            std::ofstream(cut_file, std::ios::binary | std::ios::trunc) << part;
            EXPECT_EQ(picture::decode_memory(part, {}).refusal, "truncated BMP") << k.file << " cut at " << cut;
            EXPECT_EQ(picture::decode_file(cut_file, {}).refusal, "truncated BMP") << k.file << " cut at " << cut;
        }
        std::string oversized = bytes;
        // The short header's width has 16 bits and cannot hold 65536, hence 0x2001, which is 8193.
        // Only the width changes, so the expected lines need each shown kind to be 5 high.
        if (header == 12) oversized[19] = 0x20, oversized[18] = 1;  // 8193 wide
        else oversized[20] = 0x01, oversized[19] = 0, oversized[18] = 0;  // 65536 wide
        const std::string line = header == 12 ? "8193 x 5 pixels, a side over 8192" : "65536 x 5 pixels, a side over 8192";
        EXPECT_EQ(picture::decode_memory(oversized, {}).refusal, line) << k.file;
    }
}

}  // namespace
