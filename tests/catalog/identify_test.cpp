/*
 * Tests how a path is turned into a board and a set name, for archives, folders, disc images,
 * install manifests and plugins. Each case builds its input in a temporary home, asks
 * identify_rom_set and compares a short text of the form board:set. Depending on the board, a
 * match rests on member names, on exact size and CRC-32, or on a minimum size. Plugins are matched
 * from the registered list without touching the disk.
 */
#include "catalog/identify.h"

#include "tests/catalog/rom_fixture.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using rom_fixture::bytes;
using rom_fixture::forge_crc;
using rom_fixture::member;
using rom_fixture::write_file;
using rom_fixture::write_zip;

namespace {

class IdentifyTest : public ::testing::Test {
protected:
    rom_fixture::temp_home home;
    // Built from home, so it must stay declared after it: members are initialised in declaration
    // order.
    fs::path dir = home.root() / "roms";

    void TearDown() override { set_plugin_games({}); }

    std::string zip(const std::string& name, const std::vector<member>& members)
    {
        write_zip(dir / name, members);
        return (dir / name).string();
    }

    // Folds the optional result into one string, so an unrecognised path reads as none and a wrong
    // board shows up as clearly as a wrong set.
    static std::string answer(const std::string& path)
    {
        const auto found = identify_rom_set(path);
        if (!found)
            return "none";
        return std::string(board_info(found->board).key) + ":" + found->set_name;
    }
};

std::vector<member> empty_members(std::initializer_list<const char*> names)
{
    std::vector<member> members;
    for (const char* name : names)
        members.push_back({name, {}});
    return members;
}

TEST_F(IdentifyTest, EmptyMembersNameTheirSets)
{
    // The names alone decide here, since the members hold no bytes. The second row adds a System
    // 22 program to a complete vf pair, and System 22 wins. Later rows show that one half of a
    // pair is not enough, that letter case and a leading folder are ignored for these boards, and
    // that TS2VER-B.1 is accepted for timecris.
    const struct {
        std::initializer_list<const char*> names;
        const char* expected;
    } cases[] = {
        {{"epr-16082.14", "epr-16083.15"}, "model1:vf"},
        {{"epr-16082.14", "epr-16083.15", "rr2_prgllb.4d"}, "system22:ridgerac"},
        {{"ic45", "h5-ic49.5a"}, "phoenix:phoenix"},
        {{"ic45"}, "none"},
        {{"galmidw.u", "1h.bin"}, "galaxian:galaxian"},
        {{"epr-11083.a4", "epr-11080.a1"}, "system16b:aliensyn"},
        {{"b33-ww.ic25", "b33-01.3"}, "taito_z:contcirc"},
        {{"epr-17888c.12", "EPR-17889C.13"}, "model2:srallyc"},
        {{"TS2VER-B.1"}, "system22:timecris"},
        {{"roms/rrs_8_prgll.4d"}, "system22:ridgera2"},
        {{"epr-12523.a7"}, "none"},  // goldnaxe2 needs its MCU program too
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = zip("set" + std::to_string(n++) + ".zip", empty_members(c.names));
        EXPECT_EQ(answer(path), c.expected) << *c.names.begin();
    }
}

TEST_F(IdentifyTest, FoldersDiscImagesAndManifests)
{
    write_file(dir / "KINST.chd");
    EXPECT_EQ(answer((dir / "KINST.chd").string()), "midway:kinst");
    // This image was never written, so a plausible name alone gives no answer.
    EXPECT_EQ(answer((dir / "kinst2uk.chd").string()), "none");

    write_file(dir / "mygame" / "MyGame.acgame");
    EXPECT_EQ(answer((dir / "mygame").string()), "system246:mygame");
    EXPECT_EQ(answer((dir / "mygame" / "MyGame.acgame").string()), "system246:mygame");
    // The folder is called rr, so the set name must come from the manifest's file name, turned to
    // lower case.
    write_file(dir / "rr" / "RRVAC.ACGAME");
    EXPECT_EQ(answer((dir / "rr").string()), "system246:rrvac");

    // A folder set: presence of non-empty files.
    write_file(dir / "aliens" / "epr-11083.a4", {1});
    // The second program lies one level deeper: a folder set may be spread over subfolders.
    write_file(dir / "aliens" / "sub" / "epr-11080.a1", {1});
    EXPECT_EQ(answer((dir / "aliens").string()), "system16b:aliensyn");

    EXPECT_EQ(answer(""), "none");
    test_env::write_file(dir / "notes.txt", "not a rom set\n");
    EXPECT_EQ(answer((dir / "notes.txt").string()), "none");
    EXPECT_EQ(answer((dir / "missing.zip").string()), "none");
}

TEST_F(IdentifyTest, ContentNotTheFileNameDecides)
{
    const auto members = empty_members({"epr-11083.a4", "epr-11080.a1"});
    EXPECT_EQ(answer(zip("aliensyn.zip", members)), "system16b:aliensyn");
    EXPECT_EQ(answer(zip("my backup copy.zip", members)), "system16b:aliensyn");
}

TEST_F(IdentifyTest, ForgedMembersNeedTheirExactSizeAndCrc)
{
    const struct {
        const char* name;
        std::size_t size;
        uint32_t crc;
        const char* expected;
    } cases[] = {
        {"gg1_1b.3p", 4096, 0xab036c9f, "namco_galaga:galaga"},
        {"pn_prg-6.bin", 131072, 0xfe94900c, "namco_system1:pacmania"},
        {"g81_p0.bin", 65536, 0x0f0778ca, "namco_system1:galaga88"},
        {"mm_c_04", 16384, 0x4f94130f, "capcom_gng:gng"},
        {"rrv3vera.ic002", 0x800000, 0xdd20c4a2, "system246:rrvac"},
    };
    int n = 0;
    for (const auto& c : cases) {
        bytes data = forge_crc(c.size, c.crc, 0x11);
        EXPECT_EQ(answer(zip("good" + std::to_string(n) + ".zip", {{c.name, data}})), c.expected) << c.name;
        // Flipping one bit keeps the size but always changes a CRC-32, so this shows that the
        // checksum is compared and not just name and length.
        data[c.size / 2] ^= 0x01;
        EXPECT_EQ(answer(zip("bad" + std::to_string(n) + ".zip", {{c.name, data}})), "none") << c.name;
        ++n;
    }
    // The same probes in folders.
    write_file(dir / "galaga" / "sub" / "gg1_1b.3p", forge_crc(4096, 0xab036c9f));
    EXPECT_EQ(answer((dir / "galaga").string()), "namco_galaga:galaga");
    write_file(dir / "gng" / "mm_c_04", forge_crc(16384, 0x4f94130f));
    EXPECT_EQ(answer((dir / "gng").string()), "capcom_gng:gng");
    // Letter case is exact for the Namco and Ghosts'n Goblins readers.
    EXPECT_EQ(answer(zip("upper.zip", {{"GG1_1B.3P", forge_crc(4096, 0xab036c9f)}})), "none");
}

TEST_F(IdentifyTest, WolfUnitBootRomByDeclaredSize)
{
    // With both boot ROMs present at full size, the ki2 name decides for kinst2.
    EXPECT_EQ(answer(zip("a.zip", {{"ki2-l14.u98", bytes(524288)}, {"ki-l15d.u98", bytes(524288)}})),
              "midway:kinst2");
    EXPECT_EQ(answer(zip("b.zip", {{"KI-L15D.U98", bytes(262144)}})), "midway:kinst");
    // The limit is 262144 bytes: the case above meets it exactly and is accepted, while one byte
    // less is refused.
    EXPECT_EQ(answer(zip("c.zip", {{"ki-l15d.u98", bytes(262143)}})), "none");
    EXPECT_EQ(answer(zip("d.zip", {{"Boot_v2.rom", bytes(524288)}})), "midway:kinst");
    EXPECT_EQ(answer(zip("e.zip", {{"roms/ki-x.u98", bytes(524288)}})), "none");
    EXPECT_EQ(answer(zip("f.zip", {{"kinst2uk/ki2-x.u98", bytes(524288)}})), "midway:kinst2");
    // Both archives hold the same two members, so here the archive's own name settles which game
    // it is.
    EXPECT_EQ(answer(zip("kinst.zip", {{"a.u98", bytes(524288)}, {"ki2-b.u98", bytes(524288)}})), "midway:kinst");
    EXPECT_EQ(answer(zip("kinst2.zip", {{"a.u98", bytes(524288)}, {"ki2-b.u98", bytes(524288)}})),
              "midway:kinst2");
    write_file(dir / "kifolder" / "roms" / "kinst.u10", bytes(300000));
    EXPECT_EQ(answer((dir / "kifolder").string()), "midway:kinst");
}

TEST_F(IdentifyTest, PluginLibraryPathNeedsNoFile)
{
    plugin_game pong;
    pong.short_name = "pong";
    pong.library_path = (dir / "nowhere" / "pong.so").string();
    set_plugin_games({pong});
    // The library was never created; the path text matching a registered record is enough, and so
    // is the short name.
    EXPECT_EQ(answer(pong.library_path), "games:pong");
    EXPECT_EQ(answer("pong"), "games:pong");
}

}  // namespace
