// System 246 installs, the Ridge Racer V dongle ROM and disc image, and the full set check.
#include "boards/system22/system22_sets.h"

#include "tests/catalog/rom_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using rom_fixture::bytes;
using rom_fixture::forge_crc;
using rom_fixture::rrv_header;
using rom_fixture::write_file;
using rom_fixture::write_zip;

namespace {

class System246 : public ::testing::Test {
protected:
    rom_fixture::temp_home home;
    fs::path dir = home.root() / "sets";

    // Repeated calls overwrite the same game.acgame, so a later lookup of the folder sees the last
    // text written.
    std::string manifest(const std::string& text, const std::string& name = "game.acgame")
    {
        test_env::write_file(dir / name, text);
        return (dir / name).string();
    }

    static std::string missing_of(const std::string& path)
    {
        std::string missing = "(unset)";
        return read_system246_acgame_manifest(path, &missing) ? "passes" : missing;
    }
};

// Bytes this process has read through system calls so far.
uint64_t bytes_read_so_far()
{
    // Each line is a key and a number; rchar counts the bytes passed through read calls, page
    // cache hits included. The result is 0 where the file or the key is absent.
    std::ifstream io("/proc/self/io");
    for (std::string key; io >> key;) {
        uint64_t value = 0;
        io >> value;
        if (key == "rchar:")
            return value;
    }
    return 0;
}

TEST_F(System246, ManifestLines)
{
    EXPECT_EQ(missing_of(manifest("")), "passes");
    // Keys ignore case, and the spaces, the "; note" and the \r are stripped from the value.
    EXPECT_EQ(missing_of(manifest("ELF = game.elf ; note\r\n")), "game.elf");
    write_file(dir / "data" / "game.elf");
    // subdir comes after elf here, so names must be resolved once the whole manifest is read.
    EXPECT_EQ(missing_of(manifest("elf=game.elf\nsubdir = data\n")), "passes");
    EXPECT_EQ(missing_of(manifest("subdir=data\ncard=first=card.bin")), "card.bin");
    write_file(dir / "data" / "card.bin");
    // An unknown key and a line without = are ignored, so nothing.bin is not looked for.
    EXPECT_EQ(missing_of(manifest("subdir=data\ncard=first=card.bin\nother=nothing.bin\nnoequals")), "passes");
    // The later elf replaces the missing "a", and the dongle is reported with its case as written.
    EXPECT_EQ(missing_of(manifest("elf=a\nelf=game.elf\ndongle=Key.BIN\nsubdir=data\n")), "Key.BIN");
    // The folder may be given instead of the manifest; no manifest reads as "<game>.acgame".
    EXPECT_EQ(missing_of(dir.string()), "Key.BIN");
    EXPECT_EQ(missing_of((home.root() / "nothing").string()), "<game>.acgame");
    EXPECT_EQ(missing_of(""), "<game>.acgame");
    EXPECT_TRUE(read_system246_acgame_manifest(manifest("", "RRVAC.ACGAME")));
    EXPECT_TRUE(system246_shared_screen_set("tekken5"));
    EXPECT_FALSE(system246_shared_screen_set("Tekken5"));
}

// Apart from the lookup with no chd folder, which falls back to VELK/chd under the data folder,
// the images are added from the lowest rank up. Each lookup therefore proves that the newest file
// beats those already there: the chd folder, then RRVAC beside the archive, then the archive's own
// folder.
TEST_F(System246, DiscImageSearch)
{
    const fs::path chd = home.root() / "chd";
    const std::string archive = (dir / "rrvac.zip").string();
    write_file(dir / "rrvac.zip");
    EXPECT_EQ(find_rrv_disc_image(archive, chd.string()), "");
    write_file(chd / "rrv1-a.chd");
    EXPECT_EQ(find_rrv_disc_image(archive, chd.string()), (chd / "rrv1-a.chd").string());
    write_file(home.data() / "VELK" / "chd" / "rrv1-a.chd");
    EXPECT_EQ(find_rrv_disc_image(archive, ""), (home.data() / "VELK" / "chd" / "rrv1-a.chd").string());
    // Folder and file are matched ignoring case, and the path comes back spelled as on disk.
    write_file(dir / "RRVAC" / "RRV1-A.CHD");
    EXPECT_EQ(find_rrv_disc_image(archive, chd.string()), (dir / "RRVAC" / "RRV1-A.CHD").string());
    EXPECT_EQ(find_entry_ignoring_case(dir, "rrvac"), dir / "RRVAC");
    EXPECT_EQ(find_entry_ignoring_case(dir / "rrvac.zip", "x"), fs::path());
    // A set folder also looks one folder up.
    fs::create_directories(dir / "unzipped");
    EXPECT_EQ(find_rrv_disc_image((dir / "unzipped").string(), chd.string()), (dir / "RRVAC" / "RRV1-A.CHD").string());
    write_file(dir / "rrv1-a.chd");
    EXPECT_EQ(find_rrv_disc_image(archive, chd.string()), (dir / "rrv1-a.chd").string());
    // This lookup stays in the given folder; unzipped is empty, and the images above it do not
    // count.
    EXPECT_EQ(find_rrv_disc_in_folder(dir / "unzipped"), fs::path());
    EXPECT_EQ(find_rrv_disc_image("", chd.string()), "");
}

TEST_F(System246, ArchiveCheck)
{
    // The bytes are made to match the CRC that the check expects, so no real ROM is needed.
    const bytes dongle = forge_crc(0x800000, 0xdd20c4a2);
    write_zip(dir / "rrvac.zip", {{"roms/RRV3VERA.IC002", dongle}});
    write_file(dir / "rrv1-a.chd", rrv_header("GDDD"));
    auto report = validate_system246_archive((dir / "rrvac.zip").string(), "");
    EXPECT_EQ(report.error, "");
    EXPECT_EQ(report.set, system246_set::rrvac);
    EXPECT_EQ(report.dongle, dongle);
    EXPECT_EQ(report.media_kind, 1);
    EXPECT_EQ(report.disc_path, (dir / "rrv1-a.chd").string());

    // Damaged stored data under the recorded CRC: the zip's own CRC check refuses it.
    write_zip(dir / "damaged.zip", {{"rrv3vera.ic002", dongle}}, true);
    {
        // Opening with in | out keeps the archive's contents, where out alone would truncate it.
        // Offset 4096 lies past the entry's header, inside the stored ROM, and the closing brace
        // flushes the byte before the check reads the archive.
        std::fstream file(dir / "damaged.zip", std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(4096);
        file.put('\x5a');
    }
    report = validate_system246_archive((dir / "damaged.zip").string(), "");
    EXPECT_EQ(report.error, "System 246 dongle ROM could not be decompressed or failed its ZIP CRC check.");
    EXPECT_TRUE(report.dongle.empty());

    write_file(dir / "other" / "rrvac.acgame");
    write_file(dir / "other" / "deep" / "rrv3vera.ic002", bytes(0x800000, 7));
    report = validate_system246_archive((dir / "other").string(), "");
    std::ostringstream expected;
    expected << "Wrong CRC for rrv3vera.ic002: expected dd20c4a2, got " << std::hex;
    // width holds for the next output alone, so it is set just before the CRC; a CRC of 0x1234 has
    // to print as 00001234.
    expected.width(8);
    expected.fill('0');
    expected << rom_fixture::crc_of(bytes(0x800000, 7)) << ".";
    EXPECT_EQ(report.error, expected.str());
    EXPECT_TRUE(report.dongle.empty());

    write_file(dir / "bare" / "readme.txt");
    EXPECT_EQ(validate_system246_archive((dir / "bare").string(), "").error,
              "Archive is not Ridge Racer V: Arcade Battle (missing or invalid rrv3vera.ic002).");
    // An .acgame manifest marks the folder as a System 246 set, so the message names the missing
    // dongle instead of calling the archive the wrong game.
    write_file(dir / "nodongle" / "motogp.acgame");
    EXPECT_EQ(validate_system246_archive((dir / "nodongle").string(), "").error,
              "Missing System 246 dongle ROM: rrv3vera.ic002");
}

TEST_F(System246, OversizedDongleIsRefusedBeforeItIsRead)
{
    write_file(dir / "big" / "rrvac.acgame");
    {
        std::ofstream(dir / "big" / "rrv3vera.ic002", std::ios::binary);
    }
    fs::resize_file(dir / "big" / "rrv3vera.ic002", 64u << 20);  // sparse: costs no disk
    const uint64_t before = bytes_read_so_far();
    const auto report = validate_system246_archive((dir / "big").string(), "");
    const uint64_t read = bytes_read_so_far() - before;
    EXPECT_EQ(report.error, "Wrong size for rrv3vera.ic002: expected 0x800000 bytes.");
    EXPECT_TRUE(report.dongle.empty());
    // An emptied vector would keep its capacity, so 0 shows that the report never set a buffer
    // aside.
    EXPECT_EQ(report.dongle.capacity(), 0u);
    // The allowance covers small reads such as the manifest and the counter itself; reading even
    // the expected 8 MiB would exceed it.
    EXPECT_LT(read, 64u * 1024) << read;
}

}  // namespace
