#include "boards/galaxian/galaxian_sets.h"

#include "romset/rom_archive.h"

#include <array>

galaxian_set_id identify_galaxian_set(const std::string& path)
{
    struct probe {
        galaxian_set_id id;
        std::array<const char*, 3> names;
    };
    static constexpr std::array<probe, 5> probes{{
        {1, {"ic45", "h5-ic49.5a", "mmi6301.ic40"}},
        {2, {"galmidw.u", "1h.bin", "6l.bpr"}},
        {5, {"warofbug.u", "warofbug.1k", "warofbug.clr"}},
        {3, {"mc1", "mcs_b", "mmi6331.6l"}},
        {4, {"f07_1a.bin", "egg10", "uniwars.clr"}},
    }};
    if (path.empty())
        return 0;
    for (const probe& p : probes) {
        int present = 0;
        for (const char* name : p.names)
            present += rom_archive::has_file_ignoring_case(path, name, false) ? 1 : 0;
        if (present >= 2)
            return p.id;
    }
    return 0;
}

const char* galaxian_set_name(galaxian_set_id id)
{
    static constexpr std::array<const char*, 6> names{"", "phoenix", "galaxian", "mooncrst", "uniwars", "warofbug"};
    return id < names.size() ? names[id] : "";
}
