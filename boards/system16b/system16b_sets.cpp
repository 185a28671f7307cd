#include "boards/system16b/system16b_sets.h"

#include "romset/rom_archive.h"

#include <array>

system16b_set_id identify_system16b_set(const std::string& path)
{
    struct probe {
        system16b_set_id id;
        std::array<const char*, 2> names;
    };
    static constexpr std::array<probe, 10> pairs{{
        {2, {"epr-11083.a4", "epr-11080.a1"}},
        {3, {"epr-13577.a7", "epr-13576.a5"}},
        {4, {"epr-14612.a7", "epr-14610.a5"}},
        {5, {"epr-12523.a7", "317-0112.c2"}},
        {6, {"epr-11907.a7", "317-0078.c2"}},
        {7, {"epr-12189.a7", "317-0095.c2"}},
        {8, {"epr-12266.a4", "317-0099.c2"}},
        {9, {"br.a1", "br.a4"}},
        {10, {"bootleg_epr-12658.a1", "bootleg_epr-12659.a2"}},
        {11, {"bootleg_epr-12136.a5", "bootleg_epr-12137.a7"}},
    }};
    if (path.empty() || !rom_archive::path_exists(rom_archive::from_utf8(path)))
        return 0;
    for (const probe& p : pairs)
        if (rom_archive::one_level_file_present(path, p.names[0]) && rom_archive::one_level_file_present(path, p.names[1]))
            return p.id;
    for (const char* name : {"shinobi_main.bin", "mpr-11363.a14", "epr-11360.a7"})
        if (rom_archive::one_level_file_present(path, name))
            return 1;
    return 0;
}

const char* system16b_set_name(system16b_set_id id)
{
    static constexpr std::array<const char*, 12> names{"",       "shinobi4", "aliensyn", "aurail",
                                                       "riotcity", "goldnaxe2", "altbeast", "ddux1",
                                                       "tturfu", "bayroute1", "eswatd",   "wb33d"};
    return id < names.size() ? names[id] : "";
}
