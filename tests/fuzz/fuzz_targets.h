// One entry point per parser of outside input. Each calls the function the program calls, with the
// fuzzer's bytes as the user's file; the same entries replay the seed corpus and past crashes in
// the regular tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

using fuzz_entry = int (*)(const uint8_t* data, std::size_t size);

struct fuzz_target {
    const char* name;  // also the folder of its seeds and crashes
    fuzz_entry run;
};

std::span<const fuzz_target> fuzz_targets();

int fuzz_settings_ini(const uint8_t* data, std::size_t size);
int fuzz_input_ini(const uint8_t* data, std::size_t size);
int fuzz_rom_zip(const uint8_t* data, std::size_t size);
int fuzz_system246_manifest(const uint8_t* data, std::size_t size);
int fuzz_system246_disc(const uint8_t* data, std::size_t size);
int fuzz_high_scores(const uint8_t* data, std::size_t size);
int fuzz_high_score_import(const uint8_t* data, std::size_t size);
int fuzz_wav_cue(const uint8_t* data, std::size_t size);
int fuzz_catalog_json(const uint8_t* data, std::size_t size);
int fuzz_gamelist_xml(const uint8_t* data, std::size_t size);
// The boards' (fuzz_board_targets.cpp).
int fuzz_chd(const uint8_t* data, std::size_t size);
int fuzz_model1_roms(const uint8_t* data, std::size_t size);
int fuzz_model2_roms(const uint8_t* data, std::size_t size);
int fuzz_system16b_roms(const uint8_t* data, std::size_t size);
int fuzz_taitoz_roms(const uint8_t* data, std::size_t size);
int fuzz_namco_roms(const uint8_t* data, std::size_t size);
int fuzz_wolfunit_roms(const uint8_t* data, std::size_t size);
int fuzz_model2_link_datagram(const uint8_t* data, std::size_t size);
int fuzz_model1_nv(const uint8_t* data, std::size_t size);
int fuzz_model2_nvram(const uint8_t* data, std::size_t size);
int fuzz_system22_eeprom(const uint8_t* data, std::size_t size);
int fuzz_wolfunit_nvram(const uint8_t* data, std::size_t size);
// More boards' ROM set loaders (fuzz_rom_targets.cpp).
int fuzz_system22_roms(const uint8_t* data, std::size_t size);
int fuzz_galaxian_roms(const uint8_t* data, std::size_t size);
int fuzz_gng_roms(const uint8_t* data, std::size_t size);
int fuzz_system246_archive(const uint8_t* data, std::size_t size);
// What other hosts send (fuzz_net_targets.cpp).
int fuzz_lan_lobby_datagram(const uint8_t* data, std::size_t size);
int fuzz_stun_response(const uint8_t* data, std::size_t size);
int fuzz_netplay_packet(const uint8_t* data, std::size_t size);
int fuzz_video_frame(const uint8_t* data, std::size_t size);
int fuzz_c139_link_frame(const uint8_t* data, std::size_t size);
int fuzz_lobby_service_answer(const uint8_t* data, std::size_t size);
int fuzz_firestore_answer(const uint8_t* data, std::size_t size);
int fuzz_link_settings_index(const uint8_t* data, std::size_t size);
// The files left on disk and the artwork hosts' answers (fuzz_file_targets.cpp).
int fuzz_play_stats(const uint8_t* data, std::size_t size);
int fuzz_coverflow_layout(const uint8_t* data, std::size_t size);
int fuzz_cloud_ini(const uint8_t* data, std::size_t size);
int fuzz_artwork_image(const uint8_t* data, std::size_t size);
int fuzz_picture_file_memory(const uint8_t* data, std::size_t size);
int fuzz_description_file(const uint8_t* data, std::size_t size);
int fuzz_banner_answer(const uint8_t* data, std::size_t size);
int fuzz_bezel_missing_list(const uint8_t* data, std::size_t size);
int fuzz_acgame_manifest(const uint8_t* data, std::size_t size);
int fuzz_operator_data(const uint8_t* data, std::size_t size);
int fuzz_wall_focus(const uint8_t* data, std::size_t size);

namespace fuzz_scratch {

// A private folder for the process, made once; HOME and the XDG folders point into it so the
// program's own paths (settings.ini, input.ini, the score folder) land there.
const std::filesystem::path& folder();
// Writes the bytes to the file, replacing it.
void write(const std::filesystem::path& path, const uint8_t* data, std::size_t size);

}  // namespace fuzz_scratch
