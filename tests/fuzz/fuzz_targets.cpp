/*
 * Puts the fuzzer's bytes where the program looks for a user's file, or hands them over in memory,
 * then runs the program's own parser on them. Most parse results are dropped, since a crash inside
 * the parser is the finding; the settings and input mapping entries also compare a saved and
 * reloaded value and abort on a difference. The file-based entries share one scratch folder, and
 * making it redirects HOME and the XDG folders, so it must exist before the program is asked for a
 * path. The table at the end gives each entry its name.
 */
#include "tests/fuzz/fuzz_targets.h"

#include "boards/system22/system22_sets.h"
#include "catalog/identify.h"
#include "catalog/spec_sheets.h"
#include "config/settings.h"
#include "input/input_mapping_file.h"
#include "media/media_import.h"
#include "romset/catalogue.h"
#include "romset/rom_archive.h"
#include "saves/high_score_decoders.h"
#include "saves/high_score_store.h"
#include "session/plugin_audio.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace fuzz_scratch {

const fs::path& folder()
{
    // Initialising a static from a lambda runs the whole setup once, on the first call; later
    // calls just return the path.
    static const fs::path made = [] {
        // mkdtemp replaces the six X's in this buffer, so the string has to be writable and root
        // is read from it after the call.
        std::string pattern = (fs::temp_directory_path() / "velk-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        const fs::path root = pattern;
        // The 1 overwrites an existing value. Without it, a run started from a normal shell would
        // keep the user's own HOME and write over real settings.
        setenv("HOME", root.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        // Values inherited from the shell are cleared, so a replayed input does not depend on who
        // runs it.
        unsetenv("VELK_HISCORE_PATH");
        unsetenv("VELK_CABINET_NODE");
        fs::create_directories(root / "config" / "VELK");
        fs::create_directories(root / "data" / "VELK");
        // Synthetic sets run to tens of megabytes: nothing is left behind when the run ends. The
        // path is kept apart, as the handler runs after this static is gone.
        static const fs::path* const removed = new fs::path(root);
        // atexit takes a plain function pointer, so the lambda captures nothing and reaches the
        // path through the static pointer. The error_code overload keeps a failed removal from
        // throwing during exit.
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(*removed, ignored);
        });
        return root;
    }();
    return made;
}

void write(const fs::path& path, const uint8_t* data, std::size_t size)
{
    // A failure here is ignored because fopen below then fails and aborts.
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    // An empty input skips fwrite, where data may be null, and still leaves an empty file. A short
    // write aborts, so the parser is not run on a cut-off copy of the input.
    if (size && std::fwrite(data, 1, size, file) != size)
        std::abort();
    // Closing flushes the buffer, which the parsers need because they open the file again by its
    // path.
    std::fclose(file);
}

}  // namespace fuzz_scratch

namespace {

// The sets with a high-score decoder, in catalogue order.
const std::vector<std::string>& score_sets()
{
    // Built once. The order matters: fuzz_high_score_import picks by index, so a change to the
    // catalogue's order makes a stored seed select another game.
    static const std::vector<std::string> sets = [] {
        std::vector<std::string> names;
        for (const game_catalogue_entry& game : game_catalogue())
            if (has_high_score_decoder(game.short_name))
                names.emplace_back(game.short_name);
        return names;
    }();
    return sets;
}

}  // namespace

int fuzz_settings_ini(const uint8_t* data, std::size_t size)
{
    // Called for its effect on the environment: settings_path() is evaluated before write() could
    // make the folder itself.
    fuzz_scratch::folder();
    fuzz_scratch::write(settings_path(), data, size);
    const emulator_settings settings = load_settings();
    // What a load accepts, a save writes and the next load reads back unchanged.
    if (save_settings(settings) && !(load_settings() == settings))
        std::abort();
    return 0;
}

int fuzz_input_ini(const uint8_t* data, std::size_t size)
{
    const fs::path path = fuzz_scratch::folder() / "input.ini";
    fuzz_scratch::write(path, data, size);
    const input_mapping mapping = load_input_mapping_file(path.string());
    // Saving drops what it may not write; after that one save, saving again changes nothing.
    const fs::path again = fuzz_scratch::folder() / "input-again.ini";
    // A refused write is an accepted outcome and ends the run without a comparison.
    if (!write_input_mapping(mapping, again.string()))
        return 0;
    const input_mapping saved = load_input_mapping_file(again.string());
    // The second save goes over the file just read, and its reload is compared with saved, not
    // with mapping, as the first save may have dropped entries.
    if (write_input_mapping(saved, again.string()) && !(load_input_mapping_file(again.string()) == saved))
        std::abort();
    return 0;
}

int fuzz_rom_zip(const uint8_t* data, std::size_t size)
{
    const fs::path path = fuzz_scratch::folder() / "roms" / "fuzzed.zip";
    fuzz_scratch::write(path, data, size);
    if (const auto listing = rom_archive::list_zip(path.string()))
        for (const rom_archive::zip_entry& entry : listing->entries) {
            // Reading the CRC makes the archive code follow each listed entry's own fields; the
            // value itself is not checked.
            uint32_t crc = 0;
            rom_archive::zip_member_crc(path.string(), entry, crc);
        }
    // Runs even when the listing failed, so identification also meets files that are not a zip at
    // all.
    identify_rom_set(path.string());
    return 0;
}

int fuzz_system246_manifest(const uint8_t* data, std::size_t size)
{
    const fs::path path = fuzz_scratch::folder() / "acgame" / "manifest.txt";
    fuzz_scratch::write(path, data, size);
    // Passed so that the reporting path runs too; neither the text nor the result is looked at.
    std::string missing;
    read_system246_acgame_manifest(path.string(), &missing);
    return 0;
}

int fuzz_system246_disc(const uint8_t* data, std::size_t size)
{
    const fs::path path = fuzz_scratch::folder() / "chd" / "rrv3vera.chd";
    fuzz_scratch::write(path, data, size);
    validate_rrv_disc_image(path.string());
    return 0;
}

int fuzz_high_scores(const uint8_t* data, std::size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    // Every decoder gets the same bytes, so one input tests them all and no byte is spent on
    // choosing. Table and message are made anew for each set, which keeps one decoder's output
    // from reaching the next.
    for (const std::string& set : score_sets()) {
        high_score_table table;
        std::string message;
        decode_high_scores(set, bytes, table, &message);
    }
    return 0;
}

// A .hi file as the store finds it at the start of a game: the first byte picks the game, the rest
// is the file. The board's RAM already holds a table, so the file is checked, decoded and copied in.
int fuzz_high_score_import(const uint8_t* data, std::size_t size)
{
    // The folder must exist before high_score_path() is asked for a location below.
    fuzz_scratch::folder();
    const std::vector<std::string>& sets = score_sets();
    // Guards both the read of data[0] and the remainder by sets.size().
    if (size == 0 || sets.empty())
        return 0;
    // With 10 sets, a first byte of 23 picks index 3. An input of one byte gives an empty score
    // file.
    const std::string& set = sets[data[0] % sets.size()];
    // Used below without a null check, relying on score_sets() holding just the names that
    // has_high_score_decoder accepted.
    const high_score_decoder* decoder = find_high_score_decoder(set);
    fuzz_scratch::write(high_score_path(set), data + 1, size - 1);
    // 0x1000000 bytes is 16 MiB, too much for a usual stack, hence static. The size matches the
    // 0xFFFFFF mask, so a masked address cannot leave the array. It is cleared on each run so that
    // no input sees the table of the one before.
    static std::array<uint8_t, 0x1000000> ram;
    ram.fill(0);
    // Sets the first and last byte of each range to the values the decoder lists. A range at 0x100
    // of length 0x20 gets them at 0x100 and 0x11F.
    for (const score_ram_range& range : decoder->range_list()) {
        ram[range.address & 0xFFFFFF] = range.first_byte;
        ram[(range.address + range.length - 1) & 0xFFFFFF] = range.last_byte;
    }
    // The score file is already on disk here, so the store finds it whether it reads on
    // construction or in service().
    high_score_store store(set);
    const auto reader = [](uint32_t address) { return ram[address & 0xFFFFFF]; };
    const auto writer = [](uint32_t address, uint8_t value) { ram[address & 0xFFFFFF] = value; };
    store.service(reader, writer);
    return 0;
}

int fuzz_wav_cue(const uint8_t* data, std::size_t size)
{
    // The same bytes go through the parser directly and then through the cue loader, whose name
    // "hit" has to match the file written below.
    parse_pcm_wav(data, size);
    const fs::path bundle = fuzz_scratch::folder() / "bundle";
    fuzz_scratch::write(bundle / "sfx" / "hit.wav", data, size);
    load_cue_sound(bundle.string(), "hit");
    return 0;
}

int fuzz_catalog_json(const uint8_t* data, std::size_t size)
{
    fuzz_scratch::folder();
    fuzz_scratch::write(catalog_json_directory() / "catalog.json", data, size);
    // Just the first four bytes of the PNG signature: the file exists and starts like a picture
    // but holds no image.
    const uint8_t art[] = {0x89, 'P', 'N', 'G'};
    fuzz_scratch::write(catalog_json_directory() / "art" / "srallyc.png", art, sizeof art);
    const hardware_catalog catalog = load_catalog_json();
    // These names are looked up whether or not the JSON mentions them, which covers the
    // missing-board case; the loop after it uses the keys the input itself supplied.
    for (const char* board : {"system16", "model1", "model2", "system22", "midway", "namco"})
        board_specs_from(catalog, board);
    for (const auto& [board, lines] : catalog.board_specs_by_key)
        board_specs_from(catalog, board);
    return 0;
}

// A collection's gamelist.xml beside one media file, imported for a few installed sets.
int fuzz_gamelist_xml(const uint8_t* data, std::size_t size)
{
    const fs::path root = fuzz_scratch::folder() / "media";
    const fs::path source = root / "collection";
    const fs::path local = root / "local";
    std::error_code ignored;
    // Each import starts without a local folder, so files from an earlier input cannot change what
    // this one does.
    fs::remove_all(local, ignored);
    fuzz_scratch::write(source / "gamelist.xml", data, size);
    const uint8_t png[] = {0x89, 'P', 'N', 'G'};
    fuzz_scratch::write(source / "images" / "srallyc.png", png, sizeof png);
    // srallyc has a picture in the collection; the other names have no file there, so an entry for
    // them points at nothing unless it names the srallyc picture.
    import_curated_media(source, local, {"srallyc", "kinst", "daytona", "vf2", "shinobi4", "pacmania"});
    fs::remove_all(local, ignored);
    return 0;
}

std::span<const fuzz_target> fuzz_targets()
{
    // Static, so the returned span stays valid after the call. A name is also the folder of its
    // seeds and crashes: renaming a row means moving that folder, and an entry without a row here
    // is not reached through this table.
    static constexpr fuzz_target targets[] = {
        {"settings_ini", fuzz_settings_ini},
        {"input_ini", fuzz_input_ini},
        {"rom_zip", fuzz_rom_zip},
        {"system246_manifest", fuzz_system246_manifest},
        {"system246_disc", fuzz_system246_disc},
        {"high_scores", fuzz_high_scores},
        {"high_score_import", fuzz_high_score_import},
        {"wav_cue", fuzz_wav_cue},
        {"catalog_json", fuzz_catalog_json},
        {"gamelist_xml", fuzz_gamelist_xml},
        {"chd", fuzz_chd},
        {"model1_roms", fuzz_model1_roms},
        {"model2_roms", fuzz_model2_roms},
        {"system16b_roms", fuzz_system16b_roms},
        {"taitoz_roms", fuzz_taitoz_roms},
        {"namco_roms", fuzz_namco_roms},
        {"wolfunit_roms", fuzz_wolfunit_roms},
        {"model2_link_datagram", fuzz_model2_link_datagram},
        {"model1_nv", fuzz_model1_nv},
        {"model2_nvram", fuzz_model2_nvram},
        {"system22_eeprom", fuzz_system22_eeprom},
        {"wolfunit_nvram", fuzz_wolfunit_nvram},
        {"system22_roms", fuzz_system22_roms},
        {"galaxian_roms", fuzz_galaxian_roms},
        {"gng_roms", fuzz_gng_roms},
        {"system246_archive", fuzz_system246_archive},
        {"lan_lobby_datagram", fuzz_lan_lobby_datagram},
        {"stun_response", fuzz_stun_response},
        {"netplay_packet", fuzz_netplay_packet},
        {"video_frame", fuzz_video_frame},
        {"c139_link_frame", fuzz_c139_link_frame},
        {"lobby_service_answer", fuzz_lobby_service_answer},
        {"firestore_answer", fuzz_firestore_answer},
        {"link_settings_index", fuzz_link_settings_index},
        {"play_stats", fuzz_play_stats},
        {"coverflow_layout", fuzz_coverflow_layout},
        {"cloud_ini", fuzz_cloud_ini},
        {"artwork_image", fuzz_artwork_image},
        {"picture_file_memory", fuzz_picture_file_memory},
        {"description_file", fuzz_description_file},
        {"banner_answer", fuzz_banner_answer},
        {"bezel_missing_list", fuzz_bezel_missing_list},
        {"acgame_manifest", fuzz_acgame_manifest},
        {"operator_data", fuzz_operator_data},
        {"wall_focus", fuzz_wall_focus},
    };
    return targets;
}
