// The board test kit's tone window on the boards' own waves: Galaxian's and Galaga's sound, made by the boards
// from the kit sets the end-to-end tests play, with the silent dropouts a loaded machine leaves in a recording
// put in at odd places. The tone is read as those tests read it.
#include <gtest/gtest.h>

#include "boards/galaxian/galaxian_audio.h"
#include "boards/galaxian/galaxian_board.h"
#include "boards/galaxian/galaxian_emulator.h"
#include "boards/galaxian/galaxian_sets.h"
#include "boards/namco/galaga_machine.h"
#include "boards/namco/galaga_wsg.h"
#include "boards/namco/namco_sets.h"
#include "tests/boards/board_test_kit.h"
#include "tests/boards/galaxian/discrete_fixture.h"
#include "tests/boards/namco/galaga_fixture.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int rate = galaxian_audio_system::sample_rate;

// The blocks the board's sound output streams for that many frames of the set, one block a frame.
std::vector<int16_t> galaxian_wave(const std::filesystem::path& root, int frames)
{
    const auto zip = board_kit::write_rom_zip(root / "galaxian.zip",
                                              discrete_fixture::set_files(discrete_fixture::galaxian_kind));
    galaxian_set_parts parts = make_galaxian_set_parts(identify_galaxian_set(zip.string()));
    galaxian_audio_system audio(std::move(parts.synth));
    const auto host = galaxian_host::create(std::move(parts.board));
    ::testing::internal::CaptureStdout();
    const bool loaded = host->load_roms(zip.string());
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(loaded);
    host->set_sound_hook([&](unsigned int address, unsigned char value) { audio.queue_write(address, value); });
    host->reset();
    std::vector<int16_t> wave;
    for (int frame = 0; loaded && frame < frames; ++frame) {
        host->run_frame();
        const int16_t* block = audio.render_block();
        wave.insert(wave.end(), block, block + galaxian_audio_system::block_samples);
    }
    return wave;
}

std::vector<int16_t> galaga_wave(const std::filesystem::path& root, int frames)
{
    const auto zip = board_kit::write_rom_zip(root / "galaga.zip", galaga_fixture::set_files());
    ::testing::internal::CaptureStdout();
    const namco_rom_set set = load_namco_roms(zip.string());
    const auto machine = namco::galaga_machine::create();
    const bool loaded = set.error.empty() && machine->load(set);
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(loaded) << set.error;
    galaxian_audio_system audio(make_galaga_wsg_synth(machine->wave_prom()));
    machine->set_sound_hook([&](unsigned int address, unsigned char value) { audio.queue_write(address, value); });
    std::vector<int16_t> wave;
    for (int frame = 0; loaded && frame < frames; ++frame) {
        machine->run_frame();
        const int16_t* block = audio.render_block();
        wave.insert(wave.end(), block, block + galaxian_audio_system::block_samples);
    }
    return wave;
}

// The wave as a loaded machine records it: silence before and after, and a few dropouts at random samples,
// each a random 1.5 to 40 ms of silence after which the wave goes on where it stopped.
board_kit::wav_capture with_dropouts(const std::vector<int16_t>& wave, std::mt19937& random)
{
    std::uniform_int_distribution<std::size_t> at(0, wave.size() - 1), length(rate * 3 / 2000, rate * 40 / 1000);
    std::vector<std::size_t> cuts(std::uniform_int_distribution<int>(2, 5)(random));
    for (std::size_t& cut : cuts)
        cut = at(random);
    std::sort(cuts.begin(), cuts.end());
    board_kit::wav_capture wav;
    wav.rate = rate;
    wav.channels = 1;
    wav.bits = 16;
    wav.samples.assign(length(random), 0);
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        wav.samples.insert(wav.samples.end(), wave.begin() + static_cast<std::ptrdiff_t>(from),
                           wave.begin() + static_cast<std::ptrdiff_t>(cut));
        wav.samples.insert(wav.samples.end(), length(random), 0);
        from = cut;
    }
    wav.samples.insert(wav.samples.end(), wave.begin() + static_cast<std::ptrdiff_t>(from), wave.end());
    wav.samples.insert(wav.samples.end(), length(random), 0);
    return wav;
}

TEST(board_kit_tone, the_boards_tones_are_read_right_across_dropouts)
{
    rom_fixture::temp_home home;
    const struct {
        const char* board;
        std::vector<int16_t> wave;
        double tone;  // what the end-to-end test reads, within 1 %
    } boards[] = {
        // Three seconds of sound, from the second second of the run on.
        {"Galaxian", galaxian_wave(home.root(), 240), 1000.0},
        {"Galaga", galaga_wave(home.root(), 240), 1500.0},
    };
    for (const auto& b : boards) {
        SCOPED_TRACE(b.board);
        ASSERT_EQ(b.wave.size(), 240u * galaxian_audio_system::block_samples);
        const std::vector<int16_t> wave(b.wave.begin() + rate, b.wave.end());
        board_kit::wav_capture clean;
        clean.rate = rate;
        clean.samples = wave;
        ASSERT_NEAR(board_kit::peak_frequency(board_kit::played_second(clean), rate, 100, 12000, 5), b.tone,
                    b.tone / 100) << "the board plays its tone";

        std::mt19937 random(117);
        int misread = 0;
        std::string misreads;
        for (int copy = 0; copy < 30; ++copy) {
            const board_kit::wav_capture recorded = with_dropouts(wave, random);
            const double peak = board_kit::peak_frequency(board_kit::played_second(recorded), rate, 100, 12000, 5);
            if (std::abs(peak - b.tone) > b.tone / 100) {
                ++misread;
                misreads += " " + std::to_string(static_cast<int>(peak));
            }
        }
        EXPECT_EQ(misread, 0) << "copies read as" << misreads << " Hz";
    }
}

TEST(board_kit_tone, a_run_shorter_than_the_check_needs_is_no_tone)
{
    // A tenth of a second of sound between dropouts, then the same again: no run is a quarter second long.
    board_kit::wav_capture wav;
    wav.rate = rate;
    for (int piece = 0; piece < 6; ++piece) {
        for (int i = 0; i < rate / 10; ++i)
            wav.samples.push_back(static_cast<int16_t>(i % 48 < 24 ? 8000 : -8000));
        wav.samples.insert(wav.samples.end(), rate / 100 + 7, 0);
    }
    EXPECT_TRUE(board_kit::played_second(wav).empty());
    EXPECT_EQ(board_kit::played_second(wav, 0.05).size(), static_cast<std::size_t>(rate / 10));
}

}  // namespace
