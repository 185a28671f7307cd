// Each board's own file search and letter-case rule, seen through its matcher.
#include "boards/galaxian/galaxian_sets.h"
#include "boards/gng/gng_sets.h"
#include "boards/model1/model1_sets.h"
#include "boards/model2/model2_sets.h"
#include "boards/namco/namco_sets.h"
#include "boards/system16b/system16b_sets.h"
#include "boards/system22/system22_sets.h"
#include "boards/taitoz/taitoz_sets.h"
#include "boards/wolfunit/wolfunit_sets.h"
#include "tests/catalog/rom_fixture.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using rom_fixture::bytes;
using rom_fixture::forge_crc;
using rom_fixture::write_file;
using rom_fixture::write_zip;

namespace {

// Builds throwaway archives and folders for the matchers. The member order matters: dir is
// initialised from home.root(), so home has to be declared before it.
class SetMatchers : public ::testing::Test {
protected:
    rom_fixture::temp_home home;
    fs::path dir = home.root() / "sets";
    // Numbers every container of a test, zips and folders alike, so files written for one
    // expectation never end up in the container of the next.
    int count = 0;

    std::string zip(std::vector<rom_fixture::member> members)
    {
        const fs::path path = dir / ("archive" + std::to_string(count++) + ".zip");
        write_zip(path, members);
        return path.string();
    }
    std::string folder(const std::vector<std::pair<std::string, bytes>>& files)
    {
        const fs::path path = dir / ("folder" + std::to_string(count++));
        fs::create_directories(path);
        for (const auto& [name, data] : files)
            write_file(path / name, data);
        return path.string();
    }
};

// In a zip a marker may be in upper case or in a subfolder, but the combination of both is not
// matched. In a folder only the top level counts, so sub/rr2_prgllb.4d gives unknown.
TEST_F(SetMatchers, System22)
{
    EXPECT_EQ(detect_system22_set(zip({{"RR2_PRGLLB.4D", {}}})), system22_set::ridgerac);
    EXPECT_EQ(detect_system22_set(zip({{"a/rr2_prgllb.4d", {}}})), system22_set::ridgerac);
    EXPECT_EQ(detect_system22_set(zip({{"a/RR2_PRGLLB.4D", {}}})), system22_set::unknown);
    // The order of members does not decide: dirtdash is reported though its marker comes second.
    EXPECT_EQ(detect_system22_set(zip({{"rrf2_prgll.4d", {}}, {"dt2verc.rom1", {}}})), system22_set::dirtdash);
    EXPECT_EQ(detect_system22_set(folder({{"aj2ver-b.1", {}}})), system22_set::aquajet);
    EXPECT_EQ(detect_system22_set(folder({{"sub/rr2_prgllb.4d", {}}})), system22_set::unknown);
    EXPECT_STREQ(system22_set_name(system22_set::ridgeracf), "ridgeracf");
    EXPECT_STREQ(system22_set_name(static_cast<system22_set>(11)), "unknown");
    EXPECT_EQ(normalize_system22_rom_name("ts2verb.3"), "ts2ver-b.3");
}

// A manifest is known by its name alone, whatever its case, while the ROM needs its exact size and
// CRC-32.
TEST_F(SetMatchers, System246)
{
    EXPECT_EQ(detect_system246_set(folder({{"MotoGP.AcGame", {}}})), system246_set::motogp);
    EXPECT_EQ(detect_system246_set(zip({{"roms/RRV3VERA.IC002", forge_crc(0x800000, 0xdd20c4a2)}})),
              system246_set::rrvac);
    EXPECT_EQ(detect_system246_set(folder({{"deep/er/rrv3vera.ic002", forge_crc(0x800000, 0xdd20c4a2)}})),
              system246_set::rrvac);
    // One byte over 0x800000 with the same forged CRC-32: a matching checksum does not make up for
    // a wrong size.
    EXPECT_EQ(detect_system246_set(folder({{"rrv3vera.ic002", forge_crc(0x800001, 0xdd20c4a2)}})),
              system246_set::none);
    // A manifest in a subfolder gives no stem, although the ROM search above goes two folders
    // deep.
    EXPECT_EQ(system246_manifest_stem(folder({{"sub/inner.acgame", {}}})), "");
    EXPECT_STREQ(system246_set_title(static_cast<system246_set>(3)), "Unknown Namco System 246 set");
    EXPECT_STREQ(system246_set_name(static_cast<system246_set>(3)), "");
}

TEST_F(SetMatchers, ModelBoardsSearchTheWholeTreeIgnoringCase)
{
    // The two halves of a set may lie at different depths and differ in case, and still add up to
    // set 3.
    EXPECT_EQ(identify_model1_set(folder({{"x/y/EPR-16669.14", {}}, {"epr-16670.15", {}}})), 3);
    EXPECT_EQ(identify_model1_set(zip({{"epr-15638.14", {}}, {"epr-16082.14", {}}, {"epr-16083.15", {}}})), 2);
    // A path that does not exist gives 0, the same answer as an unrecognised set.
    EXPECT_EQ(identify_model1_set(dir.string() + "/nothing.bin"), 0);
    EXPECT_EQ(identify_model2_set(folder({{"a/epr-20007.12", {}}, {"b/EPR-20008.13", {}}})), model2_set::motoraid);
    EXPECT_STREQ(model2_set_name(model2_set::manxttc), "manxttc");
    EXPECT_STREQ(model1_set_name(9), "");
}

TEST_F(SetMatchers, GalaxianLooksOnlyAtTheTopLevel)
{
    // The top-level limit holds for folders. In a zip, sub/MC1 still counts as a match, whatever
    // its case.
    EXPECT_EQ(identify_galaxian_set(zip({{"sub/MC1", {}}, {"mcs_b", {}}})), 3);
    EXPECT_EQ(identify_galaxian_set(folder({{"f07_1a.bin", {}}, {"UNIWARS.CLR", {}}})), 4);
    // The same two names as the line before, but with one moved a level down, which is enough to
    // lose set 4.
    EXPECT_EQ(identify_galaxian_set(folder({{"sub/f07_1a.bin", {}}, {"uniwars.clr", {}}})), 0);
    EXPECT_EQ(identify_galaxian_set(zip({{"ic45", {}}, {"mmi6301.ic40", {}}, {"galmidw.u", {}}, {"1h.bin", {}}})),
              1);
    // ".zipx" is neither archive nor folder.
    write_zip(dir / "set.zipx", {{"ic45", {}}, {"h5-ic49.5a", {}}});
    EXPECT_EQ(identify_galaxian_set((dir / "set.zipx").string()), 0);
}

// In a folder, files are found in the top level and one level below, and an empty file counts as
// absent. In a zip neither depth nor emptiness matters, but the case of the name does.
TEST_F(SetMatchers, System16bAndTaitoZReadFilesOneLevelDown)
{
    EXPECT_EQ(identify_system16b_set(folder({{"sub/br.a1", {1}}, {"br.a4", {1}}})), 9);
    EXPECT_EQ(identify_system16b_set(folder({{"a/b/br.a1", {1}}, {"br.a4", {1}}})), 0);
    EXPECT_EQ(identify_system16b_set(folder({{"br.a1", {}}, {"br.a4", {1}}})), 0);  // empty file
    EXPECT_EQ(identify_system16b_set(zip({{"deep/dir/br.a1", {}}, {"br.a4", {}}})), 9);
    EXPECT_EQ(identify_system16b_set(zip({{"BR.A1", {}}, {"br.a4", {}}})), 0);
    EXPECT_EQ(identify_system16b_set(zip({{"mpr-11363.a14", {}}})), 1);
    EXPECT_EQ(identify_system16b_set(zip({{"epr-12523.a7", {}}, {"317-0112.c2", {}}, {"epr-11083.a4", {}},
                                          {"epr-11080.a1", {}}})),
              2);
    EXPECT_STREQ(system16b_set_name(12), "");

    // Both files hold data here, because this check follows folders, where size can matter. The
    // single name in the zip below is not enough for a set.
    EXPECT_EQ(taitoz::looks_like_rom_set(folder({{"x/b33-ww.ic25", {1}}, {"b33-01.3", {1, 2}}})), 1);
    EXPECT_EQ(taitoz::looks_like_rom_set(zip({{"b33-ww.ic25", {}}})), 0);
    EXPECT_EQ(taitoz::looks_like_rom_set(dir.string() + "/absent"), 0);
    EXPECT_STREQ(taitoz_set_name(1), "contcirc");
}

TEST_F(SetMatchers, SizeAndCrcProbesCheckTheSizeFirst)
{
    // A huge member with the right name is judged by its recorded size; nothing is inflated.
    EXPECT_EQ(gng::identify_rom_set(zip({{"mm_c_04", bytes(8 << 20)}})), 0);
    // Name, size and CRC-32 all fit, and the file is found three folders down.
    EXPECT_EQ(gng::identify_rom_set(folder({{"a/b/c/mm_c_04", forge_crc(16384, 0x4f94130f)}})), 1);
    EXPECT_EQ(identify_namco_set(zip({{"x/pn_prg-6.bin", forge_crc(131072, 0xfe94900c)}})), 2);
    // 65535 is one byte short of 64 KiB, so the length alone has to turn it away whatever the
    // CRC-32 says.
    EXPECT_EQ(identify_namco_set(folder({{"g81_p0.bin", forge_crc(65535, 0x0f0778ca)}})), 0);
    EXPECT_STREQ(namco_set_name(3), "galaga88");
    EXPECT_STREQ(gng_set_name(2), "");
}

// The boot ROM search returns the set number and fills in a name. Callers can't assume one form
// for that name: the first case keeps the member's folder, the second yields a lower-case name
// without it.
TEST_F(SetMatchers, WolfUnitBootRomName)
{
    std::string name;
    EXPECT_EQ(find_wolfunit_boot_rom(zip({{"kinst2uk/ki2-x.u98", bytes(524288)}}), name), 2);
    EXPECT_EQ(name, "kinst2uk/ki2-x.u98");
    EXPECT_EQ(find_wolfunit_boot_rom(zip({{"sub/KI-L14.U98", bytes(262144)}}), name), 1);
    EXPECT_EQ(name, "ki-l14.u98");
    // 524287 is one byte less than the size accepted above, so the .u98 ending alone is not
    // enough.
    EXPECT_EQ(identify_wolfunit_set(zip({{"a.u98", bytes(524287)}})), 0);
    EXPECT_EQ(identify_wolfunit_set(folder({{"a/b/kinst.u10", bytes(300000)}})), 0);
    // No such file is ever written: a CHD is judged by its file name only, ignoring case.
    EXPECT_EQ(identify_wolfunit_set(dir.string() + "/KINST2.CHD"), 2);
    EXPECT_EQ(identify_wolfunit_set(""), 0);
}

}  // namespace
