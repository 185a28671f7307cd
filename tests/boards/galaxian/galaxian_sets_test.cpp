// The readers, the set matcher and the audit's loader on synthetic folders and zips.
#include <gtest/gtest.h>

#include "boards/galaxian/galaxian_rom_readers.h"
#include "boards/galaxian/galaxian_sets.h"
#include "tests/app/run_child.h"
#include "tests/boards/board_test_kit.h"
#include "tests/boards/galaxian/phoenix_fixture.h"

#include <unzip.h>

#include <array>

namespace {

using board_kit::bytes;
using board_kit::rom_file;

// Each ROM is filled with its own place in the list, 1 to 7, so a single byte of the loaded image
// tells which file landed there. The PROM comes last, which lets a test swap it through
// files.back().
std::vector<rom_file> galaxian_files()
{
    std::vector<rom_file> files;
    for (const char* name : {"galmidw.u", "galmidw.v", "galmidw.w", "galmidw.y", "7l", "1h.bin", "1k.bin"})
        files.push_back({name, bytes(2048, static_cast<uint8_t>(files.size() + 1))});
    files.push_back({"6l.bpr", bytes(32, 0x07)});
    return files;
}

// Closes the archive when a test ends, also on a failed ASSERT. unzOpen gives null for a file it
// can't open, hence the check before closing.
struct zip_open {
    explicit zip_open(const std::filesystem::path& path) : handle(unzOpen(path.c_str())) {}
    ~zip_open()
    {
        if (handle)
            unzClose(handle);
    }
    unzFile handle;
};

TEST(galaxian_readers, names_match_ignoring_case_and_folders_inside_the_zip)
{
    test_env::temp_dir dir;
    const auto zip = board_kit::write_rom_zip(dir.path() / "set.zip",
                                              {{"MC1", bytes(4, 1)}, {"sub/mc2", bytes(3, 2)}, {"big", bytes(9, 3)}});
    zip_open archive(zip);
    std::vector<uint8_t> out;
    // The limit is a maximum, not an expected size: 4 bytes are fine under a limit of 16.
    EXPECT_TRUE(galaxian::read_zip_member(archive.handle, "mc1", out, 16));
    EXPECT_EQ(out, bytes(4, 1));
    EXPECT_TRUE(galaxian::read_zip_member(archive.handle, "mc2", out, 16));
    EXPECT_EQ(out, bytes(3, 2));
    bool too_large = false;
    // Nine bytes against a limit of 8. The flag lets a caller tell an oversized member from an
    // absent one, as both return false.
    EXPECT_FALSE(galaxian::read_zip_member(archive.handle, "big", out, 8, &too_large));
    EXPECT_TRUE(too_large);
    EXPECT_FALSE(galaxian::read_zip_member(archive.handle, "absent", out, 16));

    board_kit::write_rom_folder(dir.path() / "folder", {{"IC45", bytes(5, 9)}});
    // A file of exactly the limit is accepted; one byte less room, below, and it is refused.
    EXPECT_TRUE(galaxian::read_rom_file((dir.path() / "folder").string(), "ic45", out, 5));
    EXPECT_EQ(out, bytes(5, 9));
    // Still true from the zip read above, so it must be cleared for the next check to mean
    // anything.
    too_large = false;
    EXPECT_FALSE(galaxian::read_rom_file((dir.path() / "folder").string(), "ic45", out, 4, &too_large));
    EXPECT_TRUE(too_large);
    EXPECT_FALSE(galaxian::read_rom_file((dir.path() / "absent").string(), "ic45", out, 5));
}

TEST(galaxian_readers, a_member_that_fails_its_crc_fails_the_read)
{
    test_env::temp_dir dir;
    bytes data(64);
    // The 64 byte values all differ, as 7 is odd and the sum wraps at 256, so the data makes a
    // distinctive pattern to look for in the archive.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    const auto zip = board_kit::write_rom_zip(dir.path() / "bad.zip", {{"mc1", data}, {"mcs_b", data}});
    board_kit::corrupt_stored_member(zip, data);  // the first copy: mc1
    zip_open archive(zip);
    std::vector<uint8_t> out;
    EXPECT_FALSE(galaxian::read_zip_member(archive.handle, "mc1", out, 1024));
    // The same bytes under another name still read well, so the failure belongs to the one damaged
    // member and not to the archive.
    EXPECT_TRUE(galaxian::read_zip_member(archive.handle, "mcs_b", out, 1024));
    EXPECT_FALSE(find_galaxian_rom_member(zip.string(), "mc1", out, true));
    // The vector held the 64 bytes of mcs_b before this call, so finding it empty shows that a
    // failed read leaves neither old nor partial data.
    EXPECT_TRUE(out.empty());
}

TEST(galaxian_readers, phoenix_pairs_check_their_region)
{
    test_env::temp_dir dir;
    const std::string folder = dir.path().string();
    std::array<uint8_t, 0x1000> region{};
    std::string error = "earlier text";
    board_kit::write_rom_folder(dir.path(), {{"ic23.3d", bytes(0x800, 1)}, {"ic24.4d", bytes(0x800, 2)}});
    EXPECT_TRUE(galaxian::load_phoenix_rom_pair_from_directory(folder, {{{"ic23.3d", 0}, {"ic24.4d", 0x800}}},
                                                               region.data(), error));
    // The last byte of the first file and the first byte of the second: they meet at 0x800 with no
    // gap or overlap.
    EXPECT_EQ(region[0x7FF], 1);
    EXPECT_EQ(region[0x800], 2);

    // Replaces just the second file. At offset 0x800 its 0x801 bytes would end at 0x1001, one past
    // the region of 0x1000.
    board_kit::write_rom_folder(dir.path(), {{"ic24.4d", bytes(0x801, 2)}});
    EXPECT_FALSE(galaxian::load_phoenix_rom_pair_from_directory(folder, {{{"ic23.3d", 0}, {"ic24.4d", 0x800}}},
                                                                region.data(), error));
    EXPECT_EQ(error, "Phoenix ROM ic24.4d overruns its region");

    const auto zip = board_kit::write_rom_zip(dir.path() / "gfx.zip", {{"b1-ic39.3b", bytes(0x800, 5)}});
    zip_open archive(zip);
    // The first file of the pair is present and gets copied before the second is found missing, so
    // a caller can't take the region as untouched after a failure.
    EXPECT_FALSE(galaxian::load_phoenix_rom_pair_from_zip(archive.handle, {{{"b1-ic39.3b", 0}, {"b2-ic40.4b", 0x800}}},
                                                          region.data(), error));
    EXPECT_EQ(error, "Phoenix ROM missing: b2-ic40.4b");
    EXPECT_EQ(region[0], 5);  // what was copied stays
}

TEST(galaxian_readers, mooncrst_decryption_examples)
{
    struct example {
        uint8_t stored, even, odd;
    };
    // The same stored byte is tried at an even and an odd address. All three rows fit one rule:
    // bit 1 flips bit 6, bit 5 flips bit 2, and at even addresses bits 2 and 6 then change places.
    // So 0x02 becomes 0x42, which stays at the odd address and turns into 0x06 at the even one.
    for (const example e : {example{0x02, 0x06, 0x42}, example{0x20, 0x60, 0x24}, example{0x04, 0x40, 0x04}}) {
        std::vector<uint8_t> image{e.stored, e.stored};
        galaxian::decrypt_mooncrst(image);
        EXPECT_EQ(image[0], e.even) << int(e.stored);
        EXPECT_EQ(image[1], e.odd) << int(e.stored);
    }
    // An empty image has to pass through without being indexed.
    std::vector<uint8_t> empty;
    galaxian::decrypt_mooncrst(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(galaxian_sets, titles_and_probe_order)
{
    EXPECT_STREQ(galaxian_set_title(1), "Phoenix");
    EXPECT_STREQ(galaxian_set_title(5), "War of the Bugs");
    EXPECT_STREQ(galaxian_set_title(0), "Unsupported Galaxian-family ROM set");
    // Numbers on either side of the known sets, 0 and 9, share the fallback title.
    EXPECT_STREQ(galaxian_set_title(9), "Unsupported Galaxian-family ROM set");

    test_env::temp_dir dir;
    // This folder holds the probe files of both Phoenix and Galaxian, and Phoenix wins because it
    // is tried first. One-byte files will do, since recognition goes by name and not by size.
    board_kit::write_rom_folder(dir.path() / "two", {{"ic45", {1}}, {"h5-ic49.5a", {1}}, {"galmidw.u", {1}},
                                                     {"1h.bin", {1}}});
    EXPECT_EQ(identify_galaxian_set((dir.path() / "two").string()), 1);
    // One of a set's two probe files is not enough.
    board_kit::write_rom_folder(dir.path() / "one", {{"ic45", {1}}});
    EXPECT_EQ(identify_galaxian_set((dir.path() / "one").string()), 0);
    board_kit::write_rom_zip(dir.path() / "CAPS.ZIP", {{"mc1", {1}}, {"sub/MCS_B", {1}}});
    EXPECT_EQ(identify_galaxian_set((dir.path() / "CAPS.ZIP").string()), 3);
    // A real zip inside, but the extension has to be .zip in full, in either case; .zipx is not
    // opened as an archive.
    board_kit::write_rom_zip(dir.path() / "set.zipx", {{"mc1", {1}}, {"mcs_b", {1}}});
    std::vector<uint8_t> out;
    EXPECT_FALSE(find_galaxian_rom_member((dir.path() / "set.zipx").string(), "mc1", out, false));
    EXPECT_EQ(identify_galaxian_set((dir.path() / "set.zipx").string()), 0);
}

TEST(galaxian_sets, the_loader_places_every_set_and_reports_each_bad_file)
{
    test_env::temp_dir dir;
    auto files = galaxian_files();
    files.back().data = bytes(64, 0x07);  // a larger PROM: only 32 bytes are used
    const auto good = board_kit::write_rom_zip(dir.path() / "galaxian.zip", files);
    galaxian_rom_set set = load_galaxian_roms(good.string());
    EXPECT_EQ(set.set, 2);
    EXPECT_EQ(set.errors, "");
    EXPECT_EQ(set.image[0x0000], 1);
    // Program ROMs lie 0x800 apart, so the fifth starts at 4 * 0x800 = 0x2000 and ends just before
    // 0x2800, where unused program space reads 0xFF.
    EXPECT_EQ(set.image[0x2000], 5);
    EXPECT_EQ(set.image[0x2800], 0xFF);  // past the fifth ROM
    EXPECT_EQ(set.image[0x8220], 6);
    EXPECT_EQ(set.image[0x8A20], 7);
    // The last of the 32 PROM bytes. The graphics start right behind it at 0x8220, so copying all
    // 64 bytes would run into them; the 6 found there shows that the copy stops in time.
    EXPECT_EQ(set.image[0x821F], 0x07);
    // Past the two graphics ROMs of 0x800 each, where the filler is 0 and not the 0xFF of the
    // program space.
    EXPECT_EQ(set.image[0x8220 + 0x1000], 0);
    EXPECT_TRUE(galaxian_rom_set_complete(set.image));

    board_kit::write_rom_folder(dir.path() / "galaxian", galaxian_files());
    // Swaps one good ROM for one of twice the size and leaves the others. A program ROM of the
    // wrong size is an error, while the larger PROM above was accepted.
    board_kit::write_rom_folder(dir.path() / "galaxian", {{"galmidw.v", bytes(4096, 1)}});
    set = load_galaxian_roms((dir.path() / "galaxian").string());
    EXPECT_EQ(set.set, 2);
    EXPECT_EQ(set.errors, "Galaxian-family ROM missing or invalid: galmidw.v\n");
    // One bad file empties the whole image, though the set number is kept, so a caller never gets
    // a half-filled set.
    EXPECT_EQ(set.image, std::vector<uint8_t>(galaxian_image_size, 0));
    EXPECT_FALSE(galaxian_rom_set_complete(set.image));

    set = load_galaxian_roms((dir.path() / "nothing").string());
    EXPECT_EQ(set.set, 0);
    EXPECT_EQ(set.errors, "Unsupported Galaxian-family ROM set: " + (dir.path() / "nothing").string() + "\n");

    // Moon Cresta: decrypted program, and its PROM failure in the general ROM text.
    std::vector<rom_file> moon;
    for (const char* name : {"mc1", "mc2", "mc3", "mc4", "mc5.7r", "mc6.8d", "mc7.8e", "mc8", "mcs_b", "mcs_d",
                             "mcs_a", "mcs_c"})
        moon.push_back({name, bytes(2048, 0x02)});
    board_kit::write_rom_folder(dir.path() / "mooncrst", moon);
    set = load_galaxian_roms((dir.path() / "mooncrst").string());
    EXPECT_EQ(set.errors, "Galaxian-family ROM missing or invalid: mmi6331.6l\n");
    // Adds only the PROM; the twelve ROMs written before stay in the folder.
    board_kit::write_rom_folder(dir.path() / "mooncrst", {{"mmi6331.6l", bytes(32, 1)}});
    set = load_galaxian_roms((dir.path() / "mooncrst").string());
    EXPECT_EQ(set.errors, "");
    // Every program byte is stored as 0x02, which decrypts to 0x06 at even addresses and 0x42 at
    // odd ones.
    EXPECT_EQ(set.image[0], 0x06);
    EXPECT_EQ(set.image[1], 0x42);
}

TEST(galaxian_sets, phoenix_places_its_files_by_region)
{
    test_env::temp_dir dir;
    auto files = phoenix_fixture::set_files();
    const auto folder = board_kit::write_rom_folder(dir.path() / "phoenix", files);
    galaxian_rom_set set = load_galaxian_roms(folder.string());
    EXPECT_EQ(set.set, 1);
    EXPECT_EQ(set.errors, "");
    // Tiles take 8 bytes each, so this is the first byte of tile 0x21, at 0x7108.
    EXPECT_EQ(set.image[0x7000 + 0x21 * 8], 0xFF);
    EXPECT_EQ(set.image[0x8000], 0x0F);
    // The second colour PROM, 0x100 bytes after the first.
    EXPECT_EQ(set.image[0x8100], 0x0E);
    EXPECT_TRUE(galaxian_rom_set_complete(set.image));

    // One byte over the PROM's 0x100. Unlike the Galaxian PROM, it is refused and not cut to size.
    board_kit::write_rom_folder(folder, {{"mmi6301.ic41", bytes(0x101, 1)}});
    set = load_galaxian_roms(folder.string());
    EXPECT_EQ(set.errors, "Galaxian-family ROM missing or invalid: mmi6301.ic41\n");
}

// Runs the real program as a child process. The ROMs hold only filler, so an OK here speaks for
// names and sizes, not for genuine contents.
TEST(galaxian_sets, the_program_audits_a_complete_folder)
{
    const test_env::fake_home home;
    const auto folder = board_kit::write_rom_folder(home.home() / "galaxian", galaxian_files());
    const test_env::child_output run = test_env::run_child({VELK_PROGRAM, "--audit-roms", folder.string()});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.out, "OK  galaxian: All required entries passed this loader's validation checks.\n");
    EXPECT_EQ(run.exit_status, 0);
}

}  // namespace
