// A ROM folder holding one archive for every built-in game, each with the members its board's
// matcher looks for (forged to size and CRC-32 where the matcher checks them).
#pragma once

#include "tests/catalog/rom_fixture.h"

#include <filesystem>
#include <string>
#include <vector>

namespace library_fixture {

// One archive to be written: the short name becomes the file name, and the members are what goes
// inside. Tests can also write the members out loose to get the same game as an unpacked folder.
struct game_archive {
    std::string short_name;
    std::vector<rom_fixture::member> members;
};

// motogp has no ROM set of its own: it comes as a System 246 install.
inline std::vector<game_archive> game_archives()
{
    using rom_fixture::bytes;
    using rom_fixture::forge_crc;
    // For boards that recognise a set by its member names. The four filler bytes mean nothing, but
    // they keep the members from being empty, which matters when they are written as files in a
    // folder.
    auto named = [](std::initializer_list<const char*> names) {
        std::vector<rom_fixture::member> members;
        for (const char* name : names)
            members.push_back({name, bytes(4, 0x5a)});
        return members;
    };
    // There are 45 entries, which together with motogp make the 46 built-in games, so a new
    // catalogue row needs an entry here too or the library test that counts them fails. Entries
    // built with forge_crc must keep both numbers, for example 4096 bytes and 0xab036c9f for
    // galaga. The two kinst entries need size instead of a checksum: 524288 bytes is above the
    // 262144 the matcher asks for.
    return {
        {"ridgerac", named({"rr2_prgllb.4d"})},
        {"ridgera2", named({"rrs2_prgll.4d"})},
        {"raverace", named({"rv2_prgllb.4d"})},
        {"acedrive", named({"ad2_prgll.4d"})},
        {"victlap", named({"adv2_prgllb.4d"})},
        {"cybrcomm", named({"cy1prgll.4d"})},
        {"timecris", named({"ts2verb.1"})},
        {"dirtdash", named({"dt2verc.rom1"})},
        {"aquajet", named({"aj2verb.1"})},
        {"ridgeracf", named({"rrf2_prgll.4d"})},
        {"rrvac", {{"rrv3vera.ic002", forge_crc(0x800000, 0xdd20c4a2)}}},
        {"vformula", named({"epr-15638.14", "epr-15639.15"})},
        {"vf", named({"epr-16082.14", "epr-16083.15"})},
        {"swa", named({"epr-16669.14", "epr-16670.15"})},
        {"wingwar", named({"epr-16729.14", "epr-16730.15"})},
        {"srallyc", named({"epr-17888c.12", "epr-17889c.13"})},
        {"vcop2", named({"epr-18524.12", "epr-18525.13"})},
        {"vcop", named({"epr-17166b.12", "epr-17167b.13"})},
        {"daytona", named({"epr-16722a.12", "epr-16723a.13"})},
        {"vf2", named({"epr-18385.12", "epr-18386.13"})},
        {"manxttc", named({"epr-18822c.12", "epr-18823c.13"})},
        {"motoraid", named({"epr-20007.12", "epr-20008.13"})},
        {"phoenix", named({"ic45", "h5-ic49.5a"})},
        {"galaxian", named({"galmidw.u", "1h.bin"})},
        {"mooncrst", named({"mc1", "mcs_b"})},
        {"uniwars", named({"f07_1a.bin", "egg10"})},
        {"warofbug", named({"warofbug.u", "warofbug.1k"})},
        {"aliensyn", named({"epr-11083.a4", "epr-11080.a1"})},
        {"aurail", named({"epr-13577.a7", "epr-13576.a5"})},
        {"riotcity", named({"epr-14612.a7", "epr-14610.a5"})},
        {"goldnaxe2", named({"epr-12523.a7", "317-0112.c2"})},
        {"altbeast", named({"epr-11907.a7", "317-0078.c2"})},
        {"ddux1", named({"epr-12189.a7", "317-0095.c2"})},
        {"tturfu", named({"epr-12266.a4", "317-0099.c2"})},
        {"bayroute1", named({"br.a1", "br.a4"})},
        {"eswatd", named({"bootleg_epr-12658.a1", "bootleg_epr-12659.a2"})},
        {"wb33d", named({"bootleg_epr-12136.a5", "bootleg_epr-12137.a7"})},
        {"shinobi4", named({"epr-11360.a7"})},
        {"contcirc", named({"b33-ww.ic25", "b33-01.3"})},
        {"gng", {{"mm_c_04", forge_crc(16384, 0x4f94130f)}}},
        {"galaga", {{"gg1_1b.3p", forge_crc(4096, 0xab036c9f)}}},
        {"galaga88", {{"g81_p0.bin", forge_crc(65536, 0x0f0778ca)}}},
        {"pacmania", {{"pn_prg-6.bin", forge_crc(131072, 0xfe94900c)}}},
        {"kinst", {{"ki-l15d.u98", bytes(524288)}}},
        {"kinst2", {{"ki2-l14.u98", bytes(524288)}}},
    };
}

// <short name>.zip for each game; returns their paths.
inline std::vector<std::filesystem::path> write_game_archives(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> paths;
    // The path is stored first and then used from the list, so the returned order is the order of
    // game_archives. The file name has to be the short name because readiness can depend on it, as
    // it does for shinobi4.
    for (const game_archive& game : game_archives()) {
        paths.push_back(folder / (game.short_name + ".zip"));
        rom_fixture::write_zip(paths.back(), game.members);
    }
    return paths;
}

}  // namespace library_fixture
