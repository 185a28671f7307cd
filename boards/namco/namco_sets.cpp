#include "boards/namco/namco_sets.h"

#include "romset/rom_archive.h"

#include <array>

namco_set_id identify_namco_set(const std::string& path)
{
    struct probe {
        const char* name;
        uint64_t size;
        uint32_t crc;
    };
    static constexpr std::array<probe, 3> probes{{
        {"gg1_1b.3p", 4096, 0xab036c9f},
        {"pn_prg-6.bin", 131072, 0xfe94900c},
        {"g81_p0.bin", 65536, 0x0f0778ca},
    }};
    if (path.empty())
        return 0;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        const auto found = rom_archive::locate_whole_tree(path, probes[i].name);
        if (found && rom_archive::located_file_matches(path, *found, probes[i].size, probes[i].crc))
            return static_cast<namco_set_id>(i + 1);
    }
    return 0;
}

const char* namco_set_name(namco_set_id id)
{
    static constexpr std::array<const char*, 4> names{"", "galaga", "pacmania", "galaga88"};
    return id < names.size() ? names[id] : "";
}
