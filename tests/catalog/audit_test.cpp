// The audit's own rules, with fake board loaders installed in its check table.
#include "catalog/audit.h"

#include "romset/catalogue.h"
#include "catalog/identify.h"
#include "tests/catalog/rom_fixture.h"
#include "tests/support/unreadable_folder.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using rom_fixture::bytes;
using rom_fixture::member;

namespace {

// The check table and the plugin list are global to the process. The fixture copies the table
// before the test body runs, and TearDown puts it back and empties the plugin list, so fake
// loaders that capture a test's locals by reference are not called after that test.
class Audit : public ::testing::Test {
protected:
    rom_fixture::temp_home home;
    fs::path dir = home.root() / "roms";
    rom_audit_checks saved = audit_checks();

    void TearDown() override
    {
        audit_checks() = saved;
        set_plugin_games({});
    }

    // Writes every member as eight bytes of 0x22 and returns the zip's path. That is enough for a
    // set to be recognised by its member names, but real loaders see wrong sizes, such as
    // "expected 0x80000, got 0x8".
    std::string zip(const std::string& name, std::initializer_list<const char*> names)
    {
        std::vector<member> members;
        for (const char* n : names)
            members.push_back({n, bytes(8, 0x22)});
        rom_fixture::write_zip(dir / name, members);
        return (dir / name).string();
    }

    // Folds verdict, set name and message into one string to compare. A set that was not
    // identified has an empty name and so reads "FAIL : ".
    static std::string line(const rom_audit_result& r)
    {
        return std::string(r.passed ? "OK " : "FAIL ") + r.set_name + ": " + r.message;
    }
};

// Builds a record that passes the region rules, for tests to spoil one part at a time. The program
// size depends on the Super flag, 0x400000 with it and 0x200000 without. Sixteen zero bytes are
// enough for the six regions in the loop, while data, c71 and c74 get full sizes.
system22_audit_record complete_system22(bool super)
{
    system22_audit_record set;
    set.super_system22 = super;
    set.program.resize(super ? 0x400000 : 0x200000);
    for (auto* region : {&set.texture, &set.tilemap, &set.point, &set.samples, &set.sprite, &set.gamma})
        region->resize(16);
    set.data.resize(0x80000);
    set.c71.resize(0x2000);
    set.c74.resize(0x4000);
    return set;
}

// Builds a record that passes the data checks for the given kind. The fills are neither 0 nor
// 0xFF, because a region holding nothing but one of those values can count as absent.
system16b_audit_record complete_system16b(uint8_t kind)
{
    system16b_audit_record set;
    set.kind = kind;
    set.program.assign(0x80000, 0);
    // One non-zero byte at the very end of the first 0x80000 is enough for the program to count as
    // present. The case table further down moves that byte to 0x80000, one place later, and the
    // record fails.
    set.program[0x7ffff] = 1;
    for (auto& tile : set.tiles)
        tile.assign(0x40000, 0x10);
    set.sprites.assign(0x200000, 0x20);
    set.sound_program.assign(0x8000, 0x30);
    set.sound_data.assign(0x40000, 0x40);
    return set;
}

TEST_F(Audit, RulesThatNeedNoLoader)
{
    plugin_game plugin;
    plugin.short_name = "pong";
    plugin.library_path = (dir / "nowhere" / "pong.so").string();
    // The library file is never created, so the pass below shows that an installed plugin is
    // matched by its path before anything asks whether the file exists.
    set_plugin_games({plugin});
    EXPECT_EQ(line(audit_rom_set(plugin.library_path)), "OK pong: Installed game plugin.");

    EXPECT_EQ(line(audit_rom_set(zip("namcoc71.zip", {"c71.bin"}))), "FAIL : Archive is not a supported VELK set.");
    // A path with nothing behind it, or a zip cut short, is named before anything about sets.
    EXPECT_EQ(line(audit_rom_set((dir / "missing.zip").string())),
              "FAIL : File not found: " + (dir / "missing.zip").string() + ".");
    // The zip is written whole, read back and then replaced by its first half. A zip keeps its
    // directory at the end, so the cut copy cannot be opened as an archive.
    const std::string whole = test_env::read_file(zip("cut.zip", {"c71.bin"}));
    test_env::write_file(dir / "cut.zip", whole.substr(0, whole.size() / 2));
    EXPECT_EQ(line(audit_rom_set((dir / "cut.zip").string())),
              "FAIL : Archive cannot be read (damaged or incomplete zip): " + (dir / "cut.zip").string() + ".");
    // Not working, and its loader's word on what it lacks after it.
    EXPECT_EQ(line(audit_rom_set(zip("ridgeracf.zip", {"rrf2_prgll.4d", "c71.bin", "c74.bin"}))),
              "FAIL ridgeracf: Set is recognised but marked not working. One or more game ROMs or required device "
              "firmware archives are missing or invalid.");
    // Boards whose loaders this build lacks.
    EXPECT_EQ(line(audit_rom_set(zip("contcirc.zip", {"b33-ww.ic25", "b33-01.3"}))), "FAIL contcirc: ROM audit failed.");
    // The System 22 row is the real loader: a lone program file is an incomplete set. The lines of its ROMs follow
    // the fixed text, each as the start names it, then the firmware lines: the namcoc71.zip above is damaged, and no
    // c74.bin is in any place the start looks.
    EXPECT_EQ(line(audit_rom_set(zip("ridgerac.zip", {"rr2_prgllb.4d"}))),
              "FAIL ridgerac: One or more game ROMs or required device firmware archives are missing or invalid. "
              "Wrong size for rr2_prgllb.4d: expected 0x80000, got 0x8; Missing ROM: rr2_prglmb.2d; Missing ROM: "
              "rr2_prgumb.8d; Missing ROM: rr2_prguub.6d; Missing ROM: rr1data.6r; Missing ROM: rr1cg0.bin; Missing "
              "ROM: rr1ccrl.bin; Missing ROM: rr1potl0.5b; Missing ROM: rr1wav0.10r; Missing ROM: rr1gam.2d; "
              "Damaged device firmware: c71.bin - " + (dir / "namcoc71.zip").string() +
                  ": Wrong size for c71.bin: expected 0x2000, got 0x8; Missing device firmware: c74.bin - looked for " +
                  (dir / "c74.bin").string() + ", " + (dir / "namcoc74.zip").string() + " and c74.bin in " +
                  (dir / "ridgerac.zip").string());
}

// A set this user cannot read is said to be unreadable, and why, with the folder or file that stops it named: not
// missing, not damaged.
TEST_F(Audit, WhatCannotBeReadIsNamedAsSuch)
{
    // All files are written before any permission is taken away, since nothing could be created in
    // a folder once it is locked.
    const std::string in_locked = zip("locked/galaxian.zip", {"galmidw.u"});
    const std::string shut = zip("galaxian.zip", {"galmidw.u"});
    fs::create_directories(dir / "mooncrst");
    test_env::write_file(dir / "mooncrst" / "mc1", "x");
    fs::create_directories(dir / "plain");
    test_env::write_file(dir / "plain" / "set.acgame", "x");
    const unreadable_folder locked(dir / "locked");
    const unreadable_folder folder_set(dir / "mooncrst");
    ASSERT_TRUE(locked.unreadable()) << "this process reads a folder of mode 000 even without its override";
    // Here the folder stays readable and only the zip is shut, so the message has to blame the
    // archive. For the zip in the locked folder it blames the folder.
    fs::permissions(shut, fs::perms::none);
    fs::permissions(dir / "plain" / "set.acgame", fs::perms::none);
    EXPECT_EQ(line(audit_rom_set(in_locked)),
              "FAIL : Folder cannot be read (Permission denied): " + (dir / "locked").string() + ".");
    EXPECT_EQ(line(audit_rom_set(shut)), "FAIL : Archive cannot be read (Permission denied): " + shut + ".");
    EXPECT_EQ(line(audit_rom_set((dir / "mooncrst").string())),
              "FAIL : Folder cannot be read (Permission denied): " + (dir / "mooncrst").string() + ".");
    EXPECT_EQ(line(audit_rom_set((dir / "plain" / "set.acgame").string())),
              "FAIL : File cannot be read (Permission denied): " + (dir / "plain" / "set.acgame").string() + ".");
    // These two files have no guard object as the folders do, so their permissions are given back
    // by hand.
    fs::permissions(shut, fs::perms::owner_all);
    fs::permissions(dir / "plain" / "set.acgame", fs::perms::owner_all);
}

// Inside a set folder that can be read, a ROM or a firmware archive this user cannot read is said to be so, and
// why: not missing, not damaged.
TEST_F(Audit, AnUnreadableRomOrFirmwareArchiveInASetFolderIsNamedAsSuch)
{
    const fs::path folder = dir / "ridgerac";
    fs::create_directories(folder);
    test_env::write_file(folder / "rr2_prgllb.4d", "x");
    // Both files also have the wrong size, 1 byte where 0x80000 are expected and 8 where 0x2000
    // are, yet the report must give the permission error and not the size.
    const std::string c71 = zip("ridgerac/namcoc71.zip", {"c71.bin"});
    const unreadable_file rom(folder / "rr2_prgllb.4d");
    const unreadable_file firmware(c71);
    ASSERT_TRUE(rom.unreadable()) << "this process reads a file of mode 000 even without its override";
    const std::string said = line(audit_rom_set(folder.string()));
    // Only parts of the long message are pinned. Each searched text runs on into the entry that
    // follows it, which also fixes the order of the entries.
    EXPECT_NE(said.find("FAIL ridgerac: One or more game ROMs or required device firmware archives are missing or "
                        "invalid. ROM cannot be read (Permission denied): " + (folder / "rr2_prgllb.4d").string() +
                        "; Missing ROM: rr2_prglmb.2d;"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("; Unreadable device firmware: c71.bin - Archive cannot be read (Permission denied): " + c71 +
                        "; Missing device firmware: c74.bin"),
              std::string::npos)
        << said;

}

TEST_F(Audit, LoaderTextsBecomeOneLine)
{
    const std::string vformula = zip("vformula.zip", {"epr-15638.14", "epr-15639.15"});
    // Starting from "unset" lets the later comparison with an empty string prove that the loader
    // was really given an empty CHD folder.
    std::string seen_path, seen_chd = "unset";
    // A reference into the live table: each assignment to it below replaces the loader that the
    // next audit calls.
    auto& model1 = audit_checks().boards[static_cast<std::size_t>(board_type::model1)];
    model1 = [&](const std::string& path, const std::string& chd) {
        seen_path = path;
        seen_chd = chd;
        return board_load_report{"Missing ROM: mpr-14880.9\n\n", false};
    };
    // Both trailing newlines of the loader's text are gone from the message.
    EXPECT_EQ(line(audit_rom_set(vformula)), "FAIL vformula: Missing ROM: mpr-14880.9");
    EXPECT_EQ(seen_path, vformula);
    EXPECT_EQ(seen_chd, "");
    // A text of nothing but a newline counts as no text, so the general message takes its place.
    model1 = [](const std::string&, const std::string&) { return board_load_report{"\n", false}; };
    EXPECT_EQ(audit_rom_set(vformula).message, "ROM audit failed.");
    model1 = [](const std::string&, const std::string&) { return board_load_report{"", false}; };
    EXPECT_EQ(audit_rom_set(vformula).message, "ROM audit failed.");  // loaded, but not complete
    // An error text fails the set even when the loader reports it complete.
    model1 = [](const std::string&, const std::string&) { return board_load_report{"ignored\n", true}; };
    EXPECT_EQ(line(audit_rom_set(vformula)), "FAIL vformula: ignored");
    model1 = [](const std::string&, const std::string&) { return board_load_report{"", true}; };
    // The choice names another board and a label, yet the result still carries the name vformula
    // and the pass given by the model1 fake.
    EXPECT_EQ(line(audit_rom_set(rom_choice{vformula, "label", board_type::system22, ""})),
              "OK vformula: All required entries passed this loader's validation checks.");

    // A game marked not working fails whatever its loader says, and a file its loader did not get is named after.
    std::string said;
    // The fake reads said by reference and reports a complete load exactly when it is empty, so
    // setting the string is enough to change the next audit's answer.
    audit_checks().boards[static_cast<std::size_t>(board_type::midway)] = [&](const std::string&,
                                                                             const std::string&) {
        return board_load_report{said, said.empty()};
    };
    rom_fixture::write_zip(dir / "kinst.zip", {{"ki-l15d.u98", bytes(524288)}});
    EXPECT_EQ(line(audit_rom_set((dir / "kinst.zip").string())), "FAIL kinst: Set is recognised but marked not working.");
    said = "Missing ROM: u10-l1\n";
    EXPECT_EQ(line(audit_rom_set((dir / "kinst.zip").string())),
              "FAIL kinst: Set is recognised but marked not working. Missing ROM: u10-l1");
}

TEST_F(Audit, System22RegionRules)
{
    const std::string path = zip("ridgerac.zip", {"rr2_prgllb.4d"});
    system22_audit_record loaded;
    std::string seen_folder;
    // Stands in for the real loader by handing over whatever loaded holds at that moment. The
    // audit then judges the record itself, so each change to loaded needs no new fake.
    audit_checks().system22 = [&](const std::string&, const std::string& folder, system22_audit_record& out) {
        seen_folder = folder;
        out = loaded;
    };
    const std::string fail = "FAIL ridgerac: One or more game ROMs or required device firmware archives are missing or invalid.";
    loaded = complete_system22(false);
    EXPECT_EQ(line(audit_rom_set(path)), "OK ridgerac: All required entries passed this loader's validation checks.");
    // For a zip, the firmware folder passed to the loader is the one that contains the zip. For a
    // set kept as a folder it is that folder itself.
    EXPECT_EQ(seen_folder, dir.string());
    // A set kept as a folder holds its firmware, as the game's start reads it.
    rom_fixture::write_file(dir / "ridgerac" / "rr2_prgllb.4d");
    EXPECT_TRUE(audit_rom_set((dir / "ridgerac").string()).passed);
    EXPECT_EQ(seen_folder, (dir / "ridgerac").string());
    loaded.super_system22 = true;  // 0x200000 bytes of program with the Super flag
    EXPECT_EQ(line(audit_rom_set(path)), fail);

    EXPECT_TRUE(system22_regions_valid(complete_system22(true)));
    // Each row breaks one region of a record that otherwise passes. Some are emptied and others
    // only cut short: c74 at 0x2000 is half its size and fails although it is not empty.
    const struct {
        bool super;
        void (*spoil)(system22_audit_record&);
    } spoiled[] = {
        {false, [](system22_audit_record& s) { s.samples.clear(); }},
        {false, [](system22_audit_record& s) { s.gamma.clear(); }},
        {false, [](system22_audit_record& s) { s.c74.resize(0x2000); }},
        {false, [](system22_audit_record& s) { s.c71.clear(); }},
        {true, [](system22_audit_record& s) { s.sprite.clear(); }},
        {true, [](system22_audit_record& s) { s.data.resize(0x40000); }},
        {true, [](system22_audit_record& s) { s.program.resize(0x200000); }},
    };
    for (const auto& c : spoiled) {
        // A fresh record for each row, so that one row's damage cannot make the next one fail.
        system22_audit_record set = complete_system22(c.super);
        c.spoil(set);
        EXPECT_FALSE(system22_regions_valid(set));
    }
    system22_audit_record super = complete_system22(true);
    super.gamma.clear();
    super.c74.clear();
    EXPECT_TRUE(system22_regions_valid(super));  // neither is read on Super System 22
}

TEST_F(Audit, System16BDataChecks)
{
    const std::string path = zip("aliensyn.zip", {"epr-11083.a4", "epr-11080.a1"});
    system16b_audit_record loaded = complete_system16b(2);
    audit_checks().system16b = [&](const std::string&, system16b_audit_record& out) { out = loaded; };
    EXPECT_TRUE(audit_rom_set(path).passed);
    // The size stays right and only the content goes blank, so this failure comes from looking at
    // the bytes.
    std::fill(loaded.sprites.begin(), loaded.sprites.end(), 0xFF);
    EXPECT_EQ(line(audit_rom_set(path)),
              "FAIL aliensyn: Gameplay ROMs were found, but sprite or unencrypted sound ROM data is incomplete.");
    // The sprites are still blank here, but the loader's own text takes precedence over the
    // general message about incomplete data.
    loaded.error = "Missing one of the tile ROMs (epr-12124/25/26)\n";
    EXPECT_EQ(line(audit_rom_set(path)), "FAIL aliensyn: Missing one of the tile ROMs (epr-12124/25/26)");

    // What must be present depends on the kind: blank sound data fails kind 2 but not 7 or 11,
    // while a blank sound program fails kind 7. A single blank tile region is enough to fail. In
    // the last row the sprites are all zero but for one 0xFE, and that one byte makes them count
    // as present.
    const struct {
        uint8_t kind;
        void (*spoil)(system16b_audit_record&);
        bool complete;
    } cases[] = {
        {2, [](system16b_audit_record& s) { s.sound_data.assign(0x40000, 0); }, false},
        {7, [](system16b_audit_record& s) { s.sound_data.assign(0x40000, 0); }, true},
        {11, [](system16b_audit_record& s) { s.sound_data.assign(0x40000, 0xFF); }, true},
        {7, [](system16b_audit_record& s) { s.sound_program.assign(0x8000, 0xFF); }, false},
        {2, [](system16b_audit_record& s) { s.tiles[2].assign(0x40000, 0); }, false},
        {2, [](system16b_audit_record& s) { s.program.assign(0x100000, 0); s.program[0x80000] = 1; }, false},
        {2, [](system16b_audit_record& s) { s.sprites[12345] = 0x01; std::fill(s.sprites.begin(), s.sprites.end(), 0); s.sprites[7] = 0xFE; }, true},
    };
    for (const auto& c : cases) {
        system16b_audit_record set = complete_system16b(c.kind);
        c.spoil(set);
        // The cast makes a failure print the kind as a number, since a uint8_t would be streamed
        // as a character.
        EXPECT_EQ(system16b_data_complete(set), c.complete) << int(c.kind);
    }
}

TEST_F(Audit, System246InstallsAndArchives)
{
    // The set name comes from the file name in lower case, and the extension is accepted in
    // capitals. The elf entry is looked up from the folder that holds the file, so creating
    // game.elf there turns the failure into a pass.
    test_env::write_file(dir / "inst" / "MyGame.ACGAME", "elf=game.elf\n");
    EXPECT_EQ(line(audit_rom_set((dir / "inst" / "MyGame.ACGAME").string())), "FAIL mygame: Missing game.elf.");
    rom_fixture::write_file(dir / "inst" / "game.elf");
    EXPECT_EQ(line(audit_rom_set((dir / "inst" / "MyGame.ACGAME").string())), "OK mygame: ");
    // A device or a folder is not a program; the media source may be a folder.
    test_env::write_file(dir / "dev" / "Dev.acgame", "elf=/dev/zero\n");
    EXPECT_EQ(line(audit_rom_set((dir / "dev" / "Dev.acgame").string())), "FAIL dev: Missing /dev/zero.");
    test_env::write_file(dir / "dev" / "Dev.acgame", "elf=media\n");
    fs::create_directories(dir / "dev" / "media");
    EXPECT_EQ(line(audit_rom_set((dir / "dev" / "Dev.acgame").string())), "FAIL dev: Missing media.");
    // The relative path leads out of the dev folder to the game.elf made earlier in this test, so
    // this step depends on that file still being there. The media folder that was refused as a
    // program is accepted as the media source.
    test_env::write_file(dir / "dev" / "Dev.acgame", "elf=../inst/game.elf\nmediasrc=media\n");
    EXPECT_EQ(line(audit_rom_set((dir / "dev" / "Dev.acgame").string())), "OK dev: ");

    // The archive is recognised without its disc image, so the first failure can name both the set
    // and the image it lacks.
    rom_fixture::write_zip(dir / "rrvac.zip", {{"rrv3vera.ic002", rom_fixture::forge_crc(0x800000, 0xdd20c4a2)}});
    const std::string archive = (dir / "rrvac.zip").string();
    EXPECT_EQ(line(audit_rom_set(archive)), "FAIL rrvac: Missing rrv1-a.chd disc image.");
    // The image belongs in a folder named after the set next to the archive: rrvac/rrv1-a.chd for
    // rrvac.zip.
    rom_fixture::write_file(dir / "rrvac" / "rrv1-a.chd", rom_fixture::rrv_header("CHT2"));
    EXPECT_EQ(line(audit_rom_set(archive)), "OK rrvac: All required entries passed this loader's validation checks.");
    // Identification on its own gives the same set name when the choice carries the games board
    // and an empty label.
    EXPECT_EQ(identify_rom_set(rom_choice{archive, "", board_type::games, ""})->set_name, "rrvac");
}

}  // namespace
