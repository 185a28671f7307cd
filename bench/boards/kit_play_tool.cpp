// The measuring side of beside_load.sh: finds the gaps a listener hears in the tone a kit set played, captured with
// OpenAL's wave writer (2 ms or more of silence inside the tone: the stream ran dry). Every kit set but the Wolf
// unit's plays a steady tone from its start. Not a test.
//   kit_play gaps <capture.wav>    prints gaps=N longest_gap=X ms heard=Y s, or gaps=- when nothing was heard
#include "tests/boards/board_test_kit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int gaps(const char* path)
{
    const board_kit::wav_capture capture = board_kit::read_wav(path);
    const std::size_t channels = std::max<std::size_t>(capture.channels, 1);
    const std::size_t frames = capture.samples.size() / channels;
    if (capture.rate == 0 || frames == 0) {
        std::printf("gaps=- (no sound)\n");
        return 0;
    }
    constexpr int quiet = 200;
    const auto loud = [&](std::size_t frame) {
        for (std::size_t c = 0; c < channels; ++c)
            if (std::abs(int{capture.samples[frame * channels + c]}) >= quiet)
                return true;
        return false;
    };
    // The tone from its first sound to its last: the silence before the start and after the end is no gap.
    std::size_t from = 0, to = frames;
    while (from < frames && !loud(from))
        ++from;
    while (to > from && !loud(to - 1))
        --to;
    const std::size_t least = capture.rate / 500;
    std::size_t count = 0, longest = 0, run = 0;
    for (std::size_t i = from; i < to; ++i) {
        if (!loud(i)) {
            ++run;
            continue;
        }
        if (run >= least) {
            ++count;
            longest = std::max(longest, run);
        }
        run = 0;
    }
    std::printf("gaps=%zu longest_gap=%.1f ms heard=%.1f s\n", count,
                1000.0 * static_cast<double>(longest) / capture.rate, static_cast<double>(to - from) / capture.rate);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "gaps")
        return gaps(argv[2]);
    std::fprintf(stderr, "usage: %s gaps <capture.wav>\n", argv[0]);
    return 2;
}
