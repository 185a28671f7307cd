#include "boards/model2/model2_sets.h"

#include "romset/rom_archive.h"

#include <array>

model2_set identify_model2_set(const std::string& path)
{
    static constexpr std::array<std::array<const char*, 2>, 7> pairs{{
        {"epr-17888c.12", "epr-17889c.13"},
        {"epr-18524.12", "epr-18525.13"},
        {"epr-17166b.12", "epr-17167b.13"},
        {"epr-16722a.12", "epr-16723a.13"},
        {"epr-18385.12", "epr-18386.13"},
        {"epr-18822c.12", "epr-18823c.13"},
        {"epr-20007.12", "epr-20008.13"},
    }};
    return static_cast<model2_set>(rom_archive::first_present_pair(path, pairs, true));
}

const char* model2_set_name(model2_set set)
{
    static constexpr std::array<const char*, 8> names{"",    "srallyc", "vcop2",   "vcop",
                                                      "daytona", "vf2", "manxttc", "motoraid"};
    const auto index = static_cast<std::size_t>(set);
    return index < names.size() ? names[index] : "";
}
