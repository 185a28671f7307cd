// The ROM set loaders of System 22, the Galaxian family and Ghosts'n Goblins on synthetic sets the
// input lays out, each followed by the step its session takes with what was loaded.
#include "tests/fuzz/fuzz_targets.h"

#include "boards/galaxian/galaxian_board.h"
#include "boards/galaxian/galaxian_discrete_board.h"
#include "boards/galaxian/galaxian_sets.h"
#include "boards/galaxian/phoenix_board.h"
#include "boards/gng/gng_machine.h"
#include "boards/gng/gng_sets.h"
#include "boards/system22/system22_roms.h"
#include "boards/system22/system22_sets.h"
#include "tests/boards/galaxian/discrete_fixture.h"
#include "tests/boards/galaxian/phoenix_fixture.h"
#include "tests/boards/gng/gng_fixture.h"
#include "tests/boards/system22/system22_kit.h"
#include "tests/catalog/rom_fixture.h"
#include "tests/fuzz/fuzz_sets.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using fuzz_sets::bytes;
using fuzz_sets::input;
using fuzz_sets::member;
using fuzz_sets::synthetic_set;

namespace {

void require(bool held)
{
    if (!held)
        std::abort();
}

synthetic_set rom_files_set(const std::string& stem, const std::vector<board_kit::rom_file>& files, bool forge)
{
    synthetic_set set;
    set.stem = stem;
    for (const board_kit::rom_file& file : files)
        set.members.push_back({file.name, {}, std::make_shared<const bytes>(file.data), forge, ""});
    return set;
}

// System 22 sets run to tens of megabytes, nearly all zeros: a zero file is made when written,
// only the files with content are kept.
member system22_member(const std::string& name, const bytes& data, bool forge, const std::string& home = "")
{
    if (std::all_of(data.begin(), data.end(), [](uint8_t b) { return b == 0; })) {
        const std::size_t size = data.size();
        return {name, [size] { return bytes(size, 0); }, nullptr, forge, home};
    }
    return {name, {}, std::make_shared<const bytes>(data), forge, home};
}

// The names whose CRC the loader checks, the Ridge Racer program excepted.
std::set<std::string> checked_names(system22_set id)
{
    std::set<std::string> names{"rr1gam.2d", "rr1gam.3d", "rr1gam.4d", "c71.bin", "c74.bin"};
    const system22_rom_table* table = find_system22_rom_table(id);
    for (const auto* rows : {&table->main, &table->data, &table->sprites, &table->texture, &table->tilemap,
                             &table->point, &table->samples})
        for (const system22_rom_entry& row : *rows)
            if (row.crc && !row.name.starts_with("rr2_prg"))
                names.insert(row.name);
    if (table->eeprom)
        names.insert(table->eeprom->name);
    return names;
}

// The firmware in its companion archives, or beside the set when a member is moved.
void add_firmware(synthetic_set& set, bool c74)
{
    const system22_kit::images none;
    set.members.push_back(system22_member("c71.bin", system22_kit::c71_file(none), true, "namcoc71.zip"));
    if (c74)
        set.members.push_back(system22_member("c74.bin", system22_kit::c74_file(none), true, "namcoc74.zip"));
    set.moved_home = ".";
}

synthetic_set system22_from_kit(const std::string& stem, system22_set id, const board_kit::rom_set& files,
                                const std::vector<std::pair<std::string, std::string>>& renames = {})
{
    const std::set<std::string> checked = checked_names(id);
    synthetic_set set;
    set.stem = stem;
    for (const board_kit::rom_file& file : files.files()) {
        std::string name = file.name;
        for (const auto& [from, to] : renames)
            if (name == from)
                name = to;
        set.members.push_back(system22_member(name, file.data, checked.count(file.name) > 0));
    }
    add_firmware(set, !system22_super_set(id));
    return set;
}

// The sets the kit has no maker for: every row of the table as zeros, forged where it is checked.
synthetic_set system22_from_table(system22_set id)
{
    const system22_rom_table* table = find_system22_rom_table(id);
    synthetic_set set;
    set.stem = system22_set_name(id);
    const auto add = [&](const system22_rom_entry& row) {
        const std::size_t size = row.size;
        if (row.crc) {
            const uint32_t crc = *row.crc;
            set.members.push_back({row.name, [size, crc] { return rom_fixture::forge_crc(size, crc); }, nullptr, true, ""});
        } else {
            set.members.push_back({row.name, [size] { return bytes(size, 0); }, nullptr, false, ""});
        }
    };
    for (const auto* rows : {&table->main, &table->data, &table->sprites, &table->texture, &table->tilemap,
                             &table->point, &table->samples})
        for (const system22_rom_entry& row : *rows)
            add(row);
    if (table->eeprom)
        add(*table->eeprom);
    const bool super = system22_super_set(id);
    if (!super)
        for (const char* name : {"rr1gam.2d", "rr1gam.3d", "rr1gam.4d"})
            set.members.push_back(system22_member(name, system22_kit::gamma_file(), true));
    add_firmware(set, !super);
    return set;
}

// Lane names with a prefix swapped, for the loader's other spellings of a program file.
std::vector<std::pair<std::string, std::string>> renamed_lanes(const std::vector<system22_kit::row>& rows,
                                                               const std::string& from, const std::string& to)
{
    std::vector<std::pair<std::string, std::string>> names;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string name = rows[i].name;
        names.emplace_back(name, to + name.substr(from.size()));
    }
    return names;
}

constexpr std::size_t system22_set_count = 12;

// Each set is made the first time it is picked: making them all takes longer than many runs.
const synthetic_set& system22_set_at(std::size_t index)
{
    static std::array<std::unique_ptr<synthetic_set>, system22_set_count> sets;
    std::unique_ptr<synthetic_set>& slot = sets[index];
    if (slot)
        return *slot;
    namespace kit = system22_kit;
    const kit::images none;
    static constexpr std::array<system22_set, 6> from_table{system22_set::raverace, system22_set::acedrive,
                                                            system22_set::victlap,  system22_set::cybrcomm,
                                                            system22_set::dirtdash, system22_set::aquajet};
    if (index == 0) {
        slot = std::make_unique<synthetic_set>(system22_from_kit("ridgerac", system22_set::ridgerac, kit::ridgerac_set(none)));
    } else if (index == 1) {
        slot = std::make_unique<synthetic_set>(system22_from_kit("ridgera2", system22_set::ridgera2, kit::ridgera2_set(none)));
    } else if (index == 2) {
        slot = std::make_unique<synthetic_set>(system22_from_kit("timecris", system22_set::timecris, kit::timecris_set(none)));
    } else if (index < 3 + from_table.size()) {
        slot = std::make_unique<synthetic_set>(system22_from_table(from_table[index - 3]));
    } else if (index == 9) {
        // The names the loader also takes: the rrs_8 program of a Ridge Racer 2 archive, and the
        // "ts2ver-b" spelling of the Time Crisis program.
        slot = std::make_unique<synthetic_set>(
            system22_from_kit("ridgera2", system22_set::ridgera2, kit::ridgera2_set(none),
                              renamed_lanes(kit::ridgera2_rows(), "rrs2_prg", "rrs_8_prg")));
    } else if (index == 10) {
        slot = std::make_unique<synthetic_set>(
            system22_from_kit("timecris", system22_set::timecris, kit::timecris_set(none),
                              renamed_lanes(kit::timecris_rows(), "ts2verb.", "ts2ver-b.")));
    } else {
        // The set the loader refuses.
        slot = std::make_unique<synthetic_set>();
        slot->stem = "ridgeracf";
        slot->members.push_back(system22_member("rrf2_prgll.4d", bytes(0x80000, 0), false));
    }
    return *slot;
}

bool empty_or(const std::vector<uint8_t>& region, std::size_t size)
{
    return region.empty() || region.size() == size;
}

const std::vector<synthetic_set>& galaxian_sets()
{
    static const std::vector<synthetic_set> sets = [] {
        std::vector<synthetic_set> out{rom_files_set("phoenix", phoenix_fixture::set_files(), false)};
        for (discrete_board_kind kind = 0; kind < 4; ++kind)
            out.push_back(rom_files_set(discrete_fixture::layout(kind).set, discrete_fixture::set_files(kind), false));
        return out;
    }();
    return sets;
}

}  // namespace

// The first byte picks the set, the second where the device firmware is looked for: the folder
// the set lies in, the set itself, or the C71 companion archive alone.
int fuzz_system22_roms(const uint8_t* data, std::size_t size)
{
    fuzz_scratch::folder();
    input in(data, size);
    const synthetic_set& chosen = system22_set_at(in.byte() % system22_set_count);
    const uint8_t firmware = in.byte();
    const std::string path = fuzz_sets::write_fuzzed_set(chosen, in);
    const fs::path beside = fs::path(path).parent_path();
    const std::string second = firmware % 3 == 0   ? beside.string()
                               : firmware % 3 == 1 ? std::string()
                                                   : (beside / "namcoc71.zip").string();
    const system22_rom_set set = load_system22_roms(path, second);
    // What the board takes as given: each region is absent or exactly its size.
    require(empty_or(set.main_rom, set.super_system22 ? 0x400000 : 0x200000));
    require(empty_or(set.data_rom, 0x80000) && empty_or(set.texture_rom, 0x1000000));
    require(empty_or(set.tilemap_rom, 0x280000) && empty_or(set.sprite_rom, 0x1000000));
    require(empty_or(set.sample_rom, 0x1000000) && empty_or(set.gamma_rom, 768));
    require(empty_or(set.eeprom_default, 8192) && empty_or(set.c71_firmware, 8192));
    require(empty_or(set.c74_firmware, 0x4000));
    return 0;
}

// The first byte picks the set. The audit's loader runs, then the board of the set loads it as
// the session does and draws one frame from what it loaded.
int fuzz_galaxian_roms(const uint8_t* data, std::size_t size)
{
    fuzz_scratch::folder();
    input in(data, size);
    const auto& sets = galaxian_sets();
    const std::size_t which = in.byte() % sets.size();
    const std::string path = fuzz_sets::write_fuzzed_set(sets[which], in);
    identify_galaxian_set(path);
    const galaxian_rom_set audit = load_galaxian_roms(path);
    require(audit.image.size() == galaxian_image_size);
    if (!audit.errors.empty())
        require(std::all_of(audit.image.begin(), audit.image.end(), [](uint8_t b) { return b == 0; }));
    galaxian_rom_set_complete(audit.image);

    std::unique_ptr<galaxian_host> host = galaxian_host::create(
        which == 0 ? make_phoenix_board() : make_galaxian_discrete_board(static_cast<discrete_board_kind>(which - 1)));
    if (host->load_roms(path))
        host->board().render(host->frame_buffer());
    return 0;
}

// A whole set loaded goes to the machine, which decodes its graphics. One machine serves the run.
int fuzz_gng_roms(const uint8_t* data, std::size_t size)
{
    fuzz_scratch::folder();
    static const synthetic_set set = rom_files_set("gng", gng_fixture::set_files(), true);
    static const std::unique_ptr<gng::machine> machine = gng::make_machine();
    input in(data, size);
    const std::string path = fuzz_sets::write_fuzzed_set(set, in);
    const gng_rom_set loaded = load_gng_roms(path);
    require(loaded.image.size() == gng::rom_image_size);
    if (loaded.complete)
        require(loaded.error.empty() && machine->load(loaded));
    return 0;
}

// A Ridge Racer V set as the ROM audit checks it: the dongle ROM (forged to its CRC), a manifest that
// names the set, and the disc image beside the set, or in the "rrvac" folder when its control byte
// moves it. The input lays the set out; the first byte picks the CHD folder: none, or the one it sits in.
int fuzz_system246_archive(const uint8_t* data, std::size_t size)
{
    fuzz_scratch::folder();
    static const synthetic_set set = [] {
        synthetic_set made;
        made.stem = "rrvac";
        made.members.push_back({"rrv3vera.ic002", {}, std::make_shared<const bytes>(rom_fixture::forge_crc(0x800000, 0xdd20c4a2)),
                                true, ""});
        made.members.push_back({"rrv1-a.chd", {}, std::make_shared<const bytes>(rom_fixture::rrv_header("GDDD")), false, "."});
        made.members.push_back({"rrvac.acgame", {}, std::make_shared<const bytes>(), false, ""});
        made.moved_home = "rrvac";
        return made;
    }();
    input in(data, size);
    const bool chd_folder = in.byte() & 1;
    const std::string path = fuzz_sets::write_fuzzed_set(set, in);
    const system246_archive_report report =
        validate_system246_archive(path, chd_folder ? fs::path(path).parent_path().string() : std::string());
    // The dongle is held exactly when it passed its checks, and a set passes only with it.
    require(report.dongle.empty() || report.dongle.size() == 0x800000);
    if (report.error.empty())
        require(report.set != system246_set::none && !report.dongle.empty() && report.disc_error.empty());
    return 0;
}
