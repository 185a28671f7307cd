/*
 * Tells which supported set a path holds by asking the board matchers in turn, and turns the
 * winner's own id into a board and a short name. When no matcher answers, two further queries over
 * the boards' joined key-file tables help to say why: one lists the key files a named set lacks,
 * the other finds a key file that is there but does not read.
 */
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

// The first matcher that knows the path wins, so the order decides whenever two could claim the
// same content. An id has meaning for its own board alone and must be named by that board's
// function.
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
    // A manifest whose set the detector above does not know is still a System 246 entry, under its
    // own stem.
    if (std::string stem = system246_manifest_stem(path); !stem.empty())
        return identified_set{system246, std::move(stem)};
    if (const auto id = identify_model1_set(path); id != 0)
        return identified_set{model1, model1_set_name(id)};
    if (const auto id = identify_model2_set(path); id != model2_set::none)
        return identified_set{model2, model2_set_name(id)};
    // One matcher serves two boards here: id 1 goes to phoenix, the other ids to galaxian.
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

namespace {

std::vector<rom_archive::set_key_file> every_key_file()
{
    std::vector<rom_archive::set_key_file> keys;
    // Same board order as in identify_rom_set, so key files are tried in the order the matchers
    // were asked. The braces need functions of one signature.
    for (auto board : {system22_key_files, model1_key_files, model2_key_files, galaxian_key_files,
                       system16b_key_files, gng::key_files, taitoz::key_files, namco_key_files, wolfunit_key_files}) {
        const std::vector<rom_archive::set_key_file> more = board();
        keys.insert(keys.end(), more.begin(), more.end());
    }
    return keys;
}

}  // namespace

// Empty means either that no key file is absent or that no table has a key for this set name.
std::vector<std::string> absent_key_files(const std::string& path, std::string_view set)
{
    const rom_archive::shared_listing_scope listings;
    std::vector<std::string> absent;
    for (const rom_archive::set_key_file& key : every_key_file())
        if (key.set == set && !rom_archive::has_file_ignoring_case(path, key.file, true))
            absent.emplace_back(key.file);
    return absent;
}

std::optional<blocked_set> blocked_identification(const std::string& path)
{
    const std::vector<rom_archive::set_key_file> keys = every_key_file();
    const auto found = rom_archive::first_key_fault(path, keys);
    if (!found)
        return std::nullopt;
    return blocked_set{found->first.set, found->first.file, rom_archive::rom_fault_reason(found->second),
                       found->second};
}

std::string blocked_reason(const blocked_set& blocked, const std::string& path)
{
    const std::string told = blocked.file + " cannot be read (" + blocked.why + ")";
    // A trailing slash leaves no file name, so roms/kinst/ is judged as roms/kinst, with the stem
    // kinst. If the blocked set is kinst the short text is enough; for roms/other/ it starts with
    // "the kinst set's".
    std::filesystem::path named = rom_archive::from_utf8(path).lexically_normal();
    if (named.filename().empty())
        named = named.parent_path();
    return rom_archive::lower_stem(named) == blocked.set ? told : "the " + blocked.set + " set's " + told;
}

std::optional<identified_set> identify_rom_set(const rom_choice& choice)
{
    return identify_rom_set(choice.path);
}
