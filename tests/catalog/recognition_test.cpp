/*
 * Checks how files in a game library are recognised, first by file name alone and then by what is
 * on disk. The name test touches no files, while the fixture tests build small zips, manifests and
 * disc headers in a temporary home and pass their paths to the lookup functions. The images come
 * from the shared ROM fixture, whose disc header carries the SHA-1 the validator accepts, so each
 * bad case differs from a good header in one respect or is simply too short.
 */
#include "catalog/recognition.h"

#include "boards/system22/system22_sets.h"
#include "tests/catalog/rom_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace fs = std::filesystem;
using rom_fixture::bytes;
using rom_fixture::rrv_header;
using rom_fixture::write_file;
using rom_fixture::write_zip;

namespace {

TEST(Recognition, ClassifiesByNameAlone)
{
    // Upper case, a missing extension and a folder that does not exist must all still match, so
    // the answer may not depend on opening the file.
    for (const char* name : {"RIDGERAC.ZIP", "ridgerac.7z", "ridgerac", "KINST2.CHD", "kinst.chd", "rrv1-a.chd",
                             "virtua_formula.zip", "namcoc71.zip", "vr.zip", "/no/such/folder/gng.zip"})
        EXPECT_TRUE(classify_library_file(name)) << name;
    // The extension counts as well as the stem: ridgerac is accepted as a zip but refused as a
    // chd.
    for (const char* name : {"motogp_hdd.chd", "foo.zip", "ridgerac.chd", ""})
        EXPECT_FALSE(classify_library_file(name)) << name;
}

class RecognitionFiles : public ::testing::Test {
protected:
    rom_fixture::temp_home home;
    fs::path dir = home.root() / "roms";
};

TEST_F(RecognitionFiles, DiscHeaderChecks)
{
    write_file(dir / "rrv1-a.chd", rrv_header("GDDD"));
    const auto good = validate_rrv_disc_image((dir / "rrv1-a.chd").string());
    EXPECT_EQ(good.error, "");
    EXPECT_EQ(good.media_kind, 1);
    // The hex form of the 20 bytes rrv_header places at offset 84.
    EXPECT_EQ(good.sha1, "77bb70407511cbb12ab999410e797dcaf0779229");

    // 100 bytes cannot hold the 128-byte header image. Offset 126 leaves two bytes of the image,
    // too few for a four-character tag, and offset 0 is reported as no metadata although the tag
    // is still at byte 124.
    const struct {
        bytes image;
        const char* error;
    } cases[] = {
        {bytes(100, 0), "rrv1-a.chd is truncated."},
        {rrv_header("DVD "), "rrv1-a.chd has unsupported CHD metadata tag 'DVD '."},
        {rrv_header("GDDD", 0), "rrv1-a.chd has no readable media metadata."},
        {rrv_header("GDDD", 126), "rrv1-a.chd media metadata is truncated."},
    };
    // The file is called bad.chd, yet the messages name rrv1-a.chd: they use the expected name,
    // not the path given.
    for (const auto& c : cases) {
        write_file(dir / "bad.chd", c.image);
        EXPECT_EQ(validate_rrv_disc_image((dir / "bad.chd").string()).error, c.error);
    }
    // Byte 90 is the seventh of the SHA-1 that starts at 84, so flipping its low bit turns 0xcb
    // into 0xca and leaves the rest of the header intact.
    bytes wrong_sha = rrv_header("CHT2");
    wrong_sha[90] ^= 1;
    write_file(dir / "bad.chd", wrong_sha);
    EXPECT_EQ(validate_rrv_disc_image((dir / "bad.chd").string()).error,
              "rrv1-a.chd SHA-1 does not match the supported MAME disk image.");
    EXPECT_EQ(validate_rrv_disc_image("").error, "Missing rrv1-a.chd disc image.");
    EXPECT_EQ(validate_rrv_disc_image((dir / "none.chd").string()).error, "Could not open rrv1-a.chd.");
}

TEST_F(RecognitionFiles, DescribesGamesCompanionsAndDiscs)
{
    write_zip(dir / "namcoc74.zip", {{"c74.bin", bytes(16)}});
    const auto companion = describe_recognition(dir / "namcoc74.zip");
    EXPECT_EQ(companion.game, nullptr);
    EXPECT_TRUE(companion.companion);
    EXPECT_FALSE(companion.disc_image);
    EXPECT_EQ(companion.board, board_type::system22);
    EXPECT_EQ(companion.note, "namcoc74.zip (C74 device firmware)");
    // Every archive a board's loader reads beside a game's own is that game's, not a stray file.
    const std::pair<const char*, board_type> read_beside[] = {
        {"namcoc71", board_type::system22}, {"vr", board_type::model1},          {"segabill", board_type::model2},
        {"model1io", board_type::model2},   {"shinobi6", board_type::system16b}, {"bayroute", board_type::system16b}};
    for (const auto& [stem, board] : read_beside) {
        write_zip(dir / (std::string(stem) + ".zip"), {{"firmware.bin", bytes(16)}});
        const auto beside = describe_recognition(dir / (std::string(stem) + ".zip"));
        EXPECT_TRUE(beside.companion && !beside.game && beside.board == board) << stem;
    }

    // The archive name says nothing and the members are empty, so the member names alone have to
    // lead to the set.
    write_zip(dir / "whatever.zip", {{"epr-11083.a4", {}}, {"epr-11080.a1", {}}});
    const auto game = describe_recognition(dir / "whatever.zip");
    // Must be an ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(game.game, nullptr);
    EXPECT_STREQ(game.game->short_name, "aliensyn");
    EXPECT_EQ(game.board, board_type::system16b);
    EXPECT_FALSE(game.companion);

    // The folder is what gets described. A manifest inside it settles the board even when no known
    // game matches.
    write_file(dir / "odd" / "tekken9.acgame");
    const auto manifest = describe_recognition(dir / "odd");
    EXPECT_EQ(manifest.game, nullptr);
    EXPECT_EQ(manifest.board, board_type::system246);

    write_file(dir / "rrv1-a.chd", rrv_header("GDDD"));
    const auto disc = describe_recognition(dir / "rrv1-a.chd");
    EXPECT_TRUE(disc.companion && disc.disc_image);
    EXPECT_EQ(disc.board, board_type::system246);
    EXPECT_EQ(disc.note, "rrv1-a.chd (Ridge Racer V disc)");

    // The name alone is enough for classify_library_file, but this empty file must not be
    // described as a game, companion or disc.
    write_file(dir / "kinst.chd");
    const auto kinst = describe_recognition(dir / "kinst.chd");
    EXPECT_FALSE(kinst.companion || kinst.disc_image || kinst.game);
    EXPECT_EQ(kinst.note, "");
}

TEST_F(RecognitionFiles, MemberAndFolderLookups)
{
    // The lookup ignores case and the folder inside the archive, but needs the whole file name
    // with its extension.
    write_zip(dir / "s.zip", {{"Sub/EPR-11361.A10", {}}});
    EXPECT_TRUE(zip_has_member(dir / "s.zip", "epr-11361.a10"));
    EXPECT_FALSE(zip_has_member(dir / "s.zip", "epr-11361"));
    EXPECT_FALSE(zip_has_member(dir / "missing.zip", "epr-11361.a10"));
    // A file of zero bytes is no zip, and the answer is a plain false as for a missing archive.
    write_file(dir / "empty.zip");
    EXPECT_FALSE(zip_has_member(dir / "empty.zip", "x"));

    write_file(dir / "set" / "ROM.BIN");
    // This zip is empty, so the lookup through its path can only succeed by searching the folder
    // that holds it.
    write_file(dir / "set" / "game.zip");
    EXPECT_TRUE(folder_has_file(dir / "set", "rom.bin"));
    EXPECT_TRUE(folder_has_file(dir / "set" / "game.zip", "rom.bin"));
    EXPECT_FALSE(folder_has_file(dir / "nowhere" / "file.zip", "rom.bin"));
    EXPECT_FALSE(folder_has_file(dir, "rom.bin"));  // not recursive
}

}  // namespace
