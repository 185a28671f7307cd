// Each board's sound queue cap against the blocks that two of the device's mixing periods need: a cap under
// that runs the stream dry at every mix on a device with a long period.
#include "boards/galaxian/galaxian_audio.h"
#include "boards/gng/gng_audio.h"
#include "boards/model1/sound/model1_audio.h"
#include "boards/model2/model2_audio_system.h"
#include "boards/system16b/system16b_audio.h"
#include "boards/system22/system22_audio.h"
#include "boards/taitoz/taitoz_audio.h"
#include "session/openal_device.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>

namespace {

struct board_queue {
    const char* name;
    int rate;
    int block_frames;
    std::size_t least;
    std::size_t most;
};

const board_queue boards[] = {
    {"System 22", audio_system::sample_rate, audio_system::block_frames, audio_system::buffer_count,
     audio_system::max_buffer_count},
    {"System 16B", system16b_audio_system::sample_rate, system16b_audio_system::block_frames,
     system16b_audio_system::buffer_count, system16b_audio_system::max_buffer_count},
    {"Ghosts'n Goblins", gng::audio_system::sample_rate, gng::audio_system::block_samples,
     gng::audio_system::buffer_count, gng::audio_system::max_buffer_count},
    {"Galaxian", galaxian_audio_system::sample_rate, galaxian_audio_system::block_samples,
     galaxian_audio_system::buffer_count, galaxian_audio_system::max_buffer_count},
    {"Model 1", model1_audio_system::output_rate, model1_audio_system::chunk_frames,
     model1_audio_system::buffer_count, model1_audio_system::max_buffer_count},
    {"Taito Z", static_cast<int>(taitoz_sound_board::output_rate), taitoz_audio_system::block_frames,
     taitoz_audio_system::buffer_count, taitoz_audio_system::max_buffer_count},
    {"Model 2", static_cast<int>(model2_audio_system::sample_rate),
     static_cast<int>(model2_audio_system::block_frames), model2_audio_system::buffer_count,
     model2_audio_system::max_buffer_count},
};

TEST(StreamQueueCaps, EveryBoardHoldsTwoPeriodsUpTo4096Frames)
{
    for (const board_queue& b : boards) {
        for (int device_rate : {48000, 44100}) {
            for (int period : {1024, 2048, 4096}) {
                // ALC_REFRESH as OpenAL Soft reports it: the device's rate over its period, rounded down.
                const int refresh = device_rate / period;
                const std::size_t needed =
                    stream_blocks(refresh, b.rate, b.block_frames, b.least, std::numeric_limits<std::size_t>::max());
                EXPECT_GE(b.most, needed) << b.name << ": " << period << " frames at " << device_rate << " Hz";
            }
        }
    }
}

}  // namespace
