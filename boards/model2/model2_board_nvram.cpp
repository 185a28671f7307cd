// The board's saved memories: loaded at every reset (with the presets that put a linked driving
// game's settings in line with the cabinet's role), saved when they change and at the end.
#include "boards/model2/model2_board.h"

#include "saves/bad_file.h"
#include "saves/saved_data.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>

namespace {

enum : uint8_t { held_backup = 1, held_eeprom = 2 };

// A refused file goes aside for the player instead of being written over by the next save; one that
// cannot be moved is held, so that this run leaves it alone.
void refuse_saved_file(const std::filesystem::path& file, const std::string& reason, uint8_t bit, uint8_t& held)
{
    if (!set_aside_bad_file(file, "Model 2 saved memory", reason)) held |= bit;
}

// True when the file holds exactly n bytes, now in the buffer. A file of another size is refused.
bool load_saved_file(const std::filesystem::path& file, void* buffer, std::size_t n, uint8_t bit, uint8_t& held)
{
    std::error_code error;
    if ((held & bit) || !std::filesystem::is_regular_file(file, error)) return false;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) return false;
    if (size == n) return read_file_exact(file, buffer, n);
    refuse_saved_file(file, "expected " + std::to_string(n) + " bytes, found " + std::to_string(size), bit, held);
    return false;
}

bool short_name_is(const model2_set_profile& profile, const char* name)
{
    return profile.short_name && std::strcmp(profile.short_name, name) == 0;
}

model2_backup_image role_backup(model2_backup_image alone, unsigned node)
{
    return static_cast<model2_backup_image>(static_cast<uint8_t>(alone) + std::min(node, 2u));
}

} // namespace

model2_board::nvram_autosave::~nvram_autosave()
{
    if (board && !board->backup_ram.empty()) board->save_nvram_files();
    if (board) board->finish_nvram_files();  // the session's end waits for the last bytes
}

void model2_board::finish_nvram_files()
{
    for (const auto* file : {&io_eeprom_file, &backup_file, &eeprom_file})
        if (*file) (*file)->finish();
}

std::filesystem::path model2_board::nvram_folder() const
{
    return nvram_directory() / model2_nvram_folder_name(profile.short_name ? profile.short_name : "", environment);
}

void model2_board::load_nvram_files()
{
    finish_nvram_files();  // what an earlier save handed over is on the disk before it is read again
    const std::filesystem::path folder = nvram_folder();
    const uint32_t kind = profile.profile_kind;
    if (kind == 4 || kind == 5) {
        io_board_eeprom.fill(0xFF);
        // No check is made: a short or long file is taken as far as it goes.
        read_file_prefix(folder / "ioboard_eeprom", io_board_eeprom.data(), io_board_eeprom.size());
        io_eeprom_saved = io_board_eeprom;
        if (kind == 4) return;
        std::fill(backup_ram.begin(), backup_ram.end(), 0);
        eeprom.image.fill(0);
    } else {
        std::fill(backup_ram.begin(), backup_ram.end(), 0xFF);
        eeprom.image = sega_rally_default_eeprom();
    }

    std::vector<uint8_t> loaded(backup_ram.size());
    const bool backup_loaded =
        load_saved_file(folder / "backup1", loaded.data(), loaded.size(), held_backup, held_files);
    if (backup_loaded) backup_ram = std::move(loaded);

    model2_eeprom_image image;
    const bool eeprom_loaded = load_saved_file(folder / "eeprom", image.data(), image.size(), held_eeprom, held_files);
    if (eeprom_loaded) eeprom.image = image;
    else if (images && images->default_eeprom.size() == image.size())
        std::copy(images->default_eeprom.begin(), images->default_eeprom.end(), eeprom.image.begin());

    if (images && images->set_id == model2_set::srallyc && eeprom.image[9] != 2) {
        if (eeprom_loaded) refuse_saved_file(folder / "eeprom", "not Sega Rally settings", held_eeprom, held_files);
        eeprom.image = sega_rally_default_eeprom();
    }

    const unsigned node = environment_link_node(environment);
    const model2_link_role role{node};
    if (kind == 2 && short_name_is(profile, "vf2")) {
        if (!backup_loaded && backup_ram.size() >= 16384 &&
            inflate_backup_image(backup_images(model2_backup_image::virtua_fighter2), backup_ram))
            eeprom.image = virtua_fighter2_default_eeprom();
        if (backup_ram.size() >= 0x3360 && backup_ram[0x3350] != 2) {
            const auto& block = virtua_fighter2_backup_block();
            std::copy(block.begin(), block.end(), backup_ram.begin() + 0x3300);
        }
    }
    if (kind == 3 && short_name_is(profile, "motoraid") && backup_ram.size() >= 16384) {
        const model2_eeprom_image wanted = motor_raid_eeprom(role);
        const bool stale = eeprom.image[16] != 0 || eeprom.image[22] != wanted[22] ||
                           eeprom.image[30] != wanted[30] || eeprom.image[31] != wanted[31];
        if (stale && inflate_backup_image(backup_images(role_backup(model2_backup_image::motor_raid_alone, node)),
                                          backup_ram))
            eeprom.image = wanted;
    }
    if (kind == 3 && short_name_is(profile, "manxttc") && backup_ram.size() >= 16384) {
        const model2_eeprom_image wanted = manx_tt_eeprom(role, environment("MODEL2_COMM_COUNT"));
        const bool stale =
            eeprom.image[9] != 2 || eeprom.image[11] != wanted[11] || eeprom.image[12] != wanted[12];
        if (stale && inflate_backup_image(backup_images(role_backup(model2_backup_image::manx_tt_alone, node)),
                                          backup_ram))
            eeprom.image = wanted;
    }
    if (kind == 5) {
        const bool linked = node >= 2;
        const model2_eeprom_image wanted = daytona_io_board_eeprom(role);
        const bool stale = io_board_eeprom[11] != (linked ? 2 : 1) || io_board_eeprom[12] != wanted[12] ||
                           io_board_eeprom[27] != wanted[27] || io_board_eeprom[124] != wanted[124];
        if (stale && backup_ram.size() > 255) {
            io_board_eeprom = wanted;
            std::copy(wanted.begin(), wanted.end(), backup_ram.begin());
            std::copy(wanted.begin(), wanted.end(), backup_ram.begin() + 128);
        }
    }
}

// Hands the files to the background saver, which skips bytes a file already holds, paces each file and tries a
// failed one again itself; so a save due at a tick is done once it is handed over.
bool model2_board::save_nvram_files()
{
    if (!nvram_loaded) return false;
    const std::filesystem::path folder = nvram_folder();
    const auto keep = [&](std::unique_ptr<platform::background_file>& file, const char* name) {
        if (file && file->path() == folder / name) return;
        file.reset();
        file = std::make_unique<platform::background_file>(
            folder / name, "Could not save Model 2 saved memory for " + folder.filename().string(),
            platform::atomic_write_options{}, nvram_failure);
    };

    const uint32_t kind = profile.profile_kind;
    if (kind == 4 || kind == 5) {
        keep(io_eeprom_file, "ioboard_eeprom");
        io_eeprom_file->save(io_board_eeprom);
        io_eeprom_saved = io_board_eeprom;
        if (kind == 4) {
            nvram_changed = false;
            last_save_frame = frame_number;
            return true;
        }
    }
    if (!(held_files & held_backup)) {
        keep(backup_file, "backup1");
        backup_file->save(backup_ram);
    }
    if (!(held_files & held_eeprom)) {
        keep(eeprom_file, "eeprom");
        eeprom_file->save(eeprom.image);
    }
    nvram_changed = false;
    last_save_frame = frame_number;
    return true;
}

bool model2_board::save_nvram_files_and_wait()
{
    if (!save_nvram_files()) return false;
    bool saved = true;
    for (const auto* file : {&io_eeprom_file, &backup_file, &eeprom_file})
        if (*file && !(*file)->finish_quietly()) saved = false;
    return saved;
}

void model2_board::write_backup_byte(std::size_t offset, uint8_t value)
{
    if (offset >= backup_ram.size() || backup_ram[offset] == value) return;
    backup_ram[offset] = value;
    nvram_changed = true;
}
