// Picture files through the field's decoders: the pixels every kind gives, and the line for every
// damaged, oversized or inflating file a media pack can hold, with the process carrying on.
#include "media/picture_decode.h"
#include "tests/boards/largest_allocation.h"
#include "tests/catalog/rom_fixture.h"
#include "tests/media/picture_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;
namespace pf = picture_files;

namespace {

// Writes the bytes to a file in a temporary home of its own and decodes that. The home goes when
// the function returns, so the outcome must not depend on the file any longer. `name` gives the
// file the extension its kind would have.
picture::outcome decode_bytes(const std::string& bytes, picture::bound box = {}, const char* name = "p.png")
{
    rom_fixture::temp_home home;
    const fs::path file = home.root() / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return picture::decode_file(file, box);
}

// The largest difference of any channel; the pictures must be the same size.
int largest_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    int most = 0;
    // The loop ends with the shorter vector, so a missing row would go unnoticed here; callers
    // assert the width and height first. The bytes are promoted to int before the subtraction,
    // which therefore cannot wrap.
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) most = std::max(most, std::abs(a[i] - b[i]));
    return most;
}

// Colour type, depth and then whether a tRNS chunk is added. The list has the depths PNG allows
// for each colour type: 1 to 16 bits for gray, 1 to 8 for a palette, and 8 or 16 for the others.
// Types 4 and 6 carry alpha in their pixels, so the format gives them no tRNS.
const pf::png_kind png_kinds[] = {
    {0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {0, 8, true}, {0, 16, true}, {0, 2, true}, {2, 8}, {2, 16},
    {2, 8, true}, {2, 16, true}, {3, 1}, {3, 2, true}, {3, 4}, {3, 8}, {3, 8, true}, {4, 8}, {4, 16}, {6, 8},
    {6, 16}};

TEST(picture_decode, every_png_colour_type_and_depth_gives_its_pixels)
{
    // 13 and 17 are no multiples of 8, so rows of packed pixels end inside a byte and interlaced
    // passes end unevenly. At 1 x 1 and 3 x 2 some Adam7 passes have no pixels at all: the second
    // starts at column 4, the third at row 4.
    const struct {
        int width, height;
    } sizes[] = {{13, 9}, {1, 1}, {3, 2}, {17, 11}};
    for (const bool interlaced : {false, true})
        for (const auto& size : sizes)
            for (pf::png_kind kind : png_kinds) {
                // `kind` is a copy, so the table stays as it is for the next size.
                kind.interlaced = interlaced;
                const pf::made png = pf::png(size.width, size.height, kind);
                const picture::outcome got = decode_bytes(png.bytes);
                const std::string what = "colour " + std::to_string(kind.colour) + " depth " + std::to_string(kind.depth) +
                                         (kind.transparency ? " tRNS" : "") + (interlaced ? " Adam7 " : " ") +
                                         std::to_string(size.width) + "x" + std::to_string(size.height);
                EXPECT_EQ(got.refusal, "") << what;
                EXPECT_EQ(got.picture.width, png.width) << what;
                EXPECT_EQ(got.picture.height, png.height) << what;
                // PNG loses nothing, so the pixels have to be equal, unlike the JPEG tests, which
                // allow a difference.
                EXPECT_EQ(got.picture.rgba, png.rgba) << what;
            }
}

// An interlaced picture, added pass by pass into the kept size, gives what its rows do.
TEST(picture_decode, an_interlaced_png_reduces_as_the_same_picture_in_rows)
{
    // The boxes take in each of the three fits, a reduction to a single pixel, and one box larger
    // than the 150 x 77 picture.
    const picture::bound boxes[] = {{16, 12, picture::fit::cover}, {20, 20, picture::fit::inside},
                                    {30, 9, picture::fit::cut},    {1, 1, picture::fit::inside},
                                    {200, 100, picture::fit::cut}, {37, 37, picture::fit::inside}};
    // One kind with alpha in its pixels, one with packed palette entries and tRNS, and one with
    // 16-bit gray and tRNS.
    for (const pf::png_kind kind : {pf::png_kind{6, 8}, pf::png_kind{3, 2, true}, pf::png_kind{0, 16, true}}) {
        pf::png_kind interlaced = kind;
        interlaced.interlaced = true;
        // Both files hold the same picture, once row by row and once in Adam7 passes, so the first
        // serves as the reference for the second.
        const std::string rows = pf::png(150, 77, kind).bytes, passes = pf::png(150, 77, interlaced).bytes;
        for (const picture::bound box : boxes) {
            const picture::outcome expected = decode_bytes(rows, box), got = decode_bytes(passes, box);
            // Checked first, because two refused decodes would have equal, empty pixels and pass
            // the comparisons below.
            ASSERT_TRUE(expected.picture.usable()) << expected.refusal;
            EXPECT_EQ(got.refusal, "");
            EXPECT_EQ(got.picture.width, expected.picture.width);
            EXPECT_EQ(got.picture.height, expected.picture.height);
            EXPECT_EQ(got.picture.rgba, expected.picture.rgba) << box.width << "x" << box.height;
        }
    }
    // So many pixels into one that the sums need 64 bits.
    const pf::made wide = pf::png(700, 700, {6, 8, false, true});
    const picture::outcome one = decode_bytes(wide.bytes, {1, 1, picture::fit::inside});
    const picture::outcome reference = decode_bytes(pf::png(700, 700, {6, 8}).bytes, {1, 1, picture::fit::inside});
    ASSERT_TRUE(one.picture.usable()) << one.refusal;
    EXPECT_EQ(one.picture.rgba, reference.picture.rgba);
}

// The pixels the picture was made from are reduced by picture::scaled and compared with what the
// decoder gives for the same box. The two ways differ, since the decoder may shrink a JPEG before
// it has whole pixels, so the test asks for closeness and not for equality.
TEST(picture_decode, jpeg_baseline_and_progressive_give_their_pixels_at_every_scale)
{
    const struct {
        bool progressive, subsampled;
    } kinds[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    // Whole, and reduced by the DCT (1/2, 1/4, 1/8) and then by averaging.
    const picture::bound boxes[] = {{}, {160, 120, picture::fit::inside}, {80, 60, picture::fit::cover},
                                    {40, 30, picture::fit::inside}, {50, 20, picture::fit::cut}, {33, 25, picture::fit::inside}};
    for (const auto& kind : kinds) {
        const pf::made jpeg = pf::jpeg(320, 240, kind.progressive, kind.subsampled);
        const picture::image source{jpeg.rgba, jpeg.width, jpeg.height};
        for (const picture::bound box : boxes) {
            const picture::outcome got = decode_bytes(jpeg.bytes, box, "p.jpg");
            const picture::image expected = picture::scaled(source, box);
            const std::string what = std::string(kind.progressive ? "progressive" : "baseline") +
                                     (kind.subsampled ? " 4:2:0 " : " 4:4:4 ") + std::to_string(box.width);
            EXPECT_EQ(got.refusal, "") << what;
            // The sizes are asserted, since the difference below looks only at the bytes both
            // pictures have.
            ASSERT_EQ(got.picture.width, expected.width) << what;
            ASSERT_EQ(got.picture.height, expected.height) << what;
            // JPEG is lossy and the decoder's reduction is not the reference's, so a channel may
            // be off by up to 10 of 255.
            EXPECT_LE(largest_difference(got.picture.rgba, expected.rgba), 10) << what;
        }
    }
}

// Gray and CMYK pictures come out as RGBA too.
TEST(picture_decode, jpeg_gray_and_cmyk_give_their_pixels)
{
    // One component is gray and four are CMYK; either way the result is compared as four bytes a
    // pixel.
    for (const int components : {1, 4}) {
        const pf::made jpeg = pf::jpeg(64, 40, false, false, components);
        const picture::outcome got = decode_bytes(jpeg.bytes, {}, "p.jpg");
        EXPECT_EQ(got.refusal, "") << components;
        ASSERT_EQ(got.picture.width, 64) << components;
        ASSERT_EQ(got.picture.height, 40) << components;
        EXPECT_LE(largest_difference(got.picture.rgba, jpeg.rgba), 10) << components;
    }
}

// A decode asked to stop ends with nothing and says nothing.
TEST(picture_decode, a_stopped_decode_gives_no_picture_and_no_line)
{
    // Set from the start, so a decode that is handed it is told to stop before it has done any
    // work.
    const std::atomic<bool> stop{true};
    rom_fixture::temp_home home;
    // One file for each way of decoding: PNG in rows, interlaced PNG, baseline JPEG and
    // progressive JPEG.
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {{"p.png", pf::png(64, 64, {6, 8}).bytes},
                 {"i.png", pf::png(64, 64, {6, 8, false, true}).bytes},
                 {"p.jpg", pf::jpeg(64, 64, false, true).bytes},
                 {"q.jpg", pf::jpeg(64, 64, true, true).bytes}};
    for (const auto& file : files) {
        std::ofstream(home.root() / file.name, std::ios::binary) << file.bytes;
        // The same file is decoded without the flag first: this shows that it is sound, so that
        // the missing picture below is due to the stop.
        ASSERT_TRUE(picture::decode_file(home.root() / file.name, {}).picture.usable()) << file.name;
        const picture::outcome got = picture::decode_file(home.root() / file.name, {}, &stop);
        EXPECT_FALSE(got.picture.usable()) << file.name;
        // An unusable picture with an empty line is how a caller tells a stop from a refusal,
        // which has a line.
        EXPECT_EQ(got.refusal, "") << file.name;
    }
}

TEST(picture_decode, bmp_bottom_up_and_top_down_give_their_pixels)
{
    // A BMP stores its bottom row first unless its height is negative. Both orders have to give
    // the same picture, top row first.
    for (const bool top_down : {false, true}) {
        const pf::made bmp = pf::bmp(7, 5, top_down);
        const picture::outcome got = decode_bytes(bmp.bytes, {}, "p.bmp");
        EXPECT_EQ(got.refusal, "") << top_down;
        EXPECT_EQ(got.picture.rgba, bmp.rgba) << top_down;
        // Downloaded bytes too.
        EXPECT_EQ(picture::decode_memory(bmp.bytes, {}).picture.rgba, bmp.rgba) << top_down;
        int32_t width = 0, height = 0;
        EXPECT_TRUE(picture::stated_size(bmp.bytes, width, height));
        // A top-down file states its height as a negative number; the size reported is 5 for both
        // orders.
        EXPECT_EQ(height, 5);
    }
    const picture::image rle = picture::decode_memory(pf::rle8_bmp(8, 4), {}).picture;
    // 8 x 4 pixels of 4 bytes are 128 bytes. It is asserted, as the checks below index into them.
    ASSERT_EQ(rle.rgba.size(), std::size_t{8 * 4 * 4});
    // Stored bottom row first, black and white in turn.
    EXPECT_EQ(rle.rgba[0], 255);
    // Byte 32 starts the second row from the top. Of the four rows stored black, white, black,
    // white, the last is shown at the top, so the top row is white and this one black.
    EXPECT_EQ(rle.rgba[8 * 4], 0);
}

// A Huffman table segment of more than 256 codes.
std::string huffman_overflow_table()
{
    // FF C4 marks the segment and 01 3F is its length, 319: the length field's own 2 bytes, 17 for
    // the table's class byte and 16 counts, and 300 symbols.
    std::string table = {'\xFF', '\xC4', 0x01, 0x3F, 0x13};  // length 2 + 17 + 300
    table.append(14, '\0');
    // With the 14 zeros these make the 16 counts, one for each code length. 45 codes of 15 bits
    // and 255 of 16 bits add up to 300, more than the 256 values a symbol can have.
    table += {45, '\xFF'};
    // The cast keeps the low byte, so the symbols run from 0 to 255 and then from 0 to 43 again.
    for (int i = 0; i < 300; ++i) table += static_cast<char>(i);
    return table;
}

// That table before or after a sound frame header.
std::string huffman_overflow_jpeg(bool before_frame = false)
{
    std::string jpeg = pf::jpeg(16, 8, false, false).bytes;
    // FF C0 starts the frame header of a baseline JPEG and FF DA its scan. The picture has to be
    // baseline: a progressive frame starts with another marker, and inserting at a place that was
    // not found throws.
    jpeg.insert(jpeg.find(before_frame ? "\xFF\xC0" : "\xFF\xDA"), huffman_overflow_table());
    return jpeg;
}

// `jpeg` with a segment of `marker` holding `content` between its frame header and its scan.
std::string with_segment_after_frame(std::string jpeg, char marker, const std::string& content)
{
    // A segment's length counts its own two bytes but not the marker. The table's 321 bytes give
    // 323, written high byte first as 01 43.
    const std::size_t length = content.size() + 2;
    const std::string segment = std::string{'\xFF', marker, static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)} + content;
    jpeg.insert(jpeg.find("\xFF\xDA"), segment);
    return jpeg;
}

// Sizes are read from the headers alone, never by the decoder (which writes past its tables for
// such a JPEG).
TEST(picture_decode, stated_sizes_come_from_the_headers)
{
    // The two JPEGs with the over-long table still state their size. The 4097 x 5 PNG has nothing
    // after its header, which shows that no pixel data is needed. A JPEG of only a start and an
    // end, and a BMP of two letters, state none.
    const struct {
        std::string bytes;
        bool stated;
        int32_t width, height;
    } cases[] = {
        {huffman_overflow_jpeg(), true, 16, 8},
        {huffman_overflow_jpeg(true), true, 16, 8},
        {pf::jpeg(40, 24, true, true).bytes, true, 40, 24},
        {pf::signature() + pf::header(4097, 5, 8, 6), true, 4097, 5},
        {pf::bmp(9, 3, true).bytes, true, 9, 3},
        {pf::rle8_bmp(300, 2), true, 300, 2},
        {"\xFF\xD8\xFF\xD9", false, 0, 0},
        {"BM", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        int32_t width = 0, height = 0;
        EXPECT_EQ(picture::stated_size(c.bytes, width, height), c.stated) << c.width;
        // Where no size is stated, what the call left in `width` and `height` is not checked.
        if (!c.stated) continue;
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

std::string png_of(const std::string& header_chunk, const std::string& raw, const std::string& before = {})
{
    // `raw` holds the rows as they are before compression, each with its filter byte in front. The
    // caller passes the whole header chunk, so a test can state a size the rows do not fill.
    return pf::signature() + header_chunk + before + pf::chunk("IDAT", pf::deflated(raw)) + pf::chunk("IEND", "");
}

// Held in 64 bits, because ten of them, the longest stream made here, do not fit in 32.
constexpr uint64_t gib = uint64_t{1} << 30;

// Each file of a media pack that cannot be shown says why, in words a user can act on; the bombs
// are refused or shown, never decoded whole. Run under the memory and time bounds of the decode
// benchmark; here only the outcome is checked.
TEST(picture_decode, damaged_and_inflating_files_are_refused_with_their_line)
{
    const std::string small_raw(1 + 4 * 4, '\0');  // one 4 x 1 RGBA row, filter none
    const std::string sound = png_of(pf::header(4, 1, 8, 6), small_raw);
    const std::string ihdr = pf::header(4, 1, 8, 6), idat = pf::chunk("IDAT", pf::deflated(small_raw)),
                      iend = pf::chunk("IEND", "");
    // The box for the largest pictures: the decoder is asked for 512 x 512 and not for the 64 MiB
    // of a whole 4096 x 4096.
    const picture::bound tile{512, 512, picture::fit::cover};
    const pf::made jpeg = pf::jpeg(64, 48, false, true);
    std::string oversized_jpeg = jpeg.bytes;
    // Past the marker come 2 bytes of length and 1 of precision, so the height is at 5 and the
    // width at 7, high byte first: 10 00 is 4096 and 10 01 is 4097.
    const std::size_t frame = oversized_jpeg.find("\xFF\xC0");
    oversized_jpeg[frame + 5] = 0x10, oversized_jpeg[frame + 6] = 0x00;  // 4096 high
    oversized_jpeg[frame + 7] = 0x10, oversized_jpeg[frame + 8] = 0x01;  // 4097 wide
    const pf::made bmp = pf::bmp(30, 20, false);
    std::string oversized_bmp = bmp.bytes;
    // The same size in a BMP is stored low byte first, in four bytes each: the width at 18 and the
    // height at 22. Both sides are within 8192, so it is the number of pixels that goes over the
    // limit.
    oversized_bmp[18] = 0x01, oversized_bmp[19] = 0x10, oversized_bmp[20] = 0, oversized_bmp[21] = 0;  // 4097 wide
    oversized_bmp[22] = 0x00, oversized_bmp[23] = 0x10, oversized_bmp[24] = 0, oversized_bmp[25] = 0;  // 4096 high
    // An interlaced picture whose first image-data chunk is empty, as the format allows.
    const pf::made interlaced = pf::png(9, 9, {2, 8, false, true});
    std::string empty_first = interlaced.bytes;
    // A chunk starts with its 4-byte length and its type follows, so the new chunk goes in 4 bytes
    // before the name.
    empty_first.insert(empty_first.find("IDAT") - 4, pf::chunk("IDAT", ""));
    // The frame header states 12-bit samples (this build of the library decodes 8-bit ones).
    const auto with_precision = [&](int bits) {
        std::string stated = jpeg.bytes;
        // Byte 4 from the frame marker is the sample precision. Only 12 gets a line of its own
        // below; 0, 9 and 255 are plain damage.
        stated[stated.find("\xFF\xC0") + 4] = static_cast<char>(bits);
        return stated;
    };
    const std::string twelve_bit = with_precision(12);

    // The files are built by functions, so that a large one exists only while its own case runs.
    // The lambdas borrow the strings above, which outlive the loop.
    const struct {
        const char* what;
        std::function<std::string()> bytes;
        picture::bound box;
        // This also decides what is checked: a line means that the picture must be unusable and
        // its size is not looked at.
        std::string line;  // empty: shown, at `width` x `height`
        int32_t width = 0, height = 0;
        const char* name = "p.png";
    } cases[] = {
        {"sound", [&] { return sound; }, {}, "", 4, 1},
        // The second header states rows longer than the first's, and the rest of the image data holds them.
        {"a second IHDR after the first IDAT",
         [&] {
             // One filter byte and 512 bytes, which is a whole row under the second header, 64
             // pixels of 8 bytes. The first header's rows have only 64 bytes after the filter
             // byte.
             const std::string data = pf::deflated(std::string(1, '\0') + std::string(64 * 8, '\x11'), 0);
             // The compressed data is split after 40 bytes, so the first image-data chunk is not
             // complete when the second header comes.
             return pf::signature() + pf::header(64, 2, 8, 0) + pf::chunk("IDAT", data.substr(0, 40)) +
                    pf::header(64, 2, 16, 6) + pf::chunk("IDAT", data.substr(40)) + iend;
         },
         {}, "damaged PNG"},
        {"a second IHDR before IDAT", [&] { return pf::signature() + ihdr + pf::header(64, 64, 8, 6) + idat + iend; }, {},
         "damaged PNG"},
        {"IDAT before IHDR", [&] { return pf::signature() + idat + ihdr + idat + iend; }, {}, "damaged PNG"},
        {"PLTE after IDAT",
         [&] {
             // Five bytes are one row of four 8-bit palette indexes and its filter byte. The
             // pixels are sound in themselves; the palette they need comes too late.
             return pf::signature() + pf::header(4, 1, 8, 3) + pf::chunk("IDAT", pf::deflated(std::string(5, '\0'))) +
                    pf::chunk("PLTE", std::string(3, '\x40')) + iend;
         },
         {}, "damaged PNG"},
        {"a bad CRC", [&] { return pf::signature() + ihdr + pf::crc_broken(idat) + iend; }, {}, "damaged PNG"},
        {"a bad header CRC", [&] { return pf::signature() + pf::crc_broken(ihdr) + idat + iend; }, {}, "damaged PNG"},
        {"a chunk longer than the file",
         [&] { return pf::signature() + ihdr + std::string("\x7f\xff\xff\xf0IDAT", 8) + idat.substr(8); }, {},
         "truncated PNG"},
        // Passed over, not kept.
        {"an ancillary chunk over its limit",
         [&] { return pf::signature() + ihdr + pf::chunk("tEXt", std::string("k\0", 2) + std::string(5u << 20, 'x')) + idat + iend; },
         {}, "", 4, 1},
        {"cut short", [&] { return sound.substr(0, sound.size() - 20); }, {}, "truncated PNG"},
        {"an unknown filter", [&] { return png_of(ihdr, "\x07" + small_raw.substr(1)); }, {}, "damaged PNG"},
        {"4097 x 4096", [&] { return pf::signature() + pf::header(4097, 4096, 8, 6) + idat + iend; }, {},
         "4097 x 4096 pixels, over 4096 x 4096"},
        {"a side over 8192", [&] { return pf::signature() + pf::header(9000, 1, 8, 6) + idat + iend; }, {},
         "9000 x 1 pixels, a side over 8192"},
        {"a side over 8192, the other within", [&] { return pf::signature() + pf::header(8193, 1, 8, 6) + idat + iend; }, {},
         "8193 x 1 pixels, a side over 8192"},
        // Ancillary chunks past libspng's limits of count, cache and inflated size are passed over: only
        // the pixels are drawn.
        {"1,001 text chunks",
         [&] {
             std::string text;
             // The length is given for "k" and its NUL, since a plain literal would end at the
             // NUL. The number makes each text differ from the others.
             for (int i = 0; i < 1001; ++i) text += pf::chunk("tEXt", std::string("k\0", 2) + std::to_string(i));
             return pf::signature() + ihdr + text + idat + iend;
         },
         {}, "", 4, 1},
        {"three text chunks of 3 MiB, 9 MiB together",
         [&] {
             // Each chunk is shorter than the 5 MiB one above, so here it is their sum that
             // counts.
             const std::string text = pf::chunk("tEXt", std::string("k\0", 2) + std::string(3u << 20, 'x'));
             return pf::signature() + ihdr + text + text + text + idat + iend;
         },
         {}, "", 4, 1},
        {"an empty eXIf", [&] { return pf::signature() + ihdr + pf::chunk("eXIf", "") + idat + iend; }, {}, "", 4, 1},
        {"a zTXt inflating to 20 MiB",
         [&] { return pf::signature() + ihdr + pf::chunk("zTXt", std::string("k\0\0", 3) + pf::zero_stream("", 20u << 20)) + idat + iend; },
         {}, "", 4, 1},
        {"an iTXt inflating to 20 MiB",
         [&] {
             // The six bytes are the keyword "k" and its NUL, the flag 1 for compressed text, the
             // method 0, and the NULs that end an empty language and an empty translated keyword.
             // The compressed text follows.
             return pf::signature() + ihdr + pf::chunk("iTXt", std::string("k\0\1\0\0\0", 6) + pf::zero_stream("", 20u << 20)) +
                    idat + iend;
         },
         {}, "", 4, 1},
        {"an iCCP inflating to 20 MiB",
         [&] { return pf::signature() + ihdr + pf::chunk("iCCP", std::string("p\0\0", 3) + pf::zero_stream("", 20u << 20)) + idat + iend; },
         {}, "", 4, 1},
        {"an ancillary chunk cut short", [&] { return pf::signature() + ihdr + pf::chunk("tEXt", "k\0text").substr(0, 12); }, {},
         "truncated PNG"},
        {"an empty first IDAT, interlaced", [&] { return empty_first; }, {}, "", 9, 9},
        {"4096 x 4096, first filter byte bad, 10 GiB of zeros",
         [&] { return png_of(pf::header(4096, 4096, 8, 0), "").substr(0, 33) + pf::chunk("IDAT", pf::zero_stream("\x05", 10 * gib)) + iend; },
         tile, "damaged PNG"},
        {"4096 x 4096 interlaced, 10 GiB of zeros",
         [&] { return pf::signature() + pf::header(4096, 4096, 8, 0, true) + pf::chunk("IDAT", pf::zero_stream("", 10 * gib)) + iend; },
         tile, "", 512, 512},
        {"16 x 16 interlaced, 1 GiB of zeros",
         [&] { return pf::signature() + pf::header(16, 16, 8, 6, true) + pf::chunk("IDAT", pf::zero_stream("", gib)) + iend; },
         tile, "", 16, 16},
        {"4096 x 4096 16-bit interlaced",
         [&] {
             // 8 bytes a pixel make 128 MiB. The seven Adam7 passes have 512 + 512 + 512 + 1024 +
             // 1024 + 2048 + 2048 rows, 7680 in all, which is 4096 * 15 / 8, and each has a filter
             // byte. The last 4096 bytes are to spare.
             const uint64_t bytes = uint64_t{4096} * 4096 * 8 + 4096 * 15 / 8 + 4096;  // every pass row's filter byte
             return pf::signature() + pf::header(4096, 4096, 16, 6, true) + pf::chunk("IDAT", pf::zero_stream("", bytes)) + iend;
         },
         tile, "", 512, 512},
        {"4096 x 4096 interlaced, drawn large",
         [&] { return pf::signature() + pf::header(4096, 4096, 8, 0, true) + pf::chunk("IDAT", pf::zero_stream("", gib)) + iend; },
         {2000, 2000, picture::fit::inside}, "", 2000, 2000},
        {"a JPEG Huffman table of more than 256 codes", [] { return huffman_overflow_jpeg(); }, {}, "damaged JPEG", 0, 0, "p.jpg"},
        {"the same before the frame", [] { return huffman_overflow_jpeg(true); }, {}, "damaged JPEG", 0, 0, "p.jpg"},
        {"a JPEG cut short", [&] { return jpeg.bytes.substr(0, jpeg.bytes.size() / 2); }, {}, "truncated JPEG", 0, 0, "p.jpg"},
        {"a JPEG of 4097 x 4096", [&] { return oversized_jpeg; }, {}, "4097 x 4096 pixels, over 4096 x 4096", 0, 0, "p.jpg"},
        {"a JPEG of nothing but its start", [] { return std::string("\xFF\xD8\xFF\xD9", 4); }, {}, "damaged JPEG", 0, 0, "p.jpg"},
        {"a 12-bit JPEG", [&] { return twelve_bit; }, {}, "12-bit JPEG pictures are not shown", 0, 0, "p.jpg"},
        {"a JPEG frame header of 0-bit samples", [&] { return with_precision(0); }, {}, "damaged JPEG", 0, 0, "p.jpg"},
        {"a JPEG frame header of 255-bit samples", [&] { return with_precision(255); }, {}, "damaged JPEG", 0, 0, "p.jpg"},
        {"a JPEG frame header of 9-bit samples", [&] { return with_precision(9); }, {}, "damaged JPEG", 0, 0, "p.jpg"},
        // The bytes of an over-long table inside other segments are their contents, not a table.
        {"a JPEG comment holding a table's bytes",
         [&] { return with_segment_after_frame(jpeg.bytes, '\xFE', huffman_overflow_table()); }, tile, "", 64, 48, "p.jpg"},
        {"a JPEG APP1 segment holding a table's bytes",
         [&] { return with_segment_after_frame(jpeg.bytes, '\xE1', huffman_overflow_table()); }, {}, "", 64, 48, "p.jpg"},
        {"a progressive JPEG over the memory bound", [] { return pf::jpeg(4096, 4096, true, false).bytes; }, tile,
         "progressive JPEG needing more than 56 MiB to decode", 0, 0, "p.jpg"},
        {"a top-down BMP", [] { return pf::bmp(30, 20, true).bytes; }, {}, "", 30, 20, "p.bmp"},
        {"a run-length BMP", [] { return pf::rle8_bmp(30, 20); }, {}, "", 30, 20, "p.bmp"},
        {"a run-length BMP cut short", [] { const std::string rle = pf::rle8_bmp(30, 20); return rle.substr(0, rle.size() - 9); },
         {}, "truncated BMP", 0, 0, "p.bmp"},
        {"a run-length BMP naming an entry past its palette of 2",
         [] { std::string rle = pf::rle8_bmp(30, 20); rle[63] = 5; return rle; }, {}, "damaged BMP", 0, 0, "p.bmp"},
        {"a BMP holding a JPEG", [&] { std::string jpeg_bmp = bmp.bytes; jpeg_bmp[30] = 4; return jpeg_bmp; }, {},
         "compressed BMP", 0, 0, "p.bmp"},
        {"a BMP cut short", [&] { return bmp.bytes.substr(0, bmp.bytes.size() - 30); }, {}, "truncated BMP", 0, 0, "p.bmp"},
        {"a BMP of 4097 x 4096", [&] { return oversized_bmp; }, {}, "4097 x 4096 pixels, over 4096 x 4096", 0, 0, "p.bmp"},
        {"a BMP header alone", [&] { return bmp.bytes.substr(0, 20); }, {}, "damaged BMP", 0, 0, "p.bmp"},
        {"a BMP header alone, stating its size", [&] { return bmp.bytes.substr(0, 54); }, {}, "truncated BMP", 0, 0, "p.bmp"},
        // stb would fill no palette entry for these, and show what its stack held.
        {"an 8-bit BMP whose pixels start at 0, with no palette", [] { return pf::bmp8(5, 3, 0, 1, 0).bytes.substr(0, 49); },
         {}, "damaged BMP", 0, 0, "p.bmp"},
        {"an 8-bit BMP whose pixels start inside its palette", [] { return pf::bmp8(8, 4, 16, 16, 54 + 32).bytes; }, {},
         "damaged BMP", 0, 0, "p.bmp"},
        {"an 8-bit BMP whose pixels name entries past its palette of 4", [] { return pf::bmp8(8, 4, 4, 9).bytes; }, {},
         "damaged BMP", 0, 0, "p.bmp"},
        {"an 8-bit BMP within its palette of 4", [] { return pf::bmp8(8, 4, 4, 4).bytes; }, {}, "", 8, 4, "p.bmp"},
        {"an 8-bit BMP within its palette of 4, reduced", [] { return pf::bmp8(8, 4, 4, 4).bytes; }, {4, 2, picture::fit::inside},
         "", 4, 2, "p.bmp"},
        {"nothing", [] { return std::string(); }, {}, "empty file"},
    };
    for (const auto& c : cases) {
        // Built once a case, so the file and the memory pass decode the same bytes.
        const std::string bytes = c.bytes();
        // The damage decides the line, not where the bytes come from: a file and a download alike.
        for (const bool from_file : {true, false}) {
            const picture::outcome got = from_file ? decode_bytes(bytes, c.box, c.name) : picture::decode_memory(bytes, c.box);
            const std::string what = std::string(c.what) + (from_file ? " (file)" : " (memory)");
            EXPECT_EQ(got.refusal, c.line) << what;
            // A refusal and a usable picture exclude each other: exactly the cases without a line
            // have to give one.
            EXPECT_EQ(got.picture.usable(), c.line.empty()) << what;
            if (!c.line.empty()) continue;
            EXPECT_EQ(got.picture.width, c.width) << what;
            EXPECT_EQ(got.picture.height, c.height) << what;
        }
    }
}

// A palette BMP shows the colours its palette holds, from a file and from memory, whole and reduced
// alike (a short palette once gave what stb's stack held, a different picture each time).
TEST(picture_decode, a_palette_bmp_gives_its_palette_colours_whole_and_reduced)
{
    // 2 and 16 entries are short palettes and 256 is the fullest that 8-bit pixels can name. The
    // pixels name no entry past the palette, so all these files are sound.
    for (const int entries : {2, 16, 256}) {
        const pf::made bmp = pf::bmp8(13, 7, entries, entries);
        const picture::image source{bmp.rgba, bmp.width, bmp.height};
        // The empty bound asks for the whole picture; the other takes the 13 x 7 one down to fit
        // within 6 x 6.
        for (const picture::bound box : {picture::bound{}, picture::bound{6, 6, picture::fit::inside}}) {
            const picture::image expected = picture::scaled(source, box);
            EXPECT_EQ(decode_bytes(bmp.bytes, box, "p.bmp").picture.rgba, expected.rgba) << entries << " " << box.width;
            EXPECT_EQ(picture::decode_memory(bmp.bytes, box).picture.rgba, expected.rgba) << entries << " " << box.width;
        }
    }
}

// Every cut of a sound file gives one line, the same from a file and from memory: "truncated".
TEST(picture_decode, every_cut_of_a_file_is_truncated_from_a_file_and_from_memory)
{
    // Small on purpose: each possible length is written to disk and decoded twice.
    const pf::made bmp = pf::bmp(6, 5, false);
    std::string rows;
    // Each row is a filter byte of 0 and 18 bytes of one value, 0, 40, 80, 120 or 160, so the five
    // rows take 95 bytes.
    for (int y = 0; y < 5; ++y) rows += '\0' + std::string(6 * 3, static_cast<char>(y * 40));
    // The text chunk lies between the header and the pixels, so that some cuts also fall inside a
    // chunk that is not drawn.
    const std::string png = pf::signature() + pf::header(6, 5, 8, 2) + pf::chunk("tEXt", std::string("k\0v", 3)) +
                            pf::chunk("IDAT", pf::deflated(rows)) + pf::chunk("IEND", "");
    // Both files have to decode whole, or the refusals below would say nothing about the cuts.
    ASSERT_TRUE(picture::decode_memory(png, {}).picture.usable());
    ASSERT_TRUE(picture::decode_memory(bmp.bytes, {}).picture.usable());
    const struct {
        const char* name;
        const std::string& bytes;
        // For the BMP that is a 14-byte file header and a 40-byte information header. For the PNG
        // it is 8 bytes of signature and a 25-byte header chunk: length, type, 13 bytes of content
        // and CRC.
        std::size_t first_cut;  // past the signature and the header's size
        std::size_t last_bytes;  // left uncut: the closing chunk's CRC, which libspng does not read
        const char* line;
    } files[] = {{"p.bmp", bmp.bytes, 54, 0, "truncated BMP"}, {"p.png", png, 33, 4, "truncated PNG"}};
    rom_fixture::temp_home home;
    for (const auto& file : files)
        for (std::size_t cut = file.first_cut; cut < file.bytes.size() - file.last_bytes; ++cut) {
            const std::string bytes = file.bytes.substr(0, cut);
            // The same file is overwritten for each cut. The stream closes with this statement, so
            // its bytes are there for the decode that follows.
            std::ofstream(home.root() / file.name, std::ios::binary | std::ios::trunc) << bytes;
            const picture::outcome local = picture::decode_file(home.root() / file.name, {});
            const picture::outcome downloaded = picture::decode_memory(bytes, {});
            EXPECT_EQ(local.refusal, file.line) << file.name << " cut at " << cut;
            EXPECT_EQ(downloaded.refusal, file.line) << file.name << " cut at " << cut;
            EXPECT_FALSE(local.picture.usable() || downloaded.picture.usable()) << file.name << " cut at " << cut;
        }
}

// A bezel for a 4K screen, interlaced, at every window size from 720p to 4K: shown in each, as the same
// picture in rows reduced to that size, within the 64 MiB a picture at full size takes.
TEST(picture_decode, an_interlaced_bezel_is_shown_at_every_window_size_within_the_bound)
{
    // Drawn whole, this picture takes 3840 x 2160 x 4 bytes, about 33.2 MB.
    const pf::made bezel = pf::png(3840, 2160, {6, 8, false, true});
    const picture::image whole{bezel.rgba, bezel.width, bezel.height};
    rom_fixture::temp_home home;
    const fs::path file = home.root() / "bezel.png";
    std::ofstream(file, std::ios::binary) << bezel.bytes;
    // 67.1 million bytes. At the largest window the picture itself takes about half of that, and
    // whatever else the decode holds has to fit in the rest.
    constexpr std::size_t bound = std::size_t{64} << 20;
    const struct {
        int32_t width, height;
    } windows[] = {{1280, 720}, {1920, 1080}, {2560, 1440}, {3200, 1800}, {3840, 2160}};
    for (const auto& window : windows) {
        const picture::bound box{window.width, window.height, picture::fit::inside};
        // Worked out before the measuring starts, so that the reference's memory is not part of
        // what is measured.
        const picture::image expected = picture::scaled(whole, box);
        for (const bool from_file : {true, false}) {
            const std::string what = std::to_string(window.width) + "x" + std::to_string(window.height) +
                                     (from_file ? " (cached file)" : " (download)");
            // Only the decode stands between arm and disarm. Keep the test's own strings and
            // checks outside, or their memory is taken for the decoder's.
            largest_allocation::arm();
            picture::outcome got = from_file ? picture::decode_file(file, box) : picture::decode_memory(bezel.bytes, box);
            largest_allocation::disarm();
            EXPECT_EQ(got.refusal, "") << what;
            // The windows have the bezel's shape, 16 to 9, so fitting inside a window fills it and
            // the picture gets exactly the window's size.
            EXPECT_EQ(got.picture.width, window.width) << what;
            EXPECT_EQ(got.picture.height, window.height) << what;
            // Compared as a bool: printing two pictures of up to 33 MB on a failure would swamp
            // the output.
            EXPECT_TRUE(got.picture.rgba == expected.rgba) << what;
            EXPECT_LE(largest_allocation::peak(), bound) << what;
            std::printf("%s: shown %dx%d, %.1f MB held at most\n", what.c_str(), got.picture.width, got.picture.height,
                        static_cast<double>(largest_allocation::peak()) / 1e6);
        }
    }
}

// Downloaded bytes go through the same decoders as files: the bombs are refused or decoded at their
// own size without inflating what lies past the picture, and damage is refused.
TEST(picture_decode, downloaded_bombs_and_damage_are_refused_or_shown_whole)
{
    // Whole and sound; it is both shown as it is and cut for the case before.
    const pf::made jpeg = pf::jpeg(64, 48, false, true);
    const std::string iend = pf::chunk("IEND", "");
    // These cases run with an empty bound, so a picture that is shown has its full size, unlike
    // the table above, which draws the large ones into a tile. The refusal lines are checked
    // there; here it is the picture alone.
    const struct {
        const char* what;
        std::function<std::string()> bytes;
        int32_t width = 0, height = 0;  // 0: refused
    } cases[] = {
        {"4096 x 4096, first filter byte bad, 10 GiB of zeros",
         [&] { return pf::signature() + pf::header(4096, 4096, 8, 0) + pf::chunk("IDAT", pf::zero_stream("\x05", 10 * gib)) + iend; }},
        {"4096 x 4096 interlaced, 10 GiB of zeros",
         [&] { return pf::signature() + pf::header(4096, 4096, 8, 0, true) + pf::chunk("IDAT", pf::zero_stream("", 10 * gib)) + iend; },
         4096, 4096},
        {"16 x 16 interlaced, 1 GiB of zeros",
         [&] { return pf::signature() + pf::header(16, 16, 8, 6, true) + pf::chunk("IDAT", pf::zero_stream("", gib)) + iend; },
         16, 16},
        {"a second IHDR after the first IDAT",
         [&] {
             // The same data as in the table above: a row as the second header states it, split
             // across two image-data chunks.
             const std::string data = pf::deflated(std::string(1, '\0') + std::string(64 * 8, '\x11'), 0);
             return pf::signature() + pf::header(64, 2, 8, 0) + pf::chunk("IDAT", data.substr(0, 40)) +
                    pf::header(64, 2, 16, 6) + pf::chunk("IDAT", data.substr(40)) + iend;
         }},
        {"a JPEG Huffman table of more than 256 codes", [] { return huffman_overflow_jpeg(); }},
        {"the same before the frame", [] { return huffman_overflow_jpeg(true); }},
        {"a JPEG cut short in its scan",
         [&] {
             // The cut is put halfway between the start of the scan and the end of the file, so
             // the headers are whole and the damage is met while pixels are being read.
             const std::size_t scan = jpeg.bytes.find("\xFF\xDA");
             return jpeg.bytes.substr(0, scan + (jpeg.bytes.size() - scan) / 2);
         }},
        {"a sound JPEG", [&] { return jpeg.bytes; }, 64, 48},
    };
    for (const auto& c : cases) {
        const picture::image got = picture::decode_memory(c.bytes(), {}).picture;
        EXPECT_EQ(got.width, c.width) << c.what;
        EXPECT_EQ(got.height, c.height) << c.what;
        // One formula serves both outcomes: a refused file has to leave 0 x 0 and no bytes, and a
        // 4096 x 4096 picture 64 MiB.
        EXPECT_EQ(got.rgba.size(), static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height) * 4) << c.what;
    }
}

// Only what is decoded is bounded, not the file: a sound 16-bit picture stored without compression
// is far larger than the 64 MiB read whole elsewhere, and shows.
TEST(picture_decode, a_png_larger_than_64_mib_shows)
{
    const int side = 4096;
    std::string raw;
    // A row has 4096 pixels of 6 bytes and a filter byte, 24577 bytes; 4096 rows make about 96
    // MiB. Reserving them once spares the string from growing by copies.
    raw.reserve(static_cast<std::size_t>(side) * (side * 6 + 1));
    for (int y = 0; y < side; ++y) {
        raw += '\0';
        // Samples are 16 bits, high byte first, and the low bytes are 0. Red's high byte is x /
        // 16, from 0 to 255, green's is y / 256, from 0 to 15, and blue's stays at 128.
        for (int x = 0; x < side; ++x) raw += {static_cast<char>(x >> 4), '\0', static_cast<char>(y >> 8), '\0', '\x80', '\0'};
    }
    const std::string png =
        pf::signature() + pf::header(side, side, 16, 2) + pf::chunk("IDAT", pf::deflated(raw, 0)) + pf::chunk("IEND", "");
    raw = {};
    // Without this the test could pass on a file that is not large at all.
    ASSERT_GT(png.size(), std::size_t{64} << 20);
    const picture::outcome got = decode_bytes(png, {256, 256, picture::fit::cover});
    EXPECT_EQ(got.refusal, "");
    // Asserted, because the pixel read below is addressed as row 128 and column 128 of a picture
    // 256 wide.
    ASSERT_EQ(got.picture.width, 256);
    ASSERT_EQ(got.picture.height, 256);
    // Red follows x, green y (in steps of 256 rows), blue stays.
    const uint8_t* middle = &got.picture.rgba[(128 * 256 + 128) * 4];
    // Each pixel of the result stands for 16 x 16 of the source. Column 128 covers x from 2048 to
    // 2063, where x / 16 is 128.
    EXPECT_NEAR(middle[0], 128, 1);
    // Row 128 covers y from 2048 to 2063, where y / 256 is 8 throughout, so no tolerance is
    // needed.
    EXPECT_EQ(middle[1], 8);
    EXPECT_EQ(middle[2], 128);
    // The file has no alpha and no tRNS, so its pixels come out opaque.
    EXPECT_EQ(middle[3], 255);
}

}  // namespace
