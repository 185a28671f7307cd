/*
 * Tells the four Model 1 sets apart by a pair of program ROM names each, and turns the resulting
 * kind into a set name.
 */
#include "boards/model1/model1_sets.h"

#include "romset/rom_archive.h"

#include <array>

model1_set_kind identify_model1_set(const std::string& path)
{
    // Row order matters: the result is cast straight to a kind, the same number that indexes names
    // below.
    static constexpr std::array<std::array<const char*, 2>, 4> pairs{{
        {"epr-15638.14", "epr-15639.15"},
        {"epr-16082.14", "epr-16083.15"},
        {"epr-16669.14", "epr-16670.15"},
        {"epr-16729.14", "epr-16730.15"},
    }};
    return static_cast<model1_set_kind>(rom_archive::first_present_pair(path, pairs, true));
}

std::vector<rom_archive::set_key_file> model1_key_files()
{
    return {{"vformula", "epr-15638.14"}, {"vformula", "epr-15639.15"}, {"vf", "epr-16082.14"},
            {"vf", "epr-16083.15"},       {"swa", "epr-16669.14"},      {"swa", "epr-16670.15"},
            {"wingwar", "epr-16729.14"},  {"wingwar", "epr-16730.15"}};
}

const char* model1_set_name(model1_set_kind kind)
{
    static constexpr std::array<const char*, 5> names{"", "vformula", "vf", "swa", "wingwar"};
    // A kind of 5 or more yields an empty string, as kind 0 does.
    return kind < names.size() ? names[kind] : "";
}
