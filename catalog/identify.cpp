#include "catalog/identify.h"

#include "boards/galaxian/galaxian_sets.h"
#include "boards/gng/gng_sets.h"
#include "boards/model1/model1_sets.h"
#include "boards/model2/model2_sets.h"
#include "boards/namco/namco_sets.h"
#include "boards/system16b/system16b_sets.h"
#include "boards/system22/system22_sets.h"
#include "boards/taitoz/taitoz_sets.h"
#include "boards/wolfunit/wolfunit_sets.h"
#include "romset/rom_archive.h"

std::optional<identified_set> identify_rom_set(const std::string& path)
{
    // Every matcher below may list the same archive; they share one reading of its directory.
    rom_archive::shared_listing_scope shared_listings;
    using enum board_type;

    if (const auto id = detect_system22_set(path); id != system22_set::unknown)
        return identified_set{system22, system22_set_name(id)};
    if (const auto id = detect_system246_set(path); id != system246_set::none)
        return identified_set{system246, system246_set_name(id)};
    if (const plugin_game* plugin = find_plugin_game(path))
        return identified_set{games, plugin->short_name};
    if (std::string stem = system246_manifest_stem(path); !stem.empty())
        return identified_set{system246, std::move(stem)};
    if (const auto id = identify_model1_set(path); id != 0)
        return identified_set{model1, model1_set_name(id)};
    if (const auto id = identify_model2_set(path); id != model2_set::none)
        return identified_set{model2, model2_set_name(id)};
    if (const auto id = identify_galaxian_set(path); id != 0)
        return identified_set{id == 1 ? phoenix : galaxian, galaxian_set_name(id)};
    if (const auto id = identify_system16b_set(path); id != 0)
        return identified_set{system16b, system16b_set_name(id)};
    if (const auto id = gng::identify_rom_set(path); id != 0)
        return identified_set{capcom_gng, gng_set_name(id)};
    if (const auto id = taitoz::looks_like_rom_set(path); id != 0)
        return identified_set{taito_z, taitoz_set_name(id)};
    if (const auto id = identify_namco_set(path); id != 0)
        return identified_set{id == 1 ? namco_galaga : namco_system1, namco_set_name(id)};
    if (const auto id = identify_wolfunit_set(path); id != 0)
        return identified_set{midway, wolfunit_set_name(id)};
    return std::nullopt;
}

std::optional<identified_set> identify_rom_set(const rom_choice& choice)
{
    return identify_rom_set(choice.path);
}
